#pragma once
// The executable form of a macro program: a tree of typed nodes whose names are
// already bound to frame slots. Every expression knows its static type, so each
// operation calls the typed evaluator of its operands and no value is examined
// for its kind while running.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/Cancel.h"
#include "macros/MacroDialogs.h"
#include "macros/PasAst.h"
#include "macros/PasTypes.h"

namespace qm::pas {

constexpr int kMaxLevels = 32;        // nesting of routine declarations
constexpr int kMaxCallDepth = 10000;  // nested calls before "Stack overflow"

// Exception classes a macro can raise and catch. Index 0 is the base class.
enum TExceptClass : int {
    ecException,
    ecConvertError,
    ecDivByZero,
    ecRangeError,
    ecInOutError,
    ecOleError,
    ecVariantError,
    ecStackOverflow,
    ecDialogError,
    ecCount
};
const char* ExceptClassName(int cls);
int FindExceptClass(std::string_view name);  // -1 when unknown

// An exception raised inside a macro; try/except in the macro can catch it.
struct TScriptError {
    int Class = ecException;
    std::string Message;
    TPos Pos;
};

enum class TFlow { Normal, Break, Continue, Exit };

struct TRoutine;

// Frames of the running calls, one after the other in large chunks that never
// move. Slots keep their string buffers when a later call reuses them.
class TFrameStack {
public:
    struct TMark {
        size_t Chunk, Top;
    };
    TMark Mark() const { return {Chunk, Top}; }
    void Release(TMark m) {
        Chunk = m.Chunk;
        Top = m.Top;
    }
    // Bytes held by every frame slot, live or kept for reuse.
    size_t Footprint() const;
    TValue* Push(size_t n) {
        if (Chunks.empty() || Top + n > Sizes[Chunk]) NextChunk(n);
        TValue* f = Chunks[Chunk].get() + Top;
        Top += n;
        return f;
    }

private:
    std::vector<std::unique_ptr<TValue[]>> Chunks;
    std::vector<size_t> Sizes;
    size_t Chunk = 0, Top = 0;
    void NextChunk(size_t n);
};

// Raised when the run's interrupt flag is found set. Not a script error, so a
// macro's try..except cannot swallow it; finally blocks still run.
struct TInterrupted {};

// Bounds on what one program may do, so that a loop or a growing string in a
// macro ends in an error instead of hanging or exhausting the machine.
struct TLimits {
    // Loop passes and calls in one run (one hook call); every kilobyte of
    // string a macro stores counts as one more.
    uint64_t Steps = 100'000'000;
    size_t StringBytes = size_t(64) << 20;  // one string
    size_t TotalBytes = size_t(512) << 20;  // everything the program holds
};

enum class TLimitKind { Steps, String, Memory };

// Raised when a bound is passed; like TInterrupted, no try..except catches it.
struct TLimitExceeded {
    TLimitKind Kind;
    TPos Pos;
};

struct TExec {
    TValue* Display[kMaxLevels] = {};
    int Depth = 0;
    const char* StackLimit = nullptr;  // calls fail below this native stack address
    std::string Output;                // what Write/WriteLn produced
    std::vector<std::function<std::string()>>* HostVars = nullptr;
    TMacroDialogs* Dialogs = nullptr;
    std::vector<const TScriptError*> Handling;  // exceptions whose handlers are running
    TFrameStack Frames;
    const TCancelFlag* Interrupt = nullptr;  // tested in every loop pass and call

    TLimits Limits;
    uint64_t Steps = 0;  // of the current run
    // What the program holds is measured now and then (Measure walks it); in
    // between, every store is charged, so Measured + Charged bounds it.
    std::function<size_t()> Measure;
    size_t Measured = 0;
    size_t Charged = 0;
    size_t Slack = size_t(512) << 20;  // charges before the next measure

