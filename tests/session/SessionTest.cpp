/*
 * Tests option files and session workflows against a fake object model, where every database and
 * server call goes to a shared FakeWorld through a FakeFactory. TOptions tests cover defaults,
 * limits on which files are read, round trips through Save, the accepted flag spellings and
 * warnings about unknown keys. The FakeSession fixture gives Src one table, view, procedure and
 * function, leaves Dst empty and connects the session to both, so tests can shape scripts,
 * failures and server behaviour by editing the world before calling the session. Two tests try a
 * real login to a closed local port, to see which ODBC driver and TDS version settings reach it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/server/IniFileLoad.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/session/SyncSession.h"
#include "tests/support/FakeObjectModel.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using namespace qm::fake;
namespace fs = std::filesystem;

namespace {

// Expected text of a script with no entries: use the database, open a transaction and commit
// whatever is open. The result lives in a static string, so each call overwrites the one before,
// and the pointer stays valid only until the next call.
const char* Frame(const std::string& db) {
    static std::string s;
    s = "use " + QuoteIdent(db) + "\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\nWHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO";
    return s.c_str();
}

struct FakeSession : ::testing::Test {
    // Shared with the factory, so the session and the test see and change the same fake databases.
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    std::unique_ptr<TSyncSession> S;
    std::vector<std::string> Log;

    // The source gets one object of each kind, and the destination starts empty.
    void SetUp() override {
        auto& src = World->AddDatabase("Src");
        src.AddTable("T1", "CREATE TABLE [dbo].[T1] (x int)");
        src.AddView("V1", "CREATE VIEW V1 AS SELECT 1 AS a");
        src.AddProcedure("P1", "CREATE PROCEDURE P1 AS SELECT 1");
        src.AddFunction("F1", "CREATE FUNCTION F1() RETURNS int AS BEGIN RETURN 1 END");
        World->AddDatabase("Dst");
        // Passing the factory sends every connection and server call of the session to the fake
        // world.
        S = std::make_unique<TSyncSession>(&Factory);
        S->OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Log.push_back(m);
        };
        S->OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Log.push_back(p + "\t" + s);
        };
        S->SrcConnect().Server = "srv";
        S->DstConnect().Server = "srv";
        // Every FakeSession test starts connected to Src and Dst.
        ASSERT_TRUE(S->ConnectDatabases("Src", "Dst"));
    }
};

}  // namespace

TEST(Options, DefaultsAndWordsWithoutAFile) {
    TOptions o;
    // A missing file leaves every default in place and throws nothing.
    o.Load("/nonexistent/options.ini");
    EXPECT_TRUE(o.chkTables && o.chkViews);
    EXPECT_FALSE(o.chkStoredProcs || o.chkUDF);
    EXPECT_TRUE(o.DropTables && o.DropViews);
    EXPECT_FALSE(o.BackupDatabase);
    // The flag words are compared as they stand; the index selects the kind, and an index past the
    // kinds gives 0.
    EXPECT_EQ(o.GetCompareType(0), 0x1BC12014);
    // "Ignore generated constraint names" is on unless the file turns it off.
    EXPECT_TRUE(o.chkIgnoreGeneratedNames);
    EXPECT_EQ(o.GetCompareType2(0), Script2Flag::NoGeneratedNames);
    EXPECT_EQ(o.GetCompareType(1), 0);
    EXPECT_EQ(o.GetCompareType2(1), 0);
    EXPECT_EQ(o.GetCompareType2(2), 2);
    EXPECT_EQ(o.GetCompareType2(3), 2);
    EXPECT_EQ(o.GetCompareType(7), 0);
    // Turning off view collations changes only the view's second word, not the table's.
    o.chkViewsNoCollations = true;
    EXPECT_EQ(o.GetCompareType2(1), 0x00800000);
    EXPECT_EQ(o.GetCompareType2(0), Script2Flag::NoGeneratedNames);
    // With the generated-names option off, the table's second word has no flags left.
    o.chkIgnoreGeneratedNames = false;
    EXPECT_EQ(o.GetCompareType2(0), 0);
    o.chkViewsIndexes = true;
    EXPECT_EQ(o.GetCompareType(1), 0x00012008);
}

// Only a regular file of at most 1 MB is read as options: a device or a pipe
// would be read for ever. Nothing of a refused file is read, and Save leaves
// it alone.
TEST(Options, OnlySmallRegularFilesAreRead) {
    qm::testing::TTempDir temp;
    const std::string fifo = temp.File("pipe.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = temp.File("huge.ini");
    // The header is 26 bytes and the trailing newline 1, so this file is OptionsFileMaxBytes + 27
    // bytes long, just over the limit.
    std::ofstream(huge) << "[CompareOptions]\nchkUDF=1\n" << std::string(OptionsFileMaxBytes, ';') << "\n";
    const std::string fits = temp.File("fits.ini");
    {
        std::ofstream f(fits);
        f << "[CompareOptions]\nchkUDF=1\n";
        // 26 + (OptionsFileMaxBytes - 27) + 1 gives exactly OptionsFileMaxBytes.
        f << std::string(OptionsFileMaxBytes - 27, ';') << "\n";  // 1 MB exactly
    }
    ASSERT_EQ(std::filesystem::file_size(fits), OptionsFileMaxBytes);
    struct Case {
        std::string File;
        const char* Why;
    };
    // A device, a pipe and a directory are each refused as not regular; the oversize file is
    // refused for its size.
    for (const Case& c : {Case{"/dev/zero", "is not a regular file"}, Case{fifo, "is not a regular file"},
                          Case{temp.Path.string(), "is not a regular file"}, Case{huge, "is larger than 1 MB"}}) {
        SCOPED_TRACE(c.File);
        TOptions o;
        try {
            // A refused file throws runtime_error before anything is read, so reaching the next
            // line is a failure.
            o.Load(c.File);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("options file '" + c.File + "' " + c.Why), std::string::npos)
                << e.what();
        }
        // chkUDF stays at its default off, which shows nothing of the file was applied.
        EXPECT_FALSE(o.chkUDF);
    }
    const auto size = std::filesystem::file_size(huge);
    // Save refuses to write over an oversize file and leaves its size as it was.
    EXPECT_FALSE(TOptions().Save(huge));
    EXPECT_EQ(std::filesystem::file_size(huge), size);
    TOptions o;
    // The limit is inclusive: a file of exactly the maximum size is read.
    o.Load(fits);
    EXPECT_TRUE(o.chkUDF);
}

TEST(Options, FileRoundTripAndForgivingReads) {
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    {
        std::ofstream f(ini);
        // Keys are written in reverse of the program's order, with a non-integer value and an
        // unrelated section.
        f << "[SrcServer]\nServer=keep\n[CompareOptions]\nchkStoredProcs=7\nchkTables=zero\nchkViews="
             "0\nchkIgnoreGeneratedNames=0\n";
    }
    TOptions o;
    o.Load(ini);
    EXPECT_TRUE(o.chkStoredProcs);  // any non-zero integer
    EXPECT_TRUE(o.chkTables);       // not an integer: the default
    EXPECT_FALSE(o.chkViews);
    EXPECT_FALSE(o.chkIgnoreGeneratedNames);
    o.chkUDF = true;
    o.BackupDatabase = true;
    ASSERT_TRUE(o.Save(ini));
    const std::string text = qm::testing::ReadFile(ini);
    EXPECT_NE(text.find("chkStoredProcs=1"), std::string::npos);
    // Save adds the [Options] section with BackupDatabase right under its heading.
    EXPECT_NE(text.find("[Options]\nBackupDatabase=1"), std::string::npos) << text;
    EXPECT_NE(text.find("Server=keep"), std::string::npos);            // other sections stay
    // Save writes keys in the program's own order, not the order they were read.
    EXPECT_LT(text.find("chkTables="), text.find("chkStoredProcs="));  // file order, though the file had them reversed
    EXPECT_LT(text.find("chkTables="), text.find("chkScripterOn="));
    EXPECT_LT(text.find("chkNoFG="), text.find("chkUseDestPermissions="));
    // Reading the saved file back gives the same values.
    TOptions back;
    back.Load(ini);
    EXPECT_TRUE(back.chkUDF && back.BackupDatabase && back.chkStoredProcs && !back.chkViews &&
                !back.chkIgnoreGeneratedNames);
}

TEST(Options, FlagSpellingsWithOrWithoutAByteOrderMark) {
    struct Case {
        const char* Value;
        int Meaning;  // 1 true, 0 false, -1 not a flag: the key's default
    };
    // Any integer (sign and leading zeros allowed) and true/false, yes/no, on/off in any case are
    // flags. Single letters, words with extra characters, decimals, two words and a bare sign are
    // not.
    const Case cases[] = {
        {"1", 1},     {"0", 0},     {"7", 1},       {"-1", 1},  {"00", 0},  {"true", 1}, {"TRUE", 1},
        {"True", 1},  {"false", 0}, {"False", 0},   {"yes", 1}, {"YES", 1}, {"no", 0},   {"No", 0},
        {"on", 1},    {"On", 1},    {"off", 0},     {"OFF", 0}, {"y", -1},  {"n", -1},   {"enabled", -1},
        {"yes!", -1}, {"1.0", -1},  {"on off", -1}, {"+", -1},
    };
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    // Each case is run once plainly and once after the UTF-8 byte order mark.
    for (const char* bom : {"", "\xEF\xBB\xBF"}) {
        for (const Case& c : cases) {
            // one key that defaults to on, one that defaults to off
            qm::testing::WriteFile(ini, std::string(bom) + "[CompareOptions]\r\nchkTables=" + c.Value +
                                            "\r\nchkStoredProcs=" + c.Value +
                                            "\r\n[Options]\r\nBackupDatabase=" + c.Value + "\r\n");
            TOptions o;
            const auto warnings = o.Load(ini);
            const std::string what = std::string(c.Value) + (*bom ? " after a byte order mark" : "");
            // An unread value gives the key its default: on for chkTables, off for the other two.
            EXPECT_EQ(o.chkTables, c.Meaning < 0 ? true : c.Meaning == 1) << what;
            EXPECT_EQ(o.chkStoredProcs, c.Meaning < 0 ? false : c.Meaning == 1) << what;
            EXPECT_EQ(o.BackupDatabase, c.Meaning < 0 ? false : c.Meaning == 1) << what;
            if (c.Meaning >= 0) {
                EXPECT_TRUE(warnings.empty()) << what << ": " << (warnings.empty() ? "" : warnings[0]);
            } else {
                // each value not read says so, with the default it gives way to
                ASSERT_EQ(warnings.size(), 3u) << what;
                EXPECT_NE(warnings[0].find("[CompareOptions] chkTables=" + std::string(c.Value) + " is not"),
                          std::string::npos)
                    << warnings[0];
                EXPECT_NE(warnings[0].find("the default 1 is used"), std::string::npos) << warnings[0];
                EXPECT_NE(warnings[2].find("[Options] BackupDatabase="), std::string::npos) << warnings[2];
            }
        }
    }
}

TEST(Options, EachUnknownKeyOfAKnownSectionIsNamedOnce) {
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    // The file mixes a lowercase section name, a misspelt key given twice, an upper-case key, a
    // known key under [DstServer] and a section the program does not own.
    qm::testing::WriteFile(ini,
                           "\xEF\xBB\xBF[compareoptions]\nchkTabels=0\nCHKVIEWS=0\nchkTabels=0\nchkUDF=yes\n"
                           "[Options]\nBackupDatabse=1\nOdbcDriver=FreeTDS\n"
                           "[SrcServer]\nServer=x\nNTAuth=0\nColour=red\n"
                           "[DstServer]\nTimeOut=5\n"
                           "[Somebody else's]\nAnything=1\n");
    TOptions o;
    const auto warnings = o.Load(ini);
    // the keys the program knows are read, whatever their case
    EXPECT_TRUE(o.chkTables);  // the misspelt key leaves the default
    EXPECT_FALSE(o.chkViews);
    EXPECT_TRUE(o.chkUDF);
    EXPECT_EQ(o.OdbcDriver, "FreeTDS");
    const std::vector<std::string> expected = {
        "options file '" + ini + "': unknown key 'chkTabels' in section [CompareOptions] is ignored",
        "options file '" + ini + "': unknown key 'BackupDatabse' in section [Options] is ignored",
        "options file '" + ini + "': unknown key 'Colour' in section [SrcServer] is ignored",
    };
    // Exactly three warnings: the repeated misspelling is named once, and the foreign section and
    // keys of any case that the program knows give none.
    EXPECT_EQ(warnings, expected);
    // the connection settings read the same spellings
    TSQLConnect c;
    qm::testing::WriteFile(ini, "\xEF\xBB\xBF[SrcServer]\nServer=s\nNTAuth=no\nSavePassword=Off\n");
    // Connection settings accept the same flag words as the options, after a byte order mark too.
    c.LoadSettings("SrcServer", ini);
    EXPECT_EQ(c.Server, "s");
    EXPECT_FALSE(c.NTAuth);
    EXPECT_FALSE(c.SavePassword);
}

TEST_F(FakeSession, FrameOnlyWhenNothingIsTickedOrEveryKindIsOff) {
    S->CompareByName();  // paired rows none: every source row ticked
    // Unticks every row of every kind, so there is nothing to script.
    for (TObjectKind k : AllObjectKinds) S->SetObjectState(k, false);
    EXPECT_EQ(S->CreateSyncScript(true, false), Frame("Dst"));
    for (TObjectKind k : AllObjectKinds) {
        S->SetObjectState(k, true);
        // Every row ticked but every kind switched off also leaves just the frame.
        S->Options.KindSwitch(k) = false;
    }
    EXPECT_EQ(S->CreateSyncScript(true, false), Frame("Dst"));
}

TEST_F(FakeSession, KindOrderAndSwitchedOffKindsLeftOut) {
    // Every kind is switched on first, so turning UDFs off alone shows which kind is left out.
    for (TObjectKind k : AllObjectKinds) S->Options.KindSwitch(k) = true;
    S->Options.chkUDF = false;
    S->CompareByName();
    std::string script = S->CreateSyncScript(true, false);
    std::vector<std::string> names;
    for (const TExecScript& e : S->ScriptList()) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"T1", "V1", "P1"}));  // F1 is ticked but its kind is off
    // Tables come before views and views before procedures in the text, as they do in the entries.
    auto t = script.find("sync_tmp_T1"), v = script.find("CREATE VIEW V1"), p = script.find("CREATE PROCEDURE P1");
    EXPECT_LT(t, v);
    EXPECT_LT(v, p);
    EXPECT_EQ(script.find("CREATE FUNCTION"), std::string::npos);
    // The script opens with the frame's head: use the destination, then begin the transaction.
    EXPECT_EQ(script.rfind("use [Dst]\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\n", 0), 0u);
}

TEST_F(FakeSession, CheckStateByDefault) {
    World->Find("Dst")->AddTable("T1", "CREATE TABLE [dbo].[T1] (x int)");
    World->Find("Dst")->AddView("OnlyDst", "CREATE VIEW OnlyDst AS SELECT 2 AS b");
    S->CompareByName();
    // T1 exists on both sides, so it makes one paired row.
    auto& tables = S->Rows(TObjectKind::okTable);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_FALSE(tables[0].Checked);  // on both sides
    auto& views = S->Rows(TObjectKind::okView);
    // V1 is source-only and OnlyDst destination-only, in that order.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[0].Checked);   // source only
    EXPECT_FALSE(views[1].Checked);  // destination only: never by default
    // A compare by name leaves the kind marked as not compared by structure.
    EXPECT_FALSE(S->ComparedByStructure(TObjectKind::okView));
}

TEST_F(FakeSession, BackupFileAndFolder) {
    qm::testing::TTempDir exe;
    S->ExeDir = exe.Path.string() + "/";
    S->Options.BackupDatabase = true;
    // Without a Backup subfolder, backups go straight into ExeDir.
    EXPECT_EQ(S->BackupFolder(), S->ExeDir);
    fs::create_directories(S->ExeDir + "Backup");
    EXPECT_EQ(S->BackupFolder(), S->ExeDir + "Backup");
    // Dated, and the name announced is the name used.
    const std::string name = S->BackupFileName();
    // The name is the destination database, the local date and the time to the second.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Dst_\d{8}_\d{6}\.bkp)"))) << name;
    EXPECT_TRUE(S->BackupDB());
    // The backup is asked for the announced file, bracketed, inside the Backup folder.
    EXPECT_EQ(Factory.LastBackup["Files"], "[" + S->ExeDir + "Backup/" + name + "]");
    // Earlier backups of this second and the next are never overwritten.
    for (std::time_t t : {std::time(nullptr), std::time(nullptr) + 1}) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
        std::ofstream(S->ExeDir + "Backup/Dst_" + stamp + ".bkp") << "earlier";
    }
    const std::string next = S->BackupFileName();
    // The next name chosen is one that no existing file has.
    EXPECT_FALSE(fs::exists(S->ExeDir + "Backup/" + next)) << next;
    S->BackupDirectory = S->ExeDir + "elsewhere";
    // An explicit BackupDirectory takes precedence over the ExeDir folders.
    EXPECT_EQ(S->BackupFolder(), S->BackupDirectory);
    S->Options.BackupDatabase = false;
    Factory.BackupsCreated = 0;
    // With backups off, BackupDB reports success without asking the factory for a backup.
    EXPECT_TRUE(S->BackupDB());
    EXPECT_EQ(Factory.BackupsCreated, 0);
}

TEST_F(FakeSession, DeclinedConfirmationTouchesNothing) {
    S->Options.chkSyncConfirmation = true;
    S->Options.BackupDatabase = true;
    int asked = 0;
    // Answers no to every confirmation and counts how many times it was asked.
    S->OnConfirm = [&](const std::string& q) {
        ++asked;
        EXPECT_EQ(q, "Are you sure you want execute synchronization process?");
        return false;
    };
    S->CompareByName();
    EXPECT_EQ(S->Sync(), TRunOutcome::Declined);
    EXPECT_EQ(S->ExecSyncScript("select 1"), TRunOutcome::Declined);
    // Sync and ExecSyncScript each ask once before anything else happens.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Factory.BackupsCreated, 0);
    // Declining before any step means no backup and no text on the destination.
    EXPECT_TRUE(World->Find("Dst")->Executed.empty());
}

TEST_F(FakeSession, MissingDestinationIsCreatedFromTheSourceScript) {
    World->Find("Src")->Scripts.Default = "CREATE DATABASE [Src] ON (NAME = N'Src_Data') -- Src";
    // Stands in for the server: only a CREATE DATABASE for Copy adds a database to the world.
    World->OnServerExecute = [](FakeWorld& w, const std::string& text, ExecMode) {
        if (text.find("CREATE DATABASE [Copy]") != std::string::npos) w.AddDatabase("Copy");
    };
    EXPECT_TRUE(S->SetDstDatabase("Copy"));
    ASSERT_EQ(World->ServerExecuted.size(), 1u);
    // Bracketed names and file names of the source are renamed ([Src] to [Copy], N'Src_Data' to
    // N'Copy_Data'), while the "-- Src" comment text is kept.
    EXPECT_EQ(World->ServerExecuted[0], "CREATE DATABASE [Copy] ON (NAME = N'Copy_Data') -- Src");
    EXPECT_TRUE(World->Log->Called("Database.Script(Src,73741,2)"));
    // The caption shows the server and database separated by two dots.
    EXPECT_EQ(S->DstCaption, "Destination objects [srv..Copy]");
}

TEST_F(FakeSession, SyncWithoutTheDestinationDatabaseFailsCleanly) {
    S->CompareByName();
    auto& dbs = World->Databases;
    // The destination is removed from the world after the compare, so the run finds no database to
    // work on.
    dbs.erase(std::remove_if(dbs.begin(), dbs.end(), [](auto& d) { return d->Name == "Dst"; }), dbs.end());
    Log.clear();
    EXPECT_EQ(S->Sync(), TRunOutcome::SomeFailed);
    EXPECT_FALSE(Log.empty());
    // The entries stay in the script list because none of them ran.
    EXPECT_GT(S->ScriptList().Count(), 0);  // nothing ran
}

TEST_F(FakeSession, ATableLeftOutOfTheScriptMakesTheRunIncomplete) {
    // No creation text for T1: its fragment fails, so it never becomes an entry.
    World->Find("Src")
        ->Tables[0]
        .Scripts.ByFlags[{ScriptFlag::PrimaryObject | ScriptFlag::NoDRI, Script2Flag::AnsiFile}] = "";
    S->CompareByName();
    EXPECT_EQ(S->Sync(), TRunOutcome::SomeFailed);
    EXPECT_NE(std::find(Log.begin(), Log.end(), "Couldn't create script for table 'T1'."), Log.end());
    // What was left out is a failure: the summary names it and never says "successfully".
    EXPECT_EQ(std::find(Log.begin(), Log.end(), "All objects sync successfully!"), Log.end());
    // The summary heading is followed by the tab-indented name of what was left out.
    const auto failed = std::find(Log.begin(), Log.end(), "Couldn't synchronize 1 object(s):");
    ASSERT_NE(failed, Log.end());
    ASSERT_NE(failed + 1, Log.end());
    EXPECT_EQ(failed[1], "\tT1");
}

TEST_F(FakeSession, RunReportCountsWhatRanAndNamesWhatFailedWithTheServersText) {
    World->Find("Src")
        ->Tables[0]
        .Scripts.ByFlags[{ScriptFlag::PrimaryObject | ScriptFlag::NoDRI, Script2Flag::AnsiFile}] = "";
    World->Find("Src")->AddView("V2", "CREATE VIEW V2 AS SELECT 2 AS b");
    // Any text for V2 fails unless it is a rollback, so the failure can be reported and undone.
    World->Find("Dst")->OnExecute = [](FakeDatabase&, const std::string& text, ExecMode) {
        if (text.find("V2") != std::string::npos && text.find("ROLLBACK") == std::string::npos)
            throw EServerError("Invalid column name 'b'.");
    };
    S->CompareByName();
    const TScriptResult script = S->CreateScript(true, false);
    ASSERT_EQ(script.Status, TWorkflowStatus::Done);
    // Procedures and functions are off by default here, and T1 failed scripting, so only V1 and V2
    // become entries.
    ASSERT_EQ(script.Entries.size(), 2u);
    EXPECT_EQ(script.Entries[0].Name, "V1");
    ASSERT_EQ(script.Failures.size(), 1u);
    EXPECT_EQ(script.Failures[0].Name, "T1");
    EXPECT_EQ(script.Failures[0].Kind, TObjectKind::okTable);
    // The reason starts with the same message the log gets.
    EXPECT_EQ(script.Failures[0].Reason.rfind("Couldn't create script for table 'T1'.", 0), 0u);

    const TRunReport report = S->RunSync();
    EXPECT_EQ(report.Outcome, TRunOutcome::SomeFailed);
    // Per kind, tables first: no table ran, one view (V1) ran, and nothing ran of the two kinds
    // that are off.
    EXPECT_EQ(report.Ran, (std::array<int, 4>{0, 1, 0, 0}));
    ASSERT_EQ(report.Failed.size(), 1u);
    EXPECT_EQ(report.Failed[0].Name, "V2");
    EXPECT_EQ(report.Failed[0].Kind, TObjectKind::okView);
    EXPECT_EQ(report.Failed[0].ServerError, "Invalid column name 'b'.");
    // T1 is reported as not scripted, apart from what failed on the server.
    ASSERT_EQ(report.NotScripted.size(), 1u);
    EXPECT_EQ(report.NotScripted[0].Name, "T1");
    EXPECT_TRUE(report.NotRun.empty());
}

// The options' ODBC driver reaches the servers of this session's connections
// through its own factory, with no process-wide setting: a driver that does
// not exist names itself in the login failure (against this machine only).
TEST(SessionOdbcDriver, OptionsDriverReachesTheLogin) {
    // The environment variable is saved and cleared so it cannot choose the driver, and it is put
    // back at the end.
    const char* saved = std::getenv("QUILLMERE_ODBC_DRIVER");
    const std::string keep = saved ? saved : "";
    unsetenv("QUILLMERE_ODBC_DRIVER");
    const std::string ini = ::testing::TempDir() + "/quillmere_driver_options.ini";
    {
        std::ofstream f(ini);
        f << "[Options]\nOdbcDriver=Quillmere No Such Driver\n";
    }
    // The second session, made after the first, keeps the default driver.
    for (const bool fromOptions : {true, false}) {
        TSyncSession s;
        if (fromOptions) s.LoadOptions(ini);
        TSQLConnect& c = s.SrcConnect();
        // Nothing listens on port 1 locally, so the login fails and its error text shows which
        // driver was tried.
        c.Server = "127.0.0.1,1";
        c.UserName = "sa";
        // A short timeout keeps the failing attempt quick.
        c.TimeOut = 3;
        c.Connect();
        EXPECT_FALSE(c.Connected());
        // Only the session that loaded the options names the made-up driver in its error.
        EXPECT_EQ(c.LastError().find("Quillmere No Such Driver") != std::string::npos, fromOptions) << c.LastError();
    }
    std::remove(ini.c_str());
    if (saved) setenv("QUILLMERE_ODBC_DRIVER", keep.c_str(), 1);
}

// The options' TDS version reaches the login too, and only as a version: text
// that would add keys to the connection string is refused, naming the key.
TEST(SessionOdbcDriver, OptionsTdsVersionIsAVersionOnly) {
    // As in the driver test, the environment's TDS version is put aside so that only the options
    // file sets it.
    const char* saved = std::getenv("QUILLMERE_ODBC_TDS_VERSION");
    const std::string keep = saved ? saved : "";
    unsetenv("QUILLMERE_ODBC_TDS_VERSION");
    const std::string ini = ::testing::TempDir() + "/quillmere_tds_options.ini";
    {
        std::ofstream f(ini);
        f << "[Options]\nOdbcDriver=FreeTDS\nOdbcTdsVersion=7.4;Trusted_Connection=Yes\n";
    }
    TSyncSession s;
    s.LoadOptions(ini);
    // The value is stored exactly as written and checked only when connecting.
    EXPECT_EQ(s.Options.OdbcTdsVersion, "7.4;Trusted_Connection=Yes");
    TSQLConnect& c = s.SrcConnect();
    c.Server = "127.0.0.1,1";
    c.UserName = "sa";
    c.TimeOut = 3;
    c.Connect();
    EXPECT_FALSE(c.Connected());
    // The connection is refused before login, and the error quotes the whole value as not a TDS
    // version.
    EXPECT_NE(c.LastError().find("OdbcTdsVersion = \"7.4;Trusted_Connection=Yes\" is not a TDS version"),
              std::string::npos)
        << c.LastError();
    std::remove(ini.c_str());
    if (saved) setenv("QUILLMERE_ODBC_TDS_VERSION", keep.c_str(), 1);
}

TEST_F(FakeSession, DependencyCheckWithoutATrialDatabaseGivesTheUncheckedScript) {
    S->CompareByName();
    // The script generated without the check, kept for comparison with the unchecked result.
    const TScriptResult plain = S->CreateScript(true, true);
    ASSERT_EQ(plain.Status, TWorkflowStatus::Done);
    ASSERT_FALSE(plain.Entries.empty());
    // The trial database cannot be made, because creating any database throws.
    World->OnServerExecute = [](FakeWorld&, const std::string& text, ExecMode) {
        if (text.find("CREATE DATABASE") != std::string::npos) throw EServerError("no room for a database");
    };
    S->Options.chkCheckDependences = true;
    Log.clear();
    const TScriptResult r = S->CreateScript(true, true);
    ASSERT_EQ(r.Status, TWorkflowStatus::Done);
    // Generation still finishes, but reports that the order was not checked.
    EXPECT_FALSE(r.OrderChecked);
    EXPECT_EQ(S->DependencyList(), nullptr);
    // Every entry is there, in the order the generators made them.
    EXPECT_EQ(r.Text, plain.Text);
    ASSERT_EQ(r.Entries.size(), plain.Entries.size());
    for (size_t i = 0; i < r.Entries.size(); ++i) EXPECT_EQ(r.Entries[i].Name, plain.Entries[i].Name);
    // The log says why the order went unchecked.
    EXPECT_NE(std::find(Log.begin(), Log.end(),
                        "The order of the script could not be checked: the trial database could not be created"),
              Log.end())
        << ::testing::PrintToString(Log);
}
