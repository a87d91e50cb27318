#include "engine/session/SyncSession.h"

#include <filesystem>

#include "engine/server/TextHelpers.h"
#include "engine/server/odbc/OdbcSettings.h"

namespace qm {

namespace {

const char* ComparePhase(TObjectKind k) {
    switch (k) {
        case TObjectKind::okTable: return "Comparing tables";
        case TObjectKind::okView: return "Comparing views";
        case TObjectKind::okStoredProc: return "Comparing Stored Procedures";
        case TObjectKind::okUDF: return "Comparing UDFs";
    }
    return "";
}

const char* ScriptPhase(TObjectKind k) {
    switch (k) {
        case TObjectKind::okTable: return "Scripting tables";
        case TObjectKind::okView: return "Scripting views";
        case TObjectKind::okStoredProc: return "Scripting stored procedures";
        case TObjectKind::okUDF: return "Scripting UDFs";
    }
    return "";
}

std::string KindPlural(TObjectKind k) {
    switch (k) {
        case TObjectKind::okTable: return "tables";
        case TObjectKind::okView: return "views";
        case TObjectKind::okStoredProc: return "stored procedures";
        case TObjectKind::okUDF: return "user defined functions";
    }
    return "";
}

// Runs a cleanup on every way out of a workflow.
template <class F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

TSyncSession::TSyncSession(IObjectModelFactory* Factory) : Factory_(Factory ? Factory : &DefaultObjectModelFactory()) {
    ExeDir = ProgramFolder();
    OptionsFile = ExeDir + "options.ini";
    SrcConnect_ = std::make_unique<TSQLConnect>(Factory_);
    DstConnect_ = std::make_unique<TSQLConnect>(Factory_);
    for (TObjectKind k : AllObjectKinds) {
        SrcObjects_[Index(k)] = MakeCollection(k);
        DstObjects_[Index(k)] = MakeCollection(k);
        SrcObjects_[Index(k)]->SetConnection(SrcConnect_.get());
        DstObjects_[Index(k)]->SetConnection(DstConnect_.get());
    }
    for (TObjectKind k : AllObjectKinds) Comparers_[Index(k)] = MakeComparer(k);
    for (TObjectKind k : AllObjectKinds) Generators_[Index(k)] = MakeGenerator(k);
    Snapshot_ = std::make_unique<TSnapshot>(Factory_);
    // Only a restored snapshot is left on a server for the session's lifetime;
    // until one is, there is nothing to drop at exit (and no server to ask).
    Snapshot_->DropOnExit = false;

    // The comparers and generators see a connection once it has connected.
    SrcConnect_->OnAfterConnect = [this](TSQLConnect*) {
        for (auto& c : Comparers_) c->SetSrcConnect(SrcConnect_.get());
        for (auto& g : Generators_) g->SetSrcConnect(SrcConnect_.get());
    };
    DstConnect_->OnAfterConnect = [this](TSQLConnect*) {
        for (auto& c : Comparers_) c->SetDstConnect(DstConnect_.get());
        for (auto& g : Generators_) g->SetDstConnect(DstConnect_.get());
    };

    Wire(*SrcConnect_, false, false, false);
    Wire(*DstConnect_, false, false, false);
    for (auto& c : SrcObjects_) Wire(*c, false, false, false);
    for (auto& c : DstObjects_) Wire(*c, false, false, false);
    for (auto& c : Comparers_) Wire(*c, false, true, true);
    for (auto& g : Generators_) {
        Wire(*g, true, true, true);
        // The generators report only failures: a table left out of the script,
        // an object whose fragment could not be made.
        g->OnLog = [this, log = g->OnLog](TSQLBaseClass* sender, const std::string& m) {
            ++GenerationFailures_;
            log(sender, m);
        };
        g->OnError = [this, err = g->OnError](TSQLBaseClass* sender, const std::string& p, const std::string& m) {
            ++GenerationFailures_;
            err(sender, p, m);
        };
    }
    Wire(*Snapshot_, true, true, true);
    Wire(Snapshot_->Connection(), false, false, false);
}

TSyncSession::~TSyncSession() {
    // The snapshot component drops a restored scratch database as it goes.
    Snapshot_.reset();
    for (auto* c : {SrcConnect_.get(), DstConnect_.get()}) {
        try {
            if (c->Connected()) c->Disconnect();
        } catch (const std::exception&) {}
    }
}

void TSyncSession::Wire(TSQLBaseClass& Component, bool Log, bool Process, bool Progress) {
    Component.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
        if (OnError) OnError(this, p, s);
    };
    if (Log)
        Component.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            DoLog(m);
        };
    if (Process)
        Component.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
            DoProcess(m);
        };
    if (Progress)
        Component.OnProgress = [this](TSQLBaseClass*, int pos) {
            if (OnProgress) OnProgress(this, pos);
            ProcessMessages();
        };
}

