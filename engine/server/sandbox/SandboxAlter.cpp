// ALTER TABLE of the T-SQL executor.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

// Parsing happens here and the work is deferred: each ALTER TABLE form returns a Do lambda that
// looks the table up only when it runs. ALTER VIEW, PROC, PROCEDURE, FUNCTION and TRIGGER are
// handed to CreateModule instead.
TStmt TRunner::Alter() {
    // Steps past ALTER, so the next token is the object kind.
    ++P;
    // CreateModule starts at the kind keyword, which has not been consumed.
    if (IsKw(Tok(), "VIEW") || IsKw(Tok(), "PROC") || IsKw(Tok(), "PROCEDURE") || IsKw(Tok(), "FUNCTION") ||
        IsKw(Tok(), "TRIGGER"))
        return CreateModule();
    ExpectKw("TABLE");
    TObjName name = ObjName();
    // WITH NOCHECK leaves the rows unchecked: the foreign keys it adds are not trusted.
    bool withNoCheck = false, withCheck = false;
    // WITH must be followed by NOCHECK or CHECK. Without WITH, both flags stay false. So a plain
    // CHECK CONSTRAINT below re-enables keys without re-checking them.
    if (AcceptKw("WITH")) {
        withNoCheck = AcceptKw("NOCHECK");
        if (!withNoCheck) ExpectKw("CHECK");
        withCheck = !withNoCheck;
    }
    // ADD DEFAULT ... FOR c is an unnamed constraint, not a column named DEFAULT.
    if (IsKw(Tok(), "ADD") && !IsConstraintStart(Tok(1)) && !IsKw(Tok(1), "DEFAULT")) {
        // ADD followed by something other than a constraint start or DEFAULT is a column list, for
        // example "ADD c int, d int". P is left on the first column name.
        ++P;
        return AddColumns(std::move(name));
    }
    // Only DROP COLUMN goes here. DROP CONSTRAINT is handled further down.
    if (IsKw(Tok(), "DROP") && IsKw(Tok(1), "COLUMN")) {
        P += 2;
        return DropColumns(std::move(name));
    }
    // ALTER COLUMN changes the type and nullability of a single column.
    if (IsKw(Tok(), "ALTER") && IsKw(Tok(1), "COLUMN")) {
        P += 2;
        return AlterColumn(std::move(name));
    }
    // Any other ADD is one or more comma-separated table constraints.
    if (AcceptKw("ADD")) {
        std::vector<TConstraintDef> defs;
        do defs.push_back(TableConstraint(false));
        while (AcceptSym(","));
        // When Loops is zero at parse time, the lambda moves the parsed list out on its first run.
        // Otherwise it copies the list on every run, so each run starts from what was parsed.
        return Do([this, name = std::move(name), defs0 = std::move(defs), withNoCheck, once = Loops == 0]() mutable {
            std::vector<TConstraintDef> defs = once ? std::move(defs0) : defs0;
            TDatabase* db = DbOf(name);
            // The table is resolved at run time. A missing database or table raises error 4902
            // through AlterMissing.
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            // Touch is called before the first change to the schema.
            Touch(*db);
            for (auto& k : defs) {
                // Comparing the foreign-key count before and after AddConstraint shows whether
                // this definition added a key. Unique, check and default constraints leave the
                // count alone and are not checked against rows.
                const size_t before = db->Schema.Tables[static_cast<size_t>(ti)].ForeignKeys.size();
                AddConstraint(*db, ti, k);
                auto& fks = db->Schema.Tables[static_cast<size_t>(ti)].ForeignKeys;
                if (fks.size() == before) continue;
                // The key just added sits at the back of the list and takes its trust from WITH
                // NOCHECK.
                fks.back().NotTrusted = withNoCheck;
                // A new key checks the rows there are, unless WITH NOCHECK; a
                // key its rows break is not added.
                if (withNoCheck || S.LoadingFile) continue;
                // If a row breaks the new key, the key is removed from both the object list and
                // the table before the error propagates. Constraints added earlier in the same
                // list stay.
                try {
                    CheckForeignKey(*db, ti, fks.back(), db->TableData(ti).Rows(), "ALTER TABLE");
                } catch (const TSqlError&) {
                    db->RemoveObject(fks.back().Name);
                    db->Schema.Tables[static_cast<size_t>(ti)].ForeignKeys.pop_back();
                    throw;
                }
            }
            return;
        });
    }
    // Either CONSTRAINT ALL or a comma-separated list of names. NOCHECK disables; CHECK enables.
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
        // withCheck is true only for WITH CHECK. Every named constraint must exist among the
        // table's foreign keys or checks, otherwise error 4917 is raised before anything changes.
        return Do([this, name, names = std::move(names), all, disable, withCheck]() mutable {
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
            // pick selects every constraint under ALL, otherwise those whose names match by
            // SameName.
            auto pick = [&](const std::string& n) {
                return all || std::any_of(names.begin(), names.end(), [&](auto& x) { return SameName(x, n); });
            };
            // WITH CHECK CHECK CONSTRAINT: the keys enabled must hold for every row first
            if (!disable && withCheck)
                for (const auto& fk : t.ForeignKeys)
                    if (pick(fk.Name)) CheckForeignKey(*db, ti, fk, db->TableData(ti).Rows(), "ALTER TABLE");
            // The row checks above come before Touch, so a failing key leaves every flag as it
            // was. The writes then go through tt, which is read again from the schema.
            Touch(*db);
            schema::Table& tt = db->Schema.Tables[static_cast<size_t>(ti)];
            // Disabling leaves a key untrusted; only WITH CHECK checks the rows again.
            for (auto& fk : tt.ForeignKeys)
                if (pick(fk.Name)) {
                    // NOCHECK gives Disabled and NotTrusted. CHECK alone gives enabled with trust
                    // unchanged. WITH CHECK CHECK gives enabled and trusted, after the rows
                    // passed.
                    fk.Disabled = disable;
                    if (disable)
                        fk.NotTrusted = true;
                    else if (withCheck)
                        fk.NotTrusted = false;
                }
            // Check constraints carry no trust flag; only Disabled is switched.
            for (auto& ck : tt.Checks)
                if (pick(ck.Name)) ck.Disabled = disable;
            return;
        });
    }
    // Drops exactly one constraint per statement.
    if (AcceptKw("DROP")) {
        ExpectKw("CONSTRAINT");
        const std::string cname = NamePart();
        return Do([this, name, cname]() mutable {
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            DropConstraint(*db, ti, cname);
            return;
        });
    }
    SyntaxError();
}

