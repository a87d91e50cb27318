// Runs every .pas file under scripts/. A file states what it expects in comments:
//   // expect-output: <one line of WriteLn output>
//   // expect-error: (line:col) <compile error>
//   // expect-runtime-error: (line:col) <run-time error>
//   // expect-warning: / expect-hint: (line:col) <text>
// Errors and run-time errors must match exactly and completely; expected
// warnings and hints must be among the messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "macros/MacroEngine.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using pas::TMessageKind;

struct TScriptCase {
    std::string Name;
    fs::path Path;
};

// Shows the script's name, not the bytes of the record, in test output.
void PrintTo(const TScriptCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TScriptCase> ScriptCases() {
    std::vector<TScriptCase> cases;
    for (const auto& entry : fs::directory_iterator(QM_MACRO_SCRIPTS_DIR))
        if (entry.path().extension() == ".pas") cases.push_back({entry.path().stem().string(), entry.path()});
    std::sort(cases.begin(), cases.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    return cases;
}

struct TExpectations {
    std::string Output;
    std::vector<std::string> Errors, RuntimeErrors, Warnings, Hints;
};

TExpectations ReadExpectations(const std::string& text) {
    TExpectations x;
    std::istringstream in(text);
    std::string line;
    const std::pair<const char*, std::vector<std::string>*> lists[] = {
        {"expect-error: ", &x.Errors},
        {"expect-runtime-error: ", &x.RuntimeErrors},
        {"expect-warning: ", &x.Warnings},
        {"expect-hint: ", &x.Hints},
    };
    while (std::getline(in, line)) {
        if (size_t p = line.find("expect-output: "); p != std::string::npos) {
            x.Output += line.substr(p + 15) + "\n";
            continue;
        }
        for (auto& [key, list] : lists)
            if (size_t p = line.find(key); p != std::string::npos) list->push_back(line.substr(p + std::strlen(key)));
    }
    return x;
}

// "(12:5) text" of every message of one kind, in order.
std::vector<std::string> Of(const TMacroProgram& prog, TMessageKind kind) {
    std::vector<std::string> r;
    for (const pas::TMessage& m : prog.MessageList())
        if (m.Kind == kind) {
            std::string line = m.ToString();  // "[Kind] (12:5) text"
            r.push_back(line.substr(line.find("] (") + 2));
        }
    return r;
}

class MacroScript : public testing::TestWithParam<TScriptCase> {};

TEST_P(MacroScript, BehavesAsItsCommentsSay) {
    std::ifstream f(GetParam().Path, std::ios::binary);
    ASSERT_TRUE(f) << GetParam().Path;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const TExpectations expect = ReadExpectations(text);

    TMacroProgram prog;
    prog.AddHostUnit("Global", {{"SrcDBName",
                                 [] {
                                     return std::string("SrcDb");
                                 }},
                                {"DstDBName", [] {
                                     return std::string("DstDb");
                                 }}});
    bool compiled = prog.Compile(text);
    EXPECT_EQ(Of(prog, TMessageKind::Error), expect.Errors);
    for (const std::string& w : expect.Warnings) EXPECT_THAT(Of(prog, TMessageKind::Warning), testing::Contains(w));
    for (const std::string& h : expect.Hints) EXPECT_THAT(Of(prog, TMessageKind::Hint), testing::Contains(h));
    if (!compiled) {
        EXPECT_FALSE(expect.Errors.empty()) << "unexpected compile failure";
        return;
    }
    prog.Prepare();
    try {
        prog.RunMain();
    } catch (const TMacroError& e) {
        EXPECT_FALSE(expect.RuntimeErrors.empty()) << e.what();
    }
    EXPECT_EQ(Of(prog, TMessageKind::RuntimeError), expect.RuntimeErrors);
    EXPECT_EQ(prog.Output(), expect.Output);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MacroScript, testing::ValuesIn(ScriptCases()),
                         [](const testing::TestParamInfo<TScriptCase>& i) { return i.param.Name; });

}  // namespace
}  // namespace qm