void TSyncSession::Phase(const std::string& Text) {
    if (OnPhase) OnPhase(Text);
}

void TSyncSession::LoadOptions(const std::string& FileName) {
    Options.Load(IsBlank(FileName) ? OptionsFile : FileName);
    SetOdbcDriverName(Options.OdbcDriver);
}

void TSyncSession::SaveOptions(const std::string& FileName) {
    const std::string f = IsBlank(FileName) ? OptionsFile : FileName;
    if (!Options.Save(f)) DoLog("Couldn't write options to " + f);
}

void TSyncSession::SetSrcDatabase(const std::string& Name) {
    if (SrcConnect_->Connected()) {
        try {
            SrcConnect_->Connection()->Databases().Refresh();
        } catch (const std::exception& e) {
            DoLog(std::string(e.what()));
        }
    }
    for (auto& c : SrcObjects_) c->SetDatabase(Name);
    for (auto& c : Comparers_) c->SetSrcDBName(Name);
    for (auto& g : Generators_) g->SetSrcDBName(Name);
    SrcDBName_ = Name;
    SrcCaption =
        "Source objects [" + (SourceIsSnapshot ? std::string("Snapshot") : SrcConnect_->Server + ".." + Name) + "]";
}

bool TSyncSession::SetDstDatabase(const std::string& Name) {
    bool ok = true;
    if (!DstConnect_->DatabaseExists(Name)) ok = CreateDatabase(Name);
    for (auto& c : DstObjects_) c->SetDatabase(Name);
    for (auto& c : Comparers_) c->SetDstDBName(Name);
    for (auto& g : Generators_) g->SetDstDBName(Name);
    DstDBName_ = Name;
    DstCaption = "Destination objects [" + DstConnect_->Server + ".." + Name + "]";
    return ok;
}

bool TSyncSession::CreateDatabase(const std::string& Name) {
    try {
        if (!SrcConnect_->Connection() || !DstConnect_->Connection()) throw EServerError("No server object");
        auto src = SrcConnect_->Connection()->Databases().Item(SrcDBName_);
        std::string text =
            src->Script(ScriptFlag::Drops | ScriptFlag::PrimaryObject | ScriptFlag::Indexes, Script2Flag::AnsiFile);
        text = RenameDatabaseInScript(text, SrcDBName_, Name);
        DstConnect_->Connection()->ExecuteImmediate(text, ExecMode::StopOnError);
        DstConnect_->Connection()->Databases().Refresh();
        return true;
    } catch (const std::exception& e) {
        DoLog(std::string(e.what()) + "\t" + Msg::ScriptSourceDatabase);
        return false;
    }
}

bool TSyncSession::ConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase) {
    DstConnect_->Connect();
    const bool fromSnapshot = !IsBlank(SnapshotPath);
    if (!fromSnapshot) {
        SourceIsSnapshot = false;
    } else {
        Phase("Restoring snapshot data");
        Snapshot_->Connection().AssignParams(*DstConnect_);
        Snapshot_->Connection().Connect();
        const bool restored = LoadSnapshot(SnapshotPath);
        SourceIsSnapshot = true;
        Phase("");
        // Without the restored database there is no source to connect to.
        if (!restored) {
            DoLog("Couldn't restore snapshot '" + SnapshotPath + "'");
            return false;
        }
        SrcConnect_->AssignParams(Snapshot_->Connection());
    }
    SrcConnect_->Connect();
    if (!SrcConnect_->Connected()) {
        DoLog("Couldn't connect to source SQL server!\r\nPlease check login and password and try again.");
        return false;
    }
    const std::string srcName = fromSnapshot ? Snapshot_->SnapshotDBName() : SrcDatabase;
    // A misspelt source would read as empty and make every destination
    // object look like one to drop.
    if (!SrcConnect_->DatabaseExists(srcName)) {
        DoLog(FormatMsg(Msg::SelectDatabase, srcName));
        return false;
    }
    SetSrcDatabase(srcName);
    if (!DstConnect_->Connected()) {
        DoLog("Couldn't connect to destination SQL server!\r\nPlease check login and password and try again.");
        return false;
    }
    if (!CreateMissingDestination && !DstConnect_->DatabaseExists(DstDatabase)) {
        DoLog("Destination database '" + DstDatabase + "' doesn't exists!");
        return false;
    }
    SetDstDatabase(DstDatabase);
    SrcConnect_->SetDatabase(srcName);
    DstConnect_->SetDatabase(DstDatabase);
    return true;
}

