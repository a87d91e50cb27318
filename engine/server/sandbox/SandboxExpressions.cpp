// Expressions of the T-SQL executor: parsed into trees, evaluated per row.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

PExpr TRunner::Node(EOp op, size_t begin) {
    auto e = std::make_unique<TExpr>();
    e->Op = op;
    e->Begin = begin;
    return e;
}

// Entry point for a full expression. It holds a TNest on Depth for the whole descent, so each
// re-entry from a parenthesis, an IN list or a function argument counts as one more nesting level.
PExpr TRunner::Expr() {
    TNest nest(Depth);
    return Or();
}

// A left-deep chain of binary operators grows the tree one level per term,
// so their number in one statement bounds the tree's depth.
PExpr TRunner::Binary(EOp op, std::string name, PExpr l, PExpr r) {
    // Binaries is a member and is not reset here, so the count builds up over every binary node
    // this runner parses. Past kMaxBinaries the statement fails with error 8632 before the node is
    // built.
    if (++Binaries > kMaxBinaries)
        throw Err(8632, 17, 2,
                  "Internal error. An expression services limit has been reached. Please look for potentially "
                  "complex expressions in your query, and try to simplify them.");
    // Binary nodes record no source position of their own, so they take 0.
    auto e = Node(op, 0);
    e->Name = std::move(name);
    e->Args.push_back(std::move(l));
    e->Args.push_back(std::move(r));
    return e;
}

// Lowest precedence level: OR binds looser than AND, which binds looser than NOT. The loop makes
// chains left-associative, so a OR b OR c becomes (a OR b) OR c.
PExpr TRunner::Or() {
    PExpr l = And();
    while (IsKw(Tok(), "OR")) {
        ++P;
        PExpr r = And();
        l = Binary(EOp::Or, {}, std::move(l), std::move(r));
    }
    return l;
}

// Same left-deep loop one level tighter. a AND b OR c parses as (a AND b) OR c because Or calls
// And for each operand.
PExpr TRunner::And() {
    PExpr l = NotExpr();
    while (IsKw(Tok(), "AND")) {
        ++P;
        PExpr r = NotExpr();
        l = Binary(EOp::And, {}, std::move(l), std::move(r));
    }
    return l;
}

// NOT recurses into itself, so NOT NOT x stacks two nodes. Each level takes a TNest, so long runs
// of NOT count against the depth guard even though they never reach Binary's counter.
PExpr TRunner::NotExpr() {
    if (AcceptKw("NOT")) {
        TNest nest(Depth);
        auto e = Node(EOp::Not, 0);
        e->Args.push_back(NotExpr());
        return e;
    }
    return Predicate();
}

