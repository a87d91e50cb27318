#include "engine/server/scripting/Scripter.h"

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

// Layout rules shared by every script:
// - every statement is its own batch, followed by a line "GO" and an empty line;
// - line breaks are CR LF, also inside stored module texts (lone CR or LF are converted);
// - names are written "[owner].[name]" with "]" doubled, string literals N'...' with "'" doubled.

namespace qm::scripting {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kCrLf = "\r\n";
// Ends a statement: the batch separator line and an empty line.
constexpr std::string_view kEndBatch = "\r\nGO\r\n\r\n";

bool Has(int64_t word, int64_t flag) {
    return (word & flag) != 0;
}

void AppendNumber(std::string& out, int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void AppendName(std::string& out, std::string_view name) {
    out += '[';
    AppendEscaped(out, name, ']');
    out += ']';
}

void AppendOwnerName(std::string& out, std::string_view owner, std::string_view name) {
    AppendName(out, owner);
    out += '.';
    AppendName(out, name);
}

// The characters of a string literal's body, "'" doubled.
void AppendLiteralBody(std::string& out, std::string_view text) {
    AppendEscaped(out, text, '\'');
}

void AppendNLiteral(std::string& out, std::string_view text) {
    out += "N'";
    AppendLiteralBody(out, text);
    out += '\'';
}

// Stored text as written, with its line breaks made CR LF and trailing line
// breaks dropped, so that the batch's "GO" always stands on the next line.
void AppendStoredText(std::string& out, std::string_view text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += kCrLf;
            if (i + 1 < end && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += kCrLf;
        } else {
            out += c;
        }
    }
}

bool IsBlank(std::string_view text) {
    for (unsigned char c : text)
        if (c > ' ') return false;
    return true;
}

// " ON [fg]" unless NoFG is set or the object names no filegroup.
void AppendFileGroup(std::string& out, std::string_view keyword, const std::string& fileGroup, bool noFG) {
    if (noFG || fileGroup.empty()) return;
    out += ' ';
    out += keyword;
    out += ' ';
    AppendName(out, fileGroup);
}

// Only options off their defaults are written. An index takes the form every
// server since 2000 reads (WITH PAD_INDEX, FILLFACTOR = n, IGNORE_DUP_KEY); a
// constraint takes it only for a fill factor alone, else the 2005 list form,
// the one its other options can be written in.
void AppendIndexOptions(std::string& out, int fillFactor, bool padIndex, bool ignoreDupKey, bool constraint) {
    if (fillFactor <= 0 && !padIndex && !ignoreDupKey) return;
    const bool listForm = constraint && (padIndex || ignoreDupKey);
    const std::string_view on = listForm ? " = ON" : "";
    out += listForm ? " WITH (" : " WITH ";
    std::string_view sep;
    if (padIndex) {
        out += "PAD_INDEX";
        out += on;
        sep = ", ";
    }
    if (fillFactor > 0) {
        out += sep;
        out += "FILLFACTOR = ";
        AppendNumber(out, fillFactor);
        sep = ", ";
    }
    if (ignoreDupKey) {
        out += sep;
        out += "IGNORE_DUP_KEY";
        out += on;
    }
    if (listForm) out += ')';
}

void AppendIndexColumns(std::string& out, const std::vector<schema::IndexColumn>& columns, std::string_view open,
                        std::string_view close) {
    out += open;
    bool first = true;
    for (const auto& c : columns) {
        if (!first) out += ", ";
        first = false;
        AppendName(out, c.Name);
        if (c.Descending) out += " DESC";
    }
    out += close;
}

void AppendNameList(std::string& out, const std::vector<std::string>& names) {
    out += "( ";
    bool first = true;
    for (const auto& n : names) {
        if (!first) out += ", ";
        first = false;
        AppendName(out, n);
    }
    out += " )";
}

// "ALTER TABLE t [WITH NOCHECK] ADD CONSTRAINT [name] " or, for a constraint
// scripted without its generated name, "ALTER TABLE t [WITH NOCHECK] ADD ".
void AppendAddConstraint(std::string& out, const schema::Table& t, bool noCheck, const std::string& name,
                         bool nameless) {
    out += "ALTER TABLE ";
    AppendOwnerName(out, t.Owner, t.Name);
    out += noCheck ? " WITH NOCHECK ADD "sv : " ADD "sv;
    if (nameless) return;
    out += "CONSTRAINT ";
    AppendName(out, name);
    out += ' ';
}

void AppendNoCheckConstraint(std::string& out, const schema::Table& t, const std::string& name) {
    out += "ALTER TABLE ";
    AppendOwnerName(out, t.Owner, t.Name);
    out += " NOCHECK CONSTRAINT ";
    AppendName(out, name);
    out += kEndBatch;
}

// The key as it stands: WITH NOCHECK when its rows were not checked, followed
// by NOCHECK CONSTRAINT when it is disabled. Each statement after Guard (an
// existence test and a line break), when one is given.
void AppendForeignKey(std::string& out, const schema::Table& t, const schema::ForeignKey& fk, std::string_view guard,
                      bool nameless = false) {
    out += guard;
    // A disabled key is disabled by its name, so it keeps it.
    AppendAddConstraint(out, t, fk.Disabled || fk.NotTrusted, fk.Name, nameless && !fk.Disabled);
    out += "FOREIGN KEY ";
    AppendNameList(out, fk.Columns);
    out += " REFERENCES ";
    AppendOwnerName(out, fk.RefOwner, fk.RefTable);
    out += ' ';
    AppendNameList(out, fk.RefColumns);
    if (fk.CascadeDelete) out += " ON DELETE CASCADE";
    if (fk.CascadeUpdate) out += " ON UPDATE CASCADE";
    if (fk.NotForReplication) out += " NOT FOR REPLICATION";
    out += kEndBatch;
    if (fk.Disabled) {
        out += guard;
        AppendNoCheckConstraint(out, t, fk.Name);
    }
}

void AppendKeyConstraint(std::string& out, const schema::Table& t, const schema::KeyConstraint& k, bool noFG,
                         bool nameless) {
    AppendAddConstraint(out, t, true, k.Name, nameless);
    out += k.Primary ? "PRIMARY KEY"sv : "UNIQUE"sv;
    out += k.Clustered ? " CLUSTERED "sv : " NONCLUSTERED "sv;
    AppendIndexColumns(out, k.Columns, "( ", " )");
    AppendIndexOptions(out, k.FillFactor, k.PadIndex, k.IgnoreDupKey, true);
    AppendFileGroup(out, "ON", k.FileGroup, noFG);
    out += kEndBatch;
}

void AppendColumnDefinition(std::string& out, const schema::Column& c, bool noIdentity, bool noCollation) {
    out += '\t';
    AppendName(out, c.Name);
    if (c.IsComputed) {
        out += " AS ";
        out += c.ComputedText;
        return;
    }
    out += ' ';
    out += ColumnTypeText(c);
    if (!noCollation && !c.Collation.empty()) {
        out += " COLLATE ";
        out += c.Collation;
    }
    if (c.Identity && !noIdentity) {
        out += " IDENTITY (";
        AppendNumber(out, c.IdentitySeed);
        out += ", ";
        AppendNumber(out, c.IdentityIncrement);
        out += ')';
        if (c.NotForRepl) out += " NOT FOR REPLICATION";
    }
    if (c.IsRowGuidCol) out += " ROWGUIDCOL";
    out += c.AllowNulls ? " NULL"sv : " NOT NULL"sv;
}

void AppendCreateTable(std::string& out, const schema::Table& t, bool ifNotExists, bool noIdentity, bool noCollation,
                       bool noFG) {
    // The guard keeps CREATE TABLE at the start of its own line, so the
    // statement reads the same with and without it.
    if (ifNotExists) {
        AppendExistenceTest(out, "if not exists", t.Owner, t.Name, TObjectKind::okTable);
        out += "\r\n BEGIN\r\n";
    }
    out += "CREATE TABLE ";
    AppendOwnerName(out, t.Owner, t.Name);
    out += " (\r\n";
    // One column a line; " ," after each but the last, which keeps a blank,
    // as SQL Server 2000 wrote it.
    for (size_t i = 0; i < t.Columns.size(); ++i) {
        AppendColumnDefinition(out, t.Columns[i], noIdentity, noCollation);
        out += (i + 1 < t.Columns.size()) ? " ,\r\n"sv : " \r\n"sv;
    }
    out += ')';
    AppendFileGroup(out, "ON", t.FileGroup, noFG);
    AppendFileGroup(out, "TEXTIMAGE_ON", t.TextImageFileGroup, noFG);
    if (ifNotExists) out += "\r\n END";
    out += kEndBatch;
}

// GRANT/DENY statements: permissions that agree in kind, columns, grantee and
// grant option share one statement, in the order they first appear.
void AppendPermissions(std::string& out, const std::string& owner, const std::string& name,
                       const std::vector<schema::Permission>& given) {
    // In one order whatever order they were granted in: by grantee, grants
    // before denials, privileges in the server's own order.
    static constexpr std::string_view kPrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "EXECUTE"};
    auto rank = [](const std::string& privilege) {
        const std::string upper = AsciiUpperCase(privilege);
        size_t r = 0;
        while (r < std::size(kPrivileges) && kPrivileges[r] != upper) ++r;
        return r;
    };
    std::vector<schema::Permission> perms = given;
    std::stable_sort(perms.begin(), perms.end(), [&rank](const schema::Permission& a, const schema::Permission& b) {
        const std::string ga = AsciiLowerCase(a.Grantee), gb = AsciiLowerCase(b.Grantee);
        if (ga != gb) return ga < gb;
        if (a.Deny != b.Deny) return !a.Deny;
        const size_t ra = rank(a.Privilege), rb = rank(b.Privilege);
        if (ra != rb) return ra < rb;
        if (a.Privilege != b.Privilege) return a.Privilege < b.Privilege;
        if (a.Columns != b.Columns) return a.Columns < b.Columns;
        return !a.WithGrantOption && b.WithGrantOption;
    });
    std::vector<bool> done(perms.size(), false);
    for (size_t i = 0; i < perms.size(); ++i) {
        if (done[i]) continue;
        const auto& p = perms[i];
        out += p.Deny ? "DENY "sv : "GRANT "sv;
        out += p.Privilege;
        for (size_t j = i + 1; j < perms.size(); ++j) {
            const auto& q = perms[j];
            if (done[j] || q.Deny != p.Deny || q.WithGrantOption != p.WithGrantOption || q.Grantee != p.Grantee ||
                q.Columns != p.Columns)
                continue;
            done[j] = true;
            out += ", ";
            out += q.Privilege;
        }
        out += " ON ";
        AppendOwnerName(out, owner, name);
        if (!p.Columns.empty()) {
            out += ' ';
            AppendNameList(out, p.Columns);
        }
        out += " TO ";
        AppendName(out, p.Grantee);
        if (p.WithGrantOption && !p.Deny) out += " WITH GRANT OPTION";
        out += kEndBatch;
    }
}