// With no database resolved, the message names "master".
TSqlError TRunner::AlterMissing(const TObjName& name, TDatabase* db) {
    return Err(4902, 16, 1,
               "Cannot alter table '" + name.Name() + "' because this table does not exist in database '" +
                   (db ? db->Schema.Name : std::string("master")) + "'.");
}

// The name must be a registered object whose Parent is this table's folded name, otherwise error
// 3728. Dropping the primary key is refused with error 3725 while any other table has a foreign
// key to this table. Self-references do not block it.
void TRunner::DropConstraint(TDatabase& db, int ti, const std::string& cname) {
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
    // Only now does anything change. The name is removed from whichever constraint list holds it.
    Touch(db);
    schema::Table& tt = db.Schema.Tables[static_cast<size_t>(ti)];
    if (tt.PrimaryKey && SameName(tt.PrimaryKey->Name, cname)) tt.PrimaryKey.reset();
    std::erase_if(tt.UniqueKeys, [&](auto& k) { return SameName(k.Name, cname); });
    std::erase_if(tt.ForeignKeys, [&](auto& k) { return SameName(k.Name, cname); });
    std::erase_if(tt.Checks, [&](auto& k) { return SameName(k.Name, cname); });
    // A default constraint lives on its column. Clearing its name and text removes it.
    for (auto& c : tt.Columns)
        if (SameName(c.DefaultName, cname)) {
            c.DefaultName.clear();
            c.DefaultText.clear();
        }
    // Keys is indexed by folded constraint name.
    db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(cname));
    db.RemoveObject(cname);
}

