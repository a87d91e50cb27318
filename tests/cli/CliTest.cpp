// quillmere-cli driven as a user would: exit statuses, output shapes and the
// demo's sequence on a copy of the sample sandbox databases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/exec/SnapshotFile.h"
#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/support/LargePair.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Status stays -1 when the child did not exit normally, e.g. was ended by a signal, so a crash
// never passes for an expected status.
struct Result {
    int Status = -1;
    std::string Out;  // standard output
    std::string Err;  // standard error
};

// Wraps a string in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'. Paths and connection strings
// therefore reach the CLI as one word each.
std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Runs the CLI through the shell, so args may carry redirections such as "> /dev/full". The
// appended "2>" and "</dev/null" always apply. Standard output comes back through the pipe and
// standard error through a temporary file. Standard input is /dev/null, so the CLI never has a
// terminal to ask on.
Result RunCli(const std::string& args) {
    static std::atomic<int> runs{0};  // two runs at once from two threads
    // The name joins the process id with a per-process run count, so concurrent runs and parallel
    // test processes never share an error file.
    const fs::path err =
        fs::temp_directory_path() / ("qm_cli_err_" + std::to_string(::getpid()) + "_" + std::to_string(++runs));
    std::string cmd = std::string(QUILLMERE_CLI) + " " + args + " 2>" + Quote(err.string()) + " </dev/null";
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
    int st = ::pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream f(err);
    // The error file is read only after pclose, when the child has finished writing it, and is
    // removed afterwards.
    r.Err.assign(std::istreambuf_iterator<char>(f), {});
    fs::remove(err);
    return r;
}

// Each test gets its own copy of the sample folder, so a test that syncs or creates databases
// never affects the next one. Src names SalesV2 and Dst names SalesV1, both already quoted for the
// shell.
struct Cli : ::testing::Test {
    qm::testing::TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    // Refers to Folder's path. Folder is declared first, so it is built before this reference and
    // the strings below use it.
    const fs::path& Dir = Folder.Path;
    const std::string Src = Quote("server=" + Folder.SandboxServer() + ";database=SalesV2");
    const std::string Dst = Quote("server=" + Folder.SandboxServer() + ";database=SalesV1");
};

}  // namespace

// Each malformed invocation must end with status 2, its message on standard error and nothing on
// standard output. The unknown command has an empty message, and find of an empty string returns
// 0, so only its status and empty output are checked.
TEST(CliArgs, BadInputIsStatusTwoWithAMessage) {
    struct Case {
        const char* args;
        const char* message;
    };
    // The first cases name servers that are not sandbox folders, so they can only pass by failing
    // in argument checking, before any connection is tried.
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
         "the sandbox folder '/nonexistent/folder' does not exist"},
        {"frobnicate", ""},
    };
    for (auto& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
        EXPECT_TRUE(r.Out.empty()) << c.args;
    }
}

// The connection string carries a password. The CLI must warn that command lines are visible to
// others, yet print the value on neither stream.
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
    // Status 1 means differences were found; the two sample databases differ.
    ASSERT_EQ(r.Status, 1) << r.Err;  // the samples differ
    // rfind from position 0 only matches at the very start, so this is a prefix test.
    ASSERT_EQ(r.Out.rfind("{\"rows\": [", 0), 0u) << r.Out;
    // Capture groups: 1 kind, 2 source name or null, 3 destination name or null, 4 equal, 5 sync,
    // 6 system.
    const std::regex row(
        R"re(\{"kind": "(table|view|procedure|function)", "source": ("[^"]*"|null), "dest": ("[^"]*"|null), "equal": (true|false), "sync": (true|false), "system": (true|false)\})re");
    int rows = 0, kinds[4] = {};
    for (auto it = std::sregex_iterator(r.Out.begin(), r.Out.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        std::string k = (*it)[1];
        // Counts rows per kind; each of the four kinds must then occur at least once.
        kinds[k == "table" ? 0 : k == "view" ? 1 : k == "procedure" ? 2 : 3]++;
        // Destination-only rows are never ticked by default.
        if ((*it)[2] == "null") {
            EXPECT_EQ((*it)[5], "false");
        }
    }
    EXPECT_GT(rows, 8);
    for (int k : kinds) EXPECT_GT(k, 0);

    // The pattern is matched without regard to case: 'cust*' must keep Customers and nothing that
    // starts otherwise.
    Result only = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all --format json --include 'cust*'");
    EXPECT_NE(only.Out.find("\"Customers\""), std::string::npos) << only.Out;
    for (auto it = std::sregex_iterator(only.Out.begin(), only.Out.end(), row); it != std::sregex_iterator(); ++it) {
        // The name comes from whichever side is not null. substr(1, 4) skips the opening quote of
        // the JSON string.
        std::string name = (*it)[2] == "null" ? std::string((*it)[3]) : std::string((*it)[2]);
        EXPECT_EQ(name.substr(1, 4) == "Cust" || name.substr(1, 4) == "cust", true) << name;
    }
    // Excluding every table leaves no rows. The whole output must then be exactly this document,
    // with status 0.
    Result none = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds tables --format json --exclude '*'");
    EXPECT_EQ(none.Out, "{\"rows\": [], \"outcome\": \"equal\", \"error\": null}\n");
    EXPECT_EQ(none.Status, 0);
}

// The demo as a user runs it: compare, script, a refused sync, an allowed sync, then a compare
// that finds everything equal.
TEST_F(Cli, DemoSequenceEndsWithEveryRowEqual) {
    Result before = RunCli("compare --source " + Src + " --dest " + Dst + " --kinds all");
    EXPECT_EQ(before.Status, 1) << before.Err;
    // KIND heads the text table that compare prints without --format.
    EXPECT_NE(before.Out.find("KIND"), std::string::npos);

    // demo-options.ini sits one folder above the samples. --tick-dest-only also ticks objects
    // found only in the destination, and ticking them makes the run drop them.
    const std::string opts =
        " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini") + " --tick-dest-only";
    Result script = RunCli("script --source " + Src + " --dest " + Dst + opts);
    ASSERT_EQ(script.Status, 0) << script.Err;
    // The script must start by selecting the destination and opening a transaction, with CRLF line
    // ends and GO between batches.
    EXPECT_EQ(script.Out.rfind("use [SalesV1]\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\n", 0), 0u);
    // sync_tmp_ and CONVERT( show that at least one table is rebuilt through a temporary table,
    // with its rows converted.
    EXPECT_NE(script.Out.find("sync_tmp_"), std::string::npos);
    EXPECT_NE(script.Out.find("CONVERT("), std::string::npos);

    EXPECT_NE(script.Out.find("drop procedure [dbo].[uspLegacyCleanup]"), std::string::npos);

    // The objects only in the destination are dropped on request: the loss
    // report names them, and the run needs the user's say-so.
    Result refused = RunCli("sync --source " + Src + " --dest " + Dst + opts + " --yes");
    // --yes alone is not enough. Dropping a table with rows needs --allow-data-loss, and the loss
    // report lists what would go: a table of 10 rows and a procedure.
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
    // After the sync, the same comparison must find no difference: status 0 and no "equal": false
    // anywhere.
    EXPECT_EQ(after.Status, 0) << after.Out << after.Err;
    EXPECT_EQ(after.Out.find("\"equal\": false"), std::string::npos) << after.Out;
}

