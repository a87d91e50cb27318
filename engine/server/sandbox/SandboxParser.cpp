// The parser of the T-SQL executor: tokens, names and types, and the
// statement tree of a batch with its control flow (BEGIN...END, IF, WHILE).

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

constexpr std::string_view kReserved[] = {
    "ADD",       "ALL",    "ALTER",        "AND",        "ANY",      "AS",          "ASC",     "BEGIN",    "BETWEEN",
    "BY",        "CASE",   "CHECK",        "CLUSTERED",  "COMMIT",   "CONSTRAINT",  "CREATE",  "CROSS",    "DECLARE",
    "DEFAULT",   "DELETE", "DENY",         "DESC",       "DISTINCT", "DROP",        "ELSE",    "END",      "EXEC",
    "EXECUTE",   "EXISTS", "FOREIGN",      "FROM",       "FULL",     "GO",          "GRANT",   "GROUP",    "HAVING",
    "IF",        "IN",     "INDEX",        "INNER",      "INSERT",   "INTO",        "IS",      "JOIN",     "KEY",
    "LEFT",      "LIKE",   "NONCLUSTERED", "NOT",        "NULL",     "ON",          "OR",      "ORDER",    "PRIMARY",
    "PRINT",     "PROC",   "PROCEDURE",    "REFERENCES", "RETURN",   "REVOKE",      "RIGHT",   "ROLLBACK", "SELECT",
    "SET",       "TABLE",  "THEN",         "TO",         "TRAN",     "TRANSACTION", "TRIGGER", "UNION",    "UNIQUE",
    "UPDATE",    "USE",    "VALUES",       "VIEW",       "WHEN",     "WHERE",       "WHILE",   "WITH",     "FUNCTION",
    "RAISERROR",
    "FOR",       "CURSOR", "OPEN",         "FETCH",      "CLOSE",    "DEALLOCATE",
};

bool IsReserved(std::string_view w) {
    for (auto k : kReserved)
        if (IsWord(w, k)) return true;
    return false;
}

void TRunner::SyntaxError() const {
    const TToken& t = Tok().Kind == TTok::End && P > 0 ? Toks[P - 1] : Tok();
    TSqlError e(170, 15, 1, "Incorrect syntax near '" + std::string(Raw(t)) + "'.");
    e.TextLine = t.Line;
    throw e;
}

std::string TRunner::NamePart() {
    const TToken& t = Tok();
    if (!IsNameTok(t)) SyntaxError();
    ++P;
    // words and brackets were measured as they were read
    if (t.Kind == TTok::DQuoted) CheckIdentifierLength(t.Value, t.Line);
    return t.Kind == TTok::Word ? std::string(Raw(t)) : t.Value;
}

TObjName TRunner::ObjName() {
    TObjName n;
    n.Parts.push_back(NamePart());
    while (IsSym(Tok(), ".")) {
        ++P;
        if (IsSym(Tok(), ".")) {
            n.Parts.emplace_back();
            continue;
        }
        n.Parts.push_back(NamePart());
    }
    if (n.Parts.size() > 4) SyntaxError();
    return n;
}

int TRunner::Number() {
    bool neg = AcceptSym("-");
    if (Tok().Kind != TTok::Number) SyntaxError();
    const int v = std::atoi(std::string(Raw(Tok())).c_str());
    ++P;
    return neg ? -v : v;
}

std::string TRunner::StringArg() {
    const TToken& t = Tok();
    if (t.Kind == TTok::String || t.Kind == TTok::NString || (t.Kind == TTok::DQuoted && !QI)) {
        ++P;
        return t.Value;
    }
    SyntaxError();
}

// Text of tokens [from, P), as written.
std::string TRunner::Slice(size_t from) const {
    if (from >= P) return {};
    const TToken& a = Toks[from];
    const TToken& b = Toks[P - 1];
    return std::string(Text.substr(a.Pos, b.Pos + b.Len - a.Pos));
}

