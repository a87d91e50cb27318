/*
 * Implements the out-of-line evaluators of the macro node tree: typed expression readers that
 * raise script errors for bad indexes, division by zero and failed variant conversions, the
 * statements for loops, case, try/except/finally and raise, and the call machinery. A call goes
 * through TCallExpr::Invoke, which lays out the routine, pushes a frame on TExec::Frames and fills
 * its parameter slots, then hands it to RunRoutine. RunRoutine installs the frame in
 * TExec::Display at the routine's level for the body's duration. Storage growth is charged to
 * TExec, and Remeasure recomputes the bound whenever charges pass the current slack.
 */
#include "macros/PasNodes.h"
#include "engine/server/TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qm::pas {

namespace {

// Indexed by TExceptClass, so the order must match the enum; FindExceptClass returns positions in
// this table.
const char* const kExceptClassNames[ecCount] = {
    "Exception", "EConvertError", "EDivByZero",     "ERangeError",  "EInOutError",
    "EOleError", "EVariantError", "EStackOverflow", "EDialogError",
};

// Reached only when a node is asked for a kind of value its static type does not give, so it is
// reported as the base Exception class.
[[noreturn]] void Internal(TPos pos, const char* what) {
    TExec::Fail(pos, ecException, std::string("Internal error: ") + what);
}

// For example, i=12 with bounds 1..10 gives "Index 12 out of range 1..10".
std::string RangeMessage(int64_t i, int64_t lo, int64_t hi) {
    return "Index " + std::to_string(i) + " out of range " + std::to_string(lo) + ".." + std::to_string(hi);
}

// Enum and Set never arrive here, because TToVariantExpr tags them Integer; Void and any other tag
// read as "Empty".
const char* VariantKindName(TKind k) {
    switch (k) {
        case TKind::Integer: return "Integer";
        case TKind::Real: return "Double";
        case TKind::Boolean: return "Boolean";
        case TKind::Char: return "Char";
        case TKind::String: return "String";
        default: return "Empty";
    }
}

}  // namespace

const char* ExceptClassName(int cls) {
    return cls >= 0 && cls < ecCount ? kExceptClassNames[cls] : "Exception";
}

// Matching goes through SameAsciiText and returns the first matching index.
int FindExceptClass(std::string_view name) {
    for (int i = 0; i < ecCount; ++i)
        if (SameAsciiText(kExceptClassNames[i], name)) return i;
    return -1;
}

// ---------------------------------------------------------------- expressions

int64_t TExpr::EvalInt(TExec&) {
    // Each node overrides only the readers its static type needs; these defaults fire when a
    // caller picks the wrong reader.
    Internal(Pos, "no ordinal value");
}
double TExpr::EvalReal(TExec&) {
    Internal(Pos, "no real value");
}
std::string TExpr::EvalStr(TExec&) {
    Internal(Pos, "no string value");
}

// Dispatches on the static type: ordinal-like kinds, including Set, travel in I. Void leaves out
// untouched, as a procedure call does. Record, array and variant nodes must override this or reach
// Internal.
void TExpr::EvalValue(TExec& ex, TValue& out) {
    switch (Type->Kind) {
        case TKind::Integer:
        case TKind::Boolean:
        case TKind::Char:
        case TKind::Enum:
        case TKind::Set: out.I = EvalInt(ex); break;
        case TKind::Real: out.R = EvalReal(ex); break;
        case TKind::String: out.S = EvalStr(ex); break;
        case TKind::Void: break;
        default: Internal(Pos, "no value");
    }
}

std::string TConstExpr::EvalStr(TExec&) {
    // A Char constant keeps its code in V.I, so it becomes a one-byte string.
    if (Type->Kind == TKind::Char) return std::string(1, static_cast<char>(V.I));
    return V.S;
}

void TConstExpr::AppendTo(TExec& ex, std::string& out) {
    if (Type->Kind == TKind::Char) {
        // The length is checked before appending, so an oversized result fails before the string
        // grows.
        ex.CheckLength(out.size() + 1, Pos);
        out += static_cast<char>(V.I);
    } else {
        ex.CheckLength(out.size() + V.S.size(), Pos);
        out += V.S;
    }
}