TEST_F(Cli, SnapshotSaveShowAndRestoreAsSource) {
    // The snapshot file is written inside the test's own copy of the folder.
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

// SalesV9 exists on neither side. Each command must fail with status 2 and name the database.
// SalesV1.sql must stay byte for byte as it was, and no SalesV9.sql may appear.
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
    // Read before the loop, so a write by any case shows up in the comparison below.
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

// A snapshot that is not bzip2 data must be refused from its own bytes. The run must end with
// status 2, the messages must show no connection attempt, and no scratch database may remain.
TEST_F(Cli, DamagedSnapshotSourceFailsBeforeTouchingTheServer) {
    const std::string file = (Dir / "bad.sss").string();
    std::ofstream(file) << "not a bzip2 stream";
    Result r = RunCli("compare --source " + Quote("snapshot=" + file) + " --dest " + Dst);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("not a snapshot file (it is not bzip2-compressed)"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Couldn't connect"), std::string::npos) << r.Err;
    for (auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().rfind("quillmere_", 0), std::string::npos) << e.path();
}

// The options file turns sync confirmation on. With standard input from /dev/null there is no
// terminal to confirm on, so the run is refused and the message points to --yes.
TEST_F(Cli, SyncRefusesWithoutTerminalWhenConfirmationIsOn) {
    const std::string ini = (Dir / "options.ini").string();
    std::ofstream(ini) << "[CompareOptions]\nchkSyncConfirmation=1\n";
    Result r = RunCli("sync --source " + Src + " --dest " + Dst + " --options " + Quote(ini));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--yes"), std::string::npos) << r.Err;
    Result unchanged = RunCli("compare --source " + Src + " --dest " + Dst + " --options " + Quote(ini));
    // Compare still reports differences, so the refused sync changed nothing.
    EXPECT_EQ(unchanged.Status, 1);
}

// A sync of a large pair, interrupted once its first entry has reached the
// destination: the entry in progress is rolled back, the rest does not
// run, and the program says so and ends with 128 + the signal.
TEST(CliInterrupt, SyncStopsWithTheSignalsStatusAndLeavesEveryRow) {
    // 120 tables of 300 rows make the sync last long enough to be interrupted after its first
    // entry and before its last.
    constexpr int kTables = 120, kRows = 300;
    // Each signal gets a fresh folder and a freshly written pair of databases.
    for (int sig : {SIGINT, SIGTERM}) {
        qm::testing::TTempDir dir;
        qm::testing::WriteLargePair(dir.Path, "Big", "Small", kTables, kRows);
        const fs::path dest = dir.Path / "Small.sql";
        const std::string original = qm::testing::ReadFile(dest);
        const fs::path err = dir.Path / "stderr.txt";
        const std::string server = "server=sandbox:" + dir.Path.string();
        const std::string src = server + ";database=Big", dst = server + ";database=Small";
        // The child execs the CLI directly rather than through a shell, so the signal reaches the
        // CLI itself. Status 99 means a redirect failed and 98 that exec failed; both fail the
        // status check below.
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
        // Polls every 10 ms, up to 6000 times (60 seconds), for the destination's journal to
        // appear or its file to change.
        for (int i = 0; i < 6000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = fs::exists(dir.Path / "Small.journal") || qm::testing::ReadFile(dest) != original;
        }
        ::kill(pid, sig);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(started) << "the run never reached the destination";
        ASSERT_TRUE(WIFEXITED(st));
        // The CLI must exit on its own with 128 plus the signal's number.
        EXPECT_EQ(WEXITSTATUS(st), 128 + sig);
        const std::string text = qm::testing::ReadFile(err);
        EXPECT_NE(text.find("quillmere-cli: cancelled"), std::string::npos) << text;
        // Entries after this heading are the ones that never ran. The entry named with the table
        // count must be among them, so the search starts at the heading.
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
            // No table may keep the sync_tmp_ prefix of an unfinished rebuild.
            EXPECT_NE(name.rfind("sync_tmp_", 0), 0u) << name;
            // Only the Item tables of the generated pair are counted. There must be 120 of them,
            // each holding all 300 rows.
            if (name.rfind("Item", 0) != 0) continue;
            ++tables;
            EXPECT_EQ(db->TableData(static_cast<int>(i)).Rows().size(), static_cast<size_t>(kRows)) << name;
        }
        EXPECT_EQ(tables, kTables);
        for (auto& e : fs::directory_iterator(dir.Path)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// ---- Exit statuses and messages that agree ----

// ---- Real-server logins against a loopback peer that accepts and never answers ----

#ifdef QUILLMERE_FAKE_TDS
namespace {

// tests/odbc/fake/fake_tds.py in "silent" mode; prints its port, then
// "accepted" for every connection it holds.
struct SilentTds {
    // Starts the fake server with its standard output on a pipe and reads the first line as the
    // port. If pipe fails, Pid stays -1 and Port stays empty, which the tests assert against.
    SilentTds() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        Pid = ::fork();
        // In the child, the pipe's write end becomes standard output and both original ends are
        // closed; 127 marks a failed exec.
        if (Pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl(QUILLMERE_PYTHON3, QUILLMERE_PYTHON3, QUILLMERE_FAKE_TDS, "silent", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent's copy of the write end is closed just above, so a read sees end of file once
        // the child is gone instead of blocking.
        Out = ::fdopen(fds[0], "r");
        Port = Line();
    }
    // Ends and reaps the fake server, so each case starts with a fresh one and none is left
    // running.
    ~SilentTds() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
        if (Out) std::fclose(Out);
    }
    // Reads one line of at most 63 characters and strips trailing newlines. End of file, or no
    // stream, gives an empty string.
    std::string Line() {
        char buf[64] = {};
        if (!Out || !std::fgets(buf, sizeof buf, Out)) return {};
        std::string l = buf;
        while (!l.empty() && l.back() == '\n') l.pop_back();
        return l;
    }
    pid_t Pid = -1;
    FILE* Out = nullptr;
    std::string Port;
};

}  // namespace

// A login that gets no answer ends after its time-out with status 2 and says
// so, whatever TDS version the options ask for; a driver named by path in an
// options file is refused before anything is loaded.
TEST(CliLogin, SilentServerAndForeignDriverAreStatusTwo) {
    // probing.ini asks for the TDS version to be chosen automatically. foreign.ini names a plain
    // file by path as the ODBC driver, which must be refused before anything is loaded.
    qm::testing::TTempDir dir;
    const fs::path probing = dir.Path / "probing.ini", foreign = dir.Path / "foreign.ini";
    std::ofstream(probing) << "[Options]\nOdbcTdsVersion=auto\n";
    const fs::path lib = dir.Path / "evil.so";
    std::ofstream(lib) << "not a library\n";
    std::ofstream(foreign) << "[Options]\nOdbcDriver=" << lib.string() << "\n";
    struct Case {
        std::string options;
        std::string message;
    } cases[] = {
        {"", "no answer from the server within 2 s"},
        {" --options " + Quote(probing.string()), "no answer from the server within 2 s"},
        {" --options " + Quote(foreign.string()),
         "OdbcDriver = \"" + lib.string() + "\" is not an ODBC driver registered"},
    };
    for (const Case& c : cases) {
        // A fresh fake server per case, so each login meets a server that has accepted no earlier
        // connection.
        SilentTds fake;
        ASSERT_FALSE(fake.Port.empty());
        // timeout=2 bounds the login. The database name is completed with "a" and "b" so that
        // source and destination differ.
        const std::string conn = "server=127.0.0.1," + fake.Port + ";user=sa;timeout=2;database=";
        Result r = RunCli("compare --source " + Quote(conn + "a") + " --dest " + Quote(conn + "b") + c.options);
        EXPECT_EQ(r.Status, 2) << c.options << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.options << "\n" << r.Err;
    }
}

// With no time-out a login waits for as long as it takes; the first Ctrl+C ends it.
TEST(CliLogin, OneInterruptEndsAWaitingLogin) {
    // timeout=0 means no time-out, so only the signal can end the login.
    qm::testing::TTempDir dir;
    const fs::path err = dir.Path / "stderr.txt";
    SilentTds fake;
    ASSERT_FALSE(fake.Port.empty());
    const std::string conn = "server=127.0.0.1," + fake.Port + ";user=sa;timeout=0;database=";
    const std::string src = conn + "a", dst = conn + "b";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FILE* e = std::freopen(err.c_str(), "w", stderr);
        FILE* o = std::freopen("/dev/null", "w", stdout);
        FILE* i = std::freopen("/dev/null", "r", stdin);
        if (!e || !o || !i) ::_exit(99);
        ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "compare", "--source", src.c_str(), "--dest", dst.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(98);
    }
    // The login is under way once the server holds its connection.
    EXPECT_EQ(fake.Line(), "accepted");
    ::kill(pid, SIGINT);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    // The CLI must exit on its own after a single SIGINT, with 128 plus that signal's number.
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGINT);
    const std::string text = qm::testing::ReadFile(err);
    EXPECT_NE(text.find("quillmere-cli: cancelled"), std::string::npos) << text;
}
#endif

// --version must print exactly one line: the program name and the project version fixed at build
// time.
TEST(CliArgs, VersionIsTheProjectVersion) {
    Result r = RunCli("--version");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, std::string("quillmere-cli ") + QUILLMERE_PROJECT_VERSION + "\n");
}

// Mistakes in connection strings and options files must end with status 2 before anything
// connects.
TEST(CliArgs, ConnAndOptionsMistakesAreErrors) {
    qm::testing::TTempDir dir;
    const std::string noSection = (dir.Path / "nosection.ini").string();
    // A key outside any section and a section the CLI does not read, but neither of the two
    // sections it does read.
    std::ofstream(noSection) << "chkTables=1\n[Colours]\nred=1\n";
    const std::string unreadable = (dir.Path / "locked.ini").string();
    std::ofstream(unreadable) << "[CompareOptions]\n";
    // With no permissions, a reader that is not root fails to open the file.
    fs::permissions(unreadable, fs::perms::none);
    // Options files are read whole: a device or a pipe would be read for ever,
    // a huge file into memory.
    const std::string fifo = (dir.Path / "pipe.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir.Path / "huge.ini").string();
    // A line of 1 MiB of semicolons plus the header puts the file over the 1 MB limit.
    std::ofstream(huge) << "[CompareOptions]\n" << std::string(1024 * 1024, ';') << "\n";
    const std::string ok = "--dest 'server=y;database=d'";
    struct Case {
        std::string args;
        const char* message;
    };
    // The first three cases give a key twice under different spellings: db and " Database " count
    // as database, and uid counts as user.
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
        {"compare --source 'server=x;database=d' " + ok + " --options /dev/zero",
         "options file '/dev/zero' is not a regular file"},
        {"compare --source 'server=x;database=d' " + ok + " --options " + Quote(fifo), "is not a regular file"},
        {"compare --source 'server=x;database=d' " + ok + " --options " + Quote(huge), "is larger than 1 MB"},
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
    // Gives the owner its rights back so the temporary folder can be removed.
    fs::permissions(unreadable, fs::perms::owner_all);
}

// Spaces around keys and values must be ignored, and the braces around {SalesV1} removed. Status 1
// is the samples' usual difference, so it shows that both sides resolved to the right databases.
TEST_F(Cli, SpacesAroundKeysAndValuesAreTrimmed) {
    const std::string src = Quote(" server = sandbox:" + Dir.string() + " ; database = SalesV2 ; timeout = 5 ");
    const std::string dst = Quote("server=sandbox:" + Dir.string() + ";database= {SalesV1} ");
    Result r = RunCli("compare --source " + src + " --dest " + dst + " --kinds tables");
    EXPECT_EQ(r.Status, 1) << r.Err;  // compared, and they differ
    EXPECT_NE(r.Out.find("Customers"), std::string::npos) << r.Out;
}

// Writes to /dev/full fail for lack of space. Each command must notice the failed write and end
// with status 2 rather than report success.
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

// --by name pairs objects by name only, so "equal" is null in every row and never true or false.
// Status 1 comes from objects present on one side only.
TEST_F(Cli, CompareByNameNeverClaimsEqual) {
    const std::string pair = "compare --by name --source " + Src + " --dest " + Dst;
    Result all = RunCli(pair + " --kinds all --format json");
    EXPECT_EQ(all.Status, 1) << all.Err;  // some objects are on one side only
    EXPECT_NE(all.Out.find("\"equal\": null"), std::string::npos) << all.Out;
    EXPECT_EQ(all.Out.find("\"equal\": true"), std::string::npos) << all.Out;
    EXPECT_EQ(all.Out.find("\"equal\": false"), std::string::npos) << all.Out;

    // Orders differs in structure: by name it is paired, not "equal".
    Result paired = RunCli(pair + " --kinds tables --include Orders");
    // Orders alone is paired on both sides, so the by-name compare gives status 0 and "not
    // compared", while the structural compare of the same table returns 1.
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
    // The new file sits in the sandbox folder, so it is the database named Names.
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
        // The second name takes 6 bytes for 4 columns, so its value sits 2 bytes later than the
        // column. The first name's 5 bytes fill 5 columns and add nothing.
        EXPECT_EQ(line.find(" No ") + 1, column + (latin ? 0 : 2)) << text.Out;
        ++checked;
    }
    // Both name lines must have been found, so the check cannot pass with no line examined.
    EXPECT_EQ(checked, 2);
}

// ---- Nothing destructive without a clear yes ----

TEST_F(Cli, SyncWithoutYesAndWithoutTerminalShowsThePlanAndChangesNothing) {
    // Confirmation is off in this file, yet the run still needs --yes or a terminal.
    const std::string off = (Dir / "noconfirm.ini").string();
    std::ofstream(off) << "[CompareOptions]\nchkSyncConfirmation=0\n";
    const std::string badMacros = (Dir / "bad.pas").string();
    // A macro file with a syntax error in its parameter list and in its body.
    std::ofstream(badMacros) << "procedure OnGenerateScript(\nbegin\n  frobnicate := ;\nend.\n";
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    const std::string pair = "sync --source " + Src + " --dest " + Dst + " --kinds all";
    const std::string typo = Quote("server=sandbox:" + Dir.string() + ";database=SalesV9");
    struct Case {
        std::string args;
        std::vector<const char*> messages;
    };
    // Every case must stop before any change: status 2, each listed message, and no success line.
    // The first two cases also show the plan, counts per kind, on standard error.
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
    // A single byte-for-byte comparison covers every case. SalesV9 must not have been created even
    // by the --create-dest case.
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    EXPECT_FALSE(fs::exists(Dir / "SalesV9.sql"));
}

// ---- Review, then apply ----

TEST_F(Cli, ScriptAndSyncJsonAndTheSavedScript) {
    const std::string opts = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    const std::string pair = " --source " + Src + " --dest " + Dst + opts;
    Result script = RunCli("script" + pair + " --format json");
    ASSERT_EQ(script.Status, 0) << script.Err;
    // Each entry holds a name, a kind and a text. The text group accepts backslash escapes, so an
    // escaped quote inside a text does not end the match.
    const std::regex entry(
        R"re(\{"name": "([^"]+)", "kind": "(table|view|procedure|function)", "text": "(([^"\\]|\\.)*)"\})re");
    int entries = 0;
    for (auto it = std::sregex_iterator(script.Out.begin(), script.Out.end(), entry); it != std::sregex_iterator();
         ++it)
        ++entries;
    EXPECT_GT(entries, 3) << script.Out;
    // An empty not_scripted list: every ticked object got a script entry.
    EXPECT_NE(script.Out.find("\"not_scripted\": []"), std::string::npos) << script.Out;
    // Line ends inside texts appear as JSON escapes, so each text stays a single JSON string.
    EXPECT_NE(script.Out.find("\\r\\nGO\\r\\n"), std::string::npos);  // texts escaped, not raw

    qm::testing::TTempDir out;  // a .sql file beside the sandbox databases would be one
    const std::string saved = (out.Path / "sent.sql").string();
    // --save-script writes out what was sent to the destination.
    Result sync =
        RunCli("sync" + pair + " --tick-dest-only --yes --allow-data-loss --format json --save-script " + Quote(saved));
    ASSERT_EQ(sync.Status, 0) << sync.Err;
    // The sync's JSON must open with outcome, error and the per-kind counts of what ran, in that
    // order.
    EXPECT_EQ(sync.Out.rfind("{\n  \"outcome\": \"completed\",\n  \"error\": null,\n  \"ran\": {\"table\": ", 0), 0u)
        << sync.Out;
    EXPECT_NE(sync.Out.find("\"failed\": []"), std::string::npos) << sync.Out;
    const std::string sent = qm::testing::ReadFile(saved);
    EXPECT_NE(sent.find("Customers"), std::string::npos);
    // With no failures, the saved script has no "-- Not run:" section.
    EXPECT_EQ(sent.find("-- Not run:"), std::string::npos);
    // The sync brought SalesV1 in line with SalesV2 under the same options.
    EXPECT_EQ(RunCli("compare" + pair).Status, 0);
}

