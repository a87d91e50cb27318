#include "engine/session/SyncSession.h"

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "engine/server/ObjectModelFactory.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"
#include "engine/exec/ScriptBatches.h"
#include "engine/session/LossCheck.h"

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

// Marks the session busy for one workflow; a second one is refused. The
// cancel flag is cleared when the workflow ends, so a request made while
// nothing runs stops the next workflow at its first checkpoint.
}  // namespace

class TSyncSession::TBusyGuard {
public:
    TBusyGuard(TSyncSession& S, TRunPhase Phase) : S_(S), Acquired_(!S.Busy_.exchange(true)) {
        if (Acquired_) S_.SetWhere(Phase);
    }
    ~TBusyGuard() {
        if (!Acquired_) return;
        S_.SetWhere(TRunPhase::Idle);
        S_.Context_.Cancel.Reset();
        S_.Busy_.store(false);
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    explicit operator bool() const { return Acquired_; }

private:
    TSyncSession& S_;
    bool Acquired_;
};

namespace {

// "Name (kind): server error", one log line per failed entry.
std::string FailureLine(const std::string& Name, TObjectKind Kind, const std::string& Error) {
    return Name + " (" + KindWord(Kind) + "): " + Error;
}

template <class R>
R Refused(R Result) {
    Result.Status = TWorkflowStatus::Refused;
    Result.Message = BusyText;
    return Result;
}

TRunReport Refused(TRunReport Report) {
    Report.Outcome = TRunOutcome::Refused;
    Report.Message = BusyText;
    return Report;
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

TSyncSession::TSyncSession(IObjectModelFactory* Factory)
    : OwnFactory_(Factory ? nullptr : std::make_unique<TObjectModelFactory>()),
      Factory_(Factory ? Factory : OwnFactory_.get()) {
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

    WireConnection(*SrcConnect_);
    WireConnection(*DstConnect_);
    for (auto& c : SrcObjects_) Wire(*c, false, false, false);
    for (auto& c : DstObjects_) Wire(*c, false, false, false);
    for (auto& c : Comparers_) Wire(*c, false, true, true);
    for (auto& g : Generators_) {
        Wire(*g, true, true, true);
        // The generators report only failures: a table left out of the script
        // (an error, then the log line naming it), an object whose fragment
        // could not be made (an error). Each becomes one failure of the result.
        TSQLDBOSync* gen = g.get();
        g->OnProcess = [this, process = g->OnProcess](TSQLBaseClass* sender, const std::string& m) {
            Generating_ = m;
            process(sender, m);
        };
        g->OnError = [this, gen, err = g->OnError](TSQLBaseClass* sender, const std::string& p, const std::string& m) {
            GenerationFailures_.push_back({Generating_, gen->Kind(), IsBlank(p) ? m : p + "\t" + m});
            err(sender, p, m);
        };
        g->OnLog = [this, gen, log = g->OnLog](TSQLBaseClass* sender, const std::string& m) {
            auto& f = GenerationFailures_;
            if (!f.empty() && f.back().Kind == gen->Kind() && f.back().Name == Generating_ &&
                f.back().Reason.find('\t') == std::string::npos)
                f.back().Reason = m + "\t" + f.back().Reason;
            else
                f.push_back({Generating_, gen->Kind(), m});
            log(sender, m);
        };
    }
    Wire(*Snapshot_, true, true, true);
    WireConnection(Snapshot_->Connection());
}

TSyncSession::~TSyncSession() {
    // Dropping a restored snapshot is Close's work, where it can be reported;
    // going away only logs out.
    Snapshot_->DropOnExit = false;
    Snapshot_.reset();
    for (auto* c : {SrcConnect_.get(), DstConnect_.get()}) {
        try {
            if (c->Connected()) c->Disconnect();
        } catch (const std::exception&) {}
    }
}

void TSyncSession::Close() {
    TBusyGuard busy(*this, TRunPhase::Close);
    if (!busy) return;
    if (Snapshot_->DropOnExit) {
        Phase("Removing temporary files");
        try {
            DropRestoredSnapshot();
        } catch (const std::exception& e) {
            Log(e.what());
        }
        Phase("");
    }
    for (auto* c : {SrcConnect_.get(), DstConnect_.get(), &Snapshot_->Connection()}) {
        try {
            if (c->Connected()) c->Disconnect();
        } catch (const std::exception& e) {
            Log(e.what());
        }
    }
}

void TSyncSession::DropRestoredSnapshot() {
    auto& conn = Snapshot_->Connection();
    if (!conn.Connected()) conn.Connect();
    Snapshot_->DropSnapshotDB();
    Snapshot_->DropOnExit = false;
    if (conn.Connected()) conn.Disconnect();
}

void TSyncSession::Wire(TSQLBaseClass& Component, bool LogEvent, bool ProcessEvent, bool ProgressEvent) {
    Component.Cancel = &Context_.Cancel;
    Component.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
        Error(p, s);
    };
    if (LogEvent)
        Component.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Log(m);
        };
    if (ProcessEvent)
        Component.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
            Process(m);
        };
    if (ProgressEvent) {
        Component.OnProgress = [this](TSQLBaseClass*, int pos) {
            Progress(pos);
        };
        Component.OnProgressCount = [this](TSQLBaseClass*, int current, int total) {
            if (Context_.Events) Context_.Events->OnProgressCount(Where_, current, total);
        };
    }
}

void TSyncSession::WireConnection(TSQLConnect& Connection) {
    // its log: a note on how a server was opened, a password not kept
    Wire(Connection, true, false, false);
    // A cancel also ends a long text on the server between two of its batches.
    if (Connection.Connection()) Connection.Connection()->SetInterrupt(&Context_.Cancel);
}

void TSyncSession::SetWhere(TRunPhase Phase, std::optional<TObjectKind> Kind) {
    Where_ = {Phase, Kind};
}

void TSyncSession::Phase(const std::string& Text) {
    if (OnPhase) OnPhase(Text);
    if (Context_.Events) Context_.Events->OnPhase(Where_, Text);
}

