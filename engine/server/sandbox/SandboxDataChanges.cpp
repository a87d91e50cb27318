// INSERT, DELETE, TRUNCATE and UPDATE STATISTICS of the T-SQL executor, and
// the unique keys every new row is checked against.

#include <algorithm>

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// A statement among the rows of a table in a database file that is no
// row of that table.
TSqlError TRunner::NotARow() const {
    // Built as error 50000, severity 16, state 1, naming the table whose rows are being loaded;
    // Insert throws it whenever a statement inside that load is not an insert into that table.
    return Err(50000, 16, 1,
               "The rows of table '" + S.RowsOnlyTable + "' in the database file hold another statement.");
}

// Parsing happens now and the work runs later: the target, column list, VALUES expressions, SELECT
// or DEFAULT VALUES flag are moved into the closure given to Do, and every table and column name
// is resolved only when that closure runs.
TStmt TRunner::Insert() {
    ++P;
    AcceptKw("INTO");
    TObjName target = ObjName();
    // While rows of a database file are loading, only an INSERT into that one table without a
    // database part is accepted; the name is folded before comparing, so case differences still
    // match.
    if (!S.RowsOnlyTable.empty() && (FoldName(target.Name()) != S.RowsOnlyTable || !target.Db().empty()))
        throw NotARow();
    std::vector<std::string> columns;
    if (IsSym(Tok(), "(")) {
        ++P;
        // Names are kept as written; PlanInsert matches them against the table's columns at run
        // time.
        do columns.push_back(NamePart());
        while (AcceptSym(","));
        ExpectSym(")");
    }
    std::vector<PExpr> values;
    std::unique_ptr<TSelect> query;
    bool defaultValues = false;
    std::string_view head;
    if (AcceptKw("VALUES")) {
        ExpectSym("(");
        // Rows of a database file: the text up to the first value, so that
        // the lines that start alike reuse what this statement resolves.
        if (!S.RowsOnlyTable.empty())
            head = Text.substr(Toks[StatementStart].Pos, Toks[P - 1].Pos + 1 - Toks[StatementStart].Pos);
        do {
            // A DEFAULT in the list becomes a Default node at its token, so the value's position
            // is kept but nothing is evaluated for it.
            if (IsKw(Tok(), "DEFAULT")) {
                values.push_back(Node(EOp::Default, P));
                ++P;
            } else {
                values.push_back(Expr());
            }
        } while (AcceptSym(","));
        ExpectSym(")");
    } else if (IsKw(Tok(), "SELECT")) {
        // Only the VALUES and DEFAULT VALUES forms can appear while rows of a database file load;
        // INSERT ... SELECT is refused.
        if (!S.RowsOnlyTable.empty()) throw NotARow();
        query = Select();
    } else if (AcceptKw("DEFAULT")) {
        ExpectKw("VALUES");
        defaultValues = true;
    } else {
        SyntaxError();
    }
    return Do([this, target = std::move(target), columns = std::move(columns), values = std::move(values),
               query = std::move(query), defaultValues, head]() mutable {
        // The plan is made on each run, so the table, its columns and the IDENTITY_INSERT setting
        // are those in force when the statement runs, not when it was parsed.
        TInsertPlan plan = PlanInsert(target, columns, defaultValues);
        const size_t ntargets = plan.Targets.size();

        // Source rows.
        std::vector<TRow> source;
        std::vector<bool> useDefault;  // of the one VALUES row, by target
        if (!values.empty()) {
            // With a column list, too few values give 109 and too many give 110; for columns (a,
            // b, c) and VALUES (1, 2), ntargets is 3 and values.size() is 2, so 109 is thrown.
            if (!columns.empty() && values.size() != ntargets)
                throw values.size() < ntargets ? Err(109, 15, 1,
                                                     "There are more columns in the INSERT statement than "
                                                     "values specified in the VALUES clause. "
                                                     "The number of values in the VALUES clause must match "
                                                     "the number of columns specified in the "
                                                     "INSERT statement.")
                                               : Err(110, 15, 1,
                                                     "There are fewer columns in the INSERT statement than "
                                                     "values specified in the VALUES clause. "
                                                     "The number of values in the VALUES clause must match "
                                                     "the number of columns specified in the "
                                                     "INSERT statement.");
            // Without a column list the targets are the table's non-identity, non-computed columns
            // in order, so any count mismatch is error 213.
            if (columns.empty() && values.size() != ntargets)
                throw Err(213, 16, 4,
                          "Insert Error: Column name or number of supplied values does not match table definition.");
            TRow row;
            row.reserve(values.size());
            for (auto& v : values) {
                // useDefault stays aligned with the targets by position, which lets InsertRows
                // skip that slot and fill the column the way it fills an unlisted one.
                useDefault.push_back(v->Op == EOp::Default);
                // Values are evaluated with no row context; a DEFAULT slot holds an empty TValue
                // that InsertRows never reads.
                row.push_back(v->Op == EOp::Default ? TValue() : Eval(*v, nullptr));
            }
            source.push_back(std::move(row));
        } else if (query) {
            // Only the first row's width is checked, because every row of one query has the same
            // number of items; counted switches the check off after it.
            bool counted = false;
            Query(*query, [&](const std::vector<TValue>& row) {
                if (!counted && row.size() != ntargets) {
                    // Without a column list the message is 213, as for VALUES; with one it is 120,
                    // naming whether the select list is shorter or longer.
                    if (columns.empty())
                        throw Err(213, 16, 4,
                                  "Insert Error: Column name or number of supplied values does not match table "
                                  "definition.");
                    throw Err(120, 15, 1,
                              "The select list for the INSERT statement contains " +
                                  std::string(row.size() < ntargets ? "fewer" : "more") +
                                  " items than the insert list. The number of SELECT values must match the number of "
                                  "INSERT columns.");
                }
                counted = true;
                source.push_back(row);
                return true;
            });
        } else {
            // DEFAULT VALUES gives one source row with no values; its plan has no targets, so
            // InsertRows fills every column from identity, timestamp or default text.
            source.emplace_back();
        }
        // Outside a database-file load the head stays empty and the plan is used once and dropped.
        if (head.empty()) return InsertRows(plan, source, useDefault);
        // kept for the lines after it that start alike
        RowsPlan = std::make_shared<TInsertPlan>(std::move(plan));
        RowsHead = head;
        InsertRows(*RowsPlan, source, useDefault);
    });
}

