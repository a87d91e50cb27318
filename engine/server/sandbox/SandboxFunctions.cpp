// The built-in functions of the T-SQL executor, by name with their arities.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// ---- built-in functions -----------------------------------------------------

using TFunctionFn = TValue (*)(TRunner& r, TExpr& e, const TRowCtx* ctx);

// One row of the lookup table. FindFunction checks a call's argument count against MinArgs and
// MaxArgs before Fn runs, so each Fn may index e.Args up to MinArgs-1 without a bounds check.
struct TFunctionDef {
    std::string_view Name;  // upper case
    int MinArgs = 0;
    int MaxArgs = 0;  // -1: any number
    TFunctionFn Fn = nullptr;
};

// Conversion targets for arguments. kText is NVarChar, so converting a value to text keeps every
// character.
const TSqlType kText{TBase::NVarChar, 0, 0, 0};
const TSqlType kInt{TBase::Int, 0, 0, 0};
const TSqlType kBigInt{TBase::BigInt, 0, 0, 0};

// Evaluates the i-th argument expression afresh on each call, in the row context given. It does no
// bounds check and relies on the arity check in FindFunction.
TValue Arg(TRunner& r, TExpr& e, const TRowCtx* ctx, size_t i) {
    return r.Eval(*e.Args[i], ctx);
}
TValue TextArg(TRunner& r, TExpr& e, const TRowCtx* ctx, size_t i) {
    return Convert(Arg(r, e, ctx, i), kText, true);
}

// Returns NULL both for a NULL name and when the runner finds no object (id 0), never the id 0
// itself.
TValue FnObjectId(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue v = TextArg(r, e, ctx, 0);
    if (v.Null) return TValue();
    const int id = r.ObjectId(v.S, nullptr);
    return id ? TValue::MakeInt(id) : TValue();
}

// The property name is matched by the runner; the id is widened to bigint first, so an int or a
// numeric-text id both work.
TValue FnObjectProperty(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue id = Arg(r, e, ctx, 0), p = TextArg(r, e, ctx, 1);
    if (id.Null || p.Null) return TValue();
    return r.ObjectProperty(Convert(id, kBigInt, false).I, p.S);
}

TValue FnObjectName(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue id = Arg(r, e, ctx, 0);
    // Without a current database there is nothing to search, so the result is NULL rather than an
    // error.
    if (id.Null || r.S.CurrentDb.empty()) return TValue();
    const TObjectEntry* o = r.CurrentDb().FindObjectById(static_cast<int>(Convert(id, kBigInt, false).I));
    return o ? TValue::MakeString(o->Name, true) : TValue();
}

// Any argument is ignored: DB_NAME(7) also names the current database, or "master" when none is
// set.
TValue FnDbName(TRunner& r, TExpr&, const TRowCtx*) {
    if (r.S.CurrentDb.empty()) return TValue::MakeString("master", true);
    return TValue::MakeString(r.CurrentDb().Schema.Name, true);
}

// Always the same smallint, whatever argument DB_ID was given.
TValue FnDbId(TRunner&, TExpr&, const TRowCtx*) {
    return TValue::MakeInt(5, TBase::SmallInt);
}
TValue FnUserName(TRunner&, TExpr&, const TRowCtx*) {
    return TValue::MakeString("dbo", true);
}
TValue FnLoginName(TRunner&, TExpr&, const TRowCtx*) {
    return TValue::MakeString("sa", true);
}
TValue FnHostName(TRunner&, TExpr&, const TRowCtx*) {
    return TValue::MakeString("sandbox", true);
}
TValue FnAppName(TRunner&, TExpr&, const TRowCtx*) {
    return TValue::MakeString("Quillmere", true);
}
// GETDATE, NEWID and SCOPE_IDENTITY give values a replay of the text would
// draw afresh.
TValue FnGetDate(TRunner& r, TExpr&, const TRowCtx*) {
    // Marks the session so a replay knows this text's results cannot be reproduced.
    // CURRENT_TIMESTAMP and GETUTCDATE map here too and give the same local value.
    r.S.Unrepeatable = true;
    return CurrentDateTime();
}

TValue FnNewId(TRunner& r, TExpr&, const TRowCtx*) {
    r.S.Unrepeatable = true;
    TValue g;
    g.Type = TBase::UniqueIdentifier;
    g.Null = false;
    g.S = NewGuidText();
    return g;
}

// The second argument is evaluated only when the first is NULL.
TValue FnIsNull(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    return a.Null ? Arg(r, e, ctx, 1) : a;
}