// ALTER TABLE t ADD column [, column | constraint ...]: the rows get NULL, or
// the default when the column takes no NULL or says WITH VALUES.
TStmt TRunner::AddColumns(TObjName name) {
    // ColumnDef receives the constraints list along with each column.
    schema::Table scratch;
    std::vector<schema::Column> columns;
    std::vector<TConstraintDef> constraints;
    // Each comma-separated item is either a table constraint or a column definition, in any order.
    do {
        if (IsConstraintStart(Tok())) {
            constraints.push_back(TableConstraint(false));
            continue;
        }
        bool given = false;
        columns.push_back(ColumnDef(scratch, constraints, given));
    } while (AcceptSym(","));
    // All checks and the new values are worked out before Touch, so a failed check leaves table
    // and rows unchanged.
    return Do([this, name, columns, constraints] {
        TDatabase* db = DbOf(name);
        const int ti = db ? db->FindTable(name.Name()) : -1;
        if (ti < 0) throw AlterMissing(name, db);
        const schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
        const size_t rowCount = db->TableData(ti).Rows().size();
        // identity records whether the table already has an identity column, so that a second one
        // is refused with error 2744.
        bool identity = std::any_of(t.Columns.begin(), t.Columns.end(), [](auto& c) { return c.Identity; });
        std::vector<schema::Column> added = columns;
        std::vector<const TConstraintDef*> defaults(added.size(), nullptr);
        for (size_t i = 0; i < added.size(); ++i) {
            schema::Column& c = added[i];
            // A name clashing with an existing column, or with a column added earlier in this
            // list, raises error 2705.
            bool twice = ColumnIndex(t, c.Name) >= 0;
            for (size_t j = 0; j < i; ++j) twice = twice || SameName(added[j].Name, c.Name);
            if (twice)
                throw Err(2705, 16, 4,
                          "Column names in each table must be unique. Column name '" + c.Name + "' in table '" +
                              t.Name + "' is specified more than once.");
            // A column's default is a Default constraint whose ForColumn matches its name. The
            // last one listed wins.
            for (const auto& k : constraints)
                if (k.Kind == TConstraintDef::Default && SameName(k.ForColumn, c.Name)) defaults[i] = &k;
            if (c.Identity) {
                if (identity)
                    throw Err(2744, 16, 2,
                              "Multiple identity columns specified for table '" + t.Name +
                                  "'. Only one identity column per table is allowed.");
                identity = true;
            }
            // A NOT NULL column with no default is refused only when the table has rows. Identity,
            // computed and timestamp columns are exempt.
            if (!c.AllowNulls && !defaults[i] && !c.Identity && !c.IsComputed &&
                !SameName(c.PhysicalDatatype, "timestamp") && rowCount > 0)
                throw Err(4901, 16, 1,
                          "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT "
                          "definition specified, or the column being added is an identity or timestamp column, or "
                          "alternatively if none of the previous conditions are satisfied the table must be empty to "
                          "allow addition of this column. Column '" +
                              c.Name + "' cannot be added to non-empty table '" + t.Name +
                              "' because it does not satisfy these conditions.");
            // Character columns without COLLATE take the database's collation.
            if (IsCharType(ColumnType(c).Base) && c.Collation.empty() && !c.IsComputed)
                c.Collation = db->Schema.Collation;
        }
        // the new values of every row, worked out before anything changes
        std::vector<std::vector<TValue>> values(added.size());
        TTableData& data = db->TableData(ti);
        // The identity counter is worked on a copy. For example, seed 1, increment 1, IdentityUsed
        // false and 3 rows give 1, 2, 3 and leave the copy at 3.
        int64_t identityValue = data.IdentityCurrent;
        bool identityUsed = data.IdentityUsed;
        for (size_t i = 0; i < added.size(); ++i) {
            const schema::Column& c = added[i];
            const TSqlType type = ColumnType(c);
            TValue fill;
            // The default expression is evaluated once and converted to the column type, so every
            // row gets the same value. The default is used only for NOT NULL columns or with WITH
            // VALUES; otherwise rows keep a default-constructed TValue.
            if (defaults[i] && (!c.AllowNulls || defaults[i]->WithValues))
                fill = Convert(Eval(*ParseStandalone(defaults[i]->Expression), nullptr), type, false);
            for (size_t r = 0; r < rowCount; ++r) {
                if (c.Identity) {
                    identityValue = identityUsed ? identityValue + c.IdentityIncrement : c.IdentitySeed;
                    identityUsed = true;
                    values[i].push_back(Convert(TValue::MakeInt(identityValue, TBase::BigInt), type, false));
                } else {
                    values[i].push_back(c.IsComputed ? TValue() : fill);
                }
            }
        }
        // Columns are appended in list order. Each row then gets its new values in the same order,
        // which keeps row positions matching the columns.
        Touch(*db);
        schema::Table& live = db->Schema.Tables[static_cast<size_t>(ti)];
        for (auto& c : added) live.Columns.push_back(std::move(c));
        TRowList& rows = db->TableData(ti).MutableRows();
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t i = 0; i < values.size(); ++i) rows[r].push_back(std::move(values[i][r]));
        // The counter is stored back only when the table has an identity column.
        if (identity) {
            db->TableData(ti).IdentityCurrent = identityValue;
            db->TableData(ti).IdentityUsed = identityUsed;
        }
        // Constraints are added after their columns exist, from a copy, so the captured list is
        // unchanged for a later run.
        std::vector<TConstraintDef> defs = constraints;
        for (auto& k : defs) AddConstraint(*db, ti, k);
    });
}

