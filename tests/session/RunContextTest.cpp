// Cancel, busy refusal, results and the typed events of the session's workflows, on
// copies of the sample sandbox databases.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/session/SyncSession.h"
#include "macros/MacroHooks.h"
#include "tests/support/TestFiles.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

// Records the events and lets a test act at one of them.
struct TRecorder : TRunEvents {
    // What names the callback. For "error" the two strings are joined by a tab, and for "progress"
    // Text is the position in decimal.
    struct TEvent {
        std::string What;  // "error", "log", "process", "progress", "phase"
        TEventInfo Info;
        std::string Text;
    };
    std::vector<TEvent> Events;
    // An optional hook run after each event is stored, on the thread that raised it. Tests use it
    // to cancel or to call the session in the middle of a workflow.
    std::function<void(const TEvent&)> At;

    void Add(const char* what, const TEventInfo& info, const std::string& text) {
        Events.push_back({what, info, text});
        if (At) At(Events.back());
    }
    void OnError(const TEventInfo& i, const std::string& p, const std::string& s) override {
        Add("error", i, p + "\t" + s);
    }
    void OnLog(const TEventInfo& i, const std::string& m) override { Add("log", i, m); }
    void OnProcess(const TEventInfo& i, const std::string& m) override { Add("process", i, m); }
    void OnProgress(const TEventInfo& i, int pos) override { Add("progress", i, std::to_string(pos)); }
    void OnPhase(const TEventInfo& i, const std::string& c) override { Add("phase", i, c); }
    // The texts of the log events, in the order they came.
    std::vector<std::string> Logs() const {
        std::vector<std::string> r;
        for (auto& e : Events)
            if (e.What == "log") r.push_back(e.Text);
        return r;
    }
};

// Works on the sample folder, with snapshots written inside it and every event going to Rec. Both
// sides use the sandbox server with every object kind switched on.
struct CancelSession : ::testing::Test {
    qm::testing::TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    // This binds to Folder's path. It is declared after Folder, so Folder is built first.
    const fs::path& Dir = Folder.Path;
    std::unique_ptr<TSyncSession> S;
    TRecorder Rec;