void TSyncSession::Log(const std::string& Message) {
    DoLog(Message);
    if (Context_.Events) Context_.Events->OnLog(Where_, Message);
}

void TSyncSession::Error(const std::string& ProgramMessage, const std::string& SystemMessage) {
    if (OnError) OnError(this, ProgramMessage, SystemMessage);
    if (Context_.Events) Context_.Events->OnError(Where_, ProgramMessage, SystemMessage);
}

void TSyncSession::Process(const std::string& Message) {
    DoProcess(Message);
    if (Context_.Events) Context_.Events->OnProcess(Where_, Message);
}

void TSyncSession::Progress(int Pos) {
    if (OnProgress) OnProgress(this, Pos);
    if (Context_.Events) Context_.Events->OnProgress(Where_, Pos);
}

template <class R, class F>
void TSyncSession::Guarded(R& Result, F&& Body) {
    try {
        Body();
    } catch (const ECancelled&) {
        Result.Status = TWorkflowStatus::Cancelled;
        Result.Message = CancelledText;
        Log(CancelledText);
    } catch (const std::exception& e) {
        Result.Status = TWorkflowStatus::Failed;
        Result.Message = e.what();
        Log(e.what());
    }
    Phase("");
    Process("");
}

void TSyncSession::LoadOptions(const std::string& FileName) {
    for (const std::string& warning : Options.Load(IsBlank(FileName) ? OptionsFile : FileName)) Log(warning);
    if (OwnFactory_) OwnFactory_->SetSettings({Options.OdbcDriver, Options.OdbcTdsVersion});
}

void TSyncSession::SaveOptions(const std::string& FileName) {
    const std::string f = IsBlank(FileName) ? OptionsFile : FileName;
    if (!Options.Save(f)) Log("Couldn't write options to " + f);
}

void TSyncSession::SetSrcDatabase(const std::string& Name) {
    if (SrcConnect_->Connected()) {
        try {
            SrcConnect_->Connection()->Databases().Refresh();
        } catch (const std::exception& e) {
            Log(std::string(e.what()));
        }
    }
    for (auto& c : SrcObjects_) c->SetDatabase(Name);
    for (auto& c : Comparers_) c->SetSrcDBName(Name);
    for (auto& g : Generators_) g->SetSrcDBName(Name);
    SrcDBName_ = Name;
    // A snapshot source names its file, so two restores can be told apart.
    std::string shown = SrcConnect_->Server + ".." + Name;
    if (SourceIsSnapshot)
        shown = RestoredFile_.empty() ? std::string("Snapshot")
                                      : "Snapshot: " + std::filesystem::path(RestoredFile_).filename().string();
    SrcCaption = "Source objects [" + shown + "]";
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
        CreateFailure_ = e.what();
        Log(std::string(e.what()) + "\t" + Msg::ScriptSourceDatabase);
        return false;
    }
}

bool TSyncSession::ConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase) {
    TBusyGuard busy(*this, TRunPhase::Connect);
    if (!busy) {
        Log(BusyText);
        return false;
    }
    TSnapshotResult r;
    bool ok = false;
    Guarded(r, [&] { ok = DoConnectDatabases(SrcDatabase, DstDatabase); });
    return ok && r.Status == TWorkflowStatus::Done;
}

namespace {

// A sandbox has no login: what fails there is its folder or one of its files.
std::string ConnectFailure(const char* Side, const TSQLConnect& Connect) {
    if (IsSandboxServerName(Connect.Server))
        return std::string("Couldn't open the sandbox folder '") + Connect.Server.substr(8) + "' of the " + Side +
               " (see the error above)";
    return std::string("Couldn't connect to ") + Side +
           " SQL server!\r\nPlease check login and password and try again.";
}

}  // namespace

bool TSyncSession::DoConnectDatabases(const std::string& SrcDatabase, const std::string& DstDatabase) {
    ConnectError.clear();
    auto fail = [this](const std::string& reason) {
        ConnectError = reason;
        Log(reason);
        return false;
    };
    DstConnect_->Connect();
    // Nothing is worth doing without the destination (whose lock a writer
    // may be waiting for): no source is opened.
    if (!DstConnect_->Connected()) {
        Log(ConnectFailure("destination", *DstConnect_));
        ConnectError = DstConnect_->LastError();
        return false;
    }
    const bool fromSnapshot = !IsBlank(SnapshotPath);
    if (!fromSnapshot) {
        SourceIsSnapshot = false;
    } else {
        SetWhere(TRunPhase::RestoreSnapshot);
        Phase("Restoring snapshot data");
        Snapshot_->Connection().AssignParams(*DstConnect_);
        Snapshot_->Connection().Connect();
        const bool restored = LoadSnapshot(SnapshotPath);
        SourceIsSnapshot = true;
        Phase("");
        SetWhere(TRunPhase::Connect);
        // Without the restored database there is no source to connect to.
        if (!restored) {
            Log("Couldn't restore snapshot '" + SnapshotPath + "'");
            return false;
        }
        SrcConnect_->AssignParams(Snapshot_->Connection());
    }
    SrcConnect_->Connect();
    if (!SrcConnect_->Connected()) {
        Log(ConnectFailure("source", *SrcConnect_));
        ConnectError = SrcConnect_->LastError();
        return false;
    }
    const std::string srcName = fromSnapshot ? Snapshot_->SnapshotDBName() : SrcDatabase;
    // A misspelt source would read as empty and make every destination
    // object look like one to drop.
    if (!SrcConnect_->DatabaseExists(srcName)) return fail(FormatMsg(Msg::SelectDatabase, srcName));
    SetSrcDatabase(srcName);
    if (!CreateMissingDestination && !DstConnect_->DatabaseExists(DstDatabase))
        return fail("Destination database '" + DstDatabase + "' doesn't exists!");
    // A destination that could not be created: every later step would fail on it.
    if (!SetDstDatabase(DstDatabase))
        return fail("Couldn't create the destination database '" + DstDatabase + "': " + CreateFailure_);
    SrcConnect_->SetDatabase(srcName);
    DstConnect_->SetDatabase(DstDatabase);
    return true;
}

