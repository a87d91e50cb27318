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
#include <sstream>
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

    // The objects only in the destination are dropped on request: the loss
    // report names them, and the run needs the user's say-so.
    Result refused = RunCli("sync --source " + Src + " --dest " + Dst + opts + " --yes");
    EXPECT_EQ(refused.Status, 2) << refused.Err;
    EXPECT_NE(
        refused.Err.find(
            "Destination objects the run would drop:\n  table AuditLog (10 rows)\n  procedure uspLegacyCleanup\n"),
        std::string::npos)
        << refused.Err;
    Result sync = RunCli("sync --source " + Src + " --dest " + Dst + opts + " --yes --allow-data-loss");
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
    EXPECT_NE(cmp.Err.find("Restored "), std::string::npos) << cmp.Err;
    EXPECT_EQ(cmp.Err.find("Synchronized "), std::string::npos) << cmp.Err;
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
// destination: the entry in progress is rolled back, the rest does not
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
        // The first committed entry reaches the destination's journal (or its file).
        bool started = false;
        for (int i = 0; i < 6000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = fs::exists(dir.Path / "Small.journal") || qm::testing::ReadFile(dest) != original;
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
        // The destination loads from its file alone (the journal folded in at
        // the end), with every row of every table, and no temporary table or
        // half-written file is left.
        EXPECT_FALSE(fs::exists(dir.Path / "Small.journal"));
        auto db = qm::sandbox::LoadDatabaseFile(dest.string(), "Small");
        ASSERT_TRUE(db);
        int tables = 0;
        for (size_t i = 0; i < db->Schema.Tables.size(); ++i) {
            const std::string& name = db->Schema.Tables[i].Name;
            EXPECT_NE(name.rfind("sync_tmp_", 0), 0u) << name;
            if (name.rfind("Item", 0) != 0) continue;
            ++tables;
            EXPECT_EQ(db->TableData(static_cast<int>(i)).Rows().size(), static_cast<size_t>(kRows)) << name;
        }
        EXPECT_EQ(tables, kTables);
        for (auto& e : fs::directory_iterator(dir.Path)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// ---- Exit statuses and messages that agree ----

TEST(CliArgs, VersionIsTheProjectVersion) {
    Result r = RunCli("--version");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, std::string("quillmere-cli ") + QUILLMERE_PROJECT_VERSION + "\n");
}

TEST(CliArgs, ConnAndOptionsMistakesAreErrors) {
    qm::testing::TTempDir dir;
    const std::string noSection = (dir.Path / "nosection.ini").string();
    std::ofstream(noSection) << "chkTables=1\n[Colours]\nred=1\n";
    const std::string unreadable = (dir.Path / "locked.ini").string();
    std::ofstream(unreadable) << "[CompareOptions]\n";
    fs::permissions(unreadable, fs::perms::none);
    const std::string ok = "--dest 'server=y;database=d'";
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        // The second database would silently win: the destination compared with itself.
        {"compare --source 'server=x;database=SalesV2;database=SalesV1' " + ok, "'database' is given twice"},
        {"compare --source 'server=x;db=SalesV2; Database = SalesV1' " + ok, "'database' is given twice"},
        {"compare --source 'server=x;database=a;uid=u;user=v' " + ok, "'user' is given twice"},
        {"compare --source 'server=x;database=d' " + ok + " --options " + Quote(dir.Path.string()),
         "--options names a folder"},
        {"compare --source 'server=x;database=d' " + ok + " --options " + Quote((dir.Path / "none.ini").string()),
         "cannot read options file"},
        {"compare --source 'server=x;database=d' " + ok + " --options " + Quote(noSection),
         "has no [CompareOptions] or [Options] section"},
        {"exec --dest 'server=x;database=d' --file /nonexistent/s.sql --yes", "cannot read script"},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
    }
    if (::geteuid() != 0) {  // root reads any file
        Result r = RunCli("compare --source 'server=x;database=d' " + ok + " --options " + Quote(unreadable));
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("cannot read options file"), std::string::npos) << r.Err;
    }
    fs::permissions(unreadable, fs::perms::owner_all);
}