// Takes at most one comparison, IS [NOT] NULL or [NOT] IN/LIKE/BETWEEN on top of an Additive
// operand. In a = b = c the second = is left unconsumed for the caller.
PExpr TRunner::Predicate() {
    if (AcceptKw("EXISTS")) {
        // While S.RowsOnlyTable is non-empty, subqueries are refused with NotARow. The same check
        // guards scalar subqueries in Primary.
        if (!S.RowsOnlyTable.empty()) throw NotARow();
        ExpectSym("(");
        auto e = Node(EOp::Exists, 0);
        e->Query = Select();
        ExpectSym(")");
        return e;
    }
    PExpr l = Additive();
    const TToken& t = Tok();
    if (t.Kind == TTok::Symbol) {
        const std::string_view s = Raw(t);
        // The operator text is stored in Name as written. Eval treats !> as <= and !< as >=.
        if (s == "=" || s == "<>" || s == "!=" || s == "<" || s == ">" || s == "<=" || s == ">=" || s == "!<" ||
            s == "!>") {
            ++P;
            auto e = Node(EOp::Compare, 0);
            e->Name = std::string(s);
            e->Args.push_back(std::move(l));
            e->Args.push_back(Additive());
            return e;
        }
    }
    if (AcceptKw("IS")) {
        auto e = Node(EOp::IsNull, 0);
        e->Negate = AcceptKw("NOT");
        ExpectKw("NULL");
        e->Args.push_back(std::move(l));
        return e;
    }
    // A two-token look-ahead: NOT is consumed only when IN, LIKE or BETWEEN follows it. Otherwise
    // nothing is taken and the operand returns as it is.
    const bool negate = IsKw(Tok(), "NOT") && (IsKw(Tok(1), "IN") || IsKw(Tok(1), "LIKE") || IsKw(Tok(1), "BETWEEN"));
    if (negate) ++P;
    if (AcceptKw("IN")) {
        auto e = Node(EOp::In, 0);
        e->Negate = negate;
        e->Args.push_back(std::move(l));
        ExpectSym("(");
        // A SELECT right after the parenthesis makes this a subquery IN. Otherwise the list items
        // follow the tested value in Args, so Args[0] is the value and Args[1..] are the
        // candidates, which Eval relies on.
        if (IsKw(Tok(), "SELECT")) {
            e->Query = Select();
        } else {
            do e->Args.push_back(Expr());
            while (AcceptSym(","));
        }
        ExpectSym(")");
        return e;
    }
    if (AcceptKw("LIKE")) {
        auto e = Node(EOp::Like, 0);
        e->Negate = negate;
        e->Args.push_back(std::move(l));
        e->Args.push_back(Additive());
        return e;
    }
    if (AcceptKw("BETWEEN")) {
        auto e = Node(EOp::Between, 0);
        e->Negate = negate;
        e->Args.push_back(std::move(l));
        // Bounds are parsed as Additive, so the AND between them is taken as the BETWEEN keyword
        // rather than a logical AND. x BETWEEN 1 AND 2 AND y groups as (x BETWEEN 1 AND 2) AND y.
        e->Args.push_back(Additive());
        ExpectKw("AND");
        e->Args.push_back(Additive());
        return e;
    }
    if (negate) SyntaxError();
    return l;
}

// + - & | ^ share one precedence level, above comparisons and below * / %. So 1 + 2 * 3 gives 1 +
// (2 * 3), and 1 | 2 + 3 gives (1 | 2) + 3.
PExpr TRunner::Additive() {
    PExpr l = Multiplicative();
    while (Tok().Kind == TTok::Symbol &&
           (Raw(Tok()) == "+" || Raw(Tok()) == "-" || Raw(Tok()) == "&" || Raw(Tok()) == "|" || Raw(Tok()) == "^")) {
        std::string op(Raw(Tok()));
        ++P;
        PExpr r = Multiplicative();
        l = Binary(EOp::Arith, std::move(op), std::move(l), std::move(r));
    }
    return l;
}

PExpr TRunner::Multiplicative() {
    PExpr l = Unary();
    while (Tok().Kind == TTok::Symbol && (Raw(Tok()) == "*" || Raw(Tok()) == "/" || Raw(Tok()) == "%")) {
        std::string op(Raw(Tok()));
        ++P;
        PExpr r = Unary();
        l = Binary(EOp::Arith, std::move(op), std::move(l), std::move(r));
    }
    return l;
}

// Prefix operators recurse into Unary, so each level holds a TNest on Depth.
PExpr TRunner::Unary() {
    TNest nest(Depth);
    if (AcceptSym("-")) {
        // a negative number literal stays a literal of its own type
        if (Tok().Kind == TTok::Number) {
            PExpr lit = Primary();
            Negate(lit->Value);
            return lit;
        }
        auto e = Node(EOp::Neg, 0);
        e->Args.push_back(Unary());
        return e;
    }
    // Unary plus leaves no node; the operand is returned unchanged.
    if (AcceptSym("+")) return Unary();
    if (AcceptSym("~")) {
        auto e = Node(EOp::BitNot, 0);
        e->Args.push_back(Unary());
        return e;
    }
    return Primary();
}

