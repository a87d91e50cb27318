// CREATE, DROP, permissions and sp_rename of the T-SQL executor.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// Parses CREATE, DROP, GRANT/DENY/REVOKE and rename requests into plain definitions and returns,
// through Do, a closure that applies them when the statement runs. Parsing only moves P through
// Toks; each closure re-checks names against the live schema, calls Touch before its first change
// and keeps the catalogs in step: the object table (AddObject/RemoveObject, with an xtype and the
// owning table's folded name as parent), Schema.Tables with TableIndex and Data, and the module
// lists with ModuleIndex. CreateTable registers its table first, then applies each constraint
// through AddConstraint, removing the table again if one fails.
TStmt TRunner::Create() {
    ++P;
    if (IsKw(Tok(), "TABLE")) return CreateTable();
    if (IsKw(Tok(), "DATABASE")) return CreateDatabase();
    if (IsKw(Tok(), "SCHEMA")) return CreateSchema();
    if (IsKw(Tok(), "VIEW") || IsKw(Tok(), "PROC") || IsKw(Tok(), "PROCEDURE") || IsKw(Tok(), "FUNCTION") ||
        IsKw(Tok(), "TRIGGER"))
        return CreateModule();
    bool unique = AcceptKw("UNIQUE");
    // NONCLUSTERED is consumed so that INDEX can follow, but it leaves the index nonclustered, the
    // same as giving neither word.
    int clustered = AcceptKw("CLUSTERED") ? 1 : AcceptKw("NONCLUSTERED") ? 0 : 0;
    if (AcceptKw("INDEX")) return CreateIndex(unique, clustered == 1);
    SyntaxError();
}

// CREATE SCHEMA name [AUTHORIZATION owner]: accepted so that 2005 install
// scripts run on; the sandbox keeps every object under dbo and does not keep
// the schema itself.
TStmt TRunner::CreateSchema() {
    // Refused when any statement of this batch was read before it.
    if (!Statements.empty()) throw Err(111, 15, 1, "'CREATE SCHEMA' must be the first statement in a query batch.");
    ++P;
    const std::string name = NamePart();
    if (AcceptKw("AUTHORIZATION")) NamePart();
    AcceptSym(";");
    // Only the name, an optional AUTHORIZATION owner and a semicolon may follow; schema elements
    // inside the statement are refused.
    if (Tok().Kind != TTok::End)
        throw Err(50000, 16, 1,
                  "The sandbox server does not create objects inside CREATE SCHEMA: create them in batches of "
                  "their own.");
    // The four fixed names get the duplicate-object error; any other name returns an empty
    // statement, with no closure recording the schema.
    for (const char* taken : {"dbo", "guest", "sys", "INFORMATION_SCHEMA"})
        if (SameName(name, taken)) throw Err(2714, 16, 6, "There is already an object named '" + name + "' in the database.");
    return {};
}

// Builds PREFIX__table__[column__] followed by Hex8 of id, keeping the first 9 characters of the
// table and 5 of the column: DF for table Customers and column Country gives
// "DF__Customers__Count__" and then the hex id.
std::string TRunner::ConstraintName(const char* prefix, const std::string& table, const std::string& column, int id) {
    std::string n = std::string(prefix) + "__" + table.substr(0, 9) + "__";
    if (!column.empty()) n += column.substr(0, 5) + "__";
    return n + Hex8(id);
}

namespace {

// The index of the first column whose name an earlier column has, or the
// number of columns: one folded copy per column and a sort, not a set of nodes.
size_t FirstRepeatedColumn(const schema::Table& t) {
    const size_t n = t.Columns.size();
    std::vector<std::string> folded;
    folded.reserve(n);
    for (const auto& c : t.Columns) folded.push_back(FoldName(c.Name));
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Ties are broken by column index, so each run of one name lists its columns in table order.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = folded[a].compare(folded[b]);
        return c < 0 || (c == 0 && a < b);
    });
    // in a run of one name the second index is where the repeat shows
    size_t first = n;
    // The second entry of each run is the first column that repeats that name, and the minimum
    // over runs is the earliest repeat. Columns x, y, y, x give runs x(0, 3) and y(1, 2), so the
    // result is 2; no columns give 0.
    for (size_t k = 1; k < n; ++k)
        if (folded[order[k]] == folded[order[k - 1]] && (k < 2 || folded[order[k - 2]] != folded[order[k]]))
            first = std::min<size_t>(first, order[k]);
    return first;
}

}  // namespace