// A trigger's or module's stored text between the session settings it was
// created under and the settings SQL Server 2000 scripts restore afterwards.
// A text holding a line that reads GO would be cut there by every batch
// splitter, so it goes in as EXEC of its exact text.
void AppendFramedText(std::string& out, const schema::ModuleText& body) {
    out += body.QuotedIdentifier ? "SET QUOTED_IDENTIFIER ON"sv : "SET QUOTED_IDENTIFIER OFF"sv;
    out += "\r\nGO\r\n";
    out += body.AnsiNulls ? "SET ANSI_NULLS ON"sv : "SET ANSI_NULLS OFF"sv;
    out += kEndBatch;
    if (HasGoLine(body.Text))
        out += ExecOfText(body.Text);
    else
        AppendStoredText(out, body.Text);
    out += kEndBatch;
    out += "SET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS ON";
    out += kEndBatch;
}

size_t EstimateTableSize(const schema::Table& t) {
    size_t n = 512 + t.Columns.size() * 96 + t.Permissions.size() * 64;
    for (const auto& tr : t.Triggers) n += tr.Body.Text.size() + 128;
    return n;
}

// Storage bytes of numeric/decimal for a precision, as the server reports them.
int32_t NumericStorage(int32_t precision) {
    if (precision <= 9) return 5;
    if (precision <= 19) return 9;
    if (precision <= 28) return 13;
    return 17;
}