const std::string& TConstExpr::StrRef(TExec& ex, std::string& tmp) {
    // A Char has no string storage to point at, so it goes through tmp; a String returns V.S
    // itself and is not copied.
    if (Type->Kind == TKind::Char) {
        tmp = EvalStr(ex);
        return tmp;
    }
    return V.S;
}

std::string TLValueExpr::EvalStr(TExec& ex) {
    const TValue* v = EvalRef(ex);
    if (Type->Kind == TKind::Char) return std::string(1, static_cast<char>(v->I));
    return v->S;
}

void TLValueExpr::AppendTo(TExec& ex, std::string& out) {
    const TValue* v = EvalRef(ex);
    if (Type->Kind == TKind::Char) {
        ex.CheckLength(out.size() + 1, Pos);
        out += static_cast<char>(v->I);
    } else {
        ex.CheckLength(out.size() + v->S.size(), Pos);
        out += v->S;
    }
}

TValue* TArrayIndexExpr::EvalRef(TExec& ex) {
    // The index is evaluated and checked before Base; with bounds 5..9, i=7 selects element 7-5=2.
    int64_t i = Index->EvalInt(ex);
    if (i < Low || i > High) TExec::Fail(Index->Pos, ecRangeError, RangeMessage(i, Low, High));
    return &Base->EvalRef(ex)->A[static_cast<size_t>(i - Low)];
}

TValue TArrayIndexOfValueExpr::Take(TExec& ex) {
    TValue v;
    // Unlike TArrayIndexExpr, the whole base value is built first, then the element is moved out
    // of that temporary.
    Base->EvalValue(ex, v);
    int64_t i = Index->EvalInt(ex);
    if (i < Low || i > High) TExec::Fail(Index->Pos, ecRangeError, RangeMessage(i, Low, High));
    return std::move(v.A[static_cast<size_t>(i - Low)]);
}

int64_t TStrIndexExpr::EvalInt(TExec& ex) {
    std::string tmp;
    const std::string& s = Base->StrRef(ex, tmp);
    int64_t i = Index->EvalInt(ex);
    // Indexes are 1-based against the current length, so an empty string rejects every index.
    if (i < 1 || i > static_cast<int64_t>(s.size()))
        TExec::Fail(Index->Pos, ecRangeError, RangeMessage(i, 1, static_cast<int64_t>(s.size())));
    // The byte is read as unsigned, so characters above 127 give 128..255 and never a negative
    // code.
    return static_cast<unsigned char>(s[static_cast<size_t>(i - 1)]);
}

int64_t TIntDivExpr::EvalInt(TExec& ex) {
    int64_t a = A->EvalInt(ex);
    int64_t b = B->EvalInt(ex);
    if (b == 0) TExec::Fail(Pos, ecDivByZero, "Division by zero");
    // a / -1 is computed as unsigned negation because INT64_MIN / -1 overflows in C++; here
    // INT64_MIN div -1 wraps to INT64_MIN, and any mod -1 is 0.
    if (b == -1) return Mod ? 0 : static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    // C++ truncates toward zero: -7 div 2 = -3 and -7 mod 2 = -1.
    return Mod ? a % b : a / b;
}

double TRealDivExpr::EvalReal(TExec& ex) {
    double a = A->EvalReal(ex);
    double b = B->EvalReal(ex);
    // Real division by zero raises a script error instead of yielding an infinity or NaN.
    if (b == 0) TExec::Fail(Pos, ecDivByZero, "Division by zero");
    return a / b;
}

void TToVariantExpr::EvalValue(TExec& ex, TValue& out) {
    A->EvalValue(ex, out);
    TKind k = A->Type->Kind;
    if (k == TKind::Variant) return;
    // A Variant source keeps its own tag; Enum and Set values are tagged Integer, so a variant
    // only ever carries the kinds VariantKindName names.
    out.Tag = (k == TKind::Enum || k == TKind::Set) ? TKind::Integer : k;
}