// exec follows the same confirmation rule as sync: without --yes, and with no terminal, it
// refuses.
TEST_F(Cli, ExecRunsASavedScriptWithTheSameConfirmationRule) {
    const std::string opts = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    qm::testing::TTempDir out;  // a .sql file beside the sandbox databases would be one
    const std::string file = (out.Path / "review.sql").string();
    // The script for review is written to a folder apart from the sandbox databases.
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
    // Three refusals: no --yes and no terminal; a destination that does not exist; and a script
    // whose only batch fails, reported with its batch number, batch count, script line and the
    // line's text.
    const Case cases[] = {
        {"exec" + dest + " --file " + Quote(file), 2, "no terminal"},
        {"exec --dest " + Quote("server=sandbox:" + Dir.string() + ";database=SalesV9") + " --file " + Quote(file) +
             " --yes",
         2, "doesn't exists"},
        {"exec" + dest + " --file " + Quote(bad) + " --yes", 2,
         "stopped at batch 1 of 1, line 1: CREATE TABLE [dbo].[Customers]"},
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
    // The reviewed script brings SalesV1 in line. The harmless one changes nothing but still makes
    // a backup first, so the folder receives two.
    for (const std::string& script : {file, harmless}) {
        Result r = RunCli("exec" + dest + " --file " + Quote(script) + " --yes --backup --backup-dir " +
                          Quote(backups.string()));
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Err.find("Backup of SalesV1 goes to"), std::string::npos) << r.Err;
    }
    int files = 0;
    for (auto& e : fs::directory_iterator(backups)) {
        // Each name must be SalesV1, then eight digits, then six digits, then an optional numeric
        // suffix, then .bkp. The suffix lets two backups with the same digits still be two files.
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex(R"(SalesV1_\d{8}_\d{6}(_\d+)?\.bkp)")))
            << e.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
    // After exec of the reviewed script, compare finds the databases equal under the same options.
    EXPECT_EQ(RunCli("compare --source " + Src + " --dest " + Dst + opts).Status, 0);
}

// A view whose table is left out of the run: it fails on the destination, or,
// with the dependency check, fails on the trial database and stays at the end.
TEST(CliFailures, LeftOutOrFailedEntriesAreNamedAndNeverSuccess) {
    // dir holds the sandbox databases. out holds the saved script, so it is not read as a
    // database.
    qm::testing::TTempDir dir, out;
    const std::string header = "-- Quillmere sandbox database\n-- Collation: SQL_Latin1_General_CP1_CI_AS\n\n";
    std::ofstream(dir.Path / "Src.sql") << header
                                        << "CREATE TABLE [dbo].[T1] (\n\t[Id] [int] NOT NULL \n) ON [PRIMARY]\nGO\n\n"
                                           "CREATE VIEW [dbo].[vX] AS SELECT Id FROM [dbo].[T1]\nGO\n\n"
                                           "CREATE VIEW [dbo].[vOk] AS SELECT 1 AS One\nGO\n\n";
    const std::string server = "server=sandbox:" + dir.Path.string();
    // Excluding T1 leaves vX without its table in the destination, while vOk needs nothing.
    const std::string pair = " --source " + Quote(server + ";database=Src") + " --dest " +
                             Quote(server + ";database=Dst") + " --kinds all --exclude T1";
    const std::string saved = (out.Path / "sent.sql").string();
    struct Case {
        std::string args;
        std::vector<std::string> out, err, notOut;
    };
    // Three runs of the same pair: a script with the dependency check, the same in JSON, and a
    // sync that saves its script. Each must end with status 1 and without a success line.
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
        // Dst is reset to an empty database before each case, so no case profits from an earlier
        // run.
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
    // In the saved script, vOk, which ran, must come before the "-- Not run: vX" heading.
    const size_t ok = sent.find("\r\nCREATE VIEW [dbo].[vOk]"), notRun = sent.find("-- Not run: vX\r\n");
    EXPECT_NE(ok, std::string::npos) << sent;
    ASSERT_NE(notRun, std::string::npos) << sent;
    EXPECT_LT(ok, notRun);
    // vX's text follows the heading as comment lines, and no line of the file starts an
    // uncommented CREATE VIEW [dbo].[vX].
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
    // The block above has closed both streams, so the files are complete on disk before the CLI
    // reads them.
    const std::string server = "server=" + Folder.SandboxServer();
    const std::string pair =
        " --source " + Quote(server + ";database=TrialSrc") + " --dest " + Quote(server + ";database=TrialDst");
    Result plain = RunCli("script" + pair);
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    // V reads Same, which is equal on both sides and never ticked, while A is new. The plain
    // script succeeds. With the check, V must fail on the trial database and be kept, so the
    // status becomes 1.
    Result checked = RunCli("script --check-dependences" + pair);
    EXPECT_EQ(checked.Status, 1) << checked.Err;
    EXPECT_NE(checked.Err.find("1 entry failed on the trial database"), std::string::npos) << checked.Err;
    EXPECT_NE(checked.Err.find("V (view): "), std::string::npos) << checked.Err;
    EXPECT_NE(checked.Out.find("CREATE VIEW dbo.V"), std::string::npos) << checked.Out;
    // A's rebuild through sync_tmp_A must come before the kept view in the script.
    EXPECT_LT(checked.Out.find("sync_tmp_A"), checked.Out.find("CREATE VIEW dbo.V"));
}