void TSyncSession::CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, TCompareMode Mode) {
    Comparer.CompareType = Word1;
    Comparer.CompareType2 = Word2;
    Comparer.IgnoreCase = Options.chkIgnoreCase;
    Comparer.IgnoreDelimiters = Options.chkIgnoreDelimiters;
    Comparer.Compare(Mode);
}

void TSyncSession::CompareObjects(int64_t Word1, int64_t Word2, TSQLDBOCompare& Comparer, int Mode) {
    CompareObjects(Word1, Word2, Comparer,
                   Mode == 0   ? TCompareMode::ByName
                   : Mode == 1 ? TCompareMode::ByStructure
                               : TCompareMode::RefreshOnly);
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
        Log("The snapshot holds no " + KindPlural(Kind) +
            ": they are not present in the source, so none is ticked and none is dropped.");
}

TCompareResult TSyncSession::CompareByName() {
    TCompareResult r;
    TBusyGuard busy(*this, TRunPhase::Compare);
    if (!busy) return Refused(r);
    Guarded(r, [&] { DoCompare(TCompareMode::ByName, r); });
    return r;
}

TCompareResult TSyncSession::CompareByStructure() {
    TCompareResult r;
    TBusyGuard busy(*this, TRunPhase::Compare);
    if (!busy) return Refused(r);
    Guarded(r, [&] { DoCompare(TCompareMode::ByStructure, r); });
    return r;
}

