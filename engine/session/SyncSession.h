#pragma once
// One synchronisation session: the two connections, the object collections,
// comparers, generators and the snapshot component, the option values, and
// the workflows of the main window that do not depend on widgets. The GUI and
// the command line are two thin drivers of this class.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/compare/SQLDBOCompare.h"
#include "engine/exec/SQLDatabase.h"
#include "engine/exec/Snapshot.h"
#include "engine/server/SQLConnect.h"
#include "engine/server/SQLDBO.h"
#include "engine/session/MacroRunner.h"
#include "engine/session/Options.h"
#include "engine/session/RunContext.h"
#include "engine/sync/SQLDBOSync.h"
#include "engine/sync/SQLTablesSync.h"

namespace qm {

class TObjectModelFactory;

// A macro's run-time error while a script is generated: the workflow stops
// before anything runs.
struct EMacroFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a list-view row holds: the comparison record and its check box.
struct TCompareRow {
    std::string SrcName;
    std::string DstName;
    bool Equal = false;
    bool SystemObject = false;
    bool Checked = false;
};

class TSyncSession : public TSQLBaseClass {
public:
    explicit TSyncSession(IObjectModelFactory* Factory = nullptr);
    ~TSyncSession() override;

    // Owned components.
    TSQLConnect& SrcConnect() { return *SrcConnect_; }
    TSQLConnect& DstConnect() { return *DstConnect_; }
    TSQLDBO& SrcObjects(TObjectKind Kind) { return *SrcObjects_[Index(Kind)]; }
    TSQLDBO& DstObjects(TObjectKind Kind) { return *DstObjects_[Index(Kind)]; }
    TSQLDBOCompare& Comparer(TObjectKind Kind) { return *Comparers_[Index(Kind)]; }
    TSQLDBOSync& Generator(TObjectKind Kind) { return *Generators_[Index(Kind)]; }
    TSnapshot& Snapshot() { return *Snapshot_; }

    // Working state.
    TOptions Options;
    std::string ExeDir;       // folder of the program, ending with a separator
    std::string OptionsFile;  // ExeDir + "options.ini" unless set otherwise
    const std::string& SrcDBName() const { return SrcDBName_; }
    const std::string& DstDBName() const { return DstDBName_; }
    bool SourceIsSnapshot = false;
    std::string SnapshotPath;
    // The file the source was last restored from (empty when none).
    const std::string& RestoredFile() const { return RestoredFile_; }
    // What the last restore of a snapshot source did.
    const TRestoreReport& RestoreReport() const { return Snapshot_->LastRestore(); }
    // A snapshot source whose restore left objects out: its lists can be
    // looked at, but nothing is synchronised from it.
    bool SnapshotIncomplete() const { return SourceIsSnapshot && !Snapshot_->LastRestore().Complete(); }
    // True when the source is a snapshot that holds no object of the kind: the
    // destination's objects of that kind are then not "only in the
    // destination", and none of their rows is ticked or scripted.
    bool KindMissingFromSource(TObjectKind Kind) const {
        return SourceIsSnapshot && !Snapshot_->LastRestore().Holds(Kind);
    }
    TSQLScriptList& ScriptList() { return ScriptList_; }
    // The rows of a kind as the last comparison left them; changed only by the
    // methods below and by the workflows that fill them.
    const std::vector<TCompareRow>& Rows(TObjectKind Kind) const { return Rows_[Index(Kind)]; }
    // Ticks or unticks one row; false when Row is out of range or a workflow
    // runs (as RemoveRows and SetObjectState do nothing then).
    bool SetChecked(TObjectKind Kind, size_t Row, bool Checked);
    // Drops the rows for which Drop returns true (a name filter of the driver).
    void RemoveRows(TObjectKind Kind, const std::function<bool(const TCompareRow&)>& Drop);
    // How the rows of a kind were last compared (the "Equal" column's texts).
    bool ComparedByStructure(TObjectKind Kind) const { return ByStructure_[Index(Kind)]; }

    // Macros: the runner and the text compiled at each script creation.
    TMacroRunner* Macros = nullptr;
    std::string MacroText;

    // The run context: event sink, user questions, cancel flag.
    TRunContext& Context() { return Context_; }
    // Any thread: asks the running workflow to stop at its next checkpoint.
    void RequestCancel() { Context_.Cancel.Request(); }
    // True while a workflow runs; a second one started meanwhile is refused.
    bool Busy() const { return Busy_.load(); }

    // Asks "Are you sure you want execute synchronization process?"; true goes
    // on. Used when the context has no Questions.
    std::function<bool(const std::string& Question)> OnConfirm;
    // Status bar phases ("Comparing tables", ...): panel 0, empty clears. The
    // context's event sink gets them too, with the typed phase.
    std::function<void(const std::string& Phase)> OnPhase;
    // Captions of the two list-view columns after a database is selected.
    std::string SrcCaption = "Source objects";
    std::string DstCaption = "Destination objects";