// Orders without the Customers its foreign key references restores
// incompletely; compared against, the missing objects would read as ones to
// drop from the destination.
TEST_F(Cli, IncompleteSnapshotSourceIsRefusedAndTheDestinationStaysAsItWas) {
    const std::string file = (Dir / "orders.sss").string();
    Result save =
        RunCli("snapshot save --source " + Src + " --out " + Quote(file) + " --kinds tables --include Orders");
    // Saving the Orders-only snapshot succeeds; only using it as a source must fail.
    ASSERT_EQ(save.Status, 0) << save.Err;
    const std::string snap = Quote("snapshot=" + file);
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    // compare, script and sync must each refuse the incomplete source with status 2 and empty
    // standard output. The destination must stay untouched and no scratch database may remain.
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

// A restore that refused objects of the file (a script that would change
// database midway) restored less than the file holds: neither all refused nor
// one refused beside a restored one may end in the success line.
TEST_F(Cli, RestoreWithRefusedObjectsNeverReportsSuccess) {
    const std::string file = (Dir / "two.sss").string();
    Result save = RunCli("snapshot save --source " + Src + " --out " + Quote(file) +
                         " --kinds tables --include Customers --include Products");
    ASSERT_EQ(save.Status, 0) << save.Err;
    // ReadSnapshotFile and WriteSnapshotFile let the test edit the file's objects directly.
    const qm::TSnapshotFile saved = qm::ReadSnapshotFile(file);
    ASSERT_EQ(saved.Objects.size(), 2u);
    struct Case {
        const char* Name;
        size_t Refused;  // how many of the two objects are made hostile
        const char* Summary;
    };
    for (const Case& c : {Case{"every object refused", 2, "Restored 0 of 2 objects of the snapshot; 2 failed:"},
                          Case{"one of two refused", 1, "Restored 1 of 2 objects of the snapshot; 1 failed:"}}) {
        SCOPED_TRACE(c.Name);
        qm::TSnapshotFile f = saved;
        // Appending a batch that switches to master makes the object's script change database
        // midway.
        for (size_t i = 0; i < c.Refused; ++i) f.Objects[i].Script += "\r\nGO\r\nUSE master\r\n";
        // f starts as a fresh copy of the saved objects in each case, then overwrites the file.
        qm::WriteSnapshotFile(file, f);
        const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
        Result r = RunCli("compare --source " + Quote("snapshot=" + file) + " --dest " + Dst + " --kinds all");
        // Any refused object makes the source incomplete: status 2, a summary of restored and
        // failed counts, and the refused count in the "Couldn't synchronize" line.
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_EQ(r.Err.find("All objects sync successfully!"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find(c.Summary), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("Couldn't synchronize " + std::to_string(c.Refused) + " object(s):"), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("incomplete snapshot source"), std::string::npos) << r.Err;
        EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    }
}

// A macro that never ends or grows a string without bound is stopped at the
// default limits with an error naming the file and the hook; the command ends.
TEST_F(Cli, RunawayMacrosStopAtTheirLimits) {
    // Every macro body runs inside the DoOnGenerateScript hook, which declares the two variables
    // the bodies use.
    const std::string head =
        "procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; var Script: string);\n"
        "var i: Integer; s: string;\nbegin\n";
    struct Case {
        const char* File;
        const char* Body;
        const char* Limit;
    };
    // One body counts forever; the other doubles a string, which passes 64 MB after a few dozen
    // iterations, long before the step limit.
    for (const Case& c : {Case{"endless.pas", "  while True do i := i + 1;", "step limit reached: more than 100000000 steps"},
                          Case{"doubling.pas", "  s := 'x'; while True do s := s + s;",
                               "string length limit reached: a string would grow past 64 MB"}}) {
        SCOPED_TRACE(c.File);
        const std::string file = (Dir / c.File).string();
        std::ofstream(file) << head << c.Body << "\nend;\n";
        Result r = RunCli("script --source " + Src + " --dest " + Dst + " --kinds views --macros " + Quote(file));
        // The message names the macro file as given on the command line, the hook it stopped in
        // and the limit reached.
        EXPECT_NE(r.Err.find("Macro '" + file + "' in hook DoOnGenerateScript: " + c.Limit), std::string::npos)
            << r.Err;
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
    // The copy carries the prefix plus the source's name, yet it is a user database. Both snapshot
    // saves must leave it unchanged.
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
    // Lock files are ignored. Apart from them, the folder must hold exactly the three databases
    // and the snapshot.
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(Dir))
        if (e.path().extension() != ".lock") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"SalesV1.sql", "SalesV2.sql", "quillmere_SalesV2.sql", "v2.sss"}));
}

// ---- The loss check ----

TEST(CliLoss, SyncRefusesWithTheReportAllowDataLossRunsDryRunChangesNothing) {
    // Note shrinks from varchar(20) to varchar(5), and Amount from numeric(10,2) to numeric(5,0).
    // Rows 1 and 3 have notes of 12 and 10 characters and amounts with fractions, so both columns
    // change there. Row 2's 'short' and 12.00 fit.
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
    // The report must be the exact start of standard error.
    EXPECT_EQ(refused.Err.rfind(report, 0), 0u) << refused.Err;
    EXPECT_NE(refused.Err.find("pass --allow-data-loss"), std::string::npos) << refused.Err;
    Result json = RunCli(pair + " --yes --format json");
    EXPECT_EQ(json.Status, 2);
    // In JSON the outcome is not_run, and each lossy column is listed with its types, row count
    // and example keys.
    EXPECT_NE(json.Out.find("\"outcome\": \"not_run\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("{\"column\": \"Note\", \"loss\": \"truncated\", \"old_type\": \"varchar(20)\", "
                            "\"new_type\": \"varchar(5)\", \"rows\": 2, \"examples\": [\"1\", \"3\"]}"),
              std::string::npos)
        << json.Out;
    EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), before);

    // A dry run prints the script and the report, ends as the run would, and writes nothing.
    Result dry = RunCli(pair + " --dry-run");
    // A dry run prints the script to standard output, yet still ends with status 2 while loss is
    // not allowed.
    EXPECT_EQ(dry.Status, 2) << dry.Err;
    EXPECT_EQ(dry.Out.rfind("use [Dst]\r\nGO\r\n", 0), 0u) << dry.Out;
    // The Note copy converts each value to the new width.
    EXPECT_NE(dry.Out.find("CONVERT([varchar](5),[Note])"), std::string::npos) << dry.Out;
    EXPECT_EQ(dry.Err.rfind(report, 0), 0u) << dry.Err;
    Result dryAllowed = RunCli(pair + " --dry-run --allow-data-loss --format json");
    // With --allow-data-loss the dry run ends with 0, and its JSON carries the loss report.
    EXPECT_EQ(dryAllowed.Status, 0) << dryAllowed.Err;
    EXPECT_NE(dryAllowed.Out.find("\"loss\": {\"tables\": [\n    {\"name\": \"Orders\", \"rows\": 3"),
              std::string::npos)
        << dryAllowed.Out;
    EXPECT_EQ(RunCli(pair + " --dry-run --backup").Status, 2);
    EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), before);
    // Only the two databases and the sandbox lock file may be present: no backup and no scratch
    // database.
    for (const auto& e : fs::directory_iterator(dir.Path))  // no scratch database, no backup
        EXPECT_TRUE(e.path().filename() == "Src.sql" || e.path().filename() == "Dst.sql" ||
                    e.path().filename() == ".quillmere-sandbox.lock")
            << e.path();

    Result ran = RunCli(pair + " --yes --allow-data-loss");
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(ran.Err.rfind(report, 0), 0u) << ran.Err;
    EXPECT_NE(ran.Err.find("All objects sync successfully!"), std::string::npos) << ran.Err;
    const std::string after = qm::testing::ReadFile(dir.Path / "Dst.sql");
    // After the run, row 1 reads 'weeke', its first 5 characters, and 2671, which is 2670.51
    // rounded.
    EXPECT_NE(after.find("VALUES (1, 'weeke', 2671)"), std::string::npos) << after;
}

// The samples' differences convert without loss: no line says what a dry or real run would change.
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

// ---- exec: batch by batch, stopping at the first failure ----

namespace {

// Rows of a table in a sandbox database file; -1 when there is no such table.
long RowsOf(const fs::path& folder, const std::string& db, const std::string& table) {
    // Returns -1 both when the file does not load and when the table is missing.
    auto d = qm::sandbox::LoadDatabaseFile((folder / (db + ".sql")).string(), db);
    if (!d) return -1;
    for (size_t i = 0; i < d->Schema.Tables.size(); ++i)
        if (d->Schema.Tables[i].Name == table) return static_cast<long>(d->TableData(static_cast<int>(i)).Rows().size());
    return -1;
}

const char* const kSandboxHeader = "-- Quillmere sandbox database\n-- Collation: SQL_Latin1_General_CP1_CI_AS\n\n";

}  // namespace