    void CheckInterrupt() const {
        if (Interrupt && Interrupt->Requested()) throw TInterrupted{};
    }
    // One loop pass or call.
    void Step(TPos pos) {
        if (++Steps > Limits.Steps) throw TLimitExceeded{TLimitKind::Steps, pos};
        CheckInterrupt();
    }
    // A string is about to reach len bytes.
    void CheckLength(size_t len, TPos pos) const {
        if (len > Limits.StringBytes) throw TLimitExceeded{TLimitKind::String, pos};
    }
    // bytes were, or are about to be, stored where the program keeps them.
    void Charge(size_t bytes, TPos pos) {
        Steps += bytes >> 10;
        Charged = bytes > SIZE_MAX - Charged ? SIZE_MAX : Charged + bytes;
        if (Charged > Slack) Remeasure(bytes, pos);
    }
    // Measures what the program holds; fails when that and `incoming` pass the bound.
    void Remeasure(size_t incoming, TPos pos);

    [[noreturn]] static void Fail(TPos pos, int cls, std::string msg) { throw TScriptError{cls, std::move(msg), pos}; }
};

// ---------------------------------------------------------------- expressions

struct TExpr {
    const TType* Type = nullptr;
    TPos Pos;
    bool IsConst = false;  // value known at compile time (all leaves constant)
    bool Pure = true;      // calls no macro routine, so cannot change variables

    virtual ~TExpr() = default;
    virtual int64_t EvalInt(TExec& ex);
    virtual double EvalReal(TExec& ex);
    virtual std::string EvalStr(TExec& ex);
    virtual void EvalValue(TExec& ex, TValue& out);
    // Address of the storage this expression denotes, or nullptr for values.
    virtual TValue* EvalRef(TExec&) { return nullptr; }
    virtual bool Addressable() const { return false; }
    // Appends a string or char value without building a temporary where possible.
    virtual void AppendTo(TExec& ex, std::string& out) {
        std::string s = EvalStr(ex);
        ex.CheckLength(out.size() + s.size(), Pos);
        out += s;
    }
    // A view of a string value; tmp holds it when it has no storage of its own.
    virtual const std::string& StrRef(TExec& ex, std::string& tmp) {
        tmp = EvalStr(ex);
        return tmp;
    }
};

struct TConstExpr : TExpr {
    TValue V;
    int64_t EvalInt(TExec&) override { return V.I; }
    double EvalReal(TExec&) override { return V.R; }
    std::string EvalStr(TExec&) override;
    void EvalValue(TExec&, TValue& out) override { out = V; }
    void AppendTo(TExec&, std::string& out) override;
    const std::string& StrRef(TExec& ex, std::string& tmp) override;
};

// Base of everything with storage: the typed readers go through EvalRef.
struct TLValueExpr : TExpr {
    bool Addressable() const override { return true; }
    int64_t EvalInt(TExec& ex) override { return EvalRef(ex)->I; }
    double EvalReal(TExec& ex) override { return EvalRef(ex)->R; }
    std::string EvalStr(TExec& ex) override;
    void EvalValue(TExec& ex, TValue& out) override { out = *EvalRef(ex); }
    void AppendTo(TExec& ex, std::string& out) override;
    const std::string& StrRef(TExec& ex, std::string&) override { return EvalRef(ex)->S; }
};

struct TVarExpr final : TLValueExpr {
    int Level = 0, Slot = 0;
    TValue* EvalRef(TExec& ex) override { return &ex.Display[Level][Slot]; }
    int64_t EvalInt(TExec& ex) override { return ex.Display[Level][Slot].I; }
    double EvalReal(TExec& ex) override { return ex.Display[Level][Slot].R; }
};

// A var parameter: the slot holds the caller's address.
struct TRefVarExpr final : TLValueExpr {
    int Level = 0, Slot = 0;
    TValue* EvalRef(TExec& ex) override { return ex.Display[Level][Slot].P; }
};

struct TFieldExpr final : TLValueExpr {
    TExpr* Base = nullptr;
    int Index = 0;
    TValue* EvalRef(TExec& ex) override { return &Base->EvalRef(ex)->A[static_cast<size_t>(Index)]; }
};

// A field of a record that has no storage (a function result).
struct TFieldOfValueExpr final : TExpr {
    TExpr* Base = nullptr;
    int Index = 0;
    TValue Take(TExec& ex) {
        TValue v;
        Base->EvalValue(ex, v);
        return std::move(v.A[static_cast<size_t>(Index)]);
    }
    int64_t EvalInt(TExec& ex) override { return Take(ex).I; }
    double EvalReal(TExec& ex) override { return Take(ex).R; }
    std::string EvalStr(TExec& ex) override { return std::move(Take(ex).S); }
    void EvalValue(TExec& ex, TValue& out) override { out = Take(ex); }
};

struct TArrayIndexExpr final : TLValueExpr {
    TExpr* Base = nullptr;
    TExpr* Index = nullptr;
    int64_t Low = 0, High = 0;
    TValue* EvalRef(TExec& ex) override;
};

struct TArrayIndexOfValueExpr final : TExpr {
    TExpr* Base = nullptr;
    TExpr* Index = nullptr;
    int64_t Low = 0, High = 0;
    TValue Take(TExec& ex);
    int64_t EvalInt(TExec& ex) override { return Take(ex).I; }
    double EvalReal(TExec& ex) override { return Take(ex).R; }
    std::string EvalStr(TExec& ex) override { return std::move(Take(ex).S); }
    void EvalValue(TExec& ex, TValue& out) override { out = Take(ex); }
};

// s[i]: one byte of a string, 1-based, as a Char.
struct TStrIndexExpr final : TExpr {
    TExpr* Base = nullptr;
    TExpr* Index = nullptr;
    int64_t EvalInt(TExec& ex) override;
};

// Reads a variable of the host unit "Global" at the moment the macro uses it.
struct THostVarExpr final : TExpr {
    int Index = 0;
    std::string EvalStr(TExec& ex) override { return (*ex.HostVars)[static_cast<size_t>(Index)](); }
};

template <class F>
struct TUnaryExpr final : TExpr {
    TExpr* A = nullptr;
    int64_t EvalInt(TExec& ex) override { return F::Int(A->EvalInt(ex)); }
    double EvalReal(TExec& ex) override { return F::Real(A->EvalReal(ex)); }
};

template <class F>
struct TIntBinExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override {
        int64_t a = A->EvalInt(ex);
        return F::Do(a, B->EvalInt(ex));
    }
};

