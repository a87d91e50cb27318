#pragma once
// The base of every engine component: the text of the last failure and four
// notification events. The engine never shows anything itself.

#include <functional>
#include <string>

#include "engine/server/Cancel.h"
#include "engine/server/Records.h"

namespace qm {

class TSQLBaseClass;

using TOnError = std::function<void(TSQLBaseClass* Sender, const std::string& ProgramErrorMessage,
                                    const std::string& SystemErrorMessage)>;
using TOnLog = std::function<void(TSQLBaseClass* Sender, const std::string& LogMessage)>;
using TOnProcess = std::function<void(TSQLBaseClass* Sender, const std::string& ProcessMessage)>;
using TOnProgress = std::function<void(TSQLBaseClass* Sender, int Pos)>;
// The same tick as a count: item Current (from 1) of Total; Current 0 when the
// loop has ended.
using TOnProgressCount = std::function<void(TSQLBaseClass* Sender, int Current, int Total)>;

class TSQLBaseClass {
public:
    TSQLBaseClass() = default;
    virtual ~TSQLBaseClass() = default;
    TSQLBaseClass(const TSQLBaseClass&) = delete;
    TSQLBaseClass& operator=(const TSQLBaseClass&) = delete;

    TOnError OnError;
    TOnLog OnLog;
    TOnProcess OnProcess;
    TOnProgress OnProgress;
    TOnProgressCount OnProgressCount;

    // The cancel flag of the run the component works for; not owned. Every
    // progress tick and every call of Checkpoint honours it.
    const TCancelFlag* Cancel = nullptr;
    // Called at every explicit checkpoint (before each entry of a batch),
    // before the cancel flag is tested.
    std::function<void()> OnCheckpoint;

    const std::string& LastError() const { return LastError_; }

    // Pos * 100 / Max rounded to nearest, halves to even; 0 when Max is 0.
    static int ProgressPercent(int Max, int Pos);

protected:
    void DoError(const std::string& ProgramErrorMessage);
    void DoLog(const std::string& Message);
    void DoProcess(const std::string& Message);
    // A checkpoint, then the progress event.
    void DoProgress(int Max, int Pos);
    // DoProgress(Max, 0) at the end of a loop: the count says it has ended.
    void DoProgressDone(int Max);
    // The progress event alone, for the clean-up on the way out of a step.
    void ResetProgress();
    // Throws ECancelled once cancel was requested.
    void Checkpoint();
    void SetLastError(const std::string& Text) { LastError_ = Text; }

private:
    std::string LastError_;
};

// The program's message table.
namespace Msg {
inline constexpr const char* SelectDatabase = "Couldn't select database '%s'";
inline constexpr const char* CompareDatabases = "Coulndn't compare databases";
inline constexpr const char* CreateDMOObject = "Couldn't create SQL-DMO object";
inline constexpr const char* ConnectServer = "Couldn't connect to SQL server";
inline constexpr const char* ServersList = "Couldn't get SQL Servers List";
inline constexpr const char* BackupError = "Backup creation error";
inline constexpr const char* SetDefaultDatabase = "Couldn't set default database";
inline constexpr const char* SetDefaultTable = "Couldn't set default table";
inline constexpr const char* ColumnsList = "Couldn't get columns list";
inline constexpr const char* ScriptSourceDatabase = "Couldn't script source database";
inline constexpr const char* TableScript = "Couldn't create script for table '%s'.";                       // 65311
inline constexpr const char* CopyDataScript = "Couldn't create script for copy data to temp table '%s'.";  // 65280
inline constexpr const char* DropTableScript = "Couldn't create script to drop source table '%s'.";        // 65281
inline constexpr const char* RenameTableScript = "Couldn't create script to rename table '%s'.";           // 65282
inline constexpr const char* AlterTableScript = "Couldn't create alter table script '%s'.";                // 65283
}  // namespace Msg

// Fills the one "%s" of a message-table text.
std::string FormatMsg(const char* Message, const std::string& Name);

}  // namespace qm
