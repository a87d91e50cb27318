// The T-SQL executor of the embedded server: runs each batch of a text
// after parsing all of it, statement by statement through its tree; the
// session state statements change (transactions, SET, USE) and EXEC.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// Batches run in text order through one runner. The interrupt is checked only between batches, so
// the first batch starts unchecked and a batch once begun runs to its end. In stop mode the first
// error propagates and the returned list stays empty. In continue mode an error that escapes a
// batch is recorded and the next batch runs.
std::vector<TSqlError> TRunner::Run(bool continueOnError) {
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
void TRunner::RunWhole() {
    std::vector<TSqlError> none;
    // Runs in stop mode with a throwaway list, so the first error that ends the batch reaches the
    // caller of RunWhole. Its line numbers stay counted within the dynamic string, because
    // Annotate fills only fields that are still 0.
    RunBatch(TBatch{0, Text.size(), 1}, false, none);
}

void TRunner::Annotate(TSqlError& e, int textLine) {
    if (e.TextLine == 0) e.TextLine = textLine;
    if (e.Line == 0) e.Line = e.TextLine - Batch.FirstLine + 1;
}

void TRunner::RunBatch(const TBatch& b, bool continueOnError, std::vector<TSqlError>& errors) {
    // Stored first, because Annotate and RowsFailed read the batch's first line and its bounds
    // from it.
    Batch = b;
    // While a database file's rows load, the batch takes the line-by-line path and is never
    // tokenized whole.
    if (!S.RowsOnlyTable.empty()) return RunRows(b);
    try {
        Tokenize(Text, b.Begin, b.End, b.FirstLine, Toks);
    } catch (TSqlError& e) {
        // A lexer error belongs to no statement yet, so it is placed at the batch's first line
        // unless it set a line of its own.
        Annotate(e, b.FirstLine);
        throw;
    }
    // The whole batch is parsed before any of it runs.
    EndBatchCursors();
    Statements.clear();  // the last batch's tree, before the variables it points to
    Vars.clear();
    // The session's setting as the batch starts. A SET QUOTED_IDENTIFIER parsed below changes QI
    // for the statements after it, while the session value changes only when that SET runs.
    QI = S.QuotedIdentifier;
    P = 0;
    try {
        // Stray semicolons between statements are skipped. A syntax error anywhere aborts the
        // batch before any of its statements has run.
        while (Tok().Kind != TTok::End) {
            if (AcceptSym(";")) continue;
            Statements.push_back(Statement());
        }
    } catch (TSqlError& e) {
        Annotate(e, Tok().Line);
        throw;
    }
    // Continue mode skips failing statements into `errors`; an error that
    // reaches this loop ends the batch.
    Skipped = continueOnError ? &errors : nullptr;
    // Skipped points at the caller's list only during this loop. TReset sets it back to null on
    // every exit, exceptions included, because `errors` may be a caller's local (as in RunWhole)
    // that is gone after the call.
    struct TReset {
        std::vector<TSqlError>*& P;
        ~TReset() { P = nullptr; }
    } reset{Skipped};
    // Errors that StatementFailed chose to rethrow land here. In continue mode the error is
    // recorded and the rest of the batch is skipped.
    for (TStmt& st : Statements) {
        try {
            Run(st);
        } catch (TSqlError& e) {
            Annotate(e, st.Line);
            if (!continueOnError) throw;
            errors.push_back(e);
            return;
        }
    }
}

// Rows of a database file, each statement run as soon as it is read: a
// failure discards the table's rows whole (TDatabase::TableData), so nothing
// half run is ever kept. Lines are read one at a time, never the batch's
// tokens whole; a line that repeats the head of the INSERT before it goes
// straight to values. Errors are those of reading the batch whole.
void TRunner::RunRows(const TBatch& b) {
    // Variables are emptied and QI reset as RunBatch does, so a file's batch sees nothing of the
    // batch before it. `source` is a one-row list reused for every fast-path row, with each row
    // swapped into it.
    Vars.clear();
    QI = S.QuotedIdentifier;
    size_t pos = b.Begin;
    int line = b.FirstLine;
    TRow values;
    std::vector<TRow> source(1);
    const std::vector<bool> noDefaults;
    // Each pass starts a statement. Blanks, carriage returns and semicolons between statements are
    // skipped and newlines counted; the batch ends once only those remain.
    while (true) {
        for (; pos < b.End; ++pos) {
            const char c = Text[pos];
            if (c == '\n')
                ++line;
            else if (c != ' ' && c != '\t' && c != '\r' && c != ';')
                break;
        }
        if (pos >= b.End) return;
        // Fast path: when a plan is held and the text at pos repeats RowsHead, the row's literals
        // go straight into the plan's insert without the tokenizer or parser.
        if (RowsPlan && Text.substr(pos, RowsHead.size()) == RowsHead) {
            size_t next = pos + RowsHead.size();
            // RowValues may add the newlines of strings to its line and still give up, so it works
            // on copies. pos and line move only once the row is taken.
            int nextLine = line;
            // A number of values other than the plan's targets falls through to the general path,
            // which parses the line as a statement.
            if (RowValues(next, b.End, nextLine, values) && values.size() == RowsPlan->Targets.size()) {
                std::swap(source[0], values);
                try {
                    InsertRows(*RowsPlan, source, noDefaults);
                } catch (TSqlError& e) {
                    // A failing row ends the load, since RowsFailed always throws.
                    RowsFailed(e, line);
                }
                pos = next;
                line = nextLine;
                continue;
            }
        }
        // The general path takes one line at a time, its newline included, or the rest of the
        // batch when no newline lies before End.
        const size_t eol = Text.find('\n', pos);
        const size_t lineEnd = eol == std::string_view::npos || eol >= b.End ? b.End : eol + 1;
        // On success RunLine leaves line where it was, so the newline is counted here. A last line
        // without a newline adds nothing.
        if (RunLine(pos, lineEnd, line)) {
            if (Text[lineEnd - 1] == '\n') ++line;
            pos = lineEnd;
            continue;
        }
        // A statement that goes on past its line: the rest of the batch as tokens.
        try {
            // pos and line now point at the statement RunLine could not finish on its line, or at
            // the line's start after a lexer error.
            Tokenize(Text, pos, b.End, line, Toks);
        } catch (TSqlError& e) {
            Annotate(e, b.FirstLine);
            throw;
        }
        P = 0;
        // Unlike RunBatch, statements are parsed and run one at a time here, so those before a
        // later syntax error have already run. Any error ends the load at once.
        while (Tok().Kind != TTok::End) {
            if (AcceptSym(";")) continue;
            const int at = Tok().Line;
            try {
                TStmt st = Statement();
                Run(st);
            } catch (TSqlError& e) {
                Annotate(e, at);
                throw;
            }
        }
        // The tokens covered the batch to its end, so nothing is left to read.
        return;
    }
}

// Returns false with begin unchanged when the line does not tokenize alone, for example a string
// opened on it and closed on a later line. A statement that does not parse from this line's
// tokens, such as one cut off by the line's end, returns false with begin and line at its first
// token; the statements before it on the line have run. Run errors never return false, because
// RowsFailed throws them.
bool TRunner::RunLine(size_t& begin, size_t end, int& line) {
    try {
        Tokenize(Text, begin, end, line, Toks);
    } catch (TSqlError&) {
        return false;
    }
    P = 0;
    while (Tok().Kind != TTok::End) {
        if (AcceptSym(";")) continue;
        const size_t at = P;
        TStmt st;
        try {
            st = Statement();
        } catch (TSqlError&) {
            begin = Toks[at].Pos;
            line = Toks[at].Line;
            return false;
        }
        try {
            Run(st);
        } catch (TSqlError& e) {
            RowsFailed(e, st.Line);
        }
    }
    return true;
}

// Always throws. Before the run error goes out, the whole batch is tokenized. When some line of
// the batch does not lex, that lexer error, placed at the batch's first line, is thrown instead,
// as RunBatch would raise it before running anything. The tokens themselves are discarded.
void TRunner::RowsFailed(TSqlError& e, int line) {
    Annotate(e, line);
    std::vector<TToken> all;
    try {
        Tokenize(Text, Batch.Begin, Batch.End, Batch.FirstLine, all);
    } catch (TSqlError& lexer) {
        Annotate(lexer, Batch.FirstLine);
        throw lexer;
    }
    throw e;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What may follow a value of a row's line.
bool EndsValue(char c) {
    // Newline is not among these. A value whose comma or closing parenthesis sits on the next line
    // makes RowValues give up, and the line takes the general path. A literal glued to other text,
    // such as 'a'b, is refused too.
    return c == ',' || c == ')' || c == ' ' || c == '\t';
}

}  // namespace

// Literals only, as the lexer reads them: NULL, numbers (a minus sign
// written against them), strings, N'' strings and 0x bytes, each yielding
// the value its literal expression would.
bool TRunner::RowValues(size_t& pos, size_t end, int& line, TRow& out) {
    // On success, pos moves past the row's closing parenthesis and its line end, line counts every
    // newline passed, and out holds one value per literal. On false, pos is untouched but out and
    // line may be partly changed. Whatever the head held, up to the opening parenthesis, lies
    // before pos.
    out.clear();
    const std::string_view t = Text;
    size_t i = pos;
    auto blanks = [&] {
        while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
    };
    while (true) {
        blanks();
        if (i >= end) return false;
        const char c = t[i];
        // A plain string, or an N string marked Unicode. A doubled quote inside stands for one
        // quote, so 'it''s' yields it's. Newlines inside strings are counted towards line.
        if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < end && t[i + 1] == '\'')) {
            const bool unicode = c != '\'';
            size_t j = i + (unicode ? 2 : 1);
            std::string body;
            int lines = 0;
            while (true) {
                if (j >= end) return false;
                const size_t q = t.find('\'', j);
                if (q == std::string_view::npos || q >= end) return false;
                const std::string_view part = t.substr(j, q - j);
                for (char ch : part) lines += ch == '\n';
                body.append(part);
                if (q + 1 < end && t[q + 1] == '\'') {
                    body += '\'';
                    j = q + 2;
                    continue;
                }
                j = q + 1;
                break;
            }
            // The closing quote must be followed by the end of a value. line advances only once
            // the string is accepted.
            if (j >= end || !EndsValue(t[j])) return false;
            out.push_back(TValue::MakeString(std::move(body), unicode));
            line += lines;
            i = j;
        } else if (c == '0' && i + 1 < end && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
            size_t j = i + 2;
            while (j < end && std::isxdigit(static_cast<unsigned char>(t[j]))) ++j;
            if (j >= end || !EndsValue(t[j])) return false;
            out.push_back(TValue::MakeBinary(HexBytes(t.substr(i + 2, j - i - 2))));
            i = j;
        } else if (c == '-' || IsDigit(c) || c == '.') {
            const bool minus = c == '-';
            size_t j = minus ? i + 1 : i;
            const size_t start = j;
            if (!(j < end && (IsDigit(t[j]) || (t[j] == '.' && j + 1 < end && IsDigit(t[j + 1]))))) return false;
            if (t[j] == '0' && j + 1 < end && (t[j + 1] == 'x' || t[j + 1] == 'X')) return false;
            j = NumberEnd(t, j, end);
            if (j >= end || !EndsValue(t[j])) return false;
            TValue v;
            try {
                v = NumberLiteral(t.substr(start, j - start));
            } catch (const TSqlError&) {
                return false;
            }
            if (minus) Negate(v);
            out.push_back(std::move(v));
            i = j;
        } else if ((c == 'N' || c == 'n') && i + 4 <= end && IsWord(t.substr(i, 4), "NULL") &&
                   (i + 4 == end || EndsValue(t[i + 4]))) {
            // A NULL at the very end of the range leaves no closing parenthesis, so the row is not
            // complete.
            if (i + 4 == end) return false;
            out.emplace_back();
            i += 4;
        } else {
            return false;
        }
        blanks();
        if (i >= end) return false;
        // After each value comes a comma for the next one, or the closing parenthesis that ends
        // the row; anything else gives up.
        if (t[i] == ',') {
            ++i;
            continue;
        }
        if (t[i] != ')') return false;
        ++i;
        break;
    }
    // nothing else on the line
    while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r')) ++i;
    // After the row only blanks, carriage returns and one newline may follow. A semicolon or a
    // second statement on the line gives up, so VALUES (1); takes the general path.
    if (i < end) {
        if (t[i] != '\n') return false;
        ++i;
        ++line;
    }
    pos = i;
    return true;
}