TEST(CliExec, StopsAtTheFirstFailingBatchAndRollsTheScriptsTransactionBack) {
    qm::testing::TTempDir dir, out;
    const std::string db = std::string(kSandboxHeader) +
                           "CREATE TABLE [dbo].[T] (\n\t[Id] [int] NOT NULL PRIMARY KEY,\n\t[Note] [varchar] (20) NULL\n) ON "
                           "[PRIMARY]\nGO\n\n"
                           "INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (1, 'one')\n"
                           "INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (2, 'two')\n"
                           "INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (3, 'three')\nGO\n";
    const std::string dest = " --dest " + Quote("server=sandbox:" + dir.Path.string() + ";database=D");
    // Batch 3 (line 7) breaks the key; batch 5 (line 11) names a missing table.
    const std::string body =
        "BEGIN TRAN\nGO\n"
        "UPDATE [dbo].[T] SET [Note] = 'changed'\nGO\n"
        "\n-- a comment line is not the batch's first line\n"
        "INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (1, 'again')\nGO\n"
        "DELETE FROM [dbo].[T] WHERE [Id] = 3\nGO\n"
        "INSERT INTO [dbo].[Nowhere] VALUES (1)\nGO\n"
        "WHILE (@@TRANCOUNT > 0)\n\tCOMMIT\nGO\n";
    // Batches of body, split at GO: 1 BEGIN TRAN; 2 the UPDATE; 3 blank, comment and the duplicate
    // key, reported at its first statement line; 4 the DELETE; 5 the missing table; 6 the COMMIT
    // loop.
    struct Case {
        const char* name;
        std::string script, flags;
        int status;
        long rows;        // rows of T after the run (3 before)
        bool changed;     // the UPDATE stayed
        std::vector<std::string> err, notErr;
    };
    // stops: rollback, status 2. continues: the final loop commits the DELETE of Id 3, leaving 2
    // rows, status 1. committed before: the UPDATE commits alone, then the duplicate Id 2 fails,
    // status 1. left open: rollback, status 2. whole: 3 batches, status 0.
    const Case cases[] = {
        {"stops",
         body,
         "",
         2,
         3,
         false,
         {"stopped at batch 3 of 6, line 7: INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (1, 'again')",
          "2 batches ran before it; the script's open transaction was rolled back; nothing was committed before it: "
          "nothing was changed",
          "Msg 2627"},
         {"Nowhere"}},
        {"continues",
         body,
         " --continue-on-error",
         1,
         2,
         true,
         {"ran 6 batches; 2 failed:\n\tbatch 3, line 7: INSERT INTO [dbo].[T] ([Id], [Note]) VALUES (1, 'again')\n"
          "\tbatch 5, line 11: INSERT INTO [dbo].[Nowhere] VALUES (1)\n",
          "changes the script committed stay"},
         {}},
        // An update outside any transaction is committed at once: it stays.
        {"committed before",
         "UPDATE [dbo].[T] SET [Note] = 'changed'\nGO\nINSERT INTO [dbo].[T] ([Id], [Note]) VALUES (2, 'x')\nGO\n"
         "DELETE FROM [dbo].[T]\nGO\n",
         "",
         1,
         3,
         true,
         {"stopped at batch 2 of 3, line 3:", "1 batch ran before it; batches before it committed changes, which stay"},
         {"rolled back"}},
        // A forgotten COMMIT: the update is rolled back, and the status says nothing changed.
        {"left open",
         "BEGIN TRAN\nGO\nUPDATE [dbo].[T] SET [Note] = 'changed'\nGO\n",
         "",
         2,
         3,
         false,
         {"the script left a transaction open; it was rolled back"},
         {"stopped at"}},
        {"whole", body.substr(0, body.find("INSERT INTO [dbo].[T] ([Id]")) + "WHILE (@@TRANCOUNT > 0)\n\tCOMMIT\nGO\n",
         "", 0, 3, true, {"Ran 3 batches."}, {"failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // D.sql is rewritten before each case, so every case starts from the same three rows.
        qm::testing::WriteFile(dir.Path / "D.sql", db);
        ASSERT_EQ(RowsOf(dir.Path, "D", "T"), 3);
        const std::string file = (out.Path / "s.sql").string();
        qm::testing::WriteFile(file, c.script);
        Result r = RunCli("exec" + dest + " --file " + Quote(file) + " --yes" + c.flags);
        EXPECT_EQ(r.Status, c.status) << r.Err;
        for (const std::string& e : c.err) EXPECT_NE(r.Err.find(e), std::string::npos) << e << "\n" << r.Err;
        for (const std::string& e : c.notErr) EXPECT_EQ(r.Err.find(e), std::string::npos) << e << "\n" << r.Err;
        EXPECT_EQ(RowsOf(dir.Path, "D", "T"), c.rows);
        const std::string after = qm::testing::ReadFile(dir.Path / "D.sql");
        EXPECT_EQ(after.find("'changed'") != std::string::npos, c.changed) << after;
    }
}

// Review, then apply: a column whose rows do not convert. The copy batch
// fails, exec stops there, and the table keeps every row.
TEST(CliExec, AGeneratedScriptWhoseCopyFailsKeepsEveryRow) {
    qm::testing::TTempDir dir, out;
    qm::testing::WriteFile(dir.Path / "Src.sql", std::string(kSandboxHeader) +
                                                     "CREATE TABLE [dbo].[Orders] (\n\t[Id] [int] NOT NULL,\n\t[Note] "
                                                     "[int] NULL\n) ON [PRIMARY]\nGO\n");
    // Src makes Note an int. Of the three notes only '12' converts, so the copy cannot succeed.
    qm::testing::WriteFile(dir.Path / "Dst.sql",
                           std::string(kSandboxHeader) +
                               "CREATE TABLE [dbo].[Orders] (\n\t[Id] [int] NOT NULL,\n\t[Note] [varchar] (20) NULL\n) "
                               "ON [PRIMARY]\nGO\n\n"
                               "INSERT INTO [dbo].[Orders] ([Id], [Note]) VALUES (1, 'call first')\n"
                               "INSERT INTO [dbo].[Orders] ([Id], [Note]) VALUES (2, '12')\n"
                               "INSERT INTO [dbo].[Orders] ([Id], [Note]) VALUES (3, 'weekend')\nGO\n");
    const std::string server = "server=sandbox:" + dir.Path.string();
    const std::string file = (out.Path / "review.sql").string();
    Result script = RunCli("script --source " + Quote(server + ";database=Src") + " --dest " +
                           Quote(server + ";database=Dst") + " --out " + Quote(file));
    // Writing the script needs no conversion, so it succeeds; only running it meets the rows.
    ASSERT_EQ(script.Status, 0) << script.Err;
    ASSERT_EQ(RowsOf(dir.Path, "Dst", "Orders"), 3);
    Result r = RunCli("exec --dest " + Quote(server + ";database=Dst") + " --file " + Quote(file) + " --yes");
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("stopped at batch "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("nothing was changed"), std::string::npos) << r.Err;
    // Orders must keep its 3 rows, no sync_tmp_Orders may remain, and Note must still be
    // varchar(20).
    EXPECT_EQ(RowsOf(dir.Path, "Dst", "Orders"), 3);
    EXPECT_EQ(RowsOf(dir.Path, "Dst", "sync_tmp_Orders"), -1);
    EXPECT_NE(qm::testing::ReadFile(dir.Path / "Dst.sql").find("[Note] [varchar] (20)"), std::string::npos);
}

// A NOT NULL column added to a table holding rows: with a default, sync and
// "review, then apply" both keep every row and fill it with the default; without
// one, the loss check refuses and the rows stay where they are.
TEST(CliExec, ANewNotNullColumnKeepsTheRowsOrIsRefused) {
    const std::string dst = std::string(kSandboxHeader) +
                            "CREATE TABLE [dbo].[t] (\n\t[id] [int] NOT NULL PRIMARY KEY\n) ON [PRIMARY]\nGO\n\n"
                            "INSERT INTO [dbo].[t] ([id]) VALUES (1)\nINSERT INTO [dbo].[t] ([id]) VALUES (2)\n"
                            "INSERT INTO [dbo].[t] ([id]) VALUES (3)\nGO\n";
    const struct {
        const char* Column;
        bool Runs;
    } cases[] = {{"flag int NOT NULL DEFAULT 0", true}, {"flag int NOT NULL", false}};
    // Each column definition is tried through sync and through script followed by exec, in a fresh
    // folder each time.
    for (const auto& c : cases) {
        for (const bool reviewed : {false, true}) {
            SCOPED_TRACE(std::string(c.Column) + (reviewed ? ", script then exec" : ", sync"));
            qm::testing::TTempDir dir, out;
            qm::testing::WriteFile(dir.Path / "Src.sql",
                                   "CREATE TABLE [dbo].[t] (id int PRIMARY KEY, " + std::string(c.Column) + ")\r\nGO\r\n");
            qm::testing::WriteFile(dir.Path / "Dst.sql", dst);
            const std::string server = "server=sandbox:" + dir.Path.string();
            const std::string pair = " --source " + Quote(server + ";database=Src") + " --dest " +
                                     Quote(server + ";database=Dst");
            ASSERT_EQ(RowsOf(dir.Path, "Dst", "t"), 3);
            Result run;
            if (reviewed) {
                const std::string file = (out.Path / "review.sql").string();
                Result script = RunCli("script" + pair + " --out " + Quote(file));
                ASSERT_EQ(script.Status, 0) << script.Err;
                run = RunCli("exec --dest " + Quote(server + ";database=Dst") + " --file " + Quote(file) + " --yes");
            } else {
                run = RunCli("sync" + pair + " --yes");
            }
            EXPECT_EQ(RowsOf(dir.Path, "Dst", "t"), 3);
            EXPECT_EQ(RowsOf(dir.Path, "Dst", "sync_tmp_t"), -1);
            Result compare = RunCli("compare" + pair);
            // With a default, the run ends with 0, compare finds no difference, and row 3 gets
            // flag 0.
            if (c.Runs) {
                EXPECT_EQ(run.Status, 0) << run.Err;
                EXPECT_EQ(compare.Status, 0) << compare.Out << compare.Err;
                const std::string after = qm::testing::ReadFile(dir.Path / "Dst.sql");
                EXPECT_NE(after.find("VALUES (3, 0)"), std::string::npos) << after;
            } else {
                // Without a default, the run ends with 2 and Dst.sql stays byte for byte. Only the
                // sync path is checked for the loss report; on the other path the script is
                // written and exec refuses.
                EXPECT_EQ(run.Status, 2) << run.Err;
                if (!reviewed) {
                    EXPECT_NE(run.Err.find("table t (3 rows)"), std::string::npos) << run.Err;
                }
                EXPECT_EQ(compare.Status, 1) << compare.Out << compare.Err;
                EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), dst);
            }
        }
    }
}

// ---- Modules whose text holds a line reading GO, user-defined types ----

namespace {

struct TDbState {
    std::vector<std::string> Procedures, Views, Triggers, Types;  // module texts, type names
    std::vector<size_t> Rows;                                     // per table
};

// Loads one database file and collects procedure, view and trigger texts, user type names and each
// table's row count in table order, so whole states can be compared.
TDbState StateOf(const fs::path& Folder, const std::string& Name) {
    auto db = qm::sandbox::LoadDatabaseFile((Folder / (Name + ".sql")).string(), Name);
    TDbState s;
    for (const auto& m : db->Schema.Procedures) s.Procedures.push_back(m.Body.Text);
    for (const auto& m : db->Schema.Views) s.Views.push_back(m.Body.Text);
    for (const auto& u : db->UserTypes) s.Types.push_back(u.Name);
    for (size_t i = 0; i < db->Schema.Tables.size(); ++i) {
        s.Rows.push_back(db->TableData(static_cast<int>(i)).Rows().size());
        for (const auto& tr : db->Schema.Tables[i].Triggers) s.Triggers.push_back(tr.Body.Text);
    }
    return s;
}

}  // namespace