void TSyncSession::DoCompare(TCompareMode Mode, TCompareResult& Result) {
    const bool byStructure = Mode == TCompareMode::ByStructure;
    for (TObjectKind k : AllObjectKinds) {
        // By name every kind is listed, as the window fills all four pages.
        if (byStructure && !Options.KindOn(k)) continue;
        SetWhere(TRunPhase::Compare, k);
        auto& kind = Result.Kinds[Index(k)];
        kind.Ran = true;
        if (byStructure) Phase(ComparePhase(k));
        auto& cmp = Comparer(k);
        try {
            if (byStructure)
                CompareObjects(GetCompareType(k), GetCompareType2(k), cmp, Mode);
            else
                CompareObjects(ScriptFlag::PrimaryObject, 0, cmp, Mode);
        } catch (const ECancelled&) {
            // Half a comparison is no comparison: the kind shows no rows.
            Rows_[Index(k)].clear();
            throw;
        } catch (const std::exception& e) {
            Rows_[Index(k)].clear();
            kind.Failure = e.what();
            Error(Msg::CompareDatabases, e.what());
            if (Result.Status == TWorkflowStatus::Done) {
                Result.Status = TWorkflowStatus::Failed;
                Result.Message = e.what();
            }
            if (byStructure) Phase("");
            continue;
        }
        FillRows(k, cmp.CmpList(), byStructure);
        kind.Rows = static_cast<int>(Rows_[Index(k)].size());
        if (byStructure) Phase("");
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
    if (Busy()) return;
    for (auto& r : Rows_[Index(Kind)]) r.Checked = Checked;
}

bool TSyncSession::SetChecked(TObjectKind Kind, size_t Row, bool Checked) {
    auto& rows = Rows_[Index(Kind)];
    if (Busy() || Row >= rows.size()) return false;
    rows[Row].Checked = Checked;
    return true;
}

void TSyncSession::RemoveRows(TObjectKind Kind, const std::function<bool(const TCompareRow&)>& Drop) {
    if (Busy()) return;
    std::erase_if(Rows_[Index(Kind)], Drop);
}

std::pair<std::string, std::string> TSyncSession::RowScripts(TObjectKind Kind, const TCompareRow& Row) {
    std::pair<std::string, std::string> r;
    // The collections select one object at a time: never while a run uses them.
    TBusyGuard busy(*this, TRunPhase::Idle);
    if (!busy) return r;
    auto& src = SrcObjects(Kind);
    auto& dst = DstObjects(Kind);
    auto script = [&](TSQLDBO& side, const std::string& name, std::string& text) {
        if (IsBlank(name)) return;
        try {
            side.SetObjectName(name);
            text = side.Script(GetCompareType(Kind), GetCompareType2(Kind));
        } catch (const std::exception& e) {
            Log(e.what());
        }
    };
    script(src, Row.SrcName, r.first);
    script(dst, Row.DstName, r.second);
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

TScriptResult TSyncSession::CreateScript(bool WithFrame, bool AllRows) {
    TScriptResult r;
    TBusyGuard busy(*this, TRunPhase::Script);
    if (!busy) return Refused(r);
    Guarded(r, [&] { DoCreateScript(WithFrame, AllRows, r); });
    if (r.Status != TWorkflowStatus::Done) r.Text.clear();
    return r;
}

std::string TSyncSession::CreateSyncScript(bool WithFrame, bool AllRows) {
    return CreateScript(WithFrame, AllRows).Text;
}

void TSyncSession::DoCreateScript(bool WithFrame, bool AllRows, TScriptResult& Result, bool GuardRebuilds) {
    std::string text;
    // The name is quoted like every other, so a "]" in it cannot end it early.
    if (WithFrame) text = UseDatabaseBatch(DstDBName_) + BeginTranBatch();
    ScriptList_.Clear();
    GenerationFailures_.clear();
    TrialFailures_.clear();
    DependencyList_.reset();
    // A failed preparation runs as if macros were off, apart from its log line
    // and the compile messages that Finish hands to the error list.
    const bool macrosOn = Options.chkScripterOn && Macros;
    if (macrosOn) Macros->SetRunContext(&Context_.Cancel, Context_.Questions);
    const bool live = macrosOn && Macros->Prepare(MacroText);
    BindMacros(live);
    // The program is finished on every way out, also when a generator throws.
    Finally finish{[this, macrosOn] {
        if (macrosOn) Macros->Finish();
    }};
    for (TObjectKind k : AllObjectKinds) {
        if (!Options.KindOn(k)) continue;
        SetWhere(TRunPhase::Script, k);
        Phase(ScriptPhase(k));
        auto list = std::make_unique<TDBOCompareList>();
        FillSyncList(k, *list, AllRows);
        auto& g = Generator(k);
        g.DropObject = Options.DropOn(k);
        // With neither permission option on, a rebuilt or re-created object
        // would lose its grants and denies: keep the destination's, as "Use
        // Dest Permissions" does.
        g.UseDestPermissions = KeepsDestPermissions(k);
        g.SetCmpList(std::move(list));
        g.SyncType = GetCompareType(k);
        g.SyncType2 = GetCompareType2(k);
        if (k == TObjectKind::okTable) {
            static_cast<TSQLTablesSync&>(g).TempTablePrefix = "sync_tmp_";
            static_cast<TSQLTablesSync&>(g).GuardedRebuild = GuardRebuilds;
            // A table whose column uses a type the destination lacks fails to
            // be created: the types come first, an entry each.
            for (const TUserDataType& t : PlanUserTypes(AllRows, ScriptForSnapshot_).Create)
                ScriptList_.Add(t.Name, AddTypeStatement(t), TObjectKind::okTable);
        }
        g.SetScriptList(&ScriptList_);
        g.ScripterOn = live;
        Generating_.clear();
        g.GenerateScript();
        Phase("");
        // A macro that failed left its change out of the script: nothing of
        // it may run, as when the macros do not compile.
        if (live && !Macros->RunError().empty()) {
            if (Context_.Cancel.Requested()) throw ECancelled{};
            throw EMacroFailed("a macro failed while the script was generated: " + Macros->RunError());
        }
    }
    SetWhere(TRunPhase::Script);
    if (WithFrame) text += EmulateScriptExecution() + CommitBatch(true);
    // A check that ran leaves the whole body in the dependency list; one that
    // could not run leaves the unchecked order in the script list.
    const bool checked = WithFrame && Options.chkCheckDependences && DependencyList_;
    Result.Text = std::move(text);
    Result.OrderChecked = checked;
    for (const TExecScript& e : checked ? *DependencyList_ : ScriptList_) Result.Entries.push_back(e);
    Result.Failures = GenerationFailures_;
    Result.TrialFailures = TrialFailures_;
}

bool TSyncSession::KeepsDestPermissions(TObjectKind Kind) const {
    return Options.UseDestPermissions(Kind) || !(GetCompareType(Kind) & ScriptFlag::ObjectPermissions);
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
    WireConnection(trial.Connection());
    trial.DropOnExit = false;
    trial.SnapshotFolder = Snapshot_->SnapshotFolder;
    trial.Connection().AssignParams(*SrcConnect_);
    trial.Connection().Connect();
    trial.SetSourceDBName(SrcDBName_);
    trial.ScratchPrefix = "quillmere_check_";
    const TEventInfo where = Where_;
    DependencyList_.reset();
    TrialFailures_.clear();
    SetWhere(TRunPhase::CheckDependences);
    Phase("Check for dependences");
    if (trial.CreateSnapshotDB("")) {
        trial.SetSyncBatch(&ScriptList_);
        try {
            trial.Execute();
        } catch (...) {
            // A cancel or a failed rollback: the scratch copy goes all the same.
            trial.DropSnapshotDB();
            trial.Connection().Disconnect();
            throw;
        }
        DependencyList_ = trial.TakeRightSyncBatch();
        if (!DependencyList_) DependencyList_ = std::make_unique<TSQLScriptList>();
        // What never ran on the trial copy may still run on the destination
        // (it may need objects that only the destination has): it stays in
        // the script after the ordered entries, in its original order.
        for (const TExecScript& e : ScriptList_) {
            TrialFailures_.push_back({e.Name, e.Kind, trial.FailureText(e)});
            Log("Failed on the trial database, kept at the end of the script: " +
                FailureLine(e.Name, e.Kind, trial.FailureText(e)));
        }
        while (ScriptList_.Count() > 0) DependencyList_->Append(ScriptList_.Extract(0));
        trial.DropSnapshotDB();
        for (const TExecScript& e : *DependencyList_) body += e.Script + "\r\n\r\n";
    } else {
        Log("The order of the script could not be checked: the trial database could not be created");
        for (const TExecScript& e : ScriptList_) body += e.Script + "\r\n\r\n";
    }
    Phase("");
    Where_ = where;
    trial.Connection().Disconnect();
    return body;
}

// A new name for every backup, with the date and time, so that no run
// overwrites an earlier one; the same name from announcing it to making it.
std::string TSyncSession::BackupFileName() const {
    if (BackupName_.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
        const std::string base = (DstDBName_.empty() ? std::string("quillmere_backup") : DstDBName_) + "_" + stamp;
        // Two runs within a second: the folder, where this machine sees it, keeps both.
        const std::string folder = AddBackslash(BackupFolder());
        std::error_code ec;
        BackupName_ = base + ".bkp";
        for (int n = 2; std::filesystem::exists(folder + BackupName_, ec); ++n)
            BackupName_ = base + "_" + std::to_string(n) + ".bkp";
    }
    return BackupName_;
}

// BackupDirectory when set; otherwise the program's "Backup" folder, the
// program's folder, or, when that cannot be written, the user's data folder.
std::string TSyncSession::BackupFolder() const {
    if (!BackupDirectory.empty()) return BackupDirectory;
    std::error_code ec;
    if (std::filesystem::is_directory(ExeDir + "Backup", ec)) return ExeDir + "Backup";
    if (ExeDir.empty() || ::access(ExeDir.c_str(), W_OK) == 0) return ExeDir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string data = xdg && *xdg ? xdg : std::string(home ? home : "") + "/.local/share";
    const std::string folder = data + "/quillmere/Backup";
    std::filesystem::create_directories(folder, ec);
    return folder;
}

bool TSyncSession::BackupDB() {
    if (!Options.BackupDatabase) return true;
    const bool ok = DstConnect_->Backup(DstDBName_, BackupFileName(), BackupFolder());
    BackupName_.clear();
    return ok;
}

std::shared_ptr<IDatabase> TSyncSession::DstDatabase() {
    try {
        if (!DstConnect_->Connection()) throw EServerError("No server object");
        return DstConnect_->Connection()->Databases().Item(DstDBName_);
    } catch (const std::exception& e) {
        Log(e.what());
        return nullptr;
    }
}

namespace {

void CountRan(TRunReport& Report, const TSQLScriptList* Done, const TSQLScriptList& Left) {
    for (const TExecScript& e : Left) Report.Unsent.push_back(e);
    if (!Done) return;
    for (const TExecScript& e : *Done) {
        const auto k = static_cast<size_t>(e.Kind);
        if (k < Report.Ran.size()) ++Report.Ran[k];
        Report.Succeeded.push_back(e);
    }
}

}  // namespace

// What a run needs before it touches the destination: a complete source (a
// partial restore would make the missing objects look like ones to drop), the
// loss check (before the backup, so that the question can show it) and the
// user's yes.
bool TSyncSession::MayRun(TRunReport& Report, const TLossReport* Accepted) {
    if (SnapshotIncomplete()) {
        Report.Outcome = TRunOutcome::NotRun;
        Report.Message = RestoreReport().RefusalText();
        Log(Report.Message);
        return false;
    }
    if (Accepted) {
        Report.Loss = *Accepted;
    } else {
        const TEventInfo where = Where_;
        SetWhere(TRunPhase::LossCheck);
        DoCheckLoss(Report.Loss);
        Where_ = where;
    }
    if (!Confirmed(Report.Loss)) {
        Report.Outcome = TRunOutcome::Declined;
        return false;
    }
    return true;
}

TRunReport TSyncSession::RunSync(const TLossReport* Accepted) {
    TRunReport report;
    TBusyGuard busy(*this, TRunPhase::Sync);
    if (!busy) return Refused(report);
    TSnapshotResult status;
    Guarded(status, [&] {
        if (!MayRun(report, Accepted)) return;
        // The script before the backup: a macro that fails stops the run
        // before anything is made or changed.
        TScriptResult script;
        try {
            DoCreateScript(false, false, script);
        } catch (const EMacroFailed& e) {
            report.Outcome = TRunOutcome::NotRun;
            report.Message = e.what();
            Log(e.what());
            return;
        }
        SetWhere(TRunPhase::Backup);
        if (!BackupDB()) {
            report.Outcome = TRunOutcome::NotRun;
            report.Message = Msg::BackupError;
            return;
        }
        report.NotScripted = script.Failures;
        SetWhere(TRunPhase::Sync);
        TSQLDatabase executor;
        for (const TScriptFailure& f : script.Failures) executor.LeftOut.push_back(f.Name);
        // Each rebuilt table is counted before its entry and again before the
        // entry commits: whatever a macro made of its copy, no row goes.
        executor.RebuiltTables = static_cast<TSQLTablesSync&>(Generator(TObjectKind::okTable)).RebuiltTables();
        Wire(executor, true, true, true);
        executor.SetDatabase(DstDatabase());
        executor.SetSyncBatch(&ScriptList_);
        try {
            executor.Execute();
        } catch (const ECancelled&) {
            // Stopped before an entry: the one in progress, if the server was
            // stopped inside it, has been rolled back and stays in the list.
            CountRan(report, executor.RightSyncBatch(), ScriptList_);
            for (const TExecScript& e : ScriptList_) report.NotRun.push_back({e.Name, e.Kind});
            throw;
        } catch (const std::exception& e) {
            // A rollback that failed too (no database at all, a lost connection).
            CountRan(report, executor.RightSyncBatch(), ScriptList_);
            for (const TExecScript& left : ScriptList_)
                report.Failed.push_back({left.Name, left.Kind, executor.FailureText(left)});
            report.Outcome = TRunOutcome::SomeFailed;
            report.Message = e.what();
            Log(e.what());
            return;
        }
        CountRan(report, executor.RightSyncBatch(), ScriptList_);
        for (const TExecScript& left : ScriptList_)
            report.Failed.push_back({left.Name, left.Kind, executor.FailureText(left)});
        // The summary names the objects; these lines say why each failed.
        for (const TEntryFailure& f : report.Failed) Log(FailureLine(f.Name, f.Kind, f.ServerError));
        report.Outcome =
            report.Failed.empty() && report.NotScripted.empty() ? TRunOutcome::Completed : TRunOutcome::SomeFailed;
    });
    if (status.Status == TWorkflowStatus::Cancelled) {
        report.Outcome = TRunOutcome::Cancelled;
        report.Message = CancelledText;
        Log("Synchronized " + std::to_string(report.RanCount()) + " objects before the run was cancelled; " +
            std::to_string(report.NotRun.size()) + " not run:");
        for (const auto& e : report.NotRun) Log("\t" + e.Name);
    } else if (status.Status == TWorkflowStatus::Failed) {
        report.Outcome = TRunOutcome::SomeFailed;
        report.Message = status.Message;
    }
    return report;
}


namespace {

// A workflow that was cancelled or failed as a whole says so in its run report.
void TakeWorkflowStatus(TRunReport& Report, const TSnapshotResult& Status) {
    if (Status.Status == TWorkflowStatus::Cancelled) {
        Report.Outcome = TRunOutcome::Cancelled;
        Report.Message = CancelledText;
    } else if (Status.Status == TWorkflowStatus::Failed) {
        Report.Outcome = TRunOutcome::SomeFailed;
        Report.Message = Status.Message;
    }
}

}  // namespace

TRunReport TSyncSession::RunScriptText(const std::string& Text, const TLossReport* Accepted) {
    TRunReport report;
    TBusyGuard busy(*this, TRunPhase::ExecScript);
    if (!busy) return Refused(report);
    TSnapshotResult status;
    Guarded(status, [&] {
        if (!MayRun(report, Accepted)) return;
        SetWhere(TRunPhase::Backup);
        const bool backedUp = BackupDB();
        SetWhere(TRunPhase::ExecScript);
        if (Text.empty() || !backedUp) {
            report.Outcome = TRunOutcome::NotRun;
            if (!backedUp) report.Message = Msg::BackupError;
            return;
        }
        auto db = DstDatabase();
        try {
            if (!db) throw EServerError("No destination database");
            db->ExecuteImmediate(Text, ExecMode::ContinueOnError);
            report.Outcome = TRunOutcome::Completed;
        } catch (const std::exception& e) {
            Log(e.what());
            // The server stopped the text between two batches.
            if (Context_.Cancel.Requested()) throw ECancelled{};
            report.Outcome = TRunOutcome::SomeFailed;
            report.Message = e.what();
        }
    });
    TakeWorkflowStatus(report, status);
    return report;
}

TRunReport TSyncSession::RunScriptBatches(const std::string& Text, bool ContinueOnError, const TLossReport* Accepted) {
    TRunReport report;
    TBusyGuard busy(*this, TRunPhase::ExecScript);
    if (!busy) return Refused(report);
    TScriptRun& run = report.Batches;
    TSnapshotResult status;
    IServer* server = nullptr;
    int tran = 0;  // @@TRANCOUNT after the last batch; -1 unknown
    auto rollback = [&] {
        if (!server || tran == 0) return;
        const TBatchOutcome o = server->RunBatch(RollbackAll);
        if (!o.Error.empty()) throw EServerError(o.Error);
        if (tran > 0) run.RolledBack = true;
        tran = 0;
    };
    Guarded(status, [&] {
        if (!MayRun(report, Accepted)) return;
        SetWhere(TRunPhase::Backup);
        const bool backedUp = BackupDB();
        SetWhere(TRunPhase::ExecScript);
        const std::vector<TScriptBatch> batches = SplitScriptBatches(Text);
        run.Batches = static_cast<int>(batches.size());
        if (batches.empty() || !backedUp) {
            report.Outcome = TRunOutcome::NotRun;
            if (!backedUp) report.Message = Msg::BackupError;
            return;
        }
        server = DstConnect_->Connected() ? DstConnect_->Connection() : nullptr;
        if (!server) throw EServerError("No destination database");
        // The script starts in the destination database, as a one-text run does.
        const TBatchOutcome use = server->RunBatch("use " + QuoteIdent(DstDBName()));
        if (!use.Error.empty()) throw EServerError(use.Error);
        bool pending = false;  // changes inside the open transaction
        try {
            for (size_t i = 0; i < batches.size(); ++i) {
                Context_.Cancel.Checkpoint();
                const TScriptBatch& b = batches[i];
                Process("Batch " + std::to_string(i + 1) + " (line " + std::to_string(b.Line) + ")");
                Progress(static_cast<int>(i * 100 / batches.size()));
                const bool committedBefore = run.Committed;
                const int before = tran;
                const TBatchOutcome o = server->RunBatch(b.Text);
                ++run.Sent;
                tran = o.TranCount;
                // What stays: changes made outside a transaction, and those a COMMIT ended one with.
                if (tran == 0) {
                    // an error that ended the transaction (XACT_ABORT) took its changes with it
                    const bool endedByError = !o.Error.empty() && before > 0 && !b.Commits;
                    // a failed batch of one changing statement changed nothing
                    const bool changed = b.Changes && (o.Error.empty() || !b.OneChange);
                    if (!endedByError && (changed || (pending && b.Commits))) run.Committed = true;
                    pending = false;
                } else if (tran > 0) {
                    if (before == 0 && b.ChangesOutsideTran) run.Committed = true;
                    pending = pending || b.Changes;
                } else if (b.Changes || pending) {
                    run.Committed = true;  // the count is unknown: assume the worst
                }
                if (o.Error.empty()) {
                    if (run.Failed.empty()) ++run.RanBeforeFailure;
                    continue;
                }
                if (run.Failed.empty()) run.CommittedBeforeFailure = committedBefore;
                run.Failed.push_back({static_cast<int>(i + 1), b.Line, b.FirstLine, o.Error});
                Log("Batch " + std::to_string(i + 1) + " (line " + std::to_string(b.Line) + ") failed: " + b.FirstLine);
                std::istringstream lines(o.Error);
                for (std::string line; std::getline(lines, line);) Log("\t" + line);
                if (!ContinueOnError) break;
            }
        } catch (const ECancelled&) {
            rollback();
            throw;
        }
        run.LeftOpen = tran > 0 && (ContinueOnError || run.Failed.empty());
        rollback();
        report.Outcome = run.Failed.empty() && !run.LeftOpen ? TRunOutcome::Completed : TRunOutcome::SomeFailed;
    });
    TakeWorkflowStatus(report, status);
    return report;
}

// A run that would lose something always asks, with the report above the
// question; otherwise the confirmation option decides.
bool TSyncSession::Confirmed(const TLossReport& Loss) {
    static const std::string question = "Are you sure you want execute synchronization process?";
    if (Loss.Empty() && !Options.chkSyncConfirmation) return true;
    if (Context_.Questions)
        return Loss.Empty() ? Context_.Questions->Confirm(question)
                            : Context_.Questions->ConfirmWithReport(LossReportText(Loss), question);
    return !OnConfirm || OnConfirm(Loss.Empty() ? question : LossReportText(Loss) + "\n" + question);
}

TLossCheckResult TSyncSession::CheckLoss() {
    TLossCheckResult r;
    TBusyGuard busy(*this, TRunPhase::LossCheck);
    if (!busy) return Refused(r);
    Guarded(r, [&] { DoCheckLoss(r.Report); });
    return r;
}

void TSyncSession::DoCheckLoss(TLossReport& Report) {
    Report = {};
    Phase("Checking for data loss");
    try {
        auto db = DstDatabase();
        if (!db) throw EServerError("No destination database");
        // What the script will hold: the ticked rows of the switched-on kinds
        // (as FillSyncList and the generators pick them).
        std::vector<std::pair<TObjectKind, const TCompareRow*>> rows;
        for (TObjectKind k : AllObjectKinds)
            if (Options.KindOn(k) && !KindMissingFromSource(k))
                for (const TCompareRow& row : Rows_[Index(k)])
                    if (row.Checked && !row.SystemObject) rows.emplace_back(k, &row);
        auto& srcTables = static_cast<TSQLTable&>(SrcObjects(TObjectKind::okTable));
        auto& dstTables = static_cast<TSQLTable&>(DstObjects(TObjectKind::okTable));
        for (size_t i = 0; i < rows.size(); ++i) {
            Context_.Cancel.Checkpoint();
            // Plain names, not a structured binding: lambdas below capture them.
            const TObjectKind k = rows[i].first;
            const TCompareRow* row = rows[i].second;
            Process(IsBlank(row->SrcName) ? row->DstName : row->SrcName);
            Progress(static_cast<int>(i * 100 / rows.size()));
            if (IsBlank(row->SrcName)) {
                if (IsBlank(row->DstName) || !Options.DropOn(k)) continue;
                Report.Dropped.push_back(
                    {row->DstName, k, k == TObjectKind::okTable ? CountRows(*db, row->DstName) : -1});
                continue;
            }
            if (IsBlank(row->DstName)) continue;
            if (k == TObjectKind::okTable) {
                srcTables.SetObjectName(row->SrcName);
                srcTables.ListColumns();
                dstTables.SetObjectName(row->DstName);
                dstTables.ListColumns();
                const auto probes = LossProbes(srcTables.Columns, dstTables.Columns);
                if (auto loss = CheckTableLoss(*db, row->DstName, dstTables.Columns, probes, &Context_.Cancel))
                    Report.Tables.push_back(std::move(*loss));
            }
            if (!KeepsDestPermissions(k)) {
                // The source's permissions replace the destination's.
                auto statements = [&](TSQLDBO& side, const std::string& name) {
                    side.SetObjectName(name);
                    return PermissionStatements(side.Script(ScriptFlag::ObjectPermissions, GetCompareType2(k)));
                };
                const auto kept = statements(SrcObjects(k), row->SrcName);
                for (const std::string& s : statements(DstObjects(k), row->DstName))
                    if (std::none_of(kept.begin(), kept.end(), [&](const std::string& x) { return SameText(x, s); }))
                        Report.Permissions.push_back({row->DstName, k, s});
            }
        }
        Report.Types = PlanUserTypes(false, false).Missing;
        Progress(100);
    } catch (const std::exception& e) {
        Report = {};
        Report.CheckError = e.what();
        Log("The check for data loss failed: " + Report.CheckError);
    }
    Phase("");
    Process("");
}

TSyncSession::TTypePlan TSyncSession::PlanUserTypes(bool AllRows, bool ForSnapshot) {
    TTypePlan plan;
    if (!Options.KindOn(TObjectKind::okTable) || KindMissingFromSource(TObjectKind::okTable)) return plan;
    auto database = [](TSQLConnect& Conn, const std::string& Name) -> std::shared_ptr<IDatabase> {
        if (!Conn.Connection()) throw EServerError("No server object");
        return Conn.Connection()->Databases().Item(Name);
    };
    std::vector<TUserDataType> srcTypes;
    std::string srcError;
    try {
        srcTypes = database(*SrcConnect_, SrcDBName_)->UserDataTypes();
    } catch (const std::exception& e) {
        srcError = e.what();
    }
    // Without types in the source no column can use one.
    if (srcError.empty() && srcTypes.empty()) return plan;

    // Each type the tables use, with the first table that uses it.
    std::vector<std::pair<std::string, std::string>> used;
    auto& src = static_cast<TSQLTable&>(SrcObjects(TObjectKind::okTable));
    for (const TCompareRow& row : Rows_[Index(TObjectKind::okTable)]) {
        if (!(AllRows || row.Checked) || row.SystemObject || IsBlank(row.SrcName)) continue;
        src.SetObjectName(row.SrcName);
        src.ListColumns();
        for (const TColumnsDef& c : src.Columns) {
            if (c.PhysicalDatatype.empty() || SameText(c.Datatype, c.PhysicalDatatype)) continue;
            if (std::none_of(used.begin(), used.end(), [&](const auto& u) { return SameText(u.first, c.Datatype); }))
                used.emplace_back(c.Datatype, row.SrcName);
        }
    }
    if (used.empty()) return plan;

    std::vector<TUserDataType> dstTypes;
    if (!ForSnapshot) {
        // Types the destination cannot list are all created: each entry tests
        // for its type before it adds it.
        try {
            dstTypes = database(*DstConnect_, DstDBName_)->UserDataTypes();
        } catch (const std::exception&) {
            dstTypes.clear();
        }
    }
    auto find = [](const std::vector<TUserDataType>& Types, const std::string& Name) -> const TUserDataType* {
        for (const TUserDataType& t : Types)
            if (SameText(t.Name, Name)) return &t;
        return nullptr;
    };
    // In the source's order, so that the script reads as the source made them.
    for (const TUserDataType& t : srcTypes) {
        const auto u = std::find_if(used.begin(), used.end(), [&](const auto& x) { return SameText(x.first, t.Name); });
        if (u == used.end()) continue;
        const TUserDataType* d = find(dstTypes, t.Name);
        if (!d) {
            plan.Create.push_back(t);
        } else if (!SameText(RemoveBlanks(d->BaseType), RemoveBlanks(t.BaseType)) || d->AllowNulls != t.AllowNulls) {
            plan.Missing.push_back({t.Name, u->second,
                                    "the destination's type is " + d->BaseType +
                                        (d->AllowNulls ? " NULL" : " NOT NULL") + ", the source's " + t.BaseType +
                                        (t.AllowNulls ? " NULL" : " NOT NULL") +
                                        "; the rebuilt table takes the destination's"});
        }
    }
    for (const auto& [name, table] : used)
        if (!find(srcTypes, name))
            plan.Missing.push_back({name, table,
                                    srcError.empty() ? "the source does not list it"
                                                     : "the source's types could not be read: " + srcError});
    return plan;
}

TSnapshotResult TSyncSession::SaveSnapshot(const std::string& FileName) {
    TSnapshotResult r;
    TBusyGuard busy(*this, TRunPhase::SaveSnapshot);
    if (!busy) return Refused(r);
    auto& conn = Snapshot_->Connection();
    Guarded(r, [&] {
        Phase("Creating snapshot");
        conn.AssignParams(*SrcConnect_);
        conn.Connect();
        Snapshot_->SetSourceDBName(SrcDBName_);
        // A source that may only be read gets no scratch database: the file
        // needs only the source's creation template.
        const bool readOnly = conn.Connection() && conn.Connection()->ReadOnly();
        if (readOnly && !IsBlank(FileName)) {
            Snapshot_->BuildCreationTemplate();
        } else if (IsBlank(FileName) || !Snapshot_->CreateSnapshotDB("")) {
            r.Status = TWorkflowStatus::Failed;
            r.Message = "The snapshot could not be created";
            return;
        }
        try {
            TScriptResult script;
            ScriptForSnapshot_ = true;
            Finally notForSnapshot{[this] {
                ScriptForSnapshot_ = false;
            }};
            DoCreateScript(false, true, script, false);
        } catch (...) {
            // No file is written; the scratch database goes as on success.
            Snapshot_->DropSnapshotDB();
            throw;
        }
        SetWhere(TRunPhase::SaveSnapshot);
        Snapshot_->SetSyncBatch(&ScriptList_);
        try {
            Snapshot_->SaveToFile(FileName);
            Log("Snapshot saved to '" + FileName + "': " + std::to_string(ScriptList_.Count()) + " objects");
        } catch (const std::exception& e) {
            r.Status = TWorkflowStatus::Failed;
            r.Message = e.what();
            Log(e.what());
        }
        Snapshot_->DropSnapshotDB();
    });
    if (conn.Connected()) conn.Disconnect();
    return r;
}

TSnapshotResult TSyncSession::SaveSourceSnapshot(const std::string& FileName,
                                                 const std::function<bool(TObjectKind, const std::string&)>& Keep,
                                                 const std::function<std::string()>& Refusal) {
    if (Busy()) return Refused(TSnapshotResult{});
    // The compared rows stand aside while the source's own objects are saved.
    auto rows = Rows_;
    const auto byStructure = ByStructure_;
    // Nor does the destination shape an entry (its foreign keys, its
    // permissions): the file holds what the source alone gives, as when no
    // destination is connected at all.
    TSQLConnect* dst = Generators_[0]->DstConnect();
    for (auto& g : Generators_) g->SetDstConnect(nullptr);
    Finally restore{[&] {
        Rows_ = std::move(rows);
        ByStructure_ = byStructure;
        for (auto& g : Generators_) {
            g->SetDstConnect(dst);
            g->SetDstDBName(DstDBName_);
        }
    }};
    try {
        UseSourceObjectsAsRows();
    } catch (const std::exception& e) {
        Log(e.what());
        return {TWorkflowStatus::Failed, e.what()};
    }
    if (Keep)
        for (TObjectKind k : AllObjectKinds)
            std::erase_if(Rows_[Index(k)], [&](const TCompareRow& r) { return !Keep(k, r.SrcName); });
    if (Refusal)
        if (const std::string why = Refusal(); !why.empty()) return {TWorkflowStatus::Failed, why};
    return SaveSnapshot(FileName);
}

bool TSyncSession::LoadSnapshot(const std::string& FileName) {
    RestoredFile_ = FileName;
    try {
        Snapshot_->LoadFromFile(FileName);
    } catch (const ECancelled&) {
        // A cancelled restore leaves nothing behind.
        if (Snapshot_->OwnsSnapshotDB()) Snapshot_->DropSnapshotDB();
        Snapshot_->DropOnExit = false;
        throw;
    } catch (const std::exception& e) {
        // A file that cannot be read, parsed or accepted restores nothing.
        Log(e.what());
    }
    // The scratch database stays for the session once a restore created it,
    // also when objects failed (the lists can still be looked at); only a
    // database the component created is dropped at exit.
    Snapshot_->DropOnExit = Snapshot_->OwnsSnapshotDB();
    const TRestoreReport& done = Snapshot_->LastRestore();
    if (done.DatabaseCreated)
        Log("Snapshot restored from '" + FileName + "': " + std::to_string(done.Restored) + " objects created, " +
            std::to_string(done.Failures.size()) + " failed");
    return done.DatabaseCreated;
}

TSnapshotResult TSyncSession::LoadSnapshotSource(const std::string& FileName) {
    TSnapshotResult r;
    TBusyGuard busy(*this, TRunPhase::RestoreSnapshot);
    if (!busy) return Refused(r);
    auto& conn = Snapshot_->Connection();
    Guarded(r, [&] {
        conn.AssignParams(*DstConnect_);
        conn.Connect();
        if (IsBlank(FileName) || !LoadSnapshot(FileName)) {
            r.Status = TWorkflowStatus::Failed;
            r.Message = "Couldn't restore snapshot '" + FileName + "'";
            return;
        }
        // The source follows the snapshot's server; reconnect so that it does even
        // when it was open on another one.
        SrcConnect_->AssignParams(conn);
        SrcConnect_->Connect();
        SourceIsSnapshot = true;
        SetSrcDatabase(Snapshot_->SnapshotDBName());
        SetWhere(TRunPhase::Compare);
        TCompareResult compared;
        DoCompare(TCompareMode::ByName, compared);
    });
    if (conn.Connected()) conn.Disconnect();
    return r;
}

}  // namespace qm