// Resolves the target table, refuses a read-only database, maps the column list to column indexes
// and applies the IDENTITY_INSERT rules; Types gets one entry per column and Defaults one empty
// slot per column for InsertRows to fill lazily.
TInsertPlan TRunner::PlanInsert(const TObjName& target, const std::vector<std::string>& columns, bool defaultValues) {
    TDatabase* dbp = DbOf(target);
    // A null database or a table not found both end in the same invalid-object error.
    const int ti = dbp ? dbp->FindTable(target.Name()) : -1;
    if (ti < 0) throw InvalidObject(target.Name());
    RefuseReadOnly(*dbp);
    TDatabase& db = *dbp;
    const schema::Table& table = db.Schema.Tables[static_cast<size_t>(ti)];
    const size_t ncols = table.Columns.size();
    TInsertPlan plan;
    plan.Db = dbp;
    plan.Table = ti;

    // Target columns in order.
    std::vector<int>& targets = plan.Targets;
    // IDENTITY_INSERT counts only when both the session's database and table match the target
    // after folding names.
    const bool identityInsert =
        S.IdentityInsertDb == FoldName(db.Schema.Name) && S.IdentityInsertTable == FoldName(table.Name);
    int& identityCol = plan.IdentityCol;
    // The loop leaves the last identity column in IdentityCol; with none, IdentityCol keeps the
    // value it had on construction.
    for (size_t c = 0; c < ncols; ++c)
        if (table.Columns[c].Identity) identityCol = static_cast<int>(c);
    if (!columns.empty()) {
        for (const auto& name : columns) {
            int found = -1;
            // Rows as saved list the table's columns in its order and
            // spelling; names are unique ignoring case, so an exact match
            // in place is the match, without folding every pair.
            const size_t at = targets.size();
            // When the n-th listed name is exactly the n-th column, for example (Id, Name) against
            // a table Id, Name, it matches without a scan; otherwise every column is compared with
            // SameName and the last match wins.
            if (at < ncols && table.Columns[at].Name == name)
                found = static_cast<int>(at);
            else
                for (size_t c = 0; c < ncols; ++c)
                    if (SameName(table.Columns[c].Name, name)) found = static_cast<int>(c);
            // A name matching no column gives 207, before any identity rule is checked.
            if (found < 0) throw Err(207, 16, 1, "Invalid column name '" + name + "'.");
            if (table.Columns[static_cast<size_t>(found)].IsComputed)
                throw Err(271, 16, 1,
                          "Column '" + name +
                              "' cannot be modified because it is either a computed column or is the result of a "
                              "UNION operator.");
            targets.push_back(found);
        }
        // listed tells whether the identity column appears among the resolved targets.
        const bool listed = identityCol >= 0 && std::find(targets.begin(), targets.end(), identityCol) != targets.end();
        // Naming the identity column needs IDENTITY_INSERT ON for this table, otherwise 544.
        if (listed && !identityInsert)
            throw Err(544, 16, 1,
                      "Cannot insert explicit value for identity column in table '" + table.Name +
                          "' when IDENTITY_INSERT is set to OFF.");
        // With IDENTITY_INSERT ON, a column list that leaves out the identity column is error 545.
        if (!listed && identityInsert && identityCol >= 0)
            throw Err(545, 16, 1,
                      "Explicit value must be specified for identity column in table '" + table.Name +
                          "' when IDENTITY_INSERT is set to ON.");
    } else if (!defaultValues) {
        // With IDENTITY_INSERT ON for a table that has an identity column, an insert without a
        // column list is refused with 8101 rather than quietly generating the value.
        if (identityInsert && identityCol >= 0)
            throw Err(8101, 16, 1,
                      "An explicit value for the identity column in table '" + table.Name +
                          "' can only be specified when a column list is used and IDENTITY_INSERT is ON.");
        // Implicit targets skip identity and computed columns, so VALUES supplies only the
        // remaining columns in table order.
        for (size_t c = 0; c < ncols; ++c)
            if (!table.Columns[c].Identity && !table.Columns[c].IsComputed) targets.push_back(static_cast<int>(c));
    }
    // Types covers every column, not only the targets, since InsertRows converts identity,
    // timestamp and default values too.
    plan.Types.reserve(ncols);
    for (const auto& col : table.Columns) plan.Types.push_back(ColumnType(col));
    plan.Defaults.resize(ncols);
    return plan;
}