// "Review, then apply", a sync and a snapshot each carry a procedure, a view
// and a table's trigger whose texts hold a line reading GO; the destination's
// older procedure is replaced, never lost, and the table keeps its rows.
TEST(CliGoLine, ModulesWithAGoLineSurviveScriptExecSyncAndSnapshots) {
    // Three modules whose texts hold a line that reads as GO: a bare GO inside a string, an
    // indented lower-case go, and GO inside a block comment.
    qm::testing::TTempDir dir, out;
    const std::string procText =
        "CREATE PROCEDURE [dbo].[Deploy] AS\r\nSELECT N'CREATE TABLE T (a int)\r\nGO\r\n' AS Batch";
    const std::string viewText = "CREATE VIEW [dbo].[vSep] AS\r\nSELECT N'\r\n  go\r\n' AS Sep";
    // The file holds them as EXEC of their texts, as the sandbox writes them.
    qm::testing::WriteFile(dir.Path / "Src.sql",
                           "EXEC (N'CREATE PROCEDURE [dbo].[Deploy] AS\r\nSELECT N''CREATE TABLE T (a int)\r\n' + "
                           "N'GO\r\n'' AS Batch')\r\nGO\r\n\r\n"
                           "EXEC (N'CREATE VIEW [dbo].[vSep] AS\r\nSELECT N''\r\n' + N'  go\r\n'' AS Sep')\r\nGO\r\n"
                           "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n"
                           "EXEC (N'CREATE TRIGGER [dbo].[trT] ON [dbo].[T] FOR INSERT AS\r\n/*\r\n' + N'GO\r\n*/ "
                           "RETURN')\r\nGO\r\n");
    const TDbState src = StateOf(dir.Path, "Src");
    // Loading Src must give back the whole texts, each with its GO line inside.
    ASSERT_EQ(src.Procedures, std::vector<std::string>{procText});
    ASSERT_EQ(src.Views, std::vector<std::string>{viewText});
    ASSERT_EQ(src.Triggers, std::vector<std::string>{
                                "CREATE TRIGGER [dbo].[trT] ON [dbo].[T] FOR INSERT AS\r\n/*\r\nGO\r\n*/ RETURN"});

    const std::string server = "server=sandbox:" + dir.Path.string();
    const std::string source = " --source " + Quote(server + ";database=Src");
    const std::string dest = " --dest " + Quote(server + ";database=Dst");
    const std::string review = (out.Path / "review.sql").string();
    struct Case {
        const char* what;
        std::vector<std::string> commands;
    } cases[] = {
        {"script, then exec",
         {"script --kinds all --out " + Quote(review) + source + dest, "exec --yes --file " + Quote(review) + dest}},
        {"sync", {"sync --yes --kinds all" + source + dest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an older Deploy and a table T with 2 rows.
        qm::testing::WriteFile(
            dir.Path / "Dst.sql",
            "CREATE PROCEDURE [dbo].[Deploy] AS\r\nSELECT 1 AS Old\r\nGO\r\n"
            "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n"
            "INSERT INTO [dbo].[T] ([a]) VALUES (1)\r\nINSERT INTO [dbo].[T] ([a]) VALUES (2)\r\nGO\r\n");
        const TDbState before = StateOf(dir.Path, "Dst");
        ASSERT_EQ(before.Procedures.size(), 1u);
        ASSERT_EQ(before.Views.size(), 0u);
        ASSERT_EQ(before.Rows, std::vector<size_t>{2});
        // The commands of a case must each succeed, in order.
        for (const std::string& command : c.commands) {
            Result r = RunCli(command);
            ASSERT_EQ(r.Status, 0) << command << "\n" << r.Err;
        }
        const TDbState after = StateOf(dir.Path, "Dst");
        // The destination must end with exactly the source's module texts, and T must still hold
        // its 2 rows.
        EXPECT_EQ(after.Procedures, src.Procedures);
        EXPECT_EQ(after.Views, src.Views);
        EXPECT_EQ(after.Triggers, src.Triggers);
        EXPECT_EQ(after.Rows, std::vector<size_t>{2});
        Result cmp = RunCli("compare --kinds all" + source + dest);
        EXPECT_EQ(cmp.Status, 0) << cmp.Out << cmp.Err;
    }
    // The reviewed script has no line that ends a batch inside a text.
    const std::string script = qm::testing::ReadFile(review);
    // The reviewed script keeps the split EXEC form. The line holding GO starts with N'GO, so it
    // is not read as a batch end.
    EXPECT_NE(script.find("EXEC (N'CREATE PROCEDURE [dbo].[Deploy] AS\r\nSELECT N''CREATE TABLE T (a int)\r\n' + "
                          "N'GO\r\n'' AS Batch')\r\nGO\r\n"),
              std::string::npos)
        << script;

    const std::string file = (out.Path / "src.sss").string();
    Result save = RunCli("snapshot save --kinds all --out " + Quote(file) + source);
    ASSERT_EQ(save.Status, 0) << save.Err;
    // A snapshot of Src, used as the source, must compare equal with Src itself.
    Result cmp = RunCli("compare --kinds all --source " + Quote("snapshot=" + file) + " --dest " +
                        Quote(server + ";database=Src"));
    EXPECT_EQ(cmp.Status, 0) << cmp.Out << cmp.Err;
    EXPECT_NE(cmp.Err.find("Restored all 3 objects of the snapshot."), std::string::npos) << cmp.Err;
}

// Types made with sp_addtype: a sync makes the ones its tables need first, a
// snapshot carries them, and a type the destination defines otherwise is
// reported before anything runs.
TEST(CliUserTypes, SyncAndSnapshotsCarryTheTypesTheirTablesUse) {
    qm::testing::TTempDir dir, out;
    // Phone and Code are used by Customers; Unused is used by no table.
    qm::testing::WriteFile(dir.Path / "Src.sql",
                           "EXEC sp_addtype N'Phone', N'varchar(12)', N'NOT NULL'\r\nGO\r\n"
                           "EXEC sp_addtype N'Unused', N'int', N'NULL'\r\nGO\r\n"
                           "EXEC sp_addtype N'Code', N'char(4)', N'NULL'\r\nGO\r\n"
                           "CREATE TABLE [dbo].[Customers] ([Id] [int] NOT NULL, [Tel] [Phone], [Region] [Code], "
                           "[Name] [varchar] (30) NULL)\r\nGO\r\n");
    const std::string rows =
        "INSERT INTO [dbo].[Customers] ([Id], [Tel]) VALUES (1, '555-0101')\r\n"
        "INSERT INTO [dbo].[Customers] ([Id], [Tel]) VALUES (2, '555-0102')\r\n"
        "INSERT INTO [dbo].[Customers] ([Id], [Tel]) VALUES (3, '555-0103')\r\nGO\r\n";
    const std::string server = "server=sandbox:" + dir.Path.string();
    const std::string source = " --source " + Quote(server + ";database=Src");
    const std::string dest = " --dest " + Quote(server + ";database=Dst");

    qm::testing::WriteFile(
        dir.Path / "Dst.sql",
        "CREATE TABLE [dbo].[Customers] ([Id] [int] NOT NULL, [Tel] [varchar] (12) NOT NULL)\r\nGO\r\n" + rows);
    ASSERT_EQ(StateOf(dir.Path, "Dst").Rows, std::vector<size_t>{3});
    Result script = RunCli("script --kinds all" + source + dest);
    ASSERT_EQ(script.Status, 0) << script.Err;
    const size_t phone = script.Out.find("EXEC sp_addtype N'Phone', N'varchar(12)', N'NOT NULL'\r\nGO\r\n");
    const size_t code = script.Out.find("EXEC sp_addtype N'Code', N'char(4)', N'NULL'\r\nGO\r\n");
    ASSERT_NE(phone, std::string::npos) << script.Out;
    ASSERT_NE(code, std::string::npos) << script.Out;
    // Both types must be created before the rebuilt table that uses them, and Unused must never
    // appear.
    EXPECT_LT(std::max(phone, code), script.Out.find("CREATE TABLE [dbo].[sync_tmp_Customers]"));
    EXPECT_EQ(script.Out.find("Unused"), std::string::npos) << script.Out;

    Result sync = RunCli("sync --yes --kinds all" + source + dest);
    ASSERT_EQ(sync.Status, 0) << sync.Err;
    const TDbState after = StateOf(dir.Path, "Dst");
    EXPECT_EQ(after.Rows, std::vector<size_t>{3});
    // After the sync, Dst holds the two needed types in that order and still has its 3 rows.
    EXPECT_EQ(after.Types, (std::vector<std::string>{"Phone", "Code"}));
    Result cmp = RunCli("compare --kinds all" + source + dest);
    EXPECT_EQ(cmp.Status, 0) << cmp.Out << cmp.Err;

    // The destination's Phone is shorter: the script cannot make the source's.
    qm::testing::WriteFile(dir.Path / "Dst.sql",
                           "EXEC sp_addtype N'Phone', N'varchar(8)', N'NOT NULL'\r\nGO\r\n"
                           "CREATE TABLE [dbo].[Customers] ([Id] [int] NOT NULL, [Tel] [Phone])\r\nGO\r\n" +
                               rows);
    const std::string before = qm::testing::ReadFile(dir.Path / "Dst.sql");
    // The conflicting type must be reported before anything runs: status 2, the report, and
    // Dst.sql unchanged.
    Result refused = RunCli("sync --yes --kinds all" + source + dest);
    EXPECT_EQ(refused.Status, 2) << refused.Err;
    EXPECT_NE(refused.Err.find("User-defined types the run needs but cannot create:\n"
                               "  type Phone (used by table Customers): the destination's type is varchar(8) NOT "
                               "NULL, the source's varchar(12) NOT NULL; the rebuilt table takes the destination's\n"),
              std::string::npos)
        << refused.Err;
    Result json = RunCli("sync --yes --kinds all --format json" + source + dest);
    EXPECT_NE(json.Out.find("\"types\": [{\"name\": \"Phone\", \"table\": \"Customers\", \"reason\": "),
              std::string::npos)
        << json.Out;
    EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), before);

    // A snapshot restores every object, the types first.
    const std::string file = (out.Path / "src.sss").string();
    Result save = RunCli("snapshot save --kinds all --out " + Quote(file) + source);
    ASSERT_EQ(save.Status, 0) << save.Err;
    Result fromSnapshot = RunCli("compare --kinds all --source " + Quote("snapshot=" + file) + " --dest " +
                                 Quote(server + ";database=Src"));
    EXPECT_EQ(fromSnapshot.Status, 0) << fromSnapshot.Out << fromSnapshot.Err;
    EXPECT_NE(fromSnapshot.Err.find("Restored all 3 objects of the snapshot."), std::string::npos) << fromSnapshot.Err;
}

