// The T-SQL executor of the embedded server. Each batch is tokenized once and
// walked twice by the same recursive-descent code: first without effects, so
// a syntax error stops the batch before anything runs (as on SQL Server), then
// for real.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <utility>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

namespace {

struct TExpr;
struct TSelect;
using PExpr = std::unique_ptr<TExpr>;

enum class EOp : uint8_t {
    Literal,
    Column,
    Variable,
    Func,
    Neg,
    BitNot,
    Arith,
    Compare,
    And,
    Or,
    Not,
    IsNull,
    In,
    Like,
    Between,
    Exists,
    Subquery,
    Convert,
    Default,
};

struct TExpr {
    EOp Op = EOp::Literal;
    TValue Value;
    std::string Name;  // column, upper-case function or variable name, operator
    std::vector<PExpr> Args;
    std::unique_ptr<TSelect> Query;
    TSqlType Type;
    bool Negate = false;
    int Column = -1;  // resolved column of the current row source
    uint32_t Begin = 0, End = 0;
};

struct TObjName {
    std::vector<std::string> Parts;
    const std::string& Name() const { return Parts.back(); }
    std::string Db() const { return Parts.size() >= 3 ? Parts[Parts.size() - 3] : std::string(); }
    std::string Owner() const { return Parts.size() >= 2 ? Parts[Parts.size() - 2] : std::string(); }
};

struct TSelect {
    bool Star = false;
    std::vector<PExpr> Items;
    bool HasFrom = false;
    TObjName From;
    PExpr Where;
    int64_t Top = -1;                           // TOP n; -1 without
    TExpr* Count = nullptr;                     // the sole item COUNT(*) or COUNT(expr)
    std::vector<std::pair<PExpr, bool>> Order;  // ORDER BY items, true when DESC
};

// Rows a query reads: a user table's own rows or rows made for a system table.
struct TRowSet {
    std::vector<std::string> Columns;
    std::vector<std::vector<TValue>> Owned;
    const std::vector<std::vector<TValue>>* Table = nullptr;  // a user table's rows, else Owned
    const std::vector<std::vector<TValue>>& Rows() const { return Table ? *Table : Owned; }
};

struct TRowCtx {
    const std::vector<std::string>* Columns = nullptr;
    const std::vector<TValue>* Row = nullptr;
};

struct TConstraintDef {
    enum EKind { PrimaryKey, Unique, ForeignKey, Check, Default } Kind = Check;
    std::string Name;
    bool Clustered = false, ClusteredGiven = false;
    std::vector<schema::IndexColumn> Columns;
    int FillFactor = 0;
    std::string FileGroup = "PRIMARY";
    std::vector<std::string> FkColumns, RefColumns;
    std::string RefOwner = "dbo", RefTable;
    bool CascadeDelete = false, CascadeUpdate = false, NotForRepl = false;
    std::string Expression;
    std::string ForColumn;
};

constexpr std::string_view kReserved[] = {
    "ADD",     "ALL",    "ALTER",        "AND",        "ANY",      "AS",          "ASC",     "BEGIN",    "BETWEEN",
    "BY",      "CASE",   "CHECK",        "CLUSTERED",  "COMMIT",   "CONSTRAINT",  "CREATE",  "CROSS",    "DECLARE",
    "DEFAULT", "DELETE", "DENY",         "DESC",       "DISTINCT", "DROP",        "ELSE",    "END",      "EXEC",
    "EXECUTE", "EXISTS", "FOREIGN",      "FROM",       "FULL",     "GO",          "GRANT",   "GROUP",    "HAVING",
    "IF",      "IN",     "INDEX",        "INNER",      "INSERT",   "INTO",        "IS",      "JOIN",     "KEY",
    "LEFT",    "LIKE",   "NONCLUSTERED", "NOT",        "NULL",     "ON",          "OR",      "ORDER",    "PRIMARY",
    "PRINT",   "PROC",   "PROCEDURE",    "REFERENCES", "RETURN",   "REVOKE",      "RIGHT",   "ROLLBACK", "SELECT",
    "SET",     "TABLE",  "THEN",         "TO",         "TRAN",     "TRANSACTION", "TRIGGER", "UNION",    "UNIQUE",
    "UPDATE",  "USE",    "VALUES",       "VIEW",       "WHEN",     "WHERE",       "WHILE",   "WITH",     "FUNCTION",
};

// Deeper text is refused with error 191. Each level of parentheses costs a
// handful of parser frames: these bounds keep even an unoptimised build far
// below an 8 MB stack.
constexpr int kMaxNesting = 256;
constexpr int kMaxBinaries = 2000;

bool IsReserved(std::string_view w) {
    for (auto k : kReserved)
        if (IsWord(w, k)) return true;
    return false;
}

std::string Hex8(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = AsciiUpper(c);
    return r;
}

TSqlError Err(int number, int level, int state, std::string text) {
    return TSqlError(number, level, state, std::move(text));
}

TSqlError InvalidObject(const std::string& name) {
    return Err(208, 16, 1, "Invalid object name '" + name + "'.");
}

bool IsCharType(TBase b) {
    return b == TBase::Char || b == TBase::VarChar || b == TBase::Text || b == TBase::NChar || b == TBase::NVarChar ||
           b == TBase::NText;
}

bool IsIntegerish(const TSqlType& t) {
    switch (t.Base) {
        case TBase::BigInt:
        case TBase::Int:
        case TBase::SmallInt:
        case TBase::TinyInt: return true;
        case TBase::Decimal:
        case TBase::Numeric: return t.Scale == 0;
        default: return false;
    }
}

// Key of a row for a unique constraint: values normalised so that equal keys
// (NULLs included, as SQL Server treats them) give equal texts.
std::string KeyText(const std::vector<TValue>& row, const std::vector<int>& cols, bool caseSensitive) {
    std::string key;
    for (int c : cols) {
        const TValue& v = row[static_cast<size_t>(c)];
        if (v.Null) {
            key += "\x01N";
        } else {
            switch (CategoryOf(v.Type)) {
                case TCategory::String: {
                    std::string_view s = v.S;
                    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
                    key += caseSensitive ? std::string(s) : FoldName(s);
                    break;
                }
                case TCategory::Guid: key += Upper(v.S); break;
                default: {
                    std::string lit;
                    AppendLiteral(lit, v);
                    key += lit;
                }
            }
        }
        key += '\0';
    }
    return key;
}

class TRunner {
public:
    TRunner(TSession& session, std::string_view text) : S(session), Text(text) {}

    std::vector<TSqlError> Run(bool continueOnError) {
        std::vector<TSqlError> errors;
        bool first = true;
        for (const TBatch& b : SplitBatches(Text)) {
            // Outside the try: a cancel ends the text in either mode.
            if (!first && S.Interrupt && S.Interrupt->Requested()) throw TSqlError(0, 0, 0, CancelledText);
            first = false;
            try {
                RunBatch(b, continueOnError, errors);
            } catch (TSqlError& e) {
                if (!continueOnError) throw;
                errors.push_back(e);
            }
        }
        return errors;
    }

    // A batch of dynamic SQL (EXEC of a string): no "GO" splitting.
    void RunWhole() {
        std::vector<TSqlError> none;
        RunBatch(TBatch{0, Text.size(), 1}, false, none);
    }

private:
    TSession& S;
    std::string_view Text;
    std::vector<TToken> Toks;
    TBatch Batch;
    size_t P = 0;
    bool Exec = false;
    bool QI = true;
    size_t StatementStart = 0;
    // Nesting of statements and expressions being parsed, and the depth of the
    // expression tree being built: both bounded so that hostile text cannot
    // exhaust the stack of the parser, of Eval or of the tree's destructor.
    int Depth = 0;
    int Binaries = 0;  // binary operators in the current statement

    struct TNest {
        int& D;
        explicit TNest(int& d) : D(d) {
            if (++D > kMaxNesting) {
                --D;
                throw Err(191, 15, 1,
                          "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                          "into smaller queries.");
            }
        }
        ~TNest() { --D; }
        TNest(const TNest&) = delete;
        TNest& operator=(const TNest&) = delete;
    };

    // ---- batch loop ------------------------------------------------------

    void Annotate(TSqlError& e, int textLine) {
        if (e.TextLine == 0) e.TextLine = textLine;
        if (e.Line == 0) e.Line = e.TextLine - Batch.FirstLine + 1;
    }

    void RunBatch(const TBatch& b, bool continueOnError, std::vector<TSqlError>& errors) {
        Batch = b;
        try {
            Tokenize(Text, b.Begin, b.End, b.FirstLine, Toks);
        } catch (TSqlError& e) {
            Annotate(e, b.FirstLine);
            throw;
        }
        if (!S.RowsOnlyTable.empty()) return RunRows();
        // First walk: syntax only, remembering where each statement starts.
        std::vector<size_t> starts;
        Exec = false;
        QI = S.QuotedIdentifier;
        P = 0;
        try {
            while (Tok().Kind != TTok::End) {
                if (AcceptSym(";")) continue;
                starts.push_back(P);
                Statement();
            }
        } catch (TSqlError& e) {
            Annotate(e, Tok().Line);
            throw;
        }
        // Second walk: for real.
        Exec = true;
        QI = S.QuotedIdentifier;
        for (size_t k = 0; k < starts.size(); ++k) {
            P = starts[k];
            const int line = Toks[P].Line;
            try {
                Statement();
            } catch (TSqlError& e) {
                Annotate(e, line);
                if (!continueOnError) throw;
                errors.push_back(e);
            }
        }
    }

    // Rows of a database file in one walk: a failure discards the table's
    // rows whole (TDatabase::TableData), so nothing half run is ever kept.
    void RunRows() {
        Exec = true;
        QI = S.QuotedIdentifier;
        P = 0;
        while (Tok().Kind != TTok::End) {
            if (AcceptSym(";")) continue;
            const int line = Tok().Line;
            try {
                Statement();
            } catch (TSqlError& e) {
                Annotate(e, line);
                throw;
            }
        }
    }

    // ---- tokens ----------------------------------------------------------