TEST_F(Cli, SpacesAroundKeysAndValuesAreTrimmed) {
    const std::string src = Quote(" server = sandbox:" + Dir.string() + " ; database = SalesV2 ; timeout = 5 ");
    const std::string dst = Quote("server=sandbox:" + Dir.string() + ";database= {SalesV1} ");
    Result r = RunCli("compare --source " + src + " --dest " + dst + " --kinds tables");
    EXPECT_EQ(r.Status, 1) << r.Err;  // compared, and they differ
    EXPECT_NE(r.Out.find("Customers"), std::string::npos) << r.Out;
}

TEST_F(Cli, WriteErrorsAreStatusTwo) {
    const std::string pair = " --source " + Src + " --dest " + Dst;
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"script" + pair + " > /dev/full", "cannot write to standard output"},
        {"script" + pair + " --format json > /dev/full", "cannot write to standard output"},
        {"script" + pair + " --out /dev/full", "cannot write '/dev/full'"},
        {"compare" + pair + " --format json > /dev/full", "cannot write to standard output"},
        {"compare --help > /dev/full", "cannot write to standard output"},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
    }
}

TEST_F(Cli, CompareByNameNeverClaimsEqual) {
    const std::string pair = "compare --by name --source " + Src + " --dest " + Dst;
    Result all = RunCli(pair + " --kinds all --format json");
    EXPECT_EQ(all.Status, 1) << all.Err;  // some objects are on one side only
    EXPECT_NE(all.Out.find("\"equal\": null"), std::string::npos) << all.Out;
    EXPECT_EQ(all.Out.find("\"equal\": true"), std::string::npos) << all.Out;
    EXPECT_EQ(all.Out.find("\"equal\": false"), std::string::npos) << all.Out;

    // Orders differs in structure: by name it is paired, not "equal".
    Result paired = RunCli(pair + " --kinds tables --include Orders");
    EXPECT_EQ(paired.Status, 0) << paired.Out << paired.Err;
    EXPECT_NE(paired.Out.find("not compared"), std::string::npos) << paired.Out;
    Result structure = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds tables --include Orders");
    EXPECT_EQ(structure.Status, 1) << structure.Out;
}