// ---- Statuses and outputs a pipeline can trust ----

namespace {

// Counts non-overlapping matches, since each search resumes after the previous match. For example,
// "aa" in "aaaa" counts 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The one JSON document of a refusal or failure.
void ExpectJsonRefusal(const Result& r, const std::string& outcome, const std::string& error) {
    // A refusal in JSON must be one document on standard output: it starts with outcome and then
    // error, holds the error text, has a single outcome key and ends with "}\n". std::min keeps
    // substr valid on output shorter than two characters.
    EXPECT_EQ(r.Out.rfind("{\n  \"outcome\": \"" + outcome + "\",\n  \"error\": \"", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find(error), std::string::npos) << r.Out;
    EXPECT_EQ(Count(r.Out, "\"outcome\""), 1u) << r.Out;
    EXPECT_EQ(r.Out.substr(r.Out.size() - std::min<size_t>(r.Out.size(), 2)), "}\n") << r.Out;
}

}  // namespace

// Bad output paths and a file that is not a snapshot must be rejected before anything runs. Each
// ends with status 2, no bzip2 library code in the message and nothing synchronized, and SalesV1
// stays unchanged.
TEST_F(Cli, EveryOutputIsCheckedBeforeAnythingRuns) {
    qm::testing::TTempDir out;
    const std::string pair = " --source " + Src + " --dest " + Dst + " --kinds all";
    const std::string notSnapshot = (out.Path / "plain.sss").string();
    qm::testing::WriteFile(notSnapshot, "<?xml version=\"1.0\"?>");
    // A path whose parent folders do not exist; they must not be created.
    const std::string missing = (out.Path / "no" / "such" / "run.sql").string();
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"sync" + pair + " --yes --save-script " + Quote(missing), "cannot write --save-script '"},
        {"sync" + pair + " --yes --save-script " + Quote(out.Path.string()), "--save-script names a folder"},
        {"script" + pair + " --out " + Quote(missing), "cannot write --out '"},
        {"snapshot save --source " + Src + " --out " + Quote(out.Path.string()), "--out names a folder, not a file"},
        {"exec --dest " + Dst + " --yes --file " + Quote(out.Path.string()), "--file names a folder, not a script"},
        {"snapshot show " + Quote(notSnapshot), "not a snapshot file (it is not bzip2-compressed)"},
    };
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
        EXPECT_EQ(r.Err.find("BZ_"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("Synchronized"), std::string::npos) << c.args << "\n" << r.Err;
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    EXPECT_FALSE(fs::exists(out.Path / "no"));
    // Nothing but the XML file may appear in out, so no partial output was left.
    for (auto& e : fs::directory_iterator(out.Path)) EXPECT_EQ(e.path().filename(), "plain.sss") << e.path();

    // A report that cannot be written after the run: the run's status
    // stands, and a line says what was not written.
    const std::string demo = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    // Output to /dev/full fails only when the report is written after the run. The run itself
    // succeeded, so status 0 stands, and the next compare finds everything equal.
    Result full = RunCli("sync" + pair + demo + " --tick-dest-only --allow-data-loss --yes --format json > /dev/full");
    EXPECT_EQ(full.Status, 0) << full.Err;
    EXPECT_NE(full.Err.find("All objects sync successfully!"), std::string::npos) << full.Err;
    EXPECT_NE(full.Err.find("after the run: cannot write to standard output"), std::string::npos) << full.Err;
    EXPECT_EQ(RunCli("compare" + pair + demo).Status, 0);
}

// Patterns that match no object, including one of two --include patterns, and --kinds lists naming
// no kind must each end with status 2. SalesV1 and the snapshot path stay untouched.
TEST_F(Cli, PatternsMatchingNothingAndAnEmptyKindListAreErrors) {
    const std::string pair = " --source " + Src + " --dest " + Dst;
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    qm::testing::TTempDir out;
    const fs::path never = out.Path / "never.sss";
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"compare" + pair + " --include Ordrs", "--include 'Ordrs' matches no object"},
        {"compare" + pair + " --kinds tables --include Orders --include uspNowhere", "--include 'uspNowhere'"},
        {"sync" + pair + " --yes --exclude 'Nothing*'", "--exclude 'Nothing*' matches no object"},
        {"snapshot save --source " + Src + " --out " + Quote(never.string()) + " --include Ordrs", "--include 'Ordrs'"},
        {"compare" + pair + " --kinds ''", "--kinds names no kind"},
        {"sync" + pair + " --yes --kinds ,", "--kinds names no kind"},
    };
    for (const Case& c : cases) {
        Result r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args << "\n" << r.Err;
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    EXPECT_FALSE(fs::exists(never));
    // The owner's forms name the same table.
    for (const char* pattern : {"Orders", "dbo.Orders", "[dbo].[Orders]", "DBO.ord*"}) {
        Result r = RunCli("compare" + pair + " --kinds tables --format json --include " + Quote(pattern));
        EXPECT_EQ(r.Status, 1) << pattern << "\n" << r.Err;  // Orders differs
        EXPECT_NE(r.Out.find("\"source\": \"Orders\""), std::string::npos) << pattern << "\n" << r.Out;
        EXPECT_EQ(r.Out.find("Customers"), std::string::npos) << pattern << "\n" << r.Out;
    }
}

TEST_F(Cli, JsonGivesOneDocumentOnEveryRefusal) {
    const std::string typo = Quote("server=sandbox:" + Dir.string() + ";database=SalesV9");
    const std::string orders = (Dir / "orders.sss").string();
    ASSERT_EQ(RunCli("snapshot save --source " + Src + " --out " + Quote(orders) + " --kinds tables --include Orders")
                  .Status,
              0);
    struct Case {
        std::string args, outcome, error;
    };
    // Outcomes: declined for a missing --yes, error for a missing database or an unmatched
    // pattern, refused for an incomplete snapshot. Each must end with status 2.
    const Case cases[] = {
        {"sync --source " + Src + " --dest " + Dst, "declined", "pass --yes"},
        {"sync --yes --source " + Src + " --dest " + typo, "error", "Destination database 'SalesV9' doesn't exists!"},
        {"sync --yes --kinds all --tick-dest-only --source " + Quote("snapshot=" + orders) + " --dest " + Dst,
         "refused", "incomplete snapshot source"},
        {"compare --source " + Src + " --dest " + Dst + " --include Ordrs", "error", "--include 'Ordrs'"},
        {"script --source " + Src + " --dest " + typo, "error", "doesn't exists"},
    };
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = RunCli(c.args + " --format json");
        EXPECT_EQ(r.Status, 2) << r.Err;
        ExpectJsonRefusal(r, c.outcome, c.error);
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
}

// A writer holds the folder: a second writer waits up to its login timeout
// and is refused with one line naming the holder; nothing runs.
TEST_F(Cli, ASecondWriterWaitsThenIsRefusedNamingTheHolder) {
    // The test takes the exclusive lock itself. LOCK_NB makes the assertion fail at once if
    // anything else already holds it.
    const int fd = ::open((Dir / ".quillmere-sandbox.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // timeout=1 bounds how long the CLI waits for the lock.
    const std::string dst = Quote("server=sandbox:" + Dir.string() + ";database=SalesV1;timeout=1");
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");
    // The message names the holder by process id, which here is the test's own.
    const std::string holder = "in use by another process (process " + std::to_string(::getpid()) + ")";
    for (const std::string& command : {std::string("sync --yes --kinds all --source ") + Src + " --dest " + dst,
                                       "exec --yes --file /dev/null --dest " + dst}) {
        SCOPED_TRACE(command);
        Result r = RunCli(command);
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find(holder), std::string::npos) << r.Err;
        // Exactly one newline: the whole refusal is a single line.
        EXPECT_EQ(Count(r.Err, "\n"), 1u) << r.Err;
        if (command.rfind("sync", 0) == 0) ExpectJsonRefusal(RunCli(command + " --format json"), "refused", holder);
    }
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
    ::close(fd);

    // Two syncs started together: the second waits for the first, then finds
    // nothing left to do; both end well and the databases compare equal.
    const std::string patient = Quote("server=sandbox:" + Dir.string() + ";database=SalesV1;timeout=120");
    const std::string demo = " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini");
    const std::string sync =
        "sync --yes --kinds all --tick-dest-only --allow-data-loss --source " + Src + " --dest " + patient + demo;
    Result first, second;
    // Both syncs start at once from two threads. RunCli's counter keeps their error files apart.
    std::thread a([&] { first = RunCli(sync); });
    std::thread b([&] { second = RunCli(sync); });
    a.join();
    b.join();
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(RunCli("compare --kinds all --source " + Src + " --dest " + Dst + demo).Status, 0);
}

TEST_F(Cli, AReasonIsSaidOnceAsTheLastLine) {
    // A name the sandbox refuses for a database file. The folder it names
    // lies outside this test's own (it may exist already in a shared /tmp).
    const fs::path outside = Dir.parent_path() / "x" / "evil.sql";
    // Records what existed beforehand, so the checks below hold even if another run left the
    // folder in a shared /tmp.
    const bool wasThere = fs::exists(outside), folderWasThere = fs::exists(outside.parent_path());
    Result evil = RunCli("sync --yes --create-dest --source " + Src + " --dest " +
                         Quote("server=sandbox:" + Dir.string() + ";database=../x/evil"));
    EXPECT_EQ(evil.Status, 2) << evil.Err;
    const std::string reason = "cannot name a sandbox database: it holds a path separator";
    EXPECT_EQ(Count(evil.Err, reason), 1u) << evil.Err;
    // Standard error ends with a newline, so the search for the one before starts two characters
    // from the end. The reason must lie in the last line.
    const size_t lastLine = evil.Err.rfind('\n', evil.Err.size() - 2);
    EXPECT_NE(evil.Err.find(reason, lastLine == std::string::npos ? 0 : lastLine), std::string::npos) << evil.Err;
    // The refusal must not read as a loss refusal.
    EXPECT_EQ(evil.Err.find("allow-data-loss"), std::string::npos) << evil.Err;
    EXPECT_EQ(fs::exists(outside), wasThere);
    EXPECT_EQ(fs::exists(outside.parent_path()), folderWasThere);

    // A database file that does not load.
    qm::testing::WriteFile(Dir / "Broken.sql", "CREATE TABLE garbage (\nGO\n");
    // The unloadable file is used once as each side.
    for (const std::string& side : {std::string("--source"), std::string("--dest")}) {
        const std::string other = side == "--source" ? " --dest " + Dst : " --source " + Src;
        Result r =
            RunCli("compare --kinds all " + side + " " + Quote("server=sandbox:" + Dir.string() + ";database=Broken") + other);
        EXPECT_EQ(r.Status, 2) << r.Err;
        // The load error must be reported exactly once, whichever side it is on.
        EXPECT_EQ(Count(r.Err, "Cannot load sandbox database file"), 1u) << side << "\n" << r.Err;
    }
}