// Builds complete rows from the source rows, checks foreign keys and unique keys, and only then
// appends them; the identity and timestamp counters are advanced on local copies and written back
// after all checks pass, so a failing statement leaves the table and its counters as they were.
void TRunner::InsertRows(TInsertPlan& plan, const std::vector<TRow>& source, const std::vector<bool>& useDefault) {
    TDatabase& db = *plan.Db;
    const int ti = plan.Table;
    const schema::Table& table = db.Schema.Tables[static_cast<size_t>(ti)];
    const size_t ncols = table.Columns.size();
    const std::vector<int>& targets = plan.Targets;

    // Build and check every row before any is stored: a statement is all or nothing.
    TTableData& data = db.TableData(ti);
    int64_t identity = data.IdentityCurrent;
    bool identityUsed = data.IdentityUsed;
    int64_t ts = db.Timestamp;
    std::vector<TRow> rows;
    rows.reserve(source.size());
    // given marks the columns of the current row that received an explicit value; it is reset for
    // each source row.
    std::vector<char> given(ncols);
    for (const TRow& src : source) {
        TRow row(ncols);
        std::fill(given.begin(), given.end(), 0);
        for (size_t k = 0; k < targets.size(); ++k) {
            const auto c = static_cast<size_t>(targets[k]);
            // A DEFAULT slot leaves the column unmarked, so the second loop treats it as not
            // supplied.
            if (!useDefault.empty() && useDefault[k]) continue;
            given[c] = 1;
            const TValue& v = src[k];
            const TSqlType& type = plan.Types[c];
            // A timestamp column accepts only NULL, error 273 otherwise, and is then unmarked so a
            // fresh value is generated for it below.
            if (type.Base == TBase::Timestamp) {
                if (!v.Null)
                    throw Err(273, 16, 1,
                              "Cannot insert a non-null value into a timestamp column. Use INSERT with a column "
                              "list or with a default of NULL for the timestamp column.");
                given[c] = 0;
                continue;
            }
            row[c] = Convert(v, type, false);
        }
        // The second pass fills what the first left empty and enforces NOT NULL; computed columns
        // are skipped and never checked.
        for (size_t c = 0; c < ncols; ++c) {
            const schema::Column& col = table.Columns[c];
            const TSqlType& type = plan.Types[c];
            if (col.IsComputed) continue;
            if (col.Identity) {
                if (given[c]) {
                    // An explicit identity value moves the current value only in the direction of
                    // the increment: with increment 1 and current 10, an explicit 7 leaves 10 and
                    // an explicit 15 makes it 15.
                    if (!row[c].Null) {
                        const int64_t v = Convert(row[c], TSqlType{TBase::BigInt, 0, 0, 0}, false).I;
                        if (!identityUsed || (col.IdentityIncrement >= 0 ? v > identity : v < identity)) identity = v;
                        identityUsed = true;
                    }
                } else {
                    // A generated value is the seed the first time and the previous value plus the
                    // increment afterwards; with seed 100 and increment 10, three rows of one
                    // statement get 100, 110 and 120.
                    identity = identityUsed ? identity + col.IdentityIncrement : col.IdentitySeed;
                    identityUsed = true;
                    row[c] = Convert(TValue::MakeInt(identity, TBase::BigInt), type, false);
                }
            } else if (type.Base == TBase::Timestamp) {
                // Each timestamp column of each row takes the next database counter value as eight
                // big-endian bytes; a counter of 0x0102 becomes 00 00 00 00 00 00 01 02.
                std::string b(8, '\0');
                ++ts;
                for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>((ts >> ((7 - k) * 8)) & 0xFF);
                TValue v = TValue::MakeBinary(std::move(b));
                v.Type = TBase::Timestamp;
                row[c] = std::move(v);
            } else if (!given[c] && !col.DefaultText.empty()) {
                // The default text is parsed once per plan and the tree is kept in plan.Defaults,
                // so a reused plan does not parse it again.
                if (!plan.Defaults[c]) plan.Defaults[c] = ParseStandalone(col.DefaultText);
                row[c] = Convert(Eval(*plan.Defaults[c], nullptr), type, false);
            }
            // This runs after identity, timestamp and default filling, so a column with a default
            // or generated value passes even when not listed.
            if (row[c].Null && !col.AllowNulls)
                throw Err(515, 16, 2,
                          "Cannot insert the value NULL into column '" + col.Name + "', table '" +
                              FullName(db, table.Name) + "'; column does not allow nulls. INSERT fails.");
        }
        rows.push_back(std::move(row));
    }
    // Foreign keys are checked against the complete new rows before the unique keys or any stored
    // data change.
    CheckReferences(db, ti, rows, "INSERT");
    Touch(db);
    // Key definitions are built once per plan, which matters when the plan is reused over many
    // one-row statements.
    if (!plan.KeysKnown) {
        plan.Keys = KeyDefs(table);
        plan.KeysKnown = true;
    }
    // CheckKeys also adds the new key texts to the cached key sets once all keys pass, so it must
    // be the last check before rows are stored.
    CheckKeys(db, ti, rows, plan.Keys);
    auto& stored = data.MutableRows();
    for (auto& row : rows) stored.push_back(std::move(row));
    data.IdentityCurrent = identity;
    data.IdentityUsed = identityUsed;
    db.Timestamp = ts;
    // LastIdentity is set only when the table has an identity column and at least one row was
    // inserted; after explicit values it holds the furthest value reached, not necessarily the
    // last one given.
    if (plan.IdentityCol >= 0 && !rows.empty()) S.LastIdentity = TValue::MakeExact(identity, 0);
}