bool IsCharLike(std::string_view lowerType) {
    return lowerType == "char" || lowerType == "varchar" || lowerType == "binary" || lowerType == "varbinary";
}
bool IsNChar(std::string_view lowerType) {
    return lowerType == "nchar" || lowerType == "nvarchar";
}
bool IsScaled(std::string_view lowerType) {
    return lowerType == "numeric" || lowerType == "decimal";
}

std::string_view BaseType(const schema::Column& c) {
    return c.PhysicalDatatype.empty() ? std::string_view(c.Datatype) : std::string_view(c.PhysicalDatatype);
}

int32_t ClampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Statements of one kind of a table's objects, written in the order of their
// keys (the object's name, or for a nameless one its statement) so that the
// order they were created in never shows in a script.
class TSortedStatements {
public:
    void Add(std::string_view key, std::string text) { Items_.push_back({AsciiLowerCase(key), std::move(text)}); }
    void AppendTo(std::string& out) {
        std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& item : Items_) out += item.second;
        Items_.clear();
    }

private:
    std::vector<std::pair<std::string, std::string>> Items_;
};

bool IsHexDigits(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool IsGeneratedConstraintName(std::string_view name) {
    if (name.size() < 4 + 2 + 8) return false;
    const std::string_view prefix = name.substr(0, 4);
    if (prefix != "DF__" && prefix != "CK__" && prefix != "PK__" && prefix != "UQ__" && prefix != "FK__") return false;
    for (size_t digits : {size_t{8}, size_t{16}}) {
        if (name.size() < 4 + 2 + digits) continue;
        const std::string_view tail = name.substr(name.size() - digits);
        const std::string_view sep = name.substr(name.size() - digits - 2, 2);
        if (sep == "__" && IsHexDigits(tail)) return true;
    }
    return false;
}

std::string QuoteOwnerName(const std::string& owner, const std::string& name) {
    std::string r;
    r.reserve(owner.size() + name.size() + 5);
    AppendOwnerName(r, owner, name);
    return r;
}

std::string ColumnTypeText(const schema::Column& column) {
    std::string r;
    r.reserve(column.Datatype.size() + 16);
    AppendName(r, column.Datatype);
    // A user-defined type carries its length and precision itself.
    if (!column.PhysicalDatatype.empty() && !SameText(column.Datatype, column.PhysicalDatatype)) return r;
    const std::string base = AsciiLowerCase(column.Datatype);
    if (IsCharLike(base) || IsNChar(base)) {
        r += " (";
        if (column.Length == -1)
            r += "max";  // varchar(max) and its kin since 2005
        else
            AppendNumber(r, IsNChar(base) ? column.Length / 2 : column.Length);
        r += ')';
    } else if (IsScaled(base)) {
        r += '(';
        AppendNumber(r, column.NumericPrecision);
        r += ", ";
        AppendNumber(r, column.NumericScale);
        r += ')';
    }
    return r;
}

// Tables follow the bits of the first word, with these readings:
// - 0 stands for PrimaryObject (the plain CREATE TABLE);
// - Drops: the guarded drop; PrimaryObject: CREATE TABLE, wrapped in an
//   "if not exists" guard when the existence test is set too;
// - DRI_PrimaryKey: the primary key; DRIIndexes: every UNIQUE constraint,
//   DRI_Clustered / DRI_NonClustered: the clustered / nonclustered ones;
//   DRI_Defaults, DRI_Checks, DRI_ForeignKeys: those constraints;
//   NoDRI suppresses all of them (so 516 is CREATE TABLE alone);
// - ClusteredIndexes / NonClusteredIndexes: the plain indexes of that kind;
// - Triggers, ObjectPermissions: triggers, GRANT/DENY statements;
// - NoIdentity: columns lose their IDENTITY property.
// Second word: NoFG drops every ON / TEXTIMAGE_ON filegroup clause,
// NoCollation every COLLATE clause; AnsiFile changes nothing in the text.
// Bound defaults and rules are not scripted: no flag word in use selects them.
std::string ScriptTable(const schema::Database&, const schema::Table& t, int64_t type, int64_t type2) {
    namespace F = ScriptFlag;
    if (type == 0) type = F::PrimaryObject;
    const bool noDRI = Has(type, F::NoDRI);
    const bool noFG = Has(type2, Script2Flag::NoFG);
    const bool noCollation = Has(type2, Script2Flag::NoCollation);

    std::string out;
    out.reserve(EstimateTableSize(t));

    if (Has(type, F::Drops)) AppendGuardedDrop(out, t.Owner, t.Name, TObjectKind::okTable);
    if (Has(type, F::PrimaryObject))
        AppendCreateTable(out, t, Has(type, F::IncludeIfNotExists), Has(type, F::NoIdentity), noCollation, noFG);

    // With NoGeneratedNames a server-named constraint goes without its name.
    const bool dropGenerated = Has(type2, Script2Flag::NoGeneratedNames);
    auto nameless = [dropGenerated](const std::string& name) {
        return dropGenerated && IsGeneratedConstraintName(name);
    };
    auto sortKey = [&nameless](const std::string& name, const std::string& text) -> const std::string& {
        return nameless(name) ? text : name;
    };
    TSortedStatements sorted;
    std::string text;

    if (!noDRI) {
        if (t.PrimaryKey && Has(type, F::DRI_PrimaryKey))
            AppendKeyConstraint(out, t, *t.PrimaryKey, noFG, nameless(t.PrimaryKey->Name));
        for (const auto& k : t.UniqueKeys) {
            const bool wanted =
                Has(type, F::DRIIndexes) || Has(type, k.Clustered ? F::DRI_Clustered : F::DRI_NonClustered);
            if (!wanted) continue;
            text.clear();
            AppendKeyConstraint(text, t, k, noFG, nameless(k.Name));
            sorted.Add(sortKey(k.Name, text), text);
        }
        sorted.AppendTo(out);
        if (Has(type, F::DRI_Defaults)) {
            for (const auto& c : t.Columns) {
                if (c.DefaultName.empty() || c.DefaultText.empty()) continue;
                text.clear();
                AppendAddConstraint(text, t, false, c.DefaultName, nameless(c.DefaultName));
                text += "DEFAULT ";
                text += c.DefaultText;
                text += " FOR ";
                AppendName(text, c.Name);
                text += kEndBatch;
                sorted.Add(sortKey(c.DefaultName, text), text);
            }
            sorted.AppendTo(out);
        }
        if (Has(type, F::DRI_Checks)) {
            for (const auto& ck : t.Checks) {
                text.clear();
                // A disabled check is disabled by its name, so it keeps it.
                AppendAddConstraint(text, t, ck.Disabled, ck.Name, nameless(ck.Name) && !ck.Disabled);
                text += ck.NotForReplication ? "CHECK NOT FOR REPLICATION "sv : "CHECK "sv;
                text += ck.Expression;
                text += kEndBatch;
                if (ck.Disabled) AppendNoCheckConstraint(text, t, ck.Name);
                sorted.Add(sortKey(ck.Name, text), text);
            }
            sorted.AppendTo(out);
        }
    }

    for (const auto& ix : t.Indexes) {
        if (!Has(type, ix.Clustered ? F::ClusteredIndexes : F::NonClusteredIndexes)) continue;
        text.clear();
        text += "CREATE ";
        if (ix.Unique) text += "UNIQUE ";
        if (ix.Clustered) text += "CLUSTERED ";
        text += "INDEX ";
        AppendName(text, ix.Name);
        text += " ON ";
        AppendOwnerName(text, t.Owner, t.Name);
        AppendIndexColumns(text, ix.Columns, "(", ")");
        AppendIndexOptions(text, ix.FillFactor, ix.PadIndex, ix.IgnoreDupKey, false);
        AppendFileGroup(text, "ON", ix.FileGroup, noFG);
        text += kEndBatch;
        sorted.Add(ix.Name, text);
    }
    sorted.AppendTo(out);

    if (!noDRI && Has(type, F::DRI_ForeignKeys)) {
        for (const auto& fk : t.ForeignKeys) {
            text.clear();
            AppendForeignKey(text, t, fk, "", nameless(fk.Name));
            sorted.Add(sortKey(fk.Name, text), text);
        }
        sorted.AppendTo(out);
    }

    if (Has(type, F::Triggers)) {
        for (const auto& tr : t.Triggers) {
            text.clear();
            AppendFramedText(text, tr.Body);
            sorted.Add(tr.Name, text);
        }
        sorted.AppendTo(out);
    }

    if (Has(type, F::ObjectPermissions)) AppendPermissions(out, t.Owner, t.Name, t.Permissions);
    return out;
}

// Views, procedures and functions: the first word ObjectPermissions alone
// gives the permission statements alone. Any other word (0 included) gives
// the stored CREATE text in its SET frame, preceded by the guarded drop with
// Drops and followed by the permissions with ObjectPermissions. The existence
// test adds nothing: CREATE VIEW/PROCEDURE/FUNCTION must open its batch, and
// the drop already makes room for it. A module without stored text (for
// example an encrypted one) cannot be recreated, so its script is empty rather
// than a drop without a create.
std::string ScriptModule(const schema::Database&, const schema::Module& m, int64_t type, int64_t) {
    namespace F = ScriptFlag;
    std::string out;
    if (type == F::ObjectPermissions) {
        AppendPermissions(out, m.Owner, m.Name, m.Permissions);
        return out;
    }
    if (IsBlank(m.Body.Text)) return out;
    out.reserve(m.Body.Text.size() + 512 + m.Permissions.size() * 64);
    if (Has(type, F::Drops)) {
        const TObjectKind kind = m.Kind == schema::ModuleKind::View        ? TObjectKind::okView
                                 : m.Kind == schema::ModuleKind::Procedure ? TObjectKind::okStoredProc
                                                                           : TObjectKind::okUDF;
        AppendGuardedDrop(out, m.Owner, m.Name, kind);
    }
    AppendFramedText(out, m.Body);
    if (Has(type, F::ObjectPermissions)) AppendPermissions(out, m.Owner, m.Name, m.Permissions);
    return out;
}

std::vector<TReferencingKey> ReferencingKeys(const schema::Table& target,
                                             const std::vector<const schema::Table*>& tables) {
    std::vector<TReferencingKey> keys;
    for (const schema::Table* t : tables) {
        for (const auto& fk : t->ForeignKeys) {
            if (!SameText(fk.RefTable, target.Name) || !SameText(fk.RefOwner, target.Owner)) continue;
            TReferencingKey k;
            k.Owner = t->Owner;
            k.Table = t->Name;
            k.Name = fk.Name;
            k.Columns = fk.Columns;
            k.RefColumns = fk.RefColumns;
            k.SelfReference = t == &target || (SameText(t->Name, target.Name) && SameText(t->Owner, target.Owner));
            AppendGuardedForeignKeyDrop(k.DropScript, t->Owner, t->Name, fk.Name);
            // The referencing table may be dropped by the same script before this runs.
            std::string guard;
            AppendExistenceTest(guard, "if exists", t->Owner, t->Name, TObjectKind::okTable);
            guard += kCrLf;
            AppendForeignKey(k.CreateScript, *t, fk, guard);
            keys.push_back(std::move(k));
        }
    }
    return keys;
}

TBoundView BoundView(const schema::Module& view) {
    TBoundView v;
    v.Owner = view.Owner;
    v.Name = view.Name;
    v.Indexed = view.Indexed;
    AppendGuardedDrop(v.DropScript, view.Owner, view.Name, TObjectKind::okView);
    v.CreateScript = ScriptModule({}, view, ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions, 0);
    return v;
}

namespace {

void AppendFileSpecs(std::string& out, const std::vector<schema::DatabaseFile>& files) {
    bool first = true;
    for (const auto& f : files) {
        if (!first) out += ", ";
        first = false;
        out += "(NAME = ";
        AppendNLiteral(out, f.LogicalName);
        out += ", FILENAME = ";
        AppendNLiteral(out, f.FileName);
        out += ", SIZE = ";
        AppendNumber(out, f.SizeMB);
        out += ", FILEGROWTH = ";
        out += f.Growth;
        out += ')';
    }
}

}  // namespace

// Databases: Drops gives the guarded DROP DATABASE; PrimaryObject (or a first
// word of 0) gives CREATE DATABASE with its files and collation, followed by the
// thirteen sp_dboption calls in DBOptionId order. NoCollation drops the COLLATE
// clause; the index bits and AnsiFile change nothing.
std::string ScriptDatabase(const schema::Database& db, int64_t type, int64_t type2) {
    namespace F = ScriptFlag;
    if (type == 0) type = F::PrimaryObject;
    std::string out;
    out.reserve(2048 + db.Name.size() * 24);

    if (Has(type, F::Drops)) {
        out += "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = ";
        AppendNLiteral(out, db.Name);
        out += ")\r\nDROP DATABASE ";
        AppendName(out, db.Name);
        out += kEndBatch;
    }
    if (!Has(type, F::PrimaryObject)) return out;

    out += "CREATE DATABASE ";
    AppendName(out, db.Name);
    if (!db.DataFiles.empty()) {
        out += " ON ";
        AppendFileSpecs(out, db.DataFiles);
    }
    if (!db.LogFiles.empty()) {
        out += " LOG ON ";
        AppendFileSpecs(out, db.LogFiles);
    }
    if (!Has(type2, Script2Flag::NoCollation) && !db.Collation.empty()) {
        out += kCrLf;
        out += "COLLATE ";
        out += db.Collation;
    }
    out += kEndBatch;

    for (int i = 0; i < DBOptionCount; ++i) {
        out += "exec sp_dboption ";
        AppendNLiteral(out, db.Name);
        out += ", N'";
        out += DBOptionText(static_cast<DBOptionId>(i));
        out += db.Options[static_cast<size_t>(i)] ? "', N'true'"sv : "', N'false'"sv;
        out += kEndBatch;
    }
    return out;
}

// Column properties as the object model reports them:
// - Datatype as declared (a user-defined type keeps its name), PhysicalDatatype
//   the base type behind it;
// - Length is the number of the type text for char/varchar/binary/varbinary
//   and nchar/nvarchar (characters: nvarchar(50) gives 50), 16 for
//   text/ntext/image, the storage bytes for numeric/decimal (5, 9, 13, 17 by
//   precision) and for the fixed types (int 4, datetime 8, ...);
// - DefaultValue is the DEFAULT constraint's expression ("(0)"), else the name
//   of a bound default, whose owner goes to DefaultOwner;
// - InPrimaryKey: the column is one of the primary key's columns.
TColumnsDef ColumnProperties(const schema::Table& table, const schema::Column& c) {
    TColumnsDef d;
    d.AllowNulls = c.AllowNulls;
    d.ComputedText = c.ComputedText;
    d.Datatype = c.Datatype;
    if (!c.DefaultText.empty()) {
        d.DefaultValue = c.DefaultText;
    } else if (!c.BoundDefault.empty()) {
        d.DefaultValue = c.BoundDefault;
        d.DefaultOwner = c.BoundDefaultOwner;
    }
    d.FullTextIndex = c.FullTextIndex;
    d.Identity = c.Identity;
    d.IdentityIncrement = ClampToInt32(c.IdentityIncrement);
    d.IdentitySeed = ClampToInt32(c.IdentitySeed);
    if (table.PrimaryKey)
        for (const auto& k : table.PrimaryKey->Columns)
            if (SameText(k.Name, c.Name)) d.InPrimaryKey = true;
    d.IsComputed = c.IsComputed;
    d.IsRowGuidCol = c.IsRowGuidCol;
    d.Name = c.Name;
    d.NotForRepl = c.NotForRepl;
    d.NumericPrecision = c.NumericPrecision;
    d.NumericScale = c.NumericScale;
    d.PhysicalDatatype = std::string(BaseType(c));
    d.Rule = c.Rule;
    d.RuleOwner = c.RuleOwner;

    const std::string base = AsciiLowerCase(BaseType(c));
    struct Fixed {
        std::string_view name;
        int32_t bytes;
    };
    static constexpr Fixed kFixed[] = {
        {"bigint", 8},        {"int", 4},
        {"smallint", 2},      {"tinyint", 1},
        {"bit", 1},           {"datetime", 8},
        {"smalldatetime", 4}, {"money", 8},
        {"smallmoney", 4},    {"float", 8},
        {"real", 4},          {"uniqueidentifier", 16},
        {"timestamp", 8},     {"sql_variant", 8016},
        {"text", 16},         {"ntext", 16},
        {"image", 16},
    };
    d.Length = c.Length;
    if (IsNChar(base)) {
        d.Length = c.Length == -1 ? -1 : c.Length / 2;
    } else if (IsScaled(base)) {
        d.Length = NumericStorage(c.NumericPrecision);
    } else if (!IsCharLike(base)) {
        for (const auto& f : kFixed)
            if (f.name == base) d.Length = f.bytes;
    }
    return d;
}

}  // namespace qm::scripting