void TSyncSession::CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, int Mode) {
    Comparer.CompareType = Word1;
    Comparer.CompareType2 = Word2;
    Comparer.IgnoreCase = Options.chkIgnoreCase;
    Comparer.IgnoreDelimiters = Options.chkIgnoreDelimiters;
    Comparer.Compare(Mode);
}

void TSyncSession::FillRows(TObjectKind Kind, const TDBOCompareList& List, bool ByStructure) {
    auto& rows = Rows_[Index(Kind)];
    rows.clear();
    rows.reserve(static_cast<size_t>(List.Count()));
    const bool missing = KindMissingFromSource(Kind);
    for (const TCompare& c : List)
        rows.push_back({c.SrcName, c.DstName, c.Equal, c.SystemObject, !missing && c.Sync && !IsBlank(c.SrcName)});
    ByStructure_[Index(Kind)] = ByStructure;
    if (missing && !rows.empty())
        DoLog("The snapshot holds no " + KindPlural(Kind) +
              ": they are not present in the source, so none is ticked and none is dropped.");
}

void TSyncSession::CompareByName() {
    for (TObjectKind k : AllObjectKinds) {
        auto& cmp = Comparer(k);
        CompareObjects(ScriptFlag::PrimaryObject, 0, cmp, 0);
        FillRows(k, cmp.CmpList(), false);
    }
}

void TSyncSession::CompareByStructure() {
    for (TObjectKind k : AllObjectKinds) {
        if (!Options.KindOn(k)) continue;
        Phase(ComparePhase(k));
        auto& cmp = Comparer(k);
        const int kind = static_cast<int>(k);
        CompareObjects(GetCompareType(kind), GetCompareType2(kind), cmp, 1);
        FillRows(k, cmp.CmpList(), true);
        Phase("");
    }
}

void TSyncSession::UseSourceObjectsAsRows() {
    for (TObjectKind k : AllObjectKinds) {
        auto& rows = Rows_[Index(k)];
        rows.clear();
        if (!Options.KindOn(k)) continue;
        auto& src = SrcObjects(k);
        src.RefreshList();
        for (auto& name : src.Objects())
            if (!src.IsSystemObject(name)) rows.push_back({name, "", false, false, true});
        ByStructure_[Index(k)] = false;
    }
}

void TSyncSession::SetObjectState(TObjectKind Kind, bool Checked) {
    for (auto& r : Rows_[Index(Kind)]) r.Checked = Checked;
}

std::pair<std::string, std::string> TSyncSession::RowScripts(TObjectKind Kind, const TCompareRow& Row) {
    const int kind = static_cast<int>(Kind);
    auto& src = SrcObjects(Kind);
    auto& dst = DstObjects(Kind);
    src.SetObjectName(Row.SrcName);
    dst.SetObjectName(Row.DstName);
    std::pair<std::string, std::string> r;
    if (!IsBlank(Row.SrcName)) r.first = src.Script(GetCompareType(kind), GetCompareType2(kind));
    if (!IsBlank(Row.DstName)) r.second = dst.Script(GetCompareType(kind), GetCompareType2(kind));
    return r;
}

void TSyncSession::FillSyncList(TObjectKind Kind, TDBOCompareList& List, bool AllRows) {
    List.Clear();
    if (KindMissingFromSource(Kind)) return;
    for (auto& r : Rows_[Index(Kind)])
        if (AllRows || r.Checked) List.Add(r.SrcName, r.DstName, r.Equal, true, r.SystemObject);
}

