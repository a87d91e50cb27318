// quillmere-cli driven as a user would: exit statuses, output shapes and the
// demo's sequence on a copy of the sample sandbox databases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/support/LargePair.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int Status = -1;
    std::string Out;  // standard output
    std::string Err;  // standard error
};

std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

Result RunCli(const std::string& args) {
    const fs::path err = fs::temp_directory_path() / ("qm_cli_err_" + std::to_string(::getpid()));
    std::string cmd = std::string(QUILLMERE_CLI) + " " + args + " 2>" + Quote(err.string()) + " </dev/null";
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
    int st = ::pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream f(err);
    r.Err.assign(std::istreambuf_iterator<char>(f), {});
    fs::remove(err);
    return r;
}

struct Cli : ::testing::Test {
    qm::testing::TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    const fs::path& Dir = Folder.Path;
    const std::string Src = Quote("server=" + Folder.SandboxServer() + ";database=SalesV2");
    const std::string Dst = Quote("server=" + Folder.SandboxServer() + ";database=SalesV1");
};

}  // namespace

TEST(CliArgs, BadInputIsStatusTwoWithAMessage) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"compare --source 'server=x' --dest 'server=y;database=d'", "bad --source"},
        {"compare --source 'server=x;database=d' --dest 'snapshot=/tmp/a.sss'", "bad --dest"},
        {"compare --source 'server=x;database=d;colour=red' --dest 'server=y;database=d'", "unknown key"},
        {"compare --source 'snapshot=/nonexistent/x.sss' --dest 'server=sandbox:/tmp;database=d'",
         "cannot read snapshot file"},
        {"compare --source 'server=x;database=d' --dest 'server=y;database=d' --kinds tables,widgets", "unknown kind"},
        {"snapshot show /nonexistent/file.sss", "cannot read snapshot"},
        {"compare --source 'server=sandbox:/nonexistent/folder;database=d' --dest "
         "'server=sandbox:/nonexistent/folder;database=d'",
         "could not connect"},
        {"frobnicate", ""},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
        EXPECT_TRUE(r.Out.empty()) << c.args;
    }
}

