// The session subcommands: compare, script, sync, snapshot.
#include <fcntl.h>
#include <fnmatch.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "cli/Commands.h"
#include "cli/ConsoleQuestions.h"
#include "cli/Interrupt.h"
#include "cli/OutputText.h"
#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/report/Report.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/session/ConnString.h"
#include "engine/session/LossCheck.h"
#include "engine/session/SyncSession.h"
#include "macros/MacroHooks.h"

namespace qm::cli {
namespace {

// Whether a progress bar stands on the terminal's last line: every other line
// on standard error erases it first.
bool BarShown = false;

// Moves the cursor back to the line's start and erases to its end, so the next text starts at
// column zero over an empty line. Resetting the flag makes a second call write nothing.
void ClearBar() {
    if (BarShown) std::cerr << "\r\033[K" << std::flush;
    BarShown = false;
}

// Error lines wait for the next other line or the end, and each server text
// is shown once: a failure whose reason they repeat then says it once, last.
std::vector<std::string> Held;
// Server texts already held for this process. OnError drops a later event whose server text is in
// here, so a reason that several events repeat appears once.
std::set<std::string> SeenErrors;
// While a login runs every event line waits: its messages end in one reason.
bool Holding = false;

// Writes at once and bypasses Held, which lets FlushHeld print its lines without queuing them
// again. The bar is cleared first so the text does not land after its last character.
void SayNow(const std::string& text) {
    ClearBar();
    std::cerr << text << "\n";
}

// Swapping Held into a local leaves Held empty before any line prints. The lines come out in the
// order they were held.
void FlushHeld() {
    std::vector<std::string> lines;
    lines.swap(Held);
    for (const std::string& l : lines) SayNow(l);
}

// Duplicates are dropped by exact text, so two identical log lines or two identical "prefix, tab,
// server text" pairs print once.
void Hold(const std::string& text) {
    if (std::find(Held.begin(), Held.end(), text) == Held.end()) Held.push_back(text);
}

// A line on standard error.
void Say(const std::string& text) {
    // Held error lines go out before the new line, so the order on the terminal follows the order
    // of the events.
    FlushHeld();
    SayNow(text);
}

// With --format json: standard output still owes its one JSON document.
bool JsonPending = false;

// Writes text to standard output or to a file; the reason when it could not.
std::string TryEmit(const std::string& text, const std::string& outFile) {
    // The C++ stream is flushed first, so text already buffered in std::cout comes before these
    // bytes. errno is cleared so a value left by an earlier call is not reported, and EIO stands
    // in when a failed write left errno at zero. clearerr resets the stream's error flag, so a
    // later write, such as Fail's JSON document, is judged on its own result.
    if (outFile.empty()) {
        std::cout.flush();
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            const int err = errno ? errno : EIO;
            std::clearerr(stdout);
            return std::string("cannot write to standard output: ") + std::strerror(err);
        }
        return "";
    }
    // The ofstream truncates an existing file. A failed open leaves it false and skips the write.
    // A failed write or close sets its failbit, so the one test after the block catches all three.
    errno = 0;
    std::ofstream f(outFile, std::ios::binary);
    if (f) {
        f << text;
        f.close();
    }
    if (!f) return "cannot write '" + outFile + "': " + std::strerror(errno ? errno : EIO);
    return "";
}

// A failure the user must see: message on standard error, status 2. With
// --format json, standard output gets the JSON document of the refusal.
[[noreturn]] void Fail(const std::string& message, const char* outcome = "error") {
    // Held lines that only repeat the reason go.
    Held.erase(std::remove_if(Held.begin(), Held.end(),
                              [&message](const std::string& line) {
                                  // Held lines are either plain log lines or "prefix, tab, server
                                  // text" pairs from OnError. A line goes when any of its
                                  // non-blank, trimmed parts occurs inside the message. For
                                  // example, a held pair whose server text is "Login failed" goes
                                  // when the message is "Login failed for user x".
                                  std::istringstream parts(line);
                                  for (std::string part; std::getline(parts, part, '\t');)
                                      if (!IsBlank(part) && message.find(Trim(part)) != std::string::npos) return true;
                                  return false;
                              }),
               Held.end());
    // Clearing the flag first means at most one JSON document is written. Callers pass the outcome
    // word, such as "refused" or "declined", and "error" is the default.
    if (JsonPending) {
        JsonPending = false;
        TryEmit(std::string("{\n  \"outcome\": \"") + outcome + "\",\n  \"error\": " + JsonString(message) + "\n}\n",
                "");
    }
    // Say flushes the held lines that are left before the message, so the reason is the last line.
    // The RuntimeError carries exit status 2 out through CLI11.
    Say("quillmere-cli: " + message);
    throw CLI::RuntimeError(2);
}

// Writes a command's result to standard output or to the --out file. A write
// that fails, the final flush included, is an error: a pipeline must not take
// a cut-off script for a whole one.
void Emit(const std::string& text, const std::string& outFile = "") {
    // Printing to standard output pays the JSON document that was owed, so a Fail after this does
    // not add a second one. A write to an --out file leaves the debt in place.
    if (outFile.empty()) JsonPending = false;
    const std::string failure = TryEmit(text, outFile);
    if (!failure.empty()) Fail(failure);
}

// The output files a command names, made sure of before anything runs: a
// missing file is created then, and removed again when the command ends
// without writing it.
class TOutputs {
public:
    // Tracks only files Probe itself created. A file the user already had is never put in the list
    // and so is never removed.
    TOutputs() = default;
    // Copying is deleted, so no two objects hold the same list and both remove its files.
    TOutputs(const TOutputs&) = delete;
    TOutputs& operator=(const TOutputs&) = delete;
    // Removes every created file that Written did not claim. The error_code overload keeps this
    // destructor from throwing, which matters because it often runs while the exception from Fail
    // unwinds the stack.
    ~TOutputs() {
        for (const std::string& path : Created_) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    // An empty path means the option was not given. Existence is recorded before open because
    // O_CREAT would make the file. O_APPEND without O_TRUNC leaves existing content alone, so the
    // call only proves the file can be written. A failure says "nothing was run", since Probe is
    // called before any Runner connects.
    void Probe(const std::string& path, const char* option) {
        if (path.empty()) return;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            Fail(std::string(option) + " names a folder, not a file: '" + path + "'; nothing was run");
        const bool existed = std::filesystem::exists(path, ec);
        errno = 0;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail(std::string("cannot write ") + option + " '" + path + "': " + std::strerror(errno ? errno : EIO) +
                 "; nothing was run");
        ::close(fd);
        // Only a file this call created is listed for removal.
        if (!existed) Created_.push_back(path);
    }
    // The command wrote the file (or replaced it): it stays.
    void Written(const std::string& path) {
        // Removes every entry for the path, so the destructor leaves the file in place.
        Created_.erase(std::remove(Created_.begin(), Created_.end(), path), Created_.end());
    }

private:
    std::vector<std::string> Created_;
};

// Used to pick the progress bar, the password prompt and whether confirmation can be asked.
bool IsTerminal(FILE* f) {
    return ::isatty(::fileno(f)) != 0;
}

// The bar is cleared so the prompt starts its own line. tcgetattr fails when stdin is not a
// terminal; echo is then left alone and the line is read as typed. Only ECHO is switched off, and
// the saved settings come back after the line is read. The newline replaces the Enter key that was
// not echoed.
std::string ReadPasswordNoEcho(const std::string& prompt) {
    ClearBar();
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

// Binary mode keeps the bytes unchanged, and rdbuf copies the whole file. Only a failed open is
// checked, and it fails the command with status 2.
std::string ReadFile(const std::string& path, const char* what) {
    std::ifstream f(path, std::ios::binary);
    if (!f) Fail(std::string("cannot read ") + what + " '" + path + "'");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An options file the user named must be one: a folder, an unreadable file or
// a file without any section the program reads would silently give defaults.
void CheckOptionsFile(const std::string& path) {
    // A folder is refused before the read, because opening a folder as a stream would not report
    // why.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) Fail("--options names a folder: '" + path + "'");
    std::string text = ReadFile(path, "options file");
    // as Windows editors save it
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        // A section line must hold more than the two brackets, so "[]" is skipped. The name inside
        // is trimmed, so "[ Options ]" also counts. The first matching section ends the check;
        // reaching the end of the text fails it.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            const std::string section = Trim(line.substr(1, line.size() - 2));
            if (SameText(section, "CompareOptions") || SameText(section, "Options")) return;
        }
    }
    Fail("the options file '" + path + "' has no [CompareOptions] or [Options] section");
}

// Options shared by the subcommands that work on comparison rows.
struct RowOptions {
    std::string OptionsFile;
    // The --kinds text as typed: "all" or a comma list that ParseKind reads word by word.
    std::string Kinds;
    CLI::Option* KindsOption = nullptr;  // to tell --kinds '' from no --kinds
    std::vector<std::string> Include, Exclude;
    // Set only by --tick-dest-only, which AddPairOptions offers to the commands that generate a
    // script.
    bool TickDestOnly = false;
};

// The options bind to the caller's RowOptions by reference, so that object must outlive parsing
// and the callback. AddSessionCommands keeps it static for that reason.
void AddRowOptions(CLI::App* cmd, RowOptions& o) {
    cmd->add_option("--options", o.OptionsFile, "options.ini to read (defaults when omitted)");
    o.KindsOption =
        cmd->add_option("--kinds", o.Kinds, "kinds to work on: all, or a list of tables,views,procedures,functions");
    // One pattern per option: "[dbo].[Orders]" is a name, not a CLI11 list.
    cmd->add_option("--include", o.Include, "only objects whose name matches this pattern (repeatable)")
        ->allow_extra_args(false);
    cmd->add_option("--exclude", o.Exclude, "leave out objects whose name matches this pattern (repeatable)")
        ->allow_extra_args(false);
}

// Case and surrounding blanks are ignored, and singular, plural and short forms map to one kind:
// "Procs" gives okStoredProc. An unknown word fails the command, so nothing follows the Fail.
TObjectKind ParseKind(const std::string& word) {
    std::string w = LowerCase(Trim(word));
    if (w == "table" || w == "tables") return TObjectKind::okTable;
    if (w == "view" || w == "views") return TObjectKind::okView;
    if (w == "procedure" || w == "procedures" || w == "proc" || w == "procs" || w == "storedprocs")
        return TObjectKind::okStoredProc;
    if (w == "function" || w == "functions" || w == "udf" || w == "udfs") return TObjectKind::okUDF;
    Fail("unknown kind '" + word + "' (use tables, views, procedures, functions or all)");
}

// The same words serve the JSON, the text table, the not-scripted lines and Plan, which adds an
// "s". A value outside the four kinds gives an empty string.
const char* JsonKind(TObjectKind k) {
    switch (k) {
        case TObjectKind::okTable: return "table";
        case TObjectKind::okView: return "view";
        case TObjectKind::okStoredProc: return "procedure";
        case TObjectKind::okUDF: return "function";
    }
    return "";
}

// A cancelled step: the session has said what ran and what did not; the
// status tells which signal stopped it.
[[noreturn]] void Cancelled() {
    // The cancellation document goes out only if standard output still owes one.
    if (JsonPending) {
        JsonPending = false;
        TryEmit("{\n  \"outcome\": \"cancelled\",\n  \"error\": \"cancelled\"\n}\n", "");
    }
    Say("quillmere-cli: cancelled");
    // The status comes from the interrupt handler when a signal was caught, and 130 when the
    // cancel came another way.
    throw CLI::RuntimeError(InterruptSignal() ? InterruptExitStatus() : 130);
}

// Everything one run of a subcommand needs: the session and its reporting.
class Runner : public TRunEvents {
public:
    TSyncSession Session;
    // Without a terminal on standard error, no carriage returns or escape codes are written, so a
    // redirected log stays plain.
    bool ProgressBar = IsTerminal(stderr);
    // The name shown after the bar. OnProcess and OnPhase set it, and the next Bar call shows it.
    std::string Current;
    // Session.Macros holds a raw pointer to this object, which UseMacros sets.
    std::unique_ptr<TMacroHooks> Hooks;
    TConsoleQuestions Questions;
    // The session keeps `this` as its event sink and question asker, which is why copying is
    // deleted. A question clears the bar before it prints. WatchCancel lets an interrupt set the
    // session's cancel flag.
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
        // The cancel watch is dropped before the Session member it points into goes. Session.Close
        // runs before any member is destroyed. FlushHeld comes last, so held lines still show when
        // the command leaves by an exception.
        WatchCancel(nullptr);
        ClearBar();
        Session.Close();
        FlushHeld();
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void OnError(const TEventInfo&, const std::string& p, const std::string& s) override {
        // An empty server text is always held. A non-empty one is held only the first time it is
        // seen. The tab lets Fail match either the prefix or the server text.
        if (!s.empty() && !SeenErrors.insert(s).second) return;
        Hold(p + "\t" + s);
    }
    void OnLog(const TEventInfo&, const std::string& m) override {
        // During a login, log lines wait, so FailLogin can drop those that the reason makes
        // redundant.
        if (Holding)
            Hold(m);
        else
            Line(m);
    }
    void OnProcess(const TEventInfo&, const std::string& m) override { Current = m; }
    void OnProgress(const TEventInfo&, int pos) override { Bar(pos); }
    // A phase name only matters when the bar is drawn, and an empty one leaves the last name
    // shown.
    void OnPhase(const TEventInfo&, const std::string& p) override {
        if (!p.empty() && ProgressBar) Current = p;
    }