void TSyncSession::BindMacros(bool On) {
    for (auto& g : Generators_) g->OnGenerateScript = nullptr;
    auto& t = static_cast<TSQLTablesSync&>(Generator(TObjectKind::okTable));
    t.OnCreateTempTable = nullptr;
    t.OnCopyDataToTempTable = nullptr;
    t.OnDropSrcTable = nullptr;
    t.OnRenameTempTable = nullptr;
    t.OnGenerateAlterTable = nullptr;
    t.OnColumnsSync = nullptr;
    if (!On || !Macros) return;
    TMacroRunner* m = Macros;
    for (auto& g : Generators_)
        g->OnGenerateScript = [m](TSQLBaseClass*, const std::string& type, const std::string& name, std::string& s) {
            m->DoOnGenerateScript(type, name, s);
        };
    t.OnCreateTempTable = [m](TSQLBaseClass*, const std::string& a, const std::string& b, std::string& s) {
        m->DoOnCreateTempTable(a, b, s);
    };
    t.OnCopyDataToTempTable = [m](TSQLBaseClass*, const std::string& a, const std::string& b, std::string& s) {
        m->DoOnCopyDataToTempTable(a, b, s);
    };
    t.OnDropSrcTable = [m](TSQLBaseClass*, const std::string& a, std::string& s) {
        m->DoOnDropSrcTable(a, s);
    };
    t.OnRenameTempTable = [m](TSQLBaseClass*, const std::string& a, const std::string& b, std::string& s) {
        m->DoOnRenameTempTable(a, b, s);
    };
    t.OnGenerateAlterTable = [m](TSQLBaseClass*, const std::string& a, std::string& s) {
        m->DoOnGenerateAlterTable(a, s);
    };
    t.OnColumnsSync = [m](TSQLBaseClass*, const std::string& a, const std::string& b, const TColumnsDef& c1,
                          const TColumnsDef& c2, std::string& si, std::string& di, std::string& s) {
        m->DoOnTableColumnSync(a, b, c1, c2, si, di, s);
    };
}

std::string TSyncSession::CreateSyncScript(bool WithFrame, bool AllRows) {
    std::string text;
    // The name is quoted like every other, so a "]" in it cannot end it early.
    if (WithFrame) text = "use " + QuoteIdent(DstDBName_) + "\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\n";
    ScriptList_.Clear();
    // A failed preparation runs as if macros were off, apart from its log line
    // and the compile messages that Finish hands to the error list.
    const bool macrosOn = Options.chkScripterOn && Macros;
    const bool live = macrosOn && Macros->Prepare(MacroText);
    BindMacros(live);
    // The program is finished on every way out, also when a generator throws.
    Finally finish{[this, macrosOn] {
        if (macrosOn) Macros->Finish();
    }};
    GenerationFailures_ = 0;
    for (TObjectKind k : AllObjectKinds) {
        if (!Options.KindOn(k)) continue;
        Phase(ScriptPhase(k));
        auto list = std::make_unique<TDBOCompareList>();
        FillSyncList(k, *list, AllRows);
        auto& g = Generator(k);
        const int kind = static_cast<int>(k);
        g.DropObject = Options.DropOn(k);
        g.UseDestPermissions = Options.UseDestPermissions(k);
        g.SetCmpList(std::move(list));
        g.SyncType = GetCompareType(kind);
        g.SyncType2 = GetCompareType2(kind);
        if (k == TObjectKind::okTable) static_cast<TSQLTablesSync&>(g).TempTablePrefix = "sync_tmp_";
        g.SetScriptList(&ScriptList_);
        g.ScripterOn = live;
        g.GenerateScript();
        Phase("");
    }
    if (WithFrame) text += EmulateScriptExecution() + "WHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO";
    return text;
}

std::string TSyncSession::EmulateScriptExecution() {
    std::string body;
    if (!Options.chkCheckDependences) {
        for (const TExecScript& e : ScriptList_) body += e.Script + "\r\n\r\n";
        return body;
    }
    // The trial runs in a scratch database of its own, so it can never touch a
    // restored snapshot that serves as the source.
    TSnapshot trial(Factory_);
    Wire(trial, true, true, true);
    Wire(trial.Connection(), false, false, false);
    trial.SnapshotFolder = Snapshot_->SnapshotFolder;
    trial.Connection().AssignParams(*SrcConnect_);
    trial.Connection().Connect();
    trial.SetSourceDBName(SrcDBName_);
    trial.ScratchPrefix = "quillmere_check_";
    Phase("Check for dependences");
    if (trial.CreateSnapshotDB("")) {
        trial.SetSyncBatch(&ScriptList_);
        trial.Execute();
        DependencyList_ = trial.TakeRightSyncBatch();
        trial.DropSnapshotDB();
        if (DependencyList_)
            for (const TExecScript& e : *DependencyList_) body += e.Script + "\r\n\r\n";
    }
    trial.DropOnExit = false;
    Phase("");
    trial.Connection().Disconnect();
    return body;
}

std::string TSyncSession::BackupFileName() const {
    return DstDBName_.empty() ? "quillmere_backup.bkp" : DstDBName_ + ".bkp";
}

std::string TSyncSession::BackupFolder() const {
    std::error_code ec;
    if (std::filesystem::is_directory(ExeDir + "Backup", ec)) return ExeDir + "Backup";
    return ExeDir;
}