// An operation whose right operand is a constant.
template <class F>
struct TIntBinKExpr final : TExpr {
    TExpr* A = nullptr;
    int64_t K = 0;
    int64_t EvalInt(TExec& ex) override { return F::Do(A->EvalInt(ex), K); }
};

// div and mod: they can fail.
struct TIntDivExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    bool Mod = false;
    int64_t EvalInt(TExec& ex) override;
};

template <class F>
struct TRealBinExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    double EvalReal(TExec& ex) override {
        double a = A->EvalReal(ex);
        return F::Do(a, B->EvalReal(ex));
    }
};

struct TRealDivExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    double EvalReal(TExec& ex) override;
};

template <class F>
struct TIntCmpExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override {
        int64_t a = A->EvalInt(ex);
        return F::Do(a, B->EvalInt(ex));
    }
};

template <class F>
struct TRealCmpExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override {
        double a = A->EvalReal(ex);
        return F::Do(a, B->EvalReal(ex));
    }
};

template <class F>
struct TStrCmpExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override {
        std::string ta, tb;
        const std::string& a = A->StrRef(ex, ta);
        const std::string& b = B->StrRef(ex, tb);
        return F::Do(a.compare(b), 0);
    }
};

struct TAndExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override { return A->EvalInt(ex) && B->EvalInt(ex); }
};
struct TOrExpr final : TExpr {
    TExpr *A = nullptr, *B = nullptr;
    int64_t EvalInt(TExec& ex) override { return A->EvalInt(ex) || B->EvalInt(ex); }
};