// Looks for the first dependent in this order: primary key, unique keys, indexes, this table's
// foreign keys, any table's foreign key referencing the column, then the column's default. It
// raises error 5074 naming that dependent.
void TRunner::CheckNoDependents(TDatabase& db, int ti, int ci) {
    const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    const std::string& column = t.Columns[static_cast<size_t>(ci)].Name;
    auto uses = [&](const std::vector<schema::IndexColumn>& cols) {
        return std::any_of(cols.begin(), cols.end(), [&](auto& c) { return SameName(c.Name, column); });
    };
    auto names = [&](const std::vector<std::string>& cols) {
        return std::any_of(cols.begin(), cols.end(), [&](auto& c) { return SameName(c, column); });
    };
    std::string dependent;
    if (t.PrimaryKey && uses(t.PrimaryKey->Columns)) dependent = t.PrimaryKey->Name;
    for (const auto& k : t.UniqueKeys)
        if (dependent.empty() && uses(k.Columns)) dependent = k.Name;
    for (const auto& ix : t.Indexes)
        if (dependent.empty() && uses(ix.Columns)) dependent = ix.Name;
    for (const auto& fk : t.ForeignKeys)
        if (dependent.empty() && names(fk.Columns)) dependent = fk.Name;
    for (const auto& other : db.Schema.Tables)
        for (const auto& fk : other.ForeignKeys)
            if (dependent.empty() && SameName(fk.RefTable, t.Name) && names(fk.RefColumns)) dependent = fk.Name;
    if (dependent.empty()) dependent = t.Columns[static_cast<size_t>(ci)].DefaultName;
    if (!dependent.empty())
        throw Err(5074, 16, 1, "The object '" + dependent + "' is dependent on column '" + column + "'.");
}

// ALTER TABLE t DROP COLUMN c [, c ...]
TStmt TRunner::DropColumns(TObjName name) {
    // Names are parsed now. Their existence is checked when the statement runs.
    std::vector<std::string> names;
    do names.push_back(NamePart());
    while (AcceptSym(","));
    return Do([this, name, names] {
        TDatabase* db = DbOf(name);
        const int ti = db ? db->FindTable(name.Name()) : -1;
        if (ti < 0) throw AlterMissing(name, db);
        const schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
        // drop marks columns by position. A name listed twice marks the same column twice.
        std::vector<bool> drop(t.Columns.size(), false);
        for (const auto& n : names) {
            // A missing column raises error 4924. A column with a dependent raises error 5074
            // through CheckNoDependents.
            const int ci = ColumnIndex(t, n);
            if (ci < 0)
                throw Err(4924, 16, 1,
                          "ALTER TABLE DROP COLUMN failed because column '" + n + "' does not exist in table '" +
                              t.Name + "'.");
            CheckNoDependents(*db, ti, ci);
            drop[static_cast<size_t>(ci)] = true;
        }
        // When every column is marked, error 4923 is raised. The message names the last column
        // listed.
        if (std::find(drop.begin(), drop.end(), false) == drop.end())
            throw Err(4923, 16, 1,
                      "ALTER TABLE DROP COLUMN failed because '" + names.back() +
                          "' is the only data column in table '" + t.Name +
                          "'. A table must have at least one data column.");
        Touch(*db);
        // Rows and columns are erased with the same mask, so values stay under their columns.
        for (auto& row : db->TableData(ti).MutableRows()) EraseMarked(row, drop);
        EraseMarked(db->Schema.Tables[static_cast<size_t>(ti)].Columns, drop);
        // Keys is cleared after the positions shift.
        db->Data[static_cast<size_t>(ti)].Keys.clear();
    });
}

