// The session's workflows on copies of the sample sandbox databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <filesystem>

#include "engine/server/TextHelpers.h"
#include "engine/session/SyncSession.h"
#include "macros/MacroHooks.h"
#include "tests/support/TestFiles.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh session on its own copy of the sample folder. Both connections
// use the folder's sandbox server with integrated login and every object kind switched on. Log
// messages and errors are collected in order in Log, so tests can assert on exact lines.
struct SandboxSession : ::testing::Test {
    // Folder is declared before Dir, so it is built first and Dir can bind to its Path; Dir is
    // valid only as long as Folder lives.
    qm::testing::TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    const fs::path& Dir = Folder.Path;
    // Held by pointer so a test can destroy the session itself and then check what closing it
    // removed.
    std::unique_ptr<TSyncSession> S;
    // Holds OnLog messages as they are and OnError reports as two tab-joined parts, in the order
    // they arrive.
    std::vector<std::string> Log;

    void SetUp() override {
        S = std::make_unique<TSyncSession>();
        // Ends with a slash because the session appends names such as "Backup" straight onto
        // ExeDir.
        S->ExeDir = Dir.string() + "/";
        // Snapshot files are written into the copied folder, next to the sandbox databases.
        S->Snapshot().SnapshotFolder = (Dir / "Snapshot").string();
        S->OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Log.push_back(m);
        };
        // The tab keeps both parts of an error in one Log entry, so one find can match the whole
        // report.
        S->OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Log.push_back(p + "\t" + s);
        };
        // Source and destination share one server, so every database of a test is on the same
        // sandbox.
        for (auto* c : {&S->SrcConnect(), &S->DstConnect()}) {
            c->Server = Folder.SandboxServer();
            c->NTAuth = true;
        }
        // Switches on every kind, including stored procedures and UDFs, which are off when options
        // are left at their defaults.
        for (TObjectKind k : AllObjectKinds) S->Options.KindSwitch(k) = true;
    }
    // Ends the session inside TearDown, so anything its closing does happens before the fixture is
    // taken apart.
    void TearDown() override { S.reset(); }
    // True when a folder entry's name starts with prefix; rfind(prefix, 0) == 0 is a starts-with
    // test. The sandbox keeps its databases as files in this folder (creating Fresh leaves
    // Fresh.sql), so the tests use this to see whether a database of that prefix still exists.
    bool Databases(const std::string& prefix) {
        for (auto& e : fs::directory_iterator(Dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Names of the session's current script entries, in list order.
    std::vector<std::string> EntryNames() {
        std::vector<std::string> names;
        for (const TExecScript& e : S->ScriptList()) names.push_back(e.Name);
        return names;
    }
};

// Position of what in text. When it is absent, this records a non-fatal failure naming the string
// and still returns npos, the largest size_t, so an ordering check built on it compares against
// that value.
size_t Find(const std::string& text, const std::string& what) {
    size_t p = text.find(what);
    EXPECT_NE(p, std::string::npos) << what;
    return p;
}

}  // namespace

// Compares into an empty destination, moves the views to the front, and expects the dependency
// check to put each table's rename back ahead of the view that reads it.
TEST_F(SandboxSession, DependencyCheckOrdersEntriesAndDropsItsTrialDatabase) {
    // Into an empty destination every object of SalesV2 is new.
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "Fresh"));
    S->CompareByStructure();
    // Builds the entries only; the two false arguments skip the run.
    S->CreateSyncScript(false, false);
    // Put the views first, before the tables they read.
    auto& list = S->ScriptList();
    // The count is taken before the loop. Extract followed by Append keeps it unchanged, so n
    // passes visit every original entry exactly once.
    const int n = list.Count();
    // Each pass either keeps a view at i and steps past it, or moves the entry at i to the end.
    // Example [T,V,T,V], n=4: pass 1 moves T to give [V,T,V,T]; pass 2 keeps V (i=1); pass 3 moves
    // T to give [V,V,T,T]; pass 4 moves the T at i=2, which leaves [V,V,T,T]. Views end up first
    // in their old order, and the rest follow in theirs.
    for (int i = 0, moved = 0; moved < n; ++moved) {
        if (list[i].Kind == TObjectKind::okView)
            ++i;
        else
            list.Append(list.Extract(i));
    }
    // Fails at once if SalesV2 yielded no view, since the reordering would then prove nothing.
    ASSERT_EQ(list[0].Kind, TObjectKind::okView);
    // With the check on, the emulation runs every entry on a trial database and records the order
    // that works.
    S->Options.chkCheckDependences = true;
    Log.clear();
    // Returns the script text in the order the trial settled on.
    const std::string body = S->EmulateScriptExecution();
    ASSERT_NE(S->DependencyList(), nullptr);
    // The dependency list keeps all n entries, whatever order they were put in.
    EXPECT_EQ(S->DependencyList()->Count(), n);
    EXPECT_EQ(S->ScriptList().Count(), 0);  // every entry succeeded on the trial database
    // The view reads both tables, so each table's rename from its temporary copy must come before
    // the view's creation in the checked text.
    EXPECT_LT(Find(body, "exec sp_rename 'sync_tmp_ShipMethods','ShipMethods'"),
              Find(body, "CREATE VIEW dbo.vShipments"));
    EXPECT_LT(Find(body, "exec sp_rename 'sync_tmp_Orders','Orders'"), Find(body, "CREATE VIEW dbo.vShipments"));
    // The run's summary line must be among the messages logged during the emulation.
    EXPECT_NE(std::find(Log.begin(), Log.end(), "All objects sync successfully!"), Log.end())
        << ::testing::PrintToString(Log);
    EXPECT_FALSE(Databases("quillmere_"));  // the trial database is gone
}

