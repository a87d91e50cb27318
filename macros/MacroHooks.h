#pragma once
// Binds the generators' hooks to the user's macros for one script creation:
// Prepare compiles the macro text, each hook method calls the macro procedure
// of its name, Finish hands the program's messages to the error list.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/Records.h"
#include "engine/session/MacroRunner.h"
#include "macros/MacroDialogs.h"
#include "macros/PasResolver.h"

namespace qm {

class TMacroProgram;

// The "New macros" template, one entry per editor line.
const std::vector<std::string>& NewMacroTemplateLines();
// The template lines joined with CR LF.
std::string NewMacroTemplate();

// One parameter of a hook procedure as the host calls it.
struct THookParam {
    const char* Name;
    bool Record;  // a TColumnsDef; otherwise a string
    bool Var;     // read back after the call
};

struct THookSignature {
    const char* Procedure;
    std::vector<THookParam> Params;
    // "procedure DoOnDropSrcTable(TableName: string; var Script: string);"
    std::string Declaration() const;
};

// The seven hooks, in the order the template documents them.
const std::vector<THookSignature>& HookSignatures();

// A warning for every procedure of the compiled program that is named like a
// hook but whose parameters the hook cannot call it with (a name missing or
// different, a read-back parameter not declared var, a type that does not fit).
std::vector<pas::TMessage> CheckHookSignatures(const TMacroProgram& Program);

class TMacroHooks : public TMacroRunner {
public:
    TMacroHooks();
    ~TMacroHooks() override;
    TMacroHooks(const TMacroHooks&) = delete;
    TMacroHooks& operator=(const TMacroHooks&) = delete;

    std::function<void(const std::string&)> OnLog;        // a line for the Log page
    std::function<void(const std::string&)> OnErrorList;  // a line for the error list
    std::function<std::string()> SrcDBName;               // read when a macro reads Global.SrcDBName
    std::function<std::string()> DstDBName;
    TMacroDialogs* Dialogs = nullptr;  // not owned

    // Clears the disable flags, compiles and prepares. On failure the reason goes
    // to the log and every hook of the run leaves its text alone.
    void SetRunContext(const TCancelFlag* Interrupt, TUserQuestions* Questions) override;
    bool Prepare(const std::string& macroText) override;
    // Appends the program's messages to the error list, then ends and releases it.
    void Finish() override;
    bool Active() const { return Ready; }
    std::string RunError() const override { return FirstError; }

    void DoOnCreateTempTable(const std::string& TableName, const std::string& TempTableName,
                             std::string& Script) override;
    void DoOnCopyDataToTempTable(const std::string& TableName, const std::string& TempTableName,
                                 std::string& Script) override;
    void DoOnDropSrcTable(const std::string& TableName, std::string& Script) override;
    void DoOnRenameTempTable(const std::string& TableName, const std::string& TempTableName,
                             std::string& Script) override;
    void DoOnGenerateAlterTable(const std::string& TableName, std::string& Script) override;
    void DoOnGenerateScript(const std::string& ObjectType, const std::string& ObjectName, std::string& Script) override;
    void DoOnTableColumnSync(const std::string& TableName, const std::string& TempTableName,
                             const qm::TColumnsDef& TableColumnDef, const qm::TColumnsDef& TempTableColumnDef,
                             std::string& SrcItem, std::string& DstItem, std::string& Script) override;

private:
    enum THook {
        hCreateTempTable,
        hCopyDataToTempTable,
        hDropSrcTable,
        hRenameTempTable,
        hGenerateAlterTable,
        hGenerateScript,
        hTableColumnSync,
        hCount
    };
    std::unique_ptr<TMacroProgram> Program;
    const TCancelFlag* Interrupt = nullptr;
    bool Ready = false;
    std::array<bool, hCount> Disabled{};
    std::string FirstError;

    void Log(const std::string& line);
    template <class F>
    void CallHook(THook hook, const char* procedure, F&& body);
    void TempTableHook(THook hook, const char* procedure, const std::string& TableName,
                       const std::string& TempTableName, std::string& Script);
    void TableHook(THook hook, const char* procedure, const std::string& TableName, std::string& Script);
};

}  // namespace qm
