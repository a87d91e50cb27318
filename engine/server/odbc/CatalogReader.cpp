#include "engine/server/odbc/CatalogReader.h"

#include <algorithm>
#include <map>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/Scripter.h"
#include "engine/server/scripting/SqlText.h"

namespace qm::odbc {

namespace {

const std::string& Str(const TRow& r, size_t i) {
    static const std::string empty;
    return (i < r.size() && r[i]) ? *r[i] : empty;
}

std::string Trimmed(const TRow& r, size_t i) {
    return Trim(Str(r, i));
}

int64_t Int(const TRow& r, size_t i, int64_t fallback = 0) {
    const std::string s = Trimmed(r, i);
    if (s.empty()) return fallback;
    try {
        // Numeric results (IDENT_SEED) may come as "1" or "1.0".
        return static_cast<int64_t>(std::stoll(s));
    } catch (...) {
        return fallback;
    }
}

bool Bool(const TRow& r, size_t i) {
    return Int(r, i) != 0;
}

std::string Id(int64_t id) {
    return std::to_string(id);
}

const char* XTypes(TObjectClass kind) {
    switch (kind) {
        case TObjectClass::Table: return "N'U'";
        case TObjectClass::View: return "N'V'";
        case TObjectClass::Procedure: return "N'P'";
        case TObjectClass::Function: return "N'FN', N'IF', N'TF'";
    }
    return "N''";
}

// Object texts are stored in syscomments in pieces of up to 4,000 characters;
// a definition is the pieces of one (id, number) in colid order.
using TTexts = std::map<std::pair<int64_t, int64_t>, std::string>;

TTexts ReadTexts(const TRows& rows) {
    TTexts texts;
    for (const auto& r : rows) {
        auto& t = texts[{Int(r, 0), Int(r, 1)}];
        // An encrypted definition cannot be read back: leave it empty.
        if (Bool(r, 4)) continue;
        t += Str(r, 3);
    }
    return texts;
}

std::string TextOf(const TTexts& texts, int64_t id, int64_t number = 0) {
    auto it = texts.find({id, number});
    return it == texts.end() ? std::string() : it->second;
}

const char* Privilege(int64_t action) {
    switch (action) {
        case 193: return "SELECT";
        case 195: return "INSERT";
        case 196: return "DELETE";
        case 197: return "UPDATE";
        case 26: return "REFERENCES";
        case 224: return "EXECUTE";
    }
    return nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TColumnBitmap ParseColumnBitmap(const std::string& hexText) {
    TColumnBitmap r;
    std::string hex = Trim(hexText);
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    std::vector<int> bits;
    bool all = false;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        const int byte = hi * 16 + lo;
        for (int b = 0; b < 8; ++b) {
            if (!(byte & (1 << b))) continue;
            const int n = static_cast<int>(i / 2) * 8 + b;
            if (n == 0)
                all = true;
            else
                bits.push_back(n);
        }
    }
    if (bits.empty()) return r;  // no bits, or bit 0 alone: the whole object
    r.AllColumns = all;
    r.ColumnIds = std::move(bits);
    return r;
}

std::vector<std::string> TCatalogReader::Databases() {
    std::vector<std::string> names;
    for (const auto& r : Q_.Query("/*quillmere:databases*/ select name from master.dbo.sysdatabases order by name"))
        names.push_back(Str(r, 0));
    return names;
}

void TCatalogReader::DatabaseProperties(schema::Database& db) {
    static const char* const props[] = {
        "Collation",
        "IsAutoClose",
        "Updateability",
        "UserAccess",
        "IsAutoShrink",
        "IsAutoUpdateStatistics",
        "IsRecursiveTriggersEnabled",
        "IsAutoCreateStatistics",
        "IsTornPageDetectionEnabled",
        "Recovery",
        "IsQuotedIdentifiersEnabled",
        "IsCloseCursorsOnCommitEnabled",
    };
    std::string sql = "/*quillmere:database*/ select ";
    const std::string name = QuoteNString(db.Name);
    bool first = true;
    for (const char* p : props) {
        if (!first) sql += ", ";
        first = false;
        sql += "convert(nvarchar(128), DATABASEPROPERTYEX(" + name + ", N'" + p + "'))";
    }
    const TRows rows = Q_.Query(sql);
    if (rows.empty()) throw EServerError("[Quillmere]The database '" + db.Name + "' was not found.");
    const TRow& r = rows.front();
    // A database that does not exist answers with NULLs.
    if (!r.empty() && !r[0] && !r[2]) throw EServerError("[Quillmere]The database '" + db.Name + "' was not found.");
    db.Collation = Trimmed(r, 0);
    const std::string updateability = UpperCase(Trimmed(r, 2));
    const std::string access = UpperCase(Trimmed(r, 3));
    const std::string recovery = UpperCase(Trimmed(r, 9));
    auto set = [&](DBOptionId id, bool v) {
        db.Options[static_cast<size_t>(id)] = v;
    };
    set(DBOptionId::AutoClose, Bool(r, 1));
    set(DBOptionId::ReadOnly, updateability == "READ_ONLY");
    set(DBOptionId::DBOUseOnly, access == "RESTRICTED_USER");
    set(DBOptionId::AutoShrink, Bool(r, 4));
    set(DBOptionId::AutoUpdateStat, Bool(r, 5));
    set(DBOptionId::SingleUser, access == "SINGLE_USER");
    set(DBOptionId::RecursiveTriggers, Bool(r, 6));
    set(DBOptionId::AutoCreateStat, Bool(r, 7));
    set(DBOptionId::TornPageDetection, Bool(r, 8));
    // The two recovery options of SQL Server 7 became the recovery model.
    set(DBOptionId::TruncateLogOnCheckpoint, recovery == "SIMPLE");
    set(DBOptionId::SelectIntoBulkCopy, recovery == "SIMPLE" || recovery == "BULK_LOGGED");
    set(DBOptionId::QuoteDelimiter, Bool(r, 10));
    set(DBOptionId::CursorCloseOnCommit, Bool(r, 11));
}

std::vector<TCatalogEntry> TCatalogReader::Objects(TObjectClass kind) {
    const std::string sql = std::string(
                                "/*quillmere:objects*/ select o.id, o.name, u.name, o.xtype, "
                                "OBJECTPROPERTY(o.id, N'IsMSShipped'), o.status "
                                "from dbo.sysobjects o left join dbo.sysusers u on u.uid = o.uid "
                                "where o.xtype in (") +
                            XTypes(kind) + ") order by o.name, u.name";
    return Entries(sql);
}

schema::Table TCatalogReader::Table(const TCatalogEntry& entry) {
    const std::string id = Id(entry.Id);
    schema::Table t;
    t.Owner = entry.Owner;
    t.Name = entry.Name;
    t.SystemObject = entry.SystemObject;

    const TTexts texts = ReadTexts(
        Q_.Query("/*quillmere:texts*/ select m.id, m.number, m.colid, m.text, m.encrypted from dbo.syscomments m "
                 "where m.id = " +
                 id + " or m.id in (select o.id from dbo.sysobjects o where o.parent_obj = " + id +
                 ") order by m.id, m.number, m.colid"));

    // Columns, with the base type behind user-defined types and their bound
    // default and rule.
    const TRows columns = Q_.Query(
        "/*quillmere:columns*/ select c.colid, c.name, t.name, bt.name, c.length, c.xprec, c.xscale, "
        "c.isnullable, COLUMNPROPERTY(c.id, c.name, N'IsIdentity'), "
        "IDENT_SEED(quotename(u.name) + N'.' + quotename(o.name)), "
        "IDENT_INCR(quotename(u.name) + N'.' + quotename(o.name)), "
        "COLUMNPROPERTY(c.id, c.name, N'IsIdNotForRepl'), c.iscomputed, "
        "COLUMNPROPERTY(c.id, c.name, N'IsRowGuidCol'), c.collation, "
        "d.id, d.name, OBJECTPROPERTY(d.id, N'IsDefaultCnst'), du.name, r.name, ru.name, "
        "COLUMNPROPERTY(c.id, c.name, N'IsFulltextIndexed') "
        "from dbo.syscolumns c join dbo.sysobjects o on o.id = c.id "
        "left join dbo.sysusers u on u.uid = o.uid "
        "join dbo.systypes t on t.xusertype = c.xusertype "
        "left join dbo.systypes bt on bt.xusertype = t.xtype "
        "left join dbo.sysobjects d on d.id = c.cdefault left join dbo.sysusers du on du.uid = d.uid "
        "left join dbo.sysobjects r on r.id = c.domain left join dbo.sysusers ru on ru.uid = r.uid "
        "where c.id = " +
        id + " order by c.colid");
    std::vector<std::string> columnsById;
    bool hasLob = false;
    for (const auto& r : columns) {
        schema::Column c;
        const int64_t colid = Int(r, 0);
        c.Name = Str(r, 1);
        c.Datatype = Str(r, 2);
        c.PhysicalDatatype = Trimmed(r, 3).empty() ? c.Datatype : Str(r, 3);
        c.Length = static_cast<int32_t>(Int(r, 4));
        c.NumericPrecision = static_cast<int32_t>(Int(r, 5));
        c.NumericScale = static_cast<int32_t>(Int(r, 6));
        c.AllowNulls = Bool(r, 7);
        c.Identity = Bool(r, 8);
        if (c.Identity) {
            c.IdentitySeed = Int(r, 9, 1);
            c.IdentityIncrement = Int(r, 10, 1);
            c.NotForRepl = Bool(r, 11);
        }
        c.IsComputed = Bool(r, 12);
        if (c.IsComputed) c.ComputedText = TextOf(texts, entry.Id, colid);
        c.IsRowGuidCol = Bool(r, 13);
        c.Collation = Trimmed(r, 14);
        if (r.size() > 15 && r[15]) {
            if (Bool(r, 17)) {
                c.DefaultName = Str(r, 16);
                c.DefaultText = TextOf(texts, Int(r, 15));
            } else {
                c.BoundDefault = Str(r, 16);
                c.BoundDefaultOwner = Str(r, 18);
            }
        }
        c.Rule = Str(r, 19);
        c.RuleOwner = c.Rule.empty() ? std::string() : Str(r, 20);
        c.FullTextIndex = Bool(r, 21);
        const std::string base = LowerCase(c.PhysicalDatatype);
        if (!c.IsComputed && (base == "text" || base == "ntext" || base == "image")) hasLob = true;
        if (colid > 0) {
            if (columnsById.size() <= static_cast<size_t>(colid)) columnsById.resize(static_cast<size_t>(colid) + 1);
            columnsById[static_cast<size_t>(colid)] = c.Name;
        }
        t.Columns.push_back(std::move(c));
    }

    // The table's own filegroup (heap or clustered index) and that of its text/image data.
    std::string lobGroup;
    for (const auto& r : Q_.Query("/*quillmere:storage*/ select i.indid, g.groupname from dbo.sysindexes i "
                                  "left join dbo.sysfilegroups g on g.groupid = i.groupid "
                                  "where i.id = " +
                                  id + " and i.indid in (0, 1, 255)")) {
        const int64_t indid = Int(r, 0);
        if ((indid == 0 || indid == 1) && !Trimmed(r, 1).empty()) t.FileGroup = Str(r, 1);
        if (indid == 255) lobGroup = Str(r, 1);
    }
    if (hasLob) t.TextImageFileGroup = lobGroup.empty() ? t.FileGroup : lobGroup;

    // PRIMARY KEY and UNIQUE constraints, one row per key column.
    for (const auto& r :
         Q_.Query("/*quillmere:keys*/ select k.name, k.xtype, INDEXPROPERTY(i.id, i.name, N'IsClustered'), "
                  "i.OrigFillFactor, g.groupname, col_name(ik.id, ik.colid), "
                  "INDEXKEY_PROPERTY(i.id, i.indid, ik.keyno, N'IsDescending'), ik.keyno "
                  "from dbo.sysobjects k join dbo.sysindexes i on i.id = k.parent_obj and i.name = k.name "
                  "join dbo.sysindexkeys ik on ik.id = i.id and ik.indid = i.indid "
                  "left join dbo.sysfilegroups g on g.groupid = i.groupid "
                  "where k.parent_obj = " +
                  id + " and k.xtype in (N'PK', N'UQ') order by k.name, ik.keyno")) {
        const bool primary = Trimmed(r, 1) == "PK";
        schema::KeyConstraint* k = nullptr;
        if (primary) {
            if (!t.PrimaryKey) t.PrimaryKey.emplace();
            k = &*t.PrimaryKey;
        } else {
            if (t.UniqueKeys.empty() || t.UniqueKeys.back().Name != Str(r, 0)) t.UniqueKeys.emplace_back();
            k = &t.UniqueKeys.back();
        }
        if (k->Columns.empty()) {
            k->Name = Str(r, 0);
            k->Primary = primary;
            k->Clustered = Bool(r, 2);
            k->FillFactor = static_cast<int>(Int(r, 3));
            k->FileGroup = Trimmed(r, 4).empty() ? t.FileGroup : Str(r, 4);
        }
        k->Columns.push_back({Str(r, 5), Bool(r, 6)});
    }

    // Plain indexes: not statistics, not hypothetical, not behind a constraint.
    for (const auto& r :
         Q_.Query("/*quillmere:indexes*/ select i.name, INDEXPROPERTY(i.id, i.name, N'IsUnique'), "
                  "INDEXPROPERTY(i.id, i.name, N'IsClustered'), i.OrigFillFactor, g.groupname, "
                  "col_name(ik.id, ik.colid), INDEXKEY_PROPERTY(i.id, i.indid, ik.keyno, N'IsDescending'), ik.keyno "
                  "from dbo.sysindexes i join dbo.sysindexkeys ik on ik.id = i.id and ik.indid = i.indid "
                  "left join dbo.sysfilegroups g on g.groupid = i.groupid "
                  "where i.id = " +
                  id +
                  " and i.indid between 1 and 254 "
                  "and isnull(INDEXPROPERTY(i.id, i.name, N'IsStatistics'), 0) = 0 "
                  "and isnull(INDEXPROPERTY(i.id, i.name, N'IsAutoStatistics'), 0) = 0 "
                  "and isnull(INDEXPROPERTY(i.id, i.name, N'IsHypothetical'), 0) = 0 "
                  "and not exists (select * from dbo.sysobjects k where k.parent_obj = i.id and k.name = i.name "
                  "and k.xtype in (N'PK', N'UQ')) order by i.name, ik.keyno")) {
        if (t.Indexes.empty() || t.Indexes.back().Name != Str(r, 0)) {
            schema::Index ix;
            ix.Name = Str(r, 0);
            ix.Unique = Bool(r, 1);
            ix.Clustered = Bool(r, 2);
            ix.FillFactor = static_cast<int>(Int(r, 3));
            ix.FileGroup = Trimmed(r, 4).empty() ? t.FileGroup : Str(r, 4);
            t.Indexes.push_back(std::move(ix));
        }
        t.Indexes.back().Columns.push_back({Str(r, 5), Bool(r, 6)});
    }

    // Foreign keys, one row per column pair.
    for (const auto& r :
         Q_.Query("/*quillmere:foreignkeys*/ select f.name, col_name(fk.fkeyid, fk.fkey), ru.name, ro.name, "
                  "col_name(fk.rkeyid, fk.rkey), OBJECTPROPERTY(f.id, N'CnstIsDeleteCascade'), "
                  "OBJECTPROPERTY(f.id, N'CnstIsUpdateCascade'), OBJECTPROPERTY(f.id, N'CnstIsNotRepl'), "
                  "OBJECTPROPERTY(f.id, N'CnstIsDisabled'), fk.keyno, OBJECTPROPERTY(f.id, N'CnstIsNotTrusted') "
                  "from dbo.sysobjects f join dbo.sysforeignkeys fk on fk.constid = f.id "
                  "join dbo.sysobjects ro on ro.id = fk.rkeyid left join dbo.sysusers ru on ru.uid = ro.uid "
                  "where f.parent_obj = " +
                  id + " and f.xtype = N'F' order by f.name, fk.keyno")) {
        if (t.ForeignKeys.empty() || t.ForeignKeys.back().Name != Str(r, 0)) {
            schema::ForeignKey fk;
            fk.Name = Str(r, 0);
            fk.RefOwner = Trimmed(r, 2).empty() ? "dbo" : Str(r, 2);
            fk.RefTable = Str(r, 3);
            fk.CascadeDelete = Bool(r, 5);
            fk.CascadeUpdate = Bool(r, 6);
            fk.NotForReplication = Bool(r, 7);
            fk.Disabled = Bool(r, 8);
            fk.NotTrusted = Bool(r, 10) || fk.Disabled;
            t.ForeignKeys.push_back(std::move(fk));
        }
        t.ForeignKeys.back().Columns.push_back(Str(r, 1));
        t.ForeignKeys.back().RefColumns.push_back(Str(r, 4));
    }

    for (const auto& r : Q_.Query("/*quillmere:checks*/ select c.id, c.name, OBJECTPROPERTY(c.id, N'CnstIsNotRepl'), "
                                  "OBJECTPROPERTY(c.id, N'CnstIsDisabled') from dbo.sysobjects c "
                                  "where c.parent_obj = " +
                                  id + " and c.xtype = N'C' order by c.name")) {
        schema::CheckConstraint ck;
        ck.Name = Str(r, 1);
        ck.Expression = TextOf(texts, Int(r, 0));
        ck.NotForReplication = Bool(r, 2);
        ck.Disabled = Bool(r, 3);
        t.Checks.push_back(std::move(ck));
    }

    for (const auto& r :
         Q_.Query("/*quillmere:triggers*/ select t.id, t.name, u.name, OBJECTPROPERTY(t.id, N'ExecIsQuotedIdentOn'), "
                  "OBJECTPROPERTY(t.id, N'ExecIsAnsiNullsOn') from dbo.sysobjects t "
                  "left join dbo.sysusers u on u.uid = t.uid "
                  "where t.parent_obj = " +
                  id + " and t.xtype = N'TR' order by t.name")) {
        schema::Trigger tr;
        tr.Name = Str(r, 1);
        tr.Owner = Trimmed(r, 2).empty() ? t.Owner : Str(r, 2);
        tr.Body.Text = TextOf(texts, Int(r, 0));
        tr.Body.QuotedIdentifier = Bool(r, 3);
        tr.Body.AnsiNulls = Bool(r, 4);
        t.Triggers.push_back(std::move(tr));
    }

    t.Permissions = Permissions(entry.Id, &columnsById);
    return t;
}

std::vector<schema::Permission> TCatalogReader::Permissions(int64_t id, const std::vector<std::string>* knownColumns) {
    std::vector<schema::Permission> perms;
    std::vector<std::string> readColumns;
    for (const auto& r : Q_.Query("/*quillmere:permissions*/ select p.action, p.protecttype, u.name, p.columns "
                                  "from dbo.sysprotects p join dbo.sysusers u on u.uid = p.uid "
                                  "where p.id = " +
                                  Id(id) + " order by u.name, p.protecttype, p.action")) {
        const char* privilege = Privilege(Int(r, 0));
        const int64_t protect = Int(r, 1);
        if (!privilege || protect < 204 || protect > 206) continue;
        schema::Permission p;
        p.Privilege = privilege;
        p.Deny = protect == 206;
        p.WithGrantOption = protect == 204;
        p.Grantee = Str(r, 2);
        const TColumnBitmap bitmap = ParseColumnBitmap(Str(r, 3));
        if (!bitmap.ColumnIds.empty()) {
            // Column names of a view or function are read only when a
            // permission names columns.
            if (!knownColumns) {
                for (const auto& c :
                     Q_.Query("/*quillmere:modulecolumns*/ select c.colid, c.name from dbo.syscolumns c "
                              "where c.id = " +
                              Id(id) + " order by c.colid")) {
                    const int64_t colid = Int(c, 0);
                    if (colid <= 0) continue;
                    if (readColumns.size() <= static_cast<size_t>(colid))
                        readColumns.resize(static_cast<size_t>(colid) + 1);
                    readColumns[static_cast<size_t>(colid)] = Str(c, 1);
                }
                knownColumns = &readColumns;
            }
            const std::vector<std::string>& columnsById = *knownColumns;
            auto named = [&](int n) {
                return n > 0 && static_cast<size_t>(n) < columnsById.size() && !columnsById[n].empty();
            };
            if (bitmap.AllColumns) {
                // Every column but the ones the bitmap names.
                for (size_t n = 1; n < columnsById.size(); ++n) {
                    const bool left = std::find(bitmap.ColumnIds.begin(), bitmap.ColumnIds.end(),
                                                static_cast<int>(n)) != bitmap.ColumnIds.end();
                    if (!left && named(static_cast<int>(n))) p.Columns.push_back(columnsById[n]);
                }
            } else {
                for (int n : bitmap.ColumnIds)
                    if (named(n)) p.Columns.push_back(columnsById[static_cast<size_t>(n)]);
            }
            // A column permission whose columns cannot be named is left out
            // rather than widened to the whole object.
            if (p.Columns.empty()) continue;
        }
        perms.push_back(std::move(p));
    }
    return perms;
}

std::vector<TCatalogEntry> TCatalogReader::Entries(const std::string& sql) {
    std::vector<TCatalogEntry> entries;
    for (const auto& r : Q_.Query(sql)) {
        TCatalogEntry e;
        e.Id = Int(r, 0);
        e.Name = Str(r, 1);
        e.Owner = Trimmed(r, 2).empty() ? "dbo" : Str(r, 2);
        e.XType = Trimmed(r, 3);
        // Objects shipped with the server carry the IsMSShipped property or
        // the high bit of status (SQL Server 2000 marks dtproperties that way).
        const int64_t status = Int(r, 5);
        e.SystemObject = Bool(r, 4) || status < 0 || (status & 0x80000000LL) != 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<TCatalogEntry> TCatalogReader::ReferencingTables(const TCatalogEntry& table) {
    return Entries(
        "/*quillmere:referencingtables*/ select distinct o.id, o.name, u.name, o.xtype, "
        "OBJECTPROPERTY(o.id, N'IsMSShipped'), o.status "
        "from dbo.sysforeignkeys fk join dbo.sysobjects o on o.id = fk.fkeyid "
        "left join dbo.sysusers u on u.uid = o.uid where fk.rkeyid = " +
        Id(table.Id) + " order by o.name");
}

std::vector<TCatalogEntry> TCatalogReader::BoundViews(const TCatalogEntry& table) {
    return Entries(
        "/*quillmere:boundviews*/ select distinct v.id, v.name, u.name, v.xtype, "
        "OBJECTPROPERTY(v.id, N'IsMSShipped'), v.status "
        "from dbo.sysdepends d join dbo.sysobjects v on v.id = d.id "
        "left join dbo.sysusers u on u.uid = v.uid where d.depid = " +
        Id(table.Id) + " and v.xtype = N'V' and OBJECTPROPERTY(v.id, N'IsSchemaBound') = 1 order by v.name");
}

schema::Module TCatalogReader::Module(const TCatalogEntry& entry, TObjectClass kind) {
    schema::Module m;
    m.Kind = kind == TObjectClass::View        ? schema::ModuleKind::View
             : kind == TObjectClass::Procedure ? schema::ModuleKind::Procedure
                                               : schema::ModuleKind::Function;
    m.Owner = entry.Owner;
    m.Name = entry.Name;
    m.SystemObject = entry.SystemObject;
    if (kind == TObjectClass::Function) m.FunctionType = entry.XType;
    const std::string id = Id(entry.Id);
    const TRows settings =
        Q_.Query("/*quillmere:module*/ select OBJECTPROPERTY(" + id + ", N'ExecIsQuotedIdentOn'), OBJECTPROPERTY(" +
                 id + ", N'ExecIsAnsiNullsOn'), OBJECTPROPERTY(" + id + ", N'IsSchemaBound'), OBJECTPROPERTY(" + id +
                 ", N'IsIndexed')");
    if (!settings.empty()) {
        m.Body.QuotedIdentifier = Bool(settings.front(), 0);
        m.Body.AnsiNulls = Bool(settings.front(), 1);
        m.SchemaBound = Bool(settings.front(), 2);
        m.Indexed = Bool(settings.front(), 3);
    }
    // Numbered procedures (name;2) share the id; the script holds group 1.
    const TTexts texts = ReadTexts(
        Q_.Query("/*quillmere:moduletext*/ select m.id, m.number, m.colid, m.text, m.encrypted from dbo.syscomments m "
                 "where m.id = " +
                 id + " order by m.number, m.colid"));
    m.Body.Text = TextOf(texts, entry.Id, kind == TObjectClass::Procedure ? 1 : 0);
    if (m.Body.Text.empty()) m.Body.Text = TextOf(texts, entry.Id, 0);
    m.Permissions = Permissions(entry.Id, nullptr);
    return m;
}

void TCatalogReader::DatabaseFiles(schema::Database& db) {
    db.DataFiles.clear();
    db.LogFiles.clear();
    for (const auto& r : Q_.Query("/*quillmere:files*/ select f.name, f.filename, f.size, f.growth, "
                                  "case when f.status & 1048576 <> 0 then 1 else 0 end, f.groupid "
                                  "from dbo.sysfiles f order by f.fileid")) {
        schema::DatabaseFile f;
        f.LogicalName = Trimmed(r, 0);
        f.FileName = Trimmed(r, 1);
        // Sizes and fixed growth are counted in 8 KB pages.
        const int64_t pages = Int(r, 2);
        f.SizeMB = static_cast<int>(std::max<int64_t>(1, (pages * 8 + 1023) / 1024));
        const int64_t growth = Int(r, 3);
        if (Bool(r, 4))
            f.Growth = std::to_string(growth) + "%";
        else if ((growth * 8) % 1024 == 0)
            f.Growth = std::to_string(growth * 8 / 1024) + "MB";
        else
            f.Growth = std::to_string(growth * 8) + "KB";
        (Int(r, 5) == 0 ? db.LogFiles : db.DataFiles).push_back(std::move(f));
    }
}

// systypes keeps the types of SQL Server 2000 and is a view of sys.types
// later; a user-defined type has an xusertype above 256 (sysname's) and
// its base type is the row whose xusertype is the type's xtype.
std::vector<TUserDataType> TCatalogReader::UserTypes() {
    const TRows rows = Q_.Query(
        "/*quillmere:types*/ select t.name, bt.name, t.length, t.xprec, t.xscale, t.allownulls "
        "from dbo.systypes t join dbo.systypes bt on bt.xusertype = t.xtype "
        "where t.xusertype > 256 order by t.xusertype");
    std::vector<TUserDataType> out;
    for (const auto& r : rows) {
        TUserDataType t;
        t.Name = Str(r, 0);
        const std::string base = LowerCase(Trimmed(r, 1));
        t.BaseType = base;
        if (base == "char" || base == "varchar" || base == "binary" || base == "varbinary")
            t.BaseType += "(" + std::to_string(Int(r, 2)) + ")";
        else if (base == "nchar" || base == "nvarchar")
            t.BaseType += "(" + std::to_string(Int(r, 2) / 2) + ")";
        else if (base == "decimal" || base == "numeric")
            t.BaseType += "(" + std::to_string(Int(r, 3)) + "," + std::to_string(Int(r, 4)) + ")";
        t.AllowNulls = Bool(r, 5);
        out.push_back(std::move(t));
    }
    return out;
}

bool TCatalogReader::HasSpDboption() {
    const TRows rows = Q_.Query("/*quillmere:spdboption*/ select object_id(N'master.dbo.sp_dboption')");
    return !rows.empty() && !rows.front().empty() && rows.front()[0].has_value();
}

std::string DBOptionStatement(const std::string& database, DBOptionId id, bool value, bool useSpDboption,
                              const std::array<bool, DBOptionCount>& current) {
    if (useSpDboption)
        return "exec sp_dboption " + QuoteNString(database) + ", N'" + DBOptionText(id) + "', N'" +
               (value ? "true" : "false") + "'";
    auto on = [&](const char* option) {
        return std::string(option) + (value ? " ON" : " OFF");
    };
    auto was = [&](DBOptionId o) {
        return current[static_cast<size_t>(o)];
    };
    std::string clause;
    switch (id) {
        case DBOptionId::AutoClose: clause = on("AUTO_CLOSE"); break;
        case DBOptionId::ReadOnly: clause = value ? "READ_ONLY" : "READ_WRITE"; break;
        case DBOptionId::DBOUseOnly: clause = value ? "RESTRICTED_USER" : "MULTI_USER"; break;
        case DBOptionId::AutoShrink: clause = on("AUTO_SHRINK"); break;
        case DBOptionId::AutoUpdateStat: clause = on("AUTO_UPDATE_STATISTICS"); break;
        case DBOptionId::SingleUser: clause = value ? "SINGLE_USER" : "MULTI_USER"; break;
        case DBOptionId::RecursiveTriggers: clause = on("RECURSIVE_TRIGGERS"); break;
        case DBOptionId::AutoCreateStat: clause = on("AUTO_CREATE_STATISTICS"); break;
        // Without torn page detection the pages are still verified by checksum.
        case DBOptionId::TornPageDetection:
            clause = value ? "PAGE_VERIFY TORN_PAGE_DETECTION" : "PAGE_VERIFY CHECKSUM";
            break;
        case DBOptionId::TruncateLogOnCheckpoint:
            clause = value ? "RECOVERY SIMPLE"
                           : (was(DBOptionId::SelectIntoBulkCopy) ? "RECOVERY BULK_LOGGED" : "RECOVERY FULL");
            break;
        case DBOptionId::SelectIntoBulkCopy:
            clause = was(DBOptionId::TruncateLogOnCheckpoint) ? "RECOVERY SIMPLE"
                     : value                                  ? "RECOVERY BULK_LOGGED"
                                                              : "RECOVERY FULL";
            break;
        case DBOptionId::QuoteDelimiter: clause = on("QUOTED_IDENTIFIER"); break;
        case DBOptionId::CursorCloseOnCommit: clause = on("CURSOR_CLOSE_ON_COMMIT"); break;
    }
    return "ALTER DATABASE " + QuoteIdent(database) + " SET " + clause;
}

}  // namespace qm::odbc