// Restores a snapshot of SalesV2 as a scratch source database, then checks that a dependency check
// neither drops nor damages it, and that closing the session does.
TEST_F(SandboxSession, DependencyCheckLeavesASnapshotSourceAlone) {
    // Take a snapshot of SalesV2 and make its restored copy the source.
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    const std::string file = (Dir / "v2.sss").string();
    // Builds the rows from the source's own objects, so the snapshot holds what SalesV2 has.
    S->UseSourceObjectsAsRows();
    ASSERT_TRUE(S->CreateSnapshot(file));
    ASSERT_TRUE(S->RestoreSnapshot(file));
    // After the restore, the session's source is the restored copy, not SalesV2.
    EXPECT_TRUE(S->SourceIsSnapshot);
    const std::string scratch = S->SrcDBName();
    // The scratch name is a fixed prefix, the snapshot's database name and six lowercase hex
    // digits.
    EXPECT_TRUE(std::regex_match(scratch, std::regex("quillmere_SalesV2_[0-9a-f]{6}"))) << scratch;
    EXPECT_TRUE(S->RestoreReport().Complete());
    // The caption names the snapshot by file name only, not by its full path.
    EXPECT_EQ(S->SrcCaption, "Source objects [Snapshot: v2.sss]");

    S->CompareByStructure();
    S->Options.chkCheckDependences = true;
    Log.clear();
    // Generates with the check on; the trial runs on a database of its own, not on the scratch
    // source.
    S->CreateSyncScript(true, false);
    // The first message after Log was cleared must start with "Synchronized ", which shows the
    // trial ran.
    EXPECT_EQ(Log.front().rfind("Synchronized ", 0), 0u) << ::testing::PrintToString(Log);  // the trial ran
    // The source is still there and still compares as before.
    EXPECT_TRUE(S->SrcConnect().DatabaseExists(scratch));
    // No trial database is left behind once generation ends.
    EXPECT_FALSE(Databases("quillmere_check_"));
    S->CompareByStructure();
    // The scratch source still yields table rows after a second compare.
    EXPECT_FALSE(S->Rows(TObjectKind::okTable).empty());
    // Closing the session drops the restored snapshot.
    S->Close();
    S.reset();
    EXPECT_FALSE(Databases("quillmere_"));
}

// A snapshot of the source holds the source's own objects whatever the
// compared rows hold, and leaves the rows as they were. Saved from the rows
// instead, the destination-only rows become bare drop entries: a restore runs
// them, finds no object of their names and counts them as failures, not as
// restored objects.
TEST_F(SandboxSession, SourceSnapshotHoldsNoDropsAndARestoreCountsWhatItCreated) {
    // With every drop option on, destination-only rows become drop entries when a snapshot is made
    // from the rows.
    S->Options.DropTables = S->Options.DropViews = S->Options.DropStoredProcs = S->Options.DropUDFs = true;
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    S->CompareByName();
    std::vector<std::string> dstOnly;
    size_t sourceObjects = 0;
    // A row with no source name is destination-only. sourceObjects counts the source's non-system
    // rows, which is what a source snapshot should hold.
    for (TObjectKind k : AllObjectKinds)
        for (auto& r : S->Rows(k)) {
            if (r.SrcName.empty()) dstOnly.push_back(r.DstName);
            if (!r.SrcName.empty() && !r.SystemObject) ++sourceObjects;
        }
    // The case needs at least one destination-only row, or the later comparisons would pass
    // trivially.
    ASSERT_FALSE(dstOnly.empty());
    const auto rowsBefore = S->Rows(TObjectKind::okTable).size();

    const std::string source = (Dir / "source.sss").string();
    Log.clear();
    ASSERT_EQ(S->SaveSourceSnapshot(source).Status, TWorkflowStatus::Done);
    // Saving the source snapshot must not add or remove compared rows.
    EXPECT_EQ(S->Rows(TObjectKind::okTable).size(), rowsBefore);
    // The logged count equals sourceObjects: one object per non-system source row, and no drops.
    EXPECT_NE(std::find(Log.begin(), Log.end(),
                        "Snapshot saved to '" + source + "': " + std::to_string(sourceObjects) + " objects"),
              Log.end())
        << ::testing::PrintToString(Log);
    // After the save, no script entry is named after a destination-only object, so no drop reached
    // the file.
    for (const std::string& name : dstOnly)
        for (const TExecScript& e : S->ScriptList()) EXPECT_NE(e.Name, name);

    // The old way: every compared row, so the drops are in the file.
    const std::string rows = (Dir / "rows.sss").string();
    ASSERT_TRUE(S->CreateSnapshot(rows));
    // Made from the rows, the file holds one entry per source object plus one drop per
    // destination-only row. For example, 30 source objects and 2 destination-only rows give 32
    // entries.
    ASSERT_EQ(static_cast<size_t>(S->ScriptList().Count()), sourceObjects + dstOnly.size());
    Log.clear();
    // The restore still reports success when some entries fail; the failures are kept in the
    // report.
    EXPECT_TRUE(S->RestoreSnapshot(rows));
    const TRestoreReport& report = S->RestoreReport();
    // Only the created objects count as restored, so the drops add nothing here.
    EXPECT_EQ(static_cast<size_t>(report.Restored), sourceObjects);
    std::vector<std::string> failed;
    // Each drop runs without error but leaves no object of its name, which is the reason the
    // restore gives.
    for (auto& f : report.Failures) {
        EXPECT_EQ(f.Reason, "ran but created no object") << f.Name;
        failed.push_back(f.Name);
    }
    // Both lists are sorted so they compare as sets, whatever order the restore and the compare
    // used.
    std::sort(failed.begin(), failed.end());
    std::sort(dstOnly.begin(), dstOnly.end());
    EXPECT_EQ(failed, dstOnly);
    // The summary gives both counts: objects created, then entries that failed.
    EXPECT_NE(std::find(Log.begin(), Log.end(),
                        "Snapshot restored from '" + rows + "': " + std::to_string(sourceObjects) +
                            " objects created, " + std::to_string(dstOnly.size()) + " failed"),
              Log.end())
        << ::testing::PrintToString(Log);
    // The caption now names the second snapshot file.
    EXPECT_EQ(S->SrcCaption, "Source objects [Snapshot: rows.sss]");
}