    const TToken& Tok(size_t k = 0) const { return Toks[std::min(P + k, Toks.size() - 1)]; }
    std::string_view Raw(const TToken& t) const { return Text.substr(t.Pos, t.Len); }
    bool IsKw(const TToken& t, std::string_view kw) const { return t.Kind == TTok::Word && IsWord(Raw(t), kw); }
    bool IsSym(const TToken& t, std::string_view s) const { return t.Kind == TTok::Symbol && Raw(t) == s; }
    bool AcceptKw(std::string_view kw) {
        if (!IsKw(Tok(), kw)) return false;
        ++P;
        return true;
    }
    bool AcceptSym(std::string_view s) {
        if (!IsSym(Tok(), s)) return false;
        ++P;
        return true;
    }
    [[noreturn]] void SyntaxError() const {
        const TToken& t = Tok().Kind == TTok::End && P > 0 ? Toks[P - 1] : Tok();
        TSqlError e(170, 15, 1, "Incorrect syntax near '" + std::string(Raw(t)) + "'.");
        e.TextLine = t.Line;
        throw e;
    }
    void ExpectKw(std::string_view kw) {
        if (!AcceptKw(kw)) SyntaxError();
    }
    void ExpectSym(std::string_view s) {
        if (!AcceptSym(s)) SyntaxError();
    }
    bool IsNameTok(const TToken& t) const {
        return t.Kind == TTok::Bracketed || (t.Kind == TTok::DQuoted && QI) ||
               (t.Kind == TTok::Word && !IsReserved(Raw(t)));
    }
    std::string NamePart() {
        const TToken& t = Tok();
        if (!IsNameTok(t)) SyntaxError();
        ++P;
        return t.Kind == TTok::Word ? std::string(Raw(t)) : t.Value;
    }
    TObjName ObjName() {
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
    int Number() {
        bool neg = AcceptSym("-");
        if (Tok().Kind != TTok::Number) SyntaxError();
        const int v = std::atoi(std::string(Raw(Tok())).c_str());
        ++P;
        return neg ? -v : v;
    }
    std::string StringArg() {
        const TToken& t = Tok();
        if (t.Kind == TTok::String || t.Kind == TTok::NString || (t.Kind == TTok::DQuoted && !QI)) {
            ++P;
            return t.Value;
        }
        SyntaxError();
    }
    // Text of tokens [from, P), as written.
    std::string Slice(size_t from) const {
        if (from >= P) return {};
        const TToken& a = Toks[from];
        const TToken& b = Toks[P - 1];
        return std::string(Text.substr(a.Pos, b.Pos + b.Len - a.Pos));
    }
    // A stored expression keeps its outer parentheses; SQL Server adds them.
    std::string StoredExpression(size_t from) const {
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

    // ---- state -----------------------------------------------------------

    // A database for a statement; its tables' rows are parsed when first read.
    TDatabase* FindDb(std::string_view name) {
        S.UsedDbs.insert(FoldName(name));
        return S.Server->Find(name);
    }

    TDatabase& CurrentDb() {
        if (S.CurrentDb.empty() || !FindDb(S.CurrentDb))
            throw Err(911, 16, 1,
                      "Could not locate entry in sysdatabases for database '" +
                          (S.CurrentDb.empty() ? std::string("master") : S.CurrentDb) +
                          "'. No entry found with that name. Make sure that the name is entered correctly.");
        return *FindDb(S.CurrentDb);
    }
    TDatabase* DbOf(const TObjName& n) {
        const std::string db = n.Db();
        if (db.empty()) return S.CurrentDb.empty() ? nullptr : FindDb(S.CurrentDb);
        return FindDb(db);
    }
    // Called before every change: keeps the state of the outermost BEGIN TRAN.
    TDatabase& Touch(TDatabase& db) {
        const std::string key = FoldName(db.Schema.Name);
        if (S.TranCount > 0 && !S.Saved.count(key)) S.Saved[key] = std::make_shared<TDatabase>(db);
        db.Changed();
        return db;
    }
    TDatabase& WritableDb() { return Touch(CurrentDb()); }

    std::string FullName(TDatabase& db, const std::string& table) const { return db.Schema.Name + ".dbo." + table; }

    // ---- statements ------------------------------------------------------

    void Statement() {
        TNest nest(Depth);
        Binaries = 0;
        StatementStart = P;
        const TToken& t = Tok();
        if (t.Kind != TTok::Word) SyntaxError();
        const std::string_view w = Raw(t);
        if (!S.RowsOnlyTable.empty() && !IsWord(w, "INSERT")) throw NotARow();
        if (IsWord(w, "BEGIN")) {
            if (IsKw(Tok(1), "TRAN") || IsKw(Tok(1), "TRANSACTION") || IsKw(Tok(1), "DISTRIBUTED")) return BeginTran();
            ++P;
            while (!IsKw(Tok(), "END")) {
                if (Tok().Kind == TTok::End) SyntaxError();
                if (AcceptSym(";")) continue;
                Statement();
            }
            ++P;
            return;
        }
        if (IsWord(w, "COMMIT")) return Commit();
        if (IsWord(w, "ROLLBACK")) return Rollback();
        if (IsWord(w, "IF")) return If();
        if (IsWord(w, "WHILE")) return While();
        if (IsWord(w, "SET")) return Set();
        if (IsWord(w, "USE")) return Use();
        if (IsWord(w, "INSERT")) return Insert();
        if (IsWord(w, "SELECT")) return SelectStatement();
        if (IsWord(w, "DELETE")) return Delete();
        if (IsWord(w, "TRUNCATE")) return Truncate();
        if (IsWord(w, "RAISERROR")) return RaisError();
        if (IsWord(w, "CHECKPOINT")) {
            ++P;  // nothing to flush: files are written at every commit
            return;
        }
        if (IsWord(w, "UPDATE") && IsKw(Tok(1), "STATISTICS")) return UpdateStatistics();
        if (IsWord(w, "CREATE")) return Create();
        if (IsWord(w, "ALTER")) return Alter();
        if (IsWord(w, "DROP")) return Drop();
        if (IsWord(w, "GRANT") || IsWord(w, "DENY") || IsWord(w, "REVOKE")) return Permission();
        if (IsWord(w, "EXEC") || IsWord(w, "EXECUTE")) return Execute();
        if (IsWord(w, "PRINT")) {
            ++P;
            PExpr e = Expr();
            if (Exec) {
                TValue v = Eval(*e, nullptr);
                if (S.Messages)
                    S.Messages->push_back(v.Null ? std::string()
                                                 : Convert(v, TSqlType{TBase::NVarChar, 4000, 0, 0}, true).S);
            }
            return;
        }
        SyntaxError();
    }

    void SkipTranName() {
        if (Tok().Kind == TTok::Word && !IsReserved(Raw(Tok())) && Tok().Line == Toks[P - 1].Line)
            ++P;
        else if (Tok().Kind == TTok::Variable || Tok().Kind == TTok::Bracketed)
            ++P;
    }

    void BeginTran() {
        ++P;
        AcceptKw("DISTRIBUTED");
        if (!AcceptKw("TRAN")) ExpectKw("TRANSACTION");
        SkipTranName();
        if (!Exec) return;
        if (S.TranCount == 0) S.Saved.clear();
        ++S.TranCount;
    }

    void Commit() {
        ++P;
        if (!AcceptKw("TRAN") && !AcceptKw("TRANSACTION")) AcceptKw("WORK");
        if (IsKw(Toks[P - 1], "TRAN") || IsKw(Toks[P - 1], "TRANSACTION")) SkipTranName();
        if (!Exec) return;
        if (S.TranCount == 0)
            throw Err(3902, 16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (--S.TranCount == 0) S.Saved.clear();
    }

    void Rollback() {
        ++P;
        if (!AcceptKw("TRAN") && !AcceptKw("TRANSACTION")) AcceptKw("WORK");
        if (IsKw(Toks[P - 1], "TRAN") || IsKw(Toks[P - 1], "TRANSACTION")) SkipTranName();
        if (!Exec) return;
        if (S.TranCount == 0)
            throw Err(3903, 16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        RollbackSession(S);
    }

    void If() {
        ++P;
        PExpr cond = Expr();
        const bool outer = Exec;
        const bool run = outer && IsTrue(Eval(*cond, nullptr));
        Exec = run;
        Statement();
        Exec = outer;
        if (AcceptKw("ELSE")) {
            Exec = outer && !run;
            Statement();
            Exec = outer;
        }
    }

    void While() {
        ++P;
        PExpr cond = Expr();
        const size_t body = P;
        if (Exec) {
            long guard = 0;
            while (IsTrue(Eval(*cond, nullptr))) {
                P = body;
                Statement();
                if (++guard > 10000000) throw Err(50000, 16, 1, "The WHILE loop did not end.");
            }
        }
        P = body;
        const bool outer = Exec;
        Exec = false;
        Statement();
        Exec = outer;
    }

    void Set() {
        ++P;
        if (AcceptKw("IDENTITY_INSERT")) {
            TObjName n = ObjName();
            const bool on = OnOff();
            if (!Exec) return;
            TDatabase* db = DbOf(n);
            const int ti = db ? db->FindTable(n.Name()) : -1;
            if (ti < 0) throw InvalidObject(n.Name());
            const schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
            const std::string dbKey = FoldName(db->Schema.Name), tKey = FoldName(t.Name);
            if (on) {
                if (std::none_of(t.Columns.begin(), t.Columns.end(), [](auto& c) { return c.Identity; }))
                    throw Err(
                        8106, 16, 1,
                        "Table '" + t.Name + "' does not have the identity property. Cannot perform SET operation.");
                if (!S.IdentityInsertTable.empty() && !(S.IdentityInsertDb == dbKey && S.IdentityInsertTable == tKey)) {
                    TDatabase* odb = FindDb(S.IdentityInsertDb);
                    const int oi = odb ? odb->FindTable(S.IdentityInsertTable) : -1;
                    if (oi >= 0)
                        throw Err(8107, 16, 1,
                                  "IDENTITY_INSERT is already ON for table '" +
                                      FullName(*odb, odb->Schema.Tables[static_cast<size_t>(oi)].Name) +
                                      "'. Cannot perform SET operation for table '" + t.Name + "'.");
                }
                S.IdentityInsertDb = dbKey;
                S.IdentityInsertTable = tKey;
            } else if (S.IdentityInsertDb == dbKey && S.IdentityInsertTable == tKey) {
                S.IdentityInsertDb.clear();
                S.IdentityInsertTable.clear();
            }
            return;
        }
        static constexpr std::string_view kOnOff[] = {
            "QUOTED_IDENTIFIER",
            "ANSI_NULLS",
            "NOCOUNT",
            "ANSI_PADDING",
            "ANSI_WARNINGS",
            "ARITHABORT",
            "CONCAT_NULL_YIELDS_NULL",
            "NUMERIC_ROUNDABORT",
            "XACT_ABORT",
            "ANSI_NULL_DFLT_ON",
            "ANSI_NULL_DFLT_OFF",
            "ANSI_DEFAULTS",
            "IMPLICIT_TRANSACTIONS",
            "CURSOR_CLOSE_ON_COMMIT",
            "FMTONLY",
            "NOEXEC",
            "PARSEONLY",
            "SHOWPLAN_TEXT",
            "SHOWPLAN_ALL",
            "FORCEPLAN",
            "REMOTE_PROC_TRANSACTIONS",
        };
        auto isOption = [&](const TToken& t) {
            for (auto o : kOnOff)
                if (IsKw(t, o)) return true;
            return false;
        };
        if (isOption(Tok())) {
            std::vector<std::string> options;
            do {
                if (!isOption(Tok())) SyntaxError();
                options.push_back(Upper(Raw(Tok())));
                ++P;
            } while (AcceptSym(","));
            const bool on = OnOff();
            for (const auto& o : options) {
                if (o == "QUOTED_IDENTIFIER") {
                    QI = on;
                    if (Exec) S.QuotedIdentifier = on;
                } else if (o == "ANSI_NULLS" && Exec) {
                    S.AnsiNulls = on;
                } else if (o == "IMPLICIT_TRANSACTIONS" && on) {
                    throw Err(50000, 16, 1, "SET IMPLICIT_TRANSACTIONS ON is not supported by the sandbox server.");
                }
            }
            return;
        }
        if (AcceptKw("DATEFORMAT") || AcceptKw("LANGUAGE") || AcceptKw("DEADLOCK_PRIORITY")) {
            ++P;
            return;
        }
        if (AcceptKw("DATEFIRST") || AcceptKw("LOCK_TIMEOUT") || AcceptKw("TEXTSIZE") || AcceptKw("ROWCOUNT")) {
            Number();
            return;
        }
        if (AcceptKw("TRANSACTION")) {
            ExpectKw("ISOLATION");
            ExpectKw("LEVEL");
            while (Tok().Kind == TTok::Word &&
                   (IsKw(Tok(), "READ") || IsKw(Tok(), "COMMITTED") || IsKw(Tok(), "UNCOMMITTED") ||
                    IsKw(Tok(), "REPEATABLE") || IsKw(Tok(), "SERIALIZABLE")))
                ++P;
            return;
        }
        SyntaxError();
    }

    bool OnOff() {
        if (AcceptKw("ON")) return true;
        if (AcceptKw("OFF")) return false;
        SyntaxError();
    }

    void Use() {
        ++P;
        const std::string name = NamePart();
        if (!Exec) return;
        if (!FindDb(name))
            throw Err(911, 16, 1,
                      "Could not locate entry in sysdatabases for database '" + name +
                          "'. No entry found with that name. Make sure that the name is entered correctly.");
        S.CurrentDb = FoldName(name);
    }

    // ---- queries ---------------------------------------------------------

    std::unique_ptr<TSelect> Select() {
        ExpectKw("SELECT");
        auto q = std::make_unique<TSelect>();
        AcceptKw("ALL");
        if (AcceptKw("DISTINCT")) SyntaxError();
        if (AcceptKw("TOP")) {
            const bool paren = AcceptSym("(");
            if (Tok().Kind != TTok::Number || Raw(Tok()).find_first_not_of("0123456789") != std::string_view::npos)
                SyntaxError();
            const TValue n = NumberLiteral(Raw(Tok()));
            ++P;
            if (paren) ExpectSym(")");
            q->Top = CategoryOf(n.Type) == TCategory::Integer ? n.I : INT64_MAX;
        }
        if (AcceptSym("*")) {
            q->Star = true;
        } else {
            do {
                q->Items.push_back(Expr());
                if (AcceptKw("AS"))
                    NamePart();
                else if (Tok().Kind == TTok::String || IsNameTok(Tok()))
                    ++P;
            } while (AcceptSym(","));
        }
        if (AcceptKw("FROM")) {
            q->HasFrom = true;
            q->From = ObjName();
            if (AcceptKw("AS"))
                NamePart();
            else if (IsNameTok(Tok()))
                ++P;
            if (IsKw(Tok(), "WITH") && IsSym(Tok(1), "(")) {
                P += 2;
                while (!AcceptSym(")")) {
                    if (Tok().Kind == TTok::End) SyntaxError();
                    ++P;
                }
            }
        }
        if (AcceptKw("WHERE")) q->Where = Expr();
        if (q->Items.size() == 1 && q->Items[0]->Op == EOp::Func && q->Items[0]->Name == "COUNT") {
            if (q->Items[0]->Args.size() > 1) throw Err(174, 15, 1, "The count function requires 1 arguments.");
            q->Count = q->Items[0].get();
        }
        if (IsKw(Tok(), "ORDER") && IsKw(Tok(1), "BY")) {
            P += 2;
            do {
                PExpr key = Expr();
                bool desc = false;
                if (AcceptKw("DESC"))
                    desc = true;
                else
                    AcceptKw("ASC");
                q->Order.emplace_back(std::move(key), desc);
            } while (AcceptSym(","));
        }
        return q;
    }

    void SelectStatement() {
        auto q = Select();
        if (!Exec) return;
        std::vector<std::vector<TValue>>* results = std::exchange(S.Results, nullptr);
        Query(*q, [&](const std::vector<TValue>& row) {
            if (results) results->push_back(row);
            return true;
        });
    }

    // Rows of the query's source; `idFilter` narrows sysobjects to one id.
    TRowSet Source(const TObjName& from, const TValue* idFilter) {
        TDatabase* db = DbOf(from);
        const std::string& name = from.Name();
        if (SameName(name, "sysdatabases") && (SameName(from.Db(), "master") || S.CurrentDb.empty())) {
            TRowSet rs;
            rs.Columns = {"name",   "dbid",     "sid",      "mode",      "status",   "status2",
                          "crdate", "reserved", "category", "cmptlevel", "filename", "version"};
            int id = 5;
            for (const std::string& dbName : S.Server->Names()) {
                std::vector<TValue> row(rs.Columns.size());
                row[0] = TValue::MakeString(dbName, true);
                row[1] = TValue::MakeInt(id++, TBase::SmallInt);
                row[9] = TValue::MakeInt(80, TBase::TinyInt);
                rs.Owned.push_back(std::move(row));
            }
            return rs;
        }
        if (!from.Db().empty() && !db)
            throw Err(911, 16, 1,
                      "Could not locate entry in sysdatabases for database '" + from.Db() +
                          "'. No entry found with that name. Make sure that the name is entered correctly.");
        if (!db) throw InvalidObject(name);
        const int ti = db->FindTable(name);
        TRowSet rs;
        if (ti >= 0) {
            for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns) rs.Columns.push_back(c.Name);
            rs.Table = &db->TableData(ti).Rows();
            return rs;
        }
        const schema::Table* sys = nullptr;
        for (const auto& t : SystemTables())
            if (SameName(t.Name, name)) sys = &t;
        if (!sys) throw InvalidObject(name);
        for (const auto& c : sys->Columns) rs.Columns.push_back(c.Name);
        auto col = [&](std::string_view n) {
            for (size_t i = 0; i < rs.Columns.size(); ++i)
                if (rs.Columns[i] == n) return i;
            return rs.Columns.size();
        };
        auto newRow = [&]() -> std::vector<TValue>& {
            rs.Owned.emplace_back(rs.Columns.size());
            return rs.Owned.back();
        };
        const std::string sysName = FoldName(sys->Name);
        if (sysName == "sysobjects") {
            auto add = [&](const std::string& oname, int id, const std::string& xtype, int parent) {
                auto& r = newRow();
                r[col("name")] = TValue::MakeString(oname, true);
                r[col("id")] = TValue::MakeInt(id);
                std::string x = xtype;
                if (x.size() < 2) x += ' ';
                r[col("xtype")] = TValue::MakeString(x, false);
                r[col("type")] = TValue::MakeString(x == "PK" || x == "UQ" ? "K " : x, false);
                r[col("uid")] = TValue::MakeInt(1, TBase::SmallInt);
                r[col("parent_obj")] = TValue::MakeInt(parent);
                r[col("status")] = TValue::MakeInt(0);
                r[col("category")] = TValue::MakeInt(xtype == "S" ? 2 : 0);
            };
            auto addEntry = [&](const TObjectEntry& e) {
                const TObjectEntry* p = e.Parent.empty() ? nullptr : db->FindObject(e.Parent);
                add(e.Name, e.Id, e.XType, p ? p->Id : 0);
            };
            auto addSystem = [&](int k) {
                if (k < static_cast<int>(SystemTables().size()))
                    add(SystemTables()[static_cast<size_t>(k)].Name, k + 1, "S", 0);
                else
                    add(SystemViews()[static_cast<size_t>(k) - SystemTables().size()].Name, k + 1, "V", 0);
            };
            const int systemCount = static_cast<int>(SystemTables().size() + SystemViews().size());
            if (idFilter) {
                if (!idFilter->Null) {
                    const int64_t id = Convert(*idFilter, TSqlType{TBase::BigInt, 0, 0, 0}, false).I;
                    if (id >= 1 && id <= systemCount)
                        addSystem(static_cast<int>(id - 1));
                    else if (const TObjectEntry* e = db->FindObjectById(static_cast<int>(id)))
                        addEntry(*e);
                }
                return rs;
            }
            for (int k = 0; k < systemCount; ++k) addSystem(k);
            std::vector<const TObjectEntry*> all;
            for (auto& [k, e] : db->Objects) all.push_back(&e);
            std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Id < b->Id; });
            for (auto* e : all) addEntry(*e);
        } else if (sysName == "sysindexes" || sysName == "syscolumns") {
            for (const auto& t : db->Schema.Tables) {
                const TObjectEntry* te = db->FindObject(t.Name);
                const int id = te ? te->Id : 0;
                if (sysName == "syscolumns") {
                    for (size_t c = 0; c < t.Columns.size(); ++c) {
                        auto& r = newRow();
                        r[col("name")] = TValue::MakeString(t.Columns[c].Name, true);
                        r[col("id")] = TValue::MakeInt(id);
                        r[col("colid")] = TValue::MakeInt(static_cast<int64_t>(c + 1), TBase::SmallInt);
                        r[col("length")] = TValue::MakeInt(t.Columns[c].Length, TBase::SmallInt);
                        r[col("isnullable")] = TValue::MakeInt(t.Columns[c].AllowNulls ? 1 : 0);
                    }
                    continue;
                }
                int indid = 2;
                auto addIndex = [&](const std::string& iname, bool clustered) {
                    auto& r = newRow();
                    r[col("id")] = TValue::MakeInt(id);
                    r[col("indid")] = TValue::MakeInt(clustered ? 1 : indid++, TBase::SmallInt);
                    r[col("name")] = TValue::MakeString(iname, true);
                };
                if (t.PrimaryKey) addIndex(t.PrimaryKey->Name, t.PrimaryKey->Clustered);
                for (const auto& k : t.UniqueKeys) addIndex(k.Name, k.Clustered);
                for (const auto& ix : t.Indexes) addIndex(ix.Name, ix.Clustered);
            }
        } else if (sysName == "syscomments") {
            auto addText = [&](const std::string& oname, const std::string& text) {
                const TObjectEntry* e = db->FindObject(oname);
                auto& r = newRow();
                r[col("id")] = TValue::MakeInt(e ? e->Id : 0);
                r[col("colid")] = TValue::MakeInt(1, TBase::SmallInt);
                r[col("text")] = TValue::MakeString(text, true);
            };
            for (auto* list : {&db->Schema.Views, &db->Schema.Procedures, &db->Schema.Functions})
                for (const auto& m : *list) addText(m.Name, m.Body.Text);
            for (const auto& t : db->Schema.Tables)
                for (const auto& tr : t.Triggers) addText(tr.Name, tr.Body.Text);
        } else if (sysName == "sysusers") {
            const std::pair<int, const char*> users[] = {
                {0, "public"}, {1, "dbo"}, {2, "guest"}, {3, "INFORMATION_SCHEMA"}, {4, "system_function_schema"}};
            for (auto& [uid, uname] : users) {
                auto& r = newRow();
                r[col("uid")] = TValue::MakeInt(uid, TBase::SmallInt);
                r[col("name")] = TValue::MakeString(uname, true);
            }
        }
        return rs;
    }

    // `id = <expression without columns>` among the top-level conjuncts of a WHERE.
    TExpr* IdEquality(TExpr* where) {
        if (!where) return nullptr;
        if (where->Op == EOp::And) {
            if (auto* e = IdEquality(where->Args[0].get())) return e;
            return IdEquality(where->Args[1].get());
        }
        if (where->Op == EOp::Compare && where->Name == "=" && where->Args[0]->Op == EOp::Column &&
            SameName(where->Args[0]->Name, "id") && !HasColumns(*where->Args[1]))
            return where->Args[1].get();
        return nullptr;
    }
    static bool HasColumns(const TExpr& e) {
        if (e.Op == EOp::Column || e.Query) return true;
        for (const auto& a : e.Args)
            if (HasColumns(*a)) return true;
        return false;
    }

    // Runs a query and hands each result row to `sink`, which returns false to stop.
    void Query(TSelect& q, const std::function<bool(const std::vector<TValue>&)>& sink) {
        if (q.Top == 0) return;
        if (q.Count) {
            // One row: the rows that match, or with an argument its non-NULL values.
            int64_t n = 0;
            QueryRows(q, false, [&](const std::vector<TValue>&, const TRowCtx& ctx) {
                if (q.Count->Args.empty() || !Eval(*q.Count->Args[0], &ctx).Null) ++n;
                return true;
            });
            sink({TValue::MakeInt(n)});
            return;
        }
        if (q.Order.empty()) {
            int64_t left = q.Top;
            QueryRows(q, true,
                      [&](const std::vector<TValue>& out, const TRowCtx&) { return sink(out) && --left != 0; });
            return;
        }
        // Sorted: keys and items evaluated per row, then a stable sort, NULLs first as on SQL Server.
        std::vector<std::pair<std::vector<TValue>, std::vector<TValue>>> sorted;
        QueryRows(q, true, [&](const std::vector<TValue>& out, const TRowCtx& ctx) {
            std::vector<TValue> keys;
            for (auto& o : q.Order) keys.push_back(Eval(*o.first, ctx.Row ? &ctx : nullptr));
            sorted.emplace_back(std::move(keys), out);
            return true;
        });
        std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
            for (size_t i = 0; i < q.Order.size(); ++i) {
                const TValue &a = x.first[i], &b = y.first[i];
                const int c = a.Null ? (b.Null ? 0 : -1) : b.Null ? 1 : Compare(a, b);
                if (c != 0) return q.Order[i].second ? c > 0 : c < 0;
            }
            return false;
        });
        int64_t left = q.Top;
        for (const auto& r : sorted)
            if (!sink(r.second) || --left == 0) return;
    }