// Collects the primary key, then the unique keys, then the unique indexes, each with its column
// indexes; a unique index gets a null Kind, which later selects error 2601 instead of 2627.
std::vector<TKeyDef> TRunner::KeyDefs(const schema::Table& t) {
    std::vector<TKeyDef> keys;
    // Column names that match no table column are dropped, so a key's index list can be shorter
    // than its definition.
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

// A collation name containing _CS or _BIN is treated as case sensitive; "Latin1_General_CS_AS"
// gives true and "Latin1_General_CI_AS" false.
bool TRunner::CaseSensitive(const TDatabase& db) const {
    return db.Schema.Collation.find("_CS") != std::string::npos ||
           db.Schema.Collation.find("_BIN") != std::string::npos;
}

// Returns the key texts of the stored rows for one key, cached in the table data under the key's
// folded name; a missing set is built from the current rows on first use, and the callers that
// remove or replace rows clear the cache so it is rebuilt later.
std::unordered_set<std::string>& TRunner::KeySet(TDatabase& db, int ti, const TKeyDef& k) {
    TTableData& data = db.TableData(ti);
    const std::string name = FoldName(k.Name);
    auto it = data.Keys.find(name);
    if (it != data.Keys.end()) return it->second;
    auto& set = data.Keys[name];
    const bool cs = CaseSensitive(db);
    for (const auto& row : data.Rows()) set.insert(KeyText(row, k.Columns, cs));
    return set;
}

// This overload computes the key definitions on every call; InsertRows passes a plan's cached ones
// instead.
void TRunner::CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows) {
    CheckKeys(db, ti, rows, KeyDefs(db.Schema.Tables[static_cast<size_t>(ti)]));
}

void TRunner::CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows,
                        const std::vector<TKeyDef>& keys) {
    // No keys or no rows means nothing to check and no set is touched.
    if (keys.empty() || rows.empty()) return;
    const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    const bool cs = CaseSensitive(db);
    // by key: its set and the texts of the new rows (one row, the common
    // case, needs no set of its own to find a repeat among the new rows)
    std::vector<std::pair<std::unordered_set<std::string>*, std::vector<std::string>>> pending;
    pending.reserve(keys.size());
    for (const TKeyDef& k : keys) {
        auto& set = KeySet(db, ti, k);
        std::vector<std::string> texts;
        texts.reserve(rows.size());
        // added holds views into texts, and those views stay put because texts was reserved for
        // every row before the first push.
        std::unordered_set<std::string_view> added;
        for (const auto& row : rows) {
            texts.push_back(KeyText(row, k.Columns, cs));
            const std::string& key = texts.back();  // reserved: stays where it is
            // A key repeats if it is already stored or, among several new rows, appeared earlier
            // in this batch; two new rows with key 'A' fail on the second.
            if (set.count(key) || (rows.size() > 1 && !added.insert(key).second)) {
                // A constraint with a Kind gives 2627 naming the constraint type; a unique index
                // gives 2601.
                if (k.Kind)
                    throw Err(2627, 14, 1,
                              std::string("Violation of ") + k.Kind + " constraint '" + k.Name +
                                  "'. Cannot insert duplicate key in object '" + t.Name + "'.");
                throw Err(
                    2601, 14, 3,
                    "Cannot insert duplicate key row in object '" + t.Name + "' with unique index '" + k.Name + "'.");
            }
        }
        pending.emplace_back(&set, std::move(texts));
    }
    // Only reached when every key of every row passed.
    for (auto& [set, texts] : pending)
        for (auto& key : texts) set->insert(std::move(key));
}

// DELETE [FROM] table [FROM table [JOIN table ON ...]] [WHERE condition]
TStmt TRunner::Delete() {
    // After the DELETE keyword, the first FROM is optional, as in DELETE FROM t and DELETE t.
    ++P;
    AcceptKw("FROM");
    TObjName target = ObjName();
    bool targetFirst = true;
    // TargetFrom parses an optional second FROM clause and sets targetFirst, which is handed
    // unchanged to TargetRows when the statement runs.
    std::unique_ptr<TSelect> from = TargetFrom(target, "DELETE", targetFirst);
    PExpr where;
    if (AcceptKw("WHERE")) where = Expr();
    // With a join, the WHERE belongs to the joined query and the captured where is left empty.
    if (from && from->HasJoin) from->Where = std::move(where);
    return Do(
        [this, target = std::move(target), where = std::move(where), from = std::move(from), targetFirst]() mutable {
            TDatabase* db = DbOf(target);
            const int ti = db ? db->FindTable(target.Name()) : -1;
            if (ti < 0) throw InvalidObject(target.Name());
            RefuseReadOnly(*db);
            const auto& rows = db->TableData(ti).Rows();
            std::vector<bool> drop(rows.size());
            // With a join, every target row the joined query reaches is marked.
            if (from && from->HasJoin) {
                TargetRows(*from, targetFirst, [&](size_t r, const TRowCtx&) { drop[r] = true; });
            } else {
                // Without a join, each row is evaluated against the table's column names, and with
                // no WHERE every row is marked.
                std::vector<std::string> names;
                for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns) names.push_back(c.Name);
                for (size_t r = 0; r < rows.size(); ++r) {
                    TRowCtx ctx{&names, &rows[r]};
                    drop[r] = !where || IsTrue(Eval(*where, &ctx));
                }
            }
            // All marking finishes before RemoveRows, so the condition always sees the table as it
            // was.
            RemoveRows(*db, ti, drop);
        });
}