TEST_F(SandboxSession, SyncRunMakesEveryTickedRowEqual) {
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    S->CompareByStructure();
    // Sync generates and runs the script on the destination in one call.
    EXPECT_EQ(S->Sync(), TRunOutcome::Completed);
    EXPECT_EQ(Log.back(), "All objects sync successfully!");
    S->CompareByStructure();
    // After a second compare, each row is equal or destination-only. Destination-only rows are
    // never ticked by default, so the run leaves them alone.
    for (TObjectKind k : AllObjectKinds)
        for (auto& r : S->Rows(k)) EXPECT_TRUE(r.Equal || r.SrcName.empty()) << r.SrcName;
}

TEST_F(SandboxSession, ExecSyncScriptRunsTheEditedTextAsOneRequest) {
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    S->CompareByStructure();
    // Generation only; the returned text is what a user could edit before running it.
    std::string script = S->CreateSyncScript(true, false);
    // ExecSyncScript runs the whole text as one request instead of entry by entry.
    EXPECT_EQ(S->ExecSyncScript(script), TRunOutcome::Completed);
    S->CompareByStructure();
    for (auto& r : S->Rows(TObjectKind::okView)) EXPECT_TRUE(r.Equal || r.SrcName.empty()) << r.SrcName;
    // Empty text runs nothing and is reported as NotRun, not as a failure.
    EXPECT_EQ(S->ExecSyncScript(""), TRunOutcome::NotRun);
}

TEST_F(SandboxSession, MissingDestinationIsCreatedLikeTheSource) {
    // Fresh does not exist, so connecting creates it on the server.
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "Fresh"));
    EXPECT_TRUE(S->DstConnect().DatabaseExists("Fresh"));
    // The created database appears in the sandbox folder as a file of its name.
    EXPECT_TRUE(fs::exists(Dir / "Fresh.sql"));
    S->CompareByName();
    for (TObjectKind k : AllObjectKinds)
        for (auto& r : S->Rows(k)) EXPECT_TRUE(r.DstName.empty()) << r.DstName;  // created empty
}

// Macros rewrite what the generators make.
struct MacroSession : SandboxSession {
    // Hooks is a member of this derived fixture and is destroyed before the base's S. The base
    // TearDown resets S first, so the session is gone before Hooks is.
    TMacroHooks Hooks;
    // Macro compile and run errors, appended across runs and never cleared by the session.
    std::vector<std::string> ErrorList;
    // Base setup first, so S exists before the hooks and the session are wired together.
    void SetUp() override {
        SandboxSession::SetUp();
        Hooks.OnLog = [this](const std::string& m) {
            Log.push_back(m);
        };
        Hooks.OnErrorList = [this](const std::string& m) {
            ErrorList.push_back(m);
        };
        // The names are fetched from the session each time the hook is called, not copied here, so
        // a later change of database shows up in the next run.
        Hooks.SrcDBName = [this] {
            return S->SrcDBName();
        };
        Hooks.DstDBName = [this] {
            return S->DstDBName();
        };
        S->Macros = &Hooks;
        // Macros are consulted during generation only with the scripter switch on.
        S->Options.chkScripterOn = true;
        // Every macro case starts from SalesV2 compared by structure with SalesV1.
        ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
        S->CompareByStructure();
    }
};

