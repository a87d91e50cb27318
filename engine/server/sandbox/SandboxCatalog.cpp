// Object lookups of a database, the fixed system objects, and the names a
// module's text reads from.

#include <algorithm>
#include <atomic>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

uint64_t NewGeneration() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void TDatabase::Changed() {
    Dirty = true;
    Generation = NewGeneration();
}

int TDatabase::FindTable(std::string_view name) const {
    auto it = TableIndex.find(FoldName(name));
    return it == TableIndex.end() ? -1 : it->second;
}

std::vector<schema::Module>& TDatabase::ModuleList(schema::ModuleKind kind) {
    switch (kind) {
        case schema::ModuleKind::View: return Schema.Views;
        case schema::ModuleKind::Procedure: return Schema.Procedures;
        case schema::ModuleKind::Function: return Schema.Functions;
    }
    return Schema.Views;
}

schema::Module* TDatabase::FindModule(std::string_view name) {
    auto it = ModuleIndex.find(FoldName(name));
    if (it == ModuleIndex.end()) return nullptr;
    return &ModuleList(it->second.first)[static_cast<size_t>(it->second.second)];
}

const TObjectEntry* TDatabase::FindObject(std::string_view name) const {
    auto it = Objects.find(FoldName(name));
    return it == Objects.end() ? nullptr : &it->second;
}

const TObjectEntry* TDatabase::FindObjectById(int id) const {
    auto it = ById.find(id);
    return it == ById.end() ? nullptr : FindObject(it->second);
}

int TDatabase::AddObject(const std::string& name, const char* xtype, const std::string& parent) {
    const int id = NextId++;
    std::string key = FoldName(name);
    ById[id] = key;
    Objects[std::move(key)] = TObjectEntry{id, xtype, name, parent};
    return id;
}

void TDatabase::RemoveObject(std::string_view name) {
    auto it = Objects.find(FoldName(name));
    if (it == Objects.end()) return;
    ById.erase(it->second.Id);
    Objects.erase(it);
}

void TDatabase::EraseTable(int index) {
    const auto at = static_cast<size_t>(index);
    TableIndex.erase(FoldName(Schema.Tables[at].Name));
    Schema.Tables.erase(Schema.Tables.begin() + index);
    Data.erase(Data.begin() + index);
    for (auto& [key, i] : TableIndex)
        if (i > index) --i;
}

void TDatabase::EraseModule(schema::ModuleKind kind, int index) {
    auto& list = ModuleList(kind);
    ModuleIndex.erase(FoldName(list[static_cast<size_t>(index)].Name));
    list.erase(list.begin() + index);
    for (auto& [key, place] : ModuleIndex)
        if (place.first == kind && place.second > index) --place.second;
}

std::shared_ptr<TDatabase> NewDatabase(const std::string& name) {
    auto db = std::make_shared<TDatabase>();
    db->Schema.Name = name;
    // SQL Server 2000's model database turns these on.
    db->Schema.Options[static_cast<size_t>(DBOptionId::AutoUpdateStat)] = true;
    db->Schema.Options[static_cast<size_t>(DBOptionId::AutoCreateStat)] = true;
    db->Schema.Options[static_cast<size_t>(DBOptionId::TornPageDetection)] = true;
    return db;
}

namespace {

schema::Column SysColumn(std::string_view spec) {
    // "name type" or "name type(n)"
    schema::Column c;
    const size_t sp = spec.find(' ');
    c.Name = std::string(spec.substr(0, sp));
    std::string_view type = spec.substr(sp + 1);
    TSqlType t;
    int32_t n = 0;
    const size_t paren = type.find('(');
    std::string_view base = type.substr(0, paren);
    if (paren != std::string_view::npos) {
        for (char ch : type.substr(paren + 1))
            if (ch >= '0' && ch <= '9') n = n * 10 + (ch - '0');
    }
    if (base == "sysname") {
        t.Base = TBase::NVarChar;
        t.Length = 128;
        SetColumnType(c, "sysname", t);
    } else {
        LookupType(base, t.Base);
        t.Length = n;
        ApplyTypeDefaults(t, n != 0);
        SetColumnType(c, base, t);
    }
    if (t.Base == TBase::Char || t.Base == TBase::VarChar || t.Base == TBase::NChar || t.Base == TBase::NVarChar ||
        t.Base == TBase::Text || t.Base == TBase::NText)
        c.Collation = "SQL_Latin1_General_CP1_CI_AS";
    c.AllowNulls = false;
    return c;
}

struct TSysSpec {
    const char* Name;
    std::initializer_list<const char*> Columns;
};

}  // namespace