TStmt TRunner::CreateTable() {
    ++P;
    TObjName name = ObjName();
    ExpectSym("(");
    schema::Table t;
    t.Name = name.Name();
    if (!name.Owner().empty()) t.Owner = name.Owner();
    // columns are large: room for all of them (the commas at the top level) at once
    size_t commas = 0;
    // Counts commas at parenthesis depth 0 up to the list's closing parenthesis; table constraints
    // are counted too, so the reserve may exceed the column count.
    for (size_t k = P, depth = 0; Toks[k].Kind != TTok::End; ++k) {
        if (Toks[k].Kind != TTok::Symbol) continue;
        const std::string_view sym = Raw(Toks[k]);
        if (sym == "(") ++depth;
        if (sym == ")" && depth-- == 0) break;
        if (sym == "," && depth == 0) ++commas;
    }
    t.Columns.reserve(commas + 1);
    std::vector<TConstraintDef> constraints;
    // One flag per column, parallel to t.Columns, set when NULL or NOT NULL was written; the run
    // stage uses it to decide which primary key columns turn NOT NULL.
    std::vector<bool> nullGiven;
    bool fileGroupGiven = false, textImageGiven = false;
    do {
        // A table-level constraint instead of a column; continue inside a do-while still tests for
        // the next comma.
        if (IsConstraintStart(Tok())) {
            constraints.push_back(TableConstraint(false));
            continue;
        }
        bool given = false;
        ColumnDef(t, t.Columns.emplace_back(), constraints, given);  // read in place: a column is large
        nullGiven.push_back(given);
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
    // With Loops zero the statement is taken to run once, so the closure moves its captured table
    // and constraints out; otherwise each run works on copies and the captures stay whole for the
    // next run.
    return Do([this, t0 = std::move(t), constraints0 = std::move(constraints), nullGiven = std::move(nullGiven),
               textImageGiven, once = Loops == 0]() mutable {
        schema::Table t = once ? std::move(t0) : t0;
        std::vector<TConstraintDef> constraints = once ? std::move(constraints0) : constraints0;

        TDatabase& db = CurrentDb();
        // The object table also holds views, modules and constraints, so any of those with the
        // same name blocks the table.
        if (db.FindObject(t.Name))
            throw Err(2714, 16, 6, "There is already an object named '" + t.Name + "' in the database.");
        bool hasText = false;
        int identities = 0;
        const size_t repeated = FirstRepeatedColumn(t);
        for (size_t i = 0; i < t.Columns.size(); ++i) {
            auto& c = t.Columns[i];
            if (i == repeated)
                throw Err(2705, 16, 3,
                          "Column names in each table must be unique. Column name '" + c.Name + "' in table '" +
                              t.Name + "' is specified more than once.");
            const TSqlType type = ColumnType(c);
            if (type.Base == TBase::Text || type.Base == TBase::NText || type.Base == TBase::Image) hasText = true;
            // Character columns without COLLATE take the database collation; computed columns are
            // left without one.
            if (IsCharType(type.Base) && c.Collation.empty() && !c.IsComputed) c.Collation = db.Schema.Collation;
            if (c.Identity) {
                ++identities;
                // IDENTITY already made the column NOT NULL unless NULL was written, so a column
                // that says NULL is refused here.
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
        // Text, ntext and image columns without TEXTIMAGE_ON take the table's FileGroup value.
        if (hasText && !textImageGiven) t.TextImageFileGroup = t.FileGroup;
        // a primary key makes its columns NOT NULL unless they say NULL
        for (auto& k : constraints) {
            // Columns that wrote NULL keep it and are refused later by AddConstraint with error
            // 8111.
            if (k.Kind != TConstraintDef::PrimaryKey) continue;
            for (auto& kc : k.Columns)
                for (size_t i = 0; i < t.Columns.size(); ++i)
                    if (SameName(t.Columns[i].Name, kc.Name) && !nullGiven[i]) t.Columns[i].AllowNulls = false;
        }
        // Constraint names are checked against the database and each other before anything
        // changes, so these errors leave the database as it was.
        for (const auto& k : constraints)
            if (!k.Name.empty() && db.FindObject(k.Name))
                throw Err(2714, 16, 5, "There is already an object named '" + k.Name + "' in the database.");
        for (size_t i = 0; i < constraints.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (!constraints[i].Name.empty() && SameName(constraints[i].Name, constraints[j].Name))
                    throw Err(2714, 16, 5,
                              "There is already an object named '" + constraints[i].Name + "' in the database.");

        // From here the database changes: the object entry, the schema table, an empty data slot
        // and the folded-name index are added together, with Data kept at the same position as
        // Schema.Tables.
        Touch(db);
        db.AddObject(t.Name, "U", "");
        // Copied because t is moved into the schema on the next line.
        const std::string tableName = t.Name;
        db.Schema.Tables.push_back(std::move(t));
        db.Data.emplace_back();
        const int ti = static_cast<int>(db.Schema.Tables.size()) - 1;
        db.TableIndex[FoldName(tableName)] = ti;
        // Constraints are added only after the table is registered, since AddConstraint works by
        // table index and a foreign key may reference this same table; if one fails, RemoveTable
        // drops the table and every object registered under it, and the error goes on.
        try {
            for (auto& k : constraints) AddConstraint(db, ti, k);
        } catch (...) {
            RemoveTable(db, ti);
            throw;
        }
    });
}

// Convenience form returning the column by value; CreateTable uses the in-place form.
schema::Column TRunner::ColumnDef(schema::Table& t, std::vector<TConstraintDef>& constraints, bool& nullGiven) {
    schema::Column c;
    ColumnDef(t, c, constraints, nullGiven);
    return c;
}

void TRunner::ColumnDef(schema::Table& t, schema::Column& c, std::vector<TConstraintDef>& constraints,
                        bool& nullGiven) {
    c.Name = NamePart();
    if (AcceptKw("AS")) {
        // The expression is parsed only to move past it and check its syntax; its text from this
        // token on is what is stored.
        const size_t from = P;
        Expr();
        c.IsComputed = true;
        c.ComputedText = StoredExpression(from);
        c.Datatype = "int";  // the type of a computed column is not kept
        c.PhysicalDatatype = "int";
        c.Length = 4;
        return;
    }
    // Read before TypeSpec consumes the token, so a sysname column keeps that name instead of its
    // base type's name; a token that is not a word is compared by its Value.
    const bool sysname = SameName(Tok().Kind == TTok::Word ? Raw(Tok()) : std::string_view(Tok().Value), "sysname");
    const TUserType* userType = nullptr;
    const TSqlType type = TypeSpec(&userType);
    SetColumnType(c,
                  userType  ? std::string_view(userType->Name)
                  : sysname ? std::string_view("sysname")
                            : std::string_view(TypeName(type.Base)),
                  type);
    // Nullability from a user type or the timestamp rule is only a starting value; ColumnOptions
    // can still change it.
    if (userType) c.AllowNulls = userType->AllowNulls;
    if (type.Base == TBase::Timestamp) c.AllowNulls = false;
    ColumnOptions(t, c, constraints, nullGiven);
}

// NULL / NOT NULL / IDENTITY / COLLATE / ROWGUIDCOL and inline constraints of a column.
void TRunner::ColumnOptions(schema::Table& t, schema::Column& c, std::vector<TConstraintDef>& constraints,
                            bool& nullGiven) {
    // Options may come in any order; the loop ends at the first token that starts none of them and
    // leaves it to the caller.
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
            // IDENTITY makes the column NOT NULL unless NULL or NOT NULL came before it; a NULL
            // written after it sets AllowNulls again, and CreateTable then refuses the column.
            if (!nullGiven) c.AllowNulls = false;
            // Seed and increment are optional but come as a pair.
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
            // Inline constraints name this column where their column list is left out: DEFAULT
            // gets ForColumn, a bare REFERENCES gets FkColumns, and PRIMARY KEY or UNIQUE without
            // a list gets the column, ascending.
            TConstraintDef k = TableConstraint(true);
            if (k.Kind == TConstraintDef::Default) {
                k.ForColumn = c.Name;
            } else if (k.Kind == TConstraintDef::ForeignKey && k.FkColumns.empty()) {
                k.FkColumns.push_back(c.Name);
            } else if ((k.Kind == TConstraintDef::PrimaryKey || k.Kind == TConstraintDef::Unique) &&
                       k.Columns.empty()) {
                k.Columns.push_back({c.Name, false});
            }
            // An inline primary key makes the column NOT NULL unless nullability was already
            // written; a NULL written after it still overrides this.
            if (k.Kind == TConstraintDef::PrimaryKey && !nullGiven) c.AllowNulls = false;
            constraints.push_back(std::move(k));
        } else {
            break;
        }
    }
    (void)t;
}

// A constraint clause; `inlineColumn`: written after a column, columns may be left out.
void TRunner::IndexColumns(std::vector<schema::IndexColumn>& out) {
    // Reads a parenthesised list of index columns, each optionally ASC or DESC; ascending when
    // neither is given.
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
}

// Reads one constraint clause after an optional CONSTRAINT name. With inlineColumn set, PRIMARY
// KEY or UNIQUE may leave out its column list, a foreign key may start at REFERENCES and DEFAULT
// takes no FOR column; the caller fills in the column.
TConstraintDef TRunner::TableConstraint(bool inlineColumn) {
    TConstraintDef k;
    if (AcceptKw("CONSTRAINT")) k.Name = NamePart();
    auto nameList = [&](std::vector<std::string>& out) {
        ExpectSym("(");
        do out.push_back(NamePart());
        while (AcceptSym(","));
        ExpectSym(")");
    };
    if (AcceptKw("PRIMARY") || IsKw(Tok(), "UNIQUE")) {
        // PRIMARY was consumed by AcceptKw while UNIQUE was only looked at, so the token before P
        // tells the two apart; UNIQUE is then stepped over.
        if (IsKw(Toks[P - 1], "PRIMARY")) {
            ExpectKw("KEY");
            k.Kind = TConstraintDef::PrimaryKey;
        } else {
            ++P;
            k.Kind = TConstraintDef::Unique;
        }
        // ClusteredGiven records an explicit choice; without it AddConstraint picks the default.
        if (AcceptKw("CLUSTERED")) {
            k.Clustered = true;
            k.ClusteredGiven = true;
        } else if (AcceptKw("NONCLUSTERED")) {
            k.Clustered = false;
            k.ClusteredGiven = true;
        }
        if (IsSym(Tok(), "(") || !inlineColumn) IndexColumns(k.Columns);
        if (AcceptKw("WITH")) IndexOptions(k.FillFactor, k.PadIndex, k.IgnoreDupKey);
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
        // CHECK and DEFAULT keep their expression as source text and return at once; only foreign
        // keys go on to the REFERENCES part below.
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
        if (AcceptKw("WITH")) {
            ExpectKw("VALUES");
            k.WithValues = true;
        }
        return k;
    } else {
        SyntaxError();
    }
    TObjName ref = ObjName();
    k.RefTable = ref.Name();
    if (!ref.Owner().empty()) k.RefOwner = ref.Owner();
    // The referenced columns may be left out; AddConstraint then uses the referenced table's
    // primary key.
    if (IsSym(Tok(), "(")) nameList(k.RefColumns);
    // ON DELETE and ON UPDATE take CASCADE or NO ACTION, in either order; a repeated clause
    // overwrites the earlier one.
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

// First column whose name matches by SameName, or -1.
int TRunner::ColumnIndex(const schema::Table& t, const std::string& name) {
    for (size_t i = 0; i < t.Columns.size(); ++i)
        if (SameName(t.Columns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// Consulted before adding a clustered key or index, since a table may have only one.
bool TRunner::HasClustered(const schema::Table& t) {
    if (t.PrimaryKey && t.PrimaryKey->Clustered) return true;
    for (const auto& k : t.UniqueKeys)
        if (k.Clustered) return true;
    for (const auto& ix : t.Indexes)
        if (ix.Clustered) return true;
    return false;
}

// Adds a validated constraint to table ti (the database is touched already).
void TRunner::AddConstraint(TDatabase& db, int ti, TConstraintDef& k) {
    // k is taken by reference: a foreign key without referenced columns gets them written into it.
    schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    // The database's next id, read only as the suffix of a generated name.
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
                if (ci < 0) throw Err(1911, 16, 1, "Column name '" + c.Name + "' does not exist in the target table.");
                // Primary key columns must already be NOT NULL; CreateTable and ColumnOptions set
                // that for columns that did not say NULL.
                if (primary && t.Columns[static_cast<size_t>(ci)].AllowNulls)
                    throw Err(8111, 16, 1,
                              "Cannot define PRIMARY KEY constraint on nullable column in table '" + t.Name + "'.");
            }
            // Without CLUSTERED or NONCLUSTERED, a primary key is clustered when the table has no
            // clustered key or index yet, and a UNIQUE constraint is nonclustered; a default that
            // would conflict is therefore never clustered.
            if (!k.ClusteredGiven) k.Clustered = primary && !HasClustered(t);
            // Only an explicit CLUSTERED can reach this error.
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
            kc.PadIndex = k.PadIndex;
            kc.IgnoreDupKey = k.IgnoreDupKey;
            kc.FileGroup = k.FileGroup;
            // Key columns as positions in the table, for the duplicate check over existing rows.
            TKeyDef def{kc.Name, {}, primary ? "PRIMARY KEY" : "UNIQUE KEY"};
            for (const auto& c : kc.Columns) def.Columns.push_back(ColumnIndex(t, c.Name));
            // Existing rows are checked before the key is registered, so a duplicate leaves the
            // table without it.
            CheckExistingUnique(db, ti, def);
            // Registered with the owning table's folded name as parent, which RemoveTable and
            // Rename use to find it.
            db.AddObject(kc.Name, primary ? "PK" : "UQ", FoldName(t.Name));
            if (primary)
                t.PrimaryKey = std::move(kc);
            else
                t.UniqueKeys.push_back(std::move(kc));
            break;
        }
        case TConstraintDef::ForeignKey: {
            const std::string fkName =
                k.Name.empty() ? ConstraintName("FK", t.Name, k.FkColumns.empty() ? "" : k.FkColumns[0], id) : k.Name;
            // The referenced table is looked up in the same database as the referencing one.
            const int ri = db.FindTable(k.RefTable);
            if (ri < 0)
                throw Err(
                    1767, 16, 1,
                    "Foreign key '" + fkName + "' references invalid table '" + k.RefOwner + "." + k.RefTable + "'.");
            const schema::Table& rt = db.Schema.Tables[static_cast<size_t>(ri)];
            for (const auto& c : k.FkColumns)
                if (ColumnIndex(t, c) < 0)
                    throw Err(1769, 16, 1,
                              "Foreign key '" + fkName + "' references invalid column '" + c +
                                  "' in referencing table '" + t.Name + "'.");
            // With no referenced columns given, the primary key's columns are used; without a
            // primary key the list stays empty and the candidate test below fails.
            if (k.RefColumns.empty() && rt.PrimaryKey)
                for (const auto& c : rt.PrimaryKey->Columns) k.RefColumns.push_back(c.Name);
            for (const auto& c : k.RefColumns)
                if (ColumnIndex(rt, c) < 0)
                    throw Err(1770, 16, 1,
                              "Foreign key '" + fkName + "' references invalid column '" + c +
                                  "' in referenced table '" + rt.Name + "'.");
            // Order does not matter: the key must have as many columns as RefColumns and each of
            // them must be named there.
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
            // The referenced columns must match a primary key, unique constraint or unique index,
            // and be as many as the referencing columns.
            if (!candidate || k.RefColumns.size() != k.FkColumns.size())
                throw Err(1776, 16, 1,
                          "There are no primary or candidate keys in the referenced table '" + k.RefOwner + "." +
                              rt.Name + "' that match the referencing column list in the foreign key '" + fkName +
                              "'.");
            // A table's own cascade would have to follow itself row by row;
            // SQL Server refuses it, and so do we (files written before load as
            // they were).
            if (ri == ti && (k.CascadeDelete || k.CascadeUpdate) && !S.LoadingFile)
                throw Err(1785, 16, 1,
                          "Introducing FOREIGN KEY constraint '" + fkName + "' on table '" + t.Name +
                              "' may cause cycles or multiple cascade paths. Specify ON DELETE NO ACTION or ON "
                              "UPDATE NO ACTION, or modify other FOREIGN KEY constraints.");
            schema::ForeignKey fk;
            fk.Name = fkName;
            fk.Columns = k.FkColumns;
            fk.RefOwner = k.RefOwner;
            // Stores the referenced table's own spelling of its name, not the text of the
            // statement.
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
            // The check expression is stored as text; existing rows are not tested against it
            // here.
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
            if (ci < 0) throw Err(1911, 16, 1, "Column name '" + k.ForColumn + "' does not exist in the target table.");
            schema::Column& c = t.Columns[static_cast<size_t>(ci)];
            // A column holds one default, whether a DEFAULT constraint or a bound default.
            if (!c.DefaultName.empty() || !c.BoundDefault.empty())
                throw Err(1781, 16, 1, "Column already has a DEFAULT bound to it.");
            // Identity and timestamp columns take no default.
            if (c.Identity || SameName(c.PhysicalDatatype, "timestamp"))
                throw Err(
                    1752, 16, 1,
                    "Column '" + c.Name + "' in table '" + t.Name + "' is invalid for creating a default constraint.");
            c.DefaultName = k.Name.empty() ? ConstraintName("DF", t.Name, c.Name, id) : k.Name;
            c.DefaultText = k.Expression;
            db.AddObject(c.DefaultName, "D", FoldName(t.Name));
            break;
        }
    }
}

// Builds a key text for each row, with the case sensitivity from CaseSensitive, and stops at the
// first repeat with error 1505.
void TRunner::CheckExistingUnique(TDatabase& db, int ti, const TKeyDef& k) {
    const auto& rows = db.TableData(ti).Rows();
    std::unordered_set<std::string> seen;
    const bool cs = CaseSensitive(db);
    for (const auto& row : rows)
        if (!seen.insert(KeyText(row, k.Columns, cs)).second)
            throw Err(1505, 16, 1,
                      "CREATE UNIQUE INDEX terminated because a duplicate key was found for index '" + k.Name + "'.");
    // Then drops any entry kept under the key's folded name in the table's Keys.
    db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(k.Name));
}

// Accepts both WITH (option = ON | OFF, ...) and the bare list WITH PAD_INDEX, FILLFACTOR = n,
// where a named flag means ON. FILLFACTOR needs = in both forms and MAXDOP takes a number in the
// parenthesised form; options in kPassing are read and dropped, and any other word gives error
// 155.
void TRunner::IndexOptions(int& fillFactor, bool& padIndex, bool& ignoreDupKey) {
    // Options that change only how the server builds or locks the index:
    // accepted and not kept.
    static constexpr std::string_view kPassing[] = {"STATISTICS_NORECOMPUTE", "SORT_IN_TEMPDB", "DROP_EXISTING",
                                                    "ALLOW_ROW_LOCKS",        "ALLOW_PAGE_LOCKS", "ONLINE",
                                                    "MAXDOP"};
    const bool list = AcceptSym("(");
    do {
        if (AcceptKw("FILLFACTOR")) {
            ExpectSym("=");
            fillFactor = Number();
            continue;
        }
        if (Tok().Kind != TTok::Word) SyntaxError();
        const std::string name(Raw(Tok()));
        // flag points at the field this option sets, or is null for options that are only read.
        bool* flag = IsWord(name, "PAD_INDEX") ? &padIndex : IsWord(name, "IGNORE_DUP_KEY") ? &ignoreDupKey : nullptr;
        if (!flag && std::none_of(std::begin(kPassing), std::end(kPassing),
                                  [&](std::string_view w) { return IsWord(name, w); }))
            throw Err(155, 15, 1, "'" + name + "' is not a recognized CREATE INDEX option.");
        ++P;
        if (!list) {
            if (flag) *flag = true;
            continue;
        }
        ExpectSym("=");
        if (IsWord(name, "MAXDOP")) {
            Number();
        } else if (AcceptKw("ON")) {
            if (flag) *flag = true;
        } else if (AcceptKw("OFF")) {
            if (flag) *flag = false;
        } else {
            SyntaxError();
        }
    } while (AcceptSym(","));
    if (list) ExpectSym(")");
}

// Called after INDEX was read. The index is not added to the object table, so its name need only
// be unique among the table's primary key, unique keys and indexes.
TStmt TRunner::CreateIndex(bool unique, bool clustered) {
    schema::Index ix;
    ix.Unique = unique;
    ix.Clustered = clustered;
    ix.Name = NamePart();
    ExpectKw("ON");
    TObjName table = ObjName();
    IndexColumns(ix.Columns);
    if (AcceptKw("WITH")) IndexOptions(ix.FillFactor, ix.PadIndex, ix.IgnoreDupKey);
    if (AcceptKw("ON")) ix.FileGroup = NamePart();
    return Do([this, ix0 = std::move(ix), table = std::move(table), unique, clustered, once = Loops == 0]() mutable {
        schema::Index ix = once ? std::move(ix0) : ix0;
        // DbOf picks the database from the table's name; a null result is reported as a missing
        // table.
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
        // A unique index first checks existing rows; every check comes before Touch, so a refused
        // index changes nothing.
        if (unique) CheckExistingUnique(*db, ti, def);
        Touch(*db);
        db->Schema.Tables[static_cast<size_t>(ti)].Indexes.push_back(std::move(ix));
    });
}

TStmt TRunner::CreateDatabase() {
    ++P;
    schema::Database spec;
    spec.Name = NamePart();
    // Reads one or more parenthesised file specs, each a comma list of NAME, FILENAME, SIZE,
    // MAXSIZE or FILEGROWTH = value.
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
                    // A size is UNLIMITED or a number with an optional % or MB, KB, GB or TB, kept
                    // as its source text: SizeMB gets atoi of that text, which reads only the
                    // leading number, FILEGROWTH keeps the whole text and MAXSIZE is dropped.
                    const size_t from = P;
                    if (IsKw(Tok(), "UNLIMITED"))
                        ++P;
                    else {
                        if (Tok().Kind != TTok::Number) SyntaxError();
                        ++P;
                        if (AcceptSym("%")) {
                        } else if (Tok().Kind == TTok::Word &&
                                   (IsKw(Tok(), "MB") || IsKw(Tok(), "KB") || IsKw(Tok(), "GB") || IsKw(Tok(), "TB"))) {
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
    return Do([this, spec0 = std::move(spec), collation]() mutable {
        // The spec is copied on each run so the captured one stays whole.
        schema::Database spec = spec0;
        if (S.TranCount > 0)
            throw Err(226, 16, 5, "CREATE DATABASE statement not allowed within multi-statement transaction.");
        if (FindDb(spec.Name)) throw Err(1801, 16, 3, "Database '" + spec.Name + "' already exists.");
        // the name becomes a file name in the folder, the file names lines of the database file
        if (const std::string problem = DatabaseNameProblem(spec.Name); !problem.empty())
            throw Err(5105, 16, 2,
                      "The name '" + PrintableText(spec.Name) + "' cannot name a sandbox database: " + problem + ".");
        // Every logical name, file name and growth text must come back unchanged from
        // PrintableText.
        for (const auto* files : {&spec.DataFiles, &spec.LogFiles})
            for (const auto& f : *files)
                for (const std::string* v : {&f.LogicalName, &f.FileName, &f.Growth})
                    if (PrintableText(*v) != *v)
                        throw Err(5105, 16, 2,
                                  "The file name '" + PrintableText(*v) +
                                      "' cannot be used: it holds a control character or is not valid UTF-8.");
        // the new file cannot be created
        if (!S.Server->ReadOnly.empty())
            throw Err(1802, 16, 1,
                      "CREATE DATABASE failed. The file of database '" + spec.Name + "' cannot be created. " +
                          S.Server->ReadOnly);
        // The new database takes COLLATE only when it was written, is marked Dirty and is
        // registered under its folded name.
        auto db = NewDatabase(spec.Name);
        if (collation) db->Schema.Collation = spec.Collation;
        db->Schema.DataFiles = std::move(spec.DataFiles);
        db->Schema.LogFiles = std::move(spec.LogFiles);
        db->Dirty = true;
        S.Server->Databases[FoldName(spec.Name)] = db;
    });
}

// CREATE VIEW / PROCEDURE / FUNCTION / TRIGGER: the rest of the batch is its text.
TStmt TRunner::CreateModule() {
    // P is on the VIEW, PROC, FUNCTION or TRIGGER word, so createPos is the CREATE or ALTER token
    // before it.
    const size_t createPos = P - 1;
    const bool alter = IsKw(Toks[createPos], "ALTER");
    // The statement must start the batch, since the rest of the batch becomes its body.
    if (StatementStart != 0) {
        TSqlError e(111, 15, 1,
                    "'" + Upper(Raw(Toks[createPos])) + " " + Upper(Raw(Tok())) +
                        "' must be the first statement in a query batch.");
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
        // Parameters are skipped by counting parentheses; running out of tokens is a syntax error.
        ExpectSym("(");
        int depth = 1;
        while (depth > 0) {
            if (Tok().Kind == TTok::End) SyntaxError();
            if (IsSym(Tok(), "(")) ++depth;
            if (IsSym(Tok(), ")")) --depth;
            ++P;
        }
        ExpectKw("RETURNS");
        // The return type gives the object type: RETURNS TABLE is IF, a table variable is TF,
        // anything else FN.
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
    // P jumps to the final End token so no further statement is read from this batch; the body
    // runs from the CREATE or ALTER token to the batch end, without trailing line breaks.
    P = Toks.size() - 1;  // the body is stored, not run
    std::string_view body = Text.substr(Toks[createPos].Pos, Batch.End - Toks[createPos].Pos);
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    // an altered module keeps its text as the CREATE that would make it now
    m.Body.Text = alter ? "CREATE" + std::string(body.substr(Toks[createPos].Len)) : std::string(body);
    // QUOTED_IDENTIFIER is taken when the statement is read, ANSI_NULLS when it runs.
    m.Body.QuotedIdentifier = QI;
    // The body's tokens are the batch's from the CREATE on: read once, here.
    m.SchemaBound = SchemaBound(Text, Toks, createPos);
    std::vector<std::string> refs;
    // Names referenced by views and functions are read now and checked when the statement runs;
    // procedures and triggers are not checked.
    if (m.Kind != schema::ModuleKind::Procedure && word != "TRIGGER") refs = ReadObjectNames(Text, Toks, createPos);
    // The body is the rest of its batch, so the statement runs once.
    return Do([this, m = std::move(m), word, triggerTable = std::move(triggerTable), alter,
               refs = std::move(refs)]() mutable {
        m.Body.AnsiNulls = S.AnsiNulls;
        auto checkRefs = [&](const TDatabase& db) {
            for (const auto& ref : refs) {
                // A reference must name an object of the database, a system table or a system
                // view.
                bool found = db.FindObject(ref) != nullptr;
                for (const auto& st : SystemTables()) found = found || SameName(st.Name, ref);
                for (const auto& sv : SystemViews()) found = found || SameName(sv.Name, ref);
                if (!found) throw InvalidObject(ref);
            }
        };

        TDatabase& db = CurrentDb();
        if (alter && word == "TRIGGER") return AlterTrigger(db, std::move(m), triggerTable);
        // ALTER needs an existing module of the same kind, and a function may not change between
        // scalar, inline and table-valued.
        if (alter) {
            schema::Module* old = db.FindModule(m.Name);
            if (!old || old->Kind != m.Kind) throw InvalidObject(m.Name);
            checkRefs(db);
            if (m.Kind == schema::ModuleKind::Function && old->FunctionType != m.FunctionType)
                throw Err(2010, 16, 1,
                          "Cannot perform alter on '" + old->Name + "' because it is an incompatible object type.");
            Touch(db);
            schema::Module* live = db.FindModule(m.Name);
            // Only Body and SchemaBound change; the object entry and the ModuleIndex entry stay as
            // they were.
            live->Body = std::move(m.Body);  // permissions and id stay
            live->SchemaBound = m.SchemaBound;
            return;
        }
        if (db.FindObject(m.Name))
            throw Err(2714, 16, 3, "There is already an object named '" + m.Name + "' in the database.");
        // A trigger's references are not checked; it needs its table, is kept in that table's list
        // and registered with the table as parent.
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
        checkRefs(db);
        Touch(db);
        const char* xtype = m.Kind == schema::ModuleKind::View        ? "V"
                            : m.Kind == schema::ModuleKind::Procedure ? "P"
                                                                      : m.FunctionType.c_str();
        db.AddObject(m.Name, xtype, "");
        auto& list = db.ModuleList(m.Kind);
        // ModuleIndex maps the folded name to the kind and the position in that kind's list, taken
        // before the push.
        db.ModuleIndex[FoldName(m.Name)] = {m.Kind, static_cast<int>(list.size())};
        list.push_back(std::move(m));
    });
}

// ALTER TRIGGER tr ON table ...: the trigger's text is replaced; it stays on its table.
void TRunner::AlterTrigger(TDatabase& db, schema::Module m, const TObjName& table) {
    // Finds the table that owns a trigger of this name; the outer loop stops at the first such
    // table.
    int owner = -1;
    for (size_t i = 0; i < db.Schema.Tables.size() && owner < 0; ++i)
        for (const auto& tr : db.Schema.Tables[i].Triggers)
            if (SameName(tr.Name, m.Name)) owner = static_cast<int>(i);
    if (owner < 0) throw InvalidObject(m.Name);
    const int ti = db.FindTable(table.Name());
    if (ti < 0) throw InvalidObject(table.Name());
    // The table named in ALTER must be that owner, else error 2110.
    if (ti != owner)
        throw Err(2110, 15, 1,
                  "Cannot alter trigger '" + m.Name + "' on '" + table.Name() +
                      "' because this trigger does not belong to this object. Specify the correct trigger name or "
                      "the correct target object name.");
    Touch(db);
    for (auto& tr : db.Schema.Tables[static_cast<size_t>(ti)].Triggers)
        if (SameName(tr.Name, m.Name)) tr.Body = std::move(m.Body);  // permissions and id stay
}

void TRunner::RemoveTable(TDatabase& db, int ti) {
    const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    const std::string key = FoldName(t.Name);
    // Owned objects are collected first and removed afterwards, so no entry is removed while
    // db.Objects is being walked.
    std::vector<std::string> owned;
    for (const auto& [k, e] : db.Objects)
        if (e.Parent == key) owned.push_back(k);
    for (const auto& k : owned) db.RemoveObject(k);
    db.RemoveObject(t.Name);
    // A session's IDENTITY_INSERT setting for this table is cleared with it.
    if (S.IdentityInsertDb == FoldName(db.Schema.Name) && S.IdentityInsertTable == key) {
        S.IdentityInsertDb.clear();
        S.IdentityInsertTable.clear();
    }
    db.EraseTable(ti);
}

TStmt TRunner::Drop() {
    ++P;
    if (AcceptKw("DATABASE")) {
        std::vector<std::string> names;
        do names.push_back(NamePart());
        while (AcceptSym(","));
        // Databases are dropped in order; an error on one leaves the earlier ones already dropped.
        return Do([this, names = std::move(names)]() mutable {
            if (S.TranCount > 0)
                throw Err(226, 16, 5, "DROP DATABASE statement not allowed within multi-statement transaction.");
            for (const auto& n : names) {
                TDatabase* db = FindDb(n);
                if (!db)
                    throw Err(3701, 11, 5,
                              "Cannot drop the database '" + n + "', because it does not exist in the system catalog.");
                if (S.CurrentDb == FoldName(n))
                    throw Err(3702, 16, 4, "Cannot drop the database '" + n + "' because it is currently in use.");
                RefuseReadOnly(*db);
                S.Server->Forget(n);
            }
            return;
        });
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
        return Do([this, names = std::move(names)]() mutable {
            for (const auto& n : names) {
                TDatabase& db = CurrentDb();
                // The table is the part before the index name, so a one-part name finds nothing.
                // Only entries of Indexes can go, not primary or unique keys, and the current
                // database is searched.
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
                // The index's entry in the table's Keys is dropped with it.
                db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(n.Name()));
                live.erase(std::find_if(live.begin(), live.end(), [&](auto& i) { return SameName(i.Name, n.Name()); }));
            }
            return;
        });
    }
    std::string word;
    // Only one of these words can match; PROC is stored as PROCEDURE for the messages and the kind
    // test.
    for (auto w : {"TABLE", "VIEW", "PROCEDURE", "PROC", "FUNCTION", "TRIGGER"})
        if (AcceptKw(w)) word = w;
    if (word.empty()) SyntaxError();
    if (word == "PROC") word = "PROCEDURE";
    std::vector<TObjName> names;
    do names.push_back(ObjName());
    while (AcceptSym(","));
    return Do([this, names = std::move(names), word]() mutable {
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
                // A foreign key from another table blocks the drop; the table's references to
                // itself do not.
                for (const auto& other : db->Schema.Tables) {
                    if (&other == &t) continue;
                    for (const auto& fk : other.ForeignKeys)
                        if (SameName(fk.RefTable, t.Name))
                            throw Err(3726, 16, 1,
                                      "Could not drop object '" + t.Name +
                                          "' because it is referenced by a FOREIGN KEY constraint.");
                }
                // A schema-bound view or function that names the table blocks it too.
                CheckNotBound(*db, t.Name, "TABLE");
                Touch(*db);
                RemoveTable(*db, ti);
            } else if (word == "TRIGGER") {
                const TObjectEntry* e = db->FindObject(n.Name());
                if (!e || e->XType != "TR") throw missing();
                // The trigger is found through the object table, whose parent field names its
                // table.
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
                if (kind == schema::ModuleKind::View) CheckNotBound(*db, m->Name, "VIEW");
                Touch(*db);
                // The module's list position comes from ModuleIndex.
                db->EraseModule(kind, db->ModuleIndex.at(FoldName(n.Name())).second);
                db->RemoveObject(n.Name());
            }
        }
    });
}

TStmt TRunner::Permission() {
    const std::string verb = Upper(Raw(Tok()));
    ++P;
    // REVOKE GRANT OPTION FOR is read and then handled like a plain REVOKE.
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
        // CREATE ... and BACKUP ... are statement permissions: read as two words and, at the end,
        // dropped without any closure.
        if (p == "CREATE" || p == "BACKUP") {  // statement permissions: CREATE TABLE, BACKUP DATABASE, ...
            p += " " + Upper(Raw(Tok()));
            ++P;
            statementPermission = true;
        }
        privileges.push_back(p);
        // Column lists written after a privilege or after the object all go into one list that
        // applies to every privilege.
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
    // FROM is allowed only for REVOKE.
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
    // CASCADE and AS grantor are read and not kept.
    AcceptKw("CASCADE");
    if (AcceptKw("AS")) NamePart();
    if (statementPermission) return {};
    // The closure takes copies of everything it needs and can run any number of times.
    return Do([this, verb, privileges, columns, object, grantees, grantOption] {
        TDatabase* db = DbOf(object);
        if (!db) throw InvalidObject(object.Name());
        std::vector<schema::Permission>* perms = nullptr;
        bool isTable = false, isProc = false;
        const int ti = db->FindTable(object.Name());
        if (ti >= 0) {
            isTable = true;
        } else if (schema::Module* m = db->FindModule(object.Name())) {
            // Procedures and scalar functions count as executable; views and table functions get
            // the table privileges.
            isProc = m->Kind == schema::ModuleKind::Procedure ||
                     (m->Kind == schema::ModuleKind::Function && m->FunctionType == "FN");
        } else {
            throw InvalidObject(object.Name());
        }
        std::vector<std::string> expanded;
        for (const auto& p : privileges) {
            // ALL expands to EXECUTE for executables, else SELECT, INSERT, UPDATE and DELETE, plus
            // REFERENCES for tables.
            if (p == "ALL") {
                if (isProc)
                    expanded.push_back("EXECUTE");
                else {
                    for (auto x : {"SELECT", "INSERT", "UPDATE", "DELETE"}) expanded.push_back(x);
                    if (isTable) expanded.push_back("REFERENCES");
                }
                continue;
            }
            // Privilege names are checked only when the statement runs.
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
        // The list is looked up again after Touch; each permission is keyed by privilege, grantee
        // and exact column list.
        perms = isTable ? &db->Schema.Tables[static_cast<size_t>(db->FindTable(object.Name()))].Permissions
                        : &db->FindModule(object.Name())->Permissions;
        for (const auto& g : grantees) {
            for (const auto& p : expanded) {
                auto same = [&](const schema::Permission& x) {
                    return x.Privilege == p && SameName(x.Grantee, g) && x.Columns == columns;
                };
                // REVOKE removes a grant or a deny with the same privilege, grantee and column
                // list; GRANT and DENY replace such an entry, so a DENY overwrites an equal GRANT.
                if (verb == "REVOKE") {
                    std::erase_if(*perms, same);
                    continue;
                }
                schema::Permission np;
                np.Deny = verb == "DENY";
                np.Privilege = p;
                np.Columns = columns;
                np.Grantee = g;
                // The grant option is never kept on a DENY.
                np.WithGrantOption = grantOption && !np.Deny;
                auto it = std::find_if(perms->begin(), perms->end(), same);
                if (it != perms->end())
                    *it = std::move(np);
                else
                    perms->push_back(std::move(np));
            }
        }
    });
}

// Renames within the current database. A column is renamed when type is COLUMN, or when no type is
// given and from is table.column with an existing table and a last part that names no object;
// otherwise the last part of from names an object.
void TRunner::Rename(const std::string& from, const std::string& to, const std::string& type) {
    CheckIdentifierLength(to, 0);
    TDatabase& db = CurrentDb();
    auto parts = SplitName(from);
    if (SameName(type, "COLUMN") || (type.empty() && parts.size() >= 2 && db.FindTable(parts[parts.size() - 2]) >= 0 &&
                                     !db.FindObject(parts.back()))) {
        const int ti = parts.size() >= 2 ? db.FindTable(parts[parts.size() - 2]) : -1;
        const int ci = ti >= 0 ? ColumnIndex(db.Schema.Tables[static_cast<size_t>(ti)], parts.back()) : -1;
        if (ci < 0)
            throw Err(15248, 11, 1,
                      "Either the parameter @objname is ambiguous or the claimed @objtype (" + type + ") is wrong.");
        // The new column name may not be taken in the same table.
        if (ColumnIndex(db.Schema.Tables[static_cast<size_t>(ti)], to) >= 0)
            throw Err(15335, 11, 1,
                      "Error: The new name '" + to +
                          "' is already in use as a COLUMN name and would cause a duplicate that is not permitted.");
        db.TableData(ti);  // rows still as file text name the old column
        Touch(db);
        schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const std::string old = t.Columns[static_cast<size_t>(ci)].Name;
        t.Columns[static_cast<size_t>(ci)].Name = to;
        // Primary key, unique key, index and foreign key column lists of this table, and the
        // referenced columns of foreign keys pointing at it, follow the new name.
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
    // The new name may already be in use only by this same object, as SameName decides.
    if (db.FindObject(to) && !SameName(to, e->Name))
        throw Err(15335, 11, 1,
                  "Error: The @newname value '" + to +
                      "' is already in use as a object name and would cause a duplicate that is not permitted.");
    if (e->XType == "U") db.TableData(db.FindTable(e->Name));  // rows still as file text name the old table
    Touch(db);
    // The entry is copied so that nothing read after the erase depends on e.
    const TObjectEntry entry = *e;
    const std::string oldKey = FoldName(entry.Name), newKey = FoldName(to);
    db.Objects.erase(oldKey);
    TObjectEntry renamed = entry;
    renamed.Name = to;
    db.Objects[newKey] = renamed;
    // The id slot in ById is rewritten to the new key; ids count from kFirstId.
    db.ById[static_cast<size_t>(entry.Id - TDatabase::kFirstId)] = newKey;
    const std::string& x = entry.XType;
    // Renaming a table moves its TableIndex entry, the parent of every object it owns, the
    // RefTable of foreign keys naming it and a session's IDENTITY_INSERT target.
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
        // The ModuleIndex node is rekeyed in place, keeping its kind and position.
        auto node = db.ModuleIndex.extract(oldKey);
        node.key() = newKey;
        db.ModuleIndex.insert(std::move(node));
        db.FindModule(newKey)->Name = to;
    } else if (x == "TR") {
        for (auto& tr : db.Schema.Tables[static_cast<size_t>(db.FindTable(entry.Parent))].Triggers)
            if (SameName(tr.Name, entry.Name)) tr.Name = to;
    } else {
        // Other kinds are looked for among the parent table's keys, foreign keys, checks and
        // column defaults, and the table's Keys are cleared.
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
// Tokenizes the stored text; text that fails to tokenize counts as not schema-bound.
bool SchemaBound(const schema::Module& m) {
    std::vector<TToken> toks;
    const std::string& text = m.Body.Text;
    try {
        Tokenize(text, 0, text.size(), 1, toks);
    } catch (const TSqlError&) {
        return false;
    }
    return SchemaBound(text, toks, 0);
}

// Scans words from the CREATE token, skipping everything inside parentheses: the first top-level
// AS ends the options and gives false, SCHEMABINDING before it gives true. CREATE FUNCTION f(@a
// int) RETURNS int WITH SCHEMABINDING AS ... is true. The last token is never examined.
bool SchemaBound(std::string_view text, const std::vector<TToken>& toks, size_t from) {
    // the options come before the AS of the body, outside the parameters' parentheses
    int depth = 0;
    for (size_t k = from; k + 1 < toks.size(); ++k) {
        const std::string_view w = text.substr(toks[k].Pos, toks[k].Len);
        if (toks[k].Kind == TTok::Symbol) {
            if (w == "(") ++depth;
            if (w == ")") --depth;
            continue;
        }
        if (depth != 0 || toks[k].Kind != TTok::Word) continue;
        if (IsWord(w, "AS")) return false;
        if (IsWord(w, "SCHEMABINDING")) return true;
    }
    return false;
}

// Refuses a drop while another schema-bound view or function names the object; each module's text
// is re-read for its references, and the message puts dbo. before the name.
void TRunner::CheckNotBound(TDatabase& db, const std::string& name, const char* what) {
    for (const auto* list : {&db.Schema.Views, &db.Schema.Functions})
        for (const auto& m : *list) {
            if (SameName(m.Name, name) || !m.SchemaBound) continue;
            for (const auto& ref : sandbox::ReadObjectNames(m.Body.Text))
                if (SameName(ref, name))
                    throw Err(3729, 16, 1,
                              std::string("Cannot DROP ") + what + " '" + "dbo." + name +
                                  "' because it is being referenced by object '" + m.Name + "'.");
        }
}

}  // namespace qm::sandbox::tsql
