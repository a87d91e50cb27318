/*
 * Turns a parsed program tree into typed executable nodes: it binds names to symbols, gives
 * variables storage slots, checks and converts types, folds constant expressions, and records
 * errors, warnings and hints in TProgram. Resolve builds a TResolver whose Run first fills scope 0
 * with builtin types, constants, exception classes and host-unit variables, then resolves the
 * global block, declarations before statements. Each problem throws TResolveError, which is caught
 * per declaration, statement or case branch and turned into a message, so resolution goes on after
 * an error. Every node, type and routine is owned by the output TProgram, and the resolver keeps
 * raw pointers to them together with its own scope and routine-context stacks.
 */
#include "macros/PasResolver.h"

#include <algorithm>
#include <cstring>

#include "engine/server/TextHelpers.h"
#include "macros/PasBuiltins.h"

namespace qm::pas {

// Produces "[Kind] (line:col) text". For example, a warning at 3:7 reading "x unused" becomes
// "[Warning] (3:7) x unused". A kind value that no case matches keeps the "Error" label.
std::string TMessage::ToString() const {
    const char* kind = "Error";
    switch (Kind) {
        case TMessageKind::Error: kind = "Error"; break;
        case TMessageKind::Warning: kind = "Warning"; break;
        case TMessageKind::Hint: kind = "Hint"; break;
        case TMessageKind::RuntimeError: kind = "Runtime error"; break;
    }
    return "[" + std::string(kind) + "] (" + std::to_string(Pos.Line) + ":" + std::to_string(Pos.Col) + ") " + Text;
}

// Only TMessageKind::Error counts here. Warnings, hints and runtime errors never make this true.
bool TProgram::HasErrors() const {
    return std::any_of(Messages.begin(), Messages.end(),
                       [](const TMessage& m) { return m.Kind == TMessageKind::Error; });
}

namespace {

// ---- operations for the typed node templates

struct OpAdd {
    // The arithmetic is done in uint64_t so that overflow wraps modulo 2^64 instead of being
    // signed-overflow undefined behaviour. For example, INT64_MAX + 1 yields INT64_MIN.
    static int64_t Do(int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    }
    static double Do(double a, double b) { return a + b; }
};
struct OpSub {
    // Wraps on overflow through unsigned arithmetic, the same as OpAdd.
    static int64_t Do(int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    }
    static double Do(double a, double b) { return a - b; }
};
struct OpMul {
    // Wraps on overflow through unsigned arithmetic. The low 64 bits of the product are kept.
    static int64_t Do(int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    }
    static double Do(double a, double b) { return a * b; }
};
struct OpBitAnd {
    static int64_t Do(int64_t a, int64_t b) { return a & b; }
};
struct OpBitOr {
    static int64_t Do(int64_t a, int64_t b) { return a | b; }
};
struct OpBitXor {
    static int64_t Do(int64_t a, int64_t b) { return a ^ b; }
};
struct OpShl {
    // A shift count outside 0..63 gives 0 instead of undefined behaviour, so 1 shl 64 is 0. The
    // shift is done unsigned, so bits moved past bit 63 are dropped.
    static int64_t Do(int64_t a, int64_t b) {
        return b < 0 || b > 63 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << b);
    }
};
struct OpShr {
    // This is a logical shift because the value is shifted as unsigned, so -1 shr 60 gives 15 and
    // not -1. A count outside 0..63 gives 0.
    static int64_t Do(int64_t a, int64_t b) {
        return b < 0 || b > 63 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) >> b);
    }
};
struct OpInSet {
    // Tests bit x of the 64-bit set mask. Values below 0 or above 63 are never members. For
    // example, x=3 with mask 8 (binary 1000) gives 1.
    static int64_t Do(int64_t x, int64_t mask) { return x >= 0 && x < 64 && ((mask >> x) & 1); }
};
struct OpEq {
    // The comparison ops return 0 or 1 as int64_t, so booleans use the integer representation.
    // They are templates so that the integer, real, string and set comparison node templates can
    // all use them.
    template <class T>
    static int64_t Do(T a, T b) {
        return a == b;
    }
};
struct OpNe {
    template <class T>
    static int64_t Do(T a, T b) {
        return a != b;
    }
};
struct OpLt {
    template <class T>
    static int64_t Do(T a, T b) {
        return a < b;
    }
};
struct OpLe {
    template <class T>
    static int64_t Do(T a, T b) {
        return a <= b;
    }
};
struct OpGt {
    template <class T>
    static int64_t Do(T a, T b) {
        return a > b;
    }
};
struct OpGe {
    template <class T>
    static int64_t Do(T a, T b) {
        return a >= b;
    }
};
struct OpNeg {
    // Negates through unsigned arithmetic, so negating INT64_MIN wraps back to INT64_MIN without
    // undefined behaviour.
    static int64_t Int(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
    static double Real(double a) { return -a; }
};
struct OpNotBool {
    // UnaryExpr builds this node only for a Boolean operand. Real exists only to fill the
    // TUnaryExpr interface.
    static int64_t Int(int64_t a) { return !a; }
    static double Real(double) { return 0; }
};
struct OpNotInt {
    // Bitwise complement, used only when the operand is Integer. Real exists only to fill the
    // interface.
    static int64_t Int(int64_t a) { return ~a; }
    static double Real(double) { return 0; }
};

// Carries the position and text of one resolve error. Block, StatementList, SubStatement and
// CaseStatement catch it and turn it into an Error message.
struct TResolveError {
    TPos Pos;
    std::string Message;
};

// Never returns, so a switch case that ends in Error needs no break or return after it.
[[noreturn]] void Error(TPos pos, std::string msg) {
    throw TResolveError{pos, std::move(msg)};
}

// Level and Slot locate a variable's storage: level 0 is the global slot list, and a higher level
// is the frame of the routine at that nesting depth. Value holds a constant's value. Index is
// either the host variable number or the exception class number. UnitFirstVar is the number of a
// unit's first host variable. Uses counts references and drives the unused-variable hint.
struct TSymbol {
    enum TKindE { SVar, SConst, SType, SRoutine, SHostVar, SUnit, SExceptClass } Kind;
    std::string Name;
    TPos Pos;
    const TType* Type = nullptr;
    int Level = 0, Slot = 0;
    bool ByRef = false;
    bool ReadOnly = false;
    bool IsParam = false;
    bool IsResult = false;
    TValue Value;
    TRoutine* Routine = nullptr;
    int Index = 0;  // host variable index, exception class
    const THostUnit* UnitDef = nullptr;
    int UnitFirstVar = 0;
    int Uses = 0;
};

struct TScope {
    // Keys are AsciiLowerCase'd names, so declaring and looking up names ignores ASCII case.
    std::unordered_map<std::string, TSymbol*> Names;
    std::vector<TSymbol*> Vars;  // declared variables, for the unused hint
};

// ResultUsed is set when the routine's Result is read or written, when the function's own name is
// assigned, or when Exit(value) runs. If it is still false after the body, the "might be
// undefined" warning is issued.
struct TRoutineCtx {
    TRoutine* R = nullptr;
    bool ResultUsed = false;
};

bool IsNumeric(const TType* t) {
    return t->Kind == TKind::Integer || t->Kind == TKind::Real;
}
bool IsStringy(const TType* t) {
    return t->Kind == TKind::String || t->Kind == TKind::Char;
}

class TResolver {
public:
    // Holds references to the output program and the host units, so both must outlive the
    // resolver. Run is meant to be called once per resolver.
    TResolver(TProgram& out, const std::vector<THostUnit>& units) : Out(out), Units(units) {}

    // Predeclare must run before PushScope, so that scope 0 holds the builtins and scope 1 holds
    // the globals. A name in the uses clause that is not bound to a host unit only produces a
    // hint.
    void Run(const TAstProgram& ast) {
        Predeclare();
        PushScope();
        for (auto& [name, pos] : ast.Uses) {
            TSymbol* s = Lookup(name);
            if (!s || s->Kind != TSymbol::SUnit)
                Message(TMessageKind::Hint, pos, "Unit '" + name + "' is not available and is ignored");
        }
        // The block's statements are resolved in any case, but the result becomes the program's
        // main body only when the source has a main begin..end.
        TStmt* body = Block(ast.Block);
        if (ast.Block.HasBody) {
            Out.Main = body;
            Out.HasMain = true;
        }
        // Global variables get their unused hints only after the whole program is resolved, so
        // that uses from inside routines have been counted.
        HintUnused(*Scopes.back());
        // A routine that is still not Defined at this point had a forward header and never got a
        // body.
        for (auto& r : Out.Routines)
            if (!r->Defined)
                Message(TMessageKind::Error, r->ForwardPos, "Unsatisfied forward declaration: '" + r->Name + "'");
        // Messages are appended in resolution order, for example forward-declaration errors last.
        // A stable sort on (line, col) puts them in source order and keeps the original order
        // among messages at the same position.
        std::stable_sort(Out.Messages.begin(), Out.Messages.end(), [](const TMessage& a, const TMessage& b) {
            return a.Pos.Line != b.Pos.Line ? a.Pos.Line < b.Pos.Line : a.Pos.Col < b.Pos.Col;
        });
    }

private:
    TProgram& Out;
    const std::vector<THostUnit>& Units;
    // Owns every TSymbol for the resolver's lifetime. Scopes only point at symbols, so a symbol
    // pointer stays valid after its scope is popped.
    std::vector<std::unique_ptr<TSymbol>> Symbols;
    std::vector<std::unique_ptr<TScope>> Scopes;  // [0] predeclared, [1] globals, then routines
    // A stack of the routines whose bodies are being resolved, innermost last. It is empty at
    // global level.
    std::vector<TRoutineCtx> Ctx;
    // Counts the loops enclosing the current statement inside the current routine only.
    // RoutineDecl saves it and resets it to 0 for each body.
    int LoopDepth = 0;

    // Builtin types are shared singletons, and Coerce compares types by address, so every alias
    // such as Byte or Int64 that maps to B.Integer is the very same type.
    const TBuiltinTypes& B = Builtin();