    // Options.
    void LoadOptions(const std::string& FileName = "");
    void SaveOptions(const std::string& FileName = "");
    int64_t GetCompareType(int Kind) const { return Options.GetCompareType(Kind); }
    int64_t GetCompareType2(int Kind) const { return Options.GetCompareType2(Kind); }
    int64_t GetCompareType(TObjectKind Kind) const { return Options.GetCompareType(Kind); }
    int64_t GetCompareType2(TObjectKind Kind) const { return Options.GetCompareType2(Kind); }

    // Database selection.
    void SetSrcDatabase(const std::string& Name);
    bool SetDstDatabase(const std::string& Name);
    bool CreateDatabase(const std::string& Name);

    // The connection flow without its dialog: logs both sides in, restores a
    // snapshot source when SnapshotPath is set, selects both databases (creating
    // a missing destination when CreateMissingDestination is set, as the dialog
    // does after asking). False, with a log line, when a side cannot connect or
    // a database is missing, when cancelled (a restored snapshot is dropped
    // again) and when another workflow runs.
    bool ConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase);
    bool CreateMissingDestination = true;
    // Why the last ConnectDatabases failed, when one reason says it (a missing
    // database, a destination that could not be created, a login refused); else empty.
    std::string ConnectError;

    // Compare workflow. Each kind's rows are refilled as its comparison ends;
    // a cancelled or failed kind keeps no rows.
    TCompareResult CompareByName();
    TCompareResult CompareByStructure();
    TCompareResult Compare(TCompareMode Mode) {
        return Mode == TCompareMode::ByName ? CompareByName() : CompareByStructure();
    }
    void CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, int Mode);
    void CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, TCompareMode Mode);
    void SetObjectState(TObjectKind Kind, bool Checked);
    // Rows of every non-system source object of the switched-on kinds, for a
    // snapshot taken without a destination.
    void UseSourceObjectsAsRows();
    // The two scripts of a row, as the code views show them. Both empty while
    // a workflow runs; a side that cannot be scripted is empty, with a log line.
    std::pair<std::string, std::string> RowScripts(TObjectKind Kind, const TCompareRow& Row);

    // Script creation: the entries go to ScriptList() too.
    TScriptResult CreateScript(bool WithFrame, bool AllRows);
    // The text of CreateScript; empty when it did not finish.
    std::string CreateSyncScript(bool WithFrame, bool AllRows);
    void FillSyncList(TObjectKind Kind, TDBOCompareList& List, bool AllRows);
    std::string EmulateScriptExecution();
    // The entries of the last dependency check: in success order, then those
    // that never succeeded on the trial database, in script order. Null when
    // no check ran or its trial database could not be created.
    TSQLScriptList* DependencyList() { return DependencyList_.get(); }

    // Synchronisation run and snapshot commands. The report names what ran,
    // what failed (with the server's text) and, after a cancel, what did not run.
    bool BackupDB();
    // Reads only: what a run of the ticked rows would lose on the destination
    // (rows of rebuilt tables per column, objects dropped, permissions not
    // kept). A run makes the same check before its confirmation and its
    // backup, and always asks when the report is not empty.
    TLossCheckResult CheckLoss();
    // A run. Accepted: a report the caller made with CheckLoss and the user
    // accepted; the run then shows it instead of checking again.
    TRunReport RunSync(const TLossReport* Accepted = nullptr);
    TRunOutcome Sync() { return RunSync().Outcome; }
    // Runs Text as one request. Its loss check covers the ticked rows, the
    // rows Text was made from when it is the generated script.
    TRunReport RunScriptText(const std::string& Text, const TLossReport* Accepted = nullptr);
    TRunOutcome ExecSyncScript(const std::string& Text) { return RunScriptText(Text).Outcome; }
    // Runs Text batch by batch on the destination, as a client such as
    // sqlcmd sends it: unless ContinueOnError, it stops at the first batch
    // the server does not accept. A transaction the script holds open when it
    // stops or ends is rolled back. SomeFailed when a batch failed or the
    // script left a transaction open; Batches tells which and what stays.
    TRunReport RunScriptBatches(const std::string& Text, bool ContinueOnError, const TLossReport* Accepted = nullptr);
    // A cancelled or failed save leaves no file behind, and an older file as it was.
    // Stores an entry for every row the session holds (see SaveSourceSnapshot).
    TSnapshotResult SaveSnapshot(const std::string& FileName);
    // The snapshot of the source as it is: every non-system object of the
    // switched-on kinds that Keep accepts (all when Keep is empty), whatever the
    // compared rows hold, so no destination-only row becomes a drop script in
    // the file. The compared rows are left as they were. The window and the
    // command line both save through this.
    TSnapshotResult SaveSourceSnapshot(const std::string& FileName,
                                       const std::function<bool(TObjectKind, const std::string&)>& Keep = {});
    bool CreateSnapshot(const std::string& FileName) { return SaveSnapshot(FileName).Status == TWorkflowStatus::Done; }
    // Restores the file as the source; a cancelled restore drops the scratch
    // database it created.
    TSnapshotResult LoadSnapshotSource(const std::string& FileName);
    bool RestoreSnapshot(const std::string& FileName) {
        return LoadSnapshotSource(FileName).Status == TWorkflowStatus::Done;
    }
    // Restores a snapshot file with the snapshot component (on its own
    // connection); marks its scratch database for dropping at exit when the
    // restore created one.
    bool LoadSnapshot(const std::string& FileName);

    // Drops a restored snapshot's scratch database and logs both sides out.
    // The window calls it while it closes ("Removing temporary files"); the
    // destructor only disconnects.
    void Close();

    // The backup file and folder the run would use.
    std::string BackupFileName() const;
    std::string BackupFolder() const;
    std::string BackupDirectory;  // where backups go; empty for the program's folders