// ALTER TABLE t ALTER COLUMN c type [COLLATE name] [NULL | NOT NULL]: the
// stored values are converted, or the statement fails as their conversion does.
TStmt TRunner::AlterColumn(TObjName name) {
    // The type's spelling is read before TypeSpec consumes it, so that "sysname" can be kept as
    // the column's type name.
    const std::string column = NamePart();
    const std::string typeName =
        FoldName(Raw(Tok()).empty() ? "" : (Tok().Kind == TTok::Word ? std::string(Raw(Tok())) : Tok().Value));
    const TSqlType type = TypeSpec();
    std::string collation;
    if (AcceptKw("COLLATE")) collation = NamePart();
    // Without NULL or NOT NULL, the column allows nulls.
    bool allowNulls = true;
    if (AcceptKw("NULL")) {
        allowNulls = true;
    } else if (IsKw(Tok(), "NOT") && IsKw(Tok(1), "NULL")) {
        P += 2;
        allowNulls = false;
    }
    return Do([this, name, column, typeName, type, collation, allowNulls] {
        TDatabase* db = DbOf(name);
        const int ti = db ? db->FindTable(name.Name()) : -1;
        if (ti < 0) throw AlterMissing(name, db);
        const schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
        const int ci = ColumnIndex(t, column);
        if (ci < 0)
            throw Err(4924, 16, 1,
                      "ALTER TABLE ALTER COLUMN failed because column '" + column + "' does not exist in table '" +
                          t.Name + "'.");
        const schema::Column& old = t.Columns[static_cast<size_t>(ci)];
        // Computed, identity and timestamp columns are refused with error 4928.
        if (old.IsComputed || old.Identity || SameName(old.PhysicalDatatype, "timestamp"))
            throw Err(4928, 16, 1,
                      "Cannot alter column '" + old.Name + "' because it is '" +
                          (old.IsComputed ? std::string("COMPUTED")
                           : old.Identity ? "IDENTITY"
                                          : "TIMESTAMP") +
                          "'.");
        CheckNoDependents(*db, ti, ci);
        const auto& rows = db->TableData(ti).Rows();
        std::vector<TValue> converted;
        converted.reserve(rows.size());
        // Every value is converted first. A conversion error, or a NULL into a NOT NULL column
        // (error 515), fails the statement before anything changes.
        for (const auto& row : rows) {
            converted.push_back(Convert(row[static_cast<size_t>(ci)], type, false));
            if (converted.back().Null && !allowNulls)
                throw Err(515, 16, 2,
                          "Cannot insert the value NULL into column '" + old.Name + "', table '" +
                              FullName(*db, t.Name) + "'; column does not allow nulls. UPDATE fails.");
        }
        Touch(*db);
        schema::Column& c = db->Schema.Tables[static_cast<size_t>(ti)].Columns[static_cast<size_t>(ci)];
        const bool wasChar = IsCharType(ColumnType(c).Base);
        // sysname keeps its name; any other type is named from its base type.
        SetColumnType(c, SameName(typeName, "sysname") ? "sysname" : TypeName(type.Base), type);
        c.AllowNulls = allowNulls;
        // Non-character types lose the collation. An explicit COLLATE wins. A column that becomes
        // character, or had no collation, takes the database's. A character column keeps its own.
        if (!IsCharType(type.Base))
            c.Collation.clear();
        else if (!collation.empty())
            c.Collation = collation;
        else if (!wasChar || c.Collation.empty())
            c.Collation = db->Schema.Collation;
        TRowList& live = db->TableData(ti).MutableRows();
        // converted holds one value per row in row order, so index r matches live[r].
        for (size_t r = 0; r < live.size(); ++r) live[r][static_cast<size_t>(ci)] = std::move(converted[r]);
        db->Data[static_cast<size_t>(ti)].Keys.clear();
    });
}

}  // namespace qm::sandbox::tsql