const std::vector<schema::Table>& SystemTables() {
    static const std::vector<schema::Table> tables = [] {
        static const TSysSpec specs[] = {
            {"syscolumns",
             {"name sysname", "id int", "xtype tinyint", "typestat tinyint", "xusertype smallint", "length smallint",
              "xprec tinyint", "xscale tinyint", "colid smallint", "status tinyint", "cdefault int", "domain int",
              "collationid int", "isnullable int"}},
            {"syscomments",
             {"id int", "number smallint", "colid smallint", "status smallint", "ctext varbinary(8000)",
              "texttype smallint", "language smallint", "encrypted bit", "compressed bit", "text nvarchar(4000)"}},
            {"sysdepends",
             {"id int", "depid int", "number smallint", "depnumber smallint", "status smallint", "deptype tinyint",
              "readobj bit", "selall bit", "resultobj bit"}},
            {"sysfilegroups", {"groupid smallint", "allocpolicy smallint", "status int", "groupname sysname"}},
            {"sysfiles",
             {"fileid smallint", "groupid smallint", "size int", "maxsize int", "growth int", "status int", "perf int",
              "name nchar(128)", "filename nchar(260)"}},
            {"sysfiles1", {"status int", "fileid smallint", "name nchar(128)", "filename nchar(260)"}},
            {"sysforeignkeys",
             {"constid int", "fkeyid int", "rkeyid int", "fkey smallint", "rkey smallint", "keyno smallint"}},
            {"sysfulltextcatalogs", {"ftcatid smallint", "name sysname", "status smallint", "path nvarchar(260)"}},
            {"sysfulltextnotify", {"tableid int", "rowinfo smallint", "ftkey varbinary(482)", "ftkeyid int"}},
            {"sysindexes",
             {"id int", "status int", "first binary(6)", "indid smallint", "root binary(6)", "minlen smallint",
              "keycnt smallint", "groupid smallint", "dpages int", "reserved int", "used int", "rowcnt bigint",
              "rowmodctr int", "name sysname", "OrigFillFactor tinyint"}},
            {"sysindexkeys", {"id int", "indid smallint", "colid smallint", "keyno smallint"}},
            {"sysmembers", {"memberuid smallint", "groupuid smallint"}},
            {"sysobjects", {"name sysname",         "id int",           "xtype char(2)",       "uid smallint",
                            "info smallint",        "status int",       "base_schema_ver int", "replinfo int",
                            "parent_obj int",       "crdate datetime",  "ftcatid smallint",    "schema_ver int",
                            "stats_schema_ver int", "type char(2)",     "userstat smallint",   "sysstat smallint",
                            "indexdel smallint",    "refdate datetime", "version int",         "deltrig int",
                            "instrig int",          "updtrig int",      "seltrig int",         "category int",
                            "cache smallint"}},
            {"syspermissions",
             {"id int", "grantee smallint", "grantor smallint", "actadd smallint", "actmod smallint",
              "seladd varbinary(4000)", "selmod varbinary(4000)", "updadd varbinary(4000)", "updmod varbinary(4000)",
              "refadd varbinary(4000)", "refmod varbinary(4000)"}},
            {"sysproperties", {"id int", "smallid smallint", "type tinyint", "name sysname", "value sql_variant"}},
            {"sysprotects",
             {"id int", "uid smallint", "action tinyint", "protecttype tinyint", "columns varbinary(4000)",
              "grantor smallint"}},
            {"sysreferences",
             {"constid int", "fkeyid int", "rkeyid int", "rkeyindid smallint", "keycnt smallint",
              "forkeys varbinary(32)", "refkeys varbinary(32)"}},
            {"systypes",
             {"name sysname", "xtype tinyint", "status tinyint", "xusertype smallint", "length smallint",
              "xprec tinyint", "xscale tinyint", "tdefault int", "domain int", "uid smallint", "reserved smallint",
              "collationid int", "usertype smallint", "variable bit", "allownulls bit", "type tinyint",
              "printfmt varchar(255)", "prec smallint", "scale tinyint"}},
            {"sysusers", {"uid smallint",        "status smallint",       "name sysname",
                          "sid varbinary(85)",   "roles varbinary(2048)", "createdate datetime",
                          "updatedate datetime", "altuid smallint",       "password varbinary(256)",
                          "gid smallint",        "environ varchar(255)",  "hasdbaccess int",
                          "islogin int",         "isntname int",          "isntgroup int",
                          "isntuser int",        "issqluser int",         "isaliased int",
                          "issqlrole int",       "isapprole int"}},
        };
        std::vector<schema::Table> out;
        for (const auto& s : specs) {
            schema::Table t;
            t.Name = s.Name;
            t.SystemObject = true;
            for (const char* c : s.Columns) t.Columns.push_back(SysColumn(c));
            out.push_back(std::move(t));
        }
        return out;
    }();
    return tables;
}