namespace {

// Errors after which SQL Server 2000 runs nothing more of the batch (the
// transaction stays open): failed conversions, and a name that deferred
// resolution could not find.
bool EndsBatch(const TSqlError& e) {
    // Level 20 and above also ends the batch, whatever the number.
    switch (e.Number) {
        case 208:   // invalid object name
        case 241:   // datetime from a string
        case 242:   // datetime out of range
        case 245:   // varchar to int
        case 248:   // varchar overflowed an int
        case 295:   // smalldatetime from a string
        case 8114:  // to numeric
        case 8169:  // to uniqueidentifier
            return true;
        default: return e.Level >= 20;
    }
}

}  // namespace

// With XACT_ABORT on, an open transaction is rolled back and the error rethrown in either mode, so
// RunBatch ends the batch. Otherwise the error is rethrown in stop mode (Skipped null) or when
// EndsBatch lists it, leaving any transaction open. Any other error is recorded and the next
// statement runs.
void TRunner::StatementFailed(TSqlError& e, int line) {
    Annotate(e, line);
    if (S.XactAbort) {
        if (S.TranCount > 0) RollbackSession(S);
        throw e;
    }
    if (!Skipped || EndsBatch(e)) throw e;
    Skipped->push_back(e);
}

// Each kind routes its errors through StatementFailed. In continue mode a failing statement inside
// a block or loop body is skipped and the body goes on.
void TRunner::Run(TStmt& st) {
    switch (st.Kind) {
        case EStmt::Action:
            try {
                // A statement with no Action does nothing.
                if (st.Action) st.Action->Run();
            } catch (TSqlError& e) {
                StatementFailed(e, st.Line);
            }
            return;
        case EStmt::Block:
            for (TStmt& inner : st.Body) Run(inner);
            return;
        case EStmt::If: {
            bool yes = false;
            try {
                yes = IsTrue(Eval(*st.Cond, nullptr));
            } catch (TSqlError& e) {
                // a condition that fails skips the whole IF
                StatementFailed(e, st.Line);
                return;
            }
            if (yes)
                Run(st.Body[0]);
            else if (st.Body.size() > 1)
                Run(st.Body[1]);
            return;
        }
        case EStmt::While: {
            long guard = 0;
            while (true) {
                bool yes = false;
                try {
                    // The condition is evaluated before every pass. A condition that fails ends
                    // the loop after StatementFailed.
                    yes = IsTrue(Eval(*st.Cond, nullptr));
                } catch (TSqlError& e) {
                    StatementFailed(e, st.Line);
                    return;
                }
                if (!yes) break;
                Run(st.Body[0]);
                // After ten million passes the loop fails with 50000. This error is thrown
                // directly, not through StatementFailed, so it is never skipped like a statement
                // and ends the batch in either mode.
                if (++guard > 10000000) throw Err(50000, 16, 1, "The WHILE loop did not end.");
            }
            return;
        }
    }
}

