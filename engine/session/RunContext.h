#pragma once
// What a driver (the desktop window's worker, the command line) needs to run
// the workflows of one session: the event sink with a typed phase and object
// kind on every event, the cancel flag, the user-question interface, and the
// result value each workflow returns.
//
// A session and everything it owns is confined to one engine thread. Only
// TRunContext::Cancel may be touched from another thread.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/Cancel.h"
#include "engine/server/Records.h"
#include "engine/session/LossReport.h"
#include "engine/session/UserQuestions.h"

namespace qm {

// The step of a workflow an event comes from; lets a window pick its status
// panel without reading the English texts.
enum class TRunPhase {
    Idle,              // outside any workflow (option loading, selection of a database)
    Connect,           // logging in and selecting the databases
    RestoreSnapshot,   // "Restoring snapshot data"
    Compare,           // "Comparing tables", ...
    Script,            // "Scripting tables", ...
    CheckDependences,  // "Check for dependences"
    Backup,            // the backup before a run
    Sync,              // running the entries against the destination
    ExecScript,        // running an edited script as one text
    SaveSnapshot,      // "Creating snapshot"
    Close,             // "Removing temporary files"
    LossCheck,         // "Checking for data loss": the read-only queries before a run
};

// Where an event comes from. Kind is empty when the step is not about one kind.
struct TEventInfo {
    TRunPhase Phase = TRunPhase::Idle;
    std::optional<TObjectKind> Kind;
};

// The four engine events plus the phase caption. Called on the engine thread,
// in the middle of the step that raises them; the texts are the engine's own.
class TRunEvents {
public:
    virtual ~TRunEvents() = default;
    // One log line: program message, TAB, system message.
    virtual void OnError(const TEventInfo& Info, const std::string& ProgramErrorMessage,
                         const std::string& SystemErrorMessage) = 0;
    virtual void OnLog(const TEventInfo& Info, const std::string& LogMessage) = 0;
    // The object or step being worked on; empty clears the display.
    virtual void OnProcess(const TEventInfo& Info, const std::string& ProcessMessage) = 0;
    // A percentage.
    virtual void OnProgress(const TEventInfo& Info, int Pos) = 0;
    // The same tick as a count: item Current (from 1) of Total, Current 0 when
    // the step's loop has ended. The object is the last OnProcess text.
    virtual void OnProgressCount(const TEventInfo& Info, int Current, int Total) {
        (void)Info;
        (void)Current;
        (void)Total;
    }
    // The caption of a phase ("Comparing tables"); empty when it ends.
    virtual void OnPhase(const TEventInfo& Info, const std::string& Caption) {
        (void)Info;
        (void)Caption;
    }
};

// The per-session run context. Events and Questions are not owned; either may
// be null (events are then dropped, a confirmation is taken as yes and a
// macro dialog fails with a run-time error of the macro).
struct TRunContext {
    TRunEvents* Events = nullptr;
    TUserQuestions* Questions = nullptr;
    // Request() from any thread; every progress tick and entry boundary of the
    // running workflow is a checkpoint. A workflow clears it when it starts.
    TCancelFlag Cancel;
};

// How a workflow ended.
enum class TWorkflowStatus {
    Done,       // ran to its end (failures of single objects are listed in the result)
    Failed,     // stopped by an error; Message says which
    Cancelled,  // stopped by a cancel request
    Refused,    // not started: another workflow runs on the session
};

inline constexpr const char* BusyText = "Another operation is running";

// How a synchronisation run ended.
enum class TRunOutcome {
    Completed,   // every entry ran
    SomeFailed,  // some entry failed or could not be generated
    NotRun,      // nothing ran: the backup failed or there was nothing to send
    Declined,    // the user said no
    Cancelled,   // stopped by a cancel request; the entry in progress was rolled back
    Refused,     // not started: another workflow runs on the session
};

// The comparison of one kind.
struct TKindComparison {
    bool Ran = false;     // the kind was switched on and its comparison started
    int Rows = 0;         // rows filled
    std::string Failure;  // empty, or the error that stopped this kind
};

struct TCompareResult {
    TWorkflowStatus Status = TWorkflowStatus::Done;
    std::string Message;  // "Cancelled", or the reason it failed or was refused
    std::array<TKindComparison, 4> Kinds{};
    const TKindComparison& Of(TObjectKind Kind) const { return Kinds[static_cast<size_t>(Kind)]; }
};

// An object whose script entry could not be made.
struct TScriptFailure {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    std::string Reason;
};

struct TScriptResult {
    TWorkflowStatus Status = TWorkflowStatus::Done;
    std::string Message;
    std::string Text;                      // the script as shown in the editor (empty unless Done)
    std::vector<TExecScript> Entries;      // the entries of the text, in its order
    std::vector<TScriptFailure> Failures;  // entries that could not be generated
    // With "Check dependences" on: entries that never succeeded on the trial
    // database (still in the script, after the ordered ones), with the trial's
    // error; and whether the order could be checked at all.
    std::vector<TScriptFailure> TrialFailures;
    bool OrderChecked = false;
};

// An entry of a run that failed: the server's text of its last attempt.
struct TEntryFailure {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    std::string ServerError;
};

// An entry that was never attempted to the end (a cancelled run).
struct TEntryRef {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
};

// A batch of a script run batch by batch that the server did not accept.
struct TBatchFailure {
    int Number = 0;         // its place among the script's batches, from 1
    int Line = 0;           // the script's line its first statement is on
    std::string FirstLine;  // that line's text
    std::string ServerError;
};

// A script run batch by batch (TSyncSession::RunScriptBatches).
struct TScriptRun {
    int Batches = 0;                     // batches in the text
    int Sent = 0;                        // batches sent to the server
    int RanBeforeFailure = 0;            // batches that ran without error before the first failure
    std::vector<TBatchFailure> Failed;   // in script order
    bool Committed = false;              // a batch may have committed a change that stays
    bool CommittedBeforeFailure = false; // ... before the first failing batch
    bool LeftOpen = false;               // the script ended inside a transaction
    bool RolledBack = false;             // a transaction the script held open was rolled back
};

struct TRunReport {
    TRunOutcome Outcome = TRunOutcome::NotRun;
    std::string Message;                      // "Cancelled", or why nothing ran
    std::array<int, 4> Ran{};                 // entries that ran, per kind
    std::vector<TEntryFailure> Failed;        // entries that failed on their last attempt
    std::vector<TEntryRef> NotRun;            // entries a cancel left out, in list order
    std::vector<TScriptFailure> NotScripted;  // objects whose entry could not be generated
    std::vector<TExecScript> Succeeded;       // the entries that ran, in the order they succeeded
    std::vector<TExecScript> Unsent;          // the entries that failed or never ran, in list order
    TLossReport Loss;                         // what the run was found to lose before it started
    TScriptRun Batches;                       // a script run batch by batch
    int RanCount() const { return Ran[0] + Ran[1] + Ran[2] + Ran[3]; }
};

// The loss check of the ticked rows (TSyncSession::CheckLoss).
struct TLossCheckResult {
    TWorkflowStatus Status = TWorkflowStatus::Done;
    std::string Message;
    TLossReport Report;
};

// A snapshot save or restore.
struct TSnapshotResult {
    TWorkflowStatus Status = TWorkflowStatus::Done;
    std::string Message;
};

}  // namespace qm
