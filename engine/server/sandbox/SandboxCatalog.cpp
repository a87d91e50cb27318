// Object lookups of a database, the fixed system objects, the names a
// module's text reads from, and the rows of the system tables and the object
// ids and properties the T-SQL executor answers from them.

#include <algorithm>
#include <atomic>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxRunner.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

// Hands out process-wide generation numbers from one atomic counter, so concurrent callers each
// get a distinct value; the first call returns 1 and later calls keep increasing.
uint64_t NewGeneration() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// Marks the database as modified and gives it a fresh generation, so anything that kept an older
// generation number can tell the database changed since it looked.
void TDatabase::Changed() {
    Dirty = true;
    Generation = NewGeneration();
}

// Looks the table up by its folded name; the result indexes both Schema.Tables and Data, which
// EraseTable keeps in step, and is -1 when no table has that name.
int TDatabase::FindTable(std::string_view name) const {
    auto it = TableIndex.find(FoldName(name));
    return it == TableIndex.end() ? -1 : it->second;
}

// Maps a module kind to the vector that holds that kind; the return after the switch covers a
// value outside the three listed kinds.
std::vector<schema::Module>& TDatabase::ModuleList(schema::ModuleKind kind) {
    switch (kind) {
        case schema::ModuleKind::View: return Schema.Views;
        case schema::ModuleKind::Procedure: return Schema.Procedures;
        case schema::ModuleKind::Function: return Schema.Functions;
    }
    return Schema.Views;
}

// ModuleIndex stores, per folded name, the module's kind and its position in that kind's list; the
// returned pointer lasts only until that list is inserted into or erased from.
schema::Module* TDatabase::FindModule(std::string_view name) {
    auto it = ModuleIndex.find(FoldName(name));
    if (it == ModuleIndex.end()) return nullptr;
    return &ModuleList(it->second.first)[static_cast<size_t>(it->second.second)];
}

// Returns a pointer into the Objects map, which stays valid across rehashing and lasts until that
// entry is erased or replaced.
const TObjectEntry* TDatabase::FindObject(std::string_view name) const {
    auto it = Objects.find(FoldName(name));
    return it == Objects.end() ? nullptr : &it->second;
}

// Ids start at kFirstId, so id kFirstId + 3 reads ById[3]; ids below the range, past its end, or
// whose slot was cleared by RemoveObject give null.
const TObjectEntry* TDatabase::FindObjectById(int id) const {
    if (id < kFirstId || static_cast<size_t>(id - kFirstId) >= ById.size()) return nullptr;
    const std::string& key = ById[static_cast<size_t>(id - kFirstId)];
    if (key.empty()) return nullptr;
    auto it = Objects.find(key);
    return it == Objects.end() ? nullptr : &it->second;
}

// Every call takes the next id, even when the name is already present; the map entry is then
// replaced by one carrying the new id. ById grows by one slot per id, so slot id - kFirstId is the
// last one.
int TDatabase::AddObject(const std::string& name, const char* xtype, const std::string& parent) {
    const int id = NextId++;
    std::string key = FoldName(name);
    ById.resize(static_cast<size_t>(id - kFirstId) + 1);
    ById.back() = key;
    Objects.insert_or_assign(std::move(key), TObjectEntry{id, xtype, name, parent});
    return id;
}

// Objects is grown by the full count, while the table and module indexes are each grown by half,
// because constraints such as keys, defaults and checks take object entries but no index entry.
void TDatabase::ReserveObjects(size_t objects) {
    Objects.reserve(Objects.size() + objects);
    // the rest are keys, defaults and checks
    TableIndex.reserve(TableIndex.size() + objects / 2);
    ModuleIndex.reserve(ModuleIndex.size() + objects / 2);
}

// Shrinks each index only when it has more than four buckets per element plus 64 spare; with 10
// entries that means more than 104 buckets. rehash(0) lets the container choose the smallest
// bucket count its size and load factor allow.
void TDatabase::FitObjects() {
    // a few empty buckets a name cost nothing worth a rehash
    auto fit = [](auto& index) {
        if (index.bucket_count() > 4 * index.size() + 64) index.rehash(0);
    };
    fit(Objects);
    fit(TableIndex);
    fit(ModuleIndex);
}

// The ById slot is cleared instead of erased so every other object's slot stays at id - kFirstId;
// ids are not handed out again because NextId only grows. The table and module indexes are left
// alone.
void TDatabase::RemoveObject(std::string_view name) {
    auto it = Objects.find(FoldName(name));
    if (it == Objects.end()) return;
    ById[static_cast<size_t>(it->second.Id - kFirstId)].clear();
    Objects.erase(it);
}