    // The rows a query yields (its items evaluated when `project`), each with
    // the source row it came from.
    void QueryRows(TSelect& q, bool project,
                   const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink) {
        if (!q.HasFrom) {
            if (q.Star) throw Err(263, 16, 1, "Must specify table to select from.");
            if (q.Where && !IsTrue(Eval(*q.Where, nullptr))) return;
            std::vector<TValue> out;
            if (project)
                for (auto& item : q.Items) out.push_back(Eval(*item, nullptr));
            sink(out, TRowCtx{});
            return;
        }
        TValue filter;
        TExpr* idExpr = SameName(q.From.Name(), "sysobjects") ? IdEquality(q.Where.get()) : nullptr;
        if (idExpr) filter = Eval(*idExpr, nullptr);
        TRowSet rs = Source(q.From, idExpr ? &filter : nullptr);
        std::vector<TValue> out;
        for (const auto& row : rs.Rows()) {
            TRowCtx ctx{&rs.Columns, &row};
            if (q.Where && !IsTrue(Eval(*q.Where, &ctx))) continue;
            if (q.Star || !project) {
                if (!sink(row, ctx)) return;
                continue;
            }
            out.clear();
            for (auto& item : q.Items) out.push_back(Eval(*item, &ctx));
            if (!sink(out, ctx)) return;
        }
    }

    // ---- expressions -----------------------------------------------------

    PExpr Node(EOp op, size_t begin) {
        auto e = std::make_unique<TExpr>();
        e->Op = op;
        e->Begin = begin;
        return e;
    }

    PExpr Expr() {
        TNest nest(Depth);
        return Or();
    }

    // A left-deep chain of binary operators grows the tree one level per term,
    // so their number in one statement bounds the tree's depth.
    PExpr Binary(EOp op, std::string name, PExpr l, PExpr r) {
        if (++Binaries > kMaxBinaries)
            throw Err(8632, 17, 2,
                      "Internal error. An expression services limit has been reached. Please look for potentially "
                      "complex expressions in your query, and try to simplify them.");
        auto e = Node(op, 0);
        e->Name = std::move(name);
        e->Args.push_back(std::move(l));
        e->Args.push_back(std::move(r));
        return e;
    }

    PExpr Or() {
        PExpr l = And();
        while (IsKw(Tok(), "OR")) {
            ++P;
            PExpr r = And();
            l = Binary(EOp::Or, {}, std::move(l), std::move(r));
        }
        return l;
    }

    PExpr And() {
        PExpr l = NotExpr();
        while (IsKw(Tok(), "AND")) {
            ++P;
            PExpr r = NotExpr();
            l = Binary(EOp::And, {}, std::move(l), std::move(r));
        }
        return l;
    }

    PExpr NotExpr() {
        if (AcceptKw("NOT")) {
            TNest nest(Depth);
            auto e = Node(EOp::Not, 0);
            e->Args.push_back(NotExpr());
            return e;
        }
        return Predicate();
    }

