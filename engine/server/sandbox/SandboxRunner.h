#pragma once
// The T-SQL executor's own parts, shared by its files: the tree a batch is
// parsed into (statements holding expressions) and TRunner, which parses a
// batch and runs it. Only the sandbox's executor files include this.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox::tsql {

struct TExpr;
struct TSelect;
struct TRowCtx;
struct TFunctionDef;

// A variable of a batch: DECLARE @v type.
struct TVariable {
    TSqlType Type;
    TValue Value;
};

class TRunner;
using PExpr = std::unique_ptr<TExpr>;

const TFunctionDef& FindFunction(const std::string& upperName, size_t args);
TValue CallFunction(TRunner& r, TExpr& e, const TRowCtx* ctx);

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
    const TFunctionDef* Function = nullptr;  // Func: the built-in it calls
    TVariable* Var = nullptr;                // Variable: a declared one, found at its first use
    std::string Prefix;                      // Column: the table or alias before it, if any
    TSqlType Type;
    bool Negate = false;
    int Column = -1;  // resolved column of the current row source
    uint32_t Begin = 0, End = 0;
};

// What a plain statement does, its operands parsed: made by the parser, run
// by the executor as often as the tree reaches it.
struct TAction {
    virtual ~TAction() = default;
    virtual void Run() = 0;
};
template <class F>
struct TActionOf final : TAction {
    explicit TActionOf(F&& f) : Fn(std::move(f)) {}
    void Run() override { Fn(); }
    F Fn;
};

enum class EStmt : uint8_t { Action, Block, If, While };

struct TStmt {
    EStmt Kind = EStmt::Action;
    int Line = 0;  // where it starts in the whole text
    PExpr Cond;    // IF, WHILE
    // BEGIN...END: its statements; IF: then [, else]; WHILE: its body
    std::vector<TStmt> Body;
    std::unique_ptr<TAction> Action;  // a plain statement; none when it has no effect here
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
    std::vector<std::string> Assign;  // SELECT @v = item: the variables, parallel to Items
    bool HasFrom = false;
    TObjName From;
    std::string Alias;
    // A join of a second table: FROM a [INNER | LEFT | RIGHT] JOIN b ON ..., or
    // FROM a, b WHERE ...
    bool HasJoin = false;
    enum class EJoin : uint8_t { Inner, Left, Right } JoinKind = EJoin::Inner;
    TObjName Join;
    std::string JoinAlias;
    PExpr On;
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
    // A join: the alias (or table name) of each column; a prefix then counts.
    const std::vector<std::string>* Tables = nullptr;
};

struct TConstraintDef {
    enum EKind { PrimaryKey, Unique, ForeignKey, Check, Default } Kind = Check;
    std::string Name;
    bool Clustered = false, ClusteredGiven = false;
    std::vector<schema::IndexColumn> Columns;
    int FillFactor = 0;
    bool PadIndex = false, IgnoreDupKey = false;
    std::string FileGroup = "PRIMARY";
    std::vector<std::string> FkColumns, RefColumns;
    std::string RefOwner = "dbo", RefTable;
    bool CascadeDelete = false, CascadeUpdate = false, NotForRepl = false;
    std::string Expression;
    std::string ForColumn;
    bool WithValues = false;  // DEFAULT ... WITH VALUES: fills the rows of a column added
};

// Whether a view or function was created WITH SCHEMABINDING: the objects it
// reads may then not be dropped.
bool SchemaBound(const schema::Module& m);
// The same for a module's text whose tokens (in `text`) start at toks[from]:
// a batch's own tokens, so that a module read from it is not tokenized again.
bool SchemaBound(std::string_view text, const std::vector<TToken>& toks, size_t from);
// ReadObjectNames of a text whose tokens start at toks[from].
std::vector<std::string> ReadObjectNames(std::string_view text, const std::vector<TToken>& toks, size_t from);