// With no database selected, the 911 message names master.
TDatabase& TRunner::CurrentDb() {
    if (S.CurrentDb.empty() || !FindDb(S.CurrentDb))
        throw Err(911, 16, 1,
                  "Could not locate entry in sysdatabases for database '" +
                      (S.CurrentDb.empty() ? std::string("master") : S.CurrentDb) +
                      "'. No entry found with that name. Make sure that the name is entered correctly.");
    return *FindDb(S.CurrentDb);
}

TDatabase* TRunner::DbOf(const TObjName& n) {
    const std::string db = n.Db();
    // A name without a database part means the current database. The result is null when none is
    // selected or the named database is not found.
    if (db.empty()) return S.CurrentDb.empty() ? nullptr : FindDb(S.CurrentDb);
    return FindDb(db);
}

// Called before every change: keeps the state of the outermost BEGIN TRAN.
TDatabase& TRunner::Touch(TDatabase& db) {
    // The read-only refusal comes first, so nothing is copied for a change that cannot happen.
    // Inside a transaction the database is copied once, at its first change since the outermost
    // BEGIN TRAN, and later changes keep that copy. The key is the folded name, matching the
    // server's Databases map, from which RollbackSession restores by that key.
    RefuseReadOnly(db);
    if (S.TranCount > 0) {
        const std::string key = FoldName(db.Schema.Name);
        if (!S.Saved.count(key)) S.Saved[key] = std::make_shared<TDatabase>(db);
    }
    db.Changed();
    return db;
}