TEST(CliArgs, PasswordInConnWarnsAndIsNeverPrinted) {
    Result r = RunCli(
        "compare --source 'server=sandbox:/nonexistent;database=d;user=u;password=S3cr3tPw' "
        "--dest 'server=sandbox:/nonexistent;database=d'");
    EXPECT_NE(r.Err.find("can be seen by other users"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("S3cr3tPw"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("S3cr3tPw"), std::string::npos);
}

TEST_F(Cli, CompareJsonShapeAndFilters) {
    Result r = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all --format json");
    ASSERT_EQ(r.Status, 1) << r.Err;  // the samples differ
    ASSERT_EQ(r.Out.rfind("{\"rows\": [", 0), 0u) << r.Out;
    const std::regex row(
        R"re(\{"kind": "(table|view|procedure|function)", "source": ("[^"]*"|null), "dest": ("[^"]*"|null), "equal": (true|false), "sync": (true|false), "system": (true|false)\})re");
    int rows = 0, kinds[4] = {};
    for (auto it = std::sregex_iterator(r.Out.begin(), r.Out.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        std::string k = (*it)[1];
        kinds[k == "table" ? 0 : k == "view" ? 1 : k == "procedure" ? 2 : 3]++;
        // Destination-only rows are never ticked by default.
        if ((*it)[2] == "null") {
            EXPECT_EQ((*it)[5], "false");
        }
    }
    EXPECT_GT(rows, 8);
    for (int k : kinds) EXPECT_GT(k, 0);

    Result only = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all --format json --include 'cust*'");
    EXPECT_NE(only.Out.find("\"Customers\""), std::string::npos) << only.Out;
    for (auto it = std::sregex_iterator(only.Out.begin(), only.Out.end(), row); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2] == "null" ? std::string((*it)[3]) : std::string((*it)[2]);
        EXPECT_EQ(name.substr(1, 4) == "Cust" || name.substr(1, 4) == "cust", true) << name;
    }
    Result none = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds tables --format json --exclude '*'");
    EXPECT_EQ(none.Out, "{\"rows\": []}\n");
    EXPECT_EQ(none.Status, 0);
}

TEST_F(Cli, DemoSequenceEndsWithEveryRowEqual) {
    Result before = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all");
    EXPECT_EQ(before.Status, 1) << before.Err;
    EXPECT_NE(before.Out.find("KIND"), std::string::npos);

    const std::string opts =
        " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini") + " --tick-dest-only";
    Result script = RunCli("script --source " + Src + " --dest " + Dst + opts);
    ASSERT_EQ(script.Status, 0) << script.Err;
    EXPECT_EQ(script.Out.rfind("use [SalesV1]\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\n", 0), 0u);
    EXPECT_NE(script.Out.find("sync_tmp_"), std::string::npos);
    EXPECT_NE(script.Out.find("CONVERT("), std::string::npos);

    EXPECT_NE(script.Out.find("drop procedure [dbo].[uspLegacyCleanup]"), std::string::npos);

    Result sync = RunCli("sync --source " + Src + " --dest " + Dst + opts + " --yes");
    EXPECT_EQ(sync.Status, 0) << sync.Err;
    EXPECT_NE(sync.Err.find("All objects sync successfully!"), std::string::npos) << sync.Err;

    Result after = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all --format json");
    EXPECT_EQ(after.Status, 0) << after.Out << after.Err;
    EXPECT_EQ(after.Out.find("\"equal\": false"), std::string::npos) << after.Out;
}

TEST_F(Cli, SnapshotSaveShowAndRestoreAsSource) {
    const std::string file = (Dir / "v2.sss").string();
    Result save = RunCli("snapshot save --source " + Src + " --out " + Quote(file) + " --kinds all");
    ASSERT_EQ(save.Status, 0) << save.Err;
    Result show = RunCli("snapshot show " + Quote(file));
    ASSERT_EQ(show.Status, 0) << show.Err;
    EXPECT_NE(show.Out.find("Database: SalesV2"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("table\tCustomers"), std::string::npos) << show.Out;

    // The restored snapshot compares equal with the database it was taken of.
    Result cmp =
        RunCli("compare --source " + Quote("snapshot=" + file) + " --dest " + Src + " --kinds all --format json");
    EXPECT_EQ(cmp.Status, 0) << cmp.Out << cmp.Err;
    // The scratch database is dropped at exit.
    for (auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().rfind("quillmere_", 0), std::string::npos) << e.path();
}

TEST_F(Cli, MissingDatabasesAreErrorsAndNothingIsCreatedOrDropped) {
    const std::string typo = Quote("server=sandbox:" + Dir.string() + ";database=SalesV9");
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        // A misspelt source must not make every destination object look extra.
        {"sync --source " + typo + " --dest " + Dst + " --tick-dest-only --yes --kinds all",
         "Couldn't select database 'SalesV9'"},
        {"compare --source " + typo + " --dest " + Dst, "Couldn't select database 'SalesV9'"},
        // Reading commands never create the destination.
        {"compare --source " + Src + " --dest " + typo, "Destination database 'SalesV9' doesn't exists!"},
        {"script --source " + Src + " --dest " + typo, "Destination database 'SalesV9' doesn't exists!"},
    };
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
    }
    EXPECT_FALSE(fs::exists(Dir / "SalesV9.sql"));
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);

    // sync creates a missing destination only when asked, then fills it.
    Result created = RunCli("sync --source " + Src + " --dest " + typo + " --kinds all --yes --create-dest");
    EXPECT_EQ(created.Status, 0) << created.Err;
    Result equal = RunCli("compare --source " + Src + " --dest " + typo + " --kinds all");
    EXPECT_EQ(equal.Status, 0) << equal.Out;
}

