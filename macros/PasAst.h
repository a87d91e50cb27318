#pragma once
// Syntax tree of a macro program as written; names are not yet bound.

#include <memory>
#include <string>
#include <vector>

#include "macros/PasLexer.h"
#include "macros/PasTypes.h"

namespace qm::pas {

struct TAstExpr;
struct TAstStmt;
struct TAstType;
using TAstExprP = std::unique_ptr<TAstExpr>;
using TAstStmtP = std::unique_ptr<TAstStmt>;
using TAstTypeP = std::unique_ptr<TAstType>;

struct TAstExpr {
    enum TKindE {
        IntLit,   // I
        RealLit,  // R
        StrLit,   // S
        Nil,
        Name,     // S
        Member,   // A.S
        Index,    // A[Args]
        Call,     // A(Args)
        Unary,    // Op A
        Binary,   // A Op B
        Range,    // A..B, only inside [ ] and case labels
        SetCtor,  // [Args]
    };
    TKindE Kind;
    TPos Pos;
    TTok Op = TTok::Eof;
    int64_t I = 0;
    double R = 0;
    std::string S;
    TAstExprP A, B;
    std::vector<TAstExprP> Args;
    int Depth = 1;  // height of this subtree, to refuse expressions too deep to walk
};

struct TAstFieldGroup {
    std::vector<std::pair<std::string, TPos>> Names;
    TAstTypeP Type;
};

struct TAstType {
    enum TKindE { Named, Record, Array, Enum, SetOf } Kind;
    TPos Pos;
    std::string Name;                                     // Named
    std::vector<TAstFieldGroup> Fields;                   // Record
    std::vector<std::pair<TAstExprP, TAstExprP>> Dims;    // Array bounds
    TAstTypeP Elem;                                       // Array element, SetOf base
    std::vector<std::pair<std::string, TPos>> EnumNames;  // Enum
};

enum class TParamMode { Value, Var, Const, Out };

struct TAstParamGroup {
    std::vector<std::pair<std::string, TPos>> Names;
    TParamMode Mode = TParamMode::Value;
    TAstTypeP Type;
};

struct TAstCaseBranch {
    std::vector<TAstExprP> Labels;  // values or Range expressions
    TAstStmtP Body;
};

struct TAstHandler {
    std::string VarName;  // may be empty
    TPos VarPos;
    std::string ClassName;
    TPos ClassPos;
    TAstStmtP Body;
};

struct TAstStmt {
    enum TKindE {
        Empty,
        Compound,  // Body
        Assign,    // A := B
        CallStmt,  // A
        If,        // A then S1 else S2
        Case,      // A, Branches, ElseBody
        While,     // A do S1
        Repeat,    // Body until A
        For,       // Var := A to|downto B do S1
        Break,
        Continue,
        Exit,   // optional A
        Try,    // Body; Handlers/ElseBody or ExceptBody; FinallyBody
        Raise,  // optional A
    };
    TKindE Kind;
    TPos Pos;
    TAstExprP A, B;
    TAstStmtP S1, S2;
    std::vector<TAstStmtP> Body;
    std::vector<TAstCaseBranch> Branches;
    std::vector<TAstStmtP> ElseBody;
    bool HasElse = false;
    bool Downto = false;
    std::string Var;  // for-loop control variable
    TPos VarPos;
    // try
    bool IsFinally = false;
    std::vector<TAstHandler> Handlers;
    std::vector<TAstStmtP> ExceptBody;  // plain except part or handler else part
};

struct TAstRoutine;

struct TAstDecl {
    enum TKindE { DConst, DType, DVar, DRoutine } Kind = DConst;
    TPos Pos;
    std::string Name;                                 // Const, Type
    std::vector<std::pair<std::string, TPos>> Names;  // Var
    TAstTypeP Type;                                   // Type, Var, typed Const
    TAstExprP Value;                                  // Const, initialised Var
    std::unique_ptr<TAstRoutine> Routine;
};

struct TAstBlock {
    std::vector<TAstDecl> Decls;
    bool HasBody = false;
    TPos BodyPos;
    std::vector<TAstStmtP> Body;
    TPos EndPos;
};

struct TAstRoutine {
    std::string Name;
    TPos Pos;
    bool IsFunction = false;
    std::vector<TAstParamGroup> Params;
    TAstTypeP Result;
    bool Forward = false;
    TAstBlock Block;
};

struct TAstProgram {
    TAstBlock Block;
    std::vector<std::pair<std::string, TPos>> Uses;
};

struct TParseError {
    TPos Pos;
    std::string Message;
};

// Parses a whole macro text. On a syntax error the parse stops at that point;
// the program holds what was read before it.
void ParseProgram(const std::vector<TToken>& tokens, TAstProgram& out, std::vector<TParseError>& errors);

}  // namespace qm::pas