void TRunner::RefuseReadOnly(const TDatabase& db) const {
    if (!S.Server->ReadOnly.empty()) throw Err(3906, 16, 1, ReadOnlyRefusal(*S.Server, db.Schema.Name));
}

// Accepts BEGIN [DISTRIBUTED] TRAN|TRANSACTION [name]. Only the outermost BEGIN clears the saved
// copies; a nested one just counts, so a ROLLBACK returns to the state at the outermost start.
TStmt TRunner::BeginTran() {
    ++P;
    AcceptKw("DISTRIBUTED");
    if (!AcceptKw("TRAN")) ExpectKw("TRANSACTION");
    SkipTranName();
    return Do([this] {
        if (S.TranCount == 0) S.Saved.clear();
        ++S.TranCount;
    });
}

// Accepts COMMIT, COMMIT WORK and COMMIT TRAN|TRANSACTION [name]; a name is looked for only after
// TRAN or TRANSACTION, the token before P. An inner COMMIT just counts down. The outermost one
// drops the saved copies, keeping the changes in the server's databases.
TStmt TRunner::Commit() {
    ++P;
    if (!AcceptKw("TRAN") && !AcceptKw("TRANSACTION")) AcceptKw("WORK");
    if (IsKw(Toks[P - 1], "TRAN") || IsKw(Toks[P - 1], "TRANSACTION")) SkipTranName();
    return Do([this] {
        if (S.TranCount == 0)
            throw Err(3902, 16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (--S.TranCount == 0) S.Saved.clear();
    });
}

// Same syntax as COMMIT. Any ROLLBACK undoes every level at once: RollbackSession restores the
// outermost state and sets TranCount to 0.
TStmt TRunner::Rollback() {
    ++P;
    if (!AcceptKw("TRAN") && !AcceptKw("TRANSACTION")) AcceptKw("WORK");
    if (IsKw(Toks[P - 1], "TRAN") || IsKw(Toks[P - 1], "TRANSACTION")) SkipTranName();
    return Do([this] {
        if (S.TranCount == 0)
            throw Err(3903, 16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        RollbackSession(S);
    });
}

// A variable name other than an @@ name means SET @v = expression; everything else is an option.
TStmt TRunner::Set() {
    ++P;
    if (Tok().Kind == TTok::Variable && !Raw(Tok()).starts_with("@@")) return SetVariable();
    if (AcceptKw("IDENTITY_INSERT")) {
        TObjName n = ObjName();
        const bool on = OnOff();
        // The table is looked up when the statement runs, so a table created earlier in the batch
        // can be named. ON fails with 8106 for a table without an identity column, and with 8107
        // while another table that still exists holds the setting; a holder that no longer exists
        // is replaced. OFF for a table other than the holder changes nothing.
        return Do([this, n, on]() mutable {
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
        });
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
    // Several options may share one ON or OFF, as in SET ANSI_NULLS, QUOTED_IDENTIFIER ON. Only
    // QUOTED_IDENTIFIER, ANSI_NULLS and XACT_ABORT reach the session. IMPLICIT_TRANSACTIONS ON is
    // refused while parsing, and the rest are accepted and dropped.
    if (isOption(Tok())) {
        // files repeat these two before every module: noted as read, not kept as texts
        bool quoted = false, ansiNulls = false, implicit = false, xactAbort = false;
        do {
            if (!isOption(Tok())) SyntaxError();
            xactAbort = xactAbort || IsKw(Tok(), "XACT_ABORT");
            quoted = quoted || IsKw(Tok(), "QUOTED_IDENTIFIER");
            ansiNulls = ansiNulls || IsKw(Tok(), "ANSI_NULLS");
            implicit = implicit || IsKw(Tok(), "IMPLICIT_TRANSACTIONS");
            ++P;
        } while (AcceptSym(","));
        const bool on = OnOff();
        if (quoted) QI = on;  // the rest of the batch reads with it
        if (implicit && on)
            throw Err(50000, 16, 1, "SET IMPLICIT_TRANSACTIONS ON is not supported by the sandbox server.");
        // When none of the three kept settings is named, the SET yields an empty statement.
        if (!quoted && !ansiNulls && !xactAbort) return {};
        return Do([this, on, quoted, ansiNulls, xactAbort] {
            if (quoted) S.QuotedIdentifier = on;
            if (ansiNulls) S.AnsiNulls = on;
            if (xactAbort) S.XactAbort = on;
        });
    }
    // Each of these takes one value token, which is skipped unread.
    if (AcceptKw("DATEFORMAT") || AcceptKw("LANGUAGE") || AcceptKw("DEADLOCK_PRIORITY")) {
        ++P;
        return {};
    }
    // Each of these takes a number, which is read and ignored, so SET ROWCOUNT sets no limit.
    if (AcceptKw("DATEFIRST") || AcceptKw("LOCK_TIMEOUT") || AcceptKw("TEXTSIZE") || AcceptKw("ROWCOUNT")) {
        Number();
        return {};
    }
    if (AcceptKw("TRANSACTION")) {
        ExpectKw("ISOLATION");
        ExpectKw("LEVEL");
        // Any run of the level words is accepted and ignored, for example READ COMMITTED or
        // SERIALIZABLE.
        while (Tok().Kind == TTok::Word &&
               (IsKw(Tok(), "READ") || IsKw(Tok(), "COMMITTED") || IsKw(Tok(), "UNCOMMITTED") ||
                IsKw(Tok(), "REPEATABLE") || IsKw(Tok(), "SERIALIZABLE")))
            ++P;
        return {};
    }
    SyntaxError();
}

// The database is checked when USE runs, not when it is parsed, so a database created earlier in
// the same batch can be used. The 911 error names the database as written, while the session keeps
// the folded name.
TStmt TRunner::Use() {
    ++P;
    const std::string name = NamePart();
    return Do([this, name]() mutable {
        if (!FindDb(name))
            throw Err(911, 16, 1,
                      "Could not locate entry in sysdatabases for database '" + name +
                          "'. No entry found with that name. Make sure that the name is entered correctly.");
        S.CurrentDb = FoldName(name);
    });
}

// RAISERROR ({msg_id | 'text'}, severity, state [, argument ...]) [WITH option, ...]
TStmt TRunner::RaisError() {
    // Arguments are parsed as expressions and evaluated only when the statement runs. WITH options
    // are accepted and have no effect.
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
    return Do([this, args = std::move(args)]() mutable {
        const TSqlType it{TBase::Int, 0, 0, 0};
        const TValue first = Eval(*args[0], nullptr);
        const int severity = static_cast<int>(Convert(Eval(*args[1], nullptr), it, false).I);
        const int state = static_cast<int>(Convert(Eval(*args[2], nullptr), it, false).I);
        int number = 50000;
        std::string text;
        // A string first argument is a format. %% gives %, and flag, width and precision
        // characters are skipped. A conversion among s, d, i, u, o, x and X takes the next
        // argument and prints it as ToText prints it, whatever the letter; missing arguments print
        // (null). Any other % is copied as written. For example, %5d with 3 gives the text of 3,
        // with the width ignored.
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
            // A numeric first argument keeps that number and gets the fixed text for a message
            // missing from sysmessages.
            number = static_cast<int>(Convert(first, it, false).I);
            text = "Error " + std::to_string(number) + ", severity " + std::to_string(severity) + ", state " +
                   std::to_string(state) +
                   " was raised, but no message with that error number was found in "
                   "sysmessages.";
        }
        // Severity 10 or below is informational: the text goes to Messages when the session
        // collects them, and nothing fails. Above 10, it raises an error with the given number,
        // severity and state.
        if (severity <= 10) {
            // informational: a message, not an error
            if (S.Messages) S.Messages->push_back(text);
            return;
        }
        throw Err(number, severity, state, text);
    });
}

// EXEC (expression) runs the string as one dynamic batch; a NULL string runs nothing.
TStmt TRunner::Execute() {
    ++P;
    if (IsSym(Tok(), "(")) {
        ++P;
        PExpr e = Expr();
        ExpectSym(")");
        return Do([this, e = std::move(e)]() mutable {
            const TValue v = Eval(*e, nullptr);
            if (!v.Null) RunDynamic(Convert(v, TSqlType{TBase::NVarChar, 0, 0, 0}, true).S);
            return;
        });
    }
    // In EXEC @ret = proc, the return variable is skipped and never set.
    if (Tok().Kind == TTok::Variable && IsSym(Tok(1), "=")) P += 2;
    TObjName proc = ObjName();
    std::vector<std::pair<std::string, PExpr>> args;
    const int procLine = Toks[P - 1].Line;
    // Arguments are read only when they start on the procedure name's line. A token on a later
    // line begins the next statement, since batches need no terminator.
    if (Tok().Kind != TTok::End && !IsSym(Tok(), ";") && Tok().Line == procLine) {
        do {
            std::string argName;
            if (Tok().Kind == TTok::Variable && IsSym(Tok(1), "=")) {
                argName = Upper(Raw(Tok()));
                P += 2;
            }
            const TToken& t = Tok();
            if ((t.Kind == TTok::Word || t.Kind == TTok::Bracketed) && IsNameTok(t) &&
                (IsSym(Tok(1), ",") || IsSym(Tok(1), ";") || Tok(1).Kind == TTok::End || Tok(1).Line != t.Line)) {
                // a bare name is a string to a procedure: EXEC sp_addtype Phone, ...
                auto e = Node(EOp::Literal, P);
                // A word gives its raw text; a bracketed name gives its value without brackets.
                e->Value = TValue::MakeString(t.Kind == TTok::Word ? std::string(Raw(t)) : t.Value, true);
                ++P;
                args.emplace_back(argName, std::move(e));
            } else {
                args.emplace_back(argName, Expr());
            }
            // OUTPUT or OUT after an argument is accepted and ignored.
            AcceptKw("OUTPUT");
            AcceptKw("OUT");
        } while (AcceptSym(","));
    }
    return Do([this, proc = std::move(proc), args = std::move(args)]() mutable {
        const std::string p = FoldName(proc.Name());
        std::vector<TValue> values;
        // Every argument is evaluated before the procedure is chosen. Values are taken by
        // position, whatever @name = prefixes were written.
        for (auto& a : args) values.push_back(Eval(*a.second, nullptr));
        auto text = [&](size_t i) -> std::string {
            // text(i) is empty for a missing or NULL argument, so optional trailing parameters
            // arrive as empty strings.
            if (i >= values.size() || values[i].Null) return {};
            return Convert(values[i], TSqlType{TBase::NVarChar, 0, 0, 0}, true).S;
        };
        if (p == "sp_executesql") {
            if (!values.empty() && !values[0].Null) RunDynamic(text(0));
            return;
        }
        if (p == "sp_addtype") {
            if (values.size() < 2)
                throw Err(201, 16, 4, "Procedure 'sp_addtype' expects parameter '@phystype', which was not supplied.");
            AddType(text(0), text(1), text(2));
            return;
        }
        if (p == "sp_rename") {
            if (values.size() < 2)
                throw Err(201, 16, 4, "Procedure 'sp_rename' expects parameter '@newname', which was not supplied.");
            return Rename(text(0), text(1), text(2));
        }
        // The sandbox keeps no full-text catalogs or indexes: install scripts
        // that set them up run on without them.
        if (p == "sp_fulltext_database" || p == "sp_fulltext_table" || p == "sp_fulltext_column" ||
            p == "sp_fulltext_catalog")
            return;
        if (p == "sp_dboption") {
            if (values.size() < 3) return;  // a listing: nothing to change
            return DbOption(text(0), text(1), text(2));
        }
        // Any other procedure: one stored in the database is refused, because bodies do not run;
        // anything else gets 2812.
        TDatabase* db = DbOf(proc);
        if (db && db->FindModule(proc.Name()))
            throw Err(50000, 16, 1,
                      "The sandbox server stores procedure '" + proc.Name() + "' but does not run procedure bodies.");
        throw Err(2812, 16, 62, "Could not find stored procedure '" + proc.Name() + "'.");
    });
}

// Uses a runner of its own on the same session. Transactions, the current database and SET options
// are shared, but its variables are its own, so the outer batch's variables are not visible.
void TRunner::RunDynamic(const std::string& text) {
    TRunner sub(S, text);
    sub.RunWhole();
}

// Refused inside a transaction, so the change needs no Touch copy and marks the database changed
// directly. Errors for an unknown database, option or value come before the read-only refusal.
// When several option texts match, the last one wins.
void TRunner::DbOption(const std::string& dbName, const std::string& option, const std::string& value) {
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
    RefuseReadOnly(*db);
    db->Schema.Options[static_cast<size_t>(found)] = on;
    db->Changed();
}
// DECLARE @name type [, @name type ...]: NULL until set.
TStmt TRunner::Declare() {
    // Variables are registered while parsing. Later statements of the batch can therefore be
    // checked at parse time, and a second DECLARE of the same name fails with 134 before either
    // has run.
    ++P;
    std::vector<std::pair<std::string, TSqlType>> declared;
    do {
        if (Tok().Kind != TTok::Variable || Raw(Tok()).starts_with("@@")) SyntaxError();
        const std::string name = Upper(Raw(Tok()));
        ++P;
        AcceptKw("AS");
        // For the error, the variable's token is found again, one token further back when AS was
        // accepted after it.
        if (Vars.count(name))
            throw Err(134, 15, 1,
                      "The variable name '" + std::string(Raw(Toks[P - 1 - (IsKw(Toks[P - 1], "AS") ? 1 : 0)])) +
                          "' has already been declared. Variable names must be unique within a query batch or "
                          "stored procedure.");
        const TSqlType type = TypeSpec();
        if (type.Base == TBase::Text || type.Base == TBase::NText || type.Base == TBase::Image)
            throw Err(2739, 16, 1, "The text, ntext, and image data types are invalid for local variables.");
        Vars[name].Type = type;
        declared.emplace_back(name, type);
    } while (AcceptSym(","));
    return Do([this, declared] {
        // a DECLARE run again (in a loop) keeps the value
        for (const auto& [name, type] : declared) Vars[name].Type = type;
    });
}

// The 137 error here names the variable upper-cased, whereas SetVariable's parse-time check names
// it as written.
TVariable& TRunner::DeclaredVariable(const std::string& upperName) {
    auto it = Vars.find(upperName);
    if (it == Vars.end()) throw Err(137, 15, 2, "Must declare the variable '" + upperName + "'.");
    return it->second;
}

// Assignment converts as to a column, but a text too long for the variable
// is cut, as SQL Server does.
void TRunner::Assign(TVariable& v, const TValue& value) {
    // The third argument is true only for string types, which is what lets a long text be cut
    // instead of failing.
    v.Value = Convert(value, v.Type, CategoryOf(v.Type.Base) == TCategory::String);
}

// SET @v = expression
TStmt TRunner::SetVariable() {
    // The variable must be declared earlier in the batch's text, because its name is checked when
    // the SET is parsed.
    const std::string name = Upper(Raw(Tok()));
    const std::string written(Raw(Tok()));
    ++P;
    ExpectSym("=");
    PExpr e = Expr();
    if (!Vars.count(name)) throw Err(137, 15, 1, "Must declare the variable '" + written + "'.");
    return Do([this, name, e = std::move(e)] {
        TVariable& v = DeclaredVariable(name);
        Assign(v, Eval(*e, nullptr));
    });
}

// sp_addtype name, 'base type' [, 'NULL' | 'NOT NULL']
void TRunner::AddType(const std::string& name, const std::string& typeText, const std::string& nulls) {
    // The name is refused with 15029 when it is a built-in type, sysname, or a user type of the
    // current database. The base type text is parsed by a throwaway runner on the same session and
    // must be a single type spec with nothing after it, such as 'varchar(20)'. The third argument,
    // upper-cased with trailing spaces cut, means nullable when empty or NULL and not nullable for
    // NOT NULL or NONULL.
    CheckIdentifierLength(name, 0);
    TDatabase& db = CurrentDb();
    TBase base;
    const bool taken = LookupType(name, base) || SameName(name, "sysname") ||
                       std::any_of(db.UserTypes.begin(), db.UserTypes.end(),
                                   [&](const TUserType& u) { return SameName(u.Name, name); });
    if (taken) throw Err(15029, 16, 1, "The type '" + name + "' already exists in the database.");
    TUserType u;
    u.Name = name;
    {
        TRunner sub(S, typeText);
        Tokenize(typeText, 0, typeText.size(), 1, sub.Toks);
        u.Type = sub.TypeSpec();
        if (sub.Tok().Kind != TTok::End) sub.SyntaxError();
    }
    std::string n = Upper(nulls);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.empty() || n == "NULL")
        u.AllowNulls = true;
    else if (n == "NOT NULL" || n == "NONULL")
        u.AllowNulls = false;
    else
        throw Err(50000, 16, 1, "sp_addtype takes 'NULL' or 'NOT NULL' as its third argument, not '" + nulls + "'.");
    // Touch comes after every check, so a failing call leaves no copy and no change. The type is
    // added after the copy is taken, so a ROLLBACK removes it.
    Touch(db);
    db.UserTypes.push_back(std::move(u));
}

}  // namespace qm::sandbox::tsql