// The name is taken out of the index while Schema.Tables[at] still exists, then the parallel
// Tables and Data entries are erased together. Every index above the erased one moves down by one:
// erasing 2 of 5 turns 3 and 4 into 2 and 3.
void TDatabase::EraseTable(int index) {
    const auto at = static_cast<size_t>(index);
    TableIndex.erase(FoldName(Schema.Tables[at].Name));
    Schema.Tables.erase(Schema.Tables.begin() + index);
    Data.erase(Data.begin() + index);
    for (auto& [key, i] : TableIndex)
        if (i > index) --i;
}

// Each kind has its own list, so only places of the same kind above the erased position shift
// down; places of the other kinds keep their numbers.
void TDatabase::EraseModule(schema::ModuleKind kind, int index) {
    auto& list = ModuleList(kind);
    ModuleIndex.erase(FoldName(list[static_cast<size_t>(index)].Name));
    list.erase(list.begin() + index);
    for (auto& [key, place] : ModuleIndex)
        if (place.first == kind && place.second > index) --place.second;
}

// Every option not set here keeps its default.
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

// Parses one column spec of the tables below. Digits after '(' are accumulated and other
// characters skipped, so "varbinary(8000)" gives a length of 8000. "sysname" becomes nvarchar(128)
// but keeps "sysname" as its written type. Character and text types get a fixed collation, and
// every column is not null.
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

// One system table: its name and its column specs in column order.
struct TSysSpec {
    const char* Name;
    std::initializer_list<const char*> Columns;
};

}  // namespace

// Built once, on the first call, in the order of the specs. Position k (counted from 0) becomes
// object id k + 1 in SystemRows, ObjectId and ObjectProperty, so reordering the specs renumbers
// the system objects: syscolumns is 1 and sysobjects is 13.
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
        // Each table is flagged as a system object, and its columns come from SysColumn in spec
        // order.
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

// The views number after the system tables. With the 19 tables above, sysconstraints gets id 20
// and syssegments gets id 21. The second view is copied from the first, so it keeps its kind and
// system flag.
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

// Words that end an item of a FROM list. A Word token matching one of them is never taken as an
// object name or an alias.
constexpr std::string_view kNotAlias[] = {
    "WHERE", "INNER", "LEFT",   "RIGHT",  "FULL",   "CROSS",   "JOIN",  "ON",   "GROUP",   "ORDER", "HAVING",  "UNION",
    "WITH",  "OUTER", "SELECT", "INSERT", "UPDATE", "DELETE",  "SET",   "IF",   "ELSE",    "BEGIN", "END",     "RETURN",
    "AND",   "OR",    "OPTION", "FOR",    "INTO",   "DECLARE", "WHILE", "EXEC", "EXECUTE", "PRINT", "COMPUTE", "AS",
};

// Compares the word against each keyword with IsWord and stops at the first match.
bool IsNotAlias(std::string_view w) {
    for (auto k : kNotAlias)
        if (IsWord(w, k)) return true;
    return false;
}

}  // namespace

// Tokenizes the whole text. A lexer error gives an empty list instead of propagating the
// TSqlError.
std::vector<std::string> ReadObjectNames(std::string_view text) {
    std::vector<TToken> toks;
    try {
        Tokenize(text, 0, text.size(), 1, toks);
    } catch (const TSqlError&) {
        return {};
    }
    return tsql::ReadObjectNames(text, toks, 0);
}

}  // namespace qm::sandbox

namespace qm::sandbox::tsql {

// Collects the one- and two-part names that follow FROM or JOIN, reading comma-separated items.
// For "SELECT * FROM dbo.T a, U AS b JOIN #t ON" it yields T and U. The scan reads toks[j] without
// bounds checks and stops on the closing End token, which none of the name, dot, paren or comma
// tests accepts.
std::vector<std::string> ReadObjectNames(std::string_view text, const std::vector<TToken>& toks, size_t from) {
    std::vector<std::string> names;
    auto raw = [&](const TToken& t) {
        return text.substr(t.Pos, t.Len);
    };
    auto isName = [&](const TToken& t) {
        return t.Kind == TTok::Bracketed || t.Kind == TTok::DQuoted || (t.Kind == TTok::Word && !IsNotAlias(raw(t)));
    };
    auto part = [&](const TToken& t) {
        return t.Kind == TTok::Word ? std::string(raw(t)) : t.Value;
    };
    for (size_t i = from; i + 1 < toks.size(); ++i) {
        const TToken& t = toks[i];
        if (t.Kind != TTok::Word || !(IsWord(raw(t), "FROM") || IsWord(raw(t), "JOIN"))) continue;
        // Each pass of the inner loop reads one list item: a dotted name, optional arguments, an
        // optional AS and an alias.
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
                    // A dot with no name after it, as in "db..X", records an empty part so the
                    // part count stays right.
                    parts.emplace_back();
                }
            }
            // The last part is the object's own name. Names with three or more parts,
            // INFORMATION_SCHEMA views and names starting with '#' are skipped, as is an empty
            // last part.
            const std::string& name = parts.back();
            const bool owned = parts.size() == 2 && SameName(parts[0], "INFORMATION_SCHEMA");
            if (parts.size() <= 2 && !owned && !name.empty() && name[0] != '#') names.push_back(name);
            // Skips a balanced parenthesized argument list. It stops early at End when the
            // parentheses never close.
            if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == "(") {  // a function's arguments
                int depth = 0;
                do {
                    if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == "(") ++depth;
                    if (toks[j].Kind == TTok::Symbol && raw(toks[j]) == ")") --depth;
                    ++j;
                } while (depth > 0 && toks[j].Kind != TTok::End);
            }
            // After the optional AS, a following name is taken as the alias and skipped; a comma
            // then starts the next item, and anything else ends the list.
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