TValue FnCoalesce(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    // Evaluation stops at the first non-NULL argument, so later arguments are never evaluated.
    // With zero arguments the result is an untyped NULL.
    for (size_t i = 0; i < e.Args.size(); ++i) {
        TValue a = Arg(r, e, ctx, i);
        if (!a.Null) return a;
    }
    return TValue();
}

TValue FnNullIf(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0), b = Arg(r, e, ctx, 1);
    // Equal non-NULL values give a NULL that keeps a's type. Any NULL operand returns a unchanged.
    if (!a.Null && !b.Null && Compare(a, b) == 0) return TValue::MakeNull(a.Type);
    return a;
}

// Trailing spaces are dropped before counting characters, leading ones are kept: LEN('  ab  ') is
// 4.
TValue FnLen(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return TValue();
    std::string s = Convert(a, kText, true).S;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return TValue::MakeInt(static_cast<int64_t>(CharCount(s)));
}

TValue FnDataLength(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return TValue();
    // Unicode strings count two bytes per character, so DATALENGTH(N'abc') is 6. Other strings and
    // binaries count their stored bytes. Any other type falls back to LEN of its text form, which
    // evaluates the argument a second time.
    if (CategoryOf(a.Type) == TCategory::String)
        return TValue::MakeInt(static_cast<int64_t>(IsUnicode(a.Type) ? CharCount(a.S) * 2 : a.S.size()));
    if (CategoryOf(a.Type) == TCategory::Binary) return TValue::MakeInt(static_cast<int64_t>(a.S.size()));
    return FnLen(r, e, ctx);
}

template <int Which>  // 0 UPPER, 1 LOWER, 2 LTRIM, 3 RTRIM
TValue FnCase(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return a;
    const bool uni = IsUnicode(a.Type);
    std::string s = Convert(a, kText, true).S;
    if (Which == 0)
        for (auto& c : s) c = AsciiUpper(c);
    else if (Which == 1)
        for (auto& c : s) c = AsciiLower(c);
    else if (Which == 2)
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    else
        while (!s.empty() && s.back() == ' ') s.pop_back();
    return TValue::MakeString(std::move(s), uni);
}

template <bool Unicode>
TValue FnChar(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return TValue();
    // Codes outside 0..255 (CHAR) or 0..65535 (NCHAR) give NULL. The code is then written as UTF-8
    // of one to three bytes: 233 becomes 0xC3 0xA9.
    const int64_t c = Convert(a, kInt, false).I;
    if (c < 0 || c > (Unicode ? 65535 : 255)) return TValue();
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return TValue::MakeString(std::move(s), Unicode);
}

// SPACE(n) and REPLICATE(text, n).
TValue Repeat(const std::string& unit, bool unicode, const TValue& n) {
    if (n.Null) return TValue();
    const int64_t count = Convert(n, kInt, false).I;
    if (count < 0) return TValue();
    // Results of the non-max types end at 8,000 bytes, as on SQL Server.
    const size_t cap = unicode ? 4000 : 8000;
    const size_t unitChars = CharCount(unit);
    std::string s;
    if (unitChars > 0) {
        // The loop stops after count units or once cap characters are reached, and any overshoot
        // is cut to the cap. REPLICATE('abc', 3000) appends 2667 units (8001 characters), then
        // trims to 8000. A count of 0 or an empty unit gives an empty string.
        const auto whole = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(cap)));
        for (size_t i = 0, chars = 0; i < whole && chars < cap; ++i, chars += unitChars) s += unit;
        if (CharCount(s) > cap) s = std::string(CharPrefix(s, cap));
    }
    return TValue::MakeString(std::move(s), unicode);
}

TValue FnSpace(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    return Repeat(" ", false, Arg(r, e, ctx, 0));
}

TValue FnReplicate(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue u = Arg(r, e, ctx, 0);
    if (u.Null) return TValue();
    return Repeat(Convert(u, kText, true).S, IsUnicode(u.Type), Arg(r, e, ctx, 1));
}