// Converts by target kind; an empty (Void) variant becomes 0, and any pairing not listed raises
// EVariantError naming both types.
TValue TFromVariantExpr::Convert(TExec& ex) {
    TValue v;
    A->EvalValue(ex, v);
    TValue r;
    auto fail = [&]() {
        TExec::Fail(Pos, ecVariantError,
                    std::string("Could not convert variant of type (") + VariantKindName(v.Tag) + ") into type (" +
                        TypeName(Type) + ")");
    };
    switch (Type->Kind) {
        // A String target accepts every tag through ValueToText with the builtin Variant type.
        case TKind::String: r.S = ValueToText(&Builtin().Variant, v); break;
        case TKind::Real:
            if (v.Tag == TKind::Real)
                r.R = v.R;
            else if (v.Tag == TKind::Integer || v.Tag == TKind::Boolean)
                r.R = static_cast<double>(v.I);
            else if (v.Tag == TKind::Void)
                r.R = 0;
            else if (v.Tag == TKind::String) {
                char* end = nullptr;
                r.R = std::strtod(v.S.c_str(), &end);
                // strtod must consume the whole text: "1.5" converts, while "1.5x" and "" fail;
                // leading whitespace is skipped by strtod.
                if (v.S.empty() || *end) fail();
            } else
                fail();
            break;
        case TKind::Integer:
        case TKind::Boolean:
        case TKind::Char:
            if (v.Tag == TKind::Integer || v.Tag == TKind::Boolean || v.Tag == TKind::Char)
                r.I = v.I;
            else if (v.Tag == TKind::Real)
                r.I = std::llround(v.R);
            else if (v.Tag == TKind::Void)
                r.I = 0;
            else if (v.Tag == TKind::String && Type->Kind == TKind::Char && v.S.size() == 1)
                r.I = static_cast<unsigned char>(v.S[0]);
            else if (v.Tag == TKind::String && Type->Kind == TKind::Boolean &&
                     (SameAsciiText(v.S, "true") || SameAsciiText(v.S, "false")))
                r.I = SameAsciiText(v.S, "true");
            else if (v.Tag == TKind::String && Type->Kind == TKind::Integer) {
                char* end = nullptr;
                r.I = std::strtoll(v.S.c_str(), &end, 10);
                if (v.S.empty() || *end) fail();
            } else
                fail();
            // Booleans are normalised, so an integer 5 becomes 1.
            if (Type->Kind == TKind::Boolean) r.I = r.I != 0;
            break;
        default: fail();
    }
    return r;
}

int64_t TInSetExpr::EvalInt(TExec& ex) {
    int64_t x = X->EvalInt(ex);
    // Entries are tested in order and the first hit returns; a high bound is evaluated only once
    // its low bound is checked. For x=4 in [1, 3..5], 1 fails and 3..5 matches.
    for (auto& [lo, hi] : Ranges) {
        int64_t a = lo->EvalInt(ex);
        if (hi ? (x >= a && x <= hi->EvalInt(ex)) : x == a) return 1;
    }
    return 0;
}