// A stored expression keeps its outer parentheses; SQL Server adds them.
std::string TRunner::StoredExpression(size_t from) const {
    std::string s = Slice(from);
    bool wrapped = false;
    if (IsSym(Toks[from], "(")) {
        int depth = 0;
        wrapped = true;
        for (size_t k = from; k < P; ++k) {
            if (IsSym(Toks[k], "(")) ++depth;
            if (IsSym(Toks[k], ")")) --depth;
            if (depth == 0 && k + 1 < P) {
                wrapped = false;
                break;
            }
        }
    }
    return wrapped ? s : "(" + s + ")";
}

TStmt TRunner::Statement() {
    TNest nest(Depth);
    Binaries = 0;
    StatementStart = P;
    const int line = Tok().Line;
    TStmt st = StatementOf();
    st.Line = line;
    return st;
}

TStmt TRunner::StatementOf() {
    const TToken& t = Tok();
    if (t.Kind != TTok::Word) SyntaxError();
    const std::string_view w = Raw(t);
    if (!S.RowsOnlyTable.empty() && !IsWord(w, "INSERT")) throw NotARow();
    if (IsWord(w, "BEGIN")) {
        if (IsKw(Tok(1), "TRAN") || IsKw(Tok(1), "TRANSACTION") || IsKw(Tok(1), "DISTRIBUTED")) return BeginTran();
        ++P;
        TStmt block;
        block.Kind = EStmt::Block;
        while (!IsKw(Tok(), "END")) {
            if (Tok().Kind == TTok::End) SyntaxError();
            if (AcceptSym(";")) continue;
            block.Body.push_back(Statement());
        }
        ++P;
        return block;
    }
    if (IsWord(w, "COMMIT")) return Commit();
    if (IsWord(w, "ROLLBACK")) return Rollback();
    if (IsWord(w, "IF")) return If();
    if (IsWord(w, "WHILE")) return While();
    if (IsWord(w, "SET")) return Set();
    if (IsWord(w, "USE")) return Use();
    if (IsWord(w, "DECLARE")) return Tok(1).Kind == TTok::Variable ? Declare() : DeclareCursor();
    if (IsWord(w, "OPEN") || IsWord(w, "FETCH") || IsWord(w, "CLOSE") || IsWord(w, "DEALLOCATE"))
        return CursorStatement();
    if (IsWord(w, "UPDATE") && !IsKw(Tok(1), "STATISTICS")) return Update();
    if (IsWord(w, "INSERT")) return Insert();
    if (IsWord(w, "SELECT")) return SelectStatement();
    if (IsWord(w, "DELETE")) return Delete();
    if (IsWord(w, "TRUNCATE")) return Truncate();
    if (IsWord(w, "RAISERROR")) return RaisError();
    if (IsWord(w, "CHECKPOINT")) {
        ++P;  // nothing to flush: files are written at every commit
        return {};
    }
    if (IsWord(w, "UPDATE") && IsKw(Tok(1), "STATISTICS")) return UpdateStatistics();
    if (IsWord(w, "CREATE")) return Create();
    if (IsWord(w, "ALTER")) return Alter();
    if (IsWord(w, "DROP")) return Drop();
    if (IsWord(w, "GRANT") || IsWord(w, "DENY") || IsWord(w, "REVOKE")) return Permission();
    if (IsWord(w, "EXEC") || IsWord(w, "EXECUTE")) return Execute();
    if (IsWord(w, "PRINT")) {
        ++P;
        return Do([this, e = Expr()] {
            TValue v = Eval(*e, nullptr);
            if (S.Messages)
                S.Messages->push_back(v.Null ? std::string()
                                             : Convert(v, TSqlType{TBase::NVarChar, 4000, 0, 0}, true).S);
        });
    }
    SyntaxError();
}

void TRunner::SkipTranName() {
    if (Tok().Kind == TTok::Word && !IsReserved(Raw(Tok())) && Tok().Line == Toks[P - 1].Line)
        ++P;
    else if (Tok().Kind == TTok::Variable || Tok().Kind == TTok::Bracketed)
        ++P;
}

