#pragma once
// Binds the names of a parsed macro program, checks its types and builds the
// executable node tree with every variable placed in a frame slot.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "macros/PasAst.h"
#include "macros/PasNodes.h"

namespace qm::pas {

enum class TMessageKind { Error, Warning, Hint, RuntimeError };

struct TMessage {
    TMessageKind Kind = TMessageKind::Error;
    TPos Pos;
    std::string Text;
    std::string ToString() const;  // "[Error] (12:5) Unknown name 'Foo'"
};

// A unit the host registers; its variables are strings read through callbacks.
struct THostUnit {
    std::string Name;
    std::vector<std::string> Variables;
};

struct TProgram {
    std::vector<std::unique_ptr<TType>> Types;
    std::vector<std::unique_ptr<TExpr>> Exprs;
    std::vector<std::unique_ptr<TStmt>> Stmts;
    std::vector<std::unique_ptr<TRoutine>> Routines;
    std::unordered_map<std::string, TRoutine*> TopRoutines;  // by lower-case name
    std::vector<const TType*> GlobalSlots;
    std::vector<std::pair<int, TExpr*>> GlobalInits;  // slot, initial value
    TStmt* Main = nullptr;
    bool HasMain = false;
    std::vector<TMessage> Messages;

    bool HasErrors() const;
};

// Units are numbered in order; host variable i of the flattened list is read
// through TExec::HostVars[i].
void Resolve(const TAstProgram& ast, const std::vector<THostUnit>& units, TProgram& out);

}  // namespace qm::pas