// SUBSTRING(s, start, length), LEFT(s, n), RIGHT(s, n) by characters.
template <int Which>  // 0 SUBSTRING, 1 LEFT, 2 RIGHT
TValue FnPart(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    // The text is converted to Unicode first, so positions count characters, not bytes.
    TValue a = TextArg(r, e, ctx, 0);
    if (a.Null) return a;
    const size_t n = CharCount(a.S);
    int64_t start = 1, len = 0;
    if (Which == 0) {
        start = Convert(Arg(r, e, ctx, 1), kInt, false).I;
        len = Convert(Arg(r, e, ctx, 2), kInt, false).I;
    } else {
        len = Convert(Arg(r, e, ctx, 1), kInt, false).I;
        if (Which == 2) start = static_cast<int64_t>(n) - len + 1;
    }
    // The range [from, to) is clipped to 1..n+1. SUBSTRING('hello', 2, 3) gives from 2, to 5,
    // which is 'ell'. SUBSTRING('hello', 0, 3) keeps only 'he'. RIGHT('hello', 2) sets start 4,
    // which is 'lo'. A length beyond n returns the whole string.
    int64_t from = std::max<int64_t>(start, 1), to = std::min<int64_t>(start + len, static_cast<int64_t>(n) + 1);
    if (to <= from) return TValue::MakeString("", IsUnicode(a.Type));
    const std::string_view head = CharPrefix(a.S, static_cast<size_t>(from - 1));
    const std::string_view rest = std::string_view(a.S).substr(head.size());
    return TValue::MakeString(std::string(CharPrefix(rest, static_cast<size_t>(to - from))), true);
}

TValue FnAbs(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return a;
    // Only negative numbers of the three numeric categories are negated. Other types are returned
    // as they came.
    if ((CategoryOf(a.Type) == TCategory::Integer && a.I < 0) || (CategoryOf(a.Type) == TCategory::Exact && a.N < 0) ||
        (CategoryOf(a.Type) == TCategory::Approx && a.F < 0))
        TRunner::Negate(a);
    return a;
}

TValue FnRound(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue a = Arg(r, e, ctx, 0), len = Arg(r, e, ctx, 1);
    // A third argument that is non-zero truncates instead of rounding. When it is absent, or NULL,
    // the value is rounded.
    const TValue how = e.Args.size() == 3 ? Arg(r, e, ctx, 2) : TValue::MakeInt(0);
    if (a.Null || len.Null) return TValue::MakeNull(a.Type);
    const int64_t n = Convert(len, kInt, false).I;
    const bool cut = !how.Null && Convert(how, kInt, false).I != 0;
    TValue v = a;
    // Text is converted to float(53) before rounding. The digit count is clamped to -100..100 so a
    // huge length cannot overflow the int passed to Round.
    if (CategoryOf(v.Type) == TCategory::String) v = Convert(v, TSqlType{TBase::Float, 0, 53, 0}, false);
    return Round(v, static_cast<int>(std::clamp<int64_t>(n, -100, 100)), cut);
}

TValue FnIsNumeric(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue a = Arg(r, e, ctx, 0);
    // NULL gives 0, not NULL. Numeric types give 1. Text is judged by IsNumericText, and every
    // other type gives 0.
    if (a.Null) return TValue::MakeInt(0);
    const TCategory c = CategoryOf(a.Type);
    if (c == TCategory::Integer || c == TCategory::Exact || c == TCategory::Approx) return TValue::MakeInt(1);
    return TValue::MakeInt(c == TCategory::String && IsNumericText(a.S) ? 1 : 0);
}

TValue FnIsDate(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue a = Arg(r, e, ctx, 0);
    if (a.Null) return TValue::MakeInt(0);
    const TCategory c = CategoryOf(a.Type);
    if (c == TCategory::Date) return TValue::MakeInt(1);
    return TValue::MakeInt(c == TCategory::String && IsDateText(a.S) ? 1 : 0);
}

TValue FnScopeIdentity(TRunner& r, TExpr&, const TRowCtx*) {
    r.S.Unrepeatable = true;
    return r.S.LastIdentity;
}

TValue FnIdentCurrent(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    const TValue n = TextArg(r, e, ctx, 0);
    TDatabase* db = nullptr;
    // ObjectId also reports the database that holds the name. The table is then found there by the
    // last part of the name.
    if (n.Null || !r.ObjectId(n.S, &db) || !db) return TValue();
    const int ti = db->FindTable(TRunner::SplitName(n.S).back());
    if (ti < 0) return TValue();
    const auto& data = db->TableData(ti);
    for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns)
        if (c.Identity) return TValue::MakeExact(data.IdentityUsed ? data.IdentityCurrent : c.IdentitySeed, 0);
    return TValue();
}

// COUNT is an aggregate of a query's only item; anywhere else it is unknown.
TValue FnCount(TRunner&, TExpr&, const TRowCtx*) {
    // Reached only when COUNT is called as an ordinary function. The table entry lets it pass the
    // arity check so this message is the one raised.
    throw TSqlError(195, 15, 10, "'count' is not a recognized function name.");
}