private:
    std::string CreateFailure_;  // the server's text when CreateDatabase failed
    class TBusyGuard;
    static size_t Index(TObjectKind Kind) { return static_cast<size_t>(Kind); }
    void Wire(TSQLBaseClass& Component, bool Log, bool Process, bool Progress);
    void WireConnection(TSQLConnect& Connection);
    void Phase(const std::string& Text);
    void SetWhere(TRunPhase Phase, std::optional<TObjectKind> Kind = std::nullopt);
    // The session's own events: the legacy callbacks and the context's sink.
    void Log(const std::string& Message);
    void Error(const std::string& ProgramMessage, const std::string& SystemMessage);
    void Process(const std::string& Message);
    void Progress(int Pos);
    // Runs a workflow body: a cancel or an exception becomes the result's
    // status and message, never an exception for the caller.
    template <class R, class F>
    void Guarded(R& Result, F&& Body);
    bool DoConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase);
    void DoCompare(TCompareMode Mode, TCompareResult& Result);
    // GuardRebuilds: tables are rebuilt with the check of their copy (off for a
    // snapshot, whose entries the snapshot check reads piece by piece).
    void DoCreateScript(bool WithFrame, bool AllRows, TScriptResult& Result, bool GuardRebuilds = true);
    void FillRows(TObjectKind Kind, const TDBOCompareList& List, bool ByStructure);
    void BindMacros(bool On);
    std::shared_ptr<IDatabase> DstDatabase();
    bool Confirmed(const TLossReport& Loss);
    bool MayRun(TRunReport& Report, const TLossReport* Accepted);
    void DoCheckLoss(TLossReport& Report);
    // The user-defined types the source tables of a run use (the ticked rows,
    // or all with AllRows): those the script must create first, and those it
    // cannot. ForSnapshot takes the destination to have none.
    struct TTypePlan {
        std::vector<TUserDataType> Create;
        std::vector<TMissingType> Missing;
    };
    TTypePlan PlanUserTypes(bool AllRows, bool ForSnapshot);
    // False when a run replaces the destination object's permissions with the source's.
    bool KeepsDestPermissions(TObjectKind Kind) const;
    void DropRestoredSnapshot();

    // The factory made for this session when none was given: the options'
    // ODBC driver reaches the servers through it. Declared first, so that it
    // outlives the connections.
    std::unique_ptr<TObjectModelFactory> OwnFactory_;
    std::unique_ptr<TSQLConnect> SrcConnect_, DstConnect_;
    std::array<std::unique_ptr<TSQLDBO>, 4> SrcObjects_, DstObjects_;
    std::array<std::unique_ptr<TSQLDBOCompare>, 4> Comparers_;
    std::array<std::unique_ptr<TSQLDBOSync>, 4> Generators_;
    std::unique_ptr<TSnapshot> Snapshot_;
    IObjectModelFactory* Factory_;
    std::string SrcDBName_, DstDBName_;
    std::string RestoredFile_;
    std::array<std::vector<TCompareRow>, 4> Rows_;
    std::array<bool, 4> ByStructure_{};
    TSQLScriptList ScriptList_;
    bool ScriptForSnapshot_ = false;  // the script being made goes into a snapshot file
    std::unique_ptr<TSQLScriptList> DependencyList_;
    std::vector<TScriptFailure> GenerationFailures_;  // reported by the generators in the last script creation
    std::string Generating_;                          // the object a generator works on
    std::vector<TScriptFailure> TrialFailures_;       // entries that failed the last dependency check
    TRunContext Context_;
    std::atomic<bool> Busy_{false};
    mutable std::string BackupName_;  // the name of the coming backup, once announced
    TEventInfo Where_;                // the phase and kind the events of the running step carry
};

}  // namespace qm