TEST_F(MacroSession, BlankingEveryViewFragment) {
    // Empties the generated text of every view and leaves other kinds as generated.
    S->MacroText =
        "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\n"
        "begin\n  if ObjectType = 'View' then Script := '';\nend;\n";
    S->CreateSyncScript(true, false);
    int views = 0, others = 0;
    // Views must come out empty and every other entry must keep its text, which shows the hook was
    // called per object with its kind.
    for (const TExecScript& e : S->ScriptList()) {
        if (e.Kind == TObjectKind::okView) {
            ++views;
            EXPECT_EQ(e.Script, "") << e.Name;
        } else {
            ++others;
            EXPECT_FALSE(e.Script.empty()) << e.Name;
        }
    }
    EXPECT_GT(views, 0);
    EXPECT_GT(others, 0);
    // The other six hooks are missing: each reports once per run, not per call.
    int notFound = 0;
    // Counts log lines naming a hook. A missing hook reported on every call would push the count
    // above six.
    for (auto& l : Log)
        if (l.find("DoOn") != std::string::npos) ++notFound;
    EXPECT_EQ(notFound, 6) << ::testing::PrintToString(Log);
}

TEST_F(MacroSession, RewritingEachSelectItemOfTheColumnCopy) {
    // The record gives the layout of the column definitions the hook receives; the hook wraps the
    // destination-side select item in LTRIM for varchar columns only.
    S->MacroText = R"(
type
  TColumnsDef = record
    AllowNulls:boolean; ComputedText:string; Datatype:string; DefaultValue:string; DefaultOwner:string;
    FullTextIndex:boolean; Identity:boolean; IdentityIncrement:integer; IdentitySeed:integer;
    InPrimaryKey:boolean; IsComputed:boolean; IsRowGuidCol:boolean; Length:integer; Name:string;
    NotForRepl:boolean; NumericPrecision:integer; NumericScale:integer; PhysicalDatatype:string;
    Rule:string; RuleOwner:string;
  end;

procedure DoOnTableColumnSync(TableName, TempTableName: string; TableColumnDef, TempTableColumnDef: TColumnsDef; var SrcItem, DstItem, Script:string);
begin
  if TableColumnDef.Datatype = 'varchar' then
    DstItem := 'LTRIM(' + DstItem + ')';
end;
)";
    const std::string script = S->CreateSyncScript(true, false);
    // The Note column's converting select item comes back wrapped, with the generated CONVERT kept
    // inside.
    EXPECT_NE(script.find("LTRIM(CONVERT([varchar](50),[Note]))"), std::string::npos);
    // The macro compiled and ran without errors.
    EXPECT_TRUE(ErrorList.empty()) << ::testing::PrintToString(ErrorList);
    // The rewritten script still runs and keeps every row.
    EXPECT_EQ(S->Sync(), TRunOutcome::Completed);
}

TEST_F(MacroSession, DatabaseNamesAreReadAtCallTime) {
    S->MacroText =
        "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\n"
        "begin\n  Script := '-- ' + SrcDBName + ' to ' + DstDBName;\nend;\n";
    // With the hook replacing every script, each entry's text is just the two names.
    S->CreateSyncScript(true, false);
    ASSERT_GT(S->ScriptList().Count(), 0);
    EXPECT_EQ(S->ScriptList()[0].Script, "-- SalesV2 to SalesV1");
    // After the destination is switched, the next run must show the new name, because the hooks
    // read names at call time.
    S->SetDstDatabase("SalesV2");  // the names change between runs
    S->CreateSyncScript(true, false);
    for (const TExecScript& e : S->ScriptList()) EXPECT_EQ(e.Script, "-- SalesV2 to SalesV2");
}

TEST_F(MacroSession, ACompileErrorIsReportedAndGenerationGoesOn) {
    // The hook has the wrong parameter list and reads an undeclared name, so the macro does not
    // compile.
    S->MacroText =
        "procedure DoOnGenerateScript(ObjectType:string; var Script:string);\nbegin\n  Script := Undeclared;\nend;\n";
    const std::string script = S->CreateSyncScript(true, false);
    // The script still holds the usual temporary-table rebuild text.
    EXPECT_NE(script.find("sync_tmp_"), std::string::npos);  // generated as if macros were off
    EXPECT_FALSE(ErrorList.empty());
    // Running generation again reports the error again, so the list grows by the same amount: the
    // first run's count doubled.
    const size_t first = ErrorList.size();
    S->CreateSyncScript(true, false);
    EXPECT_EQ(ErrorList.size(), 2 * first);  // appended again, never cleared
}

TEST_F(SandboxSession, RowScriptsAreTheTwoSidesWithTheKindsWords) {
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    S->CompareByStructure();
    // Orders is matched by its source name. AuditLog is matched by its destination name because it
    // exists only on the destination.
    const TCompareRow* orders = nullptr;
    const TCompareRow* auditLog = nullptr;
    for (auto& r : S->Rows(TObjectKind::okTable)) {
        if (r.SrcName == "Orders") orders = &r;
        if (r.DstName == "AuditLog") auditLog = &r;
    }
    ASSERT_TRUE(orders && auditLog);
    // Gives the source and destination creation text of one row, in that order.
    auto [src, dst] = S->RowScripts(TObjectKind::okTable, *orders);
    EXPECT_NE(src.find("CREATE TABLE [dbo].[Orders]"), std::string::npos);
    EXPECT_NE(dst.find("CREATE TABLE [dbo].[Orders]"), std::string::npos);
    EXPECT_NE(src, dst);  // the row differs
    // A destination-only row has no source text, so the first part is empty.
    auto [noSrc, auditDst] = S->RowScripts(TObjectKind::okTable, *auditLog);
    EXPECT_EQ(noSrc, "");
    EXPECT_NE(auditDst.find("[AuditLog]"), std::string::npos);
}