    // ---- bookkeeping

    void Message(TMessageKind k, TPos pos, std::string text) { Out.Messages.push_back({k, pos, std::move(text)}); }

    // Each expression node is owned by Out.Exprs. The raw pointer stays valid as long as the
    // program does, even when Fold later replaces the node with a constant.
    template <class T>
    T* New(TPos pos, const TType* type) {
        auto node = std::make_unique<T>();
        node->Pos = pos;
        node->Type = type;
        T* raw = node.get();
        Out.Exprs.push_back(std::move(node));
        return raw;
    }

    template <class T>
    T* NewStmt(TPos pos) {
        auto node = std::make_unique<T>();
        node->Pos = pos;
        T* raw = node.get();
        Out.Stmts.push_back(std::move(node));
        return raw;
    }

    // Creates a fresh, mutable type owned by the program. Records, arrays and enums get a new type
    // per declaration.
    TType* NewType(TKind k) {
        Out.Types.push_back(std::make_unique<TType>());
        Out.Types.back()->Kind = k;
        return Out.Types.back().get();
    }

    void PushScope() { Scopes.push_back(std::make_unique<TScope>()); }
    void PopScope() { Scopes.pop_back(); }

    // Pops the scope on any exit, including when a TResolveError is thrown through the guarded
    // code.
    struct TScopeGuard {
        TResolver& R;
        explicit TScopeGuard(TResolver& r) : R(r) { R.PushScope(); }
        ~TScopeGuard() { R.PopScope(); }
    };

    // Returns 0 at global level, otherwise the nesting level of the innermost routine being
    // resolved. Top-level routines have level 1.
    int Level() const { return Ctx.empty() ? 0 : Ctx.back().R->Level; }

    // A global gets the next index in Out.GlobalSlots. A local is appended to the current
    // routine's Slots after its parameters and result. For example, a function with two value
    // parameters uses slots 0 and 1 for them and 2 for the result, so its first local gets slot 3.
    int NewSlot(const TType* t) {
        if (Ctx.empty()) {
            Out.GlobalSlots.push_back(t);
            return static_cast<int>(Out.GlobalSlots.size()) - 1;
        }
        Ctx.back().R->Slots.push_back(t);
        return static_cast<int>(Ctx.back().R->Slots.size()) - 1;
    }

    // The duplicate check looks only at the innermost scope, so an inner declaration may shadow an
    // outer one. Declaring the same name twice in one scope, in any letter case, throws.
    TSymbol* Declare(const std::string& name, TPos pos, TSymbol::TKindE kind) {
        std::string key = AsciiLowerCase(name);
        TScope& scope = *Scopes.back();
        if (scope.Names.count(key)) Error(pos, "Identifier redeclared: '" + name + "'");
        auto s = std::make_unique<TSymbol>();
        s->Kind = kind;
        s->Name = name;
        s->Pos = pos;
        TSymbol* raw = s.get();
        Symbols.push_back(std::move(s));
        scope.Names[key] = raw;
        return raw;
    }

    // Searches from the innermost scope outward and returns the first match, which is what makes
    // shadowing work. Returns nullptr when no scope has the name.
    TSymbol* Lookup(const std::string& name) {
        std::string key = AsciiLowerCase(name);
        for (auto it = Scopes.rbegin(); it != Scopes.rend(); ++it) {
            auto f = (*it)->Names.find(key);
            if (f != (*it)->Names.end()) return f->second;
        }
        return nullptr;
    }

    // Registers the variable in the current scope's Vars list so that HintUnused of that scope can
    // report it.
    TSymbol* DeclareVar(const std::string& name, TPos pos, const TType* t) {
        TSymbol* s = Declare(name, pos, TSymbol::SVar);
        s->Type = t;
        s->Level = Level();
        s->Slot = NewSlot(t);
        Scopes.back()->Vars.push_back(s);
        return s;
    }

    // Parameters and Result are never hinted. Uses is raised by name references, by for-loop
    // variables and by exception handler variables.
    void HintUnused(const TScope& scope) {
        for (TSymbol* s : scope.Vars)
            if (s->Uses == 0 && !s->IsParam && !s->IsResult)
                Message(TMessageKind::Hint, s->Pos, "Variable '" + s->Name + "' is declared but never used");
    }

    // Fills scope 0, which sits below the globals, so a program may redeclare any of these names.
    // The many integer, real, char and string aliases share one builtin type each, so they are
    // interchangeable with no conversion node.
    void Predeclare() {
        PushScope();
        auto type = [&](const char* name, const TType* t) {
            Declare(name, {}, TSymbol::SType)->Type = t;
        };
        for (const char* n : {"Integer", "Cardinal", "LongInt", "LongWord", "Int64", "UInt64", "Word", "Byte",
                              "ShortInt", "SmallInt", "NativeInt", "NativeUInt", "DWord"})
            type(n, &B.Integer);
        for (const char* n : {"Real", "Double", "Extended", "Single", "Currency", "TDateTime"}) type(n, &B.Real);
        for (const char* n : {"Boolean", "ByteBool", "WordBool", "LongBool"}) type(n, &B.Boolean);
        for (const char* n : {"Char", "AnsiChar", "WideChar"}) type(n, &B.Char);
        for (const char* n : {"String", "AnsiString", "WideString", "UnicodeString", "ShortString"}) type(n, &B.String);
        for (const char* n : {"Variant", "OleVariant"}) type(n, &B.Variant);
        type("TReplaceFlag", &B.ReplaceFlag);
        type("TReplaceFlags", &B.Set);
        auto constant = [&](const char* name, const TType* t, int64_t i, const char* s = "") {
            TSymbol* sym = Declare(name, {}, TSymbol::SConst);
            sym->Type = t;
            sym->Value.I = i;
            sym->Value.S = s;
        };
        constant("True", &B.Boolean, 1);
        constant("False", &B.Boolean, 0);
        constant("MaxInt", &B.Integer, 2147483647);
        constant("rfReplaceAll", &B.ReplaceFlag, 0);
        constant("rfIgnoreCase", &B.ReplaceFlag, 1);
        // The line break constant is CR followed by LF.
        constant("sLineBreak", &B.String, 0, "\r\n");
        // Each exception class name is declared with its class number, which handlers and Create
        // nodes refer to.
        for (int c = 0; c < ecCount; ++c) Declare(ExceptClassName(c), {}, TSymbol::SExceptClass)->Index = c;
        // Host variables are numbered in order across all units, and UnitFirstVar records where
        // each unit starts. A name already in scope 0 is not declared again as a bare name, but it
        // still uses up a number, so Unit.Var stays reachable. For example, units A{x,y} and
        // B{y,z} give A.x=0, A.y=1, B.y=2, B.z=3, and a bare y means 1.
        int next = 0;
        for (const THostUnit& u : Units) {
            TSymbol* us = Declare(u.Name, {}, TSymbol::SUnit);
            us->UnitDef = &u;
            us->UnitFirstVar = next;
            for (const std::string& v : u.Variables) {
                std::string key = AsciiLowerCase(v);
                if (!Scopes.back()->Names.count(key)) Declare(v, {}, TSymbol::SHostVar)->Index = next;
                ++next;
            }
        }
    }

    // ---- types

    int64_t ConstOrdinal(const TAstExpr& e) {
        // Resolves the expression, requires it to be a constant of an ordinal type, and evaluates
        // it at resolve time. It serves array bounds and set constructor elements.
        TExpr* x = Expr(e);
        if (!x->IsConst || !x->Type->IsOrdinal()) Error(e.Pos, "Constant ordinal expression expected");
        return Fold(x)->EvalInt(*DummyExec());
    }

    // A folded text longer than this is left to run time unless the caller asks for anySize.
    static constexpr size_t kMaxFoldedText = 4096;

    // A single static execution context, used only to evaluate constant expressions while
    // resolving.
    TExec* DummyExec() {
        static TExec ex;
        return &ex;
    }

    // Resolves a type reference. Errors throw, so every path either returns a type or throws.
    const TType* ResolveType(const TAstType& t) {
        switch (t.Kind) {
            case TAstType::Named: {
                TSymbol* s = Lookup(t.Name);
                if (s && s->Kind == TSymbol::SType) return s->Type;
                // An exception class name used as a type denotes the single builtin Exception
                // type.
                if (s && s->Kind == TSymbol::SExceptClass) return &B.Exception;
                Error(t.Pos, "Unknown type '" + t.Name + "'");
            }
            case TAstType::Record: {
                // Each field group resolves its type once and gives it to all of its names. A name
                // repeated within the record is rejected using FieldIndex on the fields added so
                // far.
                TType* r = NewType(TKind::Record);
                for (const TAstFieldGroup& g : t.Fields) {
                    const TType* ft = ResolveType(*g.Type);
                    for (auto& [name, pos] : g.Names) {
                        if (r->FieldIndex(name) >= 0) Error(pos, "Duplicate field '" + name + "'");
                        r->Fields.push_back({name, ft});
                    }
                }
                return r;
            }
            case TAstType::Array: {
                const TType* elem = ResolveType(*t.Elem);
                // Each dimension is checked on its own first, so the running product only grows by
                // factors up to 10,000,000. The product of all dimensions is also capped. For
                // example, array[1..5000, 1..3000] gives 15,000,000 elements and is rejected.
                int64_t total = 1;
                std::vector<std::pair<int64_t, int64_t>> dims;
                for (auto& [lo, hi] : t.Dims) {
                    int64_t l = ConstOrdinal(*lo), h = ConstOrdinal(*hi);
                    if (h < l) Error(lo->Pos, "High bound is below the low bound");
                    if (h - l >= 10'000'000 || (total *= (h - l + 1)) > 10'000'000) Error(lo->Pos, "Array too large");
                    dims.emplace_back(l, h);
                }
                // Builds the types from the innermost dimension outward, so array[a..b, c..d] of T
                // becomes array[a..b] of array[c..d] of T.
                for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
                    TType* a = NewType(TKind::Array);
                    a->Low = it->first;
                    a->High = it->second;
                    a->Elem = elem;
                    elem = a;
                }
                return elem;
            }
            case TAstType::Enum: {
                // The values are numbered 0..n-1, and each name becomes a constant in the current
                // scope. For example, (Red, Green, Blue) gives Low 0, High 2 and Green = 1.
                TType* e = NewType(TKind::Enum);
                for (auto& [name, pos] : t.EnumNames) e->EnumNames.push_back(name);
                e->Low = 0;
                e->High = static_cast<int64_t>(t.EnumNames.size()) - 1;
                int64_t i = 0;
                for (auto& [name, pos] : t.EnumNames) {
                    TSymbol* s = Declare(name, pos, TSymbol::SConst);
                    s->Type = e;
                    s->Value.I = i++;
                }
                return e;
            }
            case TAstType::SetOf: {
                const TType* base = ResolveType(*t.Elem);
                // A set is a 64-bit mask, so only enums with High at most 63 are allowed. Every
                // set type shares B.Set, so sets over different enums are not told apart.
                if (base->Kind != TKind::Enum || base->High > 63)
                    Error(t.Pos, "Only sets of enumerations with up to 64 values are supported");
                return &B.Set;
            }
        }
        Error(t.Pos, "Type expected");
    }

