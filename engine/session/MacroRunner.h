#pragma once
// What the session needs of the macro program behind the generator hooks.

#include <string>

#include "engine/server/Cancel.h"
#include "engine/server/Records.h"
#include "engine/session/UserQuestions.h"

namespace qm {

// The macros library implements it (TMacroHooks).
class TMacroRunner {
public:
    virtual ~TMacroRunner() = default;
    // The run's cancel flag (a macro stops at its next loop pass or call once
    // it is set) and the user questions its dialogs go to. Before Prepare;
    // either may be null.
    virtual void SetRunContext(const TCancelFlag* Interrupt, TUserQuestions* Questions) = 0;
    // Compiles and prepares the text; false (after logging) when that failed.
    virtual bool Prepare(const std::string& MacroText) = 0;
    // Appends the program's messages to the error list and releases it.
    virtual void Finish() = 0;
    // The first run-time error of a macro since Prepare (a hook that failed
    // leaves its text out of the script); empty when every call ran.
    virtual std::string RunError() const { return {}; }
    virtual void DoOnCreateTempTable(const std::string& TableName, const std::string& TempTableName,
                                     std::string& Script) = 0;
    virtual void DoOnCopyDataToTempTable(const std::string& TableName, const std::string& TempTableName,
                                         std::string& Script) = 0;
    virtual void DoOnDropSrcTable(const std::string& TableName, std::string& Script) = 0;
    virtual void DoOnRenameTempTable(const std::string& TableName, const std::string& TempTableName,
                                     std::string& Script) = 0;
    virtual void DoOnGenerateAlterTable(const std::string& TableName, std::string& Script) = 0;
    virtual void DoOnGenerateScript(const std::string& ObjectType, const std::string& ObjectName,
                                    std::string& Script) = 0;
    virtual void DoOnTableColumnSync(const std::string& TableName, const std::string& TempTableName,
                                     const TColumnsDef& TableColumnDef, const TColumnsDef& TempTableColumnDef,
                                     std::string& SrcItem, std::string& DstItem, std::string& Script) = 0;
};

}  // namespace qm