// Deeper text is refused with error 191. Each level of parentheses costs a
// handful of parser frames: these bounds keep even an unoptimised build far
// below an 8 MB stack.
constexpr int kMaxNesting = 256;
constexpr int kMaxBinaries = 2000;

bool IsReserved(std::string_view w);

inline std::string Hex8(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

inline std::string Upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = AsciiUpper(c);
    return r;
}

// Removes the items marked in `drop`, keeping the order of the rest.
template <class T>
void EraseMarked(std::vector<T>& items, const std::vector<bool>& drop) {
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (!drop[i]) {
            if (kept != i) items[kept] = std::move(items[i]);
            ++kept;
        }
    items.resize(kept);
}

inline TSqlError Err(int number, int level, int state, std::string text) {
    return TSqlError(number, level, state, std::move(text));
}

inline TSqlError InvalidObject(const std::string& name) {
    return Err(208, 16, 1, "Invalid object name '" + name + "'.");
}

inline bool IsCharType(TBase b) {
    return b == TBase::Char || b == TBase::VarChar || b == TBase::Text || b == TBase::NChar || b == TBase::NVarChar ||
           b == TBase::NText;
}

inline bool IsIntegerish(const TSqlType& t) {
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
inline std::string KeyText(const std::vector<TValue>& row, const std::vector<int>& cols, bool caseSensitive) {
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

struct TKeyDef {
    std::string Name;
    std::vector<int> Columns;
    const char* Kind;  // "PRIMARY KEY", "UNIQUE KEY" or nullptr for a unique index
};

// What an INSERT resolves of its table and column list once for all its rows
// (and, for the rows of a database file, for every line of the same head).
struct TInsertPlan {
    TDatabase* Db = nullptr;
    int Table = -1;
    std::vector<int> Targets;     // the table's columns the values go to, in order
    std::vector<TSqlType> Types;  // of every column of the table
    int IdentityCol = -1;
    std::vector<PExpr> Defaults;  // by column, parsed at first use
    std::vector<TKeyDef> Keys;    // the unique keys, made at the first check
    bool KeysKnown = false;
};

class TRunner {
public:
    TRunner(TSession& session, std::string_view text) : S(session), Text(text) {}
    ~TRunner();
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;

    std::vector<TSqlError> Run(bool continueOnError);

    // A batch of dynamic SQL (EXEC of a string): no "GO" splitting.
    void RunWhole();

    // The parser, the executor and the built-ins share these.
    TSession& S;
    std::string_view Text;
    std::vector<TToken> Toks;
    TBatch Batch;
    size_t P = 0;
    bool QI = true;  // QUOTED_IDENTIFIER as the text read so far sets it
    size_t StatementStart = 0;
    // Nesting of statements and expressions being parsed, and the depth of the
    // expression tree being built: both bounded so that hostile text cannot
    // exhaust the stack of the parser, of Eval or of the tree's destructor.
    int Depth = 0;
    int Binaries = 0;  // binary operators in the current statement
    // WHILE bodies being parsed: outside them a statement runs at most once
    // per parse, so its action may hand over what it was parsed into.
    int Loops = 0;
    // Variables of the batch: declared while it is parsed (a name twice is an
    // error before anything runs), their values set as it runs.
    std::unordered_map<std::string, TVariable> Vars;
    // The tree of the batch being run; emptied, not freed, for the next batch
    // of a runner that runs many (TBatchRunner).
    std::vector<TStmt> Statements;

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

    void Annotate(TSqlError& e, int textLine);
    void RunBatch(const TBatch& b, bool continueOnError, std::vector<TSqlError>& errors);
    // The rows of a database file: the lines of one head after the first
    // are read straight into values, the rest through lexer and parser.
    void RunRows(const TBatch& b);
    // The statements of text [begin, end), all on one line; false (nothing
    // of the failing statement run) when one does not parse there alone,
    // with `begin` and `line` moved to that statement.
    bool RunLine(size_t& begin, size_t end, int& line);
    // The values of a line that starts with RowsHead, from `pos` after it up
    // to its line break; false when the line holds more than plain literals.
    bool RowValues(size_t& pos, size_t end, int& line, TRow& out);
    // A statement of rows failed: an earlier error of the lexer anywhere in
    // the batch is the one to report, as when the batch is read whole.
    [[noreturn]] void RowsFailed(TSqlError& e, int line);
    std::shared_ptr<TInsertPlan> RowsPlan;  // of the last INSERT ... VALUES of rows
    std::string_view RowsHead;              // its text up to the first value

    // ---- the tree --------------------------------------------------------

    template <class F>
    static TStmt Do(F f) {
        TStmt st;
        st.Action = std::make_unique<TActionOf<F>>(std::move(f));
        return st;
    }

    void Run(TStmt& st);
    // Where continue mode collects the errors of the statements it skips;
    // null in stop mode.
    std::vector<TSqlError>* Skipped = nullptr;
    // A statement's error: rolls back under XACT_ABORT; in continue mode
    // collects it and returns when only the statement ends, else raises it.
    void StatementFailed(TSqlError& e, int line);

    // ---- tokens ----------------------------------------------------------

    const TToken& Tok(size_t k = 0) const { return Toks[std::min(P + k, Toks.size() - 1)]; }
    std::string_view Raw(const TToken& t) const { return Text.substr(t.Pos, t.Len); }
    bool IsKw(const TToken& t, std::string_view kw) const { return t.Kind == TTok::Word && IsWord(Raw(t), kw); }
    bool IsSym(const TToken& t, std::string_view s) const { return t.Kind == TTok::Symbol && Raw(t) == s; }
    bool AcceptKw(std::string_view kw);
    bool AcceptSym(std::string_view s);
    [[noreturn]] void SyntaxError() const;
    void ExpectKw(std::string_view kw) {
        if (!AcceptKw(kw)) SyntaxError();
    }
    void ExpectSym(std::string_view s) {
        if (!AcceptSym(s)) SyntaxError();
    }
    bool IsNameTok(const TToken& t) const;
    // A table constraint starts here (in CREATE TABLE or ALTER TABLE ADD), not a column.
    bool IsConstraintStart(const TToken& t) const {
        return IsKw(t, "CONSTRAINT") || IsKw(t, "PRIMARY") || IsKw(t, "UNIQUE") || IsKw(t, "FOREIGN") ||
               IsKw(t, "CHECK");
    }
    std::string NamePart();
    TObjName ObjName();
    int Number();
    // The options after WITH of a key or index, in the 2000 form
    // (PAD_INDEX, FILLFACTOR = n, ...) or the 2005 list (WITH (PAD_INDEX = OFF, ...)).
    void IndexOptions(int& fillFactor, bool& padIndex, bool& ignoreDupKey);
    std::string StringArg();
    // Text of tokens [from, P), as written.
    std::string Slice(size_t from) const;
    // A stored expression keeps its outer parentheses; SQL Server adds them.
    std::string StoredExpression(size_t from) const;

    // ---- state -----------------------------------------------------------

    // A database for a statement; its tables' rows are parsed when first read.
    TDatabase* FindDb(std::string_view name) {
        // most statements of a batch name the same database: recorded once
        if (name != LastUsedDb) {
            S.UsedDbs.insert(FoldName(name));
            LastUsedDb = name;
        }
        return S.Server->Find(name);
    }
    std::string LastUsedDb;

    TDatabase& CurrentDb();
    TDatabase* DbOf(const TObjName& n);
    // Called before every change: keeps the state of the outermost BEGIN TRAN.
    TDatabase& Touch(TDatabase& db);
    // Raises 3906 when the database's folder may only be read. A statement
    // that changes rows asks first, before its rows are checked, as SQL
    // Server refuses it whatever rows it would touch.
    void RefuseReadOnly(const TDatabase& db) const;
    TDatabase& WritableDb() { return Touch(CurrentDb()); }

    std::string FullName(TDatabase& db, const std::string& table) const { return db.Schema.Name + ".dbo." + table; }

    // ---- statements ------------------------------------------------------

    TStmt Statement();
    TStmt StatementOf();
    void SkipTranName();
    TStmt BeginTran();
    TStmt Commit();
    TStmt Rollback();
    TStmt If();
    TStmt While();
    TStmt Set();
    bool OnOff();
    TStmt Use();
    TStmt Declare();
    TStmt DeclareCursor();
    TStmt CreateSchema();
    TStmt CursorStatement();  // OPEN, FETCH, CLOSE, DEALLOCATE
    TCursor& FindCursor(const std::string& name);
    void EndBatchCursors();
    TStmt SetVariable();
    TVariable& DeclaredVariable(const std::string& upperName);
    void Assign(TVariable& v, const TValue& value);
    TStmt Update();
    // Removes the rows of table ti marked in `drop`, after the foreign keys
    // that reference them allow it (cascading deletes first).
    void RemoveRows(TDatabase& db, int ti, const std::vector<bool>& drop);
    // The FOREIGN KEY constraints a change of table ti must keep: its new rows
    // reference rows of the tables they name, and rows that reference its rows
    // removed or changed stay matched (or are deleted with ON DELETE CASCADE).
    // `setColumns`, for an UPDATE: only the keys over a column it sets are
    // checked, as on SQL Server (rows an untrusted key never covered may change).
    void CheckReferences(TDatabase& db, int ti, const std::vector<TRow>& rows, const char* verb,
                         const std::vector<int>* setColumns = nullptr);
    // `changed`, for an UPDATE: the rows of `gone` as they become, which ON
    // UPDATE CASCADE hands on to the rows that reference them.
    void CheckReferenced(TDatabase& db, int ti, const std::vector<TRow>& gone, const std::vector<TRow>& kept,
                         const char* verb, const std::vector<TRow>* changed = nullptr);
    // One key of table ti over `rows` (its new rows, or all of them when ALTER
    // TABLE checks the rows it has): 547 for a row whose key is not there.
    void CheckForeignKey(TDatabase& db, int ti, const schema::ForeignKey& fk, const std::vector<TRow>& rows,
                         const char* verb);
    // Stores the rows of table ti an UPDATE (or a cascade) made: unique keys,
    // the foreign keys over `setColumns` (the UPDATE's SET), and the rows that
    // reference the old ones are checked first. A cascade's new values
    // reference keys that its UPDATE stores only afterwards: it passes no
    // columns and checks no foreign keys of its own.
    void StoreUpdate(TDatabase& db, int ti, std::vector<TRow> result, const std::vector<TRow>& before,
                     const std::vector<TRow>& after, const std::vector<int>* setColumns);
    // UPDATE / DELETE ... FROM: which table of the FROM clause is the target
    // (true: the first). A FROM of one other table is joined to the target.
    bool BindTarget(TObjName& target, TSelect& from, const char* verb);
    // The FROM clause of an UPDATE / DELETE, when there is one, bound as above.
    std::unique_ptr<TSelect> TargetFrom(TObjName& target, const char* verb, bool& targetFirst);
    // The target's rows that the join of `q` reaches, each once with its first pair.
    void TargetRows(TSelect& q, bool targetFirst, const std::function<void(size_t, const TRowCtx&)>& visit);

    // ---- queries ---------------------------------------------------------

    std::unique_ptr<TSelect> Select();
    TStmt SelectStatement();

    // Rows of the query's source; `idFilter` narrows sysobjects to one id.
    TRowSet Source(const TObjName& from, const TValue* idFilter);

    // master..sysdatabases: the databases of the folder.
    TRowSet DatabaseRows();

    // Rows of a system table of a database, made from its objects.
    TRowSet SystemRows(TDatabase& dbRef, const std::string& name, const TValue* idFilter);

    // `id = <expression without columns>` among the top-level conjuncts of a WHERE.
    TExpr* IdEquality(TExpr* where);
    static bool HasColumns(const TExpr& e);

    // Runs a query and hands each result row to `sink`, which returns false to stop.
    void Query(TSelect& q, const std::function<bool(const std::vector<TValue>&)>& sink);

    // The rows a query yields (its items evaluated when `project`), each with
    // the source row it came from.
    void QueryRows(TSelect& q, bool project,
                   const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink);
    // Hands a row that qualified to the sink: the source row, or the items.
    bool Emit(TSelect& q, bool project, const TRowCtx& ctx, std::vector<TValue>& out,
              const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink);
    void JoinRows(TSelect& q, bool project,
                  const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink);
    // Table [AS alias] [, table | JOIN table ON ...] after FROM.
    void FromClause(TSelect& q);
    // The rows of a join that meet ON and WHERE, with the index of the row of
    // each side (npos for the side an outer join fills with NULLs); `f`
    // returns false to stop.
    static constexpr size_t kNoRow = static_cast<size_t>(-1);
    void JoinPairs(TSelect& q, const TRowSet& a, const TRowSet& b,
                   const std::function<bool(const TRowCtx&, size_t, size_t)>& f);

    // ---- expressions -----------------------------------------------------

    PExpr Node(EOp op, size_t begin);
    PExpr Expr();

    // A left-deep chain of binary operators grows the tree one level per term,
    // so their number in one statement bounds the tree's depth.
    PExpr Binary(EOp op, std::string name, PExpr l, PExpr r);
    PExpr Or();
    PExpr And();
    PExpr NotExpr();
    PExpr Predicate();
    PExpr Additive();
    PExpr Multiplicative();
    PExpr Unary();
    static void Negate(TValue& v);
    TValue NumberLiteral(std::string_view s);
    // A type name with its arguments; `userType`, when given, is set to the
    // sp_addtype type it names, if any.
    TSqlType TypeSpec(const TUserType** userType = nullptr);
    void AddType(const std::string& name, const std::string& typeText, const std::string& nulls);
    PExpr Primary();

    static bool IsTrue(const TValue& v) { return !v.Null && v.I != 0; }
    static TValue Bool(bool b) { return TValue::MakeInt(b ? 1 : 0, TBase::Bit); }

    TValue Eval(TExpr& e, const TRowCtx* ctx);
    int JoinColumn(TExpr& e, const TRowCtx& ctx);
    static bool Like(std::string_view s, std::string_view p);
    TValue Variable(const std::string& name);
    TValue Arith(const std::string& op, const TValue& a, const TValue& b);

    // A name in a string, as object_id() takes it: "[dbo].[X]", "dbo.X", "db..X".
    static std::vector<std::string> SplitName(std::string_view s);

    // The id of an object named in a string, or 0.
    int ObjectId(const std::string& text, TDatabase** dbOut);
    TValue ObjectProperty(int64_t id, const std::string& prop);

    // ---- INSERT / DELETE -------------------------------------------------

    // A statement among the rows of a table in a database file that is no
    // row of that table.
    TSqlError NotARow() const;

    TStmt Insert();
    TInsertPlan PlanInsert(const TObjName& target, const std::vector<std::string>& columns, bool defaultValues);
    // Builds, checks and stores the rows of an INSERT; `useDefault`, when not
    // empty, marks the values of a single row that are DEFAULT.
    void InsertRows(TInsertPlan& plan, const std::vector<TRow>& source, const std::vector<bool>& useDefault);
    // 0x... as bytes.
    static std::string HexBytes(std::string_view digits);

    // An expression stored as text (a default), parsed on its own.
    PExpr ParseStandalone(const std::string& text);
    std::vector<TKeyDef> KeyDefs(const schema::Table& t);

    bool CaseSensitive(const TDatabase& db) const;

    std::unordered_set<std::string>& KeySet(TDatabase& db, int ti, const TKeyDef& k);

    // Raises 2627/2601 when a new row repeats a key; records the new keys otherwise.
    // Every key is checked before any is recorded, so a failure leaves no trace.
    void CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows);
    void CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows,
                   const std::vector<TKeyDef>& keys);
    TStmt Delete();
    TStmt Truncate();

    // RAISERROR ({msg_id | 'text'}, severity, state [, argument ...]) [WITH option, ...]
    TStmt RaisError();

    // UPDATE STATISTICS table [index | (index, ...)] [WITH option, ...]: no statistics here.
    TStmt UpdateStatistics();

    // ---- CREATE ----------------------------------------------------------

    TStmt Create();
    std::string ConstraintName(const char* prefix, const std::string& table, const std::string& column, int id);
    TStmt CreateTable();

    // A column of CREATE TABLE or ALTER TABLE ADD: name, type or computed
    // expression, options and inline constraints.
    schema::Column ColumnDef(schema::Table& t, std::vector<TConstraintDef>& constraints, bool& nullGiven);
    void ColumnDef(schema::Table& t, schema::Column& c, std::vector<TConstraintDef>& constraints, bool& nullGiven);
    TStmt AlterModule();
    TStmt AddColumns(TObjName name);
    TStmt DropColumns(TObjName name);
    TStmt AlterColumn(TObjName name);
    // 5074 when an index, key or default of table ti uses column ci.
    void CheckNoDependents(TDatabase& db, int ti, int ci);
    // 3729 when a schema-bound view or function reads the object.
    void CheckNotBound(TDatabase& db, const std::string& name, const char* what);
    // NULL / NOT NULL / IDENTITY / COLLATE / ROWGUIDCOL and inline constraints of a column.
    void ColumnOptions(schema::Table& t, schema::Column& c, std::vector<TConstraintDef>& constraints, bool& nullGiven);

    // A constraint clause; `inlineColumn`: written after a column, columns may be left out.
    TConstraintDef TableConstraint(bool inlineColumn);
    // ( column [ASC | DESC], ... ) of a key or an index
    void IndexColumns(std::vector<schema::IndexColumn>& out);
    int ColumnIndex(const schema::Table& t, const std::string& name);
    bool HasClustered(const schema::Table& t);

    // Adds a validated constraint to table ti (the database is touched already).
    void AddConstraint(TDatabase& db, int ti, TConstraintDef& k);
    void CheckExistingUnique(TDatabase& db, int ti, const TKeyDef& k);
    TStmt CreateIndex(bool unique, bool clustered);
    TStmt CreateDatabase();

    // CREATE VIEW / PROCEDURE / FUNCTION / TRIGGER: the rest of the batch is its text.
    TStmt CreateModule();
    void AlterTrigger(TDatabase& db, schema::Module m, const TObjName& table);

    // ---- ALTER TABLE -----------------------------------------------------

    TStmt Alter();
    TSqlError AlterMissing(const TObjName& name, TDatabase* db);
    void DropConstraint(TDatabase& db, int ti, const std::string& cname);

    // ---- DROP ------------------------------------------------------------

    void RemoveTable(TDatabase& db, int ti);
    TStmt Drop();

    // ---- permissions -----------------------------------------------------

    TStmt Permission();

    // ---- EXEC ------------------------------------------------------------

    TStmt Execute();
    void RunDynamic(const std::string& text);
    void DbOption(const std::string& dbName, const std::string& option, const std::string& value);
    void Rename(const std::string& from, const std::string& to, const std::string& type);
};

// Called for every token: kept where the compiler can inline them.
inline bool TRunner::AcceptKw(std::string_view kw) {
    if (!IsKw(Tok(), kw)) return false;
    ++P;
    return true;
}

inline bool TRunner::AcceptSym(std::string_view s) {
    if (!IsSym(Tok(), s)) return false;
    ++P;
    return true;
}

inline bool TRunner::IsNameTok(const TToken& t) const {
    return t.Kind == TTok::Bracketed || (t.Kind == TTok::DQuoted && QI) ||
           (t.Kind == TTok::Word && !IsReserved(Raw(t)));
}

}  // namespace qm::sandbox::tsql