    // ---- declarations

    TStmt* Block(const TAstBlock& b) {
        // Each declaration gets its own try, so one bad declaration is reported while the rest,
        // and the body, are still resolved.
        for (const TAstDecl& d : b.Decls) {
            try {
                Decl(d);
            } catch (const TResolveError& e) {
                Message(TMessageKind::Error, e.Pos, e.Message);
            }
        }
        return BlockOf(b.Body, b.BodyPos);
    }

    void Decl(const TAstDecl& d) {
        switch (d.Kind) {
            case TAstDecl::DConst: {
                // An optional declared type coerces the value first. Folding with anySize=true
                // lets a long constant text fold as well. The result must end up as a TConstExpr,
                // whose type and value the symbol copies.
                TExpr* v = Expr(*d.Value);
                if (d.Type) v = Coerce(v, ResolveType(*d.Type), d.Value->Pos);
                v = Fold(v, true);
                auto* c = dynamic_cast<TConstExpr*>(v);
                if (!c) Error(d.Value->Pos, "Constant expression expected");
                TSymbol* s = Declare(d.Name, d.Pos, TSymbol::SConst);
                s->Type = c->Type;
                s->Value = c->V;
                return;
            }
            case TAstDecl::DType: {
                const TType* t = ResolveType(*d.Type);
                // Only a type that has no name yet takes the declared name, so an alias of an
                // already named type leaves that name as it is.
                if (t->Name.empty()) const_cast<TType*>(t)->Name = d.Name;  // our own, just made
                Declare(d.Name, d.Pos, TSymbol::SType)->Type = t;
                return;
            }
            case TAstDecl::DVar: {
                const TType* t = ResolveType(*d.Type);
                TExpr* init = nullptr;
                if (d.Value) {
                    // Only globals may have an initialiser. Each name in the list gets its own
                    // (slot, init) entry sharing the same node, so var a, b: Integer = 5 adds two
                    // entries.
                    if (!Ctx.empty()) Error(d.Value->Pos, "Local variables cannot be initialised");
                    init = Fold(Coerce(Expr(*d.Value), t, d.Value->Pos));
                }
                for (auto& [name, pos] : d.Names) {
                    TSymbol* s = DeclareVar(name, pos, t);
                    if (init) Out.GlobalInits.emplace_back(s->Slot, init);
                }
                return;
            }
            case TAstDecl::DRoutine: RoutineDecl(*d.Routine); return;
        }
    }

    // A non-forward declaration whose name matches a forward-declared routine in this scope that
    // has no body yet supplies that body. The body may repeat the header or omit it entirely; in
    // that case there are no parameters and no result, and nothing is compared. Otherwise the
    // parameter count and whether it is a function must match. Parameter types are not compared.
    void RoutineDecl(const TAstRoutine& ar) {
        std::string key = AsciiLowerCase(ar.Name);
        TRoutine* r = nullptr;
        auto existing = Scopes.back()->Names.find(key);
        if (existing != Scopes.back()->Names.end() && existing->second->Kind == TSymbol::SRoutine &&
            !existing->second->Routine->Defined && !ar.Forward) {
            r = existing->second->Routine;  // the body of a forward declaration
            size_t count = 0;
            for (auto& g : ar.Params) count += g.Names.size();
            if ((count || ar.Result) && (count != r->Params.size() || ar.IsFunction != (r->Result != nullptr)))
                Error(ar.Pos, "Declaration of '" + ar.Name + "' differs from its forward declaration");
        } else {
            // Every nesting level needs a slot below kMaxLevels, so a routine nested one level too
            // deep is rejected.
            if (Level() + 1 >= kMaxLevels) Error(ar.Pos, "Routines nested too deeply");
            Out.Routines.push_back(std::make_unique<TRoutine>());
            r = Out.Routines.back().get();
            r->Name = ar.Name;
            r->Pos = ar.Pos;
            r->ForwardPos = ar.Pos;
            r->Level = Level() + 1;
            for (const TAstParamGroup& g : ar.Params) {
                const TType* t = ResolveType(*g.Type);
                for (auto& [name, pos] : g.Names) {
                    // Parameters take the first slots in order. A by-reference parameter records a
                    // null slot type instead of its own type.
                    TParamInfo p{name, t, g.Mode, static_cast<int>(r->Slots.size())};
                    r->Slots.push_back(p.ByRef() ? nullptr : t);
                    r->Params.push_back(p);
                }
            }
            if (ar.IsFunction) {
                r->Result = ResolveType(*ar.Result);
                // The function result takes the slot right after the parameters.
                r->ResultSlot = static_cast<int>(r->Slots.size());
                r->Slots.push_back(r->Result);
            }
            Declare(ar.Name, ar.Pos, TSymbol::SRoutine)->Routine = r;
            // Top-level routines are also indexed by lowercased name in Out.TopRoutines.
            if (r->Level == 1) Out.TopRoutines[key] = r;
        }
        // A forward declaration stops here. Its body is resolved when the matching definition
        // appears.
        if (ar.Forward) return;
        r->Defined = true;

        // The guards are destroyed in reverse order: TPop first restores Ctx and LoopDepth, then
        // the scope is popped. This holds even when a duplicate parameter name throws out of this
        // function.
        TScopeGuard scope(*this);
        Ctx.push_back({r, false});
        struct TPop {
            TResolver& R;
            int Loops;
            ~TPop() {
                R.Ctx.pop_back();
                R.LoopDepth = Loops;
            }
        } pop{*this, LoopDepth};
        LoopDepth = 0;
        for (const TParamInfo& p : r->Params) {
            // All parameters are declared at the routine's position, not at their own positions.
            // Const parameters are marked ReadOnly so that assignments to them are rejected.
            TSymbol* s = Declare(p.Name, ar.Pos, TSymbol::SVar);
            s->Type = p.Type;
            s->Level = r->Level;
            s->Slot = p.Slot;
            s->ByRef = p.ByRef();
            s->ReadOnly = p.Mode == TParamMode::Const;
            s->IsParam = true;
        }
        if (r->Result) {
            // Result is declared as a plain variable in the routine scope, so a parameter named
            // Result would make this declaration throw.
            TSymbol* s = Declare("Result", ar.Pos, TSymbol::SVar);
            s->Type = r->Result;
            s->Level = r->Level;
            s->Slot = r->ResultSlot;
            s->IsResult = true;
        }
        r->Body = Block(ar.Block);
        HintUnused(*Scopes.back());
        // ResultUsed is set by any read or write of Result, by assignment to the function name, or
        // by Exit(value), so this warning is only a heuristic.
        if (r->Result && !Ctx.back().ResultUsed)
            Message(TMessageKind::Warning, ar.Pos, "Return value of function '" + r->Name + "' might be undefined");
    }

    // ---- statements

    void StatementList(const std::vector<TAstStmtP>& list, std::vector<TStmt*>& out) {
        // Each statement gets its own try. Statements that resolve to null, such as empty ones,
        // are left out of the list.
        for (const TAstStmtP& s : list) {
            try {
                if (TStmt* x = Statement(*s)) out.push_back(x);
            } catch (const TResolveError& e) {
                Message(TMessageKind::Error, e.Pos, e.Message);
            }
        }
    }

    // A block of one statement is that statement.
    TStmt* BlockOf(const std::vector<TAstStmtP>& list, TPos pos) {
        // An empty list still gives an empty TBlockStmt, never null. When a single item is
        // returned, the wrapper block stays unused in Out.Stmts.
        auto* b = NewStmt<TBlockStmt>(pos);
        StatementList(list, b->Items);
        return b->Items.size() == 1 ? b->Items[0] : b;
    }

    // A statement in its own error scope, so one bad branch does not hide the others.
    TStmt* SubStatement(const TAstStmt* s) {
        // An absent statement and a statement that failed both give nullptr, which the caller
        // stores as the branch or body.
        if (!s) return nullptr;
        try {
            return Statement(*s);
        } catch (const TResolveError& e) {
            Message(TMessageKind::Error, e.Pos, e.Message);
            return nullptr;
        }
    }

    // Counts one loop level for its lifetime and restores the count even when resolving the body
    // throws.
    struct TLoopGuard {
        int& D;
        explicit TLoopGuard(int& d) : D(d) { ++D; }
        ~TLoopGuard() { --D; }
    };

    // The condition must coerce to Boolean. A Variant is converted, but an Integer is rejected.
    TExpr* Condition(const TAstExpr& e) { return Coerce(Expr(e), &B.Boolean, e.Pos); }