namespace qm::sandbox {

std::vector<TSqlError> ExecuteText(TSession& session, std::string_view text, bool continueOnError) {
    // a script read by an editor that marks UTF-8
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // One runner runs the whole text, so each error's TextLine counts from the text's first line.
    tsql::TRunner runner(session, text);
    return runner.Run(continueOnError);
}

TBatchRunner::TBatchRunner(TSession& session, std::string_view text)
    : Runner(std::make_unique<tsql::TRunner>(session, text)) {}

TBatchRunner::~TBatchRunner() = default;

// The piece is checked for a byte-order mark like ExecuteText's text. The batch's first line is 1,
// so errors count lines from the start of the piece. Each call starts with no variables, because
// RunBatch clears them, and the first error propagates as in stop mode.
void TBatchRunner::Run(size_t begin, size_t end) {
    const std::string_view text = Runner->Text.substr(begin, end - begin);
    if (text.starts_with("\xEF\xBB\xBF")) begin += 3;
    // a batch holds no "GO" line: it is the one batch ExecuteText would find, if any
    if (begin >= end) return;
    std::vector<TSqlError> none;
    Runner->RunBatch(TBatch{begin, end, 1}, false, none);
}

// Each saved copy replaces its database in the server under its key. A database no longer in
// Databases is not brought back. TranCount drops to 0 whatever the nesting.
void RollbackSession(TSession& session) {
    for (auto& [key, saved] : session.Saved)
        if (session.Server->Databases.count(key)) session.Server->Databases[key] = saved;
    session.Saved.clear();
    session.TranCount = 0;
}

}  // namespace qm::sandbox