// master..sysdatabases: the databases of the folder.
TRowSet TRunner::DatabaseRows() {
    // There is one row per database in the order the server lists them, with dbid counting up from
    // 5. Only name, dbid and cmptlevel are filled; cmptlevel is 80 in every row, and the other
    // columns keep default TValues.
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

// Rows of a system table of a database, made from its objects.
TRowSet TRunner::SystemRows(TDatabase& dbRef, const std::string& name, const TValue* idFilter) {
    TDatabase* db = &dbRef;
    TRowSet rs;
    const schema::Table* sys = nullptr;
    for (const auto& t : SystemTables())
        if (SameName(t.Name, name)) sys = &t;
    if (!sys) throw InvalidObject(name);
    for (const auto& c : sys->Columns) rs.Columns.push_back(c.Name);
    // Gives a column's position in rs.Columns by exact name, or the column count when no column
    // has that name.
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
        // Pads a one-character xtype to two characters, so "U" becomes "U ". The type column shows
        // PK and UQ as "K ". Category is 2 only for system tables.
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
        // The parent is found by name; a missing or unnamed parent gives parent_obj 0.
        auto addEntry = [&](const TObjectEntry& e) {
            const TObjectEntry* p = e.Parent.empty() ? nullptr : db->FindObject(e.Parent);
            add(e.Name, e.Id, e.XType, p ? p->Id : 0);
        };
        // k counts from 0 across the tables and then the views: k = 12 gives sysobjects with id 13
        // and xtype S, and k = 19 gives sysconstraints with id 20 and xtype V.
        auto addSystem = [&](int k) {
            if (k < static_cast<int>(SystemTables().size()))
                add(SystemTables()[static_cast<size_t>(k)].Name, k + 1, "S", 0);
            else
                add(SystemViews()[static_cast<size_t>(k) - SystemTables().size()].Name, k + 1, "V", 0);
        };
        const int systemCount = static_cast<int>(SystemTables().size() + SystemViews().size());
        // With a filter there is at most one row. A null filter gives none; otherwise the id is
        // converted to bigint and sent to either the system range or the database's own ids.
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
        // Without a filter, the system objects come first by id, then the user objects. These are
        // sorted by id because the map's own order is arbitrary.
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
                    // colid is the column's 1-based position in the table.
                    r[col("colid")] = TValue::MakeInt(static_cast<int64_t>(c + 1), TBase::SmallInt);
                    r[col("length")] = TValue::MakeInt(t.Columns[c].Length, TBase::SmallInt);
                    r[col("isnullable")] = TValue::MakeInt(t.Columns[c].AllowNulls ? 1 : 0);
                }
                continue;
            }
            // Clustered keys and indexes get indid 1. The others are numbered from 2 in the order
            // primary key, unique keys, indexes, and only they advance the counter: a nonclustered
            // primary key plus one clustered index gives 2 and 1.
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
        // Each module and trigger gets one row holding its whole text with colid 1. Its id is 0
        // when no object entry has that name.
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
    } else if (sysName == "systypes") {
        // the user-defined types only: what a script tests before sp_addtype
        int16_t xusertype = 257;
        // User types are numbered from 257 in the order of UserTypes, and the same number fills
        // both xusertype and usertype.
        for (const auto& u : db->UserTypes) {
            auto& r = newRow();
            r[col("name")] = TValue::MakeString(u.Name, true);
            r[col("xusertype")] = TValue::MakeInt(xusertype, TBase::SmallInt);
            r[col("usertype")] = TValue::MakeInt(xusertype++, TBase::SmallInt);
            r[col("uid")] = TValue::MakeInt(1, TBase::SmallInt);
            r[col("allownulls")] = TValue::MakeInt(u.AllowNulls ? 1 : 0, TBase::Bit);
        }
    } else if (sysName == "sysusers") {
        // These five rows are the same for every database.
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

// A name in a string, as object_id() takes it: "[dbo].[X]", "dbo.X", "db..X".
std::vector<std::string> TRunner::SplitName(std::string_view s) {
    // Brackets or double quotes keep dots and spaces inside a part, and a doubled closing
    // character stands for one: "[a]]b].c" gives "a]b" and "c". Outside quotes, spaces are dropped
    // and each dot starts a part, so "db..X" gives "db", "" and "X". An empty string gives one
    // empty part, and an unclosed quote takes the rest of the string.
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
int TRunner::ObjectId(const std::string& text, TDatabase** dbOut) {
    // With three or more parts, the database is the third part from the end; otherwise it is the
    // current one. dbOut is set before any early return, so it can be null when no database is
    // found.
    auto parts = SplitName(text);
    TDatabase* db = nullptr;
    if (parts.size() >= 3)
        db = FindDb(parts[parts.size() - 3]);
    else if (!S.CurrentDb.empty())
        db = FindDb(S.CurrentDb);
    if (dbOut) *dbOut = db;
    if (!db || parts.back().empty()) return 0;
    // The database's own objects are checked first, so one named like a system table hides it.
    // System names then get their 1-based position across tables and views.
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

TValue TRunner::ObjectProperty(int64_t id, const std::string& prop) {
    // Gives a null TValue when there is no current database or the id names nothing. Ids 1 through
    // the system count are system tables (S) or views (V) and have no entry, so e stays null for
    // them.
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
    // The property name is upper-cased, so "IsView" and "ISVIEW" match alike. The table and module
    // are looked up only for user objects of the kinds that have them.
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
    // Inline and multi-statement table functions both count as table functions.
    if (p == "ISTABLEFUNCTION") return b(xtype == "IF" || xtype == "TF");
    if (p == "ISCONSTRAINT") return b(xtype == "PK" || xtype == "UQ" || xtype == "F" || xtype == "C" || xtype == "D");
    if (p == "ISPRIMARYKEY") return b(xtype == "PK");
    if (p == "ISUNIQUECNST") return b(xtype == "UQ");
    if (p == "ISFOREIGNKEY") return b(xtype == "F");
    if (p == "ISCHECKCNST") return b(xtype == "C");
    if (p == "ISDEFAULTCNST") return b(xtype == "D");
    if (p == "CNSTISDISABLED" || p == "CNSTISNOTTRUSTED") {
        // a foreign key or check constraint, found on its table
        if (!e || (xtype != "F" && xtype != "C")) return TValue();
        // Parent names the constraint's table. Check constraints answer both properties with their
        // Disabled flag, while foreign keys keep separate Disabled and NotTrusted flags.
        const int ti = db.FindTable(e->Parent);
        if (ti < 0) return TValue();
        const schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
        const bool disabled = p == "CNSTISDISABLED";
        for (const auto& fk : t.ForeignKeys)
            if (SameName(fk.Name, e->Name)) return b(disabled ? fk.Disabled : fk.NotTrusted);
        for (const auto& ck : t.Checks)
            if (SameName(ck.Name, e->Name)) return b(ck.Disabled);
        return TValue();
    }
    // Only system ids have no entry, so only they count as shipped. OWNERID is 1 for every object
    // found.
    if (p == "ISMSSHIPPED") return b(!e);
    if (p == "OWNERID") return TValue::MakeInt(1);
    // The table properties give null for anything that is not a user table.
    if (p == "TABLEHASIDENTITY") {
        if (!table) return TValue();
        return b(std::any_of(table->Columns.begin(), table->Columns.end(), [](auto& c) { return c.Identity; }));
    }
    if (p == "TABLEHASPRIMARYKEY") return table ? b(table->PrimaryKey.has_value()) : TValue();
    if (p == "TABLEHASFOREIGNKEY") return table ? b(!table->ForeignKeys.empty()) : TValue();
    if (p == "TABLEHASTIMESTAMP") {
        if (!table) return TValue();
        // A timestamp column is found by its physical datatype name.
        return b(std::any_of(table->Columns.begin(), table->Columns.end(),
                             [](auto& c) { return SameName(c.PhysicalDatatype, "timestamp"); }));
    }
    // Settings come from the module body. System views have no module here, so they give null.
    if (p == "ISQUOTEDIDENTON" || p == "EXECISQUOTEDIDENTON")
        return module ? b(module->Body.QuotedIdentifier) : TValue();
    if (p == "ISANSINULLSON" || p == "EXECISANSINULLSON") return module ? b(module->Body.AnsiNulls) : TValue();
    return TValue();
}
}  // namespace qm::sandbox::tsql
