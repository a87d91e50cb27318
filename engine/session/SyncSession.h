#pragma once
// One synchronisation session: the two connections, the object collections,
// comparers, generators and the snapshot component, the option values, and
// the workflows of the main window that do not depend on widgets. The GUI and
// the command line are two thin drivers of this class.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/compare/SQLDBOCompare.h"
#include "engine/exec/SQLDatabase.h"
#include "engine/exec/Snapshot.h"
#include "engine/server/SQLConnect.h"
#include "engine/server/SQLDBO.h"
#include "engine/session/MacroRunner.h"
#include "engine/session/Options.h"
#include "engine/sync/SQLDBOSync.h"
#include "engine/sync/SQLTablesSync.h"

namespace qm {

// How a synchronisation run ended.
enum class TRunOutcome {
    Completed,   // every entry ran
    SomeFailed,  // some entry failed or could not be generated
    NotRun,      // nothing ran: the backup failed or there was nothing to send
    Declined,    // the user said no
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
    std::vector<TCompareRow>& Rows(TObjectKind Kind) { return Rows_[Index(Kind)]; }
    // How the rows of a kind were last compared (the "Equal" column's texts).
    bool ComparedByStructure(TObjectKind Kind) const { return ByStructure_[Index(Kind)]; }

    // Macros: the runner and the text compiled at each script creation.
    TMacroRunner* Macros = nullptr;
    std::string MacroText;

    // Asks "Are you sure you want execute synchronization process?"; true goes on.
    std::function<bool(const std::string& Question)> OnConfirm;
    // Status bar phases ("Comparing tables", ...): panel 0, empty clears.
    std::function<void(const std::string& Phase)> OnPhase;
    // Captions of the two list-view columns after a database is selected.
    std::string SrcCaption = "Source objects";
    std::string DstCaption = "Destination objects";

    // Options.
    void LoadOptions(const std::string& FileName = "");
    void SaveOptions(const std::string& FileName = "");
    int64_t GetCompareType(int Kind) const { return Options.GetCompareType(Kind); }
    int64_t GetCompareType2(int Kind) const { return Options.GetCompareType2(Kind); }

    // Database selection.
    void SetSrcDatabase(const std::string& Name);
    bool SetDstDatabase(const std::string& Name);
    bool CreateDatabase(const std::string& Name);

    // The connection flow without its dialog: logs both sides in, restores a
    // snapshot source when SnapshotPath is set, selects both databases (creating
    // a missing destination when CreateMissingDestination is set, as the dialog
    // does after asking). False, with a log line, when a side cannot connect or
    // a database is missing.
    bool ConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase);
    bool CreateMissingDestination = true;

    // Compare workflow.
    void CompareByName();
    void CompareByStructure();
    void CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, int Mode);
    void SetObjectState(TObjectKind Kind, bool Checked);
    // Rows of every non-system source object of the switched-on kinds, for a
    // snapshot taken without a destination.
    void UseSourceObjectsAsRows();
    // The two scripts of a row, as the code views show them.
    std::pair<std::string, std::string> RowScripts(TObjectKind Kind, const TCompareRow& Row);

    // Script creation.
    std::string CreateSyncScript(bool WithFrame, bool AllRows);
    void FillSyncList(TObjectKind Kind, TDBOCompareList& List, bool AllRows);
    std::string EmulateScriptExecution();
    // The entries of the last dependency check, in success order (may be null).
    TSQLScriptList* DependencyList() { return DependencyList_.get(); }

    // Synchronisation run and snapshot commands.
    bool BackupDB();
    TRunOutcome Sync();
    TRunOutcome ExecSyncScript(const std::string& Text);
    bool CreateSnapshot(const std::string& FileName);
    bool RestoreSnapshot(const std::string& FileName);

    // The backup file and folder the run would use.
    std::string BackupFileName() const;
    std::string BackupFolder() const;

private:
    static size_t Index(TObjectKind Kind) { return static_cast<size_t>(Kind); }
    void Wire(TSQLBaseClass& Component, bool Log, bool Process, bool Progress);
    void Phase(const std::string& Text);
    void FillRows(TObjectKind Kind, const TDBOCompareList& List, bool ByStructure);
    void BindMacros(bool On);
    std::shared_ptr<IDatabase> DstDatabase();
    bool Confirmed();
    // Restores a snapshot file with the snapshot component; marks its scratch
    // database for dropping at exit when the restore created one.
    bool LoadSnapshot(const std::string& FileName);

    std::unique_ptr<TSQLConnect> SrcConnect_, DstConnect_;
    std::array<std::unique_ptr<TSQLDBO>, 4> SrcObjects_, DstObjects_;
    std::array<std::unique_ptr<TSQLDBOCompare>, 4> Comparers_;
    std::array<std::unique_ptr<TSQLDBOSync>, 4> Generators_;
    std::unique_ptr<TSnapshot> Snapshot_;
    IObjectModelFactory* Factory_;
    std::string SrcDBName_, DstDBName_;
    std::array<std::vector<TCompareRow>, 4> Rows_;
    std::array<bool, 4> ByStructure_{};
    TSQLScriptList ScriptList_;
    std::unique_ptr<TSQLScriptList> DependencyList_;
    int GenerationFailures_ = 0;  // failures reported by the generators in the last script creation
};

}  // namespace qm