// Checks that no enabled foreign key still needs the rows being removed, runs any delete cascades,
// then erases the marked rows and clears the cached key sets.
void TRunner::RemoveRows(TDatabase& db, int ti, const std::vector<bool>& drop) {
    TNest nest(Depth);  // cascades through a cycle of keys end here
    // With nothing marked it returns before any reference check or Touch.
    if (std::find(drop.begin(), drop.end(), true) == drop.end()) return;
    {
        // gone and kept are copies, and this scope ends before rows are erased, because
        // CheckReferenced may cascade into RemoveRows of other tables first.
        const auto& rows = db.TableData(ti).Rows();
        std::vector<TRow> gone, kept;
        for (size_t r = 0; r < rows.size(); ++r) (drop[r] ? gone : kept).push_back(rows[r]);
        CheckReferenced(db, ti, gone, kept, "DELETE");
    }
    Touch(db);
    auto& data = db.TableData(ti);
    // The key cache is dropped rather than updated, and KeySet rebuilds a set on its next use.
    EraseMarked(data.MutableRows(), drop);
    data.Keys.clear();
}

namespace {

// Maps names to column indexes with SameName; a name matching nothing adds nothing, so callers
// compare lengths to spot an unresolved column.
std::vector<int> ColumnIndexes(const schema::Table& t, const std::vector<std::string>& names) {
    std::vector<int> out;
    for (const auto& n : names)
        for (size_t i = 0; i < t.Columns.size(); ++i)
            if (SameName(t.Columns[i].Name, n)) out.push_back(static_cast<int>(i));
    return out;
}

// True when any key column of the row is NULL, which callers use to skip the row.
bool AnyNull(const TRow& row, const std::vector<int>& cols) {
    for (int c : cols)
        if (row[static_cast<size_t>(c)].Null) return true;
    return false;
}

// "... The conflict occurred in database "D", table "dbo.T", column 'c'." (a
// key of one column names it)
std::string ConflictText(const TDatabase& db, const std::string& owner, const std::string& table,
                         const std::vector<std::string>& columns) {
    // An empty owner is shown as dbo; database "Shop", owner "", table "Orders", columns
    // {"CustomerId"} give: The conflict occurred in database "Shop", table "dbo.Orders", column
    // 'CustomerId'.
    std::string text = " The conflict occurred in database \"" + db.Schema.Name + "\", table \"" +
                       (owner.empty() ? std::string("dbo") : owner) + "." + table + "\"";
    // A key of several columns names no column.
    if (columns.size() == 1) text += ", column '" + columns[0] + "'";
    return text + ".";
}

}  // namespace

// Checks new or changed rows against each enabled foreign key of their table; when setColumns is
// given, only keys with at least one column among the SET columns are checked, so an UPDATE of
// other columns never re-checks a key.
void TRunner::CheckReferences(TDatabase& db, int ti, const std::vector<TRow>& rows, const char* verb,
                              const std::vector<int>* setColumns) {
    const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    if (t.ForeignKeys.empty() || rows.empty()) return;
    // Rows that waited in a database file load as the file held them: its
    // keys come after the rows and checked them, or not, when they were added.
    if (!S.RowsOnlyTable.empty()) return;
    for (const auto& fk : t.ForeignKeys) {
        if (fk.Disabled) continue;  // NOCHECK CONSTRAINT: not enforced
        if (setColumns) {
            bool set = false;
            // For a key on (a, b) and SET c, set stays false and the key is skipped.
            for (const int c : ColumnIndexes(t, fk.Columns))
                set = set || std::find(setColumns->begin(), setColumns->end(), c) != setColumns->end();
            if (!set) continue;
        }
        CheckForeignKey(db, ti, fk, rows, verb);
    }
}

// Every non-NULL key of the rows must exist in the referenced table, or, when the table references
// itself, among these rows; otherwise error 547 names the constraint and the referenced table.
void TRunner::CheckForeignKey(TDatabase& db, int ti, const schema::ForeignKey& fk, const std::vector<TRow>& rows,
                              const char* verb) {
    const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    const int ri = db.FindTable(fk.RefTable);
    // A referenced table that cannot be found, or columns that do not all resolve, mean the key is
    // not checked at all.
    if (ri < 0) return;
    const schema::Table& rt = db.Schema.Tables[static_cast<size_t>(ri)];
    const std::vector<int> cols = ColumnIndexes(t, fk.Columns), refCols = ColumnIndexes(rt, fk.RefColumns);
    if (cols.size() != refCols.size() || cols.empty()) return;
    const bool cs = CaseSensitive(db);
    // The referenced table's keys: the set its unique key of the same columns
    // keeps between statements, so that a run of one-row statements does not
    // gather them again for every row; `keys` holds the rest.
    const std::unordered_set<std::string>* kept = nullptr;
    std::unordered_set<std::string> keys;
    bool built = false;
    for (const auto& row : rows) {
        if (AnyNull(row, cols)) continue;  // a NULL in the key references nothing
        // The lookup is built on the first row with a full key, so a batch whose keys are all NULL
        // never reads the referenced table.
        if (!built) {
            for (const TKeyDef& k : KeyDefs(rt))
                if (k.Columns == refCols) {
                    kept = &KeySet(db, ri, k);
                    break;
                }
            if (!kept)
                for (const auto& r : db.TableData(ri).Rows()) keys.insert(KeyText(r, refCols, cs));
            // For a self-reference the new rows also count as targets: inserting (1, NULL) and (2,
            // 1) lets row 2 find key 1 among the new rows.
            if (ri == ti)
                for (const auto& r : rows) keys.insert(KeyText(r, refCols, cs));
            built = true;
        }
        const std::string key = KeyText(row, cols, cs);
        if (!(kept && kept->count(key)) && !keys.count(key))
            throw Err(547, 16, 0,
                      std::string("The ") + verb + " statement conflicted with the FOREIGN KEY constraint \"" +
                          fk.Name + "\"." + ConflictText(db, fk.RefOwner, rt.Name, fk.RefColumns));
    }
}

