/*
 * Connects the host to a compiled macro program. TMacroProgram compiles the text, prepares the
 * globals and runs the main block, and TMacroCall lets the host fill a top-level procedure's
 * parameters as text, call it and read them back. Each run goes through Run, which resets the
 * executor's counters on a large stack and turns script errors, limit breaches, cancellation and
 * allocation failures into a recorded message plus a TMacroError. Calls must go Compile, Prepare,
 * then RunMain or FindProcedure and Call, and Compile unprepares the program.
 */
#include "macros/MacroEngine.h"

#include <cstdlib>

#include "engine/server/TextHelpers.h"
#include "macros/MacroDialogs.h"
#include "macros/PasStack.h"

namespace qm {

using namespace pas;

namespace {

std::string PosText(TPos p) {
    return "(" + std::to_string(p.Line) + ":" + std::to_string(p.Col) + ")";
}

std::string SizeText(size_t bytes) {
    // Whole megabytes print as such, so 8388608 gives '8 MB', while 1000 gives '1000 bytes'.
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

// The hook flag picks 'hook call' over 'run' because Run resets the step count, and each Call goes
// through its own Run.
std::string LimitText(const TLimits& l, TLimitKind kind, bool hook) {
    switch (kind) {
        case TLimitKind::Steps:
            return "step limit reached: more than " + std::to_string(l.Steps) +
                   " steps (loop passes, calls, kilobytes of string stored) in one " + (hook ? "hook call" : "run");
        case TLimitKind::String:
            return "string length limit reached: a string would grow past " + SizeText(l.StringBytes);
        case TLimitKind::Memory:
            return "memory limit reached: the macro program would hold more than " + SizeText(l.TotalBytes);
    }
    return "limit reached";
}

// Text from the host into a value of the parameter's type.
void FromText(const TType* t, const std::string& text, TValue& v, const std::string& what) {
    // Text that does not fit the type throws a TMacroError naming the target, the type and the
    // text.
    auto bad = [&]() {
        throw TMacroError("Cannot set " + what + " of type '" + TypeName(t) + "' from '" + text + "'");
    };
    switch (t->Kind) {
        case TKind::String: v.S = text; return;
        case TKind::Variant:
            v.S = text;
            v.Tag = TKind::String;
            return;
        case TKind::Char:
            // Only a one-character text fits a Char, and its byte is read as unsigned so bytes
            // above 127 stay positive.
            if (text.size() != 1) bad();
            v.I = static_cast<unsigned char>(text[0]);
            return;
        case TKind::Boolean:
            if (SameAsciiText(text, "true") || text == "1")
                v.I = 1;
            else if (SameAsciiText(text, "false") || text == "0")
                v.I = 0;
            else
                bad();
            return;
        case TKind::Integer: {
            char* end = nullptr;
            v.I = std::strtoll(text.c_str(), &end, 10);
            // strtoll stops at the first character it cannot use, so '12x' leaves end on 'x' and
            // fails. Empty text is refused separately because strtoll would yield 0 for it.
            if (text.empty() || *end) bad();
            return;
        }
        case TKind::Real: {
            char* end = nullptr;
            v.R = std::strtod(text.c_str(), &end);
            if (text.empty() || *end) bad();
            return;
        }
        default: bad();
    }
}

}  // namespace

// ------------------------------------------------------------------ TMacroCall

const std::string& TMacroCall::Name() const {
    return Routine->Name;
}

// Parameter names match ignoring ASCII case, and an unknown name throws rather than being ignored.
const TParamInfo& TMacroCall::Param(const std::string& name) const {
    for (const TParamInfo& p : Routine->Params)
        if (SameAsciiText(p.Name, name)) return p;
    throw TMacroError("Procedure '" + Routine->Name + "' has no parameter '" + name + "'");
}

TValue& TMacroCall::Storage(const TParamInfo& p) {
    TValue& slot = Frame[static_cast<size_t>(p.Slot)];
    // A by-reference parameter's slot holds a pointer into the call's Cells (set by
    // FindProcedure), so its value lives there, not in the frame.
    return p.ByRef() ? *slot.P : slot;
}

const TValue& TMacroCall::Storage(const TParamInfo& p) const {
    const TValue& slot = Frame[static_cast<size_t>(p.Slot)];
    return p.ByRef() ? *slot.P : slot;
}

void TMacroCall::SetParam(const std::string& name, const std::string& value) {
    const TParamInfo& p = Param(name);
    FromText(p.Type, value, Storage(p), "parameter '" + p.Name + "'");
}

TValue& TMacroCall::Member(const std::string& param, const std::string& member, const TType*& type) {
    const TParamInfo& p = Param(param);
    // Only a record parameter has members; the field's index selects the matching element of the
    // stored value's A array and its type is passed back through type.
    if (p.Type->Kind != TKind::Record)
        throw TMacroError("Parameter '" + p.Name + "' of '" + Routine->Name + "' is not a record");
    int i = p.Type->FieldIndex(member);
    if (i < 0)
        throw TMacroError("Record type '" + TypeName(p.Type) + "' of parameter '" + p.Name + "' has no member '" +
                          member + "'");
    type = p.Type->Fields[static_cast<size_t>(i)].Type;
    return Storage(p).A[static_cast<size_t>(i)];
}

void TMacroCall::SetMember(const std::string& param, const std::string& member, bool value) {
    const TType* t = nullptr;
    TValue& v = Member(param, member, t);
    // Boolean and Integer members take 1 or 0 directly; other types get the text True or False, so
    // a String member becomes 'True'.
    if (t->Kind == TKind::Boolean || t->Kind == TKind::Integer)
        v.I = value;
    else
        FromText(t, value ? "True" : "False", v, "member '" + member + "'");
}

void TMacroCall::SetMember(const std::string& param, const std::string& member, int64_t value) {
    const TType* t = nullptr;
    TValue& v = Member(param, member, t);
    // An integer sets an Integer or Real member directly; any other type goes through its decimal
    // text, so a String member set to 42 holds '42'.
    if (t->Kind == TKind::Integer)
        v.I = value;
    else if (t->Kind == TKind::Real)
        v.R = static_cast<double>(value);
    else
        FromText(t, std::to_string(value), v, "member '" + member + "'");
}

void TMacroCall::SetMember(const std::string& param, const std::string& member, const std::string& value) {
    const TType* t = nullptr;
    TValue& v = Member(param, member, t);
    FromText(t, value, v, "member '" + member + "'");
}

void TMacroCall::Call() {
    // Calling before Prepare throws, since the globals the routine may use do not exist yet.
    if (!Program->IsPrepared) throw TMacroError("The macro program is not prepared");
    // Program->Active points at this call for the length of the run so that Held counts its frame
    // and cells; the guard clears it even when Run throws.
    struct TActive {
        const TMacroCall*& Slot;
        ~TActive() { Slot = nullptr; }
    } active{Program->Active = this};
    Program->Run(Routine->Name, true, [&] {
        TExec& ex = Program->Exec;
        // Locals start afresh on every call; parameters keep what the host set.
        std::vector<bool> isParam(Routine->Slots.size(), false);
        for (const TParamInfo& p : Routine->Params) isParam[static_cast<size_t>(p.Slot)] = true;
        for (size_t i = 0; i < Routine->Slots.size(); ++i)
            if (!isParam[i] && Routine->Slots[i]) {
                // Each local's size is charged before InitValue allocates it, so an oversized
                // local array breaches the memory limit before it is allocated.
                ex.Charge(InitBytes(Routine->Slots[i]), Routine->Pos);
                InitValue(Routine->Slots[i], Frame[i]);
            }
        // The body runs on this call's own frame, so the host can read results, including
        // by-reference cells, after the call returns.
        RunRoutine(ex, *Routine, Frame.data(), Routine->Pos);
    });
}

std::string TMacroCall::GetParam(const std::string& name) const {
    const TParamInfo& p = Param(name);
    return ValueToText(p.Type, Storage(p));
}

// --------------------------------------------------------------- TMacroProgram

TMacroProgram::TMacroProgram() : Program(std::make_unique<TProgram>()) {
    Exec.HostVars = &HostVars;
    Exec.Measure = [this] { return Held(); };
}

size_t TMacroProgram::Held() const {
    size_t n = Exec.Output.capacity() + Exec.Frames.Footprint();
    for (const TValue& v : Globals) n += Footprint(v);
    if (Active) {
        for (const TValue& v : Active->Frame) n += Footprint(v);
        for (const TValue& v : Active->Cells) n += Footprint(v);
    }
    return n;
}

TMacroProgram::~TMacroProgram() = default;

void TMacroProgram::AddHostUnit(const std::string& name, std::vector<THostVariable> variables) {
    // Each variable's accessor is appended to HostVars in the unit's order, while the unit keeps
    // only the declarations.
    THostUnit unit{name, {}};
    for (auto& [var, fn] : variables) {
        unit.Variables.push_back(var);
        HostVars.push_back(std::move(fn));
    }
    Units.push_back(std::move(unit));
}

void TMacroProgram::SetDialogs(TMacroDialogs* dialogs) {
    Exec.Dialogs = dialogs;
}

void TMacroProgram::SetInterrupt(const TCancelFlag* flag) {
    Exec.Interrupt = flag;
}

bool TMacroProgram::Compile(const std::string& source) {
    End();
    Program = std::make_unique<TProgram>();
    TProgram& prog = *Program;
    // Each stage runs only when the one before it recorded no errors, so a lexing error hides any
    // parse errors of the same text.
    RunOnLargeStack([&](const char*) {
        std::vector<TLexError> lexErrors;
        std::vector<TToken> tokens = Tokenize(source, lexErrors);
        for (const TLexError& e : lexErrors) prog.Messages.push_back({TMessageKind::Error, e.Pos, e.Message});
        if (!lexErrors.empty()) return;
        TAstProgram ast;
        std::vector<TParseError> parseErrors;
        ParseProgram(tokens, ast, parseErrors);
        for (const TParseError& e : parseErrors) prog.Messages.push_back({TMessageKind::Error, e.Pos, e.Message});
        if (!parseErrors.empty()) return;
        Resolve(ast, Units, prog);
    });
    Compiled = !prog.HasErrors();
    return Compiled;
}

void TMacroProgram::Run(const std::string& where, bool hook, const std::function<void()>& fn) {
    try {
        RunOnLargeStack([&](const char* limit) {
            // Depth, step count and active handlers restart with every Run, and the display's
            // first level is re-pointed at the current globals storage.
            Exec.StackLimit = limit;
            Exec.Depth = 0;
            Exec.Steps = 0;
            Exec.Handling.clear();
            Exec.Display[0] = Globals.data();
            fn();
        });
    } catch (const TScriptError& e) {
        // The message gets the exception class name in parentheses, except for the plain Exception
        // class.
        std::string text = std::string(ExceptClassName(e.Class)) == "Exception"
                               ? e.Message
                               : e.Message + " (" + ExceptClassName(e.Class) + ")";
        Program->Messages.push_back({TMessageKind::RuntimeError, e.Pos, text});
        // The failure is both kept in Program->Messages and rethrown as TMacroError, so the caller
        // stops while Messages still shows where it happened.
        throw TMacroError("Runtime error in '" + where + "' at " + PosText(e.Pos) + ": " + e.Message);
    } catch (const TLimitExceeded& e) {
        const std::string text = LimitText(Exec.Limits, e.Kind, hook);
        Program->Messages.push_back({TMessageKind::RuntimeError, e.Pos, text});
        // Names the macro and whether a hook or the initialization or main block was running; the
        // position is added only when its line is above 0.
        throw TMacroError("Macro '" + Name + "' " + (hook ? "in hook " + where : "in the " + where) + ": " + text +
                          (e.Pos.Line > 0 ? " at " + PosText(e.Pos) : std::string()));
    } catch (const pas::TInterrupted&) {
        Program->Messages.push_back({TMessageKind::RuntimeError, {}, "Stopped: the run was cancelled"});
        throw TMacroError("Macro '" + where + "' stopped: the run was cancelled");
    } catch (const std::bad_alloc&) {
        Program->Messages.push_back({TMessageKind::RuntimeError, {}, "Out of memory"});
        throw TMacroError("Runtime error in '" + where + "': out of memory");
    } catch (const std::length_error&) {
        Program->Messages.push_back({TMessageKind::RuntimeError, {}, "Out of memory"});
        throw TMacroError("Runtime error in '" + where + "': out of memory");
    }
}

void TMacroProgram::Prepare() {
    if (!Compiled) {
        size_t errors = 0;
        for (const TMessage& m : Program->Messages) errors += m.Kind == TMessageKind::Error;
        throw TMacroError("The macros cannot be prepared: the macro text has " + std::to_string(errors) +
                          " compile error(s)");
    }
    Exec.Measured = Exec.Charged = 0;
    Exec.Slack = Exec.Limits.TotalBytes;
    // Allocation and initializer expressions run in separate Runs, so the second Run points the
    // display at the globals as assigned and every slot exists before any initializer reads
    // another.
    Run("initialization", false, [&] {
        // Counted before anything is allocated: a huge array fails here.
        for (const TType* t : Program->GlobalSlots) Exec.Charge(sizeof(TValue) + InitBytes(t), {});
        Globals.assign(Program->GlobalSlots.size(), TValue{});
        for (size_t i = 0; i < Globals.size(); ++i) InitValue(Program->GlobalSlots[i], Globals[i]);
    });
    Run("initialization", false, [&] {
        for (auto& [slot, init] : Program->GlobalInits) init->EvalValue(Exec, Globals[static_cast<size_t>(slot)]);
    });
    // Reached only when both runs succeed; a throw leaves the program unprepared.
    IsPrepared = true;
}

const pas::TRoutine* TMacroProgram::FindRoutine(const std::string& name) const {
    if (!Program) return nullptr;
    auto it = Program->TopRoutines.find(AsciiLowerCase(name));
    return it == Program->TopRoutines.end() ? nullptr : it->second;
}

void TMacroProgram::AddMessage(pas::TMessage message) {
    if (!Program) Program = std::make_unique<TProgram>();
    Program->Messages.push_back(std::move(message));
}

TMacroCall TMacroProgram::FindProcedure(const std::string& name) {
    if (!IsPrepared) throw TMacroError("The macro program is not prepared");
    auto it = Program->TopRoutines.find(AsciiLowerCase(name));
    if (it == Program->TopRoutines.end()) throw TMacroError("Procedure '" + name + "' not found");
    TMacroCall call;
    call.Program = this;
    call.Routine = it->second;
    call.Frame.resize(call.Routine->Slots.size());
    size_t refs = 0;
    for (const TParamInfo& p : call.Routine->Params) refs += p.ByRef();
    call.Cells.resize(refs);  // sized once: the frame points into it
    size_t next = 0;
    // Every typed slot, parameters included, starts at its type's initial value, so a parameter
    // the host never sets reads as that default.
    for (size_t i = 0; i < call.Frame.size(); ++i)
        if (call.Routine->Slots[i]) InitValue(call.Routine->Slots[i], call.Frame[i]);
    // Each by-reference parameter gets the next cell in declaration order, initialised to its
    // type, and its frame slot points at that cell; two var parameters use cells 0 and 1.
    for (const TParamInfo& p : call.Routine->Params)
        if (p.ByRef()) {
            TValue& cell = call.Cells[next++];
            InitValue(p.Type, cell);
            call.Frame[static_cast<size_t>(p.Slot)].P = &cell;
        }
    return call;
}

void TMacroProgram::RunMain() {
    if (!IsPrepared) throw TMacroError("The macro program is not prepared");
    if (Program->Main) Run("main block", false, [&] { Program->Main->Exec(Exec); });
}

void TMacroProgram::End() {
    // Clears the display's pointer together with the globals so nothing still refers to the freed
    // storage.
    IsPrepared = false;
    Globals.clear();
    Exec.Display[0] = nullptr;
}

std::vector<std::string> TMacroProgram::Messages() const {
    std::vector<std::string> lines;
    // Messages are formatted in the order recorded: compile messages first, then those added by
    // later runs.
    for (const TMessage& m : Program->Messages) lines.push_back(m.ToString());
    return lines;
}

}  // namespace qm