template <class F>
auto TCallExpr::Invoke(TExec& ex, F&& take) {
    ex.Step(Pos);
    TRoutine& r = *Routine;
    r.Layout();
    // Records and arrays are charged here, before PushFrame allocates them.
    if (r.AggregateBytes) ex.Charge(r.AggregateBytes, Pos);
    struct TFrameGuard {
        TFrameStack& Stack;
        TFrameStack::TMark Mark;
        ~TFrameGuard() { Stack.Release(Mark); }
    } g{ex.Frames, ex.Frames.Mark()};
    TValue* frame = r.PushFrame(ex.Frames);
    for (size_t i = 0; i < Args.size(); ++i) {
        const TParamInfo& p = r.Params[i];
        TValue& slot = frame[p.Slot];
        if (p.ByRef()) {
            // var and out parameters store the caller's address, so such arguments must give a
            // non-null EvalRef.
            slot.P = Args[i]->EvalRef(ex);
            continue;
        }
        switch (p.Type->Kind) {
            case TKind::Integer:
            case TKind::Boolean:
            case TKind::Char:
            case TKind::Enum:
            case TKind::Set: slot.I = Args[i]->EvalInt(ex); break;
            case TKind::Real: slot.R = Args[i]->EvalReal(ex); break;
            case TKind::String:
                slot.S = Args[i]->EvalStr(ex);
                ex.Charge(slot.S.size(), Pos);
                break;
            default:
                Args[i]->EvalValue(ex, slot);
                // Records, arrays and variants are charged for what they hold beyond the TValue
                // itself.
                ex.Charge(Footprint(slot) - sizeof(TValue), Pos);
                break;
        }
    }
    RunRoutine(ex, r, frame, Pos);
    return take(frame);
}

int64_t TCallExpr::EvalInt(TExec& ex) {
    return Invoke(ex, [this](TValue* f) { return f[Routine->ResultSlot].I; });
}
double TCallExpr::EvalReal(TExec& ex) {
    return Invoke(ex, [this](TValue* f) { return f[Routine->ResultSlot].R; });
}
std::string TCallExpr::EvalStr(TExec& ex) {
    return Invoke(ex, [this](TValue* f) { return std::move(f[Routine->ResultSlot].S); });
}
void TCallExpr::EvalValue(TExec& ex, TValue& out) {
    Invoke(ex, [&](TValue* f) {
        // A procedure has ResultSlot -1, so out stays as it was.
        if (Routine->ResultSlot >= 0) out = std::move(f[Routine->ResultSlot]);
    });
}

void TOleMemberExpr::Fail(TExec& ex) {
    TValue v;
    // The base is still evaluated so its side effects and errors come before the automation error.
    Base->EvalValue(ex, v);
    TExec::Fail(Pos, ecOleError,
                "COM automation is not available on this platform: the Variant holds no "
                "automation object for '" +
                    Member + "'");
}

// ----------------------------------------------------------------- statements

TFlow TAssignCharStmt::Exec(TExec& ex) {
    // Source, index and target are evaluated in that order; the check is against the current
    // length, so s[i] := c never extends s.
    int64_t c = Source->EvalInt(ex);
    int64_t i = Index->EvalInt(ex);
    std::string& s = Target->EvalRef(ex)->S;
    if (i < 1 || i > static_cast<int64_t>(s.size()))
        TExec::Fail(Index->Pos, ecRangeError, RangeMessage(i, 1, static_cast<int64_t>(s.size())));
    s[static_cast<size_t>(i - 1)] = static_cast<char>(c);
    return TFlow::Normal;
}

TFlow TCallStmt::Exec(TExec& ex) {
    TValue discard;
    // A function called as a statement has its result thrown away here.
    Call->EvalValue(ex, discard);
    return TFlow::Normal;
}

TFlow TForStmt::Exec(TExec& ex) {
    int64_t a = From->EvalInt(ex);
    int64_t b = To->EvalInt(ex);
    TValue* v = Var->EvalRef(ex);
    // Both bounds are read once before the loop; an empty range returns without assigning the
    // variable.
    if (Downto ? a < b : a > b) return TFlow::Normal;
    // The loop stops by comparing i with b after each pass, so a bound at INT64_MAX never makes i
    // overflow; 1 to 3 runs the body for 1, 2 and 3.
    for (int64_t i = a;; Downto ? --i : ++i) {
        ex.Step(Pos);
        // The variable is rewritten from i on each pass, so the body changing it does not alter
        // the iteration count; Continue falls through to the i == b test.
        v->I = i;
        if (Body) {
            TFlow f = Body->Exec(ex);
            if (f == TFlow::Break) break;
            if (f == TFlow::Exit) return f;
        }
        if (i == b) break;
    }
    return TFlow::Normal;
}