TStmt TRunner::If() {
    ++P;
    TStmt st;
    st.Kind = EStmt::If;
    st.Cond = Expr();
    st.Body.push_back(Statement());
    if (AcceptKw("ELSE")) st.Body.push_back(Statement());
    return st;
}

TStmt TRunner::While() {
    ++P;
    TStmt st;
    st.Kind = EStmt::While;
    st.Cond = Expr();
    struct TLoop {
        int& N;
        ~TLoop() { --N; }
    } loop{++Loops};
    st.Body.push_back(Statement());
    return st;
}

bool TRunner::OnOff() {
    if (AcceptKw("ON")) return true;
    if (AcceptKw("OFF")) return false;
    SyntaxError();
}

TValue TRunner::NumberLiteral(std::string_view s) {
    if (s.find_first_of("eE") != std::string_view::npos) {
        double f = 0;
        std::from_chars(s.data(), s.data() + s.size(), f);
        return TValue::MakeFloat(f);
    }
    const size_t dot = s.find('.');
    int128 n = 0;
    int digits = 0, scale = 0;
    bool point = false;
    for (char c : s) {
        if (c == '.') {
            point = true;
            continue;
        }
        // Counted before the digit joins n: a 39th digit would overflow int128.
        if ((point || digits > 0 || c != '0') && ++digits > 38)
            throw Err(1007, 15, 1,
                      "The number '" + std::string(s) +
                          "' is out of the range for numeric representation (maximum precision 38).");
        n = n * 10 + (c - '0');
        if (point) ++scale;
    }
    if (dot == std::string_view::npos && n <= INT32_MAX) return TValue::MakeInt(static_cast<int64_t>(n));
    return TValue::MakeExact(n, scale, TBase::Numeric);
}

TSqlType TRunner::TypeSpec(const TUserType** userType) {
    const std::string name = NamePart();
    TSqlType t;
    if (SameName(name, "sysname")) {
        t.Base = TBase::NVarChar;
        t.Length = 128;
        return t;
    }
    if (!LookupType(name, t.Base)) {
        if (const TDatabase* db = S.CurrentDb.empty() ? nullptr : S.Server->Find(S.CurrentDb))
            for (const auto& u : db->UserTypes)
                if (SameName(u.Name, name)) {
                    if (userType) *userType = &u;
                    return u.Type;
                }
        throw Err(243, 16, 1, "Type " + name + " is not a defined system type.");
    }
    bool given = false;
    if (IsSym(Tok(), "(") && IsKw(Tok(1), "MAX") && IsSym(Tok(2), ")") &&
        (t.Base == TBase::VarChar || t.Base == TBase::NVarChar || t.Base == TBase::VarBinary)) {
        P += 3;
        t.Length = -1;  // (max): no limit short of the large value types' 2 GB
        return t;
    }
    if (IsSym(Tok(), "(")) {
        ++P;
        given = true;
        const int a = Number();
        int b = 0;
        if (AcceptSym(",")) b = Number();
        ExpectSym(")");
        if (t.Base == TBase::Decimal || t.Base == TBase::Numeric) {
            if (a < 1 || a > 38 || b < 0 || b > a)
                throw Err(2750, 16, 1,
                          "Column or parameter #1: Specified column precision " + std::to_string(a) +
                              " is greater than the maximum precision of 38.");
            t.Precision = static_cast<uint8_t>(a);
            t.Scale = static_cast<uint8_t>(b);
        } else if (t.Base == TBase::Float) {
            if (a <= 24) t.Base = TBase::Real;
            given = false;
        } else {
            const int max = IsUnicode(t.Base) ? 4000 : 8000;
            if (a < 1 || a > max)
                throw Err(131, 15, 2,
                          "The size (" + std::to_string(a) + ") given to the type '" + name +
                              "' exceeds the maximum allowed for any data type (8000).");
            t.Length = a;
        }
    }
    ApplyTypeDefaults(t, given);
    return t;
}
}  // namespace qm::sandbox::tsql