namespace {

// Two small databases made on the sandbox server for one case.
struct SmallPair : SandboxSession {
    // Connects to the sample pair first, only to get a server connection. It then creates PairSrc
    // and PairDst, runs the given setup text in each, selects them as source and destination and
    // clears Log, so tests see only their own messages.
    void Make(const std::string& Src, const std::string& Dst) {
        ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
        auto& server = *S->SrcConnect().Connection();
        // StopOnError ends setup at the first failing batch instead of going on with a half-built
        // pair.
        server.ExecuteImmediate("CREATE DATABASE [PairSrc]\r\nGO\r\nCREATE DATABASE [PairDst]\r\n",
                                ExecMode::StopOnError);
        server.Databases().Item("PairSrc")->ExecuteImmediate(Src, ExecMode::StopOnError);
        server.Databases().Item("PairDst")->ExecuteImmediate(Dst, ExecMode::StopOnError);
        S->SetSrcDatabase("PairSrc");
        ASSERT_TRUE(S->SetDstDatabase("PairDst"));
        Log.clear();
    }
};

}  // namespace

TEST_F(SmallPair, FailedEntryIsLoggedWithItsKindAndTheServersError) {
    // T becomes NOT NULL on the destination, which already holds a NULL row, so T's copy fails. U
    // only gains a column b and goes through.
    Make("CREATE TABLE dbo.T (a int NOT NULL)\r\nGO\r\nCREATE TABLE dbo.U (a int NULL, b int NULL)\r\n",
         "CREATE TABLE dbo.T (a int NULL)\r\nGO\r\nINSERT INTO dbo.T (a) VALUES (1)\r\nGO\r\n"
         "INSERT INTO dbo.T (a) VALUES (NULL)\r\nGO\r\nCREATE TABLE dbo.U (a int NULL)\r\n");
    S->CompareByStructure();
    // RunSync returns a report of what ran and failed, not just an outcome.
    const TRunReport report = S->RunSync();
    EXPECT_EQ(report.Outcome, TRunOutcome::SomeFailed);
    ASSERT_EQ(report.Failed.size(), 1u);
    EXPECT_EQ(report.Failed[0].Name, "T");
    // The server's own error text is kept and mentions the NULL that broke the copy.
    EXPECT_NE(report.Failed[0].ServerError.find("NULL"), std::string::npos) << report.Failed[0].ServerError;
    // The reason follows the summary's list of names.
    ASSERT_GE(Log.size(), 3u);
    // The last three messages are the summary's heading, each failed name on its own tab-indented
    // line, and then "name (kind): server error" for each failure.
    EXPECT_EQ(Log[Log.size() - 3], "Couldn't synchronize 1 object(s):") << ::testing::PrintToString(Log);
    EXPECT_EQ(Log[Log.size() - 2], "\tT");
    EXPECT_EQ(Log.back(), "T (table): " + report.Failed[0].ServerError);
    // Ran is indexed by kind with tables first, so 1 here is U.
    EXPECT_EQ(report.Ran[0], 1);  // U went through
}

TEST_F(SmallPair, DependencyCheckKeepsEntriesThatFailTheTrialAtTheEnd) {
    // The view reads a table that is equal on both sides, so nobody ticks it:
    // the view fails on the empty trial database but runs on the destination.
    Make(
        "CREATE TABLE dbo.Same (y int NULL)\r\nGO\r\nCREATE TABLE dbo.A (x int NULL)\r\nGO\r\n"
        "CREATE VIEW dbo.V AS SELECT y FROM dbo.Same\r\nGO\r\nCREATE TABLE dbo.B (x int NULL)\r\n",
        "CREATE TABLE dbo.Same (y int NULL)\r\n");
    // Only A, V and B differ, so only they become entries; Same is equal and stays unticked.
    S->CompareByStructure();
    S->Options.chkCheckDependences = true;
    const TScriptResult r = S->CreateScript(true, false);
    ASSERT_EQ(r.Status, TWorkflowStatus::Done);
    // OrderChecked tells that the trial database was made and the order really was tested.
    EXPECT_TRUE(r.OrderChecked);
    // V fails on the trial database because Same is not there; that is the only trial failure.
    ASSERT_EQ(r.TrialFailures.size(), 1u);
    EXPECT_EQ(r.TrialFailures[0].Name, "V");
    EXPECT_EQ(r.TrialFailures[0].Kind, TObjectKind::okView);
    EXPECT_FALSE(r.TrialFailures[0].Reason.empty());
    // Failures covers objects that could not be scripted, and every object was scripted.
    EXPECT_TRUE(r.Failures.empty());
    std::vector<std::string> names;
    for (const TExecScript& e : r.Entries) names.push_back(e.Name);
    // The entry that failed the trial is moved to the end, after A and B, not dropped.
    EXPECT_EQ(names.back(), "V");
    EXPECT_EQ(names.size(), 3u);
    // B's rename must come before V's creation in the text too.
    EXPECT_LT(Find(r.Text, "exec sp_rename 'sync_tmp_B','B'"), Find(r.Text, "CREATE VIEW dbo.V"));
    EXPECT_NE(std::find(Log.begin(), Log.end(),
                        "Failed on the trial database, kept at the end of the script: V (view): " +
                            r.TrialFailures[0].Reason),
              Log.end())
        << ::testing::PrintToString(Log);
    // The script runs on the destination as it stands.
    EXPECT_EQ(S->ExecSyncScript(r.Text), TRunOutcome::Completed);
    S->CompareByStructure();
    for (TObjectKind k : AllObjectKinds)
        for (auto& row : S->Rows(k)) EXPECT_TRUE(row.Equal || row.SrcName.empty()) << row.SrcName;
}