    void SetUp() override {
        S = std::make_unique<TSyncSession>();
        S->ExeDir = Dir.string() + "/";
        S->Snapshot().SnapshotFolder = (Dir / "Snapshot").string();
        S->Context().Events = &Rec;
        for (auto* c : {&S->SrcConnect(), &S->DstConnect()}) {
            c->Server = Folder.SandboxServer();
            c->NTAuth = true;
        }
        for (TObjectKind k : AllObjectKinds) S->Options.KindSwitch(k) = true;
    }
    // Closing the session also removes a restored snapshot database, so tests do not leave scratch
    // databases behind.
    void TearDown() override {
        if (S) S->Close();
    }
    void Connect() {
        ASSERT_TRUE(S->ConnectDatabases("SalesV2", "SalesV1")) << ::testing::PrintToString(Rec.Logs());
        ASSERT_EQ(S->CompareByStructure().Status, TWorkflowStatus::Done);
    }
    // Cancel at the first event that matches.
    void CancelAt(std::function<bool(const TRecorder::TEvent&)> When) {
        // The done flag lives in the mutable lambda, so only the first matching event requests a
        // cancel. Calling CancelAt again installs a new hook with done reset.
        Rec.At = [this, When, done = false](const TRecorder::TEvent& e) mutable {
            if (!done && When(e)) {
                done = true;
                S->RequestCancel();
            }
        };
    }
    // True when any file under Dir, at any depth, has a name starting with prefix. rfind with
    // position 0 is a starts-with test.
    bool Databases(const std::string& prefix) {
        for (auto& e : fs::recursive_directory_iterator(Dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Rows per table of a database file, as the server would load it.
    std::map<std::string, size_t> TableRows(const std::string& db) {
        auto loaded = sandbox::LoadDatabaseFile((Dir / (db + ".sql")).string(), db);
        std::map<std::string, size_t> rows;
        for (size_t i = 0; i < loaded->Schema.Tables.size(); ++i)
            rows[loaded->Schema.Tables[i].Name] = loaded->TableData(static_cast<int>(i)).Rows().size();
        return rows;
    }
};

// Builds a predicate for progress events of one phase. Without a kind it matches every kind in
// that phase.
auto ProgressIn(TRunPhase phase, std::optional<TObjectKind> kind = std::nullopt) {
    return [phase, kind](const TRecorder::TEvent& e) {
        return e.What == "progress" && e.Info.Phase == phase && (!kind || e.Info.Kind == kind);
    };
}

}  // namespace

// Cancelling at the first view progress keeps the finished table results. The views are marked as
// run but keep no rows, and stored procedures never start.
TEST_F(CancelSession, CompareStopsAtATickAndKeepsNoHalfKind) {
    Connect();
    CancelAt(ProgressIn(TRunPhase::Compare, TObjectKind::okView));
    TCompareResult r = S->CompareByStructure();
    EXPECT_EQ(r.Status, TWorkflowStatus::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled");
    EXPECT_TRUE(r.Of(TObjectKind::okTable).Ran);
    EXPECT_GT(r.Of(TObjectKind::okTable).Rows, 0);
    EXPECT_FALSE(S->Rows(TObjectKind::okTable).empty());
    EXPECT_TRUE(r.Of(TObjectKind::okView).Ran);
    EXPECT_TRUE(S->Rows(TObjectKind::okView).empty());
    EXPECT_FALSE(r.Of(TObjectKind::okStoredProc).Ran);
    EXPECT_FALSE(S->Busy());
    // The request is spent: the next comparison runs to its end.
    Rec.At = nullptr;
    EXPECT_EQ(S->CompareByStructure().Status, TWorkflowStatus::Done);
    EXPECT_FALSE(S->Rows(TObjectKind::okView).empty());
}

TEST_F(CancelSession, ScriptCreationStopsWithCancelledAndNoText) {
    Connect();
    CancelAt(ProgressIn(TRunPhase::Script, TObjectKind::okView));
    TScriptResult r = S->CreateScript(true, false);
    EXPECT_EQ(r.Status, TWorkflowStatus::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled");
    EXPECT_TRUE(r.Text.empty());
    // A cancelled CreateScript does not block a later CreateSyncScript, whose text must begin with
    // the use line for the destination.
    EXPECT_EQ(S->CreateSyncScript(true, false).rfind("use [SalesV1]", 0), 0u);
}

TEST_F(CancelSession, SyncRunStopsBetweenEntriesAndReportsWhatDidNotRun) {
    // Row counts are taken before connecting, so they are compared against the destination as it
    // was on disk.
    const auto before = TableRows("SalesV1");
    Connect();
    S->Options.chkSyncConfirmation = false;
    // The first entry has committed when its name is reported.
    CancelAt([](const TRecorder::TEvent& e) {
        return e.What == "process" && e.Info.Phase == TRunPhase::Sync && !e.Text.empty();
    });
    TRunReport r = S->RunSync();
    EXPECT_EQ(r.Outcome, TRunOutcome::Cancelled);
    EXPECT_EQ(r.Message, "Cancelled");
    EXPECT_EQ(r.RanCount(), 1);
    ASSERT_FALSE(r.NotRun.empty());
    EXPECT_EQ(static_cast<int>(r.NotRun.size()), S->ScriptList().Count());
    const auto logs = Rec.Logs();
    // Each entry that did not run leaves a log line holding a tab and its name.
    EXPECT_NE(std::find(logs.begin(), logs.end(), "\t" + r.NotRun.back().Name), logs.end())
        << ::testing::PrintToString(logs);
    // The destination loads, and every table it had keeps every row.
    const auto after = TableRows("SalesV1");
    for (auto& [table, rows] : before) {
        ASSERT_TRUE(after.count(table)) << table;
        EXPECT_EQ(after.at(table), rows) << table;
    }
    // No table named with the sync_tmp_ prefix may remain in the destination.
    for (auto& [table, rows] : after) EXPECT_NE(table.rfind("sync_tmp_", 0), 0u) << table;
    // What did not run runs on the next attempt.
    Rec.At = nullptr;
    // A fresh comparison is needed before the remaining entries run to completion.
    ASSERT_EQ(S->CompareByStructure().Status, TWorkflowStatus::Done);
    EXPECT_EQ(S->RunSync().Outcome, TRunOutcome::Completed);
}

// A cancelled save must leave an existing file's bytes untouched and must not create a new file.
// It also leaves no .tmp file and no scratch database behind.
TEST_F(CancelSession, SnapshotSaveWritesNoFileAndLeavesAnOlderOneAsItWas) {
    Connect();
    const std::string older = (Dir / "older.sss").string();
    ASSERT_EQ(S->SaveSnapshot(older).Status, TWorkflowStatus::Done);
    const std::string bytes = qm::testing::ReadFile(older);
    ASSERT_FALSE(bytes.empty());
    const std::string fresh = (Dir / "fresh.sss").string();
    for (const std::string& file : {older, fresh}) {
        // Each save gets its own one-shot cancel, since the previous hook has already fired.
        CancelAt(ProgressIn(TRunPhase::Script, TObjectKind::okView));
        TSnapshotResult r = S->SaveSnapshot(file);
        EXPECT_EQ(r.Status, TWorkflowStatus::Cancelled) << file;
        EXPECT_FALSE(Databases("quillmere_")) << file;
    }
    EXPECT_EQ(qm::testing::ReadFile(older), bytes);
    EXPECT_FALSE(fs::exists(fresh));
    for (auto& e : fs::directory_iterator(Dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(CancelSession, RestoreLeavesNoScratchDatabase) {
    Connect();
    const std::string file = (Dir / "snap.sss").string();
    ASSERT_EQ(S->SaveSnapshot(file).Status, TWorkflowStatus::Done);
    // Cancelled while its objects are restored: as a source, and through the
    // connection flow.
    CancelAt(ProgressIn(TRunPhase::RestoreSnapshot));
    TSnapshotResult r = S->LoadSnapshotSource(file);
    EXPECT_EQ(r.Status, TWorkflowStatus::Cancelled);
    EXPECT_FALSE(Databases("quillmere_"));
    // A cancelled restore does not switch the source to the snapshot.
    EXPECT_FALSE(S->SourceIsSnapshot);

    CancelAt(ProgressIn(TRunPhase::RestoreSnapshot));
    // With SnapshotPath set and no source name, the connection flow restores the snapshot as the
    // source, and the cancel makes ConnectDatabases fail.
    S->SnapshotPath = file;
    EXPECT_FALSE(S->ConnectDatabases("", "SalesV1"));
    EXPECT_FALSE(Databases("quillmere_"));
}

TEST_F(CancelSession, CloseDropsARestoredSnapshot) {
    Connect();
    const std::string file = (Dir / "snap.sss").string();
    ASSERT_EQ(S->SaveSnapshot(file).Status, TWorkflowStatus::Done);
    ASSERT_EQ(S->LoadSnapshotSource(file).Status, TWorkflowStatus::Done);
    EXPECT_TRUE(Databases("quillmere_SalesV2"));
    S->Close();
    EXPECT_FALSE(Databases("quillmere_"));
    // Close must announce its cleanup as a phase event in the Close phase.
    bool removing = false;
    for (auto& e : Rec.Events)
        if (e.What == "phase" && e.Text == "Removing temporary files" && e.Info.Phase == TRunPhase::Close)
            removing = true;
    EXPECT_TRUE(removing);
}

// At the first Compare progress event, every other workflow and each row operation is tried once
// and must be refused. The outer comparison still finishes.
TEST_F(CancelSession, ASecondWorkflowOnABusySessionIsRefused) {
    Connect();
    const std::string file = (Dir / "x.sss").string();
    // The row is copied, and its scripts are checked as non-empty beforehand, so an empty pair
    // during the busy period proves a refusal.
    const TCompareRow row = S->Rows(TObjectKind::okTable).at(0);
    ASSERT_FALSE(S->RowScripts(TObjectKind::okTable, row).first.empty());
    std::vector<std::pair<std::string, bool>> refused;
    Rec.At = [&](const TRecorder::TEvent& e) {
        // Once refused is filled, later events skip the block, so each call is made only once.
        if (!refused.empty() || e.What != "progress" || e.Info.Phase != TRunPhase::Compare) return;
        EXPECT_TRUE(S->Busy());
        refused = {
            {"compare by name", S->CompareByName().Status == TWorkflowStatus::Refused},
            {"compare by structure", S->CompareByStructure().Status == TWorkflowStatus::Refused},
            {"script", S->CreateScript(true, false).Status == TWorkflowStatus::Refused},
            {"sync", S->RunSync().Outcome == TRunOutcome::Refused},
            {"script text", S->RunScriptText("select 1").Outcome == TRunOutcome::Refused},
            {"snapshot save", S->SaveSnapshot(file).Status == TWorkflowStatus::Refused},
            {"snapshot restore", S->LoadSnapshotSource(file).Status == TWorkflowStatus::Refused},
            {"connect", !S->ConnectDatabases("SalesV2", "SalesV1")},
            {"tick", !S->SetChecked(TObjectKind::okTable, 0, false)},
            {"row scripts", S->RowScripts(TObjectKind::okTable, row) == std::pair<std::string, std::string>()},
        };
    };
    TCompareResult r = S->CompareByStructure();
    EXPECT_EQ(r.Status, TWorkflowStatus::Done);
    ASSERT_FALSE(refused.empty());
    for (auto& [what, ok] : refused) EXPECT_TRUE(ok) << what;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(S->Busy());
    // Once the comparison ends the session is free, and ticking succeeds again.
    EXPECT_TRUE(S->SetChecked(TObjectKind::okTable, 0, false));
}

TEST_F(CancelSession, EventsCarryTheirPhaseAndKind) {
    Connect();
    Rec.Events.clear();
    S->CompareByStructure();
    std::vector<std::pair<std::string, TObjectKind>> captions;
    for (auto& e : Rec.Events) {
        EXPECT_EQ(e.Info.Phase, TRunPhase::Compare) << e.What << " " << e.Text;
        if (e.What == "phase" && !e.Text.empty()) {
            ASSERT_TRUE(e.Info.Kind.has_value());
            captions.push_back({e.Text, *e.Info.Kind});
        }
        if (e.What == "progress") {
            EXPECT_TRUE(e.Info.Kind.has_value());
        }
    }
    // Each kind's caption event carries that kind, and they come in the order tables, views,
    // stored procedures, UDFs.
    EXPECT_EQ(captions, (std::vector<std::pair<std::string, TObjectKind>>{
                            {"Comparing tables", TObjectKind::okTable},
                            {"Comparing views", TObjectKind::okView},
                            {"Comparing Stored Procedures", TObjectKind::okStoredProc},
                            {"Comparing UDFs", TObjectKind::okUDF}}));
}

// The hook's loop never ends by itself, so only a cancel from another thread can stop it. The stop
// must be logged once, because the hook is disabled for the rest of the run.
TEST_F(CancelSession, AMacroInAnEndlessLoopIsStoppedAndItsHookDisabled) {
    TMacroHooks hooks;
    std::vector<std::string> hookLog;
    hooks.OnLog = [&](const std::string& m) {
        hookLog.push_back(m);
    };
    S->Macros = &hooks;
    S->Options.chkScripterOn = true;
    S->MacroText =
        "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\n"
        "var i: Integer;\nbegin\n  i := 0;\n  while True do i := (i + 1) mod 7;\nend;\n";
    Connect();
    // Another thread asks while the first hook call loops; the hook is
    // entered right after its object is reported.
    std::thread stopper;
    // The joinable check starts at most one stopper thread. That thread cancels 50 ms after the
    // first scripted object is reported.
    Rec.At = [&](const TRecorder::TEvent& e) {
        if (stopper.joinable() || e.What != "process" || e.Info.Phase != TRunPhase::Script || e.Text.empty()) return;
        stopper = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            S->RequestCancel();
        });
    };
    TScriptResult r = S->CreateScript(true, false);
    // The thread is joined before the checks, because it uses this.
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_EQ(r.Status, TWorkflowStatus::Cancelled);
    int stopped = 0;
    for (auto& l : hookLog)
        if (l.find("'DoOnGenerateScript' stopped: the run was cancelled") != std::string::npos) ++stopped;
    // Reported once: the hook is off for the rest of the run.
    EXPECT_EQ(stopped, 1) << ::testing::PrintToString(hookLog);
}

// Each entry's script must appear in Text after the previous entry's. The names must follow
// DependencyList when dependencies are checked, and ScriptList otherwise.
TEST_F(CancelSession, ScriptEntriesAreTheBodyInItsOrder) {
    Connect();
    for (bool check : {false, true}) {
        S->Options.chkCheckDependences = check;
        const TScriptResult r = S->CreateScript(true, false);
        ASSERT_EQ(r.Status, TWorkflowStatus::Done);
        ASSERT_FALSE(r.Entries.empty());
        size_t at = 0;
        for (const TExecScript& e : r.Entries) {
            // Searching from at means each entry must lie wholly after the previous one.
            const size_t p = r.Text.find(e.Script, at);
            ASSERT_NE(p, std::string::npos) << e.Name;
            at = p + e.Script.size();
        }
        const TSQLScriptList& order = check ? *S->DependencyList() : S->ScriptList();
        ASSERT_EQ(static_cast<int>(r.Entries.size()), order.Count());
        for (size_t i = 0; i < r.Entries.size(); ++i) EXPECT_EQ(r.Entries[i].Name, order[static_cast<int>(i)].Name);
    }
}