namespace {

// The rows of a table in a sandbox database file (read after the CLI ended,
// when its journal has been folded into the file); -1 without the table.
long TableRows(const fs::path& File, const std::string& Table) {
    // Loads the file under its stem as the database name. FindTable gives a negative index for a
    // missing table.
    auto db = qm::sandbox::LoadDatabaseFile(File.string(), File.stem().string());
    const int t = db->FindTable(Table);
    return t < 0 ? -1 : static_cast<long>(db->TableData(t).Rows().size());
}

}  // namespace

// Macros that take rows away or fail: the run keeps every row and its status
// says what happened.
TEST(CliMacros, NoMacroCanEmptyATableAndAFailingMacroStopsTheRun) {
    qm::testing::TTempDir dir, macros;
    // Dst holds 80 rows. Src widens Note to 50 characters, so the sync rebuilds Orders.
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
    // The first two macros take rows away and must be caught with status 1. The last two fail at
    // run time with status 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // Both databases and the macro are rewritten for each case.
        qm::testing::WriteFile(dir.Path / "Src.sql", src);
        qm::testing::WriteFile(dir.Path / "Dst.sql", dst);
        const fs::path macro = macros.Path / "m.pas";
        qm::testing::WriteFile(macro, c.Macro);
        ASSERT_EQ(TableRows(dir.Path / "Dst.sql", "Orders"), 80);
        const Result r = RunCli(c.Command + pair + " --macros " + Quote(macro.string()));
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("successfully"), std::string::npos) << r.Err;
        // Whatever the macro did, Orders must keep its 80 rows.
        EXPECT_EQ(TableRows(dir.Path / "Dst.sql", "Orders"), 80);
        // A run-time error stops the command before any script is written or any change is made.
        if (c.Status == 2) {
            EXPECT_EQ(r.Out, "") << "no script is written";
            EXPECT_EQ(qm::testing::ReadFile(dir.Path / "Dst.sql"), dst);
        }
    }
}

// An install script in the form SQL Server 2005 tools write (index options,
// (max) columns, a schema, a cursor walking rows, full-text set-up) loads as a
// database file and runs through exec; the database compares equal with
// itself, with the exec'd copy and with a snapshot of it, and a sync builds it
// on an older database whose text column becomes varchar(max), keeping rows.
TEST(CliInstall2005, IndexOptionsAndMaxColumnsLoadCompareSnapshotAndSync) {
    qm::testing::TTempDir dir, out;
    const std::string install =
        "CREATE SCHEMA [App] AUTHORIZATION [dbo]\r\nGO\r\n"
        "CREATE TABLE [dbo].[Notes](\r\n"
        "\t[NoteId] [int] IDENTITY(1,1) NOT NULL,\r\n"
        "\t[Title] [nvarchar](100) NOT NULL,\r\n"
        "\t[Body] [varchar](max) NULL,\r\n"
        "\t[Wide] [nvarchar](max) NULL,\r\n"
        "\t[Data] [varbinary](max) NULL,\r\n"
        "\t[Words] [int] NULL,\r\n"
        " CONSTRAINT [PK_Notes] PRIMARY KEY CLUSTERED \r\n(\r\n\t[NoteId] ASC\r\n)WITH (PAD_INDEX  = OFF, "
        "STATISTICS_NORECOMPUTE  = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS  = ON, ALLOW_PAGE_LOCKS  = ON, "
        "FILLFACTOR = 90) ON [PRIMARY],\r\n"
        " CONSTRAINT [UQ_Notes_Title] UNIQUE NONCLUSTERED \r\n(\r\n\t[Title] ASC\r\n)WITH (PAD_INDEX  = ON, "
        "FILLFACTOR = 80, IGNORE_DUP_KEY = ON) ON [PRIMARY]\r\n"
        ") ON [PRIMARY]\r\nGO\r\n"
        "CREATE NONCLUSTERED INDEX [IX_Notes_Words] ON [dbo].[Notes] \r\n(\r\n\t[Words] DESC\r\n)WITH (PAD_INDEX  = "
        "OFF, STATISTICS_NORECOMPUTE  = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, "
        "ONLINE = OFF, ALLOW_ROW_LOCKS  = ON, ALLOW_PAGE_LOCKS  = ON) ON [PRIMARY]\r\nGO\r\n"
        "EXEC sp_fulltext_database 'enable'\r\nEXEC sp_fulltext_table 'Notes', 'create', 'NotesCatalog', "
        "'PK_Notes'\r\nEXEC sp_fulltext_column 'Notes', 'Body', 'add'\r\nGO\r\n"
        "INSERT INTO [dbo].[Notes] ([Title], [Body]) VALUES (N'one', 'a b c')\r\n"
        "INSERT INTO [dbo].[Notes] ([Title], [Body]) VALUES (N'two', CONVERT(varchar(max), REPLICATE('x', 8000)) + REPLICATE('y', 10))\r\n"
        "GO\r\n"
        "DECLARE @id int, @body varchar(max)\r\n"
        "DECLARE notes CURSOR LOCAL FAST_FORWARD FOR SELECT [NoteId], [Body] FROM [dbo].[Notes]\r\n"
        "OPEN notes\r\nFETCH NEXT FROM notes INTO @id, @body\r\nWHILE @@FETCH_STATUS = 0\r\nBEGIN\r\n"
        "  UPDATE [dbo].[Notes] SET [Words] = LEN(@body), [Wide] = @body WHERE [NoteId] = @id\r\n"
        "  FETCH NEXT FROM notes INTO @id, @body\r\nEND\r\nCLOSE notes\r\nDEALLOCATE notes\r\nGO\r\n";
    // Inst.sql is the install script itself, loaded as a database. Copy.sql is an empty database
    // for exec to fill.
    qm::testing::WriteFile(dir.Path / "Inst.sql", install);
    qm::testing::WriteFile(dir.Path / "Copy.sql", "");
    qm::testing::WriteFile(dir.Path / "Old.sql",
                           "CREATE TABLE [dbo].[Notes] ([NoteId] [int] IDENTITY (1, 1) NOT NULL, [Title] [nvarchar] "
                           "(100) NOT NULL, [Body] [text] NULL, CONSTRAINT [PK_Notes] PRIMARY KEY ([NoteId]))\r\nGO\r\n"
                           "INSERT INTO [dbo].[Notes] ([Title], [Body]) VALUES (N'old', 'kept text')\r\n"
                           "INSERT INTO [dbo].[Notes] ([Title], [Body]) VALUES (N'older', NULL)\r\nGO\r\n");
    // A copy outside the sandbox folder, to pass to exec.
    qm::testing::WriteFile(out.Path / "install.sql", install);
    const std::string server = "server=sandbox:" + dir.Path.string();
    auto conn = [&](const char* db) { return Quote(server + ";database=" + db); };

    // the cursor filled each row from its own body: 5 and 8010 characters
    auto inst = qm::sandbox::LoadDatabaseFile((dir.Path / "Inst.sql").string(), "Inst");
    ASSERT_EQ(inst->Schema.Tables.size(), 1u);
    const auto& rows = inst->TableData(0).Rows();
    ASSERT_EQ(rows.size(), 2u);
    // Column 5 is Words, which the cursor set to LEN of each body. 'a b c' is 5 characters; 8000
    // x's converted to varchar(max) plus 10 y's make 8010.
    EXPECT_EQ(rows[0][5].I, 5);
    EXPECT_EQ(rows[1][5].I, 8010);

    Result self = RunCli("compare --kinds all --source " + conn("Inst") + " --dest " + conn("Inst"));
    // A database compared with itself must be equal.
    EXPECT_EQ(self.Status, 0) << self.Out << self.Err;

    Result exec = RunCli("exec --yes --file " + Quote((out.Path / "install.sql").string()) + " --dest " + conn("Copy"));
    ASSERT_EQ(exec.Status, 0) << exec.Out << exec.Err;
    Result copy = RunCli("compare --kinds all --source " + conn("Inst") + " --dest " + conn("Copy"));
    EXPECT_EQ(copy.Status, 0) << copy.Out << copy.Err;

    const std::string file = (out.Path / "inst.sss").string();
    Result save = RunCli("snapshot save --kinds all --out " + Quote(file) + " --source " + conn("Inst"));
    ASSERT_EQ(save.Status, 0) << save.Err;
    Result restored = RunCli("compare --kinds all --source " + Quote("snapshot=" + file) + " --dest " + conn("Inst"));
    EXPECT_EQ(restored.Status, 0) << restored.Out << restored.Err;
    EXPECT_NE(restored.Err.find("Restored all 1 objects of the snapshot."), std::string::npos) << restored.Err;

    // text -> varchar(max): the rows are converted, none lost
    EXPECT_EQ(StateOf(dir.Path, "Old").Rows, std::vector<size_t>{2});
    Result sync = RunCli("sync --yes --kinds all --source " + conn("Inst") + " --dest " + conn("Old"));
    ASSERT_EQ(sync.Status, 0) << sync.Out << sync.Err;
    EXPECT_EQ(StateOf(dir.Path, "Old").Rows, std::vector<size_t>{2});
    auto old = qm::sandbox::LoadDatabaseFile((dir.Path / "Old.sql").string(), "Old");
    // Row 0's Body, column 2, must keep its text through the type change.
    EXPECT_EQ(old->TableData(0).Rows()[0][2].S, "kept text");
    Result after = RunCli("compare --kinds all --source " + conn("Inst") + " --dest " + conn("Old"));
    EXPECT_EQ(after.Status, 0) << after.Out << after.Err;
}
