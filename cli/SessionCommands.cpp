// The session subcommands: compare, script, sync, snapshot.
#include <fnmatch.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/ConsoleQuestions.h"
#include "cli/Interrupt.h"
#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/session/ConnSpec.h"
#include "engine/session/SyncSession.h"
#include "macros/MacroHooks.h"

namespace qm::cli {
namespace {

// A failure the user must see: message on standard error, status 2.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "quillmere-cli: " << message << "\n";
    throw CLI::RuntimeError(2);
}

bool IsTerminal(FILE* f) {
    return ::isatty(::fileno(f)) != 0;
}

std::string ReadPasswordNoEcho(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    termios old{};
    bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string pwd;
    std::getline(std::cin, pwd);
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return pwd;
}

std::string ReadFile(const std::string& path, const char* what) {
    std::ifstream f(path, std::ios::binary);
    if (!f) Fail(std::string("cannot read ") + what + " '" + path + "'");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Options shared by the subcommands that work on comparison rows.
struct RowOptions {
    std::string OptionsFile;
    std::string Kinds;
    std::vector<std::string> Include, Exclude;
    bool TickDestOnly = false;
};

void AddRowOptions(CLI::App* cmd, RowOptions& o) {
    cmd->add_option("--options", o.OptionsFile, "options.ini to read (defaults when omitted)");
    cmd->add_option("--kinds", o.Kinds, "kinds to work on: all, or a list of tables,views,procedures,functions");
    cmd->add_option("--include", o.Include, "only objects whose name matches this pattern (repeatable)");
    cmd->add_option("--exclude", o.Exclude, "leave out objects whose name matches this pattern (repeatable)");
}

TObjectKind ParseKind(const std::string& word) {
    std::string w = LowerCase(Trim(word));
    if (w == "table" || w == "tables") return TObjectKind::okTable;
    if (w == "view" || w == "views") return TObjectKind::okView;
    if (w == "procedure" || w == "procedures" || w == "proc" || w == "procs" || w == "storedprocs")
        return TObjectKind::okStoredProc;
    if (w == "function" || w == "functions" || w == "udf" || w == "udfs") return TObjectKind::okUDF;
    Fail("unknown kind '" + word + "' (use tables, views, procedures, functions or all)");
}

const char* JsonKind(TObjectKind k) {
    switch (k) {
        case TObjectKind::okTable: return "table";
        case TObjectKind::okView: return "view";
        case TObjectKind::okStoredProc: return "procedure";
        case TObjectKind::okUDF: return "function";
    }
    return "";
}

std::string JsonString(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    r += buf;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

// A cancelled step: the session has said what ran and what did not; the
// status tells which signal stopped it.
[[noreturn]] void Cancelled() {
    std::cerr << "quillmere-cli: cancelled\n";
    throw CLI::RuntimeError(InterruptSignal() ? InterruptExitStatus() : 130);
}

// Everything one run of a subcommand needs: the session and its reporting.
class Runner : public TRunEvents {
public:
    TSyncSession Session;
    bool ProgressBar = IsTerminal(stderr);
    std::string Current;
    std::unique_ptr<TMacroHooks> Hooks;
    TConsoleQuestions Questions;
    bool BarShown = false;

    Runner() {
        Session.Context().Events = this;
        Session.Context().Questions = &Questions;
        Questions.OnBeforeOutput = [this] {
            ClearBar();
        };
        WatchCancel(&Session.Context().Cancel);
    }
    // Every way out drops what the run left on a server (a restored snapshot).
    ~Runner() override {
        WatchCancel(nullptr);
        ClearBar();
        Session.Close();
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void OnError(const TEventInfo&, const std::string& p, const std::string& s) override { Line(p + "\t" + s); }
    void OnLog(const TEventInfo&, const std::string& m) override { Line(m); }
    void OnProcess(const TEventInfo&, const std::string& m) override { Current = m; }
    void OnProgress(const TEventInfo&, int pos) override { Bar(pos); }
    void OnPhase(const TEventInfo&, const std::string& p) override {
        if (!p.empty() && ProgressBar) Current = p;
    }

    // Stops at a workflow's end when it was cancelled, failed or refused.
    template <class R>
    const R& Check(const R& Result) {
        ClearBar();
        switch (Result.Status) {
            case TWorkflowStatus::Done: break;
            case TWorkflowStatus::Cancelled: Cancelled();
            case TWorkflowStatus::Failed:
            case TWorkflowStatus::Refused: Fail(Result.Message);
        }
        // A signal after the last checkpoint of the step still ends the command.
        if (InterruptSignal()) Cancelled();
        return Result;
    }

    void Line(const std::string& text) {
        ClearBar();
        std::cerr << text << "\n";
    }
    void Bar(int pos) {
        if (!ProgressBar) return;
        pos = std::clamp(pos, 0, 100);
        std::string bar(static_cast<size_t>(pos / 5), '#');
        bar.resize(20, '.');
        std::string name = Current.size() > 40 ? Current.substr(0, 37) + "..." : Current;
        std::cerr << "\r[" << bar << "] " << pos << "% " << name << "\033[K" << std::flush;
        BarShown = true;
    }
    void ClearBar() {
        if (BarShown) std::cerr << "\r\033[K" << std::flush;
        BarShown = false;
    }

    void LoadOptions(const RowOptions& o) {
        if (!o.OptionsFile.empty()) {
            std::ifstream probe(o.OptionsFile);
            if (!probe) Fail("cannot read options file '" + o.OptionsFile + "'");
            Session.LoadOptions(o.OptionsFile);
        }
        if (!o.Kinds.empty() && LowerCase(o.Kinds) != "all") {
            for (TObjectKind k : AllObjectKinds) Session.Options.KindSwitch(k) = false;
            std::stringstream ss(o.Kinds);
            std::string word;
            while (std::getline(ss, word, ','))
                if (!IsBlank(word)) Session.Options.KindSwitch(ParseKind(word)) = true;
        } else if (!o.Kinds.empty()) {
            for (TObjectKind k : AllObjectKinds) Session.Options.KindSwitch(k) = true;
        }
    }

    void Login(TSQLConnect& c, const TConnSpec& spec, const char* side, const char* envVar) {
        AssignConnSpec(c, spec);
        if (spec.Password) {
            std::cerr << "quillmere-cli: warning: a password on the command line can be seen by other users; use "
                      << envVar << " or the prompt instead\n";
        } else if (const char* env = std::getenv(envVar)) {
            c.Password = env;
        } else if (!c.NTAuth && !IsSandboxServerName(spec.Server) && IsTerminal(stdin)) {
            c.Password = ReadPasswordNoEcho(std::string("Password for ") + spec.User + " on " + spec.Server + " (" +
                                            side + "): ");
        }
    }

    // Connects source and destination and selects both databases. A missing
    // destination is created only when the command says so.
    void Connect(const std::string& source, const std::string& dest, bool createDest = false) {
        TConnSpec src, dst;
        try {
            src = ParseConn(source, true);
        } catch (const std::invalid_argument& e) {
            Fail(std::string("bad --source: ") + e.what());
        }
        try {
            dst = ParseConn(dest, false);
        } catch (const std::invalid_argument& e) {
            Fail(std::string("bad --dest: ") + e.what());
        }
        Login(Session.DstConnect(), dst, "destination", "QUILLMERE_DEST_PASSWORD");
        if (!src.Snapshot.empty()) {
            std::ifstream probe(src.Snapshot, std::ios::binary);
            if (!probe) Fail("cannot read snapshot file '" + src.Snapshot + "'");
            // A damaged file fails here, before anything is created on the server.
            try {
                TSnapshotFile f = ReadSnapshotFile(src.Snapshot);
                TCreationValues values;
                std::string reason;
                if (!ParseCreationTemplate(f.DatabaseScript, values, reason)) throw ESnapshotError(reason);
            } catch (const std::exception& e) {
                Fail("cannot read snapshot file '" + src.Snapshot + "': " + e.what());
            }
            Session.SnapshotPath = src.Snapshot;
            Session.Snapshot().SnapshotFolder = SnapshotFolder(dst.Server);
        } else {
            Login(Session.SrcConnect(), src, "source", "QUILLMERE_SOURCE_PASSWORD");
        }
        Session.CreateMissingDestination = createDest;
        const bool connected = Session.ConnectDatabases(src.Database, dst.Database);
        ClearBar();
        if (InterruptSignal()) Cancelled();
        if (!connected) Fail("could not connect (see the messages above)");
        // Compared against a partial restore, the missing objects would look
        // like ones to drop from the destination.
        if (Session.SnapshotIncomplete()) {
            const auto& report = Session.RestoreReport();
            Line("The snapshot was restored incompletely: " + std::to_string(report.Restored) +
                 " object(s) restored, " + std::to_string(report.Failures.size()) + " failed:");
            for (const auto& f : report.Failures)
                Line("\t" + std::string(JsonKind(f.Kind)) + " " + f.Name + ": " + f.Reason);
            Fail("refusing to work against an incomplete snapshot source; nothing was changed");
        }
    }

    // Scratch databases of the sandbox live beside its databases.
    static std::string SnapshotFolder(const std::string& server) { return SnapshotFolderFor(server, ProgramFolder()); }

    // Ticks and filters the compared rows as the row options say.
    void ApplyRowOptions(const RowOptions& o) {
        if (o.TickDestOnly)
            for (TObjectKind k : AllObjectKinds)
                if (!Session.KindMissingFromSource(k))
                    for (size_t i = 0; i < Session.Rows(k).size(); ++i)
                        if (IsBlank(Session.Rows(k)[i].SrcName)) Session.SetChecked(k, i, true);
        if (o.Include.empty() && o.Exclude.empty()) return;
        auto matches = [](const std::vector<std::string>& globs, const std::string& name) {
            for (auto& g : globs)
                if (!name.empty() && ::fnmatch(g.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
            return false;
        };
        for (TObjectKind k : AllObjectKinds)
            Session.RemoveRows(k, [&](const TCompareRow& r) {
                bool in = o.Include.empty() || matches(o.Include, r.SrcName) || matches(o.Include, r.DstName);
                bool out = matches(o.Exclude, r.SrcName) || matches(o.Exclude, r.DstName);
                return !in || out;
            });
    }

    void UseMacros(const std::string& file) {
        if (file.empty()) return;
        Session.MacroText = ReadFile(file, "macro file");
        Session.Options.chkScripterOn = true;
        Hooks = std::make_unique<TMacroHooks>();
        Hooks->OnLog = [this](const std::string& m) {
            Line(m);
        };
        Hooks->OnErrorList = [this](const std::string& m) {
            Line(m);
        };
        Hooks->SrcDBName = [this]() {
            return Session.SrcDBName();
        };
        Hooks->DstDBName = [this]() {
            return Session.DstDBName();
        };
        Session.Macros = Hooks.get();
    }
};

struct CompareArgs {
    std::string Source, Dest, By = "structure", Format = "text";
    RowOptions Rows;
};

// Prints the rows of the switched-on kinds; true when every one is paired and equal.
bool PrintRows(Runner& r, const CompareArgs& a) {
    bool allEqual = true;
    std::ostringstream out;
    const bool json = a.Format == "json";
    size_t wSrc = 6, wDst = 11;
    for (TObjectKind k : AllObjectKinds)
        for (auto& row : r.Session.Rows(k)) {
            wSrc = std::max(wSrc, row.SrcName.size());
            wDst = std::max(wDst, row.DstName.size());
        }
    auto line = [&out, wSrc, wDst](const std::string& kind, const std::string& src, const std::string& dst,
                                   const std::string& equal, const std::string& sync) {
        auto cell = [&out](const std::string& text, size_t width) {
            out << text << std::string(width - text.size() + 2, ' ');
        };
        cell(kind, 9);
        cell(src, wSrc);
        cell(dst, wDst);
        cell(equal, 5);
        out << sync << "\n";
    };
    if (json)
        out << "{\"rows\": [";
    else
        line("KIND", "SOURCE", "DESTINATION", "EQUAL", "SYNC");
    bool first = true;
    for (TObjectKind k : AllObjectKinds) {
        if (!r.Session.Options.KindOn(k)) continue;
        const bool byStructure = r.Session.ComparedByStructure(k);
        for (auto& row : r.Session.Rows(k)) {
            const bool paired = !row.SrcName.empty() && !row.DstName.empty();
            if (!paired || !row.Equal) allEqual = false;
            if (json) {
                out << (first ? "\n  " : ",\n  ") << "{\"kind\": \"" << JsonKind(k)
                    << "\", \"source\": " << (row.SrcName.empty() ? "null" : JsonString(row.SrcName))
                    << ", \"dest\": " << (row.DstName.empty() ? "null" : JsonString(row.DstName))
                    << ", \"equal\": " << (row.Equal ? "true" : "false")
                    << ", \"sync\": " << (row.Checked ? "true" : "false")
                    << ", \"system\": " << (row.SystemObject ? "true" : "false") << "}";
                first = false;
            } else {
                line(JsonKind(k), row.SrcName, row.DstName, row.Equal ? (byStructure ? "Yes" : "???") : "No",
                     row.Checked ? "[x]" : "[ ]");
            }
        }
    }
    if (json) out << (first ? "]}\n" : "\n]}\n");
    std::cout << out.str() << std::flush;
    return allEqual;
}

// The two connections and the row options of a command that compares.
void AddPairOptions(CLI::App* cmd, CompareArgs& a, bool generates) {
    cmd->add_option("--source", a.Source, "source connection")->required();
    cmd->add_option("--dest", a.Dest, "destination connection")->required();
    if (generates)
        cmd->add_flag("--tick-dest-only", a.Rows.TickDestOnly,
                      "also tick rows found only in the destination (dropped where the kind's drop option is on)");
    AddRowOptions(cmd, a.Rows);
}

void RunCompare(const CompareArgs& a) {
    Runner r;
    r.LoadOptions(a.Rows);
    if (a.By != "name" && a.By != "structure") Fail("--by must be name or structure");
    if (a.Format != "text" && a.Format != "json") Fail("--format must be text or json");
    r.Connect(a.Source, a.Dest);
    r.Check(a.By == "name" ? r.Session.CompareByName() : r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Rows);
    if (!PrintRows(r, a)) throw CLI::RuntimeError(1);
}

struct ScriptArgs {
    CompareArgs Compare;
    std::string Out, Macros;
    bool AllRows = false, CheckDependences = false;
};

void RunScript(const ScriptArgs& a) {
    Runner r;
    r.LoadOptions(a.Compare.Rows);
    if (a.CheckDependences) r.Session.Options.chkCheckDependences = true;
    r.UseMacros(a.Macros);
    r.Connect(a.Compare.Source, a.Compare.Dest);
    r.Check(r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Compare.Rows);
    const TScriptResult result = r.Session.CreateScript(true, a.AllRows);
    r.Check(result);
    const std::string& text = result.Text;
    if (a.Out.empty()) {
        std::cout << text << std::flush;
    } else {
        std::ofstream f(a.Out, std::ios::binary);
        if (!f || !(f << text)) Fail("cannot write '" + a.Out + "'");
    }
    // The script is complete, but its order is not proven for these entries.
    if (!result.TrialFailures.empty()) {
        r.Line(std::to_string(result.TrialFailures.size()) + " entr" +
               (result.TrialFailures.size() == 1 ? "y" : "ies") +
               " failed on the trial database; the script keeps them at its end");
        throw CLI::RuntimeError(1);
    }
}

struct SyncArgs {
    CompareArgs Compare;
    std::string Macros;
    bool Backup = false, Yes = false, CreateDest = false;
};

void RunSync(const SyncArgs& a) {
    Runner r;
    r.LoadOptions(a.Compare.Rows);
    if (a.Backup) r.Session.Options.BackupDatabase = true;
    r.UseMacros(a.Macros);
    r.Questions.AssumeYes = a.Yes;
    r.Connect(a.Compare.Source, a.Compare.Dest, a.CreateDest);
    r.Check(r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Compare.Rows);
    if (r.Session.Options.BackupDatabase)
        r.Line("Backup of " + r.Session.DstDBName() + " goes to " + AddBackslash(r.Session.BackupFolder()) +
               r.Session.BackupFileName() + " (as the server sees that path)");
    const TRunReport report = r.Session.RunSync();
    r.ClearBar();
    switch (report.Outcome) {
        case TRunOutcome::Completed: break;
        case TRunOutcome::SomeFailed: throw CLI::RuntimeError(1);
        case TRunOutcome::NotRun: Fail("the backup failed; nothing was changed");
        case TRunOutcome::Declined:
            if (r.Questions.ConfirmUnanswered)
                Fail("confirmation needed but there is no terminal; pass --yes to go on");
            Fail("synchronisation declined; nothing was changed");
        case TRunOutcome::Cancelled: Cancelled();
        case TRunOutcome::Refused: Fail(report.Message);
    }
    if (InterruptSignal()) Cancelled();
}

void RunSnapshotSave(const std::string& source, const std::string& out, const RowOptions& o) {
    Runner r;
    r.LoadOptions(o);
    TConnSpec spec;
    try {
        spec = ParseConn(source, false);
    } catch (const std::invalid_argument& e) {
        Fail(std::string("bad --source: ") + e.what());
    }
    r.Login(r.Session.SrcConnect(), spec, "source", "QUILLMERE_SOURCE_PASSWORD");
    r.Session.Snapshot().SnapshotFolder = Runner::SnapshotFolder(spec.Server);
    r.Session.SrcConnect().Connect();
    if (!r.Session.SrcConnect().Connected()) Fail("could not connect to the source server");
    if (!r.Session.SrcConnect().DatabaseExists(spec.Database))
        Fail("the source has no database '" + spec.Database + "'");
    r.Session.SetSrcDatabase(spec.Database);
    r.Session.UseSourceObjectsAsRows();
    r.ApplyRowOptions(o);
    const TSnapshotResult saved = r.Session.SaveSnapshot(out);
    r.ClearBar();
    if (saved.Status == TWorkflowStatus::Cancelled) Cancelled();
    if (saved.Status != TWorkflowStatus::Done) Fail("the snapshot could not be written");
    if (InterruptSignal()) Cancelled();
}

void RunSnapshotShow(const std::string& file) {
    TSnapshotFile snap;
    try {
        snap = ReadSnapshotFile(file);
    } catch (const std::exception& e) {
        Fail("cannot read snapshot '" + file + "': " + e.what());
    }
    std::ostringstream out;
    out << "Database: " << snap.DatabaseName << "\nVersion:  " << snap.Version << "\nDate:     " << snap.DateTime
        << "\nObjects:  " << snap.Objects.size() << "\n";
    for (auto& o : snap.Objects) out << JsonKind(o.Kind) << "\t" << o.Name << "\n";
    std::cout << out.str() << std::flush;
}

}  // namespace
}  // namespace qm::cli

using namespace qm::cli;

void AddSessionCommands(CLI::App& app) {
    static CompareArgs compare;
    auto* c = app.add_subcommand("compare", "Compare the objects of two databases");
    AddPairOptions(c, compare, false);
    c->add_option("--by", compare.By, "name or structure (default)");
    c->add_option("--format", compare.Format, "text (default) or json");
    c->callback([] { RunCompare(compare); });

    static ScriptArgs script;
    auto* s = app.add_subcommand("script", "Print the synchronisation script");
    AddPairOptions(s, script.Compare, true);
    s->add_option("--out", script.Out, "write the script to this file instead of standard output");
    s->add_flag("--all-rows", script.AllRows, "script every row, not only the ones ticked by default");
    s->add_option("--macros", script.Macros, "macro file to run while generating");
    s->add_flag("--check-dependences", script.CheckDependences, "order the entries by a trial run");
    s->callback([] { RunScript(script); });

    static SyncArgs sync;
    auto* y = app.add_subcommand("sync", "Synchronise the destination with the source");
    AddPairOptions(y, sync.Compare, true);
    y->add_flag("--backup", sync.Backup, "back the destination up first");
    y->add_option("--macros", sync.Macros, "macro file to run while generating");
    y->add_flag("--yes", sync.Yes, "do not ask for confirmation");
    y->add_flag("--create-dest", sync.CreateDest, "create the destination database when it does not exist");
    y->callback([] { RunSync(sync); });

    auto* snap = app.add_subcommand("snapshot", "Save or show schema snapshots");
    snap->require_subcommand(1);
    static std::string snapSource, snapOut, snapFile;
    static RowOptions snapRows;
    auto* save = snap->add_subcommand("save", "Save a snapshot of a database");
    save->add_option("--source", snapSource, "source connection")->required();
    save->add_option("--out", snapOut, "snapshot file to write")->required();
    AddRowOptions(save, snapRows);
    save->callback([] { RunSnapshotSave(snapSource, snapOut, snapRows); });
    auto* show = snap->add_subcommand("show", "List what a snapshot file holds");
    show->add_option("FILE", snapFile, "snapshot file")->required();
    show->callback([] { RunSnapshotShow(snapFile); });
}
