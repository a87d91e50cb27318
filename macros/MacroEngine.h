#pragma once
// The host side of the macro language: compile a macro text, prepare it, find
// a procedure, set its parameters by name, call it and read its var parameters
// back, then end the program and list its messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/Cancel.h"
#include "macros/MacroDialogs.h"
#include "macros/PasResolver.h"

namespace qm {

class TMacroProgram;

// Any failure of the host operations: a missing procedure, parameter or record
// member, a program that is not prepared, a run-time error of the macro.
class TMacroError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One procedure of a prepared program with its parameter values.
class TMacroCall {
public:
    // The frame points into the call's own storage: movable, not copyable.
    TMacroCall(TMacroCall&&) = default;
    TMacroCall& operator=(TMacroCall&&) = default;
    TMacroCall(const TMacroCall&) = delete;
    TMacroCall& operator=(const TMacroCall&) = delete;

    const std::string& Name() const;
    // Sets a parameter from text, converted to the parameter's type.
    void SetParam(const std::string& name, const std::string& value);
    // Sets one member of a record parameter.
    void SetMember(const std::string& param, const std::string& member, bool value);
    void SetMember(const std::string& param, const std::string& member, int64_t value);
    void SetMember(const std::string& param, const std::string& member, const std::string& value);
    void SetMember(const std::string& param, const std::string& member, const char* value) {
        SetMember(param, member, std::string(value));
    }
    void Call();
    // The parameter's value after the call, as text.
    std::string GetParam(const std::string& name) const;

private:
    friend class TMacroProgram;
    TMacroCall() = default;
    TMacroProgram* Program = nullptr;
    pas::TRoutine* Routine = nullptr;
    std::vector<pas::TValue> Frame;
    std::vector<pas::TValue> Cells;  // storage of the var parameters

    const pas::TParamInfo& Param(const std::string& name) const;
    pas::TValue& Storage(const pas::TParamInfo& p);
    const pas::TValue& Storage(const pas::TParamInfo& p) const;
    pas::TValue& Member(const std::string& param, const std::string& member, const pas::TType*& type);
};

class TMacroProgram {
public:
    TMacroProgram();
    ~TMacroProgram();
    TMacroProgram(const TMacroProgram&) = delete;
    TMacroProgram& operator=(const TMacroProgram&) = delete;

    using THostVariable = std::pair<std::string, std::function<std::string()>>;
    // A unit every macro sees without declaring it; its string variables are
    // read through the callbacks when the macro reads them. Before Compile.
    void AddHostUnit(const std::string& name, std::vector<THostVariable> variables);
    // Dialogs for ShowMessage and friends; without them those calls fail.
    void SetDialogs(TMacroDialogs* dialogs);
    // Once the flag is set, the running macro stops at its next loop pass or
    // call with a run-time error saying so. Null: never interrupted.
    void SetInterrupt(const TCancelFlag* flag);
    // The name that errors give the macro (its file, say); "Macros" unless set.
    void SetName(const std::string& name) { Name = name; }
    const std::string& GetName() const { return Name; }
    // Steps per run, one string's length, everything held. Before Prepare.
    void SetLimits(const pas::TLimits& limits) { Exec.Limits = limits; }
    const pas::TLimits& Limits() const { return Exec.Limits; }

    // False when the text has errors; the messages tell which.
    bool Compile(const std::string& source);
    // Initialises the globals without running the main block.
    void Prepare();
    bool Prepared() const { return IsPrepared; }
    TMacroCall FindProcedure(const std::string& name);
    // Runs the main block, for whole programs.
    void RunMain();
    void End();

    // A top-level procedure or function of the compiled text; null when none
    // has that name.
    const pas::TRoutine* FindRoutine(const std::string& name) const;
    // A message of the host's own checks, listed with the compiler's.
    void AddMessage(pas::TMessage message);

    const std::vector<pas::TMessage>& MessageList() const { return Program->Messages; }
    std::vector<std::string> Messages() const;
    // What Write and WriteLn produced.
    const std::string& Output() const { return Exec.Output; }

private:
    friend class TMacroCall;
    std::unique_ptr<pas::TProgram> Program;
    std::vector<pas::THostUnit> Units;
    std::vector<std::function<std::string()>> HostVars;
    std::vector<pas::TValue> Globals;
    pas::TExec Exec;
    std::string Name = "Macros";
    bool Compiled = false;
    bool IsPrepared = false;
    const TMacroCall* Active = nullptr;  // the host's call that is running

    // Runs macro code on the macro stack; a run-time error is added to the
    // messages and raised as TMacroError naming `where`, a hook procedure
    // when `hook` is set.
    void Run(const std::string& where, bool hook, const std::function<void()>& fn);
    // Bytes the program holds: globals, frames, output, the running call's parameters.
    size_t Held() const;
};

}  // namespace qm