TEST_F(Cli, NamesThatAreNotUtf8StayValidJsonAndColumnsLineUp) {
    // Latin-1 and double-width names, as a server in another code page returns them.
    std::ofstream(Dir / "Names.sql")
        << "-- Quillmere sandbox database\n"
           "-- Collation: SQL_Latin1_General_CP1_CI_AS\n\n"
           "CREATE TABLE [dbo].[Caf\xe9\x80] (\n\t[Id] [int] NOT NULL \n) ON [PRIMARY]\nGO\n\n"
           "CREATE TABLE [dbo].[\xe8\xa1\xa8\xe5\x90\x8d] (\n\t[Id] [int] NOT NULL \n) ON "
           "[PRIMARY]\nGO\n\n";
    const std::string names = Quote("server=sandbox:" + Dir.string() + ";database=Names");
    Result json = RunCli("compare --source " + names + " --dest " + Dst + " --kinds tables --format json");
    EXPECT_EQ(json.Status, 1) << json.Err;
    EXPECT_NE(json.Out.find("\"Caf\\u00e9\\u20ac\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"\xe8\xa1\xa8\xe5\x90\x8d\""), std::string::npos) << json.Out;

    Result text = RunCli("compare --source " + names + " --dest " + Dst + " --kinds tables");
    // The EQUAL column starts at the same terminal column on every line. The
    // first name takes 5 bytes and 5 columns (two bytes that are not UTF-8),
    // the second 6 bytes and 4 columns.
    std::istringstream lines(text.Out);
    std::string line, header;
    std::getline(lines, header);
    const size_t column = header.find("EQUAL");
    ASSERT_NE(column, std::string::npos) << text.Out;
    int checked = 0;
    while (std::getline(lines, line)) {
        const bool latin = line.find("Caf") != std::string::npos;
        if (!latin && line.find("\xe8\xa1\xa8") == std::string::npos) continue;
        EXPECT_EQ(line.find(" No ") + 1, column + (latin ? 0 : 2)) << text.Out;
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

// ---- Nothing destructive without a clear yes ----

TEST_F(Cli, SyncWithoutYesAndWithoutTerminalShowsThePlanAndChangesNothing) {
    const std::string off = (Dir / "noconfirm.ini").string();
    std::ofstream(off) << "[CompareOptions]\nchkSyncConfirmation=0\n";
    const std::string badMacros = (Dir / "bad.pas").string();
    std::ofstream(badMacros) << "procedure OnGenerateScript(\nbegin\n  frobnicate := ;\nend.\n";
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    const std::string pair = "sync --source " + Src + " --dest " + Dst + " --kinds all";
    const std::string typo = Quote("server=sandbox:" + Dir.string() + ";database=SalesV9");
    struct Case {
        std::string args;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        // Whatever the confirmation option says.
        {pair, {"tables: 1 to create, ", "to rebuild", "procedures: ", "no terminal", "--yes"}},
        {pair + " --options " + Quote(off), {"The run will change SalesV1", "no terminal"}},
        // Not even the destination is created.
        {"sync --source " + Src + " --dest " + typo + " --create-dest", {"no terminal"}},
        // Macros asked for must compile; nothing runs otherwise, --yes or not.
        {pair + " --yes --macros " + Quote(badMacros), {"do not compile; nothing was run"}},
        {"script --source " + Src + " --dest " + Dst + " --macros " + Quote(badMacros), {"do not compile"}},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        for (const char* m : c.messages) EXPECT_NE(r.Err.find(m), std::string::npos) << c.args << "\n" << r.Err;
        EXPECT_EQ(r.Err.find("successfully"), std::string::npos) << r.Err;
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    EXPECT_FALSE(fs::exists(Dir / "SalesV9.sql"));
}

// ---- Review, then apply ----

TEST_F(Cli, ScriptAndSyncJsonAndTheSavedScript) {
    const std::string opts = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    const std::string pair = " --source " + Src + " --dest " + Dst + opts;
    Result script = RunCli("script" + pair + " --format json");
    ASSERT_EQ(script.Status, 0) << script.Err;
    const std::regex entry(
        R"re(\{"name": "([^"]+)", "kind": "(table|view|procedure|function)", "text": "(([^"\\]|\\.)*)"\})re");
    int entries = 0;
    for (auto it = std::sregex_iterator(script.Out.begin(), script.Out.end(), entry); it != std::sregex_iterator();
         ++it)
        ++entries;
    EXPECT_GT(entries, 3) << script.Out;
    EXPECT_NE(script.Out.find("\"not_scripted\": []"), std::string::npos) << script.Out;
    EXPECT_NE(script.Out.find("\\r\\nGO\\r\\n"), std::string::npos);  // texts escaped, not raw

    qm::testing::TTempDir out;  // a .sql file beside the sandbox databases would be one
    const std::string saved = (out.Path / "sent.sql").string();
    Result sync =
        RunCli("sync" + pair + " --tick-dest-only --yes --allow-data-loss --format json --save-script " + Quote(saved));
    ASSERT_EQ(sync.Status, 0) << sync.Err;
    EXPECT_EQ(sync.Out.rfind("{\n  \"outcome\": \"completed\",\n  \"ran\": {\"table\": ", 0), 0u) << sync.Out;
    EXPECT_NE(sync.Out.find("\"failed\": []"), std::string::npos) << sync.Out;
    const std::string sent = qm::testing::ReadFile(saved);
    EXPECT_NE(sent.find("Customers"), std::string::npos);
    EXPECT_EQ(sent.find("-- Not run:"), std::string::npos);
    EXPECT_EQ(RunCli("compare" + pair).Status, 0);
}

TEST_F(Cli, ExecRunsASavedScriptWithTheSameConfirmationRule) {
    const std::string opts = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    qm::testing::TTempDir out;  // a .sql file beside the sandbox databases would be one
    const std::string file = (out.Path / "review.sql").string();
    ASSERT_EQ(
        RunCli("script --source " + Src + " --dest " + Dst + opts + " --tick-dest-only --out " + Quote(file)).Status,
        0);
    const std::string harmless = (out.Path / "harmless.sql").string();
    std::ofstream(harmless) << "SELECT 1\r\nGO\r\n";
    const std::string bad = (out.Path / "bad.sql").string();
    std::ofstream(bad) << "CREATE TABLE [dbo].[Customers] ([Id] [int] NOT NULL)\r\nGO\r\n";  // it exists already
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    const std::string dest = " --dest " + Dst;
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"exec" + dest + " --file " + Quote(file), 2, "no terminal"},
        {"exec --dest " + Quote("server=sandbox:" + Dir.string() + ";database=SalesV9") + " --file " + Quote(file) +
             " --yes",
         2, "doesn't exists"},
        {"exec" + dest + " --file " + Quote(bad) + " --yes", 2, "the server did not accept the script"},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, c.status) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    EXPECT_FALSE(fs::exists(Dir / "SalesV9.sql"));

    // Reviewed, then applied: the destination ends up like the source, and
    // two backups in one folder are two files.
    const fs::path backups = Dir / "backups";
    fs::create_directories(backups);
    for (const std::string& script : {file, harmless}) {
        Result r = RunCli("exec" + dest + " --file " + Quote(script) + " --yes --backup --backup-dir " +
                          Quote(backups.string()));
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Err.find("Backup of SalesV1 goes to"), std::string::npos) << r.Err;
    }
    int files = 0;
    for (auto& e : fs::directory_iterator(backups)) {
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(SalesV1_\d{8}_\d{6}(_\d+)?\.bkp)")))
            << e.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(RunCli("compare --source " + Src + " --dest " + Dst + opts).Status, 0);
}