    // Stops at a workflow's end when it was cancelled, failed or refused.
    template <class R>
    const R& Check(const R& Result) {
        // Cancelled and Fail never return, so Done is the only status that gets past the switch.
        // The result is returned, so a call can be checked and kept at once, as RunSync does with
        // the loss check.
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

    void Line(const std::string& text) { Say(text); }
    void Bar(int pos) {
        if (!ProgressBar) return;
        // One '#' per five percent, padded with '.' to twenty. For example, 47 gives nine '#' and
        // eleven '.', shown as "[#########...........] 47% name". A name over 40 bytes is cut to
        // 37 plus "...". The final erase removes what a longer earlier bar left on the line.
        pos = std::clamp(pos, 0, 100);
        std::string bar(static_cast<size_t>(pos / 5), '#');
        bar.resize(20, '.');
        std::string name = Current.size() > 40 ? Current.substr(0, 37) + "..." : Current;
        std::cerr << "\r[" << bar << "] " << pos << "% " << name << "\033[K" << std::flush;
        BarShown = true;
    }

    // The options file is checked, then loaded, so its kind switches apply unless --kinds
    // overrides them.
    void LoadOptions(const RowOptions& o) {
        if (!o.OptionsFile.empty()) {
            CheckOptionsFile(o.OptionsFile);
            Session.LoadOptions(o.OptionsFile);
        }
        // Given, but holding only commas and blanks (for example --kinds ''), is refused. The
        // option count tells this case apart from no --kinds at all.
        const bool given = o.KindsOption && o.KindsOption->count() > 0;
        if (given && o.Kinds.find_first_not_of(", \t") == std::string::npos)
            Fail("--kinds names no kind (use tables, views, procedures, functions or all)");
        // A list switches every kind off, then on for each word. "views,procs" leaves only views
        // and procedures, and a blank word as in "tables,,views" is skipped. "all" in any case
        // switches every kind on. An empty, absent --kinds keeps the options file's switches.
        if (!o.Kinds.empty() && LowerCase(Trim(o.Kinds)) != "all") {
            for (TObjectKind k : AllObjectKinds) Session.Options.KindSwitch(k) = false;
            std::stringstream ss(o.Kinds);
            std::string word;
            while (std::getline(ss, word, ','))
                if (!IsBlank(word)) Session.Options.KindSwitch(ParseKind(word)) = true;
        } else if (!o.Kinds.empty()) {
            for (TObjectKind k : AllObjectKinds) Session.Options.KindSwitch(k) = true;
        }
    }

    // A password comes from the connection text (with a warning), else from the environment
    // variable, else from a no-echo prompt. The prompt appears only for a login without NTAuth, a
    // server that is not the sandbox, and a terminal on stdin. Otherwise no password is set here.
    void Login(TSQLConnect& c, const TConnParams& spec, const char* side, const char* envVar) {
        AssignConnParams(c, spec);
        if (spec.Password) {
            Say(std::string("quillmere-cli: warning: a password on the command line can be seen by other users; use ") +
                envVar + " or the prompt instead");
        } else if (const char* env = std::getenv(envVar)) {
            c.Password = env;
        } else if (!c.NTAuth && !IsSandboxServerName(spec.Server) && IsTerminal(stdin)) {
            c.Password = ReadPasswordNoEcho(std::string("Password for ") + spec.User + " on " + spec.Server + " (" +
                                            side + "): ");
        }
    }

    // Connects source and destination and selects both databases. A missing
    // destination is created only when the command says so. A command that
    // writes takes the destination's write lock at login.
    void Connect(const std::string& source, const std::string& dest, bool createDest = false, bool writes = false) {
        // Both texts are parsed before any login, so a malformed --dest fails without touching the
        // source server.
        TConnParams src, dst;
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
        // The destination logs in first, and its write intent is set before the connection is
        // made, so a writing command takes the lock at login.
        Login(Session.DstConnect(), dst, "destination", "QUILLMERE_DEST_PASSWORD");
        if (IServer* server = Session.DstConnect().Connection()) server->SetWriteIntent(writes);
        // A snapshot source replaces the source server. The file is read and its creation script
        // is parsed here, so a damaged file fails before ConnectDatabases creates anything. The
        // scratch folder is derived from the destination's server name.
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
        // Log lines from the login wait in Held, so a failed login ends in one reason. The
        // interrupt test comes before the failure test, so a cancelled login is reported as
        // cancelled.
        Holding = true;
        const bool connected = Session.ConnectDatabases(src.Database, dst.Database);
        Holding = false;
        ClearBar();
        if (InterruptSignal()) Cancelled();
        if (!connected) FailLogin(Session.ConnectError, "could not connect (see the messages above)");
        FlushHeld();
        // Compared against a partial restore, the missing objects would look
        // like ones to drop from the destination.
        if (Session.SnapshotIncomplete()) {
            // Describe's first line heads the list, and the rest follow indented with a tab. The
            // outcome word is "refused".
            const auto lines = Session.RestoreReport().Describe();
            Line("The snapshot was restored incompletely: " + lines[0] + ":");
            for (size_t i = 1; i < lines.size(); ++i) Line("\t" + lines[i]);
            Fail("refusing to work against an incomplete snapshot source; nothing was changed", "refused");
        }
    }

    // A login that failed: its reason, once, as the last line.
    [[noreturn]] static void FailLogin(const std::string& reason, const std::string& otherwise) {
        // Holding is reset because this exits before the caller can reset it. Held lines that only
        // point to "the error above" go, since the reason itself is the last line. A database in
        // use by another process is reported as "refused" rather than "error".
        Holding = false;
        if (reason.empty()) Fail(otherwise);
        Held.erase(
            std::remove_if(Held.begin(), Held.end(),
                           [](const std::string& l) { return l.find("(see the error above)") != std::string::npos; }),
            Held.end());
        Fail(reason, reason.find("in use by another process") != std::string::npos ? "refused" : "error");
    }

    // Scratch databases of the sandbox live beside its databases.
    static std::string SnapshotFolder(const std::string& server) { return SnapshotFolderFor(server, ProgramFolder()); }

    // Ticks and filters the compared rows as the row options say.
    void ApplyRowOptions(const RowOptions& o) {
        // Ticks destination-only rows (blank source name) of each kind the source has. A kind
        // missing from the source is left as it is.
        if (o.TickDestOnly)
            for (TObjectKind k : AllObjectKinds)
                if (!Session.KindMissingFromSource(k))
                    for (size_t i = 0; i < Session.Rows(k).size(); ++i)
                        if (IsBlank(Session.Rows(k)[i].SrcName)) Session.SetChecked(k, i, true);
        // Without patterns, no row is removed.
        if (o.Include.empty() && o.Exclude.empty()) return;
        // Every pattern must name something: a typo would otherwise give a
        // green run that did nothing.
        for (const auto* list : {&o.Include, &o.Exclude})
            for (const std::string& g : *list) {
                // Only switched-on kinds are searched. A pattern counts when it matches either
                // side's name of any row.
                bool found = false;
                for (TObjectKind k : AllObjectKinds)
                    if (Session.Options.KindOn(k))
                        for (const TCompareRow& row : Session.Rows(k))
                            found = found || NameMatches(g, row.SrcName) || NameMatches(g, row.DstName);
                if (!found)
                    Fail(std::string(list == &o.Include ? "--include" : "--exclude") + " '" + g +
                         "' matches no object of the kinds worked on; nothing was run");
            }
        // Drops, in every kind, each row that RowSelected does not keep.
        for (TObjectKind k : AllObjectKinds)
            Session.RemoveRows(k, [&](const TCompareRow& r) { return !RowSelected(o, r.SrcName, r.DstName); });
    }

    // Whether --include and --exclude keep a row with these names.
    static bool RowSelected(const RowOptions& o, const std::string& src, const std::string& dst) {
        // A row is kept when there is no --include or one of its names matches an include, and no
        // name matches an exclude. So --exclude wins: include "Ord*" with exclude "Orders" drops
        // Orders.
        auto matches = [](const std::vector<std::string>& globs, const std::string& name) {
            for (auto& g : globs)
                if (NameMatches(g, name)) return true;
            return false;
        };
        const bool in = o.Include.empty() || matches(o.Include, src) || matches(o.Include, dst);
        const bool out = matches(o.Exclude, src) || matches(o.Exclude, dst);
        return in && !out;
    }

    // A name pattern against an object's name, which the rows hold without
    // its owner; "dbo.Orders" and "[dbo].[Orders]" name it too.
    static bool NameMatches(const std::string& glob, const std::string& name) {
        // A row side without an object has an empty name, which matches nothing. FNM_CASEFOLD
        // makes matching case-insensitive.
        if (name.empty()) return false;
        auto match = [](const std::string& g, const std::string& n) {
            return ::fnmatch(g.c_str(), n.c_str(), FNM_CASEFOLD) == 0;
        };
        // "Orders" is also tried as "dbo.Orders", so "dbo.Ord*" matches it.
        if (match(glob, name) || match(glob, "dbo." + name)) return true;
        // "[owner].[name]": brackets that quote names, not a character class.
        const size_t mid = glob.find("].[");
        // "[dbo].[Orders]" has size 14 and "].[" at 4, so the parts are substr(1,3) "dbo" and
        // substr(7,6) "Orders". These are joined as "dbo.Orders" and matched against "dbo." plus
        // the name.
        if (glob.size() > 4 && glob.front() == '[' && glob.back() == ']' && mid != std::string::npos)
            return match(glob.substr(1, mid - 1) + "." + glob.substr(mid + 3, glob.size() - mid - 4), "dbo." + name);
        return false;
    }

    // Macros asked for on the command line must compile: the run does not
    // start without them.
    void UseMacros(const std::string& file) {
        // A trial TMacroHooks compiles the text first, and its messages are collected and shown
        // only when the compile fails. Finish runs either way, before the result is acted on.
        if (file.empty()) return;
        Session.MacroText = ReadFile(file, "macro file");
        {
            TMacroHooks trial;
            std::vector<std::string> messages;
            trial.OnLog = [&messages](const std::string& m) {
                messages.push_back(m);
            };
            trial.OnErrorList = trial.OnLog;
            const bool ok = trial.Prepare(Session.MacroText);
            trial.Finish();
            if (!ok) {
                for (const std::string& m : messages) Say(m);
                Fail("the macros in '" + file + "' do not compile; nothing was run");
            }
        }
        // Switches the scripter on and installs the real hooks. Their log and error lines go
        // through Line, and the database-name callbacks read the session when called.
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
    // Defaults: compare by structure, text output. An empty ReportFormat lets each --report file's
    // extension choose.
    std::string Source, Dest, By = "structure", Format = "text";
    RowOptions Rows;
    std::vector<std::string> Reports;
    std::string ReportFormat;
};

// The format of each --report file, checked before anything runs.
std::vector<TReportFormat> ReportFormats(const CompareArgs& a) {
    // Each run function calls this before its Runner, so a bad format or a folder fails before any
    // connection. WriteReports calls it again for the formats, whose indexes match a.Reports. A
    // forced format overrides every extension, and "out.md" alone gives Markdown.
    std::vector<TReportFormat> formats;
    std::optional<TReportFormat> forced;
    if (!a.ReportFormat.empty() && !(forced = ReportFormatOfName(a.ReportFormat)))
        Fail("--report-format must be html, md or junit");
    for (const std::string& file : a.Reports) {
        const auto format = forced ? forced : ReportFormatOfFile(file);
        if (!format) Fail("--report '" + file + "': name a .html, .md or .xml file, or pass --report-format");
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) Fail("--report names a folder, not a file: '" + file + "'");
        formats.push_back(*format);
    }
    return formats;
}

// The report of the session's last comparison, when the command writes any.
TReport ReportOf(Runner& r, const CompareArgs& a, const std::string& command, const TLossReport* loss = nullptr) {
    // With no --report, an empty report is returned and BuildReport is not run.
    TReport report;
    if (a.Reports.empty()) return report;
    report = BuildReport(r.Session, command);
    if (loss) report.Loss = *loss;
    return report;
}

// Writes the --report files of a command. A file that cannot be written fails
// the command, except after a run, whose status stands.
void WriteReports(TReport report, const CompareArgs& a, const TRunReport* run = nullptr) {
    // The report is taken by value, so AddRun changes only this copy. After a run, a failed file
    // is said and the loop goes on to the rest. Before a run, the first failure fails the command
    // and later files are not written.
    if (a.Reports.empty()) return;
    const std::vector<TReportFormat> formats = ReportFormats(a);
    if (run) AddRun(report, *run);
    for (size_t i = 0; i < a.Reports.size(); ++i) {
        const std::string failure = TryEmit(ReportText(report, formats[i]), a.Reports[i]);
        if (failure.empty()) continue;
        if (run)
            Say("quillmere-cli: after the run: " + failure);
        else
            Fail(failure);
    }
}

void CheckFormat(const std::string& format) {
    if (format != "text" && format != "json") Fail("--format must be text or json");
}

// Prints the rows of the switched-on kinds. True when the command found no
// difference: by structure every row paired and equal, by name every row
// paired (names say nothing about the structure).
bool PrintRows(Runner& r, const CompareArgs& a) {
    // Column widths start at the header lengths: 6 for SOURCE, 11 for DESTINATION and 5 for EQUAL.
    // EQUAL widens to the 12 characters of "not compared" when a shown kind has rows compared only
    // by name. Terminal widths come from DisplayWidth, so wide characters keep the columns
    // aligned.
    bool same = true;
    std::ostringstream out;
    const bool json = a.Format == "json";
    const char* const notCompared = "not compared";
    size_t wSrc = 6, wDst = 11, wEqual = 5;
    for (TObjectKind k : AllObjectKinds) {
        if (!r.Session.Options.KindOn(k)) continue;
        if (!r.Session.ComparedByStructure(k) && !r.Session.Rows(k).empty()) wEqual = std::strlen(notCompared);
        for (auto& row : r.Session.Rows(k)) {
            wSrc = std::max(wSrc, DisplayWidth(row.SrcName));
            wDst = std::max(wDst, DisplayWidth(row.DstName));
        }
    }
    // Each cell pads to its width plus two spaces, and a text already wider gets the two spaces
    // only. The kind column is 9, the length of "procedure".
    auto line = [&out, wSrc, wDst, wEqual](const std::string& kind, const std::string& src, const std::string& dst,
                                           const std::string& equal, const std::string& sync) {
        auto cell = [&out](const std::string& text, size_t width) {
            out << text << std::string(width - std::min(width, DisplayWidth(text)) + 2, ' ');
        };
        cell(kind, 9);
        cell(src, wSrc);
        cell(dst, wDst);
        cell(equal, wEqual);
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
            // A row missing either side, or a structure comparison that found a difference, makes
            // the result "different". A missing side is null in JSON, and equal is null when the
            // kind was not compared by structure.
            const bool paired = !row.SrcName.empty() && !row.DstName.empty();
            if (!paired || (byStructure && !row.Equal)) same = false;
            if (json) {
                out << (first ? "\n  " : ",\n  ") << "{\"kind\": \"" << JsonKind(k)
                    << "\", \"source\": " << (row.SrcName.empty() ? "null" : JsonString(row.SrcName))
                    << ", \"dest\": " << (row.DstName.empty() ? "null" : JsonString(row.DstName)) << ", \"equal\": "
                    << (!byStructure ? "null"
                        : row.Equal  ? "true"
                                     : "false")
                    << ", \"sync\": " << (row.Checked ? "true" : "false")
                    << ", \"system\": " << (row.SystemObject ? "true" : "false") << "}";
                first = false;
            } else {
                line(JsonKind(k), row.SrcName, row.DstName,
                     !byStructure ? notCompared
                     : row.Equal  ? "Yes"
                                  : "No",
                     row.Checked ? "[x]" : "[ ]");
            }
        }
    }
    // The outcome appears only in JSON. In text mode the caller turns the returned value into the
    // exit status.
    if (json)
        out << (first ? "]" : "\n]") << ", \"outcome\": \"" << (same ? "equal" : "different")
            << "\", \"error\": null}\n";
    Emit(out.str());
    return same;
}

// The two connections and the row options of a command that compares.
void AddPairOptions(CLI::App* cmd, CompareArgs& a, bool generates) {
    cmd->add_option("--source", a.Source, "source connection")->required();
    cmd->add_option("--dest", a.Dest, "destination connection")->required();
    if (generates)
        cmd->add_flag("--tick-dest-only", a.Rows.TickDestOnly,
                      "also tick rows found only in the destination (dropped where the kind's drop option is on)");
    AddRowOptions(cmd, a.Rows);
    cmd->add_option("--report", a.Reports,
                    "also write a report to this file: .html, .md (Markdown) or .xml (JUnit) (repeatable)")
        ->allow_extra_args(false);
    cmd->add_option("--report-format", a.ReportFormat, "html, md or junit: the format of every --report file");
}

void RunCompare(const CompareArgs& a) {
    // The flag is set first, so every early Fail writes a JSON refusal. An invalid --format leaves
    // it false. The arguments and report files are checked before the Runner connects.
    JsonPending = a.Format == "json";
    if (a.By != "name" && a.By != "structure") Fail("--by must be name or structure");
    CheckFormat(a.Format);
    ReportFormats(a);
    Runner r;
    r.LoadOptions(a.Rows);
    r.Connect(a.Source, a.Dest);
    r.Check(a.By == "name" ? r.Session.CompareByName() : r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Rows);
    const bool same = PrintRows(r, a);
    WriteReports(ReportOf(r, a, "compare"), a);
    // Status 1 after the rows and reports are written, so a pipeline still gets the full output.
    if (!same) throw CLI::RuntimeError(1);
}

// Lines on standard error naming the objects a script leaves out.
void ReportNotScripted(const std::vector<TScriptFailure>& failures) {
    for (const TScriptFailure& f : failures)
        Say(std::string("quillmere-cli: not scripted: ") + JsonKind(f.Kind) + " " + f.Name + ": " + f.Reason);
}

// Builds a JSON array with one object per failure; an empty list gives "[]".
std::string JsonFailures(const std::vector<TScriptFailure>& failures) {
    std::string s = "[";
    for (size_t i = 0; i < failures.size(); ++i)
        s += std::string(i ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(failures[i].Name) + ", \"kind\": \"" +
             JsonKind(failures[i].Kind) + "\", \"reason\": " + JsonString(failures[i].Reason) + "}";
    return s + (failures.empty() ? "]" : "\n  ]");
}

// The members of a script's JSON object, without its closing brace.
std::string ScriptJson(const TScriptResult& script) {
    // The caller appends its own outcome and error members and closes the object.
    std::string json = "{\n  \"entries\": [";
    for (size_t i = 0; i < script.Entries.size(); ++i) {
        const TExecScript& e = script.Entries[i];
        json += std::string(i ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(e.Name) + ", \"kind\": \"" +
                JsonKind(e.Kind) + "\", \"text\": " + JsonString(e.Script) + "}";
    }
    return json + (script.Entries.empty() ? "]" : "\n  ]") + ",\n  \"not_scripted\": " + JsonFailures(script.Failures) +
           ",\n  \"trial_failures\": " + JsonFailures(script.TrialFailures);
}

// The loss report as a JSON object.
std::string JsonLoss(const TLossReport& loss) {
    // A dropped object with a negative row count gets null for its rows. A missing check error
    // gets null.
    std::string s = "{\"tables\": [";
    for (size_t i = 0; i < loss.Tables.size(); ++i) {
        const TTableLoss& t = loss.Tables[i];
        s += std::string(i ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(t.Table) +
             ", \"rows\": " + std::to_string(t.Rows) + ", \"has_key\": " + (t.HasKey ? "true" : "false") +
             ", \"columns\": [";
        for (size_t j = 0; j < t.Columns.size(); ++j) {
            const TColumnLoss& c = t.Columns[j];
            s += std::string(j ? ",\n      " : "\n      ") + "{\"column\": " + JsonString(c.Column) + ", \"loss\": \"" +
                 LossKindWord(c.Kind) + "\", \"old_type\": " + JsonString(c.OldType) +
                 ", \"new_type\": " + JsonString(c.NewType) + ", \"rows\": " + std::to_string(c.Rows) +
                 ", \"examples\": [";
            for (size_t e = 0; e < c.Examples.size(); ++e) s += (e ? ", " : "") + JsonString(c.Examples[e]);
            s += "]}";
        }
        s += t.Columns.empty() ? "]}" : "\n    ]}";
    }
    s += std::string(loss.Tables.empty() ? "]" : "\n  ]") + ", \"dropped\": [";
    for (size_t i = 0; i < loss.Dropped.size(); ++i)
        s += std::string(i ? ", " : "") + "{\"name\": " + JsonString(loss.Dropped[i].Name) + ", \"kind\": \"" +
             JsonKind(loss.Dropped[i].Kind) + "\", \"rows\": " +
             (loss.Dropped[i].Rows < 0 ? std::string("null") : std::to_string(loss.Dropped[i].Rows)) + "}";
    s += "], \"permissions\": [";
    for (size_t i = 0; i < loss.Permissions.size(); ++i)
        s += std::string(i ? ", " : "") + "{\"name\": " + JsonString(loss.Permissions[i].Name) + ", \"kind\": \"" +
             JsonKind(loss.Permissions[i].Kind) + "\", \"statement\": " + JsonString(loss.Permissions[i].Statement) +
             "}";
    s += "], \"types\": [";
    for (size_t i = 0; i < loss.Types.size(); ++i)
        s += std::string(i ? ", " : "") + "{\"name\": " + JsonString(loss.Types[i].Name) +
             ", \"table\": " + JsonString(loss.Types[i].Table) + ", \"reason\": " + JsonString(loss.Types[i].Reason) +
             "}";
    return s + "], \"check_error\": " + (loss.CheckError.empty() ? "null" : JsonString(loss.CheckError)) + "}";
}

struct ScriptArgs {
    CompareArgs Compare;
    std::string Out, Macros, Format = "text";
    bool AllRows = false, CheckDependences = false;
};

void RunScript(const ScriptArgs& a) {
    // The JSON debt exists only when the script goes to standard output. --out is probed before
    // the Runner, so an unwritable path fails before any connection. If Emit to the file fails,
    // the destructor of outputs removes a file that Probe created.
    JsonPending = a.Format == "json" && a.Out.empty();
    CheckFormat(a.Format);
    ReportFormats(a.Compare);
    TOutputs outputs;
    outputs.Probe(a.Out, "--out");
    Runner r;
    r.LoadOptions(a.Compare.Rows);
    if (a.CheckDependences) r.Session.Options.chkCheckDependences = true;
    r.UseMacros(a.Macros);
    r.Connect(a.Compare.Source, a.Compare.Dest);
    r.Check(r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Compare.Rows);
    const TScriptResult script = r.Session.CreateScript(true, a.AllRows);
    r.Check(script);
    const bool complete = script.Failures.empty() && script.TrialFailures.empty();
    if (a.Format == "json") {
        Emit(ScriptJson(script) + ",\n  \"outcome\": \"" + (complete ? "completed" : "some_failed") +
                 "\",\n  \"error\": null\n}\n",
             a.Out);
    } else {
        Emit(script.Text, a.Out);
    }
    // Claimed only after a successful Emit, so the file stays even if the report step fails after
    // this.
    outputs.Written(a.Out);
    WriteReports(ReportOf(r, a.Compare, "script"), a.Compare);
    ReportNotScripted(script.Failures);
    // The script is complete, but its order is not proven for these entries.
    if (!script.TrialFailures.empty())
        r.Line(std::to_string(script.TrialFailures.size()) + " entr" +
               (script.TrialFailures.size() == 1 ? "y" : "ies") +
               " failed on the trial database; the script keeps them at its end");
    // Status 1 comes after the script, reports and failure lines are all out.
    if (!script.Failures.empty() || !script.TrialFailures.empty()) throw CLI::RuntimeError(1);
}

// What a run will do, by kind, from the rows it will script.
std::string Plan(TSyncSession& s, const TLossReport& loss) {
    // Counts ticked rows of switched-on kinds: no destination name means create, no source name
    // means drop (counted only when the kind's drop option is on), and both names mean change. For
    // example, two new tables, one changed and one dropped with drops on give "tables: 2 to
    // create, 1 to rebuild, 1 to drop". The text ends with a newline, which ConfirmRun trims.
    std::ostringstream out;
    out << "The run will change " << s.DstDBName() << ":\n";
    bool any = false;
    for (TObjectKind k : AllObjectKinds) {
        if (!s.Options.KindOn(k)) continue;
        int create = 0, change = 0, drop = 0;
        for (const TCompareRow& row : s.Rows(k)) {
            if (!row.Checked) continue;
            if (row.DstName.empty())
                ++create;
            else if (row.SrcName.empty())
                drop += s.Options.DropOn(k) ? 1 : 0;
            else
                ++change;
        }
        if (create + change + drop == 0) continue;
        any = true;
        out << "  " << JsonKind(k) << "s: " << create << " to create, " << change
            << (k == TObjectKind::okTable ? " to rebuild, " : " to re-create, ") << drop << " to drop\n";
    }
    if (!any) out << "  nothing to change\n";
    out << (loss.Empty() ? "  the check for data loss found nothing to lose\n"
                         : "  data loss accepted with --allow-data-loss: see the report above\n");
    return out.str();
}

// Gives the word for each run outcome in the JSON report; a value outside them gives an empty
// string.
const char* OutcomeWord(TRunOutcome o) {
    switch (o) {
        case TRunOutcome::Completed: return "completed";
        case TRunOutcome::SomeFailed: return "some_failed";
        case TRunOutcome::NotRun: return "not_run";
        case TRunOutcome::Declined: return "declined";
        case TRunOutcome::Cancelled: return "cancelled";
        case TRunOutcome::Refused: return "refused";
    }
    return "";
}

// The run report; error: what the status line says, empty when the run completed.
std::string JsonReport(const TRunReport& report, const std::string& error) {
    // Ran holds one count per kind, indexed by the kind's value. No comma is written before the
    // table count.
    std::string s = std::string("{\n  \"outcome\": \"") + OutcomeWord(report.Outcome) +
                    "\",\n  \"error\": " + (error.empty() ? std::string("null") : JsonString(error)) +
                    ",\n  \"ran\": {";
    for (TObjectKind k : AllObjectKinds)
        s += std::string(k == TObjectKind::okTable ? "" : ", ") + "\"" + JsonKind(k) +
             "\": " + std::to_string(report.Ran[static_cast<size_t>(k)]);
    s += "},\n  \"failed\": [";
    for (size_t i = 0; i < report.Failed.size(); ++i)
        s += std::string(i ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(report.Failed[i].Name) +
             ", \"kind\": \"" + JsonKind(report.Failed[i].Kind) +
             "\", \"error\": " + JsonString(report.Failed[i].ServerError) + "}";
    s += std::string(report.Failed.empty() ? "]" : "\n  ]") +
         ",\n  \"not_scripted\": " + JsonFailures(report.NotScripted) + ",\n  \"loss\": " + JsonLoss(report.Loss) +
         "\n}\n";
    return s;
}

// The script a run sent: the entries in the order they succeeded, then the
// ones that failed or never ran, commented out.
std::string SentScript(const TRunReport& report) {
    // Succeeded entries are copied as they are. Unsent ones are commented line by line with CRLF
    // endings. A line that still ends in "\r" after getline gets only "\n", so "SELECT 1\r\n"
    // becomes "-- SELECT 1\r\n" and not a doubled return.
    std::string text;
    for (const TExecScript& e : report.Succeeded) text += e.Script;
    for (const TExecScript& e : report.Unsent) {
        text += "-- Not run: " + e.Name + "\r\n";
        std::istringstream lines(e.Script);
        std::string line;
        while (std::getline(lines, line)) text += "-- " + line + (line.empty() || line.back() != '\r' ? "\r\n" : "\n");
        text += "\r\n";
    }
    return text;
}

struct SyncArgs {
    CompareArgs Compare;
    std::string Macros, SaveScript, Format = "text", BackupDir;
    // BackupDir is only valid with backup switched on, which UseBackup checks.
    bool Backup = false, Yes = false, CreateDest = false, DryRun = false, AllowDataLoss = false;
};

// Asks on the terminal before anything changes; without a terminal only
// --yes goes on, whatever the confirmation option says.
void ConfirmRun(Runner& r, bool yes, const std::string& plan) {
    // Setting AssumeYes before the early return means the session's own later questions are
    // answered yes, whether --yes or the answer below allowed the run.
    r.Questions.AssumeYes = true;
    if (yes) return;
    // The plan's last newline is cut because Say adds one.
    Say(plan.substr(0, plan.size() - 1));
    if (!IsTerminal(stdin) || !IsTerminal(stderr))
        Fail("not run: confirmation needed but there is no terminal; pass --yes to go on (nothing was changed)",
             "declined");
    std::cerr << "Go on? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y" or "yes", after trimming and in any case, goes on. An empty answer declines.
    answer = LowerCase(Trim(answer));
    if (answer != "y" && answer != "yes") Fail("synchronisation declined; nothing was changed", "declined");
}

void UseBackup(Runner& r, bool backup, const std::string& dir) {
    // Backup may already be on from the options file, and --backup-dir is accepted in either case.
    if (backup) r.Session.Options.BackupDatabase = true;
    if (!dir.empty()) {
        if (!r.Session.Options.BackupDatabase) Fail("--backup-dir needs --backup");
        r.Session.BackupDirectory = dir;
    }
    if (r.Session.Options.BackupDatabase)
        r.Line("Backup of " + r.Session.DstDBName() + " goes to " + AddBackslash(r.Session.BackupFolder()) +
               r.Session.BackupFileName() + " (as the server sees that path)");
}

// The end of a run: its status and, on request, its report and script. A
// write that fails after the run is said, and the run's status stands.
void Finish(Runner& r, const TRunReport& report, const std::string& format, const std::string& saveScript,
            TOutputs* outputs = nullptr) {
    // A cancelled run leaves through Cancelled, so the switch below never handles it.
    ClearBar();
    if (report.Outcome == TRunOutcome::Cancelled) Cancelled();
    std::string error;
    int status = 0;
    // SomeFailed gives status 1. NotRun, Declined and Refused give status 2 with a reason.
    // ConfirmUnanswered tells a missing terminal apart from a "no".
    switch (report.Outcome) {
        case TRunOutcome::Completed:
        case TRunOutcome::Cancelled: break;
        case TRunOutcome::SomeFailed:
            error =
                report.Message.empty() ? "some objects could not be synchronised (see the summary)" : report.Message;
            status = 1;
            break;
        case TRunOutcome::NotRun:
            error = report.Message.empty() ? "nothing to run" : report.Message + "; nothing was changed";
            status = 2;
            break;
        case TRunOutcome::Declined:
            error = r.Questions.ConfirmUnanswered ? "confirmation needed but there is no terminal; pass --yes to go on"
                                                  : "synchronisation declined; nothing was changed";
            status = 2;
            break;
        case TRunOutcome::Refused:
            error = report.Message;
            status = 2;
            break;
    }
    // The sent script is saved only when entries were sent. A failed save is collected and said
    // after the run, and the run's status stands.
    std::vector<std::string> unwritten;
    if (!saveScript.empty() &&
        (report.Outcome == TRunOutcome::Completed || report.Outcome == TRunOutcome::SomeFailed)) {
        const std::string failure = TryEmit(SentScript(report), saveScript);
        if (!failure.empty())
            unwritten.push_back(failure);
        else if (outputs)
            outputs->Written(saveScript);
    }
    // The run report goes out in JSON for every outcome that reaches here, failures included. Its
    // own write failure is said with the others.
    if (format == "json") {
        JsonPending = false;
        const std::string failure = TryEmit(JsonReport(report, error), "");
        if (!failure.empty()) unwritten.push_back(failure + " (the run report)");
    }
    ReportNotScripted(report.NotScripted);
    for (const std::string& u : unwritten) Say("quillmere-cli: after the run: " + u);
    if (status == 1) {
        if (!report.Message.empty()) Say("quillmere-cli: " + report.Message);
        throw CLI::RuntimeError(1);
    }
    if (status == 2) {
        Say("quillmere-cli: " + error);
        throw CLI::RuntimeError(2);
    }
    // A signal after a complete run still ends the command as cancelled.
    if (InterruptSignal()) Cancelled();
}

// The loss report on standard error, line by line.
void SayLoss(const TLossReport& loss) {
    // Each line goes through Say, so held lines and the bar are handled as for any other line.
    std::istringstream lines(LossReportText(loss));
    std::string line;
    while (std::getline(lines, line)) Say(line);
}

void RunSync(const SyncArgs& a) {
    // Argument and output checks come first, before any connection.
    JsonPending = a.Format == "json";
    CheckFormat(a.Format);
    if (a.DryRun && (a.CreateDest || a.Backup || !a.SaveScript.empty()))
        Fail("--dry-run changes nothing: it takes neither --create-dest, --backup nor --save-script");
    ReportFormats(a.Compare);
    // Without a terminal nothing may be created before the refusal.
    if (!a.Yes && a.CreateDest && (!IsTerminal(stdin) || !IsTerminal(stderr)))
        Fail("not run: confirmation needed but there is no terminal; pass --yes to go on (nothing was changed)",
             "declined");
    TOutputs outputs;
    outputs.Probe(a.SaveScript, "--save-script");
    Runner r;
    r.LoadOptions(a.Compare.Rows);
    r.UseMacros(a.Macros);
    // A dry run logs in without taking the write lock.
    r.Connect(a.Compare.Source, a.Compare.Dest, a.CreateDest, !a.DryRun);
    r.Check(r.Session.CompareByStructure());
    r.ApplyRowOptions(a.Compare.Rows);
    // Before anything runs: what the run would lose, read from the destination.
    const TLossCheckResult loss = r.Check(r.Session.CheckLoss());
    SayLoss(loss.Report);
    const bool refused = !loss.Report.Empty() && !a.AllowDataLoss;
    const std::string refusal =
        "not run: the run would lose data (see the report above); pass --allow-data-loss to run anyway";
    // The dry run prints the script and ends with the status the real run would have. Emit has
    // paid the JSON document, so the Fail for a refusal adds only the line on standard error.
    if (a.DryRun) {
        const TScriptResult script = r.Check(r.Session.CreateScript(true, false));
        if (a.Format == "json")
            Emit(ScriptJson(script) + ",\n  \"loss\": " + JsonLoss(loss.Report) + ",\n  \"outcome\": \"" +
                 (refused ? "not_run" : "dry_run") +
                 "\",\n  \"error\": " + (refused ? JsonString(refusal + "; this was a dry run") : "null") + "\n}\n");
        else
            Emit(script.Text);
        WriteReports(ReportOf(r, a.Compare, "dry run", &loss.Report), a.Compare);
        ReportNotScripted(script.Failures);
        // The status the run itself would end with at its check.
        if (refused) Fail(refusal + "; this was a dry run");
        return;
    }
    // In JSON the refusal is written as a run report with the loss. Its Emit clears the debt, so
    // Fail adds no second document.
    if (refused) {
        if (a.Format == "json") {
            TRunReport report;
            report.Message = refusal;
            report.Loss = loss.Report;
            Emit(JsonReport(report, refusal + " (nothing was changed)"));
        }
        Fail(refusal + " (nothing was changed)");
    }
    // Confirmation comes after the loss check and before the backup, so a declined run changes
    // nothing.
    ConfirmRun(r, a.Yes, Plan(r.Session, loss.Report));
    UseBackup(r, a.Backup, a.BackupDir);
    // Made before the run: afterwards the scripts no longer differ.
    TReport plan = ReportOf(r, a.Compare, "sync", &loss.Report);
    const TRunReport run = r.Session.RunSync(&loss.Report);
    WriteReports(std::move(plan), a.Compare, &run);
    // The plan report, made before the run, gets the run added in WriteReports, and Finish then
    // decides the status.
    Finish(r, run, a.Format, a.SaveScript, &outputs);
}

struct ExecArgs {
    std::string Dest, File, Options, BackupDir;
    // ContinueOnError makes every batch run and switches the end report to a list of the failed
    // ones.
    bool Backup = false, Yes = false, ContinueOnError = false;
};

// 1 gives "1 batch" and 3 gives "3 batches".
std::string Batches(int n) {
    return std::to_string(n) + (n == 1 ? " batch" : " batches");
}

// The end of an exec: which batch failed, what ran before it, what stays.
// Status 2 only when nothing the script did stays.
void FinishExec(Runner& r, const TRunReport& report, bool continueOnError) {
    // Completed prints the count. Outcomes other than SomeFailed go through Finish with text
    // format and no saved script. The rest end with status 1 when anything committed and 2
    // otherwise.
    const TScriptRun& run = report.Batches;
    switch (report.Outcome) {
        case TRunOutcome::Completed: r.Line("Ran " + Batches(run.Sent) + "."); return;
        case TRunOutcome::SomeFailed: break;
        default: Finish(r, report, "text", ""); return;
    }
    const int status = run.Committed ? 1 : 2;
    const std::string stays = !run.Committed ? "nothing was changed"
                              : run.LeftOpen ? "changes committed before it stay"
                                             : "changes the script committed stay";
    // No failed batch and no open transaction means the run broke off on its own. The message
    // gives the run's reason and what may stay.
    if (run.Failed.empty() && !run.LeftOpen) {
        // The run itself broke off (a lost connection, a rollback that failed).
        Say("quillmere-cli: the script could not be run: " + report.Message + "; " +
            (run.Committed ? "changes committed before it may stay" : "nothing was changed"));
        throw CLI::RuntimeError(status);
    }
    // Without --continue-on-error, only the first failure is reported, with its batch, line and
    // first line, and what happened before it.
    if (!run.Failed.empty() && !continueOnError) {
        const TBatchFailure& f = run.Failed.front();
        Say("quillmere-cli: stopped at batch " + std::to_string(f.Number) + " of " + std::to_string(run.Batches) +
            ", line " + std::to_string(f.Line) + ": " + f.FirstLine);
        Say("quillmere-cli: " + Batches(run.RanBeforeFailure) + " ran before it" +
            (run.RolledBack ? "; the script's open transaction was rolled back" : "") + "; " +
            (run.CommittedBeforeFailure ? "batches before it committed changes, which stay"
             : run.Committed            ? "nothing was committed before it, but the failing batch committed some "
                                          "of its statements"
                                        : "nothing was committed before it: nothing was changed"));
        throw CLI::RuntimeError(status);
    }
    if (!run.Failed.empty()) {
        Say("quillmere-cli: ran " + Batches(run.Sent) + "; " + std::to_string(run.Failed.size()) + " failed:");
        for (const TBatchFailure& f : run.Failed)
            Say("\tbatch " + std::to_string(f.Number) + ", line " + std::to_string(f.Line) + ": " + f.FirstLine);
    }
    // After the list, the open transaction's rollback is noted or the line says what stays.
    if (run.LeftOpen)
        Say(std::string("quillmere-cli: the script left a transaction open; it was rolled back") +
            (run.Committed ? "; " + stays : ""));
    else
        Say("quillmere-cli: " + stays);
    throw CLI::RuntimeError(status);
}

// A saved script, run on the destination batch by batch.
void RunExec(const ExecArgs& a) {
    // The whole script is read before any connection, so an unreadable file fails without logging
    // in.
    std::error_code ec;
    if (std::filesystem::is_directory(a.File, ec)) Fail("--file names a folder, not a script: '" + a.File + "'");
    const std::string text = ReadFile(a.File, "script");
    Runner r;
    RowOptions o;
    o.OptionsFile = a.Options;
    // Only --options is loaded; exec has no kind or name filters.
    r.LoadOptions(o);
    TConnParams dst;
    try {
        dst = ParseConn(a.Dest, false);
    } catch (const std::invalid_argument& e) {
        Fail(std::string("bad --dest: ") + e.what());
    }
    r.Login(r.Session.DstConnect(), dst, "destination", "QUILLMERE_DEST_PASSWORD");
    if (IServer* server = r.Session.DstConnect().Connection()) server->SetWriteIntent(true);
    // Only the destination connects, with write intent, and login messages wait in Held. FailLogin
    // resets Holding on failure.
    Holding = true;
    r.Session.DstConnect().Connect();
    if (!r.Session.DstConnect().Connected())
        Runner::FailLogin(r.Session.DstConnect().LastError(), "could not connect to the destination server");
    Holding = false;
    FlushHeld();
    // The database is checked before it is selected, so a missing one fails before ConfirmRun.
    if (!r.Session.DstConnect().DatabaseExists(dst.Database))
        Fail("Destination database '" + dst.Database + "' doesn't exists!");
    r.Session.SetDstDatabase(dst.Database);
    r.Session.DstConnect().SetDatabase(dst.Database);
    // The confirmation shows the file name, its size in bytes and the target database.
    ConfirmRun(
        r, a.Yes,
        "The script '" + a.File + "' (" + std::to_string(text.size()) + " bytes) will run on " + dst.Database + ".\n");
    UseBackup(r, a.Backup, a.BackupDir);
    const TRunReport report = r.Session.RunScriptBatches(text, a.ContinueOnError);
    ClearBar();
    FinishExec(r, report, a.ContinueOnError);
    if (InterruptSignal()) Cancelled();
}

void RunSnapshotSave(const std::string& source, const std::string& out, const RowOptions& o) {
    // --out is probed before the Runner, so an unwritable path fails before the login.
    TOutputs outputs;
    outputs.Probe(out, "--out");
    Runner r;
    r.LoadOptions(o);
    TConnParams spec;
    try {
        spec = ParseConn(source, false);
    } catch (const std::invalid_argument& e) {
        Fail(std::string("bad --source: ") + e.what());
    }
    r.Login(r.Session.SrcConnect(), spec, "source", "QUILLMERE_SOURCE_PASSWORD");
    // The scratch folder is derived from the source's server name.
    r.Session.Snapshot().SnapshotFolder = Runner::SnapshotFolder(spec.Server);
    Holding = true;
    r.Session.SrcConnect().Connect();
    if (!r.Session.SrcConnect().Connected())
        Runner::FailLogin(r.Session.SrcConnect().LastError(), "could not connect to the source server");
    Holding = false;
    FlushHeld();
    if (!r.Session.SrcConnect().DatabaseExists(spec.Database))
        Fail("the source has no database '" + spec.Database + "'");
    r.Session.SetSrcDatabase(spec.Database);
    // Objects are filtered by --include and --exclude against the source name only; the empty
    // destination name never matches.
    const TSnapshotResult saved = r.Session.SaveSourceSnapshot(
        out, [&](TObjectKind, const std::string& name) { return Runner::RowSelected(o, name, ""); });
    ClearBar();
    if (saved.Status == TWorkflowStatus::Cancelled) Cancelled();
    // Any status other than Done or Cancelled gives one generic reason, and the created file is
    // removed by outputs.
    if (saved.Status != TWorkflowStatus::Done) Fail("the snapshot could not be written");
    outputs.Written(out);
    if (InterruptSignal()) Cancelled();
}

void RunSnapshotShow(const std::string& file) {
    // Needs no Runner or connection. The listing goes to standard output with one "kind, tab,
    // name" line per object.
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
    Emit(out.str());
}

}  // namespace
}  // namespace qm::cli

using namespace qm::cli;

void AddSessionCommands(CLI::App& app) {
    // Each argument struct is static because CLI11 writes parsed values into it by reference and
    // the callback reads it after this function has returned.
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
    s->add_option("--format", script.Format, "text (default): the script; json: its entries and what was left out");
    s->callback([] { RunScript(script); });

    static SyncArgs sync;
    auto* y = app.add_subcommand("sync", "Synchronise the destination with the source");
    AddPairOptions(y, sync.Compare, true);
    y->add_flag("--backup", sync.Backup, "back the destination up first");
    y->add_option("--backup-dir", sync.BackupDir, "folder for the backup, as the server sees it");
    y->add_option("--save-script", sync.SaveScript,
                  "write the entries the run sent, in the order they succeeded; failed ones at the end, commented");
    y->add_option("--format", sync.Format, "text (default) or json: the run report on standard output");
    y->add_option("--macros", sync.Macros, "macro file to run while generating");
    y->add_flag("--yes", sync.Yes, "run without asking (needed when there is no terminal)");
    y->add_flag("--create-dest", sync.CreateDest, "create the destination database when it does not exist");
    y->add_flag("--dry-run", sync.DryRun, "print the script and the loss report; change nothing");
    y->add_flag(
        "--allow-data-loss", sync.AllowDataLoss,
        "run although the loss check found rows or objects the run would lose (refused with status 2 otherwise)");
    y->callback([] { RunSync(sync); });

    static ExecArgs exec;
    // The loss check reads the rows of a comparison; exec has no source and
    // runs text it does not take apart, so it checks nothing (sync --dry-run
    // shows what a generated script would lose before it is saved).
    auto* x = app.add_subcommand("exec",
                                 "Run a saved script on the destination batch by batch, stopping at the first "
                                 "failing one (no loss check: use sync --dry-run before saving the script)");
    x->add_option("--dest", exec.Dest, "destination connection")->required();
    x->add_option("--file", exec.File, "the script to run")->required();
    x->add_option("--options", exec.Options, "options.ini to read (defaults when omitted)");
    x->add_flag("--backup", exec.Backup, "back the destination up first");
    x->add_option("--backup-dir", exec.BackupDir, "folder for the backup, as the server sees it");
    x->add_flag("--yes", exec.Yes, "run without asking (needed when there is no terminal)");
    x->add_flag("--continue-on-error", exec.ContinueOnError,
                "run every batch, also after one fails, and list the failed ones at the end");
    x->callback([] { RunExec(exec); });

    auto* snap = app.add_subcommand("snapshot", "Save or show schema snapshots");
    // snapshot on its own is refused; exactly one of save or show must follow.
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
