// The journal next to a database file: commits appended to it, replayed on
// load, folded into the file at the end of a command; a crash at any moment
// leaves the state of the last commit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/sandbox/SandboxFixture.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

// A database in the writer's own layout, so that a fold rewrites it alike.
std::string OwnForm(const std::string& text) {
    TTempFolder scratch;
    WriteFile(scratch.Path / "A.sql", text);
    auto db = sandbox::LoadDatabaseFile((scratch.Path / "A.sql").string(), "A");
    return sandbox::SerializeDatabase(*db);
}

const std::string kRows = OwnForm(
    "CREATE TABLE [dbo].[T] ([id] [int] IDENTITY (1, 1) NOT NULL, [s] [varchar] (40) NULL)\r\nGO\r\n"
    "CREATE TABLE [dbo].[U] ([k] [int] NOT NULL PRIMARY KEY)\r\nGO\r\n"
    "INSERT INTO T (s) VALUES ('one')\r\nINSERT INTO U (k) VALUES (1)\r\nGO\r\n");

// The folder's files copied, the journal cut to `journalBytes` (all when npos).
void CopyCut(const fs::path& from, const fs::path& to, size_t journalBytes = std::string::npos) {
    fs::copy_file(from / "A.sql", to / "A.sql", fs::copy_options::overwrite_existing);
    std::string journal = ReadFile(from / "A.journal");
    if (journalBytes != std::string::npos) journal.resize(journalBytes);
    WriteFile(to / "A.journal", journal);
}

// The base of a journal is hashed from the file in pieces: the same hash as
// of the bytes whole, for every size around the word and buffer edges.
TEST(SandboxJournal, AFileHashedInPiecesHashesAsItsBytes) {
    TTempFolder folder;
    const fs::path file = folder.Path / "A.sql";
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{4093}, size_t{(1 << 20) - 3},
                        size_t{(1 << 20) + 13}, size_t{3 * (1 << 20) + 5}}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) % 251);
        WriteFile(file, bytes);
        EXPECT_EQ(sandbox::FileContentHash(file.string()), sandbox::ContentHash(bytes)) << size;
    }
    EXPECT_THROW(sandbox::FileContentHash((folder.Path / "none.sql").string()), EServerError);
}

TEST(SandboxJournal, CommitsGoToTheJournalAndTheEndOfTheCommandFoldsThem) {
    TSandbox box({{"A", kRows}});
    auto db = box.Db("A");
    const std::vector<std::string> entries = {
        "INSERT INTO T (s) VALUES ('two')",
        "BEGIN TRAN\r\nDELETE FROM T WHERE s = 'one'\r\nCOMMIT",
        "BEGIN TRAN\r\nINSERT INTO U (k) VALUES (2)\r\nROLLBACK\r\nINSERT INTO U (k) VALUES (3)",
        "CREATE VIEW V AS SELECT s FROM T",
        "INSERT INTO U (k) VALUES (3)",  // fails: the replay fails alike
    };
    std::string state;
    for (const auto& e : entries) {
        try {
            db->ExecuteImmediate(e, ExecMode::StopOnError);
        } catch (const EServerError&) {}
        EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql"), kRows) << "the file waits for the end of the command";
        ASSERT_TRUE(fs::exists(box.Folder.Path / "A.journal"));
        // a process loading the folder now (a crash copy) sees every commit
        TTempFolder copy;
        CopyCut(box.Folder.Path, copy.Path);
        TSandbox other;
        other.Server->Connect(copy.Server());
        const std::string seen =
            ErrorOf([&] { other.Db("A")->ExecuteImmediate("SELECT s FROM T", ExecMode::StopOnError); });
        EXPECT_EQ(seen, "");
        state = DurableState(box.Folder.Path, "A");
    }
    EXPECT_EQ(state.find("'one'"), std::string::npos) << state;
    EXPECT_NE(state.find("VALUES (2, 'two')"), std::string::npos) << state;
    EXPECT_EQ(state.find("VALUES (2)"), std::string::npos) << "rolled back";
    EXPECT_NE(state.find("VALUES (3)"), std::string::npos);
    EXPECT_NE(state.find("CREATE VIEW V"), std::string::npos);

    box.Server->DisConnect();
    EXPECT_FALSE(fs::exists(box.Folder.Path / "A.journal"));
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql"), state);
}