    TStmt* Statement(const TAstStmt& s) {
        switch (s.Kind) {
            case TAstStmt::Empty: return nullptr;
            case TAstStmt::Compound: return BlockOf(s.Body, s.Pos);
            case TAstStmt::Assign: return Assignment(s);
            case TAstStmt::CallStmt: {
                // Resolved with allowProc=true so that procedures are accepted here. The result
                // must still be a call, a builtin call or a late-bound member, so a statement such
                // as x + 1; is rejected.
                TExpr* e = ExprImpl(*s.A, true);
                if (!dynamic_cast<TCallExpr*>(e) && !dynamic_cast<TBuiltinExpr*>(e) &&
                    !dynamic_cast<TOleMemberExpr*>(e))
                    Error(s.Pos, "Statement expected, but expression found");
                auto* c = NewStmt<TCallStmt>(s.Pos);
                c->Call = e;
                return c;
            }
            case TAstStmt::If: {
                auto* x = NewStmt<TIfStmt>(s.Pos);
                x->Cond = Condition(*s.A);
                x->Then = SubStatement(s.S1.get());
                x->Else = SubStatement(s.S2.get());
                return x;
            }
            case TAstStmt::While: {
                auto* x = NewStmt<TWhileStmt>(s.Pos);
                x->Cond = Condition(*s.A);
                // The loop count covers only the body, since Break or Continue cannot occur in the
                // condition.
                TLoopGuard g(LoopDepth);
                x->Body = SubStatement(s.S1.get());
                return x;
            }
            case TAstStmt::Repeat: {
                auto* x = NewStmt<TRepeatStmt>(s.Pos);
                {
                    // The inner block limits the guard to the body, so the until condition is
                    // resolved outside the loop count.
                    TLoopGuard g(LoopDepth);
                    x->Body = BlockOf(s.Body, s.Pos);
                }
                x->Cond = Condition(*s.A);
                return x;
            }
            case TAstStmt::For: {
                // The loop variable may belong to any enclosing scope but must be a writable
                // ordinal variable. Both bounds are coerced to its type.
                TSymbol* v = Lookup(s.Var);
                if (!v) Error(s.VarPos, "Unknown name '" + s.Var + "'");
                if (v->Kind != TSymbol::SVar || v->ReadOnly)
                    Error(s.VarPos, "For loop control variable must be a variable");
                if (!v->Type->IsOrdinal()) Error(s.VarPos, "Ordinal type required for the loop variable");
                ++v->Uses;
                auto* x = NewStmt<TForStmt>(s.Pos);
                x->Var = VarNode(v, s.VarPos);
                x->From = Coerce(Expr(*s.A), v->Type, s.A->Pos);
                x->To = Coerce(Expr(*s.B), v->Type, s.B->Pos);
                x->Downto = s.Downto;
                TLoopGuard g(LoopDepth);
                x->Body = SubStatement(s.S1.get());
                return x;
            }
            case TAstStmt::Case: return CaseStatement(s);
            case TAstStmt::Break:
            case TAstStmt::Continue: {
                // LoopDepth counts only loops in the current routine, so Break in a nested routine
                // called from a loop is rejected.
                if (LoopDepth == 0)
                    Error(s.Pos, std::string(s.Kind == TAstStmt::Break ? "'Break'" : "'Continue'") +
                                     " is only allowed inside a loop");
                auto* x = NewStmt<TFlowStmt>(s.Pos);
                x->Flow = s.Kind == TAstStmt::Break ? TFlow::Break : TFlow::Continue;
                return x;
            }
            case TAstStmt::Exit: {
                auto* x = NewStmt<TFlowStmt>(s.Pos);
                x->Flow = TFlow::Exit;
                // A plain Exit is only the flow node. Exit(value) becomes a block that first
                // assigns the value to the function result and then exits.
                if (!s.A) return x;
                if (Ctx.empty() || !Ctx.back().R->Result)
                    Error(s.A->Pos, "Exit with a value is only allowed in a function");
                TRoutine* r = Ctx.back().R;
                Ctx.back().ResultUsed = true;
                // The result target is built by hand instead of through VarNode, and ResultUsed is
                // set just above.
                auto* target = New<TVarExpr>(s.Pos, r->Result);
                target->Level = r->Level;
                target->Slot = r->ResultSlot;
                auto* b = NewStmt<TBlockStmt>(s.Pos);
                b->Items = {AssignTo(target, Expr(*s.A), s.A->Pos), x};
                return b;
            }
            case TAstStmt::Try: return TryStatement(s);
            case TAstStmt::Raise: {
                auto* x = NewStmt<TRaiseStmt>(s.Pos);
                if (s.A) {
                    x->Exception = Expr(*s.A);
                    // The operand must have the Exception type, for example a Create call. Without
                    // an operand the node has no Exception expression.
                    if (x->Exception->Type->Kind != TKind::Exception)
                        Error(s.A->Pos, "Exception object expected, e.g. Exception.Create('message')");
                }
                return x;
            }
        }
        return nullptr;
    }

    TStmt* Assignment(const TAstStmt& s) {
        const TAstExpr& lhs = *s.A;
        TExpr* target = nullptr;
        if (lhs.Kind == TAstExpr::Name) {
            TSymbol* sym = Lookup(lhs.S);
            // Assigning to the name of a function whose body is being resolved, including from a
            // routine nested inside it, writes that function's result slot. Outside such a body
            // the target stays null and the name resolves as a call below, which is then rejected.
            if (sym && sym->Kind == TSymbol::SRoutine && sym->Routine->Result) {
                // F := value inside F (or a routine nested in it) sets its result.
                for (auto it = Ctx.rbegin(); it != Ctx.rend(); ++it)
                    if (it->R == sym->Routine) {
                        it->ResultUsed = true;
                        auto* v = New<TVarExpr>(lhs.Pos, sym->Routine->Result);
                        v->Level = sym->Routine->Level;
                        v->Slot = sym->Routine->ResultSlot;
                        target = v;
                    }
            }
            // Const parameters and host variables are rejected before any other handling of the
            // left side.
            if (sym && sym->ReadOnly) Error(lhs.Pos, "Constant parameter '" + sym->Name + "' cannot be assigned to");
            if (sym && sym->Kind == TSymbol::SHostVar)
                Error(lhs.Pos, "Cannot assign to '" + sym->Name + "': it is read-only");
        }
        if (!target && lhs.Kind == TAstExpr::Index) {
            TExpr* base = Expr(*lhs.A);
            // s[i] := c on an assignable string becomes a character assignment, with the index
            // coerced to Integer and the source to Char.
            if (IsStringy(base->Type) && base->Type->Kind == TKind::String) {
                if (!base->Addressable()) Error(lhs.Pos, "Left side cannot be assigned to");
                auto* x = NewStmt<TAssignCharStmt>(s.Pos);
                x->Target = base;
                x->Index = Coerce(Expr(*lhs.Args[0]), &B.Integer, lhs.Args[0]->Pos);
                x->Source = Coerce(Expr(*s.B), &B.Char, s.B->Pos);
                return x;
            }
            target = IndexOf(base, lhs);
        }
        // Every other left side is resolved as an ordinary expression and must then be
        // addressable.
        if (!target) target = ExprImpl(lhs, false);
        // An assignment to a member of a Variant becomes a call statement on the member node.
        if (dynamic_cast<TOleMemberExpr*>(target)) {
            Expr(*s.B);
            auto* c = NewStmt<TCallStmt>(s.Pos);
            c->Call = target;
            return c;
        }
        if (dynamic_cast<THostVarExpr*>(target)) Error(lhs.Pos, "Cannot assign to a read-only host variable");
        if (!target->Addressable()) Error(lhs.Pos, "Left side cannot be assigned to");
        return AssignTo(target, Expr(*s.B), s.B->Pos);
    }

    // Two nodes count as the same variable when they are both direct or both by-reference accesses
    // with equal Level and Slot. Any other kind of node never matches.
    static bool SameVariable(TExpr* a, TExpr* b) {
        if (auto* x = dynamic_cast<TVarExpr*>(a))
            if (auto* y = dynamic_cast<TVarExpr*>(b)) return x->Level == y->Level && x->Slot == y->Slot;
        if (auto* x = dynamic_cast<TRefVarExpr*>(a))
            if (auto* y = dynamic_cast<TRefVarExpr*>(b)) return x->Level == y->Level && x->Slot == y->Slot;
        return false;
    }

    TStmt* AssignTo(TExpr* target, TExpr* source, TPos srcPos) {
        // s := s + a + b turns into an in-place append when the target is a string, the first
        // concatenated part is the target itself, and every other part is Pure. Direct is set for
        // a single part that is not itself a concatenation. For example, s := s + 'x' gives Parts
        // ['x'] with Direct true.
        if (auto* cat = dynamic_cast<TConcatExpr*>(source);
            cat && target->Type->Kind == TKind::String && SameVariable(cat->Parts[0], target) &&
            std::all_of(cat->Parts.begin() + 1, cat->Parts.end(), [](TExpr* p) { return p->Pure; })) {
            auto* x = NewStmt<TAppendStmt>(target->Pos);
            x->Target = target;
            x->Parts.assign(cat->Parts.begin() + 1, cat->Parts.end());
            x->Direct = x->Parts.size() == 1 && !dynamic_cast<TConcatExpr*>(x->Parts[0]);
            return x;
        }
        // Integer, Boolean, Char, Enum and Set values all go through the integer assignment node.
        // Records, arrays, Variants and exceptions use the generic value assignment.
        source = Coerce(source, target->Type, srcPos);
        switch (target->Type->Kind) {
            case TKind::Integer:
            case TKind::Boolean:
            case TKind::Char:
            case TKind::Enum:
            case TKind::Set: {
                auto* x = NewStmt<TAssignIntStmt>(target->Pos);
                x->Target = target;
                x->Source = source;
                return x;
            }
            case TKind::Real: {
                auto* x = NewStmt<TAssignRealStmt>(target->Pos);
                x->Target = target;
                x->Source = source;
                return x;
            }
            case TKind::String: {
                auto* x = NewStmt<TAssignStrStmt>(target->Pos);
                x->Target = target;
                x->Source = source;
                return x;
            }
            default: {
                auto* x = NewStmt<TAssignValueStmt>(target->Pos);
                x->Target = target;
                x->Source = source;
                return x;
            }
        }
    }