    PExpr Predicate() {
        if (AcceptKw("EXISTS")) {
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
        const bool negate =
            IsKw(Tok(), "NOT") && (IsKw(Tok(1), "IN") || IsKw(Tok(1), "LIKE") || IsKw(Tok(1), "BETWEEN"));
        if (negate) ++P;
        if (AcceptKw("IN")) {
            auto e = Node(EOp::In, 0);
            e->Negate = negate;
            e->Args.push_back(std::move(l));
            ExpectSym("(");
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
            e->Args.push_back(Additive());
            ExpectKw("AND");
            e->Args.push_back(Additive());
            return e;
        }
        if (negate) SyntaxError();
        return l;
    }

    PExpr Additive() {
        PExpr l = Multiplicative();
        while (Tok().Kind == TTok::Symbol && (Raw(Tok()) == "+" || Raw(Tok()) == "-" || Raw(Tok()) == "&" ||
                                              Raw(Tok()) == "|" || Raw(Tok()) == "^")) {
            std::string op(Raw(Tok()));
            ++P;
            PExpr r = Multiplicative();
            l = Binary(EOp::Arith, std::move(op), std::move(l), std::move(r));
        }
        return l;
    }

    PExpr Multiplicative() {
        PExpr l = Unary();
        while (Tok().Kind == TTok::Symbol && (Raw(Tok()) == "*" || Raw(Tok()) == "/" || Raw(Tok()) == "%")) {
            std::string op(Raw(Tok()));
            ++P;
            PExpr r = Unary();
            l = Binary(EOp::Arith, std::move(op), std::move(l), std::move(r));
        }
        return l;
    }

    PExpr Unary() {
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
        if (AcceptSym("+")) return Unary();
        if (AcceptSym("~")) {
            auto e = Node(EOp::BitNot, 0);
            e->Args.push_back(Unary());
            return e;
        }
        return Primary();
    }

    static void Negate(TValue& v) {
        switch (CategoryOf(v.Type)) {
            case TCategory::Integer: v.I = -v.I; break;
            case TCategory::Exact: v.N = -v.N; break;
            case TCategory::Approx: v.F = -v.F; break;
            default: break;
        }
    }

    TValue NumberLiteral(std::string_view s) {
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

    TSqlType TypeSpec() {
        const std::string name = NamePart();
        TSqlType t;
        if (SameName(name, "sysname")) {
            t.Base = TBase::NVarChar;
            t.Length = 128;
            return t;
        }
        if (!LookupType(name, t.Base)) throw Err(243, 16, 1, "Type " + name + " is not a defined system type.");
        bool given = false;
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

    PExpr Primary() {
        const TToken& t = Tok();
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
                if (!QI) {
                    auto e = Node(EOp::Literal, begin);
                    e->Value = TValue::MakeString(t.Value, false);
                    ++P;
                    return e;
                }
                break;
            case TTok::Hex: {
                auto e = Node(EOp::Literal, begin);
                std::string_view h = Raw(t).substr(2);
                std::string bytes;
                if (h.size() % 2)
                    bytes += static_cast<char>(std::stoi(std::string(h.substr(0, 1)), nullptr, 16)), h.remove_prefix(1);
                for (size_t i = 0; i + 1 < h.size() + 1 && i < h.size(); i += 2)
                    bytes += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
                e->Value = TValue::MakeBinary(std::move(bytes));
                ++P;
                return e;
            }
            case TTok::Variable: {
                auto e = Node(EOp::Variable, begin);
                e->Name = Upper(Raw(t));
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
        if (IsKw(t, "NULL")) {
            ++P;
            return Node(EOp::Literal, begin);
        }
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
        if (IsKw(t, "CURRENT_TIMESTAMP") || IsKw(t, "CURRENT_USER") || IsKw(t, "SESSION_USER") ||
            IsKw(t, "SYSTEM_USER") || (IsKw(t, "USER") && !IsSym(Tok(1), "("))) {
            auto e = Node(EOp::Func, begin);
            e->Name = Upper(Raw(t));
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
                if (AcceptSym("*")) {
                    ExpectSym(")");
                    return e;
                }
                do e->Args.push_back(Expr());
                while (AcceptSym(","));
                ExpectSym(")");
            }
            return e;
        }
        auto e = Node(EOp::Column, begin);
        e->Name = n.Name();
        return e;
    }

    static bool IsTrue(const TValue& v) { return !v.Null && v.I != 0; }
    static TValue Bool(bool b) { return TValue::MakeInt(b ? 1 : 0, TBase::Bit); }

    TValue Eval(TExpr& e, const TRowCtx* ctx) {
        switch (e.Op) {
            case EOp::Literal: return e.Value;
            case EOp::Default: throw Err(170, 15, 1, "Incorrect syntax near the keyword 'DEFAULT'.");
            case EOp::Column: {
                if (!ctx) throw Err(207, 16, 3, "Invalid column name '" + e.Name + "'.");
                if (e.Column < 0 || static_cast<size_t>(e.Column) >= ctx->Columns->size() ||
                    !SameName((*ctx->Columns)[static_cast<size_t>(e.Column)], e.Name)) {
                    e.Column = -1;
                    for (size_t i = 0; i < ctx->Columns->size(); ++i)
                        if (SameName((*ctx->Columns)[i], e.Name)) e.Column = static_cast<int>(i);
                    if (e.Column < 0) throw Err(207, 16, 3, "Invalid column name '" + e.Name + "'.");
                }
                return (*ctx->Row)[static_cast<size_t>(e.Column)];
            }
            case EOp::Variable: return Variable(e.Name);
            case EOp::Func: return Function(e, ctx);
            case EOp::Neg: {
                TValue v = Eval(*e.Args[0], ctx);
                Negate(v);
                return v;
            }
            case EOp::BitNot: {
                TValue v = Convert(Eval(*e.Args[0], ctx), TSqlType{TBase::BigInt, 0, 0, 0}, false);
                if (!v.Null) v.I = ~v.I;
                return v;
            }
            case EOp::Arith: return Arith(e.Name, Eval(*e.Args[0], ctx), Eval(*e.Args[1], ctx));
            case EOp::Compare: {
                const TValue a = Eval(*e.Args[0], ctx), b = Eval(*e.Args[1], ctx);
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
                if (a.Null) return a;
                return Bool(!a.I);
            }
            case EOp::IsNull: return Bool(Eval(*e.Args[0], ctx).Null != e.Negate);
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
                    Query(*e.Query, [&](const std::vector<TValue>& row) {
                        test(row.at(0));
                        return !found;
                    });
                } else {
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
                return Bool(Like(FoldName(Convert(a, vt, true).S), FoldName(Convert(b, vt, true).S)) != e.Negate);
            }
            case EOp::Between: {
                const TValue a = Eval(*e.Args[0], ctx), lo = Eval(*e.Args[1], ctx), hi = Eval(*e.Args[2], ctx);
                if (a.Null || lo.Null || hi.Null) return TValue::MakeNull(TBase::Bit);
                return Bool((Compare(a, lo) >= 0 && Compare(a, hi) <= 0) != e.Negate);
            }
            case EOp::Exists: {
                bool any = false;
                Query(*e.Query, [&](const std::vector<TValue>&) {
                    any = true;
                    return false;
                });
                return Bool(any);
            }
            case EOp::Subquery: {
                TValue result;
                int count = 0;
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
        return TValue();
    }

    static bool Like(std::string_view s, std::string_view p) {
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

    TValue Variable(const std::string& name) {
        if (name == "@@TRANCOUNT") return TValue::MakeInt(S.TranCount);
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
            const int64_t ts = S.CurrentDb.empty() ? 0 : CurrentDb().Timestamp;
            for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>((ts >> ((7 - k) * 8)) & 0xFF);
            return TValue::MakeBinary(b);
        }
        throw Err(137, 15, 2, "Must declare the variable '" + name + "'.");
    }

    TValue Arith(const std::string& op, const TValue& a, const TValue& b) {
        const TCategory ca = CategoryOf(a.Type), cb = CategoryOf(b.Type);
        if (op == "+" && ca == TCategory::String && cb == TCategory::String) {
            if (a.Null || b.Null) return TValue::MakeNull(a.Type);
            return TValue::MakeString(a.S + b.S, IsUnicode(a.Type) || IsUnicode(b.Type));
        }
        if (a.Null || b.Null) return TValue::MakeNull(ca == TCategory::String ? b.Type : a.Type);
        if (ca == TCategory::Date || cb == TCategory::Date) {
            const TSqlType ft{TBase::Float, 0, 53, 0};
            const double x = Convert(a, ft, false).F, y = Convert(b, ft, false).F;
            const double r = op == "+" ? x + y : x - y;
            return TValue::MakeDate(std::llround(r * TicksPerDay));
        }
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
            const bool big = a.Type == TBase::BigInt || b.Type == TBase::BigInt;
            if (overflow || (!big && (r > INT32_MAX || r < INT32_MIN)))
                throw Err(8115, 16, 2,
                          std::string("Arithmetic overflow error converting expression to data type ") +
                              (big ? "bigint." : "int."));
            return TValue::MakeInt(r, big ? TBase::BigInt : TBase::Int);
        }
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
        const int s = std::max(x.Scale, y.Scale);
        const int128 xn = x.N * pow10(s - x.Scale), yn = y.N * pow10(s - y.Scale);
        if (op == "+") return TValue::MakeExact(xn + yn, s);
        if (op == "-") return TValue::MakeExact(xn - yn, s);
        if (op == "*") {
            int128 r = x.N * y.N;
            int sc = x.Scale + y.Scale;
            while (sc > 38 - 6 && sc > 6) {
                r /= 10;
                --sc;
            }
            return TValue::MakeExact(r, sc);
        }
        if (yn == 0) throw Err(8134, 16, 1, "Divide by zero error encountered.");
        if (op == "%") return TValue::MakeExact(xn % yn, s);
        const int rs = 6;
        return TValue::MakeExact(xn * pow10(rs) / yn, rs);
    }

    // A name in a string, as object_id() takes it: "[dbo].[X]", "dbo.X", "db..X".
    static std::vector<std::string> SplitName(std::string_view s) {
        std::vector<std::string> parts(1);
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '[' || c == '"') {
                const char close = c == '[' ? ']' : '"';
                for (++i; i < s.size(); ++i) {
                    if (s[i] == close) {
                        if (i + 1 < s.size() && s[i + 1] == close) {
                            parts.back() += close;
                            ++i;
                            continue;
                        }
                        break;
                    }
                    parts.back() += s[i];
                }
            } else if (c == '.') {
                parts.emplace_back();
            } else if (c != ' ') {
                parts.back() += c;
            }
        }
        return parts;
    }

    // The id of an object named in a string, or 0.
    int ObjectId(const std::string& text, TDatabase** dbOut) {
        auto parts = SplitName(text);
        TDatabase* db = nullptr;
        if (parts.size() >= 3)
            db = FindDb(parts[parts.size() - 3]);
        else if (!S.CurrentDb.empty())
            db = FindDb(S.CurrentDb);
        if (dbOut) *dbOut = db;
        if (!db || parts.back().empty()) return 0;
        if (const TObjectEntry* e = db->FindObject(parts.back())) return e->Id;
        int k = 1;
        for (const auto& t : SystemTables()) {
            if (SameName(t.Name, parts.back())) return k;
            ++k;
        }
        for (const auto& v : SystemViews()) {
            if (SameName(v.Name, parts.back())) return k;
            ++k;
        }
        return 0;
    }

    TValue ObjectProperty(int64_t id, const std::string& prop) {
        if (S.CurrentDb.empty()) return TValue();
        TDatabase& db = CurrentDb();
        const int systemTables = static_cast<int>(SystemTables().size());
        const int systemCount = systemTables + static_cast<int>(SystemViews().size());
        std::string xtype;
        const TObjectEntry* e = nullptr;
        if (id >= 1 && id <= systemCount) {
            xtype = id <= systemTables ? "S" : "V";
        } else {
            e = db.FindObjectById(static_cast<int>(id));
            if (!e) return TValue();
            xtype = e->XType;
        }
        const std::string p = Upper(prop);
        auto b = [](bool v) {
            return TValue::MakeInt(v ? 1 : 0);
        };
        const schema::Table* table = nullptr;
        if (e && xtype == "U") table = &db.Schema.Tables[static_cast<size_t>(db.FindTable(e->Name))];
        const schema::Module* module = nullptr;
        if (e && (xtype == "V" || xtype == "P" || xtype == "FN" || xtype == "IF" || xtype == "TF"))
            module = db.FindModule(e->Name);
        if (p == "ISUSERTABLE") return b(xtype == "U");
        if (p == "ISSYSTEMTABLE") return b(xtype == "S");
        if (p == "ISTABLE") return b(xtype == "U" || xtype == "S");
        if (p == "ISVIEW") return b(xtype == "V");
        if (p == "ISPROCEDURE") return b(xtype == "P");
        if (p == "ISTRIGGER") return b(xtype == "TR");
        if (p == "ISSCALARFUNCTION") return b(xtype == "FN");
        if (p == "ISINLINEFUNCTION") return b(xtype == "IF");
        if (p == "ISTABLEFUNCTION") return b(xtype == "IF" || xtype == "TF");
        if (p == "ISCONSTRAINT")
            return b(xtype == "PK" || xtype == "UQ" || xtype == "F" || xtype == "C" || xtype == "D");
        if (p == "ISPRIMARYKEY") return b(xtype == "PK");
        if (p == "ISUNIQUECNST") return b(xtype == "UQ");
        if (p == "ISFOREIGNKEY") return b(xtype == "F");
        if (p == "ISCHECKCNST") return b(xtype == "C");
        if (p == "ISDEFAULTCNST") return b(xtype == "D");
        if (p == "ISMSSHIPPED") return b(!e);
        if (p == "OWNERID") return TValue::MakeInt(1);
        if (p == "TABLEHASIDENTITY") {
            if (!table) return TValue();
            return b(std::any_of(table->Columns.begin(), table->Columns.end(), [](auto& c) { return c.Identity; }));
        }
        if (p == "TABLEHASPRIMARYKEY") return table ? b(table->PrimaryKey.has_value()) : TValue();
        if (p == "TABLEHASFOREIGNKEY") return table ? b(!table->ForeignKeys.empty()) : TValue();
        if (p == "TABLEHASTIMESTAMP") {
            if (!table) return TValue();
            return b(std::any_of(table->Columns.begin(), table->Columns.end(),
                                 [](auto& c) { return SameName(c.PhysicalDatatype, "timestamp"); }));
        }
        if (p == "ISQUOTEDIDENTON" || p == "EXECISQUOTEDIDENTON")
            return module ? b(module->Body.QuotedIdentifier) : TValue();
        if (p == "ISANSINULLSON" || p == "EXECISANSINULLSON") return module ? b(module->Body.AnsiNulls) : TValue();
        return TValue();
    }

    TValue Function(TExpr& e, const TRowCtx* ctx) {
        const std::string& f = e.Name;
        auto arg = [&](size_t i) {
            return Eval(*e.Args.at(i), ctx);
        };
        auto need = [&](size_t n) {
            if (e.Args.size() != n)
                throw Err(174, 15, 1, "The " + FoldName(f) + " function requires " + std::to_string(n) + " arguments.");
        };
        const TSqlType vt{TBase::NVarChar, 0, 0, 0};
        auto text = [&](size_t i) {
            return Convert(arg(i), vt, true);
        };
        if (f == "OBJECT_ID") {
            need(1);
            const TValue v = text(0);
            if (v.Null) return TValue();
            const int id = ObjectId(v.S, nullptr);
            return id ? TValue::MakeInt(id) : TValue();
        }
        if (f == "OBJECTPROPERTY") {
            need(2);
            const TValue id = arg(0), p = text(1);
            if (id.Null || p.Null) return TValue();
            return ObjectProperty(Convert(id, TSqlType{TBase::BigInt, 0, 0, 0}, false).I, p.S);
        }
        if (f == "OBJECT_NAME") {
            need(1);
            const TValue id = arg(0);
            if (id.Null || S.CurrentDb.empty()) return TValue();
            const TObjectEntry* o =
                CurrentDb().FindObjectById(static_cast<int>(Convert(id, TSqlType{TBase::BigInt, 0, 0, 0}, false).I));
            return o ? TValue::MakeString(o->Name, true) : TValue();
        }
        if (f == "DB_NAME") {
            if (S.CurrentDb.empty()) return TValue::MakeString("master", true);
            return TValue::MakeString(CurrentDb().Schema.Name, true);
        }
        if (f == "DB_ID") return TValue::MakeInt(5, TBase::SmallInt);
        if (f == "USER_NAME" || f == "USER" || f == "CURRENT_USER" || f == "SESSION_USER")
            return TValue::MakeString("dbo", true);
        if (f == "SUSER_SNAME" || f == "SUSER_NAME" || f == "SYSTEM_USER") return TValue::MakeString("sa", true);
        if (f == "HOST_NAME") return TValue::MakeString("sandbox", true);
        if (f == "APP_NAME") return TValue::MakeString("Quillmere", true);
        // values a replay of the text would draw afresh
        if (f == "GETDATE" || f == "CURRENT_TIMESTAMP" || f == "GETUTCDATE" || f == "NEWID" || f == "SCOPE_IDENTITY")
            S.Unrepeatable = true;
        if (f == "GETDATE" || f == "CURRENT_TIMESTAMP") return CurrentDateTime();
        if (f == "GETUTCDATE") return CurrentDateTime();
        if (f == "NEWID") {
            TValue g;
            g.Type = TBase::UniqueIdentifier;
            g.Null = false;
            g.S = NewGuidText();
            return g;
        }
        if (f == "ISNULL") {
            need(2);
            TValue a = arg(0);
            return a.Null ? arg(1) : a;
        }
        if (f == "COALESCE") {
            for (size_t i = 0; i < e.Args.size(); ++i) {
                TValue a = arg(i);
                if (!a.Null) return a;
            }
            return TValue();
        }
        if (f == "NULLIF") {
            need(2);
            TValue a = arg(0), b = arg(1);
            if (!a.Null && !b.Null && Compare(a, b) == 0) return TValue::MakeNull(a.Type);
            return a;
        }
        if (f == "LEN" || f == "DATALENGTH") {
            need(1);
            TValue a = arg(0);
            if (a.Null) return TValue();
            if (f == "DATALENGTH") {
                if (CategoryOf(a.Type) == TCategory::String)
                    return TValue::MakeInt(static_cast<int64_t>(IsUnicode(a.Type) ? CharCount(a.S) * 2 : a.S.size()));
                if (CategoryOf(a.Type) == TCategory::Binary) return TValue::MakeInt(static_cast<int64_t>(a.S.size()));
            }
            std::string s = Convert(a, vt, true).S;
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return TValue::MakeInt(static_cast<int64_t>(CharCount(s)));
        }
        if (f == "UPPER" || f == "LOWER" || f == "LTRIM" || f == "RTRIM") {
            need(1);
            TValue a = arg(0);
            if (a.Null) return a;
            const bool uni = IsUnicode(a.Type);
            std::string s = Convert(a, vt, true).S;
            if (f == "UPPER")
                for (auto& c : s) c = AsciiUpper(c);
            else if (f == "LOWER")
                for (auto& c : s) c = AsciiLower(c);
            else if (f == "LTRIM")
                s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
            else
                while (!s.empty() && s.back() == ' ') s.pop_back();
            return TValue::MakeString(std::move(s), uni);
        }
        if (f == "CHAR" || f == "NCHAR") {
            need(1);
            TValue a = arg(0);
            if (a.Null) return TValue();
            const int64_t c = Convert(a, TSqlType{TBase::Int, 0, 0, 0}, false).I;
            if (c < 0 || c > (f == "CHAR" ? 255 : 65535)) return TValue();
            std::string s;
            if (c < 0x80)
                s += static_cast<char>(c);
            else if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
            return TValue::MakeString(std::move(s), f == "NCHAR");
        }
        if (f == "SPACE" || f == "REPLICATE") {
            std::string unit = " ";
            size_t countArg = 0;
            bool unicode = false;
            if (f == "REPLICATE") {
                need(2);
                TValue u = arg(0);
                if (u.Null) return TValue();
                unicode = IsUnicode(u.Type);
                unit = Convert(u, vt, true).S;
                countArg = 1;
            } else
                need(1);
            TValue n = arg(countArg);
            if (n.Null) return TValue();
            const int64_t count = Convert(n, TSqlType{TBase::Int, 0, 0, 0}, false).I;
            if (count < 0) return TValue();
            // Results of the non-max types end at 8,000 bytes, as on SQL Server.
            const size_t cap = unicode ? 4000 : 8000;
            const size_t unitChars = CharCount(unit);
            std::string s;
            if (unitChars > 0) {
                const auto whole = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(cap)));
                for (size_t i = 0, chars = 0; i < whole && chars < cap; ++i, chars += unitChars) s += unit;
                if (CharCount(s) > cap) s = std::string(CharPrefix(s, cap));
            }
            return TValue::MakeString(std::move(s), unicode);
        }
        if (f == "SUBSTRING" || f == "LEFT" || f == "RIGHT") {
            TValue a = text(0);
            if (a.Null) return a;
            const TSqlType it{TBase::Int, 0, 0, 0};
            const size_t n = CharCount(a.S);
            int64_t start = 1, len = 0;
            if (f == "SUBSTRING") {
                need(3);
                start = Convert(arg(1), it, false).I;
                len = Convert(arg(2), it, false).I;
            } else {
                need(2);
                len = Convert(arg(1), it, false).I;
                if (f == "RIGHT") start = static_cast<int64_t>(n) - len + 1;
            }
            int64_t from = std::max<int64_t>(start, 1),
                    to = std::min<int64_t>(start + len, static_cast<int64_t>(n) + 1);
            if (to <= from) return TValue::MakeString("", IsUnicode(a.Type));
            const std::string_view head = CharPrefix(a.S, static_cast<size_t>(from - 1));
            const std::string_view rest = std::string_view(a.S).substr(head.size());
            return TValue::MakeString(std::string(CharPrefix(rest, static_cast<size_t>(to - from))), true);
        }
        if (f == "ABS") {
            need(1);
            TValue a = arg(0);
            if (a.Null) return a;
            if ((CategoryOf(a.Type) == TCategory::Integer && a.I < 0) ||
                (CategoryOf(a.Type) == TCategory::Exact && a.N < 0) ||
                (CategoryOf(a.Type) == TCategory::Approx && a.F < 0))
                Negate(a);
            return a;
        }
        if (f == "ROUND") {
            if (e.Args.size() != 2 && e.Args.size() != 3)
                throw Err(174, 15, 1, "The round function requires 2 to 3 arguments.");
            const TValue a = arg(0), len = arg(1);
            const TValue how = e.Args.size() == 3 ? arg(2) : TValue::MakeInt(0);
            const TSqlType it{TBase::Int, 0, 0, 0};
            if (a.Null || len.Null) return TValue::MakeNull(a.Type);
            const int64_t n = Convert(len, it, false).I;
            const bool cut = !how.Null && Convert(how, it, false).I != 0;
            TValue v = a;
            if (CategoryOf(v.Type) == TCategory::String) v = Convert(v, TSqlType{TBase::Float, 0, 53, 0}, false);
            return Round(v, static_cast<int>(std::clamp<int64_t>(n, -100, 100)), cut);
        }
        if (f == "ISNUMERIC" || f == "ISDATE") {
            need(1);
            const TValue a = arg(0);
            if (a.Null) return TValue::MakeInt(0);
            const TCategory c = CategoryOf(a.Type);
            if (f == "ISNUMERIC") {
                if (c == TCategory::Integer || c == TCategory::Exact || c == TCategory::Approx)
                    return TValue::MakeInt(1);
                return TValue::MakeInt(c == TCategory::String && IsNumericText(a.S) ? 1 : 0);
            }
            if (c == TCategory::Date) return TValue::MakeInt(1);
            return TValue::MakeInt(c == TCategory::String && IsDateText(a.S) ? 1 : 0);
        }
        if (f == "SCOPE_IDENTITY") return S.LastIdentity;
        if (f == "IDENT_CURRENT") {
            need(1);
            const TValue n = text(0);
            TDatabase* db = nullptr;
            if (n.Null || !ObjectId(n.S, &db) || !db) return TValue();
            const int ti = db->FindTable(SplitName(n.S).back());
            if (ti < 0) return TValue();
            const auto& data = db->TableData(ti);
            for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns)
                if (c.Identity) return TValue::MakeExact(data.IdentityUsed ? data.IdentityCurrent : c.IdentitySeed, 0);
            return TValue();
        }
        throw Err(195, 15, 10, "'" + FoldName(f) + "' is not a recognized function name.");
    }

    // ---- INSERT / DELETE -------------------------------------------------

    // A statement among the rows of a table in a database file that is no
    // row of that table.
    TSqlError NotARow() const {
        return Err(50000, 16, 1,
                   "The rows of table '" + S.RowsOnlyTable + "' in the database file hold another statement.");
    }

    void Insert() {
        ++P;
        AcceptKw("INTO");
        TObjName target = ObjName();
        if (!S.RowsOnlyTable.empty() && (FoldName(target.Name()) != S.RowsOnlyTable || !target.Db().empty()))
            throw NotARow();
        std::vector<std::string> columns;
        if (IsSym(Tok(), "(")) {
            ++P;
            do columns.push_back(NamePart());
            while (AcceptSym(","));
            ExpectSym(")");
        }
        std::vector<PExpr> values;
        std::unique_ptr<TSelect> query;
        bool defaultValues = false;
        if (AcceptKw("VALUES")) {
            ExpectSym("(");
            do {
                if (IsKw(Tok(), "DEFAULT")) {
                    values.push_back(Node(EOp::Default, P));
                    ++P;
                } else {
                    values.push_back(Expr());
                }
            } while (AcceptSym(","));
            ExpectSym(")");
        } else if (IsKw(Tok(), "SELECT")) {
            if (!S.RowsOnlyTable.empty()) throw NotARow();
            query = Select();
        } else if (AcceptKw("DEFAULT")) {
            ExpectKw("VALUES");
            defaultValues = true;
        } else {
            SyntaxError();
        }
        if (!Exec) return;

        TDatabase* dbp = DbOf(target);
        const int ti = dbp ? dbp->FindTable(target.Name()) : -1;
        if (ti < 0) throw InvalidObject(target.Name());
        TDatabase& db = *dbp;
        const schema::Table& table = db.Schema.Tables[static_cast<size_t>(ti)];
        const size_t ncols = table.Columns.size();

        // Target columns in order.
        std::vector<int> targets;
        const bool identityInsert =
            S.IdentityInsertDb == FoldName(db.Schema.Name) && S.IdentityInsertTable == FoldName(table.Name);
        int identityCol = -1;
        for (size_t c = 0; c < ncols; ++c)
            if (table.Columns[c].Identity) identityCol = static_cast<int>(c);
        if (!columns.empty()) {
            for (const auto& name : columns) {
                int found = -1;
                for (size_t c = 0; c < ncols; ++c)
                    if (SameName(table.Columns[c].Name, name)) found = static_cast<int>(c);
                if (found < 0) throw Err(207, 16, 1, "Invalid column name '" + name + "'.");
                if (table.Columns[static_cast<size_t>(found)].IsComputed)
                    throw Err(271, 16, 1,
                              "Column '" + name +
                                  "' cannot be modified because it is either a computed column or is the result of a "
                                  "UNION operator.");
                targets.push_back(found);
            }
            const bool listed =
                identityCol >= 0 && std::find(targets.begin(), targets.end(), identityCol) != targets.end();
            if (listed && !identityInsert)
                throw Err(544, 16, 1,
                          "Cannot insert explicit value for identity column in table '" + table.Name +
                              "' when IDENTITY_INSERT is set to OFF.");
            if (!listed && identityInsert && identityCol >= 0)
                throw Err(545, 16, 1,
                          "Explicit value must be specified for identity column in table '" + table.Name +
                              "' when IDENTITY_INSERT is set to ON.");
        } else if (!defaultValues) {
            if (identityInsert && identityCol >= 0)
                throw Err(8101, 16, 1,
                          "An explicit value for the identity column in table '" + table.Name +
                              "' can only be specified when a column list is used and IDENTITY_INSERT is ON.");
            for (size_t c = 0; c < ncols; ++c)
                if (!table.Columns[c].Identity && !table.Columns[c].IsComputed) targets.push_back(static_cast<int>(c));
        }

        // Source rows.
        std::vector<std::vector<TValue>> source;
        std::vector<std::vector<bool>> useDefault;
        if (!values.empty()) {
            if (!columns.empty() && values.size() != targets.size())
                throw values.size() < targets.size()
                    ? Err(109, 15, 1,
                          "There are more columns in the INSERT statement than values specified in the VALUES clause. "
                          "The number of values in the VALUES clause must match the number of columns specified in the "
                          "INSERT statement.")
                    : Err(110, 15, 1,
                          "There are fewer columns in the INSERT statement than values specified in the VALUES clause. "
                          "The number of values in the VALUES clause must match the number of columns specified in the "
                          "INSERT statement.");
            if (columns.empty() && values.size() != targets.size())
                throw Err(213, 16, 4,
                          "Insert Error: Column name or number of supplied values does not match table definition.");
            std::vector<TValue> row;
            std::vector<bool> defs;
            for (auto& v : values) {
                defs.push_back(v->Op == EOp::Default);
                row.push_back(v->Op == EOp::Default ? TValue() : Eval(*v, nullptr));
            }
            source.push_back(std::move(row));
            useDefault.push_back(std::move(defs));
        } else if (query) {
            bool counted = false;
            Query(*query, [&](const std::vector<TValue>& row) {
                if (!counted && row.size() != targets.size()) {
                    if (columns.empty())
                        throw Err(
                            213, 16, 4,
                            "Insert Error: Column name or number of supplied values does not match table definition.");
                    throw Err(120, 15, 1,
                              "The select list for the INSERT statement contains " +
                                  std::string(row.size() < targets.size() ? "fewer" : "more") +
                                  " items than the insert list. The number of SELECT values must match the number of "
                                  "INSERT columns.");
                }
                counted = true;
                source.push_back(row);
                useDefault.emplace_back(row.size(), false);
                return true;
            });
        } else {
            source.emplace_back();
            useDefault.emplace_back();
        }

        // Build and check every row before any is stored: a statement is all or nothing.
        TTableData& data = db.TableData(ti);
        int64_t identity = data.IdentityCurrent;
        bool identityUsed = data.IdentityUsed;
        int64_t ts = db.Timestamp;
        std::vector<PExpr> defaults(ncols);
        std::vector<std::vector<TValue>> rows;
        rows.reserve(source.size());
        for (size_t r = 0; r < source.size(); ++r) {
            std::vector<TValue> row(ncols);
            std::vector<bool> given(ncols, false);
            for (size_t k = 0; k < targets.size(); ++k) {
                const auto c = static_cast<size_t>(targets[k]);
                const schema::Column& col = table.Columns[c];
                if (useDefault[r][k]) continue;
                given[c] = true;
                const TValue& v = source[r][k];
                const TSqlType type = ColumnType(col);
                if (type.Base == TBase::Timestamp) {
                    if (!v.Null)
                        throw Err(273, 16, 1,
                                  "Cannot insert a non-null value into a timestamp column. Use INSERT with a column "
                                  "list or with a default of NULL for the timestamp column.");
                    given[c] = false;
                    continue;
                }
                row[c] = Convert(v, type, false);
            }
            for (size_t c = 0; c < ncols; ++c) {
                const schema::Column& col = table.Columns[c];
                const TSqlType type = ColumnType(col);
                if (col.IsComputed) continue;
                if (col.Identity) {
                    if (given[c]) {
                        if (!row[c].Null) {
                            const int64_t v = Convert(row[c], TSqlType{TBase::BigInt, 0, 0, 0}, false).I;
                            if (!identityUsed || (col.IdentityIncrement >= 0 ? v > identity : v < identity))
                                identity = v;
                            identityUsed = true;
                        }
                    } else {
                        identity = identityUsed ? identity + col.IdentityIncrement : col.IdentitySeed;
                        identityUsed = true;
                        row[c] = Convert(TValue::MakeInt(identity, TBase::BigInt), type, false);
                    }
                } else if (type.Base == TBase::Timestamp) {
                    std::string b(8, '\0');
                    ++ts;
                    for (int k = 0; k < 8; ++k)
                        b[static_cast<size_t>(k)] = static_cast<char>((ts >> ((7 - k) * 8)) & 0xFF);
                    TValue v = TValue::MakeBinary(std::move(b));
                    v.Type = TBase::Timestamp;
                    row[c] = std::move(v);
                } else if (!given[c] && !col.DefaultText.empty()) {
                    if (!defaults[c]) defaults[c] = ParseStandalone(col.DefaultText);
                    row[c] = Convert(Eval(*defaults[c], nullptr), type, false);
                }
                if (row[c].Null && !col.AllowNulls)
                    throw Err(515, 16, 2,
                              "Cannot insert the value NULL into column '" + col.Name + "', table '" +
                                  FullName(db, table.Name) + "'; column does not allow nulls. INSERT fails.");
            }
            rows.push_back(std::move(row));
        }
        Touch(db);
        CheckKeys(db, ti, rows);
        auto& stored = data.MutableRows();
        for (auto& row : rows) stored.push_back(std::move(row));
        data.IdentityCurrent = identity;
        data.IdentityUsed = identityUsed;
        db.Timestamp = ts;
        if (identityCol >= 0 && !rows.empty()) S.LastIdentity = TValue::MakeExact(identity, 0);
    }

    // An expression stored as text (a default), parsed on its own.
    PExpr ParseStandalone(const std::string& text) {
        TSession& session = S;
        TRunner sub(session, text);
        Tokenize(text, 0, text.size(), 1, sub.Toks);
        sub.QI = QI;
        sub.Exec = true;
        PExpr e = sub.Expr();
        // the tokens die with `sub`; a stored default holds no text references after parsing
        return e;
    }

    struct TKeyDef {
        std::string Name;
        std::vector<int> Columns;
        const char* Kind;  // "PRIMARY KEY", "UNIQUE KEY" or nullptr for a unique index
    };

    std::vector<TKeyDef> KeyDefs(const schema::Table& t) {
        std::vector<TKeyDef> keys;
        auto cols = [&](const std::vector<schema::IndexColumn>& ic) {
            std::vector<int> out;
            for (const auto& c : ic)
                for (size_t i = 0; i < t.Columns.size(); ++i)
                    if (SameName(t.Columns[i].Name, c.Name)) out.push_back(static_cast<int>(i));
            return out;
        };
        if (t.PrimaryKey) keys.push_back({t.PrimaryKey->Name, cols(t.PrimaryKey->Columns), "PRIMARY KEY"});
        for (const auto& k : t.UniqueKeys) keys.push_back({k.Name, cols(k.Columns), "UNIQUE KEY"});
        for (const auto& ix : t.Indexes)
            if (ix.Unique) keys.push_back({ix.Name, cols(ix.Columns), nullptr});
        return keys;
    }

    bool CaseSensitive(const TDatabase& db) const {
        return db.Schema.Collation.find("_CS") != std::string::npos ||
               db.Schema.Collation.find("_BIN") != std::string::npos;
    }

    std::unordered_set<std::string>& KeySet(TDatabase& db, int ti, const TKeyDef& k) {
        TTableData& data = db.TableData(ti);
        const std::string name = FoldName(k.Name);
        auto it = data.Keys.find(name);
        if (it != data.Keys.end()) return it->second;
        auto& set = data.Keys[name];
        const bool cs = CaseSensitive(db);
        for (const auto& row : data.Rows()) set.insert(KeyText(row, k.Columns, cs));
        return set;
    }

    // Raises 2627/2601 when a new row repeats a key; records the new keys otherwise.
    // Every key is checked before any is recorded, so a failure leaves no trace.
    void CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows) {
        const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const bool cs = CaseSensitive(db);
        std::vector<std::pair<std::unordered_set<std::string>*, std::unordered_set<std::string>>> pending;
        for (const TKeyDef& k : KeyDefs(t)) {
            auto& set = KeySet(db, ti, k);
            std::unordered_set<std::string> added;
            for (const auto& row : rows) {
                std::string key = KeyText(row, k.Columns, cs);
                if (set.count(key) || !added.insert(key).second) {
                    if (k.Kind)
                        throw Err(2627, 14, 1,
                                  std::string("Violation of ") + k.Kind + " constraint '" + k.Name +
                                      "'. Cannot insert duplicate key in object '" + t.Name + "'.");
                    throw Err(2601, 14, 3,
                              "Cannot insert duplicate key row in object '" + t.Name + "' with unique index '" +
                                  k.Name + "'.");
                }
            }
            pending.emplace_back(&set, std::move(added));
        }
        for (auto& [set, keys] : pending) set->insert(keys.begin(), keys.end());
    }

    void Delete() {
        ++P;
        AcceptKw("FROM");
        TObjName target = ObjName();
        PExpr where;
        if (AcceptKw("WHERE")) where = Expr();
        if (!Exec) return;
        TDatabase* db = DbOf(target);
        const int ti = db ? db->FindTable(target.Name()) : -1;
        if (ti < 0) throw InvalidObject(target.Name());
        std::vector<std::string> names;
        for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns) names.push_back(c.Name);
        const auto& rows = db->TableData(ti).Rows();
        std::vector<bool> drop(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            TRowCtx ctx{&names, &rows[r]};
            drop[r] = !where || IsTrue(Eval(*where, &ctx));
        }
        Touch(*db);
        auto& data = db->TableData(ti);
        TRowList& list = data.MutableRows();
        size_t kept = 0;
        for (size_t r = 0; r < list.size(); ++r)
            if (!drop[r]) {
                if (kept != r) list[kept] = std::move(list[r]);
                ++kept;
            }
        list.resize(kept);
        data.Keys.clear();
    }

    void Truncate() {
        ++P;
        ExpectKw("TABLE");
        TObjName target = ObjName();
        if (!Exec) return;
        TDatabase* db = DbOf(target);
        const int ti = db ? db->FindTable(target.Name()) : -1;
        if (ti < 0) throw InvalidObject(target.Name());
        const auto& t = db->Schema.Tables[static_cast<size_t>(ti)];
        for (const auto& other : db->Schema.Tables)
            for (const auto& fk : other.ForeignKeys)
                if (SameName(fk.RefTable, t.Name))
                    throw Err(4712, 16, 1,
                              "Cannot truncate table '" + t.Name +
                                  "' because it is being referenced by a FOREIGN KEY constraint.");
        Touch(*db);
        auto& data = db->TableData(ti);
        data.MutableRows().clear();
        data.Keys.clear();
        // the next identity value is the seed again
        data.IdentityUsed = false;
        data.IdentityCurrent = 0;
    }

    // RAISERROR ({msg_id | 'text'}, severity, state [, argument ...]) [WITH option, ...]
    void RaisError() {
        ++P;
        ExpectSym("(");
        std::vector<PExpr> args;
        do args.push_back(Expr());
        while (AcceptSym(","));
        ExpectSym(")");
        if (args.size() < 3) SyntaxError();
        if (AcceptKw("WITH")) {
            do
                if (!AcceptKw("NOWAIT") && !AcceptKw("LOG") && !AcceptKw("SETERROR")) SyntaxError();
            while (AcceptSym(","));
        }
        if (!Exec) return;
        const TSqlType it{TBase::Int, 0, 0, 0};
        const TValue first = Eval(*args[0], nullptr);
        const int severity = static_cast<int>(Convert(Eval(*args[1], nullptr), it, false).I);
        const int state = static_cast<int>(Convert(Eval(*args[2], nullptr), it, false).I);
        int number = 50000;
        std::string text;
        if (CategoryOf(first.Type) == TCategory::String) {
            const std::string format = first.Null ? std::string() : first.S;
            size_t next = 3;
            for (size_t i = 0; i < format.size(); ++i) {
                if (format[i] != '%' || i + 1 >= format.size()) {
                    text += format[i];
                    continue;
                }
                size_t j = i + 1;
                if (format[j] == '%') {
                    text += '%';
                    i = j;
                    continue;
                }
                while (j < format.size() &&
                       std::string_view("-+ #0123456789.lhI").find(format[j]) != std::string_view::npos)
                    ++j;
                if (j >= format.size() || std::string_view("sdiuoxX").find(format[j]) == std::string_view::npos) {
                    text += format[i];
                    continue;
                }
                if (next < args.size()) {
                    const TValue v = Eval(*args[next++], nullptr);
                    text += v.Null ? std::string("(null)") : ToText(v);
                } else {
                    text += "(null)";
                }
                i = j;
            }
        } else {
            number = static_cast<int>(Convert(first, it, false).I);
            text = "Error " + std::to_string(number) + ", severity " + std::to_string(severity) + ", state " +
                   std::to_string(state) +
                   " was raised, but no message with that error number was found in "
                   "sysmessages.";
        }
        if (severity <= 10) {
            // informational: a message, not an error
            if (S.Messages) S.Messages->push_back(text);
            return;
        }
        throw Err(number, severity, state, text);
    }

    // UPDATE STATISTICS table [index | (index, ...)] [WITH option, ...]: no statistics here.
    void UpdateStatistics() {
        P += 2;
        TObjName target = ObjName();
        if (IsSym(Tok(), "(")) {
            ++P;
            do NamePart();
            while (AcceptSym(","));
            ExpectSym(")");
        } else if (IsNameTok(Tok()) && !IsKw(Tok(), "WITH")) {
            NamePart();
        }
        if (AcceptKw("WITH")) {
            do {
                if (AcceptKw("SAMPLE")) {
                    if (Tok().Kind != TTok::Number) SyntaxError();
                    ++P;
                    if (!AcceptKw("PERCENT")) ExpectKw("ROWS");
                } else if (!AcceptKw("FULLSCAN") && !AcceptKw("RESAMPLE") && !AcceptKw("NORECOMPUTE") &&
                           !AcceptKw("ALL") && !AcceptKw("COLUMNS") && !AcceptKw("INDEX")) {
                    SyntaxError();
                }
            } while (AcceptSym(","));
        }
        if (!Exec) return;
        TDatabase* db = DbOf(target);
        if (!db || db->FindTable(target.Name()) < 0) throw InvalidObject(target.Name());
    }

    // ---- CREATE ----------------------------------------------------------

    void Create() {
        ++P;
        if (IsKw(Tok(), "TABLE")) return CreateTable();
        if (IsKw(Tok(), "DATABASE")) return CreateDatabase();
        if (IsKw(Tok(), "VIEW") || IsKw(Tok(), "PROC") || IsKw(Tok(), "PROCEDURE") || IsKw(Tok(), "FUNCTION") ||
            IsKw(Tok(), "TRIGGER"))
            return CreateModule();
        bool unique = AcceptKw("UNIQUE");
        int clustered = AcceptKw("CLUSTERED") ? 1 : AcceptKw("NONCLUSTERED") ? 0 : 0;
        if (AcceptKw("INDEX")) return CreateIndex(unique, clustered == 1);
        SyntaxError();
    }

    std::string ConstraintName(const char* prefix, const std::string& table, const std::string& column, int id) {
        std::string n = std::string(prefix) + "__" + table.substr(0, 9) + "__";
        if (!column.empty()) n += column.substr(0, 5) + "__";
        return n + Hex8(id);
    }

    void CreateTable() {
        ++P;
        TObjName name = ObjName();
        ExpectSym("(");
        schema::Table t;
        t.Name = name.Name();
        if (!name.Owner().empty()) t.Owner = name.Owner();
        // columns are large: room for all of them (the commas at the top level) at once
        size_t commas = 0;
        for (size_t k = P, depth = 0; Toks[k].Kind != TTok::End; ++k) {
            if (Toks[k].Kind != TTok::Symbol) continue;
            const std::string_view sym = Raw(Toks[k]);
            if (sym == "(") ++depth;
            if (sym == ")" && depth-- == 0) break;
            if (sym == "," && depth == 0) ++commas;
        }
        t.Columns.reserve(commas + 1);
        std::vector<TConstraintDef> constraints;
        std::vector<bool> nullGiven;
        bool fileGroupGiven = false, textImageGiven = false;
        do {
            if (IsKw(Tok(), "CONSTRAINT") || IsKw(Tok(), "PRIMARY") || IsKw(Tok(), "UNIQUE") ||
                IsKw(Tok(), "FOREIGN") || IsKw(Tok(), "CHECK")) {
                constraints.push_back(TableConstraint(false));
                continue;
            }
            schema::Column c;
            c.Name = NamePart();
            bool given = false;
            if (AcceptKw("AS")) {
                const size_t from = P;
                Expr();
                c.IsComputed = true;
                c.ComputedText = StoredExpression(from);
                c.Datatype = "int";  // the type of a computed column is not kept
                c.PhysicalDatatype = "int";
                c.Length = 4;
            } else {
                const std::string typeName = FoldName(
                    Raw(Tok()).empty() ? "" : (Tok().Kind == TTok::Word ? std::string(Raw(Tok())) : Tok().Value));
                const TSqlType type = TypeSpec();
                SetColumnType(c, SameName(typeName, "sysname") ? "sysname" : TypeName(type.Base), type);
                if (type.Base == TBase::Timestamp) c.AllowNulls = false;
                ColumnOptions(t, c, constraints, given);
            }
            nullGiven.push_back(given);
            t.Columns.push_back(std::move(c));
        } while (AcceptSym(","));
        ExpectSym(")");
        if (AcceptKw("ON")) {
            t.FileGroup = NamePart();
            fileGroupGiven = true;
        }
        if (AcceptKw("TEXTIMAGE_ON")) {
            t.TextImageFileGroup = NamePart();
            textImageGiven = true;
        }
        (void)fileGroupGiven;
        if (!Exec) return;

        TDatabase& db = CurrentDb();
        if (db.FindObject(t.Name))
            throw Err(2714, 16, 6, "There is already an object named '" + t.Name + "' in the database.");
        bool hasText = false;
        int identities = 0;
        // one folded copy per column, not one per pair
        std::unordered_set<std::string> seen;
        seen.reserve(t.Columns.size());
        for (size_t i = 0; i < t.Columns.size(); ++i) {
            auto& c = t.Columns[i];
            if (!seen.insert(FoldName(c.Name)).second)
                throw Err(2705, 16, 3,
                          "Column names in each table must be unique. Column name '" + c.Name + "' in table '" +
                              t.Name + "' is specified more than once.");
            const TSqlType type = ColumnType(c);
            if (type.Base == TBase::Text || type.Base == TBase::NText || type.Base == TBase::Image) hasText = true;
            if (IsCharType(type.Base) && c.Collation.empty() && !c.IsComputed) c.Collation = db.Schema.Collation;
            if (c.Identity) {
                ++identities;
                if (!IsIntegerish(type) || c.AllowNulls)
                    throw Err(2749, 16, 2,
                              "Identity column '" + c.Name +
                                  "' must be of data type int, bigint, smallint, tinyint, or decimal or numeric with a "
                                  "scale of 0, and constrained to be nonnullable.");
            }
        }
        if (identities > 1)
            throw Err(2744, 16, 2,
                      "Multiple identity columns specified for table '" + t.Name +
                          "'. Only one identity column per table is allowed.");
        if (textImageGiven && !hasText)
            throw Err(1709, 16, 1, "Cannot use TEXTIMAGE_ON when a table has no text, ntext, or image columns.");
        if (hasText && !textImageGiven) t.TextImageFileGroup = t.FileGroup;
        // a primary key makes its columns NOT NULL unless they say NULL
        for (auto& k : constraints) {
            if (k.Kind != TConstraintDef::PrimaryKey) continue;
            for (auto& kc : k.Columns)
                for (size_t i = 0; i < t.Columns.size(); ++i)
                    if (SameName(t.Columns[i].Name, kc.Name) && !nullGiven[i]) t.Columns[i].AllowNulls = false;
        }
        for (const auto& k : constraints)
            if (!k.Name.empty() && db.FindObject(k.Name))
                throw Err(2714, 16, 5, "There is already an object named '" + k.Name + "' in the database.");
        for (size_t i = 0; i < constraints.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (!constraints[i].Name.empty() && SameName(constraints[i].Name, constraints[j].Name))
                    throw Err(2714, 16, 5,
                              "There is already an object named '" + constraints[i].Name + "' in the database.");

        Touch(db);
        db.AddObject(t.Name, "U", "");
        const std::string tableName = t.Name;
        db.Schema.Tables.push_back(std::move(t));
        db.Data.emplace_back();
        const int ti = static_cast<int>(db.Schema.Tables.size()) - 1;
        db.TableIndex[FoldName(tableName)] = ti;
        try {
            for (auto& k : constraints) AddConstraint(db, ti, k);
        } catch (...) {
            RemoveTable(db, ti);
            throw;
        }
    }

    // NULL / NOT NULL / IDENTITY / COLLATE / ROWGUIDCOL and inline constraints of a column.
    void ColumnOptions(schema::Table& t, schema::Column& c, std::vector<TConstraintDef>& constraints, bool& nullGiven) {
        while (true) {
            if (AcceptKw("COLLATE")) {
                c.Collation = NamePart();
            } else if (AcceptKw("NULL")) {
                c.AllowNulls = true;
                nullGiven = true;
            } else if (IsKw(Tok(), "NOT") && IsKw(Tok(1), "NULL")) {
                P += 2;
                c.AllowNulls = false;
                nullGiven = true;
            } else if (AcceptKw("IDENTITY")) {
                c.Identity = true;
                if (!nullGiven) c.AllowNulls = false;
                if (AcceptSym("(")) {
                    c.IdentitySeed = Number();
                    ExpectSym(",");
                    c.IdentityIncrement = Number();
                    ExpectSym(")");
                }
                if (IsKw(Tok(), "NOT") && IsKw(Tok(1), "FOR")) {
                    P += 2;
                    ExpectKw("REPLICATION");
                    c.NotForRepl = true;
                }
            } else if (AcceptKw("ROWGUIDCOL")) {
                c.IsRowGuidCol = true;
            } else if (IsKw(Tok(), "CONSTRAINT") || IsKw(Tok(), "DEFAULT") || IsKw(Tok(), "PRIMARY") ||
                       IsKw(Tok(), "UNIQUE") || IsKw(Tok(), "CHECK") || IsKw(Tok(), "REFERENCES") ||
                       IsKw(Tok(), "FOREIGN")) {
                TConstraintDef k = TableConstraint(true);
                if (k.Kind == TConstraintDef::Default) {
                    k.ForColumn = c.Name;
                } else if (k.Kind == TConstraintDef::ForeignKey && k.FkColumns.empty()) {
                    k.FkColumns.push_back(c.Name);
                } else if ((k.Kind == TConstraintDef::PrimaryKey || k.Kind == TConstraintDef::Unique) &&
                           k.Columns.empty()) {
                    k.Columns.push_back({c.Name, false});
                }
                if (k.Kind == TConstraintDef::PrimaryKey && !nullGiven) c.AllowNulls = false;
                constraints.push_back(std::move(k));
            } else {
                break;
            }
        }
        (void)t;
    }

    // A constraint clause; `inlineColumn`: written after a column, columns may be left out.
    TConstraintDef TableConstraint(bool inlineColumn) {
        TConstraintDef k;
        if (AcceptKw("CONSTRAINT")) k.Name = NamePart();
        auto indexColumns = [&](std::vector<schema::IndexColumn>& out) {
            ExpectSym("(");
            do {
                schema::IndexColumn ic;
                ic.Name = NamePart();
                if (AcceptKw("DESC"))
                    ic.Descending = true;
                else
                    AcceptKw("ASC");
                out.push_back(std::move(ic));
            } while (AcceptSym(","));
            ExpectSym(")");
        };
        auto nameList = [&](std::vector<std::string>& out) {
            ExpectSym("(");
            do out.push_back(NamePart());
            while (AcceptSym(","));
            ExpectSym(")");
        };
        if (AcceptKw("PRIMARY") || IsKw(Tok(), "UNIQUE")) {
            if (IsKw(Toks[P - 1], "PRIMARY")) {
                ExpectKw("KEY");
                k.Kind = TConstraintDef::PrimaryKey;
            } else {
                ++P;
                k.Kind = TConstraintDef::Unique;
            }
            if (AcceptKw("CLUSTERED")) {
                k.Clustered = true;
                k.ClusteredGiven = true;
            } else if (AcceptKw("NONCLUSTERED")) {
                k.Clustered = false;
                k.ClusteredGiven = true;
            }
            if (IsSym(Tok(), "(") || !inlineColumn) indexColumns(k.Columns);
            if (AcceptKw("WITH")) {
                do {
                    if (AcceptKw("FILLFACTOR")) {
                        ExpectSym("=");
                        k.FillFactor = Number();
                    } else if (!AcceptKw("PAD_INDEX") && !AcceptKw("IGNORE_DUP_KEY")) {
                        SyntaxError();
                    }
                } while (AcceptSym(","));
            }
            if (AcceptKw("ON")) k.FileGroup = NamePart();
            return k;
        }
        if (AcceptKw("FOREIGN")) {
            ExpectKw("KEY");
            k.Kind = TConstraintDef::ForeignKey;
            nameList(k.FkColumns);
            ExpectKw("REFERENCES");
        } else if (AcceptKw("REFERENCES")) {
            k.Kind = TConstraintDef::ForeignKey;
        } else if (AcceptKw("CHECK")) {
            k.Kind = TConstraintDef::Check;
            if (IsKw(Tok(), "NOT") && IsKw(Tok(1), "FOR")) {
                P += 2;
                ExpectKw("REPLICATION");
                k.NotForRepl = true;
            }
            const size_t from = P;
            Expr();
            k.Expression = StoredExpression(from);
            return k;
        } else if (AcceptKw("DEFAULT")) {
            k.Kind = TConstraintDef::Default;
            const size_t from = P;
            Expr();
            k.Expression = StoredExpression(from);
            if (!inlineColumn) {
                ExpectKw("FOR");
                k.ForColumn = NamePart();
            }
            if (AcceptKw("WITH")) ExpectKw("VALUES");
            return k;
        } else {
            SyntaxError();
        }
        TObjName ref = ObjName();
        k.RefTable = ref.Name();
        if (!ref.Owner().empty()) k.RefOwner = ref.Owner();
        if (IsSym(Tok(), "(")) nameList(k.RefColumns);
        while (IsKw(Tok(), "ON")) {
            ++P;
            const bool del = AcceptKw("DELETE");
            if (!del) ExpectKw("UPDATE");
            bool cascade = false;
            if (AcceptKw("CASCADE"))
                cascade = true;
            else {
                ExpectKw("NO");
                ExpectKw("ACTION");
            }
            (del ? k.CascadeDelete : k.CascadeUpdate) = cascade;
        }
        if (IsKw(Tok(), "NOT") && IsKw(Tok(1), "FOR")) {
            P += 2;
            ExpectKw("REPLICATION");
            k.NotForRepl = true;
        }
        return k;
    }

    int ColumnIndex(const schema::Table& t, const std::string& name) {
        for (size_t i = 0; i < t.Columns.size(); ++i)
            if (SameName(t.Columns[i].Name, name)) return static_cast<int>(i);
        return -1;
    }

    bool HasClustered(const schema::Table& t) {
        if (t.PrimaryKey && t.PrimaryKey->Clustered) return true;
        for (const auto& k : t.UniqueKeys)
            if (k.Clustered) return true;
        for (const auto& ix : t.Indexes)
            if (ix.Clustered) return true;
        return false;
    }

    // Adds a validated constraint to table ti (the database is touched already).
    void AddConstraint(TDatabase& db, int ti, TConstraintDef& k) {
        schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const int id = db.NextId;
        if (!k.Name.empty() && db.FindObject(k.Name))
            throw Err(2714, 16, 5, "There is already an object named '" + k.Name + "' in the database.");
        switch (k.Kind) {
            case TConstraintDef::PrimaryKey:
            case TConstraintDef::Unique: {
                const bool primary = k.Kind == TConstraintDef::PrimaryKey;
                if (primary && t.PrimaryKey)
                    throw Err(1779, 16, 1, "Table '" + t.Name + "' already has a primary key defined on it.");
                for (const auto& c : k.Columns) {
                    const int ci = ColumnIndex(t, c.Name);
                    if (ci < 0)
                        throw Err(1911, 16, 1, "Column name '" + c.Name + "' does not exist in the target table.");
                    if (primary && t.Columns[static_cast<size_t>(ci)].AllowNulls)
                        throw Err(8111, 16, 1,
                                  "Cannot define PRIMARY KEY constraint on nullable column in table '" + t.Name + "'.");
                }
                if (!k.ClusteredGiven) k.Clustered = primary && !HasClustered(t);
                if (k.Clustered && HasClustered(t))
                    throw Err(1902, 16, 3,
                              "Cannot create more than one clustered index on table '" + t.Name +
                                  "'. Drop the existing clustered index before creating another.");
                schema::KeyConstraint kc;
                kc.Name = k.Name.empty() ? ConstraintName(primary ? "PK" : "UQ", t.Name, "", id) : k.Name;
                kc.Primary = primary;
                kc.Clustered = k.Clustered;
                kc.Columns = k.Columns;
                kc.FillFactor = k.FillFactor;
                kc.FileGroup = k.FileGroup;
                TKeyDef def{kc.Name, {}, primary ? "PRIMARY KEY" : "UNIQUE KEY"};
                for (const auto& c : kc.Columns) def.Columns.push_back(ColumnIndex(t, c.Name));
                CheckExistingUnique(db, ti, def);
                db.AddObject(kc.Name, primary ? "PK" : "UQ", FoldName(t.Name));
                if (primary)
                    t.PrimaryKey = std::move(kc);
                else
                    t.UniqueKeys.push_back(std::move(kc));
                break;
            }
            case TConstraintDef::ForeignKey: {
                const std::string fkName =
                    k.Name.empty() ? ConstraintName("FK", t.Name, k.FkColumns.empty() ? "" : k.FkColumns[0], id)
                                   : k.Name;
                const int ri = db.FindTable(k.RefTable);
                if (ri < 0)
                    throw Err(1767, 16, 1,
                              "Foreign key '" + fkName + "' references invalid table '" + k.RefOwner + "." +
                                  k.RefTable + "'.");
                const schema::Table& rt = db.Schema.Tables[static_cast<size_t>(ri)];
                for (const auto& c : k.FkColumns)
                    if (ColumnIndex(t, c) < 0)
                        throw Err(1769, 16, 1,
                                  "Foreign key '" + fkName + "' references invalid column '" + c +
                                      "' in referencing table '" + t.Name + "'.");
                if (k.RefColumns.empty() && rt.PrimaryKey)
                    for (const auto& c : rt.PrimaryKey->Columns) k.RefColumns.push_back(c.Name);
                for (const auto& c : k.RefColumns)
                    if (ColumnIndex(rt, c) < 0)
                        throw Err(1770, 16, 1,
                                  "Foreign key '" + fkName + "' references invalid column '" + c +
                                      "' in referenced table '" + rt.Name + "'.");
                auto sameSet = [&](const std::vector<schema::IndexColumn>& cols) {
                    if (cols.size() != k.RefColumns.size()) return false;
                    for (const auto& c : cols)
                        if (std::none_of(k.RefColumns.begin(), k.RefColumns.end(),
                                         [&](auto& r) { return SameName(r, c.Name); }))
                            return false;
                    return true;
                };
                bool candidate = rt.PrimaryKey && sameSet(rt.PrimaryKey->Columns);
                for (const auto& u : rt.UniqueKeys) candidate = candidate || sameSet(u.Columns);
                for (const auto& ix : rt.Indexes) candidate = candidate || (ix.Unique && sameSet(ix.Columns));
                if (!candidate || k.RefColumns.size() != k.FkColumns.size())
                    throw Err(1776, 16, 1,
                              "There are no primary or candidate keys in the referenced table '" + k.RefOwner + "." +
                                  rt.Name + "' that match the referencing column list in the foreign key '" + fkName +
                                  "'.");
                schema::ForeignKey fk;
                fk.Name = fkName;
                fk.Columns = k.FkColumns;
                fk.RefOwner = k.RefOwner;
                fk.RefTable = rt.Name;
                fk.RefColumns = k.RefColumns;
                fk.CascadeDelete = k.CascadeDelete;
                fk.CascadeUpdate = k.CascadeUpdate;
                fk.NotForReplication = k.NotForRepl;
                db.AddObject(fk.Name, "F", FoldName(t.Name));
                t.ForeignKeys.push_back(std::move(fk));
                break;
            }
            case TConstraintDef::Check: {
                schema::CheckConstraint ck;
                ck.Name = k.Name.empty() ? ConstraintName("CK", t.Name, "", id) : k.Name;
                ck.Expression = k.Expression;
                ck.NotForReplication = k.NotForRepl;
                db.AddObject(ck.Name, "C", FoldName(t.Name));
                t.Checks.push_back(std::move(ck));
                break;
            }
            case TConstraintDef::Default: {
                const int ci = ColumnIndex(t, k.ForColumn);
                if (ci < 0)
                    throw Err(1911, 16, 1, "Column name '" + k.ForColumn + "' does not exist in the target table.");
                schema::Column& c = t.Columns[static_cast<size_t>(ci)];
                if (!c.DefaultName.empty() || !c.BoundDefault.empty())
                    throw Err(1781, 16, 1, "Column already has a DEFAULT bound to it.");
                if (c.Identity || SameName(c.PhysicalDatatype, "timestamp"))
                    throw Err(1752, 16, 1,
                              "Column '" + c.Name + "' in table '" + t.Name +
                                  "' is invalid for creating a default constraint.");
                c.DefaultName = k.Name.empty() ? ConstraintName("DF", t.Name, c.Name, id) : k.Name;
                c.DefaultText = k.Expression;
                db.AddObject(c.DefaultName, "D", FoldName(t.Name));
                break;
            }
        }
    }

    void CheckExistingUnique(TDatabase& db, int ti, const TKeyDef& k) {
        const auto& rows = db.TableData(ti).Rows();
        std::unordered_set<std::string> seen;
        const bool cs = CaseSensitive(db);
        for (const auto& row : rows)
            if (!seen.insert(KeyText(row, k.Columns, cs)).second)
                throw Err(
                    1505, 16, 1,
                    "CREATE UNIQUE INDEX terminated because a duplicate key was found for index '" + k.Name + "'.");
        db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(k.Name));
    }

    void CreateIndex(bool unique, bool clustered) {
        schema::Index ix;
        ix.Unique = unique;
        ix.Clustered = clustered;
        ix.Name = NamePart();
        ExpectKw("ON");
        TObjName table = ObjName();
        ExpectSym("(");
        do {
            schema::IndexColumn ic;
            ic.Name = NamePart();
            if (AcceptKw("DESC"))
                ic.Descending = true;
            else
                AcceptKw("ASC");
            ix.Columns.push_back(std::move(ic));
        } while (AcceptSym(","));
        ExpectSym(")");
        if (AcceptKw("WITH")) {
            do {
                if (AcceptKw("FILLFACTOR")) {
                    ExpectSym("=");
                    ix.FillFactor = Number();
                } else if (!AcceptKw("PAD_INDEX") && !AcceptKw("IGNORE_DUP_KEY") && !AcceptKw("DROP_EXISTING") &&
                           !AcceptKw("STATISTICS_NORECOMPUTE") && !AcceptKw("SORT_IN_TEMPDB")) {
                    SyntaxError();
                }
            } while (AcceptSym(","));
        }
        if (AcceptKw("ON")) ix.FileGroup = NamePart();
        if (!Exec) return;
        TDatabase* db = DbOf(table);
        const int ti = db ? db->FindTable(table.Name()) : -1;
        if (ti < 0) throw InvalidObject(table.Name());
        schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
        auto exists = [&](const std::string& n) {
            if (t.PrimaryKey && SameName(t.PrimaryKey->Name, n)) return true;
            for (const auto& k : t.UniqueKeys)
                if (SameName(k.Name, n)) return true;
            for (const auto& i : t.Indexes)
                if (SameName(i.Name, n)) return true;
            return false;
        };
        if (exists(ix.Name))
            throw Err(1913, 16, 1, "There is already an index on table '" + t.Name + "' named '" + ix.Name + "'.");
        TKeyDef def{ix.Name, {}, nullptr};
        for (const auto& c : ix.Columns) {
            const int ci = ColumnIndex(t, c.Name);
            if (ci < 0) throw Err(1911, 16, 1, "Column name '" + c.Name + "' does not exist in the target table.");
            def.Columns.push_back(ci);
        }
        if (clustered && HasClustered(t))
            throw Err(1902, 16, 3,
                      "Cannot create more than one clustered index on table '" + t.Name +
                          "'. Drop the existing clustered index before creating another.");
        if (unique) CheckExistingUnique(*db, ti, def);
        Touch(*db);
        db->Schema.Tables[static_cast<size_t>(ti)].Indexes.push_back(std::move(ix));
    }

    void CreateDatabase() {
        ++P;
        schema::Database spec;
        spec.Name = NamePart();
        auto fileSpecs = [&](std::vector<schema::DatabaseFile>& out) {
            do {
                ExpectSym("(");
                schema::DatabaseFile f;
                do {
                    const std::string key = Upper(NamePart());
                    ExpectSym("=");
                    if (key == "NAME") {
                        f.LogicalName = IsNameTok(Tok()) ? NamePart() : StringArg();
                    } else if (key == "FILENAME") {
                        f.FileName = StringArg();
                    } else if (key == "SIZE" || key == "MAXSIZE" || key == "FILEGROWTH") {
                        const size_t from = P;
                        if (IsKw(Tok(), "UNLIMITED"))
                            ++P;
                        else {
                            if (Tok().Kind != TTok::Number) SyntaxError();
                            ++P;
                            if (AcceptSym("%")) {
                            } else if (Tok().Kind == TTok::Word && (IsKw(Tok(), "MB") || IsKw(Tok(), "KB") ||
                                                                    IsKw(Tok(), "GB") || IsKw(Tok(), "TB"))) {
                                ++P;
                            }
                        }
                        const std::string value = Slice(from);
                        if (key == "SIZE") f.SizeMB = std::atoi(value.c_str());
                        if (key == "FILEGROWTH") f.Growth = value;
                    } else {
                        SyntaxError();
                    }
                } while (AcceptSym(","));
                ExpectSym(")");
                out.push_back(std::move(f));
            } while (AcceptSym(","));
        };
        if (AcceptKw("ON")) {
            AcceptKw("PRIMARY");
            fileSpecs(spec.DataFiles);
        }
        if (AcceptKw("LOG")) {
            ExpectKw("ON");
            fileSpecs(spec.LogFiles);
        }
        bool collation = false;
        if (AcceptKw("COLLATE")) {
            spec.Collation = NamePart();
            collation = true;
        }
        if (!Exec) return;
        if (S.TranCount > 0)
            throw Err(226, 16, 5, "CREATE DATABASE statement not allowed within multi-statement transaction.");
        if (FindDb(spec.Name)) throw Err(1801, 16, 3, "Database '" + spec.Name + "' already exists.");
        // the name becomes a file name in the folder, the file names lines of the database file
        if (const std::string problem = DatabaseNameProblem(spec.Name); !problem.empty())
            throw Err(5105, 16, 2,
                      "The name '" + PrintableText(spec.Name) + "' cannot name a sandbox database: " + problem + ".");
        for (const auto* files : {&spec.DataFiles, &spec.LogFiles})
            for (const auto& f : *files)
                for (const std::string* v : {&f.LogicalName, &f.FileName, &f.Growth})
                    if (PrintableText(*v) != *v)
                        throw Err(5105, 16, 2,
                                  "The file name '" + PrintableText(*v) +
                                      "' cannot be used: it holds a control character or is not valid UTF-8.");
        auto db = NewDatabase(spec.Name);
        if (collation) db->Schema.Collation = spec.Collation;
        db->Schema.DataFiles = std::move(spec.DataFiles);
        db->Schema.LogFiles = std::move(spec.LogFiles);
        db->Dirty = true;
        S.Server->Databases[FoldName(spec.Name)] = db;
    }

    // CREATE VIEW / PROCEDURE / FUNCTION / TRIGGER: the rest of the batch is its text.
    void CreateModule() {
        const size_t createPos = P - 1;
        if (StatementStart != 0) {
            TSqlError e(111, 15, 1, "'CREATE " + Upper(Raw(Tok())) + "' must be the first statement in a query batch.");
            throw e;
        }
        const std::string word = Upper(Raw(Tok()));
        ++P;
        TObjName name = ObjName();
        schema::Module m;
        m.Name = name.Name();
        if (!name.Owner().empty()) m.Owner = name.Owner();
        TObjName triggerTable;
        if (word == "VIEW") {
            m.Kind = schema::ModuleKind::View;
        } else if (word == "PROC" || word == "PROCEDURE") {
            m.Kind = schema::ModuleKind::Procedure;
        } else if (word == "FUNCTION") {
            m.Kind = schema::ModuleKind::Function;
            ExpectSym("(");
            int depth = 1;
            while (depth > 0) {
                if (Tok().Kind == TTok::End) SyntaxError();
                if (IsSym(Tok(), "(")) ++depth;
                if (IsSym(Tok(), ")")) --depth;
                ++P;
            }
            ExpectKw("RETURNS");
            if (IsKw(Tok(), "TABLE"))
                m.FunctionType = "IF";
            else if (Tok().Kind == TTok::Variable)
                m.FunctionType = "TF";
            else
                m.FunctionType = "FN";
        } else {
            ExpectKw("ON");
            triggerTable = ObjName();
        }
        P = Toks.size() - 1;  // the body is stored, not run
        if (!Exec) return;

        std::string_view body = Text.substr(Toks[createPos].Pos, Batch.End - Toks[createPos].Pos);
        while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
        m.Body.Text = std::string(body);
        m.Body.QuotedIdentifier = QI;
        m.Body.AnsiNulls = S.AnsiNulls;

        TDatabase& db = CurrentDb();
        if (db.FindObject(m.Name))
            throw Err(2714, 16, 3, "There is already an object named '" + m.Name + "' in the database.");
        if (word == "TRIGGER") {
            const int ti = db.FindTable(triggerTable.Name());
            if (ti < 0) throw InvalidObject(triggerTable.Name());
            Touch(db);
            schema::Trigger tr;
            tr.Owner = m.Owner;
            tr.Name = m.Name;
            tr.Body = std::move(m.Body);
            schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
            db.AddObject(tr.Name, "TR", FoldName(t.Name));
            t.Triggers.push_back(std::move(tr));
            return;
        }
        if (m.Kind != schema::ModuleKind::Procedure) {
            for (const auto& ref : ReadObjectNames(m.Body.Text)) {
                bool found = db.FindObject(ref) != nullptr;
                for (const auto& st : SystemTables()) found = found || SameName(st.Name, ref);
                for (const auto& sv : SystemViews()) found = found || SameName(sv.Name, ref);
                if (!found) throw InvalidObject(ref);
            }
        }
        Touch(db);
        const char* xtype = m.Kind == schema::ModuleKind::View        ? "V"
                            : m.Kind == schema::ModuleKind::Procedure ? "P"
                                                                      : m.FunctionType.c_str();
        db.AddObject(m.Name, xtype, "");
        auto& list = db.ModuleList(m.Kind);
        db.ModuleIndex[FoldName(m.Name)] = {m.Kind, static_cast<int>(list.size())};
        list.push_back(std::move(m));
    }

    // ---- ALTER TABLE -----------------------------------------------------

    void Alter() {
        ++P;
        ExpectKw("TABLE");
        TObjName name = ObjName();
        if (AcceptKw("WITH")) {
            if (!AcceptKw("NOCHECK")) ExpectKw("CHECK");
        }
        if (AcceptKw("ADD")) {
            std::vector<TConstraintDef> defs;
            do defs.push_back(TableConstraint(false));
            while (AcceptSym(","));
            if (!Exec) return;
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            Touch(*db);
            for (auto& k : defs) AddConstraint(*db, ti, k);
            return;
        }
        if (IsKw(Tok(), "NOCHECK") || IsKw(Tok(), "CHECK")) {
            const bool disable = IsKw(Tok(), "NOCHECK");
            ++P;
            ExpectKw("CONSTRAINT");
            std::vector<std::string> names;
            bool all = false;
            if (AcceptKw("ALL"))
                all = true;
            else {
                do names.push_back(NamePart());
                while (AcceptSym(","));
            }
            if (!Exec) return;
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
            for (const auto& n : names) {
                bool found = false;
                for (const auto& fk : t.ForeignKeys) found = found || SameName(fk.Name, n);
                for (const auto& ck : t.Checks) found = found || SameName(ck.Name, n);
                if (!found) throw Err(4917, 16, 1, "Constraint '" + n + "' does not exist.");
            }
            Touch(*db);
            schema::Table& tt = db->Schema.Tables[static_cast<size_t>(ti)];
            auto pick = [&](const std::string& n) {
                return all || std::any_of(names.begin(), names.end(), [&](auto& x) { return SameName(x, n); });
            };
            for (auto& fk : tt.ForeignKeys)
                if (pick(fk.Name)) fk.Disabled = disable;
            for (auto& ck : tt.Checks)
                if (pick(ck.Name)) ck.Disabled = disable;
            return;
        }
        if (AcceptKw("DROP")) {
            ExpectKw("CONSTRAINT");
            const std::string cname = NamePart();
            if (!Exec) return;
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            DropConstraint(*db, ti, cname);
            return;
        }
        SyntaxError();
    }

    TSqlError AlterMissing(const TObjName& name, TDatabase* db) {
        return Err(4902, 16, 1,
                   "Cannot alter table '" + name.Name() + "' because this table does not exist in database '" +
                       (db ? db->Schema.Name : std::string("master")) + "'.");
    }

    void DropConstraint(TDatabase& db, int ti, const std::string& cname) {
        schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const TObjectEntry* e = db.FindObject(cname);
        if (!e || e->Parent != FoldName(t.Name)) throw Err(3728, 16, 1, "'" + cname + "' is not a constraint.");
        if (t.PrimaryKey && SameName(t.PrimaryKey->Name, cname)) {
            for (const auto& other : db.Schema.Tables)
                for (const auto& fk : other.ForeignKeys)
                    if (SameName(fk.RefTable, t.Name) && &other != &t)
                        throw Err(3725, 16, 1,
                                  "The constraint '" + cname + "' is being referenced by table '" + other.Name +
                                      "', foreign key constraint '" + fk.Name + "'.");
        }
        Touch(db);
        schema::Table& tt = db.Schema.Tables[static_cast<size_t>(ti)];
        if (tt.PrimaryKey && SameName(tt.PrimaryKey->Name, cname)) tt.PrimaryKey.reset();
        std::erase_if(tt.UniqueKeys, [&](auto& k) { return SameName(k.Name, cname); });
        std::erase_if(tt.ForeignKeys, [&](auto& k) { return SameName(k.Name, cname); });
        std::erase_if(tt.Checks, [&](auto& k) { return SameName(k.Name, cname); });
        for (auto& c : tt.Columns)
            if (SameName(c.DefaultName, cname)) {
                c.DefaultName.clear();
                c.DefaultText.clear();
            }
        db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(cname));
        db.RemoveObject(cname);
    }

    // ---- DROP ------------------------------------------------------------

    void RemoveTable(TDatabase& db, int ti) {
        const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const std::string key = FoldName(t.Name);
        std::vector<std::string> owned;
        for (const auto& [k, e] : db.Objects)
            if (e.Parent == key) owned.push_back(k);
        for (const auto& k : owned) db.RemoveObject(k);
        db.RemoveObject(t.Name);
        if (S.IdentityInsertDb == FoldName(db.Schema.Name) && S.IdentityInsertTable == key) {
            S.IdentityInsertDb.clear();
            S.IdentityInsertTable.clear();
        }
        db.EraseTable(ti);
    }

    void Drop() {
        ++P;
        if (AcceptKw("DATABASE")) {
            std::vector<std::string> names;
            do names.push_back(NamePart());
            while (AcceptSym(","));
            if (!Exec) return;
            if (S.TranCount > 0)
                throw Err(226, 16, 5, "DROP DATABASE statement not allowed within multi-statement transaction.");
            for (const auto& n : names) {
                TDatabase* db = FindDb(n);
                if (!db)
                    throw Err(3701, 11, 5,
                              "Cannot drop the database '" + n + "', because it does not exist in the system catalog.");
                if (S.CurrentDb == FoldName(n))
                    throw Err(3702, 16, 4, "Cannot drop the database '" + n + "' because it is currently in use.");
                S.Server->Forget(n);
            }
            return;
        }
        if (AcceptKw("INDEX")) {
            std::vector<TObjName> names;
            do {
                names.push_back(ObjName());
                // the later form: DROP INDEX index ON table
                if (names.back().Parts.size() == 1 && AcceptKw("ON")) {
                    TObjName table = ObjName();
                    table.Parts.push_back(names.back().Name());
                    names.back() = std::move(table);
                }
            } while (AcceptSym(","));
            if (!Exec) return;
            for (const auto& n : names) {
                TDatabase& db = CurrentDb();
                const int ti = n.Parts.size() >= 2 ? db.FindTable(n.Parts[n.Parts.size() - 2]) : -1;
                const bool found = ti >= 0 && std::any_of(db.Schema.Tables[static_cast<size_t>(ti)].Indexes.begin(),
                                                          db.Schema.Tables[static_cast<size_t>(ti)].Indexes.end(),
                                                          [&](auto& i) { return SameName(i.Name, n.Name()); });
                if (!found)
                    throw Err(3703, 11, 7,
                              "Cannot drop the index '" +
                                  (n.Parts.size() >= 2 ? n.Parts[n.Parts.size() - 2] + "." : std::string()) + n.Name() +
                                  "', because it does not exist in the system catalog.");
                Touch(db);
                auto& live = db.Schema.Tables[static_cast<size_t>(ti)].Indexes;
                db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(n.Name()));
                live.erase(std::find_if(live.begin(), live.end(), [&](auto& i) { return SameName(i.Name, n.Name()); }));
            }
            return;
        }
        std::string word;
        for (auto w : {"TABLE", "VIEW", "PROCEDURE", "PROC", "FUNCTION", "TRIGGER"})
            if (AcceptKw(w)) word = w;
        if (word.empty()) SyntaxError();
        if (word == "PROC") word = "PROCEDURE";
        std::vector<TObjName> names;
        do names.push_back(ObjName());
        while (AcceptSym(","));
        if (!Exec) return;
        const std::string lower = FoldName(word);
        for (const auto& n : names) {
            TDatabase* db = DbOf(n);
            auto missing = [&] {
                return Err(3701, 11, 5,
                           "Cannot drop the " + lower + " '" + n.Name() +
                               "', because it does not exist in the system catalog.");
            };
            if (!db) throw missing();
            if (word == "TABLE") {
                const int ti = db->FindTable(n.Name());
                if (ti < 0) throw missing();
                const schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
                for (const auto& other : db->Schema.Tables) {
                    if (&other == &t) continue;
                    for (const auto& fk : other.ForeignKeys)
                        if (SameName(fk.RefTable, t.Name))
                            throw Err(3726, 16, 1,
                                      "Could not drop object '" + t.Name +
                                          "' because it is referenced by a FOREIGN KEY constraint.");
                }
                Touch(*db);
                RemoveTable(*db, ti);
            } else if (word == "TRIGGER") {
                const TObjectEntry* e = db->FindObject(n.Name());
                if (!e || e->XType != "TR") throw missing();
                const int ti = db->FindTable(e->Parent);
                Touch(*db);
                auto& trs = db->Schema.Tables[static_cast<size_t>(ti)].Triggers;
                std::erase_if(trs, [&](auto& tr) { return SameName(tr.Name, n.Name()); });
                db->RemoveObject(n.Name());
            } else {
                const schema::ModuleKind kind = word == "VIEW"        ? schema::ModuleKind::View
                                                : word == "PROCEDURE" ? schema::ModuleKind::Procedure
                                                                      : schema::ModuleKind::Function;
                schema::Module* m = db->FindModule(n.Name());
                if (!m || m->Kind != kind) throw missing();
                Touch(*db);
                db->EraseModule(kind, db->ModuleIndex.at(FoldName(n.Name())).second);
                db->RemoveObject(n.Name());
            }
        }
    }

    // ---- permissions -----------------------------------------------------

    void Permission() {
        const std::string verb = Upper(Raw(Tok()));
        ++P;
        if (verb == "REVOKE" && IsKw(Tok(), "GRANT") && IsKw(Tok(1), "OPTION")) {
            P += 2;
            ExpectKw("FOR");
        }
        std::vector<std::string> privileges;
        std::vector<std::string> columns;
        bool statementPermission = false;
        do {
            if (Tok().Kind != TTok::Word) SyntaxError();
            std::string p = Upper(Raw(Tok()));
            ++P;
            if (p == "ALL") AcceptKw("PRIVILEGES");
            if (p == "CREATE" || p == "BACKUP") {  // statement permissions: CREATE TABLE, BACKUP DATABASE, ...
                p += " " + Upper(Raw(Tok()));
                ++P;
                statementPermission = true;
            }
            privileges.push_back(p);
            if (IsSym(Tok(), "(")) {
                ++P;
                do columns.push_back(NamePart());
                while (AcceptSym(","));
                ExpectSym(")");
            }
        } while (AcceptSym(","));
        TObjName object;
        if (!statementPermission) {
            ExpectKw("ON");
            object = ObjName();
            if (IsSym(Tok(), "(")) {
                ++P;
                do columns.push_back(NamePart());
                while (AcceptSym(","));
                ExpectSym(")");
            }
        }
        if (!AcceptKw("TO")) {
            if (verb != "REVOKE") SyntaxError();
            ExpectKw("FROM");
        }
        std::vector<std::string> grantees;
        do grantees.push_back(NamePart());
        while (AcceptSym(","));
        bool grantOption = false;
        if (AcceptKw("WITH")) {
            ExpectKw("GRANT");
            ExpectKw("OPTION");
            grantOption = true;
        }
        AcceptKw("CASCADE");
        if (AcceptKw("AS")) NamePart();
        if (!Exec || statementPermission) return;

        TDatabase* db = DbOf(object);
        if (!db) throw InvalidObject(object.Name());
        std::vector<schema::Permission>* perms = nullptr;
        bool isTable = false, isProc = false;
        const int ti = db->FindTable(object.Name());
        if (ti >= 0) {
            isTable = true;
        } else if (schema::Module* m = db->FindModule(object.Name())) {
            isProc = m->Kind == schema::ModuleKind::Procedure ||
                     (m->Kind == schema::ModuleKind::Function && m->FunctionType == "FN");
        } else {
            throw InvalidObject(object.Name());
        }
        std::vector<std::string> expanded;
        for (const auto& p : privileges) {
            if (p == "ALL") {
                if (isProc)
                    expanded.push_back("EXECUTE");
                else {
                    for (auto x : {"SELECT", "INSERT", "UPDATE", "DELETE"}) expanded.push_back(x);
                    if (isTable) expanded.push_back("REFERENCES");
                }
                continue;
            }
            if (p != "SELECT" && p != "INSERT" && p != "UPDATE" && p != "DELETE" && p != "REFERENCES" && p != "EXECUTE")
                throw Err(170, 15, 1, "Incorrect syntax near '" + p + "'.");
            expanded.push_back(p);
        }
        if (isTable) {
            for (const auto& c : columns)
                if (ColumnIndex(db->Schema.Tables[static_cast<size_t>(ti)], c) < 0)
                    throw Err(207, 16, 1, "Invalid column name '" + c + "'.");
        }
        Touch(*db);
        perms = isTable ? &db->Schema.Tables[static_cast<size_t>(db->FindTable(object.Name()))].Permissions
                        : &db->FindModule(object.Name())->Permissions;
        for (const auto& g : grantees) {
            for (const auto& p : expanded) {
                auto same = [&](const schema::Permission& x) {
                    return x.Privilege == p && SameName(x.Grantee, g) && x.Columns == columns;
                };
                if (verb == "REVOKE") {
                    std::erase_if(*perms, same);
                    continue;
                }
                schema::Permission np;
                np.Deny = verb == "DENY";
                np.Privilege = p;
                np.Columns = columns;
                np.Grantee = g;
                np.WithGrantOption = grantOption && !np.Deny;
                auto it = std::find_if(perms->begin(), perms->end(), same);
                if (it != perms->end())
                    *it = std::move(np);
                else
                    perms->push_back(std::move(np));
            }
        }
    }

    // ---- EXEC ------------------------------------------------------------

    void Execute() {
        ++P;
        if (IsSym(Tok(), "(")) {
            ++P;
            PExpr e = Expr();
            ExpectSym(")");
            if (!Exec) return;
            const TValue v = Eval(*e, nullptr);
            if (!v.Null) RunDynamic(Convert(v, TSqlType{TBase::NVarChar, 0, 0, 0}, true).S);
            return;
        }
        if (Tok().Kind == TTok::Variable && IsSym(Tok(1), "=")) P += 2;
        TObjName proc = ObjName();
        std::vector<std::pair<std::string, PExpr>> args;
        const int procLine = Toks[P - 1].Line;
        if (Tok().Kind != TTok::End && !IsSym(Tok(), ";") && Tok().Line == procLine) {
            do {
                std::string argName;
                if (Tok().Kind == TTok::Variable && IsSym(Tok(1), "=")) {
                    argName = Upper(Raw(Tok()));
                    P += 2;
                }
                args.emplace_back(argName, Expr());
                AcceptKw("OUTPUT");
                AcceptKw("OUT");
            } while (AcceptSym(","));
        }
        if (!Exec) return;
        const std::string p = FoldName(proc.Name());
        std::vector<TValue> values;
        for (auto& a : args) values.push_back(Eval(*a.second, nullptr));
        auto text = [&](size_t i) -> std::string {
            if (i >= values.size() || values[i].Null) return {};
            return Convert(values[i], TSqlType{TBase::NVarChar, 0, 0, 0}, true).S;
        };
        if (p == "sp_executesql") {
            if (!values.empty() && !values[0].Null) RunDynamic(text(0));
            return;
        }
        if (p == "sp_rename") {
            if (values.size() < 2)
                throw Err(201, 16, 4, "Procedure 'sp_rename' expects parameter '@newname', which was not supplied.");
            return Rename(text(0), text(1), text(2));
        }
        if (p == "sp_dboption") {
            if (values.size() < 3) return;  // a listing: nothing to change
            return DbOption(text(0), text(1), text(2));
        }
        TDatabase* db = DbOf(proc);
        if (db && db->FindModule(proc.Name()))
            throw Err(50000, 16, 1,
                      "The sandbox server stores procedure '" + proc.Name() + "' but does not run procedure bodies.");
        throw Err(2812, 16, 62, "Could not find stored procedure '" + proc.Name() + "'.");
    }

    void RunDynamic(const std::string& text) {
        TRunner sub(S, text);
        sub.RunWhole();
    }

    void DbOption(const std::string& dbName, const std::string& option, const std::string& value) {
        if (S.TranCount > 0)
            throw Err(15002, 16, 1, "The procedure 'sp_dboption' cannot be executed within a transaction.");
        TDatabase* db = FindDb(dbName);
        if (!db)
            throw Err(15010, 16, 1,
                      "The database '" + dbName + "' does not exist. Use sp_helpdb to show available databases.");
        int found = -1;
        for (int i = 0; i < DBOptionCount; ++i)
            if (SameName(DBOptionText(static_cast<DBOptionId>(i)), option)) found = i;
        if (found < 0)
            throw Err(15011, 16, 1, "Database option '" + option + "' does not exist. Specify a valid option name.");
        bool on;
        if (SameName(value, "true") || SameName(value, "on"))
            on = true;
        else if (SameName(value, "false") || SameName(value, "off"))
            on = false;
        else
            throw Err(15241, 16, 1, "Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]");
        db->Schema.Options[static_cast<size_t>(found)] = on;
        db->Changed();
    }

    void Rename(const std::string& from, const std::string& to, const std::string& type) {
        TDatabase& db = CurrentDb();
        auto parts = SplitName(from);
        if (SameName(type, "COLUMN") || (type.empty() && parts.size() >= 2 &&
                                         db.FindTable(parts[parts.size() - 2]) >= 0 && !db.FindObject(parts.back()))) {
            const int ti = parts.size() >= 2 ? db.FindTable(parts[parts.size() - 2]) : -1;
            const int ci = ti >= 0 ? ColumnIndex(db.Schema.Tables[static_cast<size_t>(ti)], parts.back()) : -1;
            if (ci < 0)
                throw Err(
                    15248, 11, 1,
                    "Either the parameter @objname is ambiguous or the claimed @objtype (" + type + ") is wrong.");
            if (ColumnIndex(db.Schema.Tables[static_cast<size_t>(ti)], to) >= 0)
                throw Err(
                    15335, 11, 1,
                    "Error: The new name '" + to +
                        "' is already in use as a COLUMN name and would cause a duplicate that is not permitted.");
            db.TableData(ti);  // rows still as file text name the old column
            Touch(db);
            schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
            const std::string old = t.Columns[static_cast<size_t>(ci)].Name;
            t.Columns[static_cast<size_t>(ci)].Name = to;
            auto fix = [&](std::string& n) {
                if (SameName(n, old)) n = to;
            };
            if (t.PrimaryKey)
                for (auto& c : t.PrimaryKey->Columns) fix(c.Name);
            for (auto& k : t.UniqueKeys)
                for (auto& c : k.Columns) fix(c.Name);
            for (auto& ix : t.Indexes)
                for (auto& c : ix.Columns) fix(c.Name);
            for (auto& fk : t.ForeignKeys)
                for (auto& c : fk.Columns) fix(c);
            for (auto& other : db.Schema.Tables)
                for (auto& fk : other.ForeignKeys)
                    if (SameName(fk.RefTable, t.Name))
                        for (auto& c : fk.RefColumns) fix(c);
            return;
        }
        const TObjectEntry* e = db.FindObject(parts.back());
        if (!e)
            throw Err(15248, 11, 1,
                      "Either the parameter @objname is ambiguous or the claimed @objtype (" + type + ") is wrong.");
        if (db.FindObject(to) && !SameName(to, e->Name))
            throw Err(15335, 11, 1,
                      "Error: The @newname value '" + to +
                          "' is already in use as a object name and would cause a duplicate that is not permitted.");
        if (e->XType == "U") db.TableData(db.FindTable(e->Name));  // rows still as file text name the old table
        Touch(db);
        const TObjectEntry entry = *e;
        const std::string oldKey = FoldName(entry.Name), newKey = FoldName(to);
        db.Objects.erase(oldKey);
        TObjectEntry renamed = entry;
        renamed.Name = to;
        db.Objects[newKey] = renamed;
        db.ById[entry.Id] = newKey;
        const std::string& x = entry.XType;
        if (x == "U") {
            const int ti = db.TableIndex.at(oldKey);
            db.TableIndex.erase(oldKey);
            db.TableIndex[newKey] = ti;
            db.Schema.Tables[static_cast<size_t>(ti)].Name = to;
            for (auto& [k, o] : db.Objects)
                if (o.Parent == oldKey) o.Parent = newKey;
            for (auto& other : db.Schema.Tables)
                for (auto& fk : other.ForeignKeys)
                    if (SameName(fk.RefTable, entry.Name)) fk.RefTable = to;
            if (S.IdentityInsertTable == oldKey) S.IdentityInsertTable = newKey;
        } else if (x == "V" || x == "P" || x == "FN" || x == "IF" || x == "TF") {
            auto node = db.ModuleIndex.extract(oldKey);
            node.key() = newKey;
            db.ModuleIndex.insert(std::move(node));
            db.FindModule(newKey)->Name = to;
        } else if (x == "TR") {
            for (auto& tr : db.Schema.Tables[static_cast<size_t>(db.FindTable(entry.Parent))].Triggers)
                if (SameName(tr.Name, entry.Name)) tr.Name = to;
        } else {
            schema::Table& t = db.Schema.Tables[static_cast<size_t>(db.FindTable(entry.Parent))];
            if (t.PrimaryKey && SameName(t.PrimaryKey->Name, entry.Name)) t.PrimaryKey->Name = to;
            for (auto& k : t.UniqueKeys)
                if (SameName(k.Name, entry.Name)) k.Name = to;
            for (auto& k : t.ForeignKeys)
                if (SameName(k.Name, entry.Name)) k.Name = to;
            for (auto& k : t.Checks)
                if (SameName(k.Name, entry.Name)) k.Name = to;
            for (auto& c : t.Columns)
                if (SameName(c.DefaultName, entry.Name)) c.DefaultName = to;
            db.Data[static_cast<size_t>(db.FindTable(entry.Parent))].Keys.clear();
        }
    }
};

}  // namespace

std::vector<TSqlError> ExecuteText(TSession& session, std::string_view text, bool continueOnError) {
    // a script read by an editor that marks UTF-8
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    TRunner runner(session, text);
    return runner.Run(continueOnError);
}

void RollbackSession(TSession& session) {
    for (auto& [key, saved] : session.Saved)
        if (session.Server->Databases.count(key)) session.Server->Databases[key] = saved;
    session.Saved.clear();
    session.TranCount = 0;
}

}  // namespace qm::sandbox