// By name, in order.
constexpr TFunctionDef kFunctions[] = {
    {"ABS", 1, 1, FnAbs},
    {"APP_NAME", 0, 0, FnAppName},
    {"CHAR", 1, 1, FnChar<false>},
    {"COALESCE", 0, -1, FnCoalesce},
    {"COUNT", 1, 1, FnCount},
    {"CURRENT_TIMESTAMP", 0, 0, FnGetDate},
    {"CURRENT_USER", 0, 0, FnUserName},
    {"DATALENGTH", 1, 1, FnDataLength},
    {"DB_ID", 0, 1, FnDbId},
    {"DB_NAME", 0, 1, FnDbName},
    {"GETDATE", 0, 0, FnGetDate},
    {"GETUTCDATE", 0, 0, FnGetDate},
    {"HOST_NAME", 0, 0, FnHostName},
    {"IDENT_CURRENT", 1, 1, FnIdentCurrent},
    {"ISDATE", 1, 1, FnIsDate},
    {"ISNULL", 2, 2, FnIsNull},
    {"ISNUMERIC", 1, 1, FnIsNumeric},
    {"LEFT", 2, 2, FnPart<1>},
    {"LEN", 1, 1, FnLen},
    {"LOWER", 1, 1, FnCase<1>},
    {"LTRIM", 1, 1, FnCase<2>},
    {"NCHAR", 1, 1, FnChar<true>},
    {"NEWID", 0, 0, FnNewId},
    {"NULLIF", 2, 2, FnNullIf},
    {"OBJECTPROPERTY", 2, 2, FnObjectProperty},
    {"OBJECT_ID", 1, 1, FnObjectId},
    {"OBJECT_NAME", 1, 1, FnObjectName},
    {"REPLICATE", 2, 2, FnReplicate},
    {"RIGHT", 2, 2, FnPart<2>},
    {"ROUND", 2, 3, FnRound},
    {"RTRIM", 1, 1, FnCase<3>},
    {"SCOPE_IDENTITY", 0, 0, FnScopeIdentity},
    {"SESSION_USER", 0, 0, FnUserName},
    {"SPACE", 1, 1, FnSpace},
    {"SUBSTRING", 3, 3, FnPart<0>},
    {"SUSER_NAME", 0, 1, FnLoginName},
    {"SUSER_SNAME", 0, 1, FnLoginName},
    {"SYSTEM_USER", 0, 0, FnLoginName},
    {"UPPER", 1, 1, FnCase<0>},
    {"USER", 0, 0, FnUserName},
    {"USER_NAME", 0, 1, FnUserName},
};

// The function of a call, its arity checked; raises 195 for an unknown name.
const TFunctionDef& FindFunction(const std::string& upperName, size_t args) {
    // lower_bound needs the table sorted by byte order. The static_assert stops a build whose
    // table breaks that order: OBJECTPROPERTY must precede OBJECT_ID, because 'P' sorts before
    // '_'.
    static_assert(std::is_sorted(std::begin(kFunctions), std::end(kFunctions),
                                 [](const TFunctionDef& a, const TFunctionDef& b) { return a.Name < b.Name; }));
    auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), upperName,
                               [](const TFunctionDef& d, const std::string& n) { return d.Name < n; });
    // The name must already be upper case, as table names are. A lower-case name is never found.
    if (it == std::end(kFunctions) || it->Name != upperName)
        throw TSqlError(195, 15, 10, "'" + FoldName(upperName) + "' is not a recognized function name.");
    const auto n = static_cast<int>(args);
    // A MaxArgs of -1 never limits the count. For a fixed arity the message reads "requires 1
    // arguments", and for a range it gives both ends: ROUND with four arguments "requires 2 to 3
    // arguments".
    if (n < it->MinArgs || (it->MaxArgs >= 0 && n > it->MaxArgs))
        throw TSqlError(174, 15, 1,
                        "The " + FoldName(upperName) + " function requires " + std::to_string(it->MinArgs) +
                            (it->MaxArgs == it->MinArgs ? std::string() : " to " + std::to_string(it->MaxArgs)) +
                            " arguments.");
    return *it;
}

TValue CallFunction(TRunner& r, TExpr& e, const TRowCtx* ctx) {
    // e.Function must already hold the entry from FindFunction. Nothing is checked here.
    return e.Function->Fn(r, e, ctx);
}

}  // namespace qm::sandbox::tsql