struct TConcatExpr final : TExpr {
    std::vector<TExpr*> Parts;
    std::string EvalStr(TExec& ex) override {
        std::string r = Parts[0]->EvalStr(ex);
        for (size_t i = 1; i < Parts.size(); ++i) Parts[i]->AppendTo(ex, r);
        return r;
    }
    void AppendTo(TExec& ex, std::string& out) override {
        for (TExpr* p : Parts) p->AppendTo(ex, out);
    }
};

struct TIntToRealExpr final : TExpr {
    TExpr* A = nullptr;
    double EvalReal(TExec& ex) override { return static_cast<double>(A->EvalInt(ex)); }
};

struct TCharToStrExpr final : TExpr {
    TExpr* A = nullptr;
    std::string EvalStr(TExec& ex) override { return std::string(1, static_cast<char>(A->EvalInt(ex))); }
    void AppendTo(TExec& ex, std::string& out) override {
        const char c = static_cast<char>(A->EvalInt(ex));
        ex.CheckLength(out.size() + 1, Pos);
        out += c;
    }
};

struct TToVariantExpr final : TExpr {
    TExpr* A = nullptr;
    void EvalValue(TExec& ex, TValue& out) override;
};

struct TFromVariantExpr final : TExpr {
    TExpr* A = nullptr;
    TValue Convert(TExec& ex);
    int64_t EvalInt(TExec& ex) override { return Convert(ex).I; }
    double EvalReal(TExec& ex) override { return Convert(ex).R; }
    std::string EvalStr(TExec& ex) override { return std::move(Convert(ex).S); }
};

// x in [a, b..c]
struct TInSetExpr final : TExpr {
    TExpr* X = nullptr;
    std::vector<std::pair<TExpr*, TExpr*>> Ranges;  // second is nullptr for a single value
    int64_t EvalInt(TExec& ex) override;
};

struct TCallExpr final : TExpr {
    TRoutine* Routine = nullptr;
    std::vector<TExpr*> Args;
    // Calls the routine; take(frame) reads the result before the frame is reused.
    template <class F>
    auto Invoke(TExec& ex, F&& take);
    int64_t EvalInt(TExec& ex) override;
    double EvalReal(TExec& ex) override;
    std::string EvalStr(TExec& ex) override;
    void EvalValue(TExec& ex, TValue& out) override;
};

struct TBuiltinExpr;
using TBuiltinFn = void (*)(TExec& ex, const TBuiltinExpr& node, TValue& result);

struct TBuiltinExpr final : TExpr {
    TBuiltinFn Fn = nullptr;
    std::vector<TExpr*> Args;
    int64_t Extra = 0;  // operation detail fixed at compile time
    int64_t EvalInt(TExec& ex) override {
        TValue r;
        Fn(ex, *this, r);
        return r.I;
    }
    double EvalReal(TExec& ex) override {
        TValue r;
        Fn(ex, *this, r);
        return r.R;
    }
    std::string EvalStr(TExec& ex) override {
        TValue r;
        Fn(ex, *this, r);
        ex.CheckLength(r.S.size(), Pos);
        return std::move(r.S);
    }
    void EvalValue(TExec& ex, TValue& out) override {
        Fn(ex, *this, out);
        ex.CheckLength(out.S.size(), Pos);
    }
};

// Exception.Create(Msg)
struct TExceptionCreateExpr final : TExpr {
    int Class = ecException;
    TExpr* Message = nullptr;
    void EvalValue(TExec& ex, TValue& out) override {
        out.S = Message->EvalStr(ex);
        out.I = Class;
        out.Tag = TKind::Exception;
    }
};

// E.Message, E.ClassName
struct TExceptionInfoExpr final : TExpr {
    TExpr* Base = nullptr;
    bool ClassName = false;
    std::string EvalStr(TExec& ex) override {
        TValue v;
        Base->EvalValue(ex, v);
        return ClassName ? ExceptClassName(static_cast<int>(v.I)) : std::move(v.S);
    }
};

