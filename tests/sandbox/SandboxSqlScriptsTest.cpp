// The SQL test scripts of tests/sandbox/scripts: each runs batch by batch on a
// fresh in-memory database "D". Comments in a batch say what it must do:
//   -- error N: text     the batch fails with this error (N and text exact)
//   -- error N line L: text   ... and the error names line L of the batch
//   -- prints: text      the batch's PRINT output, one comment per line, in order
// A batch without an error comment must run without error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"

namespace qm::sandbox {
namespace {

namespace fs = std::filesystem;

struct TExpectation {
    bool Fails = false;
    int Number = 0, Line = 0;
    std::string Text;
    std::vector<std::string> Prints;
};

TExpectation ExpectationOf(std::string_view batch) {
    TExpectation x;
    std::istringstream in{std::string(batch)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find("-- ");
        if (at == std::string::npos) continue;
        std::string_view c = std::string_view(line).substr(at + 3);
        if (c.starts_with("prints: ")) {
            x.Prints.emplace_back(c.substr(8));
        } else if (c == "prints:") {
            x.Prints.emplace_back();
        } else if (c.starts_with("error ")) {
            x.Fails = true;
            std::istringstream h{std::string(c.substr(6, c.find(':') - 6))};
            std::string word;
            h >> x.Number;
            if (h >> word && word == "line") h >> x.Line;
            const size_t colon = c.find(": ");
            x.Text = colon == std::string_view::npos ? std::string() : std::string(c.substr(colon + 2));
        }
    }
    return x;
}

std::vector<std::string> ScriptNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(QUILLMERE_SANDBOX_SCRIPTS_DIR))
        if (e.path().extension() == ".sql") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SandboxSqlScript : public ::testing::TestWithParam<std::string> {};

TEST_P(SandboxSqlScript, RunsAsItsCommentsSay) {
    std::ifstream in(fs::path(QUILLMERE_SANDBOX_SCRIPTS_DIR) / (GetParam() + ".sql"), std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();

    auto server = std::make_shared<TSandboxServer>("");
    server->Databases["d"] = NewDatabase("D");
    TSession session;
    session.Server = server;
    session.CurrentDb = "d";
    std::vector<std::string> printed;
    session.Messages = &printed;

    for (const TBatch& b : SplitBatches(text)) {
        const std::string_view batch = std::string_view(text).substr(b.Begin, b.End - b.Begin);
        const TExpectation x = ExpectationOf(batch);
        SCOPED_TRACE(GetParam() + ".sql, batch at line " + std::to_string(b.FirstLine));
        printed.clear();
        try {
            ExecuteText(session, batch, false);
            EXPECT_FALSE(x.Fails) << "expected error " << x.Number << ", the batch ran";
        } catch (const TSqlError& e) {
            if (!x.Fails) {
                ADD_FAILURE() << "unexpected error " << e.Number << " at line " << e.Line << ": " << e.Text;
            } else {
                EXPECT_EQ(e.Number, x.Number);
                EXPECT_EQ(e.Text, x.Text);
                if (x.Line) {
                    EXPECT_EQ(e.Line, x.Line);
                }
            }
        }
        EXPECT_EQ(printed, x.Prints);
    }
    RollbackSession(session);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SandboxSqlScript, ::testing::ValuesIn(ScriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace qm::sandbox