// Two hex digits make one byte. With an odd digit count the first single digit becomes a byte on
// its own, so ABC gives the bytes 0x0A and 0xBC.
std::string TRunner::HexBytes(std::string_view h) {
    std::string bytes;
    if (h.size() % 2)
        bytes += static_cast<char>(std::stoi(std::string(h.substr(0, 1)), nullptr, 16)), h.remove_prefix(1);
    for (size_t i = 0; i + 1 < h.size() + 1 && i < h.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Only numeric categories change sign; strings, dates and others come back unchanged. The Null
// flag is not checked, so only the payload field of the category is touched.
void TRunner::Negate(TValue& v) {
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: v.I = -v.I; break;
        case TCategory::Exact: v.N = -v.N; break;
        case TCategory::Approx: v.F = -v.F; break;
        default: break;
    }
}

PExpr TRunner::Primary() {
    const TToken& t = Tok();
    // begin is the token index where the node starts, kept in the node's Begin.
    const size_t begin = P;
    switch (t.Kind) {
        case TTok::Number: {
            auto e = Node(EOp::Literal, begin);
            e->Value = NumberLiteral(Raw(t));
            ++P;
            return e;
        }
        case TTok::String:
        case TTok::NString: {
            auto e = Node(EOp::Literal, begin);
            e->Value = TValue::MakeString(t.Value, t.Kind == TTok::NString);
            ++P;
            return e;
        }
        case TTok::DQuoted:
            // With QI off, a double-quoted token is a non-Unicode string literal. With QI on, it
            // leaves the switch and is handled by the name path below.
            if (!QI) {
                auto e = Node(EOp::Literal, begin);
                e->Value = TValue::MakeString(t.Value, false);
                ++P;
                return e;
            }
            break;
        case TTok::Hex: {
            auto e = Node(EOp::Literal, begin);
            // substr(2) drops the two-character prefix of the hex token before the digits are
            // decoded.
            e->Value = TValue::MakeBinary(HexBytes(Raw(t).substr(2)));
            ++P;
            return e;
        }
        case TTok::Variable: {
            auto e = Node(EOp::Variable, begin);
            // Names are upper-cased so lookup ignores case. @@ names are resolved only at
            // evaluation; any other name must already be in Vars, so an undeclared one fails with
            // 137 while parsing.
            e->Name = Upper(Raw(t));
            if (!e->Name.starts_with("@@") && !Vars.count(e->Name))
                throw Err(137, 15, 2, "Must declare the variable '" + std::string(Raw(t)) + "'.");
            ++P;
            return e;
        }
        case TTok::Symbol:
            // a money literal: $20.00
            if (Raw(t) == "$" && Tok(1).Kind == TTok::Number && Tok(1).Pos == t.Pos + 1 &&
                Raw(Tok(1)).find_first_of("eE") == std::string_view::npos) {
                ++P;
                auto e = Node(EOp::Literal, begin);
                e->Value = Convert(NumberLiteral(Raw(Tok())), TSqlType{TBase::Money, 0, 19, 4}, false);
                ++P;
                return e;
            }
            // A parenthesis either opens a scalar subquery or just groups. Grouping returns the
            // inner tree itself, so no node records the parentheses.
            if (Raw(t) == "(") {
                ++P;
                if (IsKw(Tok(), "SELECT")) {
                    if (!S.RowsOnlyTable.empty()) throw NotARow();
                    auto e = Node(EOp::Subquery, begin);
                    e->Query = Select();
                    ExpectSym(")");
                    return e;
                }
                PExpr inner = Expr();
                ExpectSym(")");
                return inner;
            }
            SyntaxError();
        default: break;
    }
    // NULL becomes a Literal whose Value is whatever the fresh node was constructed with.
    if (IsKw(t, "NULL")) {
        ++P;
        return Node(EOp::Literal, begin);
    }
    // In CONVERT(type, expr [, style]) the type comes first and an optional third argument is kept
    // as Args[1]. CAST(expr AS type) builds the same Convert node with one argument. Requiring "("
    // next lets CONVERT and CAST serve as ordinary names elsewhere.
    if (IsKw(t, "CONVERT") && IsSym(Tok(1), "(")) {
        P += 2;
        auto e = Node(EOp::Convert, begin);
        e->Type = TypeSpec();
        ExpectSym(",");
        e->Args.push_back(Expr());
        if (AcceptSym(",")) e->Args.push_back(Expr());
        ExpectSym(")");
        return e;
    }
    if (IsKw(t, "CAST") && IsSym(Tok(1), "(")) {
        P += 2;
        auto e = Node(EOp::Convert, begin);
        e->Args.push_back(Expr());
        ExpectKw("AS");
        e->Type = TypeSpec();
        ExpectSym(")");
        return e;
    }
    // These functions take no parentheses. USER followed by "(" is left to the general function
    // path.
    if (IsKw(t, "CURRENT_TIMESTAMP") || IsKw(t, "CURRENT_USER") || IsKw(t, "SESSION_USER") || IsKw(t, "SYSTEM_USER") ||
        (IsKw(t, "USER") && !IsSym(Tok(1), "("))) {
        auto e = Node(EOp::Func, begin);
        e->Name = Upper(Raw(t));
        e->Function = &FindFunction(e->Name, 0);
        ++P;
        return e;
    }
    if (!IsNameTok(t)) SyntaxError();
    TObjName n = ObjName();
    if (IsSym(Tok(), "(")) {
        ++P;
        auto e = Node(EOp::Func, begin);
        e->Name = Upper(n.Name());
        if (!AcceptSym(")")) {
            // With a lone *, the function is looked up with arity 1 but no Args are stored, so the
            // node carries an empty argument list.
            if (AcceptSym("*")) {
                ExpectSym(")");
                e->Function = &FindFunction(e->Name, 1);
                return e;
            }
            do e->Args.push_back(Expr());
            while (AcceptSym(","));
            ExpectSym(")");
        }
        // Functions are resolved by name and argument count while parsing. The node keeps the
        // result by address, so the entry FindFunction returns must stay valid as long as the tree
        // does.
        e->Function = &FindFunction(e->Name, e->Args.size());
        return e;
    }
    auto e = Node(EOp::Column, begin);
    e->Name = n.Name();
    // Prefix is the second-to-last part of a dotted name; a single-part name gets no prefix.
    if (n.Parts.size() >= 2) e->Prefix = n.Parts[n.Parts.size() - 2];
    return e;
}

// Evaluates the tree recursively for one row. A null ctx means no columns are in scope, so any
// column reference raises 207.
TValue TRunner::Eval(TExpr& e, const TRowCtx* ctx) {
    switch (e.Op) {
        case EOp::Literal: return e.Value;
        case EOp::Default: throw Err(170, 15, 1, "Incorrect syntax near the keyword 'DEFAULT'.");
        case EOp::Column: {
            if (!ctx) throw Err(207, 16, 3, "Invalid column name '" + e.Name + "'.");
            // When Tables is set the row comes from a join, and JoinColumn resolves the name with
            // prefix and ambiguity checks.
            if (ctx->Tables) return (*ctx->Row)[static_cast<size_t>(JoinColumn(e, *ctx))];
            // e.Column caches the index found on an earlier row. It is reused only while it still
            // names a matching column, so the same tree works against rows of differing layout.
            // The rescan has no break, so with duplicate names the last match wins.
            if (e.Column < 0 || static_cast<size_t>(e.Column) >= ctx->Columns->size() ||
                !SameName((*ctx->Columns)[static_cast<size_t>(e.Column)], e.Name)) {
                e.Column = -1;
                for (size_t i = 0; i < ctx->Columns->size(); ++i)
                    if (SameName((*ctx->Columns)[i], e.Name)) e.Column = static_cast<int>(i);
                if (e.Column < 0) throw Err(207, 16, 3, "Invalid column name '" + e.Name + "'.");
            }
            return (*ctx->Row)[static_cast<size_t>(e.Column)];
        }
        case EOp::Variable:
            // A declared variable is looked up once and its address cached in e.Var. @@ names are
            // never cached and are re-read through Variable on every evaluation.
            if (!e.Var && !e.Name.starts_with("@@")) e.Var = &DeclaredVariable(e.Name);
            if (e.Var) return e.Var->Value;
            return Variable(e.Name);
        case EOp::Func: return CallFunction(*this, e, ctx);
        case EOp::Neg: {
            TValue v = Eval(*e.Args[0], ctx);
            Negate(v);
            return v;
        }
        case EOp::BitNot: {
            // The operand is converted to bigint before ~, so ~5 gives -6. A null stays null.
            TValue v = Convert(Eval(*e.Args[0], ctx), TSqlType{TBase::BigInt, 0, 0, 0}, false);
            if (!v.Null) v.I = ~v.I;
            return v;
        }
        case EOp::Arith: return Arith(e.Name, Eval(*e.Args[0], ctx), Eval(*e.Args[1], ctx));
        case EOp::Compare: {
            const TValue a = Eval(*e.Args[0], ctx), b = Eval(*e.Args[1], ctx);
            // With AnsiNulls on, any comparison with null is unknown (a null bit). With it off, =
            // and <> treat null as a value: NULL = NULL is true and NULL <> 5 is true. The other
            // operators still give unknown.
            if (a.Null || b.Null) {
                if (!S.AnsiNulls && (e.Name == "=" || e.Name == "<>" || e.Name == "!="))
                    return Bool((a.Null && b.Null) == (e.Name == "="));
                return TValue::MakeNull(TBase::Bit);
            }
            const int c = Compare(a, b);
            const std::string& op = e.Name;
            bool r = false;
            if (op == "=")
                r = c == 0;
            else if (op == "<>" || op == "!=")
                r = c != 0;
            else if (op == "<")
                r = c < 0;
            else if (op == ">")
                r = c > 0;
            else if (op == "<=" || op == "!>")
                r = c <= 0;
            else if (op == ">=" || op == "!<")
                r = c >= 0;
            return Bool(r);
        }
        case EOp::And: {
            const TValue a = Eval(*e.Args[0], ctx);
            if (!a.Null && !a.I) return Bool(false);
            const TValue b = Eval(*e.Args[1], ctx);
            if (!b.Null && !b.I) return Bool(false);
            if (a.Null || b.Null) return TValue::MakeNull(TBase::Bit);
            return Bool(true);
        }
        // OR mirrors AND: true wins over null, and the right side is skipped when the left is
        // true.
        case EOp::Or: {
            const TValue a = Eval(*e.Args[0], ctx);
            if (IsTrue(a)) return Bool(true);
            const TValue b = Eval(*e.Args[1], ctx);
            if (IsTrue(b)) return Bool(true);
            if (a.Null || b.Null) return TValue::MakeNull(TBase::Bit);
            return Bool(false);
        }
        case EOp::Not: {
            const TValue a = Eval(*e.Args[0], ctx);
            // NOT of unknown stays unknown and is returned as the same value.
            if (a.Null) return a;
            return Bool(!a.I);
        }
        case EOp::IsNull: return Bool(Eval(*e.Args[0], ctx).Null != e.Negate);
        // A match gives true, or false for NOT IN. Without a match, any null candidate makes the
        // result unknown, so 1 NOT IN (2, NULL) is null, not true. A null tested value is unknown
        // at once.
        case EOp::In: {
            const TValue a = Eval(*e.Args[0], ctx);
            if (a.Null) return TValue::MakeNull(TBase::Bit);
            bool found = false, unknown = false;
            auto test = [&](const TValue& b) {
                if (b.Null)
                    unknown = true;
                else if (Compare(a, b) == 0)
                    found = true;
            };
            if (e.Query) {
                // The callback tells Query to continue only while nothing is found. Only the first
                // column of each subquery row is tested.
                Query(*e.Query, [&](const std::vector<TValue>& row) {
                    test(row.at(0));
                    return !found;
                });
            } else {
                // The list loop stops at the first match, so later candidates are never evaluated.
                for (size_t i = 1; i < e.Args.size() && !found; ++i) test(Eval(*e.Args[i], ctx));
            }
            if (found) return Bool(!e.Negate);
            if (unknown) return TValue::MakeNull(TBase::Bit);
            return Bool(e.Negate);
        }
        case EOp::Like: {
            const TValue a = Eval(*e.Args[0], ctx), b = Eval(*e.Args[1], ctx);
            if (a.Null || b.Null) return TValue::MakeNull(TBase::Bit);
            const TSqlType vt{TBase::NVarChar, 0, 0, 0};
            // Both sides become NVarChar and are passed through FoldName before matching, so the
            // match compares folded text.
            return Bool(Like(FoldName(Convert(a, vt, true).S), FoldName(Convert(b, vt, true).S)) != e.Negate);
        }
        case EOp::Between: {
            const TValue a = Eval(*e.Args[0], ctx), lo = Eval(*e.Args[1], ctx), hi = Eval(*e.Args[2], ctx);
            if (a.Null || lo.Null || hi.Null) return TValue::MakeNull(TBase::Bit);
            // Both bounds are inclusive. When lo is greater than hi, nothing matches.
            return Bool((Compare(a, lo) >= 0 && Compare(a, hi) <= 0) != e.Negate);
        }
        case EOp::Exists: {
            bool any = false;
            // Returning false after the first row ends the read; a row whose values are all null
            // still counts as a row.
            Query(*e.Query, [&](const std::vector<TValue>&) {
                any = true;
                return false;
            });
            return Bool(any);
        }
        case EOp::Subquery: {
            TValue result;
            int count = 0;
            // The callback returns true to keep reading so that a second row can be detected and
            // raise 512. With zero rows, result stays default-constructed.
            Query(*e.Query, [&](const std::vector<TValue>& row) {
                if (++count > 1)
                    throw Err(512, 16, 1,
                              "Subquery returned more than 1 value. This is not permitted when the subquery "
                              "follows =, !=, <, <= , >, >= or when the subquery is used as an expression.");
                result = row.at(0);
                return true;
            });
            return result;
        }
        case EOp::Convert: return Convert(Eval(*e.Args[0], ctx), e.Type, true);
    }
    // Reached only if Op holds a value none of the cases cover.
    return TValue();
}

// Matches recursively. % tries every suffix, including the empty one; _ takes exactly one
// character; any other pattern character must equal the string character. For abc against a%c, the
// a matches, then % tries bc and c against c and succeeds on c.
bool TRunner::Like(std::string_view s, std::string_view p) {
    if (p.empty()) return s.empty();
    if (p[0] == '%') {
        for (size_t i = 0; i <= s.size(); ++i)
            if (Like(s.substr(i), p.substr(1))) return true;
        return false;
    }
    if (s.empty()) return false;
    if (p[0] == '_' || p[0] == s[0]) return Like(s.substr(1), p.substr(1));
    return false;
}

// Resolves the @@ names, which Eval never caches. An unknown name raises 137 at evaluation, not
// while parsing.
TValue TRunner::Variable(const std::string& name) {
    if (name == "@@TRANCOUNT") return TValue::MakeInt(S.TranCount);
    if (name == "@@FETCH_STATUS") return TValue::MakeInt(S.FetchStatus);
    if (name == "@@IDENTITY") {
        S.Unrepeatable = true;  // may come from an earlier text
        return S.LastIdentity;
    }
    if (name == "@@ERROR" || name == "@@ROWCOUNT" || name == "@@SPID")
        return TValue::MakeInt(name == "@@SPID" ? 51 : 0);
    if (name == "@@VERSION")
        return TValue::MakeString("Microsoft SQL Server  2000 - 8.00.2039 (Quillmere sandbox)", true);
    if (name == "@@MICROSOFTVERSION") return TValue::MakeInt(134219767);
    if (name == "@@SERVERNAME") return TValue::MakeString("sandbox", true);
    if (name == "@@DBTS") {
        std::string b(8, '\0');
        // The current database's Timestamp is written as 8 bytes, most significant first. With no
        // current database, all 8 bytes are zero.
        const int64_t ts = S.CurrentDb.empty() ? 0 : CurrentDb().Timestamp;
        for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>((ts >> ((7 - k) * 8)) & 0xFF);
        return TValue::MakeBinary(b);
    }
    throw Err(137, 15, 2, "Must declare the variable '" + name + "'.");
}

// Picks the arithmetic by operand category, tested in this order: string concatenation, date,
// approximate, integer, then exact numeric.
TValue TRunner::Arith(const std::string& op, const TValue& a, const TValue& b) {
    const TCategory ca = CategoryOf(a.Type), cb = CategoryOf(b.Type);
    // + on two strings concatenates, and the result is Unicode if either side is. A null on either
    // side gives a null of a's type.
    if (op == "+" && ca == TCategory::String && cb == TCategory::String) {
        if (a.Null || b.Null) return TValue::MakeNull(a.Type);
        return TValue::MakeString(a.S + b.S, IsUnicode(a.Type) || IsUnicode(b.Type));
    }
    // The null result takes a's type unless a is a string. When a string meets a number, the null
    // therefore carries the number's type.
    if (a.Null || b.Null) return TValue::MakeNull(ca == TCategory::String ? b.Type : a.Type);
    if (ca == TCategory::Date || cb == TCategory::Date) {
        const TSqlType ft{TBase::Float, 0, 53, 0};
        // Both sides are converted to float and treated as days, so the result is days times
        // TicksPerDay, rounded to whole ticks. Adding 1 to a date moves it forward one day.
        const double x = Convert(a, ft, false).F, y = Convert(b, ft, false).F;
        const double r = op == "+" ? x + y : x - y;
        return TValue::MakeDate(std::llround(r * TicksPerDay));
    }
    // One float operand makes the whole operation float. Division or modulo by zero raises 8134
    // instead of producing an infinity or NaN.
    if (ca == TCategory::Approx || cb == TCategory::Approx) {
        const TSqlType ft{TBase::Float, 0, 53, 0};
        const double x = Convert(a, ft, false).F, y = Convert(b, ft, false).F;
        if ((op == "/" || op == "%") && y == 0) throw Err(8134, 16, 1, "Divide by zero error encountered.");
        if (op == "+") return TValue::MakeFloat(x + y);
        if (op == "-") return TValue::MakeFloat(x - y);
        if (op == "*") return TValue::MakeFloat(x * y);
        if (op == "/") return TValue::MakeFloat(x / y);
        return TValue::MakeFloat(std::fmod(x, y));
    }
    // The int path is taken when neither side is exact and they are not both strings. Two strings
    // that reach this point (an operator other than +) go to exact numeric instead.
    const bool exact =
        ca == TCategory::Exact || cb == TCategory::Exact || (ca == TCategory::String && cb == TCategory::String);
    if (!exact) {
        const TSqlType it{TBase::BigInt, 0, 0, 0};
        const int64_t x = Convert(a, it, false).I, y = Convert(b, it, false).I;
        int64_t r = 0;
        bool overflow = false;
        if (op == "+")
            overflow = __builtin_add_overflow(x, y, &r);
        else if (op == "-")
            overflow = __builtin_sub_overflow(x, y, &r);
        else if (op == "*")
            overflow = __builtin_mul_overflow(x, y, &r);
        else if (op == "&")
            r = x & y;
        else if (op == "|")
            r = x | y;
        else if (op == "^")
            r = x ^ y;
        else {
            if (y == 0) throw Err(8134, 16, 1, "Divide by zero error encountered.");
            r = op == "/" ? x / y : x % y;
        }
        // The result is bigint if either operand is bigint, otherwise int. An int result outside
        // the 32-bit range raises 8115 even though it was computed in 64 bits, so 2147483647 + 1
        // between ints overflows.
        const bool big = a.Type == TBase::BigInt || b.Type == TBase::BigInt;
        if (overflow || (!big && (r > INT32_MAX || r < INT32_MIN)))
            throw Err(8115, 16, 2,
                      std::string("Arithmetic overflow error converting expression to data type ") +
                          (big ? "bigint." : "int."));
        return TValue::MakeInt(r, big ? TBase::BigInt : TBase::Int);
    }
    // A non-exact operand becomes numeric with precision 38. Its scale is 0, or 10 when it comes
    // from a string.
    auto toExact = [](const TValue& v) {
        if (CategoryOf(v.Type) == TCategory::Exact) return v;
        return Convert(
            v, TSqlType{TBase::Numeric, 0, 38, CategoryOf(v.Type) == TCategory::String ? uint8_t(10) : uint8_t(0)},
            false);
    };
    const TValue x = toExact(a), y = toExact(b);
    auto pow10 = [](int n) {
        int128 r = 1;
        while (n-- > 0) r *= 10;
        return r;
    };
    // For +, - and %, both sides are aligned to the larger scale. 1.5 (N=15, scale 1) + 2.25
    // (N=225, scale 2) gives 150 + 225 = 375 at scale 2, which is 3.75.
    const int s = std::max(x.Scale, y.Scale);
    const int128 xn = x.N * pow10(s - x.Scale), yn = y.N * pow10(s - y.Scale);
    if (op == "+") return TValue::MakeExact(xn + yn, s);
    if (op == "-") return TValue::MakeExact(xn - yn, s);
    if (op == "*") {
        int128 r = x.N * y.N;
        int sc = x.Scale + y.Scale;
        // The product keeps the sum of both scales, then drops trailing digits while that scale is
        // above 32. Two scale-20 operands give scale 40, which is divided by 10 eight times to
        // scale 32, truncating toward zero.
        while (sc > 38 - 6 && sc > 6) {
            r /= 10;
            --sc;
        }
        return TValue::MakeExact(r, sc);
    }
    if (yn == 0) throw Err(8134, 16, 1, "Divide by zero error encountered.");
    if (op == "%") return TValue::MakeExact(xn % yn, s);
    // The quotient always has scale 6 and is truncated. For 1 / 3 at scale 0: 1 * 10^6 / 3 =
    // 333333 at scale 6, which is 0.333333.
    const int rs = 6;
    return TValue::MakeExact(xn * pow10(rs) / yn, rs);
}

// An expression stored as text (a default), parsed on its own.
PExpr TRunner::ParseStandalone(const std::string& text) {
    // Parses in a separate runner over the same session, with the whole text tokenized into its
    // own token list. QI is copied so double-quoted tokens parse the same way as in this runner.
    TSession& session = S;
    TRunner sub(session, text);
    Tokenize(text, 0, text.size(), 1, sub.Toks);
    sub.QI = QI;
    PExpr e = sub.Expr();
    // the tokens die with `sub`; a stored default holds no text references after parsing
    return e;
}
// The column of a joined row a name (with its prefix, if any) picks: 209
// when it names a column of both tables.
int TRunner::JoinColumn(TExpr& e, const TRowCtx& ctx) {
    const auto& names = *ctx.Columns;
    const auto& tables = *ctx.Tables;
    auto fits = [&](size_t i) {
        return SameName(names[i], e.Name) && (e.Prefix.empty() || SameName(tables[i], e.Prefix));
    };
    // The cached index is reused only while its name and prefix still fit. On that path the
    // ambiguity scan is skipped.
    if (e.Column >= 0 && static_cast<size_t>(e.Column) < names.size() && fits(static_cast<size_t>(e.Column)))
        return e.Column;
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!fits(i)) continue;
        // A second fitting column raises 209 at once. A prefix narrows matches to one table's
        // columns, so t.id resolves where id alone is ambiguous.
        if (found >= 0) throw Err(209, 16, 1, "Ambiguous column name '" + e.Name + "'.");
        found = static_cast<int>(i);
    }
    if (found < 0) {
        // With no match, a prefix that names no table in the row gives 107. A known prefix, or no
        // prefix, gives 207.
        if (!e.Prefix.empty() &&
            std::none_of(tables.begin(), tables.end(), [&](auto& t) { return SameName(t, e.Prefix); }))
            throw Err(107, 16, 3,
                      "The column prefix '" + e.Prefix +
                          "' does not match with a table name or alias name used in the "
                          "query.");
        throw Err(207, 16, 3, "Invalid column name '" + e.Name + "'.");
    }
    // The found index is cached in the node for the next row.
    e.Column = found;
    return found;
}

}  // namespace qm::sandbox::tsql