TFlow TCaseStmt::Exec(TExec& ex) {
    if (OnStrings) {
        std::string tmp;
        const std::string& s = Selector->StrRef(ex, tmp);
        // Branches and labels are tried in order, and strings compare exactly, byte for byte.
        for (const TBranch& b : Branches)
            for (const std::string& label : b.Strings)
                if (label == s) return b.Body ? b.Body->Exec(ex) : TFlow::Normal;
    } else {
        int64_t v = Selector->EvalInt(ex);
        for (const TBranch& b : Branches)
            for (auto& [lo, hi] : b.Ranges)
                if (v >= lo && v <= hi) return b.Body ? b.Body->Exec(ex) : TFlow::Normal;
    }
    return Else ? Else->Exec(ex) : TFlow::Normal;
}

TFlow TTryExceptStmt::Exec(TExec& ex) {
    try {
        return Body ? Body->Exec(ex) : TFlow::Normal;
    } catch (const TScriptError& caught) {
        // Handler bodies reach this copy through ex.Handling, which is what a bare raise rethrows.
        const TScriptError err = caught;
        struct THandling {
            TExec& Ex;
            THandling(TExec& e, const TScriptError* err) : Ex(e) { Ex.Handling.push_back(err); }
            ~THandling() { Ex.Handling.pop_back(); }
        };
        for (const THandler& h : Handlers) {
            // Only an exact class or a base Exception handler matches; the first matching handler
            // runs.
            if (h.Class != ecException && h.Class != err.Class) continue;
            // A named handler receives the message and class as an Exception-tagged value, with
            // the message charged as stored bytes.
            if (h.Slot >= 0) {
                TValue& slot = ex.Display[h.Level][h.Slot];
                ex.Charge(err.Message.size(), h.Body ? h.Body->Pos : Pos);
                slot.S = err.Message;
                slot.I = err.Class;
                slot.Tag = TKind::Exception;
            }
            THandling handling(ex, &err);
            return h.Body ? h.Body->Exec(ex) : TFlow::Normal;
        }
        // With handlers but none matching and no else, the error propagates; a plain except with
        // no statements swallows it.
        if (!Handlers.empty() && !Else) throw;
        THandling handling(ex, &err);
        return Else ? Else->Exec(ex) : TFlow::Normal;
    }
}

TFlow TTryFinallyStmt::Exec(TExec& ex) {
    TFlow f;
    try {
        f = Body ? Body->Exec(ex) : TFlow::Normal;
    } catch (...) {
        if (Finally) Finally->Exec(ex);
        throw;
    }
    TFlow g = Finally ? Finally->Exec(ex) : TFlow::Normal;
    // A Break or Exit from the finally part overrides the body's flow.
    return g != TFlow::Normal ? g : f;
}

TFlow TRaiseStmt::Exec(TExec& ex) {
    // A bare raise rethrows the innermost exception being handled.
    if (!Exception) {
        if (ex.Handling.empty())
            TExec::Fail(Pos, ecException, "'raise' without an exception outside an exception handler");
        throw *ex.Handling.back();
    }
    TValue v;
    Exception->EvalValue(ex, v);
    // The class comes from v.I and the message from v.S, as TExceptionCreateExpr fills them.
    throw TScriptError{static_cast<int>(v.I), std::move(v.S), Pos};
}

// ------------------------------------------------------------------- routines

size_t TFrameStack::Footprint() const {
    size_t n = 0;
    // Every chunk is walked to its full size, including slots above Top kept for reuse.
    for (size_t c = 0; c < Chunks.size(); ++c)
        for (size_t i = 0; i < Sizes[c]; ++i) n += pas::Footprint(Chunks[c][i]);
    return n;
}

void TExec::Remeasure(size_t incoming, TPos pos) {
    // Without Measure, the estimate is the last measure plus all charges since; Charged then
    // restarts from the incoming bytes.
    Measured = Measure ? Measure() : Measured + Charged;
    Charged = incoming;
    // The second test is written as a subtraction so that Measured + incoming cannot overflow.
    if (Measured > Limits.TotalBytes || incoming > Limits.TotalBytes - Measured)
        throw TLimitExceeded{TLimitKind::Memory, pos};
    // Measuring costs a walk over everything held: near the bound it happens
    // often, but never more often than every 1/64 of the bound.
    Slack = std::max(Limits.TotalBytes - Measured - incoming, Limits.TotalBytes / 64);
}