namespace {

// Pairs of small databases made on the fly, a pair per case, each table
// counted on the destination before and after what runs on it.
struct RebuildPair : SandboxSession {
    // Connects first so that Use has a server connection on which to create its databases.
    void SetUp() override {
        SandboxSession::SetUp();
        ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    }
    // Databases <Tag>Src and <Tag>Dst, selected as source and destination.
    void Use(const std::string& Tag, const std::string& Src, const std::string& Dst) {
        auto& server = *S->SrcConnect().Connection();
        server.ExecuteImmediate("CREATE DATABASE [" + Tag + "Src]\r\nGO\r\nCREATE DATABASE [" + Tag + "Dst]\r\n",
                                ExecMode::StopOnError);
        server.Databases().Item(Tag + "Src")->ExecuteImmediate(Src, ExecMode::StopOnError);
        server.Databases().Item(Tag + "Dst")->ExecuteImmediate(Dst, ExecMode::StopOnError);
        S->SetSrcDatabase(Tag + "Src");
        ASSERT_TRUE(S->SetDstDatabase(Tag + "Dst"));
        ASSERT_EQ(S->CompareByStructure().Status, TWorkflowStatus::Done);
    }
    // The destination database, looked up again on every call by its current name.
    std::shared_ptr<IDatabase> Dest() { return S->DstConnect().Connection()->Databases().Item(S->DstDBName()); }
    // Rows of a table of the destination; -1 when it has no such table.
    int64_t Rows(const std::string& Table) {
        const std::string t = "[dbo].[" + Table + "]";
        return std::stoll(*Dest()->ExecuteWithResults("IF OBJECT_ID(N'" + t +
                                                      "') IS NULL SELECT -1\r\nELSE SELECT "
                                                      "COUNT(*) FROM " +
                                                      t)[0][0]);
    }
    // Compares again and reports whether the table's row is equal; a table with no row of that
    // source name counts as not equal.
    bool Equal(const std::string& Table) {
        S->CompareByStructure();
        for (const TCompareRow& r : S->Rows(TObjectKind::okTable))
            if (r.SrcName == Table) return r.Equal;
        return false;
    }
};

// Orders(Id, Note), with 80 rows: every tenth Note is a number, the others
// text, or NULL when Other is "null".
std::string Orders(const std::string& NoteType, bool WithRows, const std::string& Other = "text") {
    // Id is the primary key, so every insert below needs a distinct Id.
    std::string s = "CREATE TABLE [dbo].[Orders] ([Id] [int] NOT NULL PRIMARY KEY, [Note] " + NoteType + ")\r\nGO\r\n";
    if (!WithRows) return s;
    // For i from 1 to 80: every tenth row gets its number as text (i=20 gives '20'), and the other
    // 72 get 'text i' (i=7 gives 'text 7') or NULL. That makes 8 convertible notes and 72 that are
    // not.
    for (int i = 1; i <= 80; ++i) {
        const std::string note = i % 10 == 0       ? "'" + std::to_string(i) + "'"
                                 : Other == "null" ? std::string("NULL")
                                                   : "'" + Other + " " + std::to_string(i) + "'";
        s += "INSERT INTO [dbo].[Orders] VALUES (" + std::to_string(i) + ", " + note + ")\r\n";
    }
    return s + "GO\r\n";
}

}  // namespace