// A view whose table is left out of the run: it fails on the destination, or,
// with the dependency check, fails on the trial database and stays at the end.
TEST(CliFailures, LeftOutOrFailedEntriesAreNamedAndNeverSuccess) {
    qm::testing::TTempDir dir, out;
    const std::string header = "-- Quillmere sandbox database\n-- Collation: SQL_Latin1_General_CP1_CI_AS\n\n";
    std::ofstream(dir.Path / "Src.sql") << header
                                        << "CREATE TABLE [dbo].[T1] (\n\t[Id] [int] NOT NULL \n) ON [PRIMARY]\nGO\n\n"
                                           "CREATE VIEW [dbo].[vX] AS SELECT Id FROM [dbo].[T1]\nGO\n\n"
                                           "CREATE VIEW [dbo].[vOk] AS SELECT 1 AS One\nGO\n\n";
    const std::string server = "server=sandbox:" + dir.Path.string();
    const std::string pair = " --source " + Quote(server + ";database=Src") + " --dest " +
                             Quote(server + ";database=Dst") + " --kinds all --exclude T1";
    const std::string saved = (out.Path / "sent.sql").string();
    struct Case {
        std::string args;
        std::vector<std::string> out, err, notOut;
    };
    const Case cases[] = {
        // The dependency check keeps the failing entry, at the end of the script.
        {"script --check-dependences" + pair,
         {"CREATE VIEW [dbo].[vOk]", "CREATE VIEW [dbo].[vX]"},
         {"Failed on the trial database, kept at the end of the script: vX (view)",
          "1 entry failed on the trial database; the script keeps them at its end"},
         {}},
        {"script --check-dependences --format json" + pair,
         {"\"trial_failures\": [\n    {\"name\": \"vX\", \"kind\": \"view\", \"reason\": \"Msg 208"},
         {"1 entry failed on the trial database"},
         {}},
        {"sync --yes --format json --save-script " + Quote(saved) + pair,
         {"\"outcome\": \"some_failed\"", "\"ran\": {\"table\": 0, \"view\": 1,",
          "{\"name\": \"vX\", \"kind\": \"view\", \"error\": \"Msg 208"},
         {"Couldn't synchronize 1 object(s):\n\tvX\n"},
         {}},
    };
    for (auto& c : cases) {
        std::ofstream(dir.Path / "Dst.sql") << header;
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 1) << c.args << "\n" << r.Err;
        for (auto& s : c.out) EXPECT_NE(r.Out.find(s), std::string::npos) << c.args << "\n" << s << "\n" << r.Out;
        for (auto& s : c.err) EXPECT_NE(r.Err.find(s), std::string::npos) << c.args << "\n" << s << "\n" << r.Err;
        for (auto& s : c.notOut) EXPECT_EQ(r.Out.find(s), std::string::npos) << c.args << "\n" << s;
        EXPECT_EQ(r.Err.find("successfully"), std::string::npos) << c.args << "\n" << r.Err;
    }
    // The saved script: what ran, in its order, then what failed, commented.
    const std::string sent = qm::testing::ReadFile(saved);
    const size_t ok = sent.find("\r\nCREATE VIEW [dbo].[vOk]"), notRun = sent.find("-- Not run: vX\r\n");
    EXPECT_NE(ok, std::string::npos) << sent;
    ASSERT_NE(notRun, std::string::npos) << sent;
    EXPECT_LT(ok, notRun);
    EXPECT_NE(sent.find("-- CREATE VIEW [dbo].[vX]", notRun), std::string::npos) << sent;
    EXPECT_EQ(sent.find("\nCREATE VIEW [dbo].[vX]"), std::string::npos) << sent;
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