// For every enabled foreign key in the database that points at this table, works out which
// referenced keys disappear; a referencing row then either blocks the change with 547, is deleted
// by ON DELETE CASCADE, or takes the new values by ON UPDATE CASCADE. No cascade runs until every
// key has been checked.
void TRunner::CheckReferenced(TDatabase& db, int ti, const std::vector<TRow>& gone, const std::vector<TRow>& kept,
                              const char* verb, const std::vector<TRow>* changed) {
    if (gone.empty()) return;
    const std::string tableName = db.Schema.Tables[static_cast<size_t>(ti)].Name;
    const bool cs = CaseSensitive(db);
    // cascades run once every key allowed the change
    std::vector<std::pair<int, std::vector<bool>>> cascades;
    struct TCascadeUpdate {
        int Table;
        std::vector<TRow> Result, Before, After;
    };
    std::vector<TCascadeUpdate> updates;
    for (size_t ci = 0; ci < db.Schema.Tables.size(); ++ci) {
        for (size_t k = 0; k < db.Schema.Tables[ci].ForeignKeys.size(); ++k) {
            const schema::Table& child = db.Schema.Tables[ci];
            const schema::ForeignKey& fk = child.ForeignKeys[k];
            // The referenced table is matched by name alone, so a key is found from any child
            // table, including this table itself.
            if (fk.Disabled || !SameName(fk.RefTable, tableName)) continue;
            const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
            const std::vector<int> cols = ColumnIndexes(child, fk.Columns), refCols = ColumnIndexes(t, fk.RefColumns);
            if (cols.size() != refCols.size() || cols.empty()) continue;
            // keys that go away: in a row removed or changed and in no row that stays
            std::unordered_set<std::string> staying, lost;
            for (const auto& r : kept)
                if (!AnyNull(r, refCols)) staying.insert(KeyText(r, refCols, cs));
            for (const auto& r : gone)
                if (!AnyNull(r, refCols)) {
                    std::string key = KeyText(r, refCols, cs);
                    if (!staying.count(key)) lost.insert(std::move(key));
                }
            // ON UPDATE CASCADE (of another table): each changed key's new values,
            // handed on even when another row takes the old key over
            const bool cascadeUpdate =
                fk.CascadeUpdate && changed && std::string_view(verb) == "UPDATE" && static_cast<size_t>(ti) != ci;
            std::unordered_map<std::string, const TRow*> moved;
            if (cascadeUpdate)
                for (size_t r = 0; r < gone.size(); ++r) {
                    if (AnyNull(gone[r], refCols)) continue;
                    std::string key = KeyText(gone[r], refCols, cs);
                    // moved maps an old key text to the new row only when the key text really
                    // changed.
                    if (key != KeyText((*changed)[r], refCols, cs)) moved.emplace(std::move(key), &(*changed)[r]);
                }
            if (lost.empty() && moved.empty()) continue;
            // For a self-reference the child rows are the rows that remain, so the table is judged
            // as it will be.
            const auto& childRows = static_cast<size_t>(ti) == ci ? kept : db.TableData(static_cast<int>(ci)).Rows();
            std::vector<bool> drop(childRows.size(), false);
            bool any = false;
            TCascadeUpdate update{static_cast<int>(ci), {}, {}, {}};
            for (size_t r = 0; r < childRows.size(); ++r) {
                if (AnyNull(childRows[r], cols)) continue;
                const std::string key = KeyText(childRows[r], cols, cs);
                // In cascade-update mode each child row pointing at a moved key gets that key's
                // new values and is marked; other child rows are left alone.
                if (cascadeUpdate) {
                    const auto to = moved.find(key);
                    if (to == moved.end()) continue;
                    TRow row = childRows[r];
                    for (size_t c = 0; c < cols.size(); ++c)
                        row[static_cast<size_t>(cols[c])] = (*to->second)[static_cast<size_t>(refCols[c])];
                    update.Before.push_back(childRows[r]);
                    update.After.push_back(row);
                    drop[r] = any = true;
                    continue;
                }
                if (!lost.count(key)) continue;
                // a table's own cascade is never carried out: its rows that stay
                // would be left pointing at nothing
                if (!(fk.CascadeDelete && std::string_view(verb) == "DELETE") || static_cast<size_t>(ti) == ci)
                    throw Err(547, 16, 0,
                              std::string("The ") + verb + " statement conflicted with the REFERENCE constraint \"" +
                                  fk.Name + "\"." + ConflictText(db, child.Owner, child.Name, fk.Columns));
                drop[r] = any = true;
            }
            if (!any) continue;
            if (cascadeUpdate) {
                size_t next = 0;
                for (size_t r = 0; r < childRows.size(); ++r)
                    update.Result.push_back(drop[r] ? update.After[next++] : childRows[r]);
                updates.push_back(std::move(update));
                continue;
            }
            // ON DELETE CASCADE: the referencing rows of another table go too
            cascades.emplace_back(static_cast<int>(ci), std::move(drop));
        }
    }
    // Deletes run first, then updates; each goes through RemoveRows or StoreUpdate and can cascade
    // further, with TNest bounding the depth.
    for (const auto& [ci, drop] : cascades) RemoveRows(db, ci, drop);
    // Passing no SET columns skips the child's own foreign key check, since its new values come
    // from the parent's new key.
    for (auto& u : updates) StoreUpdate(db, u.Table, std::move(u.Result), u.Before, u.After, nullptr);
}