    TStmt* CaseStatement(const TAstStmt& s) {
        // A Variant selector is converted to String. A String selector selects on text, and any
        // other selector must be ordinal. Each label is coerced to the selector type and must fold
        // to a constant.
        auto* x = NewStmt<TCaseStmt>(s.Pos);
        x->Selector = Expr(*s.A);
        const TType* st = x->Selector->Type;
        if (st->Kind == TKind::Variant) {
            x->Selector = Coerce(x->Selector, &B.String, s.A->Pos);
            st = &B.String;
        }
        x->OnStrings = st->Kind == TKind::String;
        if (!x->OnStrings && !st->IsOrdinal()) Error(s.A->Pos, "Ordinal type required");
        auto label = [&](const TAstExpr& e) {
            TExpr* v = Fold(Coerce(Expr(e), st, e.Pos));
            auto* c = dynamic_cast<TConstExpr*>(v);
            if (!c) Error(e.Pos, "Constant expression expected");
            return c;
        };
        for (const TAstCaseBranch& br : s.Branches) {
            TCaseStmt::TBranch b;
            try {
                for (const TAstExprP& l : br.Labels) {
                    // A single label v is stored as the range (v, v), so case x of 1, 3..5: gives
                    // Ranges {(1,1), (3,5)}. Text labels cannot be ranges.
                    if (l->Kind == TAstExpr::Range) {
                        if (x->OnStrings) Error(l->Pos, "Ranges are not allowed for string labels");
                        b.Ranges.emplace_back(label(*l->A)->V.I, label(*l->B)->V.I);
                    } else if (x->OnStrings) {
                        b.Strings.push_back(label(*l)->V.S);
                    } else {
                        int64_t v = label(*l)->V.I;
                        b.Ranges.emplace_back(v, v);
                    }
                }
            } catch (const TResolveError& e) {
                // An error in a label is reported, but the branch body is still resolved and the
                // branch is kept.
                Message(TMessageKind::Error, e.Pos, e.Message);
            }
            b.Body = SubStatement(br.Body.get());
            x->Branches.push_back(std::move(b));
        }
        // The else part is a statement list, turned into a block by BlockOf.
        if (s.HasElse) x->Else = BlockOf(s.ElseBody, s.Pos);
        return x;
    }

    TStmt* TryStatement(const TAstStmt& s) {
        // For try..finally the finally statements arrive in ExceptBody and become the Finally
        // block.
        if (s.IsFinally) {
            auto* x = NewStmt<TTryFinallyStmt>(s.Pos);
            x->Body = BlockOf(s.Body, s.Pos);
            x->Finally = BlockOf(s.ExceptBody, s.Pos);
            return x;
        }
        auto* x = NewStmt<TTryExceptStmt>(s.Pos);
        x->Body = BlockOf(s.Body, s.Pos);
        for (const TAstHandler& h : s.Handlers) {
            TTryExceptStmt::THandler th;
            TSymbol* cls = Lookup(h.ClassName);
            // An unknown class is reported and only that handler is dropped. The other handlers
            // are still resolved.
            if (!cls || cls->Kind != TSymbol::SExceptClass) {
                Message(TMessageKind::Error, h.ClassPos, "Unknown exception class '" + h.ClassName + "'");
                continue;
            }
            th.Class = cls->Index;
            // Each handler has its own scope. Its variable takes a fresh slot in the current frame
            // and is marked used so that it never gets an unused hint.
            TScopeGuard scope(*this);
            if (!h.VarName.empty()) {
                TSymbol* v = DeclareVar(h.VarName, h.VarPos, &B.Exception);
                v->Uses = 1;
                th.Level = v->Level;
                th.Slot = v->Slot;
            }
            th.Body = SubStatement(h.Body.get());
            x->Handlers.push_back(th);
        }
        // A try..except with no on handlers uses ExceptBody as the catch-all. With handlers, the
        // else part is used only when one is written.
        if (s.Handlers.empty() || s.HasElse) x->Else = BlockOf(s.ExceptBody, s.Pos);
        return x;
    }

    // ---- expressions

    TExpr* Expr(const TAstExpr& e) { return ExprImpl(e, false); }

    TExpr* VarNode(TSymbol* s, TPos pos) {
        // Any access to a Result symbol marks every routine context at that level, which is the
        // routine that owns the Result.
        if (s->IsResult && !Ctx.empty()) {
            for (auto& c : Ctx)
                if (c.R->Level == s->Level) c.ResultUsed = true;
        }
        // A by-reference parameter gets a reference node, and everything else gets a direct slot
        // node. Both carry the symbol's Level and Slot.
        if (s->ByRef) {
            auto* v = New<TRefVarExpr>(pos, s->Type);
            v->Level = s->Level;
            v->Slot = s->Slot;
            return v;
        }
        auto* v = New<TVarExpr>(pos, s->Type);
        v->Level = s->Level;
        v->Slot = s->Slot;
        return v;
    }

    // Constants are inlined as a new node each time they are used. IsConst makes the surrounding
    // expressions fold.
    TConstExpr* Const(TPos pos, const TType* t, const TValue& v) {
        auto* c = New<TConstExpr>(pos, t);
        c->V = v;
        c->IsConst = true;
        return c;
    }

    // anySize: a declared constant, which must fold (up to the default bounds).
    TExpr* Fold(TExpr* e, bool anySize = false) {
        // Leaves alone a non-constant node or one that is already a TConstExpr. Otherwise it
        // evaluates the node now and returns a new constant node, while the original stays owned
        // in Out.Exprs.
        if (!e->IsConst || dynamic_cast<TConstExpr*>(e)) return e;
        try {
            TValue v;
            e->EvalValue(*DummyExec(), v);
            // A long text is left to run time, where the run's bounds apply.
            if (v.S.size() > kMaxFoldedText && !anySize) return e;
            return Const(e->Pos, e->Type, v);
        } catch (const TScriptError&) {
            return e;  // fails again at run time, where it can be caught
        } catch (const TLimitExceeded&) {
            return e;
        }
    }

    TExpr* Coerce(TExpr* e, const TType* to, TPos pos) {
        // Returns the same node for an identical type, or for the same kind when the kind is not
        // Record, Array or Enum. Those three require the same type object, so two distinct record
        // types with equal fields are incompatible. The conversions are Integer to Real, Char to
        // String, a one-character constant String to Char, most values to Variant, and Variant to
        // a scalar.
        const TType* from = e->Type;
        if (from == to) return e;
        TKind fk = from->Kind, tk = to->Kind;
        if (fk == tk && fk != TKind::Record && fk != TKind::Array && fk != TKind::Enum) return e;
        // The conversion node takes over the source's IsConst and Pure flags and is folded at
        // once, so a constant 5 coerced to Real becomes the constant 5.0.
        auto wrap = [&](auto* node) {
            node->A = e;
            node->IsConst = e->IsConst;
            node->Pure = e->Pure;
            return Fold(node);
        };
        if (tk == TKind::Real && fk == TKind::Integer) return wrap(New<TIntToRealExpr>(pos, to));
        if (tk == TKind::String && fk == TKind::Char) return wrap(New<TCharToStrExpr>(pos, to));
        // Only a constant text of exactly one character converts to Char. For example, a constant
        // 'A' becomes the Char 65, while a non-constant string falls through to the type error.
        if (tk == TKind::Char && fk == TKind::String)
            if (auto* c = dynamic_cast<TConstExpr*>(e); c && c->V.S.size() == 1) {
                TValue v;
                v.I = static_cast<unsigned char>(c->V.S[0]);
                return Const(pos, to, v);
            }
        if (tk == TKind::Variant && fk != TKind::Record && fk != TKind::Array && fk != TKind::Exception &&
            fk != TKind::Void)
            return wrap(New<TToVariantExpr>(pos, to));
        if (fk == TKind::Variant && (tk == TKind::Integer || tk == TKind::Real || tk == TKind::Boolean ||
                                     tk == TKind::Char || tk == TKind::String))
            return wrap(New<TFromVariantExpr>(pos, to));
        if (fk == TKind::Void) Error(pos, "Expression has no value");
        Error(pos, "Incompatible types: '" + TypeName(to) + "' and '" + TypeName(from) + "'");
    }

    TExpr* ExprImpl(const TAstExpr& e, bool allowProc) {
        // allowProc is passed on to names and calls, so a procedure call is allowed only where a
        // statement calls it directly.
        switch (e.Kind) {
            case TAstExpr::IntLit: {
                TValue v;
                v.I = e.I;
                return Const(e.Pos, &B.Integer, v);
            }
            case TAstExpr::RealLit: {
                TValue v;
                v.R = e.R;
                return Const(e.Pos, &B.Real, v);
            }
            case TAstExpr::StrLit: {
                TValue v;
                // A one-character literal is a Char constant; any other length, including empty,
                // is a String constant.
                if (e.S.size() == 1) {
                    v.I = static_cast<unsigned char>(e.S[0]);
                    return Const(e.Pos, &B.Char, v);
                }
                v.S = e.S;
                return Const(e.Pos, &B.String, v);
            }
            case TAstExpr::Nil: Error(e.Pos, "'nil' is not supported");
            case TAstExpr::Name: return NameExpr(e, allowProc);
            case TAstExpr::Member: return MemberExpr(e, allowProc, nullptr);
            case TAstExpr::Index: return IndexOf(Expr(*e.A), e);
            case TAstExpr::Call: return CallExpr(e, allowProc);
            case TAstExpr::Unary: return UnaryExpr(e);
            case TAstExpr::Binary: return BinaryExpr(e);
            case TAstExpr::Range: Error(e.Pos, "A range is only allowed in a set or a case label");
            case TAstExpr::SetCtor: {
                TValue v;
                // A set constructor used as a value must be fully constant, so its mask is
                // computed now.
                v.I = SetMask(e);
                return Const(e.Pos, &B.Set, v);
            }
        }
        Error(e.Pos, "Expression expected");
    }