// Moves to the chunk after the current one, or chunk 0 on first use; a chunk too small for n slots
// is replaced, with at least 4096 slots.
void TFrameStack::NextChunk(size_t n) {
    size_t next = Chunks.empty() ? 0 : Chunk + 1;
    if (next == Chunks.size()) {
        Chunks.emplace_back();
        Sizes.push_back(0);
    }
    if (Sizes[next] < n) {  // chunks past the current one hold no live frame
        size_t size = std::max<size_t>(n, 4096);
        Chunks[next] = std::make_unique<TValue[]>(size);
        Sizes[next] = size;
    }
    Chunk = next;
    Top = 0;
}

void TRoutine::Layout() {
    // Equal sizes mean the layout is done; a routine with no slots returns here at once.
    if (Reset.size() == Slots.size()) return;
    Reset.assign(Slots.size(), srScalar);
    AggregateBytes = 0;
    for (size_t i = 0; i < Slots.size(); ++i) {
        const TType* t = Slots[i];
        // A null slot type marks a by-reference slot, which is reset to a null pointer.
        Reset[i] = !t                                                    ? srRef
                   : t->Kind == TKind::Record || t->Kind == TKind::Array ? srAggregate
                   : t->Kind == TKind::String || t->Kind == TKind::Variant || t->Kind == TKind::Exception
                       ? srString
                       : srScalar;
    }
    for (const TParamInfo& p : Params)
        if (!p.ByRef()) Reset[static_cast<size_t>(p.Slot)] = srParam;
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Reset[i] == srAggregate) AggregateBytes = std::min(AggregateBytes, SIZE_MAX / 2) + std::min(InitBytes(Slots[i]), SIZE_MAX / 2);
}

// Slots may hold values from earlier calls; strings are cleared, keeping their buffers, and tagged
// Void so a reused Variant slot reads as empty.
TValue* TRoutine::PushFrame(TFrameStack& stack) {
    Layout();
    TValue* f = stack.Push(Slots.size());
    for (size_t i = 0; i < Reset.size(); ++i) {
        TValue& v = f[i];
        switch (Reset[i]) {
            case srScalar: v.I = 0; break;
            case srString:
                v.I = 0;
                v.Tag = TKind::Void;
                v.S.clear();
                break;
            case srAggregate: InitValue(Slots[i], v); break;
            case srRef: v.P = nullptr; break;
            case srParam: break;
        }
    }
    return f;
}

void RunRoutine(TExec& ex, const TRoutine& r, TValue* frame, TPos callPos) {
    // The depth bound is checked first, then a local's address is compared against StackLimit,
    // failing when it lies below that address.
    if (ex.Depth >= kMaxCallDepth)
        TExec::Fail(callPos, ecStackOverflow,
                    "Stack overflow: more than " + std::to_string(kMaxCallDepth) + " nested calls");
    char probe;
    if (ex.StackLimit && reinterpret_cast<uintptr_t>(&probe) < reinterpret_cast<uintptr_t>(ex.StackLimit))
        TExec::Fail(callPos, ecStackOverflow, "Stack overflow");
    // The guard restores the previous frame of this level, so after a recursive call returns, the
    // caller's variables at that level are visible again, even if the call threw.
    struct TGuard {
        TExec& Ex;
        int Level;
        TValue* Saved;
        ~TGuard() {
            Ex.Display[Level] = Saved;
            --Ex.Depth;
        }
    } g{ex, r.Level, ex.Display[r.Level]};
    ++ex.Depth;
    ex.Display[r.Level] = frame;
    // The body's flow result is dropped, so an Exit ends only this routine.
    if (r.Body) r.Body->Exec(ex);
}

}  // namespace qm::pas