// ---- The loss check ----

TEST(CliLoss, SyncRefusesWithTheReportAllowDataLossRunsDryRunChangesNothing) {
    qm::testing::TTempDir dir;
    qm::testing::WriteFile(dir.Path / "Src.sql",
                           "CREATE TABLE [dbo].[Orders] (Id int NOT NULL PRIMARY KEY, Note varchar(5) NULL, "
                           "Amount numeric(5,0) NULL)\r\nGO\r\n");
    qm::testing::WriteFile(dir.Path / "Dst.sql",
                           "CREATE TABLE [dbo].[Orders] (Id int NOT NULL PRIMARY KEY, Note varchar(20) NULL, "
                           "Amount numeric(10,2) NULL)\r\nGO\r\n"
                           "INSERT INTO [dbo].[Orders] VALUES (1, 'weekend only', 2670.51)\r\n"
                           "INSERT INTO [dbo].[Orders] VALUES (2, 'short', 12.00)\r\n"
                           "INSERT INTO [dbo].[Orders] VALUES (3, 'call first', 99.40)\r\nGO\r\n");
    const std::string server = "server=sandbox:" + dir.Path.string();
    const std::string pair =
        "sync --source " + Quote(server + ";database=Src") + " --dest " + Quote(server + ";database=Dst");
    const std::string before = qm::testing::ReadFile(dir.Path / "Dst.sql");
    const std::string report =
        "Data that the run would change or lose:\n"
        "  table Orders (3 rows):\n"
        "    Note (varchar(20) -> varchar(5)): truncated, 2 rows; key 1, 3\n"
        "    Amount (numeric(10,2) -> numeric(5,0)): rounded, 2 rows; key 1, 3\n";

    Result refused = RunCli(pair + " --yes");
    EXPECT_EQ(refused.Status, 2) << refused.Err;
    EXPECT_EQ(refused.Err.rfind(report, 0), 0u) << refused.Err;
    EXPECT_NE(refused.Err.find("pass --allow-data-loss"), std::string::npos) << refused.Err;
    Result json = RunCli(pair + " --yes --format json");
    EXPECT_EQ(json.Status, 2);
    EXPECT_NE(json.Out.find("\"outcome\": \"not_run\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("{\"column\": \"Note\", \"loss\": \"truncated\", \"old_type\": \"varchar(20)\", "
                            "\"new_type\": \"varchar(5)\", \"rows\": 2, \"examples\": [\"1\", \"3\"]}"),
              std::string::npos)
        << json.Out;
    EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), before);

    // A dry run prints the script and the report, ends as the run would, and writes nothing.
    Result dry = RunCli(pair + " --dry-run");
    EXPECT_EQ(dry.Status, 2) << dry.Err;
    EXPECT_EQ(dry.Out.rfind("use [Dst]\r\nGO\r\n", 0), 0u) << dry.Out;
    EXPECT_NE(dry.Out.find("CONVERT([varchar](5),[Note])"), std::string::npos) << dry.Out;
    EXPECT_EQ(dry.Err.rfind(report, 0), 0u) << dry.Err;
    Result dryAllowed = RunCli(pair + " --dry-run --allow-data-loss --format json");
    EXPECT_EQ(dryAllowed.Status, 0) << dryAllowed.Err;
    EXPECT_NE(dryAllowed.Out.find("\"loss\": {\"tables\": [\n    {\"name\": \"Orders\", \"rows\": 3"),
              std::string::npos)
        << dryAllowed.Out;
    EXPECT_EQ(RunCli(pair + " --dry-run --backup").Status, 2);
    EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), before);
    for (const auto& e : fs::directory_iterator(dir.Path))  // no scratch database, no backup
        EXPECT_TRUE(e.path().filename() == "Src.sql" || e.path().filename() == "Dst.sql" ||
                    e.path().filename() == ".quillmere-sandbox.lock")
            << e.path();

    Result ran = RunCli(pair + " --yes --allow-data-loss");
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(ran.Err.rfind(report, 0), 0u) << ran.Err;
    EXPECT_NE(ran.Err.find("All objects sync successfully!"), std::string::npos) << ran.Err;
    const std::string after = qm::testing::ReadFile(dir.Path / "Dst.sql");
    EXPECT_NE(after.find("VALUES (1, 'weeke', 2671)"), std::string::npos) << after;
}