bool TSyncSession::BackupDB() {
    if (!Options.BackupDatabase) return true;
    return DstConnect_->Backup(DstDBName_, BackupFileName(), BackupFolder());
}

std::shared_ptr<IDatabase> TSyncSession::DstDatabase() {
    try {
        if (!DstConnect_->Connection()) throw EServerError("No server object");
        return DstConnect_->Connection()->Databases().Item(DstDBName_);
    } catch (const std::exception& e) {
        DoLog(e.what());
        return nullptr;
    }
}

TRunOutcome TSyncSession::Sync() {
    if (SnapshotIncomplete()) {
        DoLog("The snapshot source is incomplete (" + std::to_string(RestoreReport().Failures.size()) +
              " object(s) were not restored); synchronisation from it is refused.");
        return TRunOutcome::NotRun;
    }
    if (!Confirmed()) return TRunOutcome::Declined;
    if (!BackupDB()) return TRunOutcome::NotRun;
    TSQLDatabase executor;
    Wire(executor, true, true, true);
    CreateSyncScript(false, false);
    executor.SetDatabase(DstDatabase());
    executor.SetSyncBatch(&ScriptList_);
    try {
        executor.Execute();
    } catch (const std::exception& e) {
        // A rollback that failed too (no database at all, a lost connection).
        DoLog(e.what());
        return TRunOutcome::SomeFailed;
    }
    return ScriptList_.Count() == 0 && GenerationFailures_ == 0 ? TRunOutcome::Completed : TRunOutcome::SomeFailed;
}

TRunOutcome TSyncSession::ExecSyncScript(const std::string& Text) {
    if (!Confirmed()) return TRunOutcome::Declined;
    const bool backedUp = BackupDB();
    if (Text.empty() || !backedUp) return TRunOutcome::NotRun;
    auto db = DstDatabase();
    try {
        if (!db) throw EServerError("No destination database");
        db->ExecuteImmediate(Text, ExecMode::ContinueOnError);
        return TRunOutcome::Completed;
    } catch (const std::exception& e) {
        DoLog(e.what());
        return TRunOutcome::SomeFailed;
    }
}

bool TSyncSession::Confirmed() {
    return !Options.chkSyncConfirmation || !OnConfirm ||
           OnConfirm("Are you sure you want execute synchronization process?");
}

bool TSyncSession::CreateSnapshot(const std::string& FileName) {
    Phase("Creating snapshot");
    Finally done{[this] {
        Phase("");
        DoProcess("");
    }};
    auto& conn = Snapshot_->Connection();
    conn.AssignParams(*SrcConnect_);
    conn.Connect();
    Snapshot_->SetSourceDBName(SrcDBName_);
    bool ok = false;
    if (!IsBlank(FileName) && Snapshot_->CreateSnapshotDB("")) {
        CreateSyncScript(false, true);
        Snapshot_->SetSyncBatch(&ScriptList_);
        try {
            Snapshot_->SaveToFile(FileName);
            ok = true;
        } catch (const std::exception& e) {
            DoLog(e.what());
        }
        Snapshot_->DropSnapshotDB();
    }
    if (conn.Connected()) conn.Disconnect();
    return ok;
}

bool TSyncSession::LoadSnapshot(const std::string& FileName) {
    try {
        Snapshot_->LoadFromFile(FileName);
    } catch (const std::exception& e) {
        // A file that cannot be read, parsed or accepted restores nothing.
        DoLog(e.what());
    }
    // The scratch database stays for the session once a restore created it,
    // also when objects failed (the lists can still be looked at); only a
    // database the component created is dropped at exit.
    Snapshot_->DropOnExit = Snapshot_->OwnsSnapshotDB();
    return Snapshot_->LastRestore().DatabaseCreated;
}

bool TSyncSession::RestoreSnapshot(const std::string& FileName) {
    auto& conn = Snapshot_->Connection();
    Finally done{[this, &conn] {
        if (conn.Connected()) conn.Disconnect();
        DoProcess("");
    }};
    conn.AssignParams(*DstConnect_);
    conn.Connect();
    if (IsBlank(FileName) || !LoadSnapshot(FileName)) return false;
    // The source follows the snapshot's server; reconnect so that it does even
    // when it was open on another one.
    SrcConnect_->AssignParams(conn);
    SrcConnect_->Connect();
    SourceIsSnapshot = true;
    SetSrcDatabase(Snapshot_->SnapshotDBName());
    CompareByName();
    return true;
}

}  // namespace qm