// "Review, then apply": the generated script run as one text by a client that
// runs every batch whatever fails before it. A copy that does not hold every
// row stops the table's rebuild with an error naming it; both tables stay.
TEST_F(RebuildPair, AScriptRunAsOneTextNeverDropsATableWhoseCopyFailed) {
    // Each case has a database tag, a trace label, source and destination setup, and text run
    // ahead of the script.
    const struct {
        const char* Tag;
        const char* Label;
        std::string Src, Dst, Before;
    } cases[] = {
        {"Conv", "a conversion error ends the copy's batch", Orders("[int] NULL", false),
         Orders("[varchar] (20) NULL", true), ""},
        {"Abort", "with XACT_ABORT on, the error rolls the transaction back", Orders("[int] NULL", false),
         Orders("[varchar] (20) NULL", true), "SET XACT_ABORT ON\r\nGO\r\n"},
        {"Nulls", "NULL into a NOT NULL column ends only the copy's statement",
         Orders("[varchar] (20) NOT NULL", false), Orders("[varchar] (20) NULL", true, "null"), ""},
    };
    // One test runs every case, so each case's databases need their own tag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Use(c.Tag, c.Src, c.Dst);
        const std::string script = S->CreateScript(true, false).Text;
        // The script rebuilds Orders through a temporary table, the path under test.
        ASSERT_NE(script.find("sync_tmp_Orders"), std::string::npos);
        // The destination table holds all 80 rows before the script runs.
        ASSERT_EQ(Rows("Orders"), 80);
        std::string error;
        try {
            // The text is run as one request that goes on after errors, and the error that reaches
            // the caller is kept for the checks below.
            Dest()->ExecuteImmediate(c.Before + script, ExecMode::ContinueOnError);
        } catch (const EServerError& e) {
            error = e.what();
        }
        // The copied text must name the table and give the copy's row count against the
        // original's, here 0 of 80.
        EXPECT_NE(error.find("Orders: the copy holds 0 of 80 rows; the table was left as it is"), std::string::npos)
            << error;
        EXPECT_EQ(Rows("Orders"), 80);
        EXPECT_FALSE(Equal("Orders")) << "the old table is still there";
        // The marker table of a finished copy never appears when the copy fails.
        EXPECT_EQ(Rows("sync_tmp_Orders_copied"), -1);
        // Only the XACT_ABORT case rolls back the temporary table with the rest of the
        // transaction.
        if (!c.Before.empty()) {
            EXPECT_EQ(Rows("sync_tmp_Orders"), -1) << "rolled back with the transaction";
        }
        // The setting stays on the connection, so it is turned off before the next case runs.
        Dest()->ExecuteImmediate("SET XACT_ABORT OFF", ExecMode::StopOnError);
    }
    // Every value converts: the same script replaces the table and keeps its rows.
    std::string numbers = Orders("[varchar] (20) NULL", true);
    // Erases "text " after each opening quote, so 'text 7' becomes '7' and every note now converts
    // to int.
    for (size_t at; (at = numbers.find("'text ")) != std::string::npos;) numbers.erase(at + 1, 5);
    Use("Fine", Orders("[int] NULL", false), numbers);
    const std::string script = S->CreateScript(true, false).Text;
    ASSERT_EQ(Rows("Orders"), 80);
    // The same kind of script, run the same way, now finishes the rebuild.
    Dest()->ExecuteImmediate(script, ExecMode::ContinueOnError);
    EXPECT_EQ(Rows("Orders"), 80);
    EXPECT_TRUE(Equal("Orders"));
    // Neither the temporary table nor the marker is left over after a successful rebuild.
    EXPECT_EQ(Rows("sync_tmp_Orders"), -1);
    EXPECT_EQ(Rows("sync_tmp_Orders_copied"), -1);
}

// Names of 120 to 128 characters: the temporary table and the marker of a
// rebuild keep within the server's 128 characters, and the run keeps every row.
TEST_F(RebuildPair, TablesWithNamesUpTo128CharactersAreRebuilt) {
    // 125 leaves a few characters of headroom below the limit, and 128 is the limit itself.
    for (const size_t length : {125u, 128u}) {
        SCOPED_TRACE(length);
        // The name is "Orders" padded with x's to exactly length characters.
        const std::string name = "Orders" + std::string(length - 6, 'x');
        // Builds the table with five short rows when rows is true.
        auto table = [&](const std::string& type, bool rows) {
            std::string s = "CREATE TABLE [dbo].[" + name + "] ([Id] [int] NOT NULL, [Note] " + type + ")\r\nGO\r\n";
            if (rows)
                for (int i = 1; i <= 5; ++i)
                    s += "INSERT INTO [dbo].[" + name + "] VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) +
                         "')\r\n";
            return s;
        };
        const std::string tag = "Long" + std::to_string(length);
        // A wider varchar on the source forces a rebuild of the long-named table.
        Use(tag, table("[varchar] (50) NULL", false), table("[varchar] (20) NULL", true));
        const TScriptResult script = S->CreateScript(true, false);
        ASSERT_EQ(script.Entries.size(), 1u);
        // Every bracketed name of the entry fits.
        const std::string& text = script.Entries[0].Script;
        // Walks every '[' to the next ']' and checks that the text between them is at most 128
        // characters, which covers the temporary and marker names built from the long name.
        for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
            const size_t end = text.find(']', at);
            EXPECT_LE(end - at - 1, 128u) << text.substr(at, end - at + 1);
        }
        EXPECT_EQ(Rows(name), 5);
        // The rebuild must finish and keep the five rows.
        const TRunReport report = S->RunSync();
        EXPECT_EQ(report.Outcome, TRunOutcome::Completed) << ::testing::PrintToString(Log);
        EXPECT_EQ(Rows(name), 5);
        EXPECT_TRUE(Equal(name));
    }
}