// Late-bound member of a Variant: there is no automation object on this platform.
struct TOleMemberExpr final : TExpr {
    TExpr* Base = nullptr;
    std::vector<TExpr*> Args;
    std::string Member;
    [[noreturn]] void Fail(TExec& ex);
    int64_t EvalInt(TExec& ex) override { Fail(ex); }
    double EvalReal(TExec& ex) override { Fail(ex); }
    std::string EvalStr(TExec& ex) override { Fail(ex); }
    void EvalValue(TExec& ex, TValue&) override { Fail(ex); }
};

// ----------------------------------------------------------------- statements

struct TStmt {
    TPos Pos;
    virtual ~TStmt() = default;
    virtual TFlow Exec(TExec& ex) = 0;
};

struct TBlockStmt final : TStmt {
    std::vector<TStmt*> Items;
    TFlow Exec(TExec& ex) override {
        for (TStmt* s : Items)
            if (TFlow f = s->Exec(ex); f != TFlow::Normal) return f;
        return TFlow::Normal;
    }
};

struct TAssignIntStmt final : TStmt {
    TExpr *Target = nullptr, *Source = nullptr;
    TFlow Exec(TExec& ex) override {
        int64_t v = Source->EvalInt(ex);
        Target->EvalRef(ex)->I = v;
        return TFlow::Normal;
    }
};

struct TAssignRealStmt final : TStmt {
    TExpr *Target = nullptr, *Source = nullptr;
    TFlow Exec(TExec& ex) override {
        double v = Source->EvalReal(ex);
        Target->EvalRef(ex)->R = v;
        return TFlow::Normal;
    }
};

struct TAssignStrStmt final : TStmt {
    TExpr *Target = nullptr, *Source = nullptr;
    TFlow Exec(TExec& ex) override {
        std::string v = Source->EvalStr(ex);
        ex.Charge(v.size(), Pos);
        Target->EvalRef(ex)->S = std::move(v);
        return TFlow::Normal;
    }
};

struct TAssignValueStmt final : TStmt {
    TExpr *Target = nullptr, *Source = nullptr;
    TFlow Exec(TExec& ex) override {
        TValue v;
        Source->EvalValue(ex, v);
        ex.Charge(Footprint(v) - sizeof(TValue), Pos);
        *Target->EvalRef(ex) = std::move(v);
        return TFlow::Normal;
    }
};

// s := s + a + b, done in place. With more than one part the suffix is built
// first, so parts that read s see its old value.
struct TAppendStmt final : TStmt {
    TExpr* Target = nullptr;
    std::vector<TExpr*> Parts;
    bool Direct = false;  // one part that reads s at most once, before anything is appended
    TFlow Exec(TExec& ex) override {
        if (Direct) {
            std::string& s = Target->EvalRef(ex)->S;
            const size_t before = s.size();
            Parts[0]->AppendTo(ex, s);
            ex.Charge(s.size() - before, Pos);
            return TFlow::Normal;
        }
        std::string suffix;
        for (TExpr* p : Parts) p->AppendTo(ex, suffix);
        std::string& s = Target->EvalRef(ex)->S;
        ex.CheckLength(s.size() + suffix.size(), Pos);
        ex.Charge(suffix.size(), Pos);
        s += suffix;
        return TFlow::Normal;
    }
};

// s[i] := c
struct TAssignCharStmt final : TStmt {
    TExpr *Target = nullptr, *Index = nullptr, *Source = nullptr;
    TFlow Exec(TExec& ex) override;
};

struct TCallStmt final : TStmt {
    TExpr* Call = nullptr;
    TFlow Exec(TExec& ex) override;
};

struct TIfStmt final : TStmt {
    TExpr* Cond = nullptr;
    TStmt *Then = nullptr, *Else = nullptr;
    TFlow Exec(TExec& ex) override {
        if (Cond->EvalInt(ex)) return Then ? Then->Exec(ex) : TFlow::Normal;
        return Else ? Else->Exec(ex) : TFlow::Normal;
    }
};

