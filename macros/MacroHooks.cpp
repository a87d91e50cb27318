/*
 * Connects the script generators' hooks to a user's macro program for one run. Prepare builds a
 * fresh TMacroProgram with a Global unit whose SrcDBName and DstDBName call back into the host. It
 * then compiles the text, adds warnings for hook-named procedures the host could not call, and
 * prepares the globals. Each DoOn method goes through CallHook, which finds the procedure, sets
 * its parameters by name, calls it and copies the var parameters back into the caller's strings. A
 * hook whose procedure is missing or fails is disabled for the rest of the run, and the first
 * failure text is kept for RunError. Until Prepare succeeds, and after Finish, Ready is false and
 * every hook leaves its strings unchanged.
 */
#include "macros/MacroHooks.h"

#include <algorithm>
#include <optional>

#include "macros/MacroEngine.h"
#include "engine/server/TextHelpers.h"
#include "macros/PasNodes.h"

namespace qm {

namespace {

// Members in the order the host sets them.
void SetColumn(TMacroCall& call, const std::string& param, const TColumnsDef& c) {
    // Members are matched by name, not position. A record type lacking one of these names makes
    // SetMember raise TMacroError, which CallHook catches, logs and uses to disable the hook.
    call.SetMember(param, "AllowNulls", c.AllowNulls);
    call.SetMember(param, "ComputedText", c.ComputedText);
    call.SetMember(param, "Datatype", c.Datatype);
    call.SetMember(param, "DefaultValue", c.DefaultValue);
    call.SetMember(param, "DefaultOwner", c.DefaultOwner);
    call.SetMember(param, "FullTextIndex", c.FullTextIndex);
    call.SetMember(param, "Identity", c.Identity);
    // The int64_t{} wrapping selects the integer overload. A plain int argument would convert
    // equally well to bool and to int64_t, so the call would be ambiguous.
    call.SetMember(param, "IdentityIncrement", int64_t{c.IdentityIncrement});
    call.SetMember(param, "IdentitySeed", int64_t{c.IdentitySeed});
    call.SetMember(param, "InPrimaryKey", c.InPrimaryKey);
    call.SetMember(param, "IsComputed", c.IsComputed);
    call.SetMember(param, "IsRowGuidCol", c.IsRowGuidCol);
    call.SetMember(param, "Length", int64_t{c.Length});
    call.SetMember(param, "Name", c.Name);
    call.SetMember(param, "NotForRepl", c.NotForRepl);
    call.SetMember(param, "NumericPrecision", int64_t{c.NumericPrecision});
    call.SetMember(param, "NumericScale", int64_t{c.NumericScale});
    call.SetMember(param, "PhysicalDatatype", c.PhysicalDatatype);
    call.SetMember(param, "Rule", c.Rule);
    call.SetMember(param, "RuleOwner", c.RuleOwner);
}

}  // namespace

// Built once on first use and shared by Declaration and CheckHookSignatures. Only Script, SrcItem
// and DstItem are read back (Var), and only the two column definitions are records. Every other
// parameter is a string passed in.
const std::vector<THookSignature>& HookSignatures() {
    static const std::vector<THookSignature> hooks = {
        {"DoOnCreateTempTable", {{"TableName", false, false}, {"TempTableName", false, false}, {"Script", false, true}}},
        {"DoOnTableColumnSync",
         {{"TableName", false, false},
          {"TempTableName", false, false},
          {"TableColumnDef", true, false},
          {"TempTableColumnDef", true, false},
          {"SrcItem", false, true},
          {"DstItem", false, true},
          {"Script", false, true}}},
        {"DoOnCopyDataToTempTable",
         {{"TableName", false, false}, {"TempTableName", false, false}, {"Script", false, true}}},
        {"DoOnDropSrcTable", {{"TableName", false, false}, {"Script", false, true}}},
        {"DoOnRenameTempTable", {{"TableName", false, false}, {"TempTableName", false, false}, {"Script", false, true}}},
        {"DoOnGenerateAlterTable", {{"TableName", false, false}, {"Script", false, true}}},
        {"DoOnGenerateScript", {{"ObjectType", false, false}, {"ObjectName", false, false}, {"Script", false, true}}},
    };
    return hooks;
}

std::string THookSignature::Declaration() const {
    // For DoOnDropSrcTable this yields "procedure DoOnDropSrcTable(TableName: string; var Script:
    // string);". Each parameter is written as its own group, separated by "; ".
    std::string d = std::string("procedure ") + Procedure + "(";
    for (size_t i = 0; i < Params.size(); ++i) {
        if (i > 0) d += "; ";
        d += std::string(Params[i].Var ? "var " : "") + Params[i].Name + ": " +
             (Params[i].Record ? "TColumnsDef" : "string");
    }
    return d + ");";
}

std::vector<pas::TMessage> CheckHookSignatures(const TMacroProgram& Program) {
    std::vector<pas::TMessage> out;
    // Hooks with no routine of that name are skipped, since a macro need not define them. For the
    // rest, the first mismatch found becomes the reason, and at most one warning is produced per
    // hook.
    for (const THookSignature& hook : HookSignatures()) {
        const pas::TRoutine* r = Program.FindRoutine(hook.Procedure);
        if (!r) continue;
        std::string why;
        for (const THookParam& want : hook.Params) {
            // Parameters are matched case-insensitively by name, so a macro may declare them in
            // any order. The host also sets them by name rather than by position.
            auto it = std::find_if(r->Params.begin(), r->Params.end(), [&](const pas::TParamInfo& p) {
                return AsciiLowerCase(p.Name) == AsciiLowerCase(want.Name);
            });
            if (it == r->Params.end()) {
                why = std::string("it has no parameter ") + want.Name;
                break;
            }
            // A parameter without a type counts as Void, which fails both the record check and the
            // string check below.
            const pas::TKind kind = it->Type ? it->Type->Kind : pas::TKind::Void;
            // A record parameter must be of Record kind; a string parameter may be String or
            // Variant.
            if (want.Record ? kind != pas::TKind::Record : kind != pas::TKind::String && kind != pas::TKind::Variant) {
                why = std::string("its parameter ") + want.Name + " is not " + (want.Record ? "a record" : "a string");
                break;
            }
            // Only parameters the host reads back must be var. A var parameter the host does not
            // read back is still accepted.
            if (want.Var && !it->ByRef()) {
                why = std::string("its parameter ") + want.Name + " is not declared var, so no change comes back";
                break;
            }
        }
        // Every expected name was found above, so a larger count means extra parameters the host
        // never sets. For example, DoOnDropSrcTable(TableName: string; var Script: string; Extra:
        // string) gets the reason "the hook does not set its parameter Extra".
        if (why.empty() && r->Params.size() != hook.Params.size())
            for (const pas::TParamInfo& p : r->Params)
                if (std::none_of(hook.Params.begin(), hook.Params.end(), [&](const THookParam& h) {
                        return AsciiLowerCase(p.Name) == AsciiLowerCase(h.Name);
                    })) {
                    why = "the hook does not set its parameter " + p.Name;
                    break;
                }
        if (why.empty()) continue;
        // A warning, not an error, placed at the routine's position; the full expected declaration
        // is appended so the user can copy it.
        out.push_back({pas::TMessageKind::Warning, r->Pos,
                       std::string("'") + r->Name + "' is named like a hook but the hook cannot call it: " + why +
                           "; the hook expects " + hook.Declaration()});
    }
    return out;
}

TMacroHooks::TMacroHooks() = default;
TMacroHooks::~TMacroHooks() = default;

void TMacroHooks::Log(const std::string& line) {
    if (OnLog) OnLog(line);
}

void TMacroHooks::SetRunContext(const TCancelFlag* interrupt, TUserQuestions* questions) {
    Interrupt = interrupt;
    if (questions) Dialogs = questions;
}

bool TMacroHooks::Prepare(const std::string& macroText) {
    // Clearing the flags gives a hook disabled in an earlier run another chance in this one.
    Disabled.fill(false);
    FirstError.clear();
    Ready = false;
    // A new program every run: no hook can reach the program of an earlier run.
    Program = std::make_unique<TMacroProgram>();
    // The callbacks run each time the macro reads the variable, not once here, and yield an empty
    // string when the host set no function. They capture this, so they must not outlive this
    // object; Finish releases the program that holds them.
    Program->AddHostUnit("Global", {{"SrcDBName",
                                     [this] {
                                         return SrcDBName ? SrcDBName() : std::string();
                                     }},
                                    {"DstDBName", [this] {
                                         return DstDBName ? DstDBName() : std::string();
                                     }}});
    // Dialogs and Interrupt are read at this point, so SetRunContext has to be called before
    // Prepare to affect this run.
    Program->SetDialogs(Dialogs);
    Program->SetInterrupt(Interrupt);
    try {
        Program->Compile(macroText);
        // A hook procedure with other parameters would only fail at its
        // first call: it is reported with the compile messages instead.
        for (pas::TMessage& m : CheckHookSignatures(*Program)) {
            Log(m.ToString());
            Program->AddMessage(std::move(m));
        }
        Program->Prepare();
        // Reached only when nothing above threw; otherwise Ready stays false from the reset at the
        // top.
        Ready = true;
    } catch (const std::exception& e) {
        Log(e.what());
    }
    return Ready;
}

void TMacroHooks::Finish() {
    // Nothing to do when Prepare was never called or Finish already ran.
    if (!Program) return;
    if (OnErrorList)
        for (const std::string& line : Program->Messages()) OnErrorList(line);
    Program->End();
    Program.reset();
    Ready = false;
}

template <class F>
void TMacroHooks::CallHook(THook hook, const char* procedure, F&& body) {
    // A skipped hook returns without touching the caller's strings.
    if (!Ready || Disabled[hook]) return;
    // TMacroCall cannot be default-constructed or copied from here, so the optional holds it and
    // is filled in place by the move from FindProcedure.
    std::optional<TMacroCall> call;
    try {
        call.emplace(Program->FindProcedure(procedure));
    } catch (const std::exception& e) {
        // A macro file need not define every hook.
        Log(e.what());
        // A missing procedure is only logged and does not set FirstError, so it does not count as
        // a run error.
        Disabled[hook] = true;
        return;
    }
    try {
        // The body's read-backs run in order. In DoOnTableColumnSync, a failure on a later
        // GetParam leaves earlier outputs, such as SrcItem, already overwritten.
        body(*call);
    } catch (const std::exception& e) {
        Log(e.what());
        // Only the first failure of the run is kept for RunError; later ones are only logged.
        if (FirstError.empty()) FirstError = e.what();
        Disabled[hook] = true;
    } catch (...) {
        // Exceptions not derived from std::exception carry no text, so a message naming the
        // procedure stands in for it.
        Log(std::string("Macro procedure '") + procedure + "' failed");
        if (FirstError.empty()) FirstError = std::string("Macro procedure '") + procedure + "' failed";
        Disabled[hook] = true;
    }
}

// Shared by the three hooks that take a table name, a temp table name and the script.
void TMacroHooks::TempTableHook(THook hook, const char* procedure, const std::string& TableName,
                                const std::string& TempTableName, std::string& Script) {
    CallHook(hook, procedure, [&](TMacroCall& call) {
        call.SetParam("TableName", TableName);
        call.SetParam("TempTableName", TempTableName);
        call.SetParam("Script", Script);
        call.Call();
        // Script is replaced only after Call returned normally; if the macro raises, the caller
        // keeps the input script.
        Script = call.GetParam("Script");
    });
}

// Shared by the two hooks that take only the table name and the script.
void TMacroHooks::TableHook(THook hook, const char* procedure, const std::string& TableName, std::string& Script) {
    CallHook(hook, procedure, [&](TMacroCall& call) {
        call.SetParam("TableName", TableName);
        call.SetParam("Script", Script);
        call.Call();
        Script = call.GetParam("Script");
    });
}

void TMacroHooks::DoOnCreateTempTable(const std::string& TableName, const std::string& TempTableName,
                                      std::string& Script) {
    // The enum value selects the disable flag, and the literal must equal the Procedure entry in
    // HookSignatures for the signature check to cover it.
    TempTableHook(hCreateTempTable, "DoOnCreateTempTable", TableName, TempTableName, Script);
}

void TMacroHooks::DoOnCopyDataToTempTable(const std::string& TableName, const std::string& TempTableName,
                                          std::string& Script) {
    TempTableHook(hCopyDataToTempTable, "DoOnCopyDataToTempTable", TableName, TempTableName, Script);
}

void TMacroHooks::DoOnDropSrcTable(const std::string& TableName, std::string& Script) {
    TableHook(hDropSrcTable, "DoOnDropSrcTable", TableName, Script);
}

void TMacroHooks::DoOnRenameTempTable(const std::string& TableName, const std::string& TempTableName,
                                      std::string& Script) {
    TempTableHook(hRenameTempTable, "DoOnRenameTempTable", TableName, TempTableName, Script);
}

void TMacroHooks::DoOnGenerateAlterTable(const std::string& TableName, std::string& Script) {
    TableHook(hGenerateAlterTable, "DoOnGenerateAlterTable", TableName, Script);
}

void TMacroHooks::DoOnGenerateScript(const std::string& ObjectType, const std::string& ObjectName,
                                     std::string& Script) {
    // This hook has its own body because its first two parameters are ObjectType and ObjectName,
    // not table names.
    CallHook(hGenerateScript, "DoOnGenerateScript", [&](TMacroCall& call) {
        call.SetParam("ObjectType", ObjectType);
        call.SetParam("ObjectName", ObjectName);
        call.SetParam("Script", Script);
        call.Call();
        Script = call.GetParam("Script");
    });
}

void TMacroHooks::DoOnTableColumnSync(const std::string& TableName, const std::string& TempTableName,
                                      const TColumnsDef& TableColumnDef, const TColumnsDef& TempTableColumnDef,
                                      std::string& SrcItem, std::string& DstItem, std::string& Script) {
    CallHook(hTableColumnSync, "DoOnTableColumnSync", [&](TMacroCall& call) {
        call.SetParam("TableName", TableName);
        call.SetParam("TempTableName", TempTableName);
        call.SetParam("SrcItem", SrcItem);
        call.SetParam("DstItem", DstItem);
        call.SetParam("Script", Script);
        // The records are set after the strings; the order does not matter since every parameter
        // is addressed by name.
        SetColumn(call, "TableColumnDef", TableColumnDef);
        SetColumn(call, "TempTableColumnDef", TempTableColumnDef);
        call.Call();
        SrcItem = call.GetParam("SrcItem");
        DstItem = call.GetParam("DstItem");
        Script = call.GetParam("Script");
    });
}

}  // namespace qm