// Checks every unique key over the whole table as it would be, checks foreign keys of the SET
// columns, checks that no child still needs an old key, then replaces all rows at once and clears
// the cached key sets.
void TRunner::StoreUpdate(TDatabase& db, int ti, std::vector<TRow> result, const std::vector<TRow>& before,
                          const std::vector<TRow>& after, const std::vector<int>* setColumns) {
    TNest nest(Depth);  // cascades through a cycle of keys end here
    const schema::Table& table = db.Schema.Tables[static_cast<size_t>(ti)];
    // keys over the whole table as it would be
    const bool cs = CaseSensitive(db);
    for (const TKeyDef& k : KeyDefs(table)) {
        // Each key uses a fresh set over result rather than the cached one, so an update that
        // swaps key values 1 and 2 between two rows passes.
        std::unordered_set<std::string> seen;
        for (const auto& row : result)
            if (!seen.insert(KeyText(row, k.Columns, cs)).second) {
                if (k.Kind)
                    throw Err(2627, 14, 1,
                              std::string("Violation of ") + k.Kind + " constraint '" + k.Name +
                                  "'. Cannot insert duplicate key in object '" + table.Name + "'.");
                throw Err(2601, 14, 3,
                          "Cannot insert duplicate key row in object '" + table.Name + "' with unique index '" +
                              k.Name + "'.");
            }
    }
    // Cascaded updates pass null setColumns, so their child-side foreign key check is skipped.
    if (setColumns) CheckReferences(db, ti, after, "UPDATE", setColumns);
    // before serves as the rows going away and result as the rows staying, while after gives each
    // changed row's new values in the same order.
    CheckReferenced(db, ti, before, result, "UPDATE", &after);
    Touch(db);
    auto& data = db.TableData(ti);
    data.MutableRows() = std::move(result);
    data.Keys.clear();
}