const std::vector<schema::Module>& SystemViews() {
    static const std::vector<schema::Module> views = [] {
        std::vector<schema::Module> out;
        schema::Module c;
        c.Kind = schema::ModuleKind::View;
        c.Name = "sysconstraints";
        c.SystemObject = true;
        c.Body.Text =
            "CREATE VIEW sysconstraints AS SELECT\r\n"
            "\tconstid = convert(int, id),\r\n"
            "\tid = convert(int, parent_obj),\r\n"
            "\tcolid = convert(smallint, info),\r\n"
            "\tspare1 = convert(tinyint, 0),\r\n"
            "\tstatus = convert(int, CASE xtype WHEN 'PK' THEN 1 WHEN 'UQ' THEN 2 WHEN 'F' THEN 3\r\n"
            "\t\tWHEN 'C' THEN 4 WHEN 'D' THEN 5 ELSE 0 END),\r\n"
            "\tactions = convert(int, 4096),\r\n"
            "\terror = convert(int, 0)\r\n"
            "FROM sysobjects WHERE xtype in ('C', 'F', 'PK', 'UQ', 'D')";
        out.push_back(c);
        schema::Module s = c;
        s.Name = "syssegments";
        s.Body.Text =
            "CREATE VIEW syssegments (segment, name, status) AS\r\n"
            "\tSELECT 0, 'system', 0 UNION\r\n"
            "\tSELECT 1, 'default', 1 UNION\r\n"
            "\tSELECT 2, 'logsegment', 0";
        out.push_back(s);
        return out;
    }();
    return views;
}

namespace {

constexpr std::string_view kNotAlias[] = {
    "WHERE", "INNER", "LEFT",   "RIGHT",  "FULL",   "CROSS",   "JOIN",  "ON",   "GROUP",   "ORDER", "HAVING",  "UNION",
    "WITH",  "OUTER", "SELECT", "INSERT", "UPDATE", "DELETE",  "SET",   "IF",   "ELSE",    "BEGIN", "END",     "RETURN",
    "AND",   "OR",    "OPTION", "FOR",    "INTO",   "DECLARE", "WHILE", "EXEC", "EXECUTE", "PRINT", "COMPUTE", "AS",
};

bool IsNotAlias(std::string_view w) {
    for (auto k : kNotAlias)
        if (IsWord(w, k)) return true;
    return false;
}

}  // namespace

std::vector<std::string> ReadObjectNames(std::string_view text) {
    std::vector<std::string> names;
    std::vector<TToken> toks;
    try {
        Tokenize(text, 0, text.size(), 1, toks);
    } catch (const TSqlError&) {
        return names;
    }
    auto raw = [&](const TToken& t) {
        return text.substr(t.Pos, t.Len);
    };
    auto isName = [&](const TToken& t) {
        return t.Kind == TTok::Bracketed || t.Kind == TTok::DQuoted || (t.Kind == TTok::Word && !IsNotAlias(raw(t)));
    };
    auto part = [&](const TToken& t) {
        return t.Kind == TTok::Word ? std::string(raw(t)) : t.Value;
    };
    for (size_t i = 0; i + 1 < toks.size(); ++i) {
        const TToken& t = toks[i];
        if (t.Kind != TTok::Word || !(IsWord(raw(t), "FROM") || IsWord(raw(t), "JOIN"))) continue;
        size_t j = i + 1;
        while (true) {
            if (!isName(toks[j])) break;
            std::vector<std::string> parts{part(toks[j])};
            ++j;
            while (toks[j].Kind == TTok::Symbol && raw(toks[j]) == ".") {
                ++j;
                if (isName(toks[j])) {
                    parts.push_back(part(toks[j]));
                    ++j;
                } else {
                    parts.emplace_back();
                }
            }
            const std::string& name = parts.back();
            const bool owned = parts.size() == 2 && SameName(parts[0], "INFORMATION_SCHEMA");
            if (parts.size() <= 2 && !owned && !name.empty() && name[0] != '#') names.push_back(name);
            if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == "(") {  // a function's arguments
                int depth = 0;
                do {
                    if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == "(") ++depth;
                    if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == ")") --depth;
                    ++j;
                } while (depth > 0 && toks[j].Kind != TTok::End);
            }
            if (toks[j].Kind == TTok::Word && IsWord(raw(toks[j]), "AS")) ++j;
            if (isName(toks[j])) ++j;  // alias
            if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == ",") {
                ++j;
                continue;
            }
            break;
        }
    }
    return names;
}

}  // namespace qm::sandbox
