// INSERT, DELETE, TRUNCATE and UPDATE STATISTICS of the T-SQL executor, and
// the unique keys every new row is checked against.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// A statement among the rows of a table in a database file that is no
// row of that table.
TSqlError TRunner::NotARow() const {
    return Err(50000, 16, 1,
               "The rows of table '" + S.RowsOnlyTable + "' in the database file hold another statement.");
}

TStmt TRunner::Insert() {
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
    return Do([this, target = std::move(target), columns = std::move(columns), values = std::move(values),
               query = std::move(query), defaultValues]() mutable {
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
                throw values.size() < targets.size() ? Err(109, 15, 1,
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
                        throw Err(213, 16, 4,
                                  "Insert Error: Column name or number of supplied values does not match table "
                                  "definition.");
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
    });
}

std::vector<TKeyDef> TRunner::KeyDefs(const schema::Table& t) {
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

bool TRunner::CaseSensitive(const TDatabase& db) const {
    return db.Schema.Collation.find("_CS") != std::string::npos ||
           db.Schema.Collation.find("_BIN") != std::string::npos;
}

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

// Raises 2627/2601 when a new row repeats a key; records the new keys otherwise.
// Every key is checked before any is recorded, so a failure leaves no trace.
void TRunner::CheckKeys(TDatabase& db, int ti, const std::vector<std::vector<TValue>>& rows) {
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
                throw Err(
                    2601, 14, 3,
                    "Cannot insert duplicate key row in object '" + t.Name + "' with unique index '" + k.Name + "'.");
            }
        }
        pending.emplace_back(&set, std::move(added));
    }
    for (auto& [set, keys] : pending) set->insert(keys.begin(), keys.end());
}

TStmt TRunner::Delete() {
    ++P;
    AcceptKw("FROM");
    TObjName target = ObjName();
    PExpr where;
    if (AcceptKw("WHERE")) where = Expr();
    return Do([this, target = std::move(target), where = std::move(where)]() mutable {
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
    });
}

// UPDATE STATISTICS table [index | (index, ...)] [WITH option, ...]: no statistics here.
TStmt TRunner::UpdateStatistics() {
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
            } else if (!AcceptKw("FULLSCAN") && !AcceptKw("RESAMPLE") && !AcceptKw("NORECOMPUTE") && !AcceptKw("ALL") &&
                       !AcceptKw("COLUMNS") && !AcceptKw("INDEX")) {
                SyntaxError();
            }
        } while (AcceptSym(","));
    }
    return Do([this, target = std::move(target)]() mutable {
        TDatabase* db = DbOf(target);
        if (!db || db->FindTable(target.Name()) < 0) throw InvalidObject(target.Name());
    });
}
}  // namespace qm::sandbox::tsql