    int64_t SetMask(const TAstExpr& e) {
        // Sets bit i for each element. For example, [1, 3..5] sets bits 1, 3, 4 and 5, giving 58.
        // A range with hi below lo adds nothing, and any element outside 0..63 is rejected.
        int64_t mask = 0;
        for (const TAstExprP& a : e.Args) {
            int64_t lo, hi;
            if (a->Kind == TAstExpr::Range) {
                lo = ConstOrdinal(*a->A);
                hi = ConstOrdinal(*a->B);
            } else {
                lo = hi = ConstOrdinal(*a);
            }
            for (int64_t i = lo; i <= hi; ++i) {
                if (i < 0 || i > 63) Error(a->Pos, "Set elements must lie in 0..63");
                mask |= int64_t(1) << i;
            }
        }
        return mask;
    }

    TExpr* NameExpr(const TAstExpr& e, bool allowProc) {
        TSymbol* s = Lookup(e.S);
        if (!s) {
            // An unknown name may be a builtin used without parentheses, which is resolved as a
            // call with no arguments.
            if (const TBuiltinDef* def = FindBuiltin(e.S)) return BuiltinCall(*def, {}, e.Pos, allowProc);
            Error(e.Pos, "Unknown name '" + e.S + "'");
        }
        switch (s->Kind) {
            // Only variable references count as uses for the unused-variable hint.
            case TSymbol::SVar: ++s->Uses; return VarNode(s, e.Pos);
            case TSymbol::SConst: return Const(e.Pos, s->Type, s->Value);
            case TSymbol::SRoutine: return UserCall(s->Routine, {}, e.Pos, allowProc);
            case TSymbol::SHostVar: {
                // A host variable reads as a String value and cannot be assigned.
                auto* h = New<THostVarExpr>(e.Pos, &B.String);
                h->Index = s->Index;
                return h;
            }
            case TSymbol::SType: Error(e.Pos, "Type '" + s->Name + "' cannot be used as a value");
            case TSymbol::SUnit: Error(e.Pos, "Unit '" + s->Name + "' cannot be used as a value");
            case TSymbol::SExceptClass:
                Error(e.Pos, "'" + s->Name + "' needs a constructor, e.g. " + s->Name + ".Create('message')");
        }
        Error(e.Pos, "Unknown name '" + e.S + "'");
    }

    TExpr* MemberExpr(const TAstExpr& e, bool allowProc, const std::vector<TAstExprP>* args) {
        // Unit.Var is matched ignoring ASCII case and numbered as the unit's first number plus its
        // position in the unit. args is non-null only when the member is called with parentheses.
        if (e.A->Kind == TAstExpr::Name) {
            TSymbol* s = Lookup(e.A->S);
            if (s && s->Kind == TSymbol::SUnit) {
                const auto& vars = s->UnitDef->Variables;
                for (size_t i = 0; i < vars.size(); ++i)
                    if (SameAsciiText(vars[i], e.S)) {
                        if (args) Error(e.Pos, "'" + vars[i] + "' is not a routine");
                        auto* h = New<THostVarExpr>(e.Pos, &B.String);
                        h->Index = s->UnitFirstVar + static_cast<int>(i);
                        return h;
                    }
                Error(e.Pos, "Unknown name '" + s->Name + "." + e.S + "'");
            }
            if (s && s->Kind == TSymbol::SExceptClass) {
                // Class.Create takes exactly one message argument and Class.CreateFmt exactly two,
                // the format and an argument list.
                bool fmt = SameAsciiText(e.S, "CreateFmt");
                if (!SameAsciiText(e.S, "Create") && !fmt)
                    Error(e.Pos, "'" + s->Name + "' has no member '" + e.S + "'");
                if (!args || args->size() != (fmt ? 2u : 1u))
                    Error(e.Pos,
                          s->Name + "." + e.S + (fmt ? " needs a format and an argument list" : " needs a message"));
                auto* x = New<TExceptionCreateExpr>(e.Pos, &B.Exception);
                x->Class = s->Index;
                if (fmt) {
                    // The Format builtin is looked up once and reused, so CreateFmt checks its
                    // arguments the same way Format does.
                    static const TBuiltinDef* format = FindBuiltin("Format");
                    x->Message = BuiltinCall(*format, *args, e.Pos, false);
                } else {
                    x->Message = Coerce(Expr(*(*args)[0]), &B.String, (*args)[0]->Pos);
                }
                x->Pure = x->Message->Pure;
                return x;
            }
        }
        // For any other base, the member is chosen by the base's type: a record field, a
        // late-bound member of a Variant, or ClassName or Message of an exception.
        TExpr* base = Expr(*e.A);
        switch (base->Type->Kind) {
            case TKind::Record: {
                int i = base->Type->FieldIndex(e.S);
                if (i < 0) Error(e.Pos, "Unknown field '" + e.S + "' in record '" + TypeName(base->Type) + "'");
                if (args) Error(e.Pos, "'" + e.S + "' is not a routine");
                const TType* ft = base->Type->Fields[static_cast<size_t>(i)].Type;
                // A field of an addressable record is accessed in place; a field of a record value
                // uses the value form of the node.
                if (base->Addressable()) {
                    auto* f = New<TFieldExpr>(e.Pos, ft);
                    f->Base = base;
                    f->Index = i;
                    f->Pure = base->Pure;
                    return f;
                }
                auto* f = New<TFieldOfValueExpr>(e.Pos, ft);
                f->Base = base;
                f->Index = i;
                f->Pure = base->Pure;
                return f;
            }
            case TKind::Variant: {
                // A Variant member is never Pure. Its arguments are resolved without coercion,
                // since their types are not known until run time.
                auto* o = New<TOleMemberExpr>(e.Pos, &B.Variant);
                o->Base = base;
                o->Member = e.S;
                o->Pure = false;
                if (args)
                    for (const TAstExprP& a : *args) o->Args.push_back(Expr(*a));
                return o;
            }
            case TKind::Exception: {
                bool cls = SameAsciiText(e.S, "ClassName");
                if (!cls && !SameAsciiText(e.S, "Message")) Error(e.Pos, "Exception has no member '" + e.S + "'");
                if (args) Error(e.Pos, "'" + e.S + "' is not a routine");
                auto* x = New<TExceptionInfoExpr>(e.Pos, &B.String);
                x->Base = base;
                x->ClassName = cls;
                x->Pure = base->Pure;
                return x;
            }
            default: break;
        }
        (void)allowProc;
        Error(e.Pos, "'" + e.S + "' is not a member of a value of type '" + TypeName(base->Type) + "'");
    }

    TExpr* IndexOf(TExpr* base, const TAstExpr& e) {
        // Only the first index expression is read here.
        const TAstExpr& idx = *e.Args[0];
        if (base->Type->Kind == TKind::String) {
            auto* x = New<TStrIndexExpr>(e.Pos, &B.Char);
            x->Base = base;
            x->Index = Coerce(Expr(idx), &B.Integer, idx.Pos);
            // Indexing a constant string with a constant index folds to a Char constant.
            x->IsConst = base->IsConst && x->Index->IsConst;
            x->Pure = base->Pure && x->Index->Pure;
            return Fold(x);
        }
        if (base->Type->Kind != TKind::Array) Error(e.Pos, "Array or string expected before '['");
        TExpr* i = Expr(idx);
        // The array's Low and High are copied into the node along with the base and index.
        if (!i->Type->IsOrdinal()) Error(idx.Pos, "Ordinal index expected");
        const TType* t = base->Type;
        // An addressable array is indexed in place; any other is indexed as a value.
        auto fill = [&](auto* x) -> TExpr* {
            x->Base = base;
            x->Index = i;
            x->Low = t->Low;
            x->High = t->High;
            x->Pure = base->Pure && i->Pure;
            return x;
        };
        if (base->Addressable()) return fill(New<TArrayIndexExpr>(e.Pos, t->Elem));
        return fill(New<TArrayIndexOfValueExpr>(e.Pos, t->Elem));
    }

    TExpr* CallExpr(const TAstExpr& e, bool allowProc) {
        // A call on a member goes to MemberExpr with the argument list. Otherwise the callee must
        // be a plain name.
        const TAstExpr& callee = *e.A;
        if (callee.Kind == TAstExpr::Member) return MemberExpr(callee, allowProc, &e.Args);
        if (callee.Kind != TAstExpr::Name) Error(e.Pos, "Routine name expected before '('");
        TSymbol* s = Lookup(callee.S);
        if (!s) {
            // High, Low and Length are special only while no user symbol shadows those names.
            if (SameAsciiText(callee.S, "High") || SameAsciiText(callee.S, "Low")) return HighLow(callee, e.Args);
            if (SameAsciiText(callee.S, "Length") && e.Args.size() == 1) {
                // Length of an array is a constant.
                TExpr* x = Expr(*e.Args[0]);
                // For example, for array[3..7] Length gives the constant 5. For any other argument
                // the expression falls through to the Length builtin, which resolves the argument
                // again.
                if (x->Type->Kind == TKind::Array) {
                    TValue v;
                    v.I = x->Type->High - x->Type->Low + 1;
                    return Const(callee.Pos, &B.Integer, v);
                }
            }
            if (const TBuiltinDef* def = FindBuiltin(callee.S)) return BuiltinCall(*def, e.Args, callee.Pos, allowProc);
            Error(callee.Pos, "Unknown name '" + callee.S + "'");
        }
        if (s->Kind == TSymbol::SRoutine) return UserCall(s->Routine, e.Args, callee.Pos, allowProc);
        Error(callee.Pos, "'" + s->Name + "' is not a routine");
    }