// A record cut at any byte (the process killed while appending it) or damaged
// is ignored: the database loads as the commit before it.
TEST(SandboxJournal, ATornOrDamagedLastRecordLoadsAsTheCommitBefore) {
    TSandbox box({{"A", kRows}});
    auto db = box.Db("A");
    db->ExecuteImmediate("INSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
    const size_t first = fs::file_size(box.Folder.Path / "A.journal");
    const std::string before = DurableState(box.Folder.Path, "A");
    db->ExecuteImmediate("INSERT INTO T (s) VALUES ('three')\r\nGO\r\nDELETE FROM U", ExecMode::StopOnError);
    const size_t second = fs::file_size(box.Folder.Path / "A.journal");
    const std::string after = DurableState(box.Folder.Path, "A");
    ASSERT_NE(before, after);
    ASSERT_GT(second, first);

    TTempFolder cut;
    for (size_t n = first; n < second; ++n) {
        CopyCut(box.Folder.Path, cut.Path, n);
        ASSERT_EQ(DurableState(cut.Path, "A"), before) << "cut at " << n;
    }
    CopyCut(box.Folder.Path, cut.Path);
    EXPECT_EQ(DurableState(cut.Path, "A"), after);
    std::string damaged = ReadFile(box.Folder.Path / "A.journal");
    damaged[second - 3] ^= 0x20;
    WriteFile(cut.Path / "A.journal", damaged);
    EXPECT_EQ(DurableState(cut.Path, "A"), before);

    // a server over the torn copy appends after the valid records only
    CopyCut(box.Folder.Path, cut.Path, second - 1);
    {
        TSandbox other;
        other.Server->Connect(cut.Server());
        other.Db("A")->ExecuteImmediate("INSERT INTO T (s) VALUES ('four')", ExecMode::StopOnError);
        const std::string now = DurableState(cut.Path, "A");
        EXPECT_EQ(now.find("'three'"), std::string::npos) << now;
        EXPECT_NE(now.find("'four'"), std::string::npos) << now;
    }
}

// kill -9 of a process committing entry after entry: the folder loads as a
// prefix of the entries that holds at least every one it reported done.
TEST(SandboxJournal, AKilledWriterLeavesEveryReportedCommit) {
    for (const int reported : {1, 7, 30}) {
        TTempFolder folder;
        WriteFile(folder.Path / "A.sql", kRows);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            try {
                auto server = CreateSandboxServer();
                server->Connect(folder.Server());
                auto db = server->Databases().Item("A");
                for (int i = 1;; ++i) {
                    db->ExecuteImmediate(
                        "BEGIN TRAN\r\nINSERT INTO U (k) VALUES (" + std::to_string(100 + i) + ")\r\nCOMMIT",
                        ExecMode::StopOnError);
                    const char done = 1;
                    if (::write(pipeFds[1], &done, 1) != 1) ::_exit(3);
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(pipeFds[1]);
        for (int got = 0; got < reported;) {
            char c;
            ASSERT_EQ(::read(pipeFds[0], &c, 1), 1);
            ++got;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string state = DurableState(folder.Path, "A");
        int last = 0;
        while (state.find("VALUES (" + std::to_string(101 + last) + ")") != std::string::npos) ++last;
        EXPECT_GE(last, reported);
        EXPECT_EQ(state.find("VALUES (" + std::to_string(102 + last) + ")"), std::string::npos) << "a prefix";
    }
}

TEST(SandboxJournal, TextsThatWouldReplayOtherwiseAreWrittenWhole) {
    TSandbox box({{"A", kRows}, {"B", kRows}});
    auto a = box.Db("A");
    // the clock, a new GUID, two databases at once
    for (const std::string text : {"INSERT INTO T (s) VALUES (CONVERT(varchar(40), GETDATE(), 121))",
                                   "INSERT INTO T (s) VALUES (CONVERT(varchar(40), NEWID()))",
                                   "INSERT INTO T (s) VALUES ('x')\r\nINSERT INTO B.dbo.T (s) VALUES ('y')"}) {
        const std::string file = ReadFile(box.Folder.Path / "A.sql");
        a->ExecuteImmediate(text, ExecMode::StopOnError);
        EXPECT_NE(ReadFile(box.Folder.Path / "A.sql"), file) << text;
        EXPECT_FALSE(fs::exists(box.Folder.Path / "A.journal")) << text;
    }
    EXPECT_NE(ReadFile(box.Folder.Path / "B.sql").find("'y'"), std::string::npos);
}

TEST(SandboxJournal, AJournalOutgrowingItsFileIsFolded) {
    TSandbox box({{"A", kRows}});
    auto db = box.Db("A");
    const std::string big(30, 'z');
    int commits = 0;
    while (fs::exists(box.Folder.Path / "A.journal") || commits == 0) {
        db->ExecuteImmediate("INSERT INTO T (s) VALUES ('" + big + "')", ExecMode::StopOnError);
        ++commits;
        ASSERT_LT(commits, 1000);
        if (fs::exists(box.Folder.Path / "A.journal")) {
            EXPECT_LE(fs::file_size(box.Folder.Path / "A.journal"), fs::file_size(box.Folder.Path / "A.sql") + 200);
        }
    }
    EXPECT_GT(commits, 1);
    const std::string file = ReadFile(box.Folder.Path / "A.sql");
    size_t rows = 0;
    for (size_t at = file.find(big); at != std::string::npos; at = file.find(big, at + 1)) ++rows;
    EXPECT_EQ(rows, static_cast<size_t>(commits));
}

// Killed between writing the folded file and removing the journal: the
// journal names the file's old content and is not applied twice.
TEST(SandboxJournal, AJournalOfAnEarlierFileIsIgnored) {
    TTempFolder folder;
    WriteFile(folder.Path / "A.sql", kRows);
    std::string journal;
    {
        TSandbox box;
        box.Server->Connect(folder.Server());
        box.Db("A")->ExecuteImmediate("INSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
        journal = ReadFile(folder.Path / "A.journal");
    }
    ASSERT_FALSE(fs::exists(folder.Path / "A.journal"));
    const std::string folded = ReadFile(folder.Path / "A.sql");
    WriteFile(folder.Path / "A.journal", journal);
    EXPECT_EQ(DurableState(folder.Path, "A"), folded);
    TSandbox box;
    box.Server->Connect(folder.Server());
    box.Db("A")->ExecuteImmediate("INSERT INTO T (s) VALUES ('three')", ExecMode::StopOnError);
    const std::string now = DurableState(folder.Path, "A");
    EXPECT_NE(now.find("VALUES (3, 'three')"), std::string::npos) << now;
    EXPECT_EQ(now.find("VALUES (3, 'two')"), std::string::npos) << now;
}

}  // namespace
}  // namespace qm::testing