TEST_F(Cli, TheSamplesSyncPassesTheLossCheck) {
    const std::string pair = "sync --source " + Src + " --dest " + Dst + " --kinds all";
    Result dry = RunCli(pair + " --dry-run");
    EXPECT_EQ(dry.Status, 0) << dry.Err;
    EXPECT_EQ(dry.Err.find("would"), std::string::npos) << dry.Err;
    Result sync = RunCli(pair + " --yes");
    EXPECT_EQ(sync.Status, 0) << sync.Err;
    EXPECT_EQ(sync.Err.find("would"), std::string::npos) << sync.Err;
    EXPECT_NE(sync.Err.find("All objects sync successfully!"), std::string::npos) << sync.Err;
}

namespace {

// The rows of a table in a sandbox database file (read after the CLI ended,
// when its journal has been folded into the file); -1 without the table.
long TableRows(const fs::path& File, const std::string& Table) {
    auto db = qm::sandbox::LoadDatabaseFile(File.string(), File.stem().string());
    const int t = db->FindTable(Table);
    return t < 0 ? -1 : static_cast<long>(db->TableData(t).Rows().size());
}

}  // namespace

// Macros that take rows away or fail: the run keeps every row and its status
// says what happened.
TEST(CliMacros, NoMacroCanEmptyATableAndAFailingMacroStopsTheRun) {
    qm::testing::TTempDir dir, macros;
    std::string dst =
        "CREATE TABLE [dbo].[Orders] ([Id] [int] NOT NULL PRIMARY KEY, [Note] [varchar] (20) NULL)\r\nGO\r\n";
    for (int i = 1; i <= 80; ++i)
        dst += "INSERT INTO [dbo].[Orders] VALUES (" + std::to_string(i) + ", 'note " + std::to_string(i) + "')\r\n";
    const std::string src =
        "CREATE TABLE [dbo].[Orders] ([Id] [int] NOT NULL PRIMARY KEY, [Note] [varchar] (50) NULL)\r\nGO\r\n";
    const std::string pair = " --source " + Quote("server=sandbox:" + dir.Path.string() + ";database=Src") +
                             " --dest " + Quote("server=sandbox:" + dir.Path.string() + ";database=Dst");
    const struct {
        const char* Label;
        std::string Macro, Command;
        int Status;
        std::string Message;
    } cases[] = {
        // The script's own check refuses the drop.
        {"a copy emptied by a macro",
         "procedure DoOnCopyDataToTempTable(TableName, TempTableName:string; var Script:string);\nbegin\n"
         "  Script := '';\nend;\n",
         "sync --yes", 1, "Orders: the copy holds 0 of 80 rows; the table was left as it is"},
        // The run's own count catches what no guard in the script sees.
        {"a fragment a macro rewrote to empty the table",
         "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\nbegin\n"
         "  if ObjectType = 'Table' then Script := 'DELETE FROM [dbo].[Orders]' + #13#10 + 'GO' + #13#10;\nend;\n",
         "sync --yes", 1, "Orders: the rebuilt table holds 0 of 80 rows; rolled back"},
        {"a run-time error stops sync",
         "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\nvar n: integer;\n"
         "begin\n  n := 0;\n  Script := Script + IntToStr(1 div n);\nend;\n",
         "sync --yes", 2, "Division by zero"},
        {"a run-time error stops script",
         "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\nvar n: integer;\n"
         "begin\n  n := 0;\n  Script := Script + IntToStr(1 div n);\nend;\n",
         "script", 2, "Division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        qm::testing::WriteFile(dir.Path / "Src.sql", src);
        qm::testing::WriteFile(dir.Path / "Dst.sql", dst);
        const fs::path macro = macros.Path / "m.pas";
        qm::testing::WriteFile(macro, c.Macro);
        ASSERT_EQ(TableRows(dir.Path / "Dst.sql", "Orders"), 80);
        const Result r = RunCli(c.Command + pair + " --macros " + Quote(macro.string()));
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("successfully"), std::string::npos) << r.Err;
        EXPECT_EQ(TableRows(dir.Path / "Dst.sql", "Orders"), 80);
        if (c.Status == 2) {
            EXPECT_EQ(r.Out, "") << "no script is written";
            EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), dst);
        }
    }
}