    // The argument count must match exactly. A var parameter needs an addressable argument of the
    // very same type object, with no conversion; a value parameter is coerced to its type. User
    // calls are never Pure and never fold.
    TExpr* UserCall(TRoutine* r, const std::vector<TAstExprP>& args, TPos pos, bool allowProc) {
        if (args.size() < r->Params.size()) Error(pos, "Not enough actual parameters for '" + r->Name + "'");
        if (args.size() > r->Params.size()) Error(pos, "Too many actual parameters for '" + r->Name + "'");
        if (!r->Result && !allowProc) Error(pos, "Procedure '" + r->Name + "' has no value");
        auto* c = New<TCallExpr>(pos, r->Result ? r->Result : &B.Void);
        c->Routine = r;
        c->Pure = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const TParamInfo& p = r->Params[i];
            TExpr* a = Expr(*args[i]);
            if (p.ByRef()) {
                if (!a->Addressable()) Error(args[i]->Pos, "Variable required for var parameter '" + p.Name + "'");
                if (a->Type != p.Type)
                    Error(args[i]->Pos, "Types of actual and formal var parameters must be identical");
            } else {
                a = Coerce(a, p.Type, args[i]->Pos);
            }
            c->Args.push_back(a);
        }
        return c;
    }

    TExpr* HighLow(const TAstExpr& callee, const std::vector<TAstExprP>& args) {
        // An argument that names a type uses that type directly; otherwise the type of the
        // argument expression is used.
        bool high = SameAsciiText(callee.S, "High");
        if (args.size() != 1) Error(callee.Pos, callee.S + " needs one argument");
        const TType* t = nullptr;
        TExpr* x = nullptr;
        if (args[0]->Kind == TAstExpr::Name)
            if (TSymbol* s = Lookup(args[0]->S); s && s->Kind == TSymbol::SType) t = s->Type;
        if (!t) {
            x = Expr(*args[0]);
            t = x->Type;
        }
        TValue v;
        switch (t->Kind) {
            case TKind::Array: v.I = high ? t->High : t->Low; return Const(callee.Pos, &B.Integer, v);
            case TKind::Enum: v.I = high ? t->High : t->Low; return Const(callee.Pos, t, v);
            // Integer bounds are reported as the 32-bit range, so High(Integer) is 2147483647 even
            // though values are held in int64_t.
            case TKind::Integer: v.I = high ? 2147483647 : -2147483648LL; return Const(callee.Pos, t, v);
            case TKind::Char: v.I = high ? 255 : 0; return Const(callee.Pos, t, v);
            case TKind::Boolean: v.I = high ? 1 : 0; return Const(callee.Pos, t, v);
            case TKind::String:
                // Low of a string is 1. High of the String type itself is 255. High of a string
                // expression becomes a Length call on it.
                if (!x || !high) {
                    v.I = high ? 255 : 1;
                    return Const(callee.Pos, &B.Integer, v);
                }
                return BuiltinCall(*FindBuiltin("Length"), args, callee.Pos, false);
            default: Error(args[0]->Pos, "Array, string or ordinal type expected");
        }
    }

    TExpr* BuiltinCall(const TBuiltinDef& def, const std::vector<TAstExprP>& args, TPos pos, bool allowProc) {
        // def.Params holds one code per parameter, or "*" for any number of arguments. The result
        // code '-' marks a procedure, which is allowed only as a statement.
        if (def.Result == '-' && !allowProc) Error(pos, "Procedure '" + std::string(def.Name) + "' has no value");
        auto* n = New<TBuiltinExpr>(pos, &B.Void);
        n->Fn = def.Fn;
        n->Extra = def.Extra;
        std::string params = def.Params;
        bool variadic = params == "*";
        // A variadic builtin has no upper limit on its arguments, so only MinArgs applies.
        size_t maxArgs = variadic ? SIZE_MAX : params.size();
        if (args.size() < static_cast<size_t>(def.MinArgs))
            Error(pos, "Not enough actual parameters for '" + std::string(def.Name) + "'");
        if (args.size() > maxArgs) Error(pos, "Too many actual parameters for '" + std::string(def.Name) + "'");
        for (size_t i = 0; i < args.size(); ++i) {
            const TAstExpr& a = *args[i];
            char code = variadic ? '*' : params[i];
            switch (code) {
                case 'S': n->Args.push_back(Coerce(Expr(a), &B.String, a.Pos)); break;
                case 'I': n->Args.push_back(Coerce(Expr(a), &B.Integer, a.Pos)); break;
                case 'R': n->Args.push_back(Coerce(Expr(a), &B.Real, a.Pos)); break;
                case 'B': n->Args.push_back(Coerce(Expr(a), &B.Boolean, a.Pos)); break;
                case 'C': n->Args.push_back(Coerce(Expr(a), &B.Char, a.Pos)); break;
                case 'O':
                case 'N':
                case '*': {
                    TExpr* x = Expr(a);
                    // For O and N a Variant is first converted to Integer. For * any argument
                    // except one with no value is taken as it is.
                    if (x->Type->Kind == TKind::Variant && code != '*') x = Coerce(x, &B.Integer, a.Pos);
                    if (code == 'O' && !x->Type->IsOrdinal()) Error(a.Pos, "Ordinal type required");
                    if (code == 'N' && !IsNumeric(x->Type)) Error(a.Pos, "Numeric value required");
                    if (code == '*' && x->Type->Kind == TKind::Void) Error(a.Pos, "Expression has no value");
                    n->Args.push_back(x);
                    break;
                }
                case 's':
                case 'o': {
                    TExpr* x = Expr(a);
                    // Codes s and o need a variable, since the builtin writes back into it.
                    if (!x->Addressable()) Error(a.Pos, "Variable required");
                    if (code == 's' && x->Type->Kind != TKind::String) Error(a.Pos, "String variable required");
                    if (code == 'o' && !x->Type->IsOrdinal()) Error(a.Pos, "Ordinal variable required");
                    n->Args.push_back(x);
                    break;
                }
                case 'F': {
                    TExpr* x = Expr(a);
                    if (x->Type->Kind != TKind::Set) Error(a.Pos, "Set of replace flags expected, e.g. [rfReplaceAll]");
                    n->Args.push_back(x);
                    break;
                }
                case 'A': {
                    // A format argument list must be written as a bracket list. Char elements
                    // become strings, and only scalar or Variant elements are accepted.
                    if (a.Kind != TAstExpr::SetCtor) Error(a.Pos, "Argument list in [ ] expected");
                    for (const TAstExprP& el : a.Args) {
                        TExpr* x = Expr(*el);
                        TKind k = x->Type->Kind;
                        if (k == TKind::Char)
                            x = Coerce(x, &B.String, el->Pos);
                        else if (k != TKind::Integer && k != TKind::Real && k != TKind::String && k != TKind::Boolean &&
                                 k != TKind::Variant && k != TKind::Enum)
                            Error(el->Pos, "Value of type '" + TypeName(x->Type) + "' cannot be formatted");
                        n->Args.push_back(x);
                    }
                    break;
                }
                default: Error(pos, "Internal error: bad parameter code");
            }
        }
        // Length of a Char is always the constant 1.
        if (SameAsciiText(def.Name, "Length") && !n->Args.empty() && n->Args[0]->Type->Kind == TKind::Char) {
            TValue v;
            v.I = 1;
            return Const(pos, &B.Integer, v);
        }
        switch (def.Result) {
            case 'S': n->Type = &B.String; break;
            case 'I': n->Type = &B.Integer; break;
            case 'R': n->Type = &B.Real; break;
            case 'B': n->Type = &B.Boolean; break;
            case 'C': n->Type = &B.Char; break;
            case 'V': n->Type = &B.Variant; break;
            case 'N':
            // Result codes N and T take the type of the first argument, so a builtin coded N that
            // is given a Real yields Real.
            case 'T': n->Type = n->Args[0]->Type; break;
            default: n->Type = &B.Void; break;
        }
        // The call is Pure when all its arguments are, and it folds only when the builtin is
        // Foldable and every argument is constant.
        n->Pure = std::all_of(n->Args.begin(), n->Args.end(), [](TExpr* x) { return x->Pure; });
        n->IsConst = def.Foldable && std::all_of(n->Args.begin(), n->Args.end(), [](TExpr* x) { return x->IsConst; });
        return Fold(n);
    }

    TExpr* UnaryExpr(const TAstExpr& e) {
        TExpr* a = Expr(*e.A);
        // A Variant operand is converted first, to Boolean for not and to Real for minus, so -v
        // with a Variant v is a Real.
        if (a->Type->Kind == TKind::Variant) a = Coerce(a, e.Op == TTok::KwNot ? &B.Boolean : &B.Real, e.Pos);
        TExpr* r = nullptr;
        TKind k = a->Type->Kind;
        if (e.Op == TTok::Minus && (k == TKind::Integer || k == TKind::Real)) {
            auto* x = New<TUnaryExpr<OpNeg>>(e.Pos, a->Type);
            x->A = a;
            r = x;
        } else if (e.Op == TTok::KwNot && k == TKind::Boolean) {
            auto* x = New<TUnaryExpr<OpNotBool>>(e.Pos, a->Type);
            x->A = a;
            r = x;
        } else if (e.Op == TTok::KwNot && k == TKind::Integer) {
            auto* x = New<TUnaryExpr<OpNotInt>>(e.Pos, a->Type);
            x->A = a;
            r = x;
        } else {
            Error(e.Pos,
                  std::string("Operator ") + TokenText(e.Op) + " not applicable to type '" + TypeName(a->Type) + "'");
        }
        r->IsConst = a->IsConst;
        r->Pure = a->Pure;
        return Fold(r);
    }

    template <class N>
    TExpr* Bin(TExpr* a, TExpr* b, const TType* t, TPos pos) {
        auto* n = New<N>(pos, t);
        n->A = a;
        n->B = b;
        n->IsConst = a->IsConst && b->IsConst;
        n->Pure = a->Pure && b->Pure;
        return Fold(n);
    }

    // a op b on integers; a constant b is kept in the node itself.
    template <class F>
    TExpr* IntOp(TExpr* a, TExpr* b, const TType* t, TPos pos) {
        // When only b is a constant it is stored in K, so i + 1 becomes a node holding K=1. When
        // both are constant the ordinary node is used so that it folds.
        auto* k = dynamic_cast<TConstExpr*>(b);
        if (!k || a->IsConst) return Bin<TIntBinExpr<F>>(a, b, t, pos);
        auto* n = New<TIntBinKExpr<F>>(pos, t);
        n->A = a;
        n->K = k->V.I;
        n->Pure = a->Pure;
        return n;
    }

    // Goes through IntOp, so a comparison with a constant right side, such as i < 10, also uses
    // the constant form.
    TExpr* IntCompare(TTok op, TExpr* a, TExpr* b, TPos pos) {
        switch (op) {
            case TTok::Eq: return IntOp<OpEq>(a, b, &B.Boolean, pos);
            case TTok::Ne: return IntOp<OpNe>(a, b, &B.Boolean, pos);
            case TTok::Lt: return IntOp<OpLt>(a, b, &B.Boolean, pos);
            case TTok::Le: return IntOp<OpLe>(a, b, &B.Boolean, pos);
            case TTok::Gt: return IntOp<OpGt>(a, b, &B.Boolean, pos);
            default: return IntOp<OpGe>(a, b, &B.Boolean, pos);
        }
    }

    // Comparisons for real, string and set operands, built without the constant-operand form.
    template <template <class> class N>
    TExpr* Compare(TTok op, TExpr* a, TExpr* b, TPos pos) {
        switch (op) {
            case TTok::Eq: return Bin<N<OpEq>>(a, b, &B.Boolean, pos);
            case TTok::Ne: return Bin<N<OpNe>>(a, b, &B.Boolean, pos);
            case TTok::Lt: return Bin<N<OpLt>>(a, b, &B.Boolean, pos);
            case TTok::Le: return Bin<N<OpLe>>(a, b, &B.Boolean, pos);
            case TTok::Gt: return Bin<N<OpGt>>(a, b, &B.Boolean, pos);
            default: return Bin<N<OpGe>>(a, b, &B.Boolean, pos);
        }
    }

    TExpr* InExpr(const TAstExpr& e) {
        // A Variant left side is converted to Integer first. A set expression on the right is
        // tested as a bit mask. A bracket list becomes one TInSetExpr whose elements may be
        // non-constant, with each item coerced to the left side's type.
        TExpr* x = Expr(*e.A);
        if (x->Type->Kind == TKind::Variant) x = Coerce(x, &B.Integer, e.A->Pos);
        if (!x->Type->IsOrdinal()) Error(e.A->Pos, "Ordinal type required before 'in'");
        if (e.B->Kind != TAstExpr::SetCtor) {
            TExpr* set = Expr(*e.B);
            if (set->Type->Kind != TKind::Set) Error(e.B->Pos, "Set expected after 'in'");
            return Bin<TIntBinExpr<OpInSet>>(x, set, &B.Boolean, e.Pos);
        }
        auto* n = New<TInSetExpr>(e.Pos, &B.Boolean);
        n->X = x;
        n->IsConst = x->IsConst;
        n->Pure = x->Pure;
        // A single element stores a null high bound, so x in [1, 3..5] gives Ranges {(1, null),
        // (3, 5)}.
        for (const TAstExprP& el : e.B->Args) {
            TExpr* lo = Coerce(Expr(el->Kind == TAstExpr::Range ? *el->A : *el), x->Type, el->Pos);
            TExpr* hi = el->Kind == TAstExpr::Range ? Coerce(Expr(*el->B), x->Type, el->Pos) : nullptr;
            n->IsConst = n->IsConst && lo->IsConst && (!hi || hi->IsConst);
            n->Pure = n->Pure && lo->Pure && (!hi || hi->Pure);
            n->Ranges.emplace_back(lo, hi);
        }
        return Fold(n);
    }

    TExpr* BinaryExpr(const TAstExpr& e) {
        if (e.Op == TTok::KwIn) return InExpr(e);
        TExpr* a = Expr(*e.A);
        TExpr* b = Expr(*e.B);
        TPos pos = e.Pos;
        // A Variant next to a non-Variant is converted to the other operand's type. Two Variants
        // stay as they are and match none of the operator cases below.
        if (a->Type->Kind == TKind::Variant && b->Type->Kind != TKind::Variant)
            a = Coerce(a, b->Type, e.A->Pos);
        else if (b->Type->Kind == TKind::Variant && a->Type->Kind != TKind::Variant)
            b = Coerce(b, a->Type, e.B->Pos);
        const TType *ta = a->Type, *tb = b->Type;
        TKind ka = ta->Kind, kb = tb->Kind;
        bool ints = ka == TKind::Integer && kb == TKind::Integer;
        bool nums = IsNumeric(ta) && IsNumeric(tb);
        bool bools = ka == TKind::Boolean && kb == TKind::Boolean;
        auto real = [&](TExpr* x) {
            return Coerce(x, &B.Real, pos);
        };
        auto bad = [&]() -> TExpr* {
            Error(pos, std::string("Operator ") + TokenText(e.Op) + " not applicable to types '" + TypeName(ta) +
                           "' and '" + TypeName(tb) + "'");
        };
        switch (e.Op) {
            case TTok::Plus:
                // Plus on any mix of String and Char is concatenation, checked before numeric
                // addition.
                if (IsStringy(ta) && IsStringy(tb)) return Concat(a, b, pos);
                if (ints) return IntOp<OpAdd>(a, b, &B.Integer, pos);
                if (nums) return Bin<TRealBinExpr<OpAdd>>(real(a), real(b), &B.Real, pos);
                return bad();
            case TTok::Minus:
                if (ints) return IntOp<OpSub>(a, b, &B.Integer, pos);
                if (nums) return Bin<TRealBinExpr<OpSub>>(real(a), real(b), &B.Real, pos);
                return bad();
            case TTok::Star:
                if (ints) return IntOp<OpMul>(a, b, &B.Integer, pos);
                if (nums) return Bin<TRealBinExpr<OpMul>>(real(a), real(b), &B.Real, pos);
                return bad();
            case TTok::Slash:
                // / always gives Real, even for two integers.
                if (nums) return Bin<TRealDivExpr>(real(a), real(b), &B.Real, pos);
                return bad();
            case TTok::KwDiv:
            case TTok::KwMod: {
                if (!ints) return bad();
                // div and mod share one node with the Mod flag and do not use the constant-operand
                // form.
                auto* n = New<TIntDivExpr>(pos, &B.Integer);
                n->A = a;
                n->B = b;
                n->Mod = e.Op == TTok::KwMod;
                n->IsConst = a->IsConst && b->IsConst;
                n->Pure = a->Pure && b->Pure;
                return Fold(n);
            }
            case TTok::KwAnd:
                // and and or are logical on booleans and bitwise on integers.
                if (bools) return Bin<TAndExpr>(a, b, &B.Boolean, pos);
                if (ints) return IntOp<OpBitAnd>(a, b, &B.Integer, pos);
                return bad();
            case TTok::KwOr:
                if (bools) return Bin<TOrExpr>(a, b, &B.Boolean, pos);
                if (ints) return IntOp<OpBitOr>(a, b, &B.Integer, pos);
                return bad();
            case TTok::KwXor:
                // xor shares the integer op for both, and the result keeps the left operand's
                // type, so Boolean xor Boolean stays Boolean.
                if (bools || ints) return IntOp<OpBitXor>(a, b, ta, pos);
                return bad();
            case TTok::KwShl:
                if (ints) return IntOp<OpShl>(a, b, &B.Integer, pos);
                return bad();
            case TTok::KwShr:
                if (ints) return IntOp<OpShr>(a, b, &B.Integer, pos);
                return bad();
            case TTok::Eq:
            case TTok::Ne:
            case TTok::Lt:
            case TTok::Le:
            case TTok::Gt:
            case TTok::Ge: {
                bool equality = e.Op == TTok::Eq || e.Op == TTok::Ne;
                // The checks run in order: integers, a numeric mix compared as reals, Char with
                // Char by code, other String and Char mixes as text, then booleans and values of
                // the same enum as integers. Sets allow only = and <>.
                if (ints) return IntCompare(e.Op, a, b, pos);
                if (nums) return Compare<TRealCmpExpr>(e.Op, real(a), real(b), pos);
                if (ka == TKind::Char && kb == TKind::Char) return IntCompare(e.Op, a, b, pos);
                if (IsStringy(ta) && IsStringy(tb))
                    return Compare<TStrCmpExpr>(e.Op, Coerce(a, &B.String, pos), Coerce(b, &B.String, pos), pos);
                if (bools || (ka == TKind::Enum && ta == tb)) return IntCompare(e.Op, a, b, pos);
                if (equality && ka == TKind::Set && kb == TKind::Set) return Compare<TIntCmpExpr>(e.Op, a, b, pos);
                return bad();
            }
            default: return bad();
        }
    }

    TExpr* Concat(TExpr* a, TExpr* b, TPos pos) {
        a = Coerce(a, &B.String, pos);
        b = Coerce(b, &B.String, pos);
        // Two constant sides are joined at once, without the kMaxFoldedText limit that Fold
        // applies.
        if (a->IsConst && b->IsConst) {
            TValue v;
            v.S = a->EvalStr(*DummyExec()) + b->EvalStr(*DummyExec());
            return Const(pos, &B.String, v);
        }
        // Only a concatenation on the left is flattened. a + b + c gives Parts [a, b, c], but a +
        // (b + c) keeps the nested node as its second part, which is why AssignTo's Direct test
        // checks for it.
        auto* n = New<TConcatExpr>(pos, &B.String);
        // Chains a + b + c become one node that appends each part once.
        if (auto* left = dynamic_cast<TConcatExpr*>(a))
            n->Parts = left->Parts;
        else
            n->Parts.push_back(a);
        n->Parts.push_back(b);
        n->Pure = a->Pure && b->Pure;
        return n;
    }
};

}  // namespace

// Messages are appended to out.Messages, and the caller can check out.HasErrors() afterwards. The
// resolver is a temporary that lives only for this call.
void Resolve(const TAstProgram& ast, const std::vector<THostUnit>& units, TProgram& out) {
    TResolver(out, units).Run(ast);
}

}  // namespace qm::pas