TEST_F(Cli, DamagedSnapshotSourceFailsBeforeTouchingTheServer) {
    const std::string file = (Dir / "bad.sss").string();
    std::ofstream(file) << "not a bzip2 stream";
    Result r = RunCli("compare --source " + Quote("snapshot=" + file) + " --dest " + Dst);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("BZ_DATA_ERROR_MAGIC"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Couldn't connect"), std::string::npos) << r.Err;
    for (auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().rfind("quillmere_", 0), std::string::npos) << e.path();
}

TEST_F(Cli, SyncRefusesWithoutTerminalWhenConfirmationIsOn) {
    const std::string ini = (Dir / "options.ini").string();
    std::ofstream(ini) << "[CompareOptions]\nchkSyncConfirmation=1\n";
    Result r = RunCli("sync --source " + Src + " --dest " + Dst + " --options " + Quote(ini));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--yes"), std::string::npos) << r.Err;
    Result unchanged = RunCli("compare --source " + Src + " --dest " + Dst + " --options " + Quote(ini));
    EXPECT_EQ(unchanged.Status, 1);
}

// A sync of a large pair, interrupted once its first entry has reached the
// destination's file: the entry in progress is rolled back, the rest does not
// run, and the program says so and ends with 128 + the signal.
TEST(CliInterrupt, SyncStopsWithTheSignalsStatusAndLeavesEveryRow) {
    constexpr int kTables = 120, kRows = 300;
    for (int sig : {SIGINT, SIGTERM}) {
        qm::testing::TTempDir dir;
        qm::testing::WriteLargePair(dir.Path, "Big", "Small", kTables, kRows);
        const fs::path dest = dir.Path / "Small.sql";
        const std::string original = qm::testing::ReadFile(dest);
        const fs::path err = dir.Path / "stderr.txt";
        const std::string server = "server=sandbox:" + dir.Path.string();
        const std::string src = server + ";database=Big", dst = server + ";database=Small";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FILE* e = std::freopen(err.c_str(), "w", stderr);
            FILE* o = std::freopen("/dev/null", "w", stdout);
            if (!e || !o) ::_exit(99);
            ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "sync", "--yes", "--source", src.c_str(), "--dest", dst.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(98);
        }
        // The first committed entry rewrites the file.
        bool started = false;
        for (int i = 0; i < 6000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = qm::testing::ReadFile(dest) != original;
        }
        ::kill(pid, sig);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(started) << "the run never reached the destination";
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 128 + sig);
        const std::string text = qm::testing::ReadFile(err);
        EXPECT_NE(text.find("quillmere-cli: cancelled"), std::string::npos) << text;
        const size_t notRun = text.find(" not run:");
        ASSERT_NE(notRun, std::string::npos) << text;
        EXPECT_NE(text.find("\tViewItem" + std::to_string(kTables), notRun), std::string::npos) << text;
        // The destination loads, with every row of every table, and no
        // temporary table or half-written file is left.
        auto db = qm::sandbox::LoadDatabaseFile(dest.string(), "Small");
        ASSERT_TRUE(db);
        int tables = 0;
        for (size_t i = 0; i < db->Schema.Tables.size(); ++i) {
            const std::string& name = db->Schema.Tables[i].Name;
            EXPECT_NE(name.rfind("sync_tmp_", 0), 0u) << name;
            if (name.rfind("Item", 0) != 0) continue;
            ++tables;
            EXPECT_EQ(db->Data[i].Rows.size(), static_cast<size_t>(kRows)) << name;
        }
        EXPECT_EQ(tables, kTables);
        for (auto& e : fs::directory_iterator(dir.Path)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

TEST_F(Cli, ScriptWithAnEntryFailingTheTrialKeepsItAndExitsOne) {
    {
        // The view reads a table equal on both sides, which is never ticked.
        std::ofstream(Dir / "TrialSrc.sql") << "CREATE TABLE [dbo].[Same] ([y] [int] NULL)\nGO\n\n"
                                               "CREATE TABLE [dbo].[A] ([x] [int] NULL)\nGO\n\n"
                                               "CREATE VIEW dbo.V AS SELECT y FROM dbo.Same\nGO\n";
        std::ofstream(Dir / "TrialDst.sql") << "CREATE TABLE [dbo].[Same] ([y] [int] NULL)\nGO\n";
    }
    const std::string server = "server=" + Folder.SandboxServer();
    const std::string pair =
        " --source " + Quote(server + ";database=TrialSrc") + " --dest " + Quote(server + ";database=TrialDst");
    Result plain = RunCli("script" + pair);
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    Result checked = RunCli("script --check-dependences" + pair);
    EXPECT_EQ(checked.Status, 1) << checked.Err;
    EXPECT_NE(checked.Err.find("1 entry failed on the trial database"), std::string::npos) << checked.Err;
    EXPECT_NE(checked.Err.find("V (view): "), std::string::npos) << checked.Err;
    EXPECT_NE(checked.Out.find("CREATE VIEW dbo.V"), std::string::npos) << checked.Out;
    EXPECT_LT(checked.Out.find("sync_tmp_A"), checked.Out.find("CREATE VIEW dbo.V"));
}

// Orders without the Customers its foreign key references restores
// incompletely; compared against, the missing objects would read as ones to
// drop from the destination.
TEST_F(Cli, IncompleteSnapshotSourceIsRefusedAndTheDestinationStaysAsItWas) {
    const std::string file = (Dir / "orders.sss").string();
    Result save =
        RunCli("snapshot save --source " + Src + " --out " + Quote(file) + " --kinds tables --include Orders");
    ASSERT_EQ(save.Status, 0) << save.Err;
    const std::string snap = Quote("snapshot=" + file);
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    for (const std::string& command :
         {std::string("compare"), std::string("script --tick-dest-only"), std::string("sync --tick-dest-only --yes")}) {
        SCOPED_TRACE(command);
        Result r = RunCli(command + " --source " + snap + " --dest " + Dst + " --kinds all");
        EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
        EXPECT_NE(r.Err.find("0 object(s) restored, 1 failed"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("table Orders: "), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("incomplete snapshot source"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
        for (auto& e : fs::directory_iterator(Dir))
            EXPECT_EQ(e.path().filename().string().rfind("quillmere_", 0), std::string::npos) << e.path();
    }
}

// A snapshot of procedures only says nothing about tables or views: the
// destination's are not "only in the destination", and none is dropped.
TEST_F(Cli, KindsTheSnapshotDoesNotHoldAreNeitherTickedNorDropped) {
    const std::string file = (Dir / "procs.sss").string();
    Result save = RunCli("snapshot save --source " + Src + " --out " + Quote(file) + " --kinds procedures");
    ASSERT_EQ(save.Status, 0) << save.Err;
    Result sync =
        RunCli("sync --source " + Quote("snapshot=" + file) + " --dest " + Dst + " --kinds all --tick-dest-only --yes");
    EXPECT_EQ(sync.Status, 0) << sync.Err;
    EXPECT_NE(sync.Err.find("The snapshot holds no tables: they are not present in the source"), std::string::npos)
        << sync.Err;
    const std::string after = qm::testing::ReadFile(Dir / "SalesV1.sql");
    for (const char* kept : {"CREATE TABLE [dbo].[Orders]", "CREATE TABLE [dbo].[Customers]", "CREATE VIEW"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept;
}

// A user database that merely starts with the prefix is not a scratch
// database: taking a snapshot leaves it as it was, and leaves no empty
// Snapshot folder behind.
TEST_F(Cli, SnapshotSaveLeavesAnExistingPrefixedDatabaseAndNoEmptyFolder) {
    fs::copy_file(Dir / "SalesV1.sql", Dir / "quillmere_SalesV2.sql");
    const std::string before = qm::testing::ReadFile(Dir / "quillmere_SalesV2.sql");
    for (const char* kinds : {"all", "tables"}) {
        SCOPED_TRACE(kinds);
        Result save = RunCli("snapshot save --source " + Src + " --out " + Quote((Dir / "v2.sss").string()) +
                             " --kinds " + kinds);
        EXPECT_EQ(save.Status, 0) << save.Err;
        EXPECT_EQ(qm::testing::ReadFile(Dir / "quillmere_SalesV2.sql"), before);
        EXPECT_FALSE(fs::exists(Dir / "Snapshot"));
        Result show = RunCli("snapshot show " + Quote((Dir / "v2.sss").string()));
        EXPECT_NE(show.Out.find("Database: SalesV2"), std::string::npos) << show.Out;
    }
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(Dir))
        if (e.path().extension() != ".lock") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"SalesV1.sql", "SalesV2.sql", "quillmere_SalesV2.sql", "v2.sss"}));
}