struct TWhileStmt final : TStmt {
    TExpr* Cond = nullptr;
    TStmt* Body = nullptr;
    TFlow Exec(TExec& ex) override {
        while (Cond->EvalInt(ex)) {
            ex.Step(Pos);
            if (!Body) continue;
            TFlow f = Body->Exec(ex);
            if (f == TFlow::Break) break;
            if (f == TFlow::Exit) return f;
        }
        return TFlow::Normal;
    }
};

struct TRepeatStmt final : TStmt {
    TExpr* Cond = nullptr;
    TStmt* Body = nullptr;
    TFlow Exec(TExec& ex) override {
        do {
            ex.Step(Pos);
            TFlow f = Body->Exec(ex);
            if (f == TFlow::Break) break;
            if (f == TFlow::Exit) return f;
        } while (!Cond->EvalInt(ex));
        return TFlow::Normal;
    }
};

struct TForStmt final : TStmt {
    TExpr* Var = nullptr;
    TExpr *From = nullptr, *To = nullptr;
    bool Downto = false;
    TStmt* Body = nullptr;
    TFlow Exec(TExec& ex) override;
};

struct TCaseStmt final : TStmt {
    struct TBranch {
        std::vector<std::pair<int64_t, int64_t>> Ranges;
        std::vector<std::string> Strings;  // a case over strings
        TStmt* Body = nullptr;
    };
    TExpr* Selector = nullptr;
    bool OnStrings = false;
    std::vector<TBranch> Branches;
    TStmt* Else = nullptr;
    TFlow Exec(TExec& ex) override;
};

struct TFlowStmt final : TStmt {
    TFlow Flow = TFlow::Normal;
    TFlow Exec(TExec&) override { return Flow; }
};

struct TTryExceptStmt final : TStmt {
    struct THandler {
        int Class = ecException;
        int Level = -1, Slot = -1;  // where the exception object goes, if named
        TStmt* Body = nullptr;
    };
    TStmt* Body = nullptr;
    std::vector<THandler> Handlers;
    TStmt* Else = nullptr;  // plain except part, or the else of the handlers
    TFlow Exec(TExec& ex) override;
};

struct TTryFinallyStmt final : TStmt {
    TStmt *Body = nullptr, *Finally = nullptr;
    TFlow Exec(TExec& ex) override;
};

struct TRaiseStmt final : TStmt {
    TExpr* Exception = nullptr;  // nullptr: raise the exception being handled again
    TFlow Exec(TExec& ex) override;
};

// ------------------------------------------------------------------- routines

struct TParamInfo {
    std::string Name;
    const TType* Type = nullptr;
    TParamMode Mode = TParamMode::Value;
    int Slot = 0;
    bool ByRef() const { return Mode == TParamMode::Var || Mode == TParamMode::Out; }
};

struct TRoutine {
    std::string Name;
    TPos Pos;
    int Level = 1;  // level of the routine's own frame
    std::vector<TParamInfo> Params;
    const TType* Result = nullptr;  // nullptr for a procedure
    int ResultSlot = -1;
    std::vector<const TType*> Slots;  // type of each frame slot; nullptr for by-reference
    TStmt* Body = nullptr;
    bool Defined = false;
    TPos ForwardPos;

    // How a slot that held anything before is made ready for a call.
    enum TSlotReset : uint8_t { srScalar, srString, srAggregate, srRef, srParam };
    std::vector<TSlotReset> Reset;
    size_t AggregateBytes = 0;  // what initialising the records and arrays allocates
    // Fills Reset and AggregateBytes once.
    void Layout();
    // Takes a frame from the stack with every slot initialised, except the
    // parameter slots that the caller sets.
    TValue* PushFrame(TFrameStack& stack);
};

// Runs a routine whose frame is filled in already. Counts the call depth and
// guards the native stack.
void RunRoutine(TExec& ex, const TRoutine& r, TValue* frame, TPos callPos);

}  // namespace qm::pas