// UPDATE table SET column = expression [, ...]
//     [FROM table [alias] [, table | JOIN table ON ...]] [WHERE condition]
TStmt TRunner::Update() {
    // After UPDATE comes the target, then SET assignments; each column is parsed as an object name
    // and only its last part is kept.
    ++P;
    TObjName target = ObjName();
    ExpectKw("SET");
    std::vector<std::pair<std::string, PExpr>> sets;
    do {
        TObjName column = ObjName();
        ExpectSym("=");
        if (IsKw(Tok(), "DEFAULT")) {
            // SET c = DEFAULT becomes a Default node, resolved against the column's default text
            // when the statement runs.
            sets.emplace_back(column.Name(), Node(EOp::Default, P));
            ++P;
        } else {
            sets.emplace_back(column.Name(), Expr());
        }
    } while (AcceptSym(","));
    bool targetFirst = true;
    std::unique_ptr<TSelect> from = TargetFrom(target, "UPDATE", targetFirst);
    PExpr where;
    if (AcceptKw("WHERE")) where = Expr();
    // With a join, the WHERE becomes part of the joined query, as in Delete.
    if (from && from->HasJoin) from->Where = std::move(where);
    return Do([this, target = std::move(target), sets = std::move(sets), where = std::move(where),
               from = std::move(from), targetFirst]() mutable {
        TDatabase* dbp = DbOf(target);
        const int ti = dbp ? dbp->FindTable(target.Name()) : -1;
        if (ti < 0) throw InvalidObject(target.Name());
        RefuseReadOnly(*dbp);
        TDatabase& db = *dbp;
        const schema::Table& table = db.Schema.Tables[static_cast<size_t>(ti)];
        std::vector<int> cols;
        for (const auto& [name, e] : sets) {
            // Each SET column must exist and must not be computed (271), identity (8102) or of
            // physical type timestamp (272).
            const int c = ColumnIndex(table, name);
            if (c < 0) throw Err(207, 16, 1, "Invalid column name '" + name + "'.");
            const schema::Column& col = table.Columns[static_cast<size_t>(c)];
            if (col.IsComputed)
                throw Err(271, 16, 1,
                          "Column '" + col.Name +
                              "' cannot be modified because it is either a computed column or is the result of a "
                              "UNION operator.");
            if (col.Identity) throw Err(8102, 16, 1, "Cannot update identity column '" + col.Name + "'.");
            if (SameName(col.PhysicalDatatype, "timestamp")) throw Err(272, 16, 1, "Cannot update a timestamp column.");
            cols.push_back(c);
        }
        const auto& rows = db.TableData(ti).Rows();
        // Every SET sees the row as it was; all rows are built and checked
        // before any is stored.
        std::vector<PExpr> defaults(table.Columns.size());
        // Builds one new row: every SET is evaluated against the original row's context, converted
        // to the column type and checked for NOT NULL, so a later SET never sees an earlier one's
        // result.
        auto changedRow = [&](const TRow& row, const TRowCtx& ctx) {
            TRow changed = row;
            for (size_t k = 0; k < sets.size(); ++k) {
                const auto c = static_cast<size_t>(cols[k]);
                const schema::Column& col = table.Columns[c];
                TValue v;
                // A column without default text keeps a default-constructed TValue and goes
                // through the same conversion and NULL check.
                if (sets[k].second->Op == EOp::Default) {
                    if (!col.DefaultText.empty()) {
                        if (!defaults[c]) defaults[c] = ParseStandalone(col.DefaultText);
                        v = Eval(*defaults[c], nullptr);
                    }
                } else {
                    v = Eval(*sets[k].second, &ctx);
                }
                changed[c] = Convert(v, ColumnType(col), false);
                if (changed[c].Null && !col.AllowNulls)
                    throw Err(515, 16, 2,
                              "Cannot insert the value NULL into column '" + col.Name + "', table '" +
                                  FullName(db, table.Name) + "'; column does not allow nulls. UPDATE fails.");
            }
            return changed;
        };
        // the new row of each row reached, by its place in the table
        std::vector<std::unique_ptr<TRow>> reached(rows.size());
        if (from && from->HasJoin) {
            // a row the join reaches more than once is changed by its first pair
            TargetRows(*from, targetFirst, [&](size_t r, const TRowCtx& ctx) {
                reached[r] = std::make_unique<TRow>(changedRow(rows[r], ctx));
            });
        } else {
            std::vector<std::string> names;
            for (const auto& c : table.Columns) names.push_back(c.Name);
            for (size_t r = 0; r < rows.size(); ++r) {
                TRowCtx ctx{&names, &rows[r]};
                if (!where || IsTrue(Eval(*where, &ctx))) reached[r] = std::make_unique<TRow>(changedRow(rows[r], ctx));
            }
        }
        // result is the whole table with changes in place; before and after list only the reached
        // rows, in table order and aligned with each other.
        std::vector<TRow> result, before, after;
        result.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!reached[r]) {
                result.push_back(rows[r]);
                continue;
            }
            before.push_back(rows[r]);
            after.push_back(*reached[r]);
            result.push_back(std::move(*reached[r]));
        }
        // When no row is reached, no check runs and nothing is touched.
        if (after.empty()) return;
        StoreUpdate(db, ti, std::move(result), before, after, &cols);
    });
}

TStmt TRunner::Truncate() {
    ++P;
    ExpectKw("TABLE");
    TObjName target = ObjName();
    return Do([this, target = std::move(target)]() mutable {
        TDatabase* db = DbOf(target);
        const int ti = db ? db->FindTable(target.Name()) : -1;
        if (ti < 0) throw InvalidObject(target.Name());
        RefuseReadOnly(*db);
        const auto& t = db->Schema.Tables[static_cast<size_t>(ti)];
        // Any foreign key that names this table blocks TRUNCATE with 4712, whether or not it is
        // disabled and even from the table itself.
        for (const auto& other : db->Schema.Tables)
            for (const auto& fk : other.ForeignKeys)
                if (SameName(fk.RefTable, t.Name))
                    throw Err(4712, 16, 1,
                              "Cannot truncate table '" + t.Name +
                                  "' because it is being referenced by a FOREIGN KEY constraint.");
        Touch(*db);
        auto& data = db->TableData(ti);
        // Rows and cached key sets are cleared without reference checks or cascades.
        data.MutableRows().clear();
        data.Keys.clear();
        // the next identity value is the seed again
        data.IdentityUsed = false;
        data.IdentityCurrent = 0;
    });
}

// UPDATE STATISTICS table [index | (index, ...)] [WITH option, ...]: no statistics here.
TStmt TRunner::UpdateStatistics() {
    // Skips UPDATE and STATISTICS.
    P += 2;
    TObjName target = ObjName();
    // An index name or a parenthesized list of names is parsed and discarded.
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
            // SAMPLE takes a number followed by PERCENT or ROWS.
            if (AcceptKw("SAMPLE")) {
                if (Tok().Kind != TTok::Number) SyntaxError();
                ++P;
                if (!AcceptKw("PERCENT")) ExpectKw("ROWS");
            } else if (!AcceptKw("FULLSCAN") && !AcceptKw("RESAMPLE") && !AcceptKw("NORECOMPUTE") && !AcceptKw("ALL") &&
                       !AcceptKw("COLUMNS") && !AcceptKw("INDEX")) {
                SyntaxError();
            }
        } while (AcceptSym(","));
    }
    // Running it only checks that the table exists; no data changes.
    return Do([this, target = std::move(target)]() mutable {
        TDatabase* db = DbOf(target);
        if (!db || db->FindTable(target.Name()) < 0) throw InvalidObject(target.Name());
    });
}
}  // namespace qm::sandbox::tsql