TEST_F(SmallPair, DefaultOptionsKeepTheDestinationsPermissionsOnRebuiltObjects) {
    // The destination has grants and a deny on T and a grant on V. The source has no permissions
    // at all, and both objects differ, so both are rebuilt.
    Make("CREATE TABLE dbo.T (a int NULL, b int NULL)\r\nGO\r\nCREATE VIEW dbo.V AS SELECT a, b FROM dbo.T\r\nGO\r\n",
         "CREATE TABLE dbo.T (a int NULL)\r\nGO\r\nINSERT INTO dbo.T (a) VALUES (7)\r\nGO\r\n"
         "GRANT SELECT, INSERT ON dbo.T TO public\r\nGO\r\nDENY DELETE ON dbo.T TO public\r\nGO\r\n"
         "CREATE VIEW dbo.V AS SELECT a FROM dbo.T\r\nGO\r\nGRANT SELECT ON dbo.V TO public\r\nGO\r\n");
    // Refreshes the destination's list of the kind, selects the object and scripts its permissions
    // only.
    auto permissions = [this](TObjectKind k, const std::string& name) {
        auto& dst = S->DstObjects(k);
        dst.RefreshList();
        dst.SetObjectName(name);
        return dst.Script(ScriptFlag::ObjectPermissions, Script2Flag::AnsiFile);
    };
    const std::string tableBefore = permissions(TObjectKind::okTable, "T");
    const std::string viewBefore = permissions(TObjectKind::okView, "V");
    // Both objects must start with permissions, or keeping them would prove nothing.
    ASSERT_NE(tableBefore.find("DENY"), std::string::npos) << tableBefore;
    ASSERT_NE(viewBefore.find("GRANT"), std::string::npos) << viewBefore;
    // Neither permission option is on by default.
    ASSERT_FALSE(S->Options.chkObjectPermissions || S->Options.chkUseDestPermissions);
    S->CompareByStructure();
    ASSERT_EQ(S->RunSync().Outcome, TRunOutcome::Completed) << ::testing::PrintToString(Log);
    S->CompareByStructure();
    for (TObjectKind k : {TObjectKind::okTable, TObjectKind::okView})
        for (auto& row : S->Rows(k)) EXPECT_TRUE(row.Equal) << row.SrcName;
    // The rebuild left the destination's permissions exactly as they were.
    EXPECT_EQ(permissions(TObjectKind::okTable, "T"), tableBefore);
    EXPECT_EQ(permissions(TObjectKind::okView, "V"), viewBefore);

    // "Object Permissions" on keeps its meaning: the source's (none) replace them.
    S->Options.chkViewsObjectPermissions = true;
    const auto src = S->SrcConnect().Connection()->Databases().Item("PairSrc");
    // Reordering the view's columns on the source makes V differ again, so the next run rebuilds
    // it.
    src->ExecuteImmediate("DROP VIEW dbo.V\r\nGO\r\nCREATE VIEW dbo.V AS SELECT b, a FROM dbo.T\r\n",
                          ExecMode::StopOnError);
    S->CompareByStructure();
    ASSERT_EQ(S->RunSync().Outcome, TRunOutcome::Completed) << ::testing::PrintToString(Log);
    // No grant is left on the rebuilt view.
    EXPECT_EQ(permissions(TObjectKind::okView, "V").find("GRANT"), std::string::npos);
}

TEST_F(SandboxSession, IncompleteSnapshotSourceCanBeLookedAtButNotSynchronised) {
    ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1"));
    S->UseSourceObjectsAsRows();
    // Orders without the Customers its foreign key references.
    for (TObjectKind k : AllObjectKinds) S->RemoveRows(k, [](const TCompareRow& r) { return r.SrcName != "Orders"; });
    const std::string file = (Dir / "orders.sss").string();
    // The snapshot holds Orders alone, without the Customers table its key needs.
    ASSERT_TRUE(S->CreateSnapshot(file));
    // The destination's database file is read so the end of the test can show nothing was written
    // to it.
    const std::string before = qm::testing::ReadFile(Dir / "SalesV1.sql");

    // The restore returns true even though nothing was created, and the session marks the snapshot
    // as incomplete.
    EXPECT_TRUE(S->RestoreSnapshot(file));
    EXPECT_TRUE(S->SnapshotIncomplete());
    const TRestoreReport& report = S->RestoreReport();
    EXPECT_EQ(report.Restored, 0);
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_EQ(report.Failures[0].Name, "Orders");
    // The failure's reason names the referenced table that was missing.
    EXPECT_NE(report.Failures[0].Reason.find("Customers"), std::string::npos) << report.Failures[0].Reason;

    S->CompareByStructure();
    // Views still get rows, all of them destination-only, so the incomplete source can still be
    // looked at.
    EXPECT_FALSE(S->Rows(TObjectKind::okView).empty());
    for (TObjectKind k : {TObjectKind::okView, TObjectKind::okStoredProc, TObjectKind::okUDF}) {
        EXPECT_TRUE(S->KindMissingFromSource(k));
        // No row of a kind missing from the source is ticked.
        for (auto& r : S->Rows(k)) EXPECT_FALSE(r.Checked) << r.DstName;
    }
    // Ticked by hand: still nothing runs.
    for (size_t i = 0; i < S->Rows(TObjectKind::okView).size(); ++i) S->SetChecked(TObjectKind::okView, i, true);
    Log.clear();
    // With an incomplete snapshot as source, ticked rows still run nothing.
    EXPECT_EQ(S->Sync(), TRunOutcome::NotRun);
    ASSERT_FALSE(Log.empty());
    EXPECT_NE(Log.back().find("synchronisation from it is refused"), std::string::npos) << Log.back();
    // The destination's file is byte for byte as it was before the restore.
    EXPECT_EQ(qm::testing::ReadFile(Dir / "SalesV1.sql"), before);
}
