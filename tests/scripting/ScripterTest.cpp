// Scripts of representative objects are checked against golden files (byte for
// byte, CR LF kept); the flag rules and quoting are checked case by case.
// Run with QUILLMERE_UPDATE_GOLDEN=1 to rewrite the golden files, then read
// the diff before keeping it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/Scripter.h"
#include "engine/server/scripting/SqlText.h"

namespace qm::scripting {
namespace {

namespace F = ScriptFlag;
namespace F2 = Script2Flag;
using schema::ModuleKind;

constexpr int64_t kTableDefault = 0x1BC12014;                  // the tables' default compare word
// Gives CREATE TABLE with no constraints or defaults, which is the form the temporary copy in the
// rename tests starts from.
constexpr int64_t kCreateNoDRI = F::PrimaryObject | F::NoDRI;  // 516
// The default word with PrimaryObject cleared. It scripts the constraints, indexes and triggers of
// the default but not the CREATE TABLE itself, as RestOfDefinitionHasNoCreate checks.
constexpr int64_t kPiece5 = kTableDefault & ~F::PrimaryObject;
// For a module this gives the existence-guarded drop followed by the plain script, as
// WordsZeroAndSyncPerKind checks byte for byte.
constexpr int64_t kModuleSync = F::Drops | F::IncludeIfNotExists;  // 4097

// Datatype and PhysicalDatatype get the same type, so a column built here is not a user type; Udt
// overrides PhysicalDatatype. Length is in bytes: an nvarchar of Length 20 scripts as (10).
schema::Column Col(std::string name, std::string type, int32_t length = 0, bool nulls = true) {
    schema::Column c;
    c.Name = std::move(name);
    c.Datatype = type;
    c.PhysicalDatatype = type;
    c.Length = length;
    c.AllowNulls = nulls;
    return c;
}

// An empty column list grants on the whole object. A non-empty one scripts a column list, e.g.
// UPDATE ON [dbo].[Orders] ( [Note], [Qty] ).
schema::Permission Perm(const char* privilege, const char* grantee, bool deny = false,
                        std::vector<std::string> columns = {}) {
    schema::Permission p;
    p.Privilege = privilege;
    p.Grantee = grantee;
    p.Deny = deny;
    p.Columns = std::move(columns);
    return p;
}

// A table with an identity, every constraint kind, a computed column, a text
// column, an index, a trigger and permissions.
schema::Table Orders(const std::string& name = "Orders") {
    // Shared by the character and text columns, so NoCollation has COLLATE clauses to remove.
    const std::string coll = "SQL_Latin1_General_CP1_CI_AS";
    schema::Table t;
    t.Name = name;
    // Produces TEXTIMAGE_ON [PRIMARY] after the closing parenthesis; NoFG removes it along with ON
    // [PRIMARY].
    t.TextImageFileGroup = "PRIMARY";

    // No seed or increment is set, so it scripts as IDENTITY (1, 1) and ColumnProperties reports 1
    // and 1.
    auto id = Col("Id", "int", 4, false);
    id.Identity = true;
    t.Columns.push_back(id);
    t.Columns.push_back(Col("CustomerId", "int", 4, false));
    auto code = Col("Code", "nvarchar", 20, false);
    code.Collation = coll;
    t.Columns.push_back(code);
    auto qty = Col("Qty", "int", 4, false);
    // The constraint names embed the table name, so with name "Or]d'er" they need escaping too,
    // e.g. [PK_Or]]d'er].
    qty.DefaultName = "DF_" + name + "_Qty";
    qty.DefaultText = "(0)";
    t.Columns.push_back(qty);
    // Length 9 is the storage size for precision 10, the value ColumnProperties derives for
    // numeric(10, 2) in the Columns test.
    auto price = Col("Price", "numeric", 9);
    price.NumericPrecision = 10;
    price.NumericScale = 2;
    t.Columns.push_back(price);
    auto note = Col("Note", "varchar", 200);
    note.Collation = coll;
    t.Columns.push_back(note);
    auto total = Col("Total", "numeric", 13);
    total.IsComputed = true;
    total.ComputedText = "([Price] * [Qty])";
    t.Columns.push_back(total);
    // The text column is the reason the table has a TEXTIMAGE_ON file group.
    auto memo = Col("Memo", "text", 16);
    memo.Collation = coll;
    t.Columns.push_back(memo);
    // The default newid() on the row guid column scripts as DEFAULT (newid()) FOR [RowId].
    auto rowId = Col("RowId", "uniqueidentifier", 16, false);
    rowId.IsRowGuidCol = true;
    rowId.DefaultName = "DF_" + name + "_RowId";
    rowId.DefaultText = "(newid())";
    t.Columns.push_back(rowId);

    schema::KeyConstraint pk;
    pk.Name = "PK_" + name;
    pk.Primary = true;
    pk.Clustered = true;
    // The bool marks a descending column: the index below with {"Id", true} scripts as [Id] DESC.
    pk.Columns = {{"Id", false}};
    t.PrimaryKey = pk;

    schema::KeyConstraint uq;
    uq.Name = "UQ_" + name + "_Code";
    uq.Columns = {{"Code", false}};
    // With Clustered unset, the key scripts as UNIQUE NONCLUSTERED, and FillFactor 90 adds WITH
    // FILLFACTOR = 90.
    uq.FillFactor = 90;
    t.UniqueKeys.push_back(uq);

    schema::ForeignKey fk;
    fk.Name = "FK_" + name + "_Customers";
    fk.Columns = {"CustomerId"};
    fk.RefTable = "Customers";
    fk.RefColumns = {"Id"};
    // Scripts ON DELETE CASCADE. No ON UPDATE appears, which ForeignKeysAlone checks.
    fk.CascadeDelete = true;
    t.ForeignKeys.push_back(fk);

    schema::CheckConstraint ck;
    ck.Name = "CK_" + name + "_Qty";
    ck.Expression = "([Qty] > 0)";
    t.Checks.push_back(ck);

    schema::Index ix;
    ix.Name = "IX_" + name + "_CustomerId";
    ix.Columns = {{"CustomerId", false}, {"Id", true}};
    t.Indexes.push_back(ix);

    // The stored body uses CR LF line breaks, so the trigger part of the table golden files keeps
    // them unchanged.
    schema::Trigger tr;
    tr.Name = "trOrdersQty";
    tr.Body.Text =
        "CREATE TRIGGER trOrdersQty ON dbo.Orders\r\nFOR INSERT, UPDATE\r\nAS\r\n"
        "IF EXISTS (SELECT * FROM inserted WHERE Qty > 1000)\r\n"
        "    RAISERROR ('Quantity too large', 16, 1)\r\n";
    t.Triggers.push_back(tr);

    // SELECT and INSERT to public share one GRANT statement, while DENY and the column UPDATE to
    // Sales stand alone. Four permissions therefore give three statements.
    t.Permissions = {Perm("SELECT", "public"), Perm("INSERT", "public"), Perm("DELETE", "public", true),
                     Perm("UPDATE", "Sales", false, {"Note", "Qty"})};
    return t;
}

// Each module gets a single permission to public, so its permissions-only script holds exactly one
// statement.
schema::Module Module(ModuleKind kind, std::string name, std::string text, const char* privilege,
                      std::string functionType = {}) {
    schema::Module m;
    m.Kind = kind;
    m.Name = std::move(name);
    m.Body.Text = std::move(text);
    m.FunctionType = std::move(functionType);
    m.Permissions = {Perm(privilege, "public")};
    return m;
}

const schema::Module& View() {
    // Function-local statics are built once and shared by every test. Tests that change a module
    // work on a copy, e.g. schema::Module m = View().
    static const schema::Module m =
        Module(ModuleKind::View, "vOrderTotals",
               "CREATE VIEW dbo.vOrderTotals\r\nAS\r\nSELECT CustomerId, SUM(Qty) AS Qty\r\n"
               "FROM dbo.Orders\r\nGROUP BY CustomerId\r\n",
               "SELECT");
    return m;
}

// Stored with bare LF line breaks and created under QUOTED_IDENTIFIER OFF.
const schema::Module& Procedure() {
    // A lambda, so QuotedIdentifier can be cleared after construction. Under QUOTED_IDENTIFIER OFF
    // the double-quoted "x" in the body is a string literal.
    static const schema::Module m = [] {
        auto p = Module(ModuleKind::Procedure, "uspOrdersOf",
                        "CREATE PROCEDURE dbo.uspOrdersOf @CustomerId int\nAS\n"
                        "SELECT Id, Qty FROM dbo.Orders WHERE CustomerId = @CustomerId\n"
                        "  AND Note <> \"x\"\n",
                        "EXECUTE");
        p.Body.QuotedIdentifier = false;
        return p;
    }();
    return m;
}

const schema::Module& ScalarFunction() {
    static const schema::Module m =
        Module(ModuleKind::Function, "fnOrderCount",
               "CREATE FUNCTION dbo.fnOrderCount (@CustomerId int)\r\nRETURNS int\r\nAS\r\nBEGIN\r\n"
               "\tRETURN (SELECT COUNT(*) FROM dbo.Orders WHERE CustomerId = @CustomerId)\r\nEND\r\n",
               "EXECUTE", "FN");
    return m;
}

const schema::Module& TableFunction() {
    static const schema::Module m = Module(ModuleKind::Function, "fnOrdersOf",
                                           "CREATE FUNCTION dbo.fnOrdersOf (@CustomerId int)\r\nRETURNS TABLE\r\nAS\r\n"
                                           "RETURN (SELECT Id, Qty FROM dbo.Orders WHERE CustomerId = @CustomerId)\r\n",
                                           "SELECT", "IF");
    return m;
}

schema::Database Sales(const std::string& name = "Sales") {
    schema::Database db;
    db.Name = name;
    // The logical file names and paths embed the database name, so a case-blind rename of the name
    // also renames them. RenamingTheSourceNameGivesTheNewDatabase relies on this.
    db.DataFiles = {{name + "_Data", "C:\\Data\\" + name + "_Data.MDF", 142, "10%"}};
    db.LogFiles = {{name + "_Log", "C:\\Data\\" + name + "_Log.LDF", 1, "10%"}};
    // Only these three options are true; every other option scripts as 'false'.
    db.Options[static_cast<size_t>(DBOptionId::AutoUpdateStat)] = true;
    db.Options[static_cast<size_t>(DBOptionId::AutoCreateStat)] = true;
    db.Options[static_cast<size_t>(DBOptionId::TornPageDetection)] = true;
    return db;
}

const schema::Database& Db() {
    static const schema::Database db = Sales();
    return db;
}

const schema::Table& OrdersTable() {
    static const schema::Table t = Orders();
    return t;
}

// ---------------------------------------------------------------- helpers

std::vector<std::string> Lines(const std::string& text) {
    // Splits on CR LF only, so a lone CR or LF stays inside a line. A final CR LF adds no empty
    // line: "a\r\nb\r\n" gives {"a","b"}, while "a\r\n\r\nb" gives {"a","","b"}.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Every CR is followed by LF and every LF preceded by CR.
void ExpectCrLfOnly(const std::string& text) {
    // ASSERT returns from this helper only: the first bad byte ends the scan, but the calling test
    // goes on.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
        } else if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
        }
    }
}

size_t FindNoCase(const std::string& text, const std::string& what, size_t from = 0) {
    // Lowers byte by byte, so positions in the lowered copy are positions in the original text.
    // Both strings are lowered again on every call.
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(text).find(lower(what), from);
}

// Positions of every case-blind occurrence of a name, not overlapping.
std::vector<size_t> Occurrences(const std::string& text, const std::string& name) {
    std::vector<size_t> hits;
    // The next search starts just past the hit, so overlapping hits are skipped: "aaa" holds one
    // hit of "aa".
    for (size_t p = FindNoCase(text, name); p != std::string::npos; p = FindNoCase(text, name, p + name.size()))
        hits.push_back(p);
    return hits;
}

bool Delimited(const std::string& text, size_t pos, size_t len) {
    // True only when a '[' comes right before the name and a ']' right after it. A name at either
    // end of the text never counts.
    return pos > 0 && pos + len < text.size() && text[pos - 1] == '[' && text[pos + len] == ']';
}

// ---------------------------------------------------------------- golden files

struct GoldenCase {
    // The golden file's stem under QUILLMERE_GOLDEN_DIR; it also serves as the test's name.
    const char* file;
    // Builds the script from the two flag words, type and type2.
    std::string (*make)(int64_t, int64_t);
    int64_t type;
    int64_t type2;
};

std::string TableScript(int64_t type, int64_t type2) {
    return ScriptTable(Db(), OrdersTable(), type, type2);
}
std::string ViewScript(int64_t type, int64_t type2) {
    return ScriptModule(Db(), View(), type, type2);
}
std::string ProcScript(int64_t type, int64_t type2) {
    return ScriptModule(Db(), Procedure(), type, type2);
}
std::string ScalarFnScript(int64_t type, int64_t type2) {
    return ScriptModule(Db(), ScalarFunction(), type, type2);
}
std::string TableFnScript(int64_t type, int64_t type2) {
    return ScriptModule(Db(), TableFunction(), type, type2);
}
std::string DatabaseScript(int64_t type, int64_t type2) {
    return ScriptDatabase(Db(), type, type2);
}

// One golden file per entry. The database entry uses the same word that the rename and quoting
// tests pass to ScriptDatabase.
const GoldenCase kGolden[] = {
    {"table_default", TableScript, kTableDefault, F2::Default},
    {"table_full", TableScript, kTableDefault | F::Drops | F::ObjectPermissions | F::ClusteredIndexes, F2::Default},
    {"table_create_nodri", TableScript, kCreateNoDRI, F2::AnsiFile},
    {"table_drop", TableScript, F::Drops, F2::AnsiFile},
    {"table_rest", TableScript, kPiece5 | F::ObjectPermissions, F2::Default},
    {"table_permissions", TableScript, F::ObjectPermissions, F2::Default},
    {"table_if_not_exists", TableScript, F::PrimaryObject | F::IncludeIfNotExists, F2::NoFG | F2::NoCollation},
    {"view_default", ViewScript, 0, F2::Default},
    {"view_sync", ViewScript, kModuleSync | F::ObjectPermissions, F2::AnsiFile},
    {"view_permissions", ViewScript, F::ObjectPermissions, F2::AnsiFile},
    {"procedure_sync", ProcScript, kModuleSync | F::ObjectPermissions, F2::AnsiFile},
    {"function_scalar_sync", ScalarFnScript, kModuleSync | F::ObjectPermissions, F2::AnsiFile},
    {"function_table_sync", TableFnScript, kModuleSync, F2::AnsiFile},
    {"database_create", DatabaseScript, 0x1200D, F2::AnsiFile},
};

// Lets gtest print the case as its file name rather than raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.file;
}

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, MatchesGoldenFile) {
    const GoldenCase& c = GetParam();
    const std::string actual = c.make(c.type, c.type2);
    const std::string path = std::string(QUILLMERE_GOLDEN_DIR) + "/" + c.file + ".sql";
    // With the variable set to 1, the file is written before it is read, so the comparison passes
    // by construction. Only ExpectCrLfOnly then still checks the output.
    const char* update = std::getenv("QUILLMERE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        // Binary mode, so the CR LF line breaks are written as they are.
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << path;
    // Runs after the comparison, so a golden file that itself holds lone LF or CR still fails.
    ExpectCrLfOnly(actual);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenTest, testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.file); });

// ---------------------------------------------------------------- flag rules

struct FlagCase {
    const char* name;
    int64_t type;
    int64_t type2;
    // Case-sensitive substrings. "drop table" is lower case because the scripts write the drop in
    // lower case.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class TableFlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(TableFlagTest, SelectsPieces) {
    const FlagCase& c = GetParam();
    const std::string s = ScriptTable(Db(), OrdersTable(), c.type, c.type2);
    for (const auto& p : c.present) EXPECT_NE(s.find(p), std::string::npos) << "missing: " << p;
    for (const auto& a : c.absent) EXPECT_EQ(s.find(a), std::string::npos) << "unexpected: " << a;
}

// NoFG expects no ON [PRIMARY] at all. A type word of 0 still writes CREATE TABLE. DRI_Clustered
// alone writes neither the unique key, which is not clustered, nor the primary key.
// ClusteredIndexes alone writes nothing with INDEX, because the only index is nonclustered.
const FlagCase kTableFlags[] = {
    {"NoDRIKeepsIndexesAndTriggers",
     kTableDefault | F::NoDRI,
     0,
     {"CREATE TABLE", "CREATE INDEX [IX_Orders_CustomerId]", "CREATE TRIGGER"},
     {"CONSTRAINT", "PRIMARY KEY", "FOREIGN KEY", "DEFAULT", "CHECK"}},
    {"NoFGDropsFilegroups",
     kTableDefault | F::ObjectPermissions,
     F2::NoFG,
     {"CREATE TABLE", "PRIMARY KEY", "CREATE INDEX"},
     {"ON [PRIMARY]", "TEXTIMAGE_ON"}},
    {"NoCollationDropsCollate", kTableDefault, F2::NoCollation, {"[nvarchar] (10) NOT NULL"}, {"COLLATE"}},
    {"NoIdentityDropsIdentity", kTableDefault | F::NoIdentity, 0, {"[Id] [int] NOT NULL"}, {"IDENTITY"}},
    {"AnsiFileChangesNothingVisible",
     kTableDefault,
     F2::AnsiFile,
     {"[Id] [int] IDENTITY (1, 1) NOT NULL ,\r\n", ") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]\r\nGO"},
     {}},
    {"ZeroMeansCreateTable",
     0,
     0,
     {"CREATE TABLE [dbo].[Orders] ("},
     {"drop table", "CONSTRAINT", "INDEX", "TRIGGER", "GRANT"}},
    {"PrimaryKeyAlone",
     F::DRI_PrimaryKey,
     0,
     {"ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED "
      "( [Id] ) ON [PRIMARY]\r\nGO"},
     {"CREATE TABLE", "UNIQUE", "DEFAULT", "CHECK (", "FOREIGN KEY"}},
    {"UniqueByNonClusteredBit",
     F::DRI_NonClustered,
     0,
     {"CONSTRAINT [UQ_Orders_Code] UNIQUE NONCLUSTERED ( [Code] ) WITH FILLFACTOR = 90 ON [PRIMARY]"},
     {"PRIMARY KEY", "CREATE INDEX"}},
    {"UniqueNotByClusteredBit", F::DRI_Clustered, 0, {}, {"UNIQUE", "PRIMARY KEY"}},
    {"UniqueByDRIIndexes", F::DRIIndexes, 0, {"UNIQUE NONCLUSTERED"}, {"PRIMARY KEY"}},
    {"DefaultsAlone",
     F::DRI_Defaults,
     0,
     {"ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [DF_Orders_Qty] DEFAULT (0) FOR [Qty]\r\nGO",
      "CONSTRAINT [DF_Orders_RowId] DEFAULT (newid()) FOR [RowId]"},
     {"CHECK", "PRIMARY KEY"}},
    {"ChecksAlone",
     F::DRI_Checks,
     0,
     {"ADD CONSTRAINT [CK_Orders_Qty] CHECK ([Qty] > 0)\r\nGO"},
     {"DEFAULT", "FOREIGN KEY"}},
    {"ForeignKeysAlone",
     F::DRI_ForeignKeys,
     0,
     {"ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ( [CustomerId] ) REFERENCES "
      "[dbo].[Customers] ( [Id] ) ON DELETE CASCADE\r\nGO"},
     {"CHECK", "PRIMARY KEY", "ON UPDATE"}},
    {"NonClusteredIndexesAlone",
     F::NonClusteredIndexes,
     0,
     {"CREATE INDEX [IX_Orders_CustomerId] ON [dbo].[Orders]([CustomerId], [Id] DESC) ON "
      "[PRIMARY]\r\nGO"},
     {"CONSTRAINT"}},
    {"ClusteredIndexesSkipNonClustered", F::ClusteredIndexes, 0, {}, {"INDEX"}},
    {"TriggersAlone",
     F::Triggers,
     0,
     {"SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\n\r\nCREATE TRIGGER trOrdersQty"},
     {"CREATE TABLE", "CONSTRAINT", "GRANT"}},
    {"RestOfDefinitionHasNoCreate",
     kPiece5,
     0,
     {"PRIMARY KEY", "UNIQUE", "DEFAULT", "CHECK", "FOREIGN KEY", "CREATE INDEX", "CREATE TRIGGER"},
     {"CREATE TABLE", "drop table", "GRANT", "DENY"}},
    {"DefaultWordHasNoPermissionsOrDrop",
     kTableDefault,
     0,
     {"CREATE TABLE"},
     {"GRANT", "DENY", "drop table", "if not exists"}},
};

INSTANTIATE_TEST_SUITE_P(Tables, TableFlagTest, testing::ValuesIn(kTableFlags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptTable, CreateWithoutDRIHasNoConstraintAndFirstNameIsDelimited) {
    // "Id" is also a column name, and "ord" is a prefix of "Orders". The table name must still be
    // the first case-blind hit, at position 20, right after CREATE TABLE [dbo].[.
    for (const char* name : {"Orders", "Customer Orders", "ord", "Id"}) {
        SCOPED_TRACE(name);
        const std::string s = ScriptTable(Db(), Orders(name), kCreateNoDRI, F2::AnsiFile);
        // kCreateNoDRI must leave out all named constraints and defaults, whatever the table is
        // called.
        EXPECT_EQ(s.find("CONSTRAINT"), std::string::npos);
        EXPECT_EQ(s.find("DEFAULT"), std::string::npos);
        const auto hits = Occurrences(s, name);
        ASSERT_FALSE(hits.empty());
        const std::string head = "CREATE TABLE [dbo].[";
        EXPECT_EQ(hits.front(), head.size());
        EXPECT_EQ(s.compare(0, head.size(), head), 0);
        EXPECT_TRUE(Delimited(s, hits.front(), std::string(name).size()));
        EXPECT_NE(s.find("IDENTITY (1, 1)"), std::string::npos);  // the copy relies on it
    }
}

// The name appears exactly twice, once in the object_id literal and once after drop table, and
// both times in brackets.
TEST(ScriptTable, DropAloneNamesTheTableOnlyDelimited) {
    const std::string s = ScriptTable(Db(), OrdersTable(), F::Drops, F2::AnsiFile);
    EXPECT_EQ(s,
              "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and "
              "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\ndrop table [dbo].[Orders]\r\nGO\r\n\r\n");
    const auto hits = Occurrences(s, "Orders");
    ASSERT_EQ(hits.size(), 2u);
    for (size_t h : hits) EXPECT_TRUE(Delimited(s, h, 6));
}

// The temporary table of a table synchronisation: the drop renamed at every
// occurrence, the CREATE TABLE without DRI renamed at its first one.
TEST(ScriptTable, TemporaryCopyRenamesDropAndCreate) {
    // After Trim the drop ends at GO, as the expected text shows. With firstOnly false, both
    // occurrences are renamed.
    const std::string drop = Trim(ScriptTable(Db(), OrdersTable(), F::Drops, F2::AnsiFile));
    EXPECT_EQ(ReplaceTableName(drop, "Orders", "sync_tmp_Orders", false),
              "if exists (select * from dbo.sysobjects where id = "
              "object_id(N'[dbo].[sync_tmp_Orders]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"
              "\r\ndrop table [dbo].[sync_tmp_Orders]\r\nGO");
    const std::string create = Trim(ScriptTable(Db(), OrdersTable(), kCreateNoDRI, F2::AnsiFile));
    // The lower-case "orders" shows that matching ignores case. firstOnly true renames only the
    // first hit, the name in the CREATE TABLE head.
    const std::string renamed = ReplaceTableName(create, "orders", "sync_tmp_Orders", true);
    const std::string head = "CREATE TABLE [dbo].[";
    // The 6 is the length of "Orders": everything after the old name must come through unchanged.
    EXPECT_EQ(renamed, head + "sync_tmp_Orders" + create.substr(head.size() + 6));
}

// Renaming a table's scripts must give exactly the scripts of the renamed
// table, whatever the name: names that stand inside the keywords of the text
// ("A", "E", "T", "At", "Re", "Tab", "Create", "Table", "dbo", "id"), names that
// need escaping, names with spaces and letters beyond ASCII. Column names that
// equal the table's name stay as they are.
TEST(ScriptTable, TemporaryCopyRenamesOnlyTheTableWhateverItsName) {
    // The names include parts of the script's keywords, bracket and quote characters, spaces and
    // non-ASCII letters. Each must be renamed only where it is the table's name.
    const std::vector<std::string> names = {"A",     "E",    "T",   "At",    "Re",  "Tab",     "Create",
                                            "Table", "dbo",  "id",  "drop",  "a]b", "O'Brien", "two words",
                                            "Grüße", "日本", "[x]", "it''s", "N",   "OrderID"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        schema::Table t = Orders(name);
        // Adds a last column named like the table. It must stay unchanged, because only the drop's
        // occurrences or the first occurrence in the CREATE are renamed.
        schema::Column same = t.Columns.front();
        same.Name = name;
        t.Columns.push_back(same);
        // The same table under the target name. Equal scripts mean the rename touched nothing but
        // the table's name.
        schema::Table x = t;
        x.Name = "sync_tmp_" + name;
        // The drop is renamed at every occurrence and the CREATE without DRI only at its first, as
        // the temporary copy does.
        for (auto [type, firstOnly] : {std::pair{F::Drops, false}, std::pair{kCreateNoDRI, true}}) {
            const std::string text = Trim(ScriptTable(Db(), t, type, F2::AnsiFile));
            EXPECT_EQ(ReplaceTableName(text, name, "sync_tmp_" + name, firstOnly),
                      Trim(ScriptTable(Db(), x, type, F2::AnsiFile)));
        }
        // Either case of the name finds it; another name finds nothing.
        const std::string create = Trim(ScriptTable(Db(), t, kCreateNoDRI, F2::AnsiFile));
        // The upper-cased name must still find the table name. A name extended by "2" never
        // occurs, so the text must come back unchanged.
        EXPECT_NE(ReplaceTableName(create, UpperCase(name), "X", true), create);
        EXPECT_EQ(ReplaceTableName(create, name + "2", "X", true), create);
    }
}

TEST(ScriptTable, ExistenceTestGuardsOnlyTheCreate) {
    // Existence guard plus CHECK, with no second word.
    const std::string s = ScriptTable(Db(), OrdersTable(), F::PrimaryObject | F::IncludeIfNotExists | F::DRI_Checks, 0);
    const std::string guard =
        "if not exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and "
        "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n BEGIN\r\nCREATE TABLE [dbo].[Orders] (\r\n";
    // The script must begin with the guard, BEGIN and CREATE TABLE, in that order.
    EXPECT_EQ(s.compare(0, guard.size(), guard), 0) << s;
    const size_t end = s.find("\r\n END\r\nGO\r\n");
    ASSERT_NE(end, std::string::npos);
    // The check constraint is added in a later batch, after the END of the guarded block, so the
    // guard covers only the CREATE.
    EXPECT_GT(s.find("CHECK"), end);
}

// With ObjectPermissions alone every statement is a GRANT or DENY.
void ExpectPermissionsOnly(const std::string& s, size_t statements) {
    // Each GRANT or DENY is one line; blank lines and GO lines between batches are not counted.
    size_t count = 0;
    for (const auto& line : Lines(s)) {
        if (line.empty() || line == "GO") continue;
        EXPECT_TRUE(line.starts_with("GRANT ") || line.starts_with("DENY ")) << line;
        ++count;
    }
    EXPECT_EQ(count, statements);
}

TEST(ScriptPermissions, ObjectPermissionsAloneGivesOnlyGrantAndDeny) {
    const std::string t = ScriptTable(Db(), OrdersTable(), F::ObjectPermissions, 0);
    // Three, not four: SELECT and INSERT to public share a statement.
    ExpectPermissionsOnly(t, 3);
    EXPECT_NE(t.find("GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]\r\nGO\r\n"), std::string::npos);
    EXPECT_NE(t.find("DENY DELETE ON [dbo].[Orders] TO [public]\r\nGO\r\n"), std::string::npos);
    EXPECT_NE(t.find("GRANT UPDATE ON [dbo].[Orders] ( [Note], [Qty] ) TO [Sales]\r\nGO\r\n"), std::string::npos);
    for (const auto* m : {&View(), &Procedure(), &ScalarFunction(), &TableFunction()})
        ExpectPermissionsOnly(ScriptModule(Db(), *m, F::ObjectPermissions, F2::AnsiFile), 1);
}

// Grants share a statement only when both the grantee and the grant option match. The two public
// grants merge, while the SELECT WITH GRANT OPTION and the INSERT to Sales stay apart.
TEST(ScriptPermissions, GrantOptionAndGranteesKeepStatementsApart) {
    schema::Table t = Orders();
    auto withOption = Perm("SELECT", "Sales");
    withOption.WithGrantOption = true;
    t.Permissions = {Perm("SELECT", "public"), withOption, Perm("UPDATE", "public"), Perm("INSERT", "Sales")};
    const std::string s = ScriptTable(Db(), t, F::ObjectPermissions, 0);
    EXPECT_EQ(s,
              "GRANT SELECT, UPDATE ON [dbo].[Orders] TO [public]\r\nGO\r\n\r\n"
              "GRANT SELECT ON [dbo].[Orders] TO [Sales] WITH GRANT OPTION\r\nGO\r\n\r\n"
              "GRANT INSERT ON [dbo].[Orders] TO [Sales]\r\nGO\r\n\r\n");
}

// The field test is the tail of the existence query after the quoted name, and word is the keyword
// that follows drop.
struct ModuleCase {
    const schema::Module& (*module)();
    const char* test;
    const char* word;
};

TEST(ScriptModule, WordsZeroAndSyncPerKind) {
    const ModuleCase cases[] = {
        {View, "') and OBJECTPROPERTY(id, N'IsView') = 1)", "view"},
        {Procedure, "') and OBJECTPROPERTY(id, N'IsProcedure') = 1)", "procedure"},
        {ScalarFunction, "') and xtype in (N'FN', N'IF', N'TF'))", "function"},
        {TableFunction, "') and xtype in (N'FN', N'IF', N'TF'))", "function"},
    };
    for (const auto& c : cases) {
        const schema::Module& m = c.module();
        SCOPED_TRACE(m.Name);
        // Words 0 and 0 give only the frame and the CREATE, with no drop and no permissions.
        const std::string plain = ScriptModule(Db(), m, 0, 0);
        EXPECT_TRUE(plain.starts_with("SET QUOTED_IDENTIFIER "));
        EXPECT_NE(plain.find("\r\nCREATE "), std::string::npos);
        EXPECT_EQ(plain.find("drop "), std::string::npos);
        EXPECT_EQ(plain.find("GRANT"), std::string::npos);

        const std::string sync = ScriptModule(Db(), m, kModuleSync, F2::AnsiFile);
        const std::string drop =
            "if exists (select * from dbo.sysobjects where id = "
            "object_id(N'[dbo].[" +
            m.Name + "]" + c.test + "\r\ndrop " + c.word + " [dbo].[" + m.Name + "]\r\nGO\r\n\r\n";
        // The sync script is exactly the guarded drop plus the plain script. This also shows that
        // AnsiFile leaves the module text unchanged, since plain was made without it.
        EXPECT_EQ(sync, drop + plain);
        // Adding ObjectPermissions only appends the permissions script to the sync script.
        EXPECT_EQ(ScriptModule(Db(), m, kModuleSync | F::ObjectPermissions, 0),
                  sync + ScriptModule(Db(), m, F::ObjectPermissions, 0));
        ExpectCrLfOnly(sync);
    }
}

TEST(ScriptModule, FrameFollowsTheStoredSettings) {
    schema::Module m = View();
    m.Body.QuotedIdentifier = false;
    m.Body.AnsiNulls = false;
    // With both settings stored off, the header sets both OFF. The trailer still writes
    // QUOTED_IDENTIFIER OFF and ANSI_NULLS ON.
    const std::string s = ScriptModule(Db(), m, 0, 0);
    EXPECT_TRUE(s.starts_with("SET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS OFF\r\nGO\r\n\r\nCREATE VIEW"));
    EXPECT_TRUE(
        s.ends_with("GROUP BY CustomerId\r\nGO\r\n\r\n"
                    "SET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\n\r\n"));
}

TEST(ScriptModule, LineBreaksOfStoredTextBecomeCrLf) {
    schema::Module m = View();
    // The text mixes LF, a lone CR, CR LF and a trailing empty line. Each break becomes CR LF, and
    // the trailing breaks end in a single CR LF before GO.
    m.Body.Text = "CREATE VIEW v\nAS\rSELECT 1 AS a\r\n\n";
    const std::string s = ScriptModule(Db(), m, 0, 0);
    EXPECT_NE(s.find("\r\n\r\nCREATE VIEW v\r\nAS\r\nSELECT 1 AS a\r\nGO\r\n"), std::string::npos);
    ExpectCrLfOnly(s);
}

// A text with a line reading GO: every line splitter would cut the module
// there, so it goes in as EXEC of the exact text, its lines never reading GO.
TEST(ScriptModule, TextWithAGoLineIsExecOfTheExactText) {
    // goLine is the expected result of HasGoLine; exec is the expected EXEC text when goLine is
    // true.
    struct Case {
        const char* what;
        std::string text;
        bool goLine;
        std::string exec;
    } cases[] = {
        {"GO alone", "CREATE PROC p AS\r\nSELECT N'\r\nGO\r\n' AS s", true,
         "EXEC (N'CREATE PROC p AS\r\nSELECT N''\r\n' + N'GO\r\n'' AS s')"},
        {"blanks, lower case and a count", "CREATE PROC p AS\n  go 2\t\nSELECT 1", true,
         "EXEC (N'CREATE PROC p AS\n' + N'  go 2\t\nSELECT 1')"},
        {"lone CR before GO;", "CREATE PROC p AS\rGO;\rSELECT 1\r\n", true,
         "EXEC (N'CREATE PROC p AS\r' + N'GO;\rSELECT 1\r\n')"},
        {"GOTO and GO inside a line", "CREATE PROC p AS\r\nGOTO x\r\nx: SELECT 'GO'\r\n", false, ""},
        {"a word starting with GO", "CREATE PROC p AS\r\nGOOD: RETURN", false, ""},
    };
    // The upper and lower case GO, a repeat count, trailing blanks, a ';' and a lone CR all still
    // make a GO line. GOTO, GO within a line and a word starting with GO do not. The text is cut
    // before each GO line into N'' pieces joined with +, with every quote doubled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HasGoLine(c.text), c.goLine);
        if (!c.goLine) continue;
        const std::string exec = ExecOfText(c.text);
        EXPECT_EQ(exec, c.exec);
        // Once wrapped, the EXEC text must itself pass a batch splitter untouched.
        EXPECT_FALSE(HasGoLine(exec)) << exec;

        schema::Module m = View();
        m.Kind = ModuleKind::Procedure;
        m.Name = "p";
        m.Body.Text = c.text;
        const std::string s = ScriptModule(Db(), m, kModuleSync, 0);
        // The EXEC stands in for the CREATE between the frame's GO and the trailing SET, so it is
        // its own batch.
        EXPECT_NE(s.find("GO\r\n\r\n" + c.exec + "\r\nGO\r\n\r\nSET QUOTED_IDENTIFIER OFF"), std::string::npos) << s;
        // Every other batch stays as it was.
        EXPECT_TRUE(s.starts_with("if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[p]')"));
    }
    // A trigger of a table likewise.
    schema::Table t = Orders();
    // A trigger body with a GO line gets the same EXEC wrapping inside the table script.
    t.Triggers[0].Body.Text = "CREATE TRIGGER tr ON dbo.Orders FOR INSERT AS\r\nGO\r\n";
    EXPECT_NE(ScriptTable(Db(), t, F::Triggers, 0)
                  .find("EXEC (N'CREATE TRIGGER tr ON dbo.Orders FOR INSERT AS\r\n' + N'GO\r\n')\r\nGO\r\n"),
              std::string::npos);
}

TEST(ScriptModule, WithoutStoredTextNoDropIsScripted) {
    schema::Module m = View();
    // Whitespace only counts as no text. The sync script is then empty, permissions included,
    // while a permissions-only script still writes the GRANT.
    m.Body.Text = " \r\n";
    EXPECT_EQ(ScriptModule(Db(), m, kModuleSync | F::ObjectPermissions, 0), "");
    EXPECT_EQ(ScriptModule(Db(), m, F::ObjectPermissions, 0),
              "GRANT SELECT ON [dbo].[vOrderTotals] TO [public]\r\nGO\r\n\r\n");
}

// ---------------------------------------------------------------- database

TEST(ScriptDatabase, OptionsInOrderWithTheirValues) {
    schema::Database db = Sales();
    db.Options[static_cast<size_t>(DBOptionId::ReadOnly)] = true;
    db.Options[static_cast<size_t>(DBOptionId::CursorCloseOnCommit)] = true;
    // Among the lines, PrimaryObject alone writes one sp_dboption line per option, in DBOptionId
    // order, each 'true' or 'false'.
    const std::string s = ScriptDatabase(db, F::PrimaryObject, 0);
    std::vector<std::string> options;
    for (const auto& line : Lines(s))
        if (line.starts_with("exec sp_dboption ")) options.push_back(line);
    // Exactly one line per option: no option is missing or written twice.
    ASSERT_EQ(options.size(), static_cast<size_t>(DBOptionCount));
    for (int i = 0; i < DBOptionCount; ++i) {
        const std::string expected = std::string("exec sp_dboption N'Sales', N'") +
                                     DBOptionText(static_cast<DBOptionId>(i)) + "', N'" +
                                     (db.Options[static_cast<size_t>(i)] ? "true" : "false") + "'";
        EXPECT_EQ(options[static_cast<size_t>(i)], expected);
    }
    EXPECT_EQ(s.find("DROP DATABASE"), std::string::npos);
    // The CREATE DATABASE comes first and names the data file by its logical name.
    EXPECT_TRUE(s.starts_with("CREATE DATABASE [Sales] ON (NAME = N'Sales_Data'"));
}

TEST(ScriptDatabase, DropsAloneAndNoCollation) {
    EXPECT_EQ(ScriptDatabase(Db(), F::Drops, 0),
              "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'Sales')\r\n"
              "DROP DATABASE [Sales]\r\nGO\r\n\r\n");
    // NoCollation removes COLLATE but keeps the CREATE DATABASE.
    const std::string s = ScriptDatabase(Db(), 0, F2::NoCollation);
    EXPECT_EQ(s.find("COLLATE"), std::string::npos);
    EXPECT_NE(s.find("CREATE DATABASE"), std::string::npos);
}

TEST(ScriptDatabase, RenamingTheSourceNameGivesTheNewDatabase) {
    // The copy workflow replaces every occurrence of the source name: the
    // result must be exactly what the renamed database would script.
    const std::string s = ScriptDatabase(Sales("Sales"), 0x1200D, F2::AnsiFile);
    // The replacement is case-blind ("sales"), and it renames the database name, file names and
    // paths alike.
    EXPECT_EQ(ReplaceAllIgnoreCase(s, "sales", "Sales2"), ScriptDatabase(Sales("Sales2"), 0x1200D, F2::AnsiFile));
}

TEST(DBOptionText, ThirteenNamesInOrder) {
    const char* expected[] = {"autoclose",
                              "read only",
                              "dbo use",
                              "autoshrink",
                              "auto update statistics",
                              "single",
                              "recursive triggers",
                              "auto create statistics",
                              "torn page detection",
                              "trunc. log",
                              "bulkcopy",
                              "quoted identifier",
                              "cursor close on commit"};
    // Ties the list's length to DBOptionCount at compile time.
    static_assert(std::size(expected) == DBOptionCount);
    for (int i = 0; i < DBOptionCount; ++i) EXPECT_STREQ(DBOptionText(static_cast<DBOptionId>(i)), expected[i]);
}

// ---------------------------------------------------------------- quoting

TEST(Quoting, Helpers) {
    // QuoteIdent doubles ']' only, leaving '[' as it is. QuoteString and QuoteNString double '\''
    // only, leaving ']' as it is. An empty N string is N''.
    EXPECT_EQ(QuoteIdent("Orders"), "[Orders]");
    EXPECT_EQ(QuoteIdent("a]b]]"), "[a]]b]]]]]");
    EXPECT_EQ(QuoteIdent("[x"), "[[x]");
    EXPECT_EQ(QuoteOwnerName("dbo", "T]"), "[dbo].[T]]]");
    EXPECT_EQ(QuoteString("O'Brien"), "'O''Brien'");
    EXPECT_EQ(QuoteNString("it's ]"), "N'it''s ]'");
    EXPECT_EQ(QuoteNString(""), "N''");
}

TEST(Quoting, AwkwardNamesAreEscapedInEveryScript) {
    // The name holds both ']' and '\''. Inside brackets only ']' is doubled; inside an N'' literal
    // of a bracketed name both are, e.g. N'[dbo].[Or]]d''er]'.
    const std::string name = "Or]d'er";
    schema::Table t = Orders(name);
    t.Columns[1].Name = "Cust]Id";
    t.ForeignKeys[0].Columns = {"Cust]Id"};
    t.Permissions = {Perm("SELECT", "o'brien]")};
    const std::string s = ScriptTable(Db(), t, kTableDefault | F::Drops | F::ObjectPermissions, 0);
    EXPECT_NE(s.find("object_id(N'[dbo].[Or]]d''er]')"), std::string::npos);
    EXPECT_NE(s.find("drop table [dbo].[Or]]d'er]\r\n"), std::string::npos);
    EXPECT_NE(s.find("CREATE TABLE [dbo].[Or]]d'er] (\r\n"), std::string::npos);
    EXPECT_NE(s.find("\t[Cust]]Id] [int] NOT NULL ,\r\n"), std::string::npos);
    EXPECT_NE(s.find("FOREIGN KEY ( [Cust]]Id] )"), std::string::npos);
    EXPECT_NE(s.find("CONSTRAINT [PK_Or]]d'er]"), std::string::npos);
    EXPECT_NE(s.find("TO [o'brien]]]\r\n"), std::string::npos);

    schema::Module m = View();
    m.Name = name;
    const std::string v = ScriptModule(Db(), m, kModuleSync | F::ObjectPermissions, 0);
    EXPECT_NE(v.find("object_id(N'[dbo].[Or]]d''er]')"), std::string::npos);
    EXPECT_NE(v.find("drop view [dbo].[Or]]d'er]\r\n"), std::string::npos);
    EXPECT_NE(v.find("ON [dbo].[Or]]d'er] TO"), std::string::npos);

    // The first find shows this word also writes the drop. The logical file name follows the
    // database name, so it needs the same string escaping.
    const std::string d = ScriptDatabase(Sales(name), 0x1200D, 0);
    EXPECT_NE(d.find("WHERE name = N'Or]d''er')\r\nDROP DATABASE [Or]]d'er]\r\n"), std::string::npos);
    EXPECT_NE(d.find("CREATE DATABASE [Or]]d'er] ON (NAME = N'Or]d''er_Data'"), std::string::npos);
    EXPECT_NE(d.find("exec sp_dboption N'Or]d''er', N'autoclose'"), std::string::npos);
}

// ---------------------------------------------------------------- columns

struct TypeCase {
    schema::Column column;
    const char* typeText;
    int32_t length;  // ColumnProperties' Length
};

schema::Column Scaled(const char* type, int p, int s) {
    // Length stays 0. ColumnProperties derives the storage size from the precision: 10 gives 9, 9
    // gives 5, 28 gives 13 and 38 gives 17.
    auto c = Col("c", type);
    c.NumericPrecision = p;
    c.NumericScale = s;
    return c;
}

schema::Column Udt(const char* type, const char* base, int32_t length) {
    // The type text names the user type alone, without a length. Length comes from the base type:
    // 40 bytes of nvarchar give 20.
    auto c = Col("c", type, length);
    c.PhysicalDatatype = base;
    return c;
}

TEST(Columns, TypeTextAndLength) {
    // nvarchar and nchar halve the byte length (100 to 50, 2 to 1). Fixed types with no length get
    // their size (bigint 8, ntext 16). The numeric types put no space before the parenthesis,
    // unlike the character types.
    const TypeCase cases[] = {
        {Col("c", "varchar", 20), "[varchar] (20)", 20},
        {Col("c", "char", 4), "[char] (4)", 4},
        {Col("c", "nvarchar", 100), "[nvarchar] (50)", 50},
        {Col("c", "nchar", 2), "[nchar] (1)", 1},
        {Col("c", "varbinary", 16), "[varbinary] (16)", 16},
        {Col("c", "int", 4), "[int]", 4},
        {Col("c", "bigint"), "[bigint]", 8},
        {Col("c", "datetime"), "[datetime]", 8},
        {Col("c", "text", 16), "[text]", 16},
        {Col("c", "ntext"), "[ntext]", 16},
        {Col("c", "image", 16), "[image]", 16},
        {Scaled("numeric", 10, 2), "[numeric](10, 2)", 9},
        {Scaled("decimal", 9, 0), "[decimal](9, 0)", 5},
        {Scaled("numeric", 28, 4), "[numeric](28, 4)", 13},
        {Scaled("decimal", 38, 10), "[decimal](38, 10)", 17},
        {Udt("PhoneNumber", "varchar", 24), "[PhoneNumber]", 24},
        {Udt("Wide]Name", "nvarchar", 40), "[Wide]]Name]", 20},
    };
    // An empty table is enough here; the Orders test below checks primary key membership, which
    // comes from the table.
    schema::Table t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column.Datatype);
        EXPECT_EQ(ColumnTypeText(c.column), c.typeText);
        const TColumnsDef d = ColumnProperties(t, c.column);
        EXPECT_EQ(d.Length, c.length);
        EXPECT_EQ(d.Datatype, c.column.Datatype);
        EXPECT_EQ(d.PhysicalDatatype, c.column.PhysicalDatatype);
    }
}

TEST(Columns, PropertiesOfTheOrdersTable) {
    const schema::Table& t = OrdersTable();
    // No seed or increment is set on Id, and both come back as 1.
    const TColumnsDef id = ColumnProperties(t, t.Columns[0]);
    EXPECT_TRUE(id.Identity);
    EXPECT_TRUE(id.InPrimaryKey);
    EXPECT_FALSE(id.AllowNulls);
    EXPECT_EQ(id.IdentitySeed, 1);
    EXPECT_EQ(id.IdentityIncrement, 1);
    EXPECT_EQ(id.Name, "Id");

    const TColumnsDef qty = ColumnProperties(t, t.Columns[3]);
    EXPECT_FALSE(qty.InPrimaryKey);
    EXPECT_EQ(qty.DefaultValue, "(0)");
    // A DEFAULT constraint reports its text with no owner; a bound default reports its name and
    // owner instead.
    EXPECT_EQ(qty.DefaultOwner, "");

    const TColumnsDef total = ColumnProperties(t, t.Columns[6]);
    EXPECT_TRUE(total.IsComputed);
    EXPECT_EQ(total.ComputedText, "([Price] * [Qty])");

    EXPECT_TRUE(ColumnProperties(t, t.Columns[8]).IsRowGuidCol);

    // A bound default and rule set on a column that is not in the table: ColumnProperties takes
    // them from the column itself.
    schema::Column bound = Col("Region", "varchar", 10);
    bound.BoundDefault = "dfRegion";
    bound.BoundDefaultOwner = "dbo";
    bound.Rule = "rlRegion";
    bound.RuleOwner = "dbo";
    const TColumnsDef b = ColumnProperties(t, bound);
    EXPECT_EQ(b.DefaultValue, "dfRegion");
    EXPECT_EQ(b.DefaultOwner, "dbo");
    EXPECT_EQ(b.Rule, "rlRegion");
    EXPECT_EQ(b.RuleOwner, "dbo");

    schema::Column big = Col("Seq", "bigint", 8, false);
    big.Identity = true;
    big.IdentitySeed = 5'000'000'000;
    big.IdentityIncrement = -2;
    const TColumnsDef g = ColumnProperties(t, big);
    EXPECT_EQ(g.IdentitySeed, 2147483647);  // beyond the record's 32 bits: clamped, not wrapped
    EXPECT_EQ(g.IdentityIncrement, -2);
}

TEST(Columns, DefinitionsInCreateTable) {
    schema::Table t;
    t.Name = "T";
    auto a = Col("A", "int", 4, false);
    a.Identity = true;
    a.IdentitySeed = 100;
    a.IdentityIncrement = 5;
    a.NotForRepl = true;
    t.Columns = {a, Col("B", "bit", 1)};
    // The column lines are tab-indented with a space before each comma. The last column ends in
    // "NULL " with no comma. NoFG leaves no file group after the closing parenthesis.
    EXPECT_EQ(ScriptTable(Db(), t, F::PrimaryObject, F2::NoFG),
              "CREATE TABLE [dbo].[T] (\r\n"
              "\t[A] [int] IDENTITY (100, 5) NOT FOR REPLICATION NOT NULL ,\r\n"
              "\t[B] [bit] NULL \r\n"
              ")\r\nGO\r\n\r\n");
}

TEST(ScriptTable, DisabledConstraintsAreAddedUnchecked) {
    // A disabled constraint is added WITH NOCHECK and then gets a separate NOCHECK CONSTRAINT
    // batch. NOT FOR REPLICATION goes between CHECK and the expression, and an update-only cascade
    // gives just ON UPDATE CASCADE.
    schema::Table t = Orders();
    t.Checks[0].Disabled = true;
    t.Checks[0].NotForReplication = true;
    t.ForeignKeys[0].Disabled = true;
    t.ForeignKeys[0].CascadeDelete = false;
    t.ForeignKeys[0].CascadeUpdate = true;
    const std::string s = ScriptTable(Db(), t, F::DRI_Checks | F::DRI_ForeignKeys, 0);
    EXPECT_EQ(s,
              "ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [CK_Orders_Qty] CHECK NOT FOR "
              "REPLICATION ([Qty] > 0)\r\nGO\r\n\r\n"
              "ALTER TABLE [dbo].[Orders] NOCHECK CONSTRAINT [CK_Orders_Qty]\r\nGO\r\n\r\n"
              "ALTER TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [FK_Orders_Customers] FOREIGN "
              "KEY ( [CustomerId] ) REFERENCES [dbo].[Customers] ( [Id] ) ON UPDATE CASCADE\r\nGO\r\n\r\n"
              "ALTER TABLE [dbo].[Orders] NOCHECK CONSTRAINT [FK_Orders_Customers]\r\nGO\r\n\r\n");
}

// The keys that reference a table, each re-created as it stands and guarded
// by its table's existence; keys of other tables or to other tables are left.
TEST(ReferencingKeys, EachKeyWithItsDropAndItsCreation) {
    // Four keys reference dbo Parent: FK_Self, FK_Cascade, FK_Unchecked and FK_Disabled. FK_Other
    // points to another table and FK_OtherOwner to another owner, so both are left out. The self
    // reference comes first.
    schema::Table parent;
    parent.Name = "Parent";
    schema::Table child;
    child.Name = "Child";
    auto key = [](const char* name, const char* refTable) {
        schema::ForeignKey fk;
        fk.Name = name;
        fk.Columns = {"ParentId"};
        fk.RefTable = refTable;
        fk.RefColumns = {"Id"};
        return fk;
    };
    child.ForeignKeys = {key("FK_Cascade", "Parent"), key("FK_Unchecked", "Parent"), key("FK_Disabled", "Parent"),
                         key("FK_Other", "Other")};
    child.ForeignKeys[0].CascadeDelete = child.ForeignKeys[0].CascadeUpdate = true;
    child.ForeignKeys[1].NotTrusted = true;
    child.ForeignKeys[2].Disabled = child.ForeignKeys[2].NotTrusted = true;
    schema::ForeignKey otherOwner = key("FK_OtherOwner", "Parent");
    otherOwner.RefOwner = "sales";
    child.ForeignKeys.push_back(otherOwner);
    parent.ForeignKeys = {key("FK_Self", "Parent")};

    const auto keys = ReferencingKeys(parent, {&parent, &child});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].Name, "FK_Self");
    EXPECT_TRUE(keys[0].SelfReference);
    EXPECT_FALSE(keys[1].SelfReference);
    EXPECT_EQ(keys[1].Table, "Child");
    EXPECT_EQ(keys[1].Columns, std::vector<std::string>{"ParentId"});
    EXPECT_EQ(keys[1].RefColumns, std::vector<std::string>{"Id"});
    const std::string guard =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Child]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n";
    // The drop is guarded by the key's own existence as a foreign key, the creation by the
    // referencing table's existence.
    EXPECT_EQ(keys[1].DropScript,
              "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[FK_Cascade]') and "
              "OBJECTPROPERTY(id, N'IsForeignKey') = 1)\r\nALTER TABLE [dbo].[Child] DROP CONSTRAINT "
              "[FK_Cascade]\r\nGO\r\n\r\n");
    EXPECT_EQ(keys[1].CreateScript,
              guard +
                  "ALTER TABLE [dbo].[Child] ADD CONSTRAINT [FK_Cascade] FOREIGN KEY ( [ParentId] ) "
                  "REFERENCES [dbo].[Parent] ( [Id] ) ON DELETE CASCADE ON UPDATE CASCADE\r\n"
                  "GO\r\n\r\n");
    // NotTrusted alone gives WITH NOCHECK. Disabled adds a second, separately guarded NOCHECK
    // CONSTRAINT batch.
    EXPECT_EQ(keys[2].CreateScript, guard +
                                        "ALTER TABLE [dbo].[Child] WITH NOCHECK ADD CONSTRAINT [FK_Unchecked] FOREIGN "
                                        "KEY ( [ParentId] ) REFERENCES [dbo].[Parent] ( [Id] )\r\nGO\r\n\r\n");
    EXPECT_EQ(keys[3].CreateScript, guard +
                                        "ALTER TABLE [dbo].[Child] WITH NOCHECK ADD CONSTRAINT [FK_Disabled] FOREIGN "
                                        "KEY ( [ParentId] ) REFERENCES [dbo].[Parent] ( [Id] )\r\nGO\r\n\r\n" +
                                        guard +
                                        "ALTER TABLE [dbo].[Child] NOCHECK CONSTRAINT [FK_Disabled]\r\nGO\r\n\r\n");
}

TEST(ScriptTable, UniqueClusteredIndexWithFillFactor) {
    schema::Table t = Orders();
    // A unique clustered index with its own file group gives CREATE UNIQUE CLUSTERED INDEX ... ON
    // [SECOND]. NonClusteredIndexes then writes nothing, since the only index is clustered.
    t.Indexes[0].Unique = true;
    t.Indexes[0].Clustered = true;
    t.Indexes[0].FillFactor = 80;
    t.Indexes[0].FileGroup = "SECOND";
    EXPECT_EQ(ScriptTable(Db(), t, F::ClusteredIndexes, 0),
              "CREATE UNIQUE CLUSTERED INDEX [IX_Orders_CustomerId] ON [dbo].[Orders]([CustomerId], "
              "[Id] DESC) WITH FILLFACTOR = 80 ON [SECOND]\r\nGO\r\n\r\n");
    EXPECT_EQ(ScriptTable(Db(), t, F::NonClusteredIndexes, 0), "");
}

TEST(GeneratedConstraintNames, RecognisedByTheServersPattern) {
    struct Case {
        const char* Name;
        bool Generated;
    };
    // Per these cases, a name counts as generated only when it starts with DF, PK, UQ, CK or FK
    // plus "__", has a "__" part, and ends in 8 or 16 hex digits of either case. IX, a single
    // underscore, 7 digits or a non-hex digit each fail, as does the empty name.
    const Case cases[] = {
        {"DF__t__flag__75D78322", true},
        {"DF__Orders__Statu__1A2B3C4D", true},
        {"PK__Customers__0519C6AF", true},
        {"UQ__Products__7b5b524b", true},
        {"CK__OrderLines__Qty__0AD2A005", true},
        {"FK__sales__stor_id__1273C1CD", true},
        {"PK__t__3213E83F0F8A5E12", true},  // 16 digits, as later servers write them
        {"DF_Orders_Status", false},
        {"PK_Customers", false},
        {"DF__t__flag", false},
        {"DF__t__flag__75D7832", false},   // 7 digits
        {"DF__t__flag__75D7832G", false},  // not hex
        {"XX__t__flag__75D78322", false},
        {"IX__t__flag__75D78322", false},
        {"DF_t__flag__75D78322", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsGeneratedConstraintName(c.Name), c.Generated) << c.Name;
}

// The order a table's objects were created in never shows: each kind comes
// by name. Columns keep their order.
TEST(ScriptTable, ObjectsOfAKindInNameOrderWhateverTheirCreationOrder) {
    // A second object of each kind, named so that it sorts before the original.
    schema::Table a = Orders();
    schema::ForeignKey second = a.ForeignKeys[0];
    second.Name = "FK_Orders_Accounts";
    second.RefTable = "Accounts";
    a.ForeignKeys.push_back(second);
    schema::CheckConstraint ck = a.Checks[0];
    ck.Name = "CK_Orders_Amount";
    ck.Expression = "([Amount] >= 0)";
    a.Checks.push_back(ck);
    schema::Index ix = a.Indexes[0];
    ix.Name = "IX_Orders_Amount";
    a.Indexes.push_back(ix);
    schema::Trigger tr = a.Triggers[0];
    tr.Name = "AAA_trg";
    tr.Body.Text = "CREATE TRIGGER [AAA_trg] ON [dbo].[Orders] FOR DELETE AS RETURN";
    a.Triggers.push_back(tr);
    a.Permissions.push_back(Perm("DELETE", "app"));
    a.Permissions.push_back(Perm("INSERT", "app"));
    schema::KeyConstraint uq;
    uq.Name = "UQ_Orders_B";
    uq.Columns = {{"Id", false}};
    // Two unique keys on the same column that differ only in name, so only their names can order
    // them.
    a.UniqueKeys = {uq, uq};
    a.UniqueKeys[1].Name = "UQ_Orders_A";

    // A copy with every list of named objects reversed; its script must still be byte-identical.
    schema::Table b = a;
    std::reverse(b.ForeignKeys.begin(), b.ForeignKeys.end());
    std::reverse(b.Checks.begin(), b.Checks.end());
    std::reverse(b.Indexes.begin(), b.Indexes.end());
    std::reverse(b.Triggers.begin(), b.Triggers.end());
    std::reverse(b.Permissions.begin(), b.Permissions.end());
    std::reverse(b.UniqueKeys.begin(), b.UniqueKeys.end());

    const int64_t all = kTableDefault | F::ObjectPermissions | F::ClusteredIndexes;
    const std::string sa = ScriptTable(Db(), a, all, 0);
    EXPECT_EQ(sa, ScriptTable(Db(), b, all, 0));
    auto before = [&sa](const char* x, const char* y) {
        const size_t px = sa.find(x), py = sa.find(y);
        EXPECT_NE(px, std::string::npos) << x;
        EXPECT_NE(py, std::string::npos) << y;
        EXPECT_LT(px, py) << x << " before " << y;
    };
    before("[UQ_Orders_A]", "[UQ_Orders_B]");
    before("[CK_Orders_Amount]", "[CK_Orders_Qty]");
    before("[IX_Orders_Amount]", "[IX_Orders_CustomerId]");
    before("[FK_Orders_Accounts]", "[FK_Orders_Customers]");
    // AAA_trg sorts before trOrdersQty.
    before("[AAA_trg]", a.Triggers[0].Name.c_str());

    // A column order change is a real difference.
    schema::Table c = a;
    // Swapping the first two columns must change the script, because column order is kept.
    std::swap(c.Columns[0], c.Columns[1]);
    EXPECT_NE(ScriptTable(Db(), c, all, 0), sa);
}

// With NoGeneratedNames a server-named constraint is written without its
// name; names a user gave stay, and a disabled constraint keeps its name
// because it is disabled by it.
TEST(ScriptTable, GeneratedNamesLeftOutOnRequest) {
    // Builds the same table with server-style names that differ only in their hex suffix, plus one
    // check named by hand.
    auto table = [](const char* suffix) {
        schema::Table t;
        t.Name = "t";
        t.Columns = {Col("id", "int", 4, false), Col("flag", "int", 4, false), Col("ref", "int", 4)};
        t.Columns[1].DefaultName = std::string("DF__t__flag__") + suffix;
        t.Columns[1].DefaultText = "(0)";
        schema::KeyConstraint pk;
        pk.Name = std::string("PK__t__") + suffix;
        pk.Primary = pk.Clustered = true;
        pk.Columns = {{"id", false}};
        t.PrimaryKey = pk;
        schema::CheckConstraint ck;
        ck.Name = std::string("CK__t__flag__") + suffix;
        ck.Expression = "([flag] >= 0)";
        schema::CheckConstraint named;
        named.Name = "CK_t_ref";
        named.Expression = "([ref] > 0)";
        t.Checks = {ck, named};
        schema::ForeignKey fk;
        fk.Name = std::string("FK__t__ref__") + suffix;
        fk.Columns = {"ref"};
        fk.RefTable = "p";
        fk.RefColumns = {"id"};
        t.ForeignKeys = {fk};
        return t;
    };
    const int64_t word = kTableDefault;
    const schema::Table one = table("75D78322"), two = table("1A2B3C4D");
    // With the names written out, the two scripts differ; with NoGeneratedNames they must be
    // identical and the suffix must not appear.
    EXPECT_NE(ScriptTable(Db(), one, word, 0), ScriptTable(Db(), two, word, 0));
    const std::string s = ScriptTable(Db(), one, word, F2::NoGeneratedNames);
    EXPECT_EQ(s, ScriptTable(Db(), two, word, F2::NoGeneratedNames));
    EXPECT_EQ(s.find("75D78322"), std::string::npos) << s;
    // A primary key without a name is added as ADD PRIMARY KEY without CONSTRAINT. The hand-named
    // check still keeps CONSTRAINT [CK_t_ref].
    EXPECT_NE(s.find("ALTER TABLE [dbo].[t] WITH NOCHECK ADD PRIMARY KEY CLUSTERED ( [id] )"), std::string::npos);
    EXPECT_NE(s.find("ALTER TABLE [dbo].[t] ADD DEFAULT (0) FOR [flag]\r\nGO"), std::string::npos);
    EXPECT_NE(s.find("ALTER TABLE [dbo].[t] ADD CHECK ([flag] >= 0)\r\nGO"), std::string::npos);
    EXPECT_NE(s.find("ALTER TABLE [dbo].[t] ADD CONSTRAINT [CK_t_ref] CHECK ([ref] > 0)"), std::string::npos);
    EXPECT_NE(s.find("ALTER TABLE [dbo].[t] ADD FOREIGN KEY ( [ref] ) REFERENCES [dbo].[p] ( [id] )"),
              std::string::npos);

    // Disabling the key and a check makes their generated names come back: NOCHECK CONSTRAINT has
    // to name the constraint.
    schema::Table disabled = one;
    disabled.ForeignKeys[0].Disabled = true;
    disabled.Checks[0].Disabled = true;
    const std::string d = ScriptTable(Db(), disabled, word, F2::NoGeneratedNames);
    EXPECT_NE(d.find("ADD CONSTRAINT [FK__t__ref__75D78322] FOREIGN KEY"), std::string::npos) << d;
    EXPECT_NE(d.find("NOCHECK CONSTRAINT [CK__t__flag__75D78322]"), std::string::npos) << d;
}

}  // namespace
}  // namespace qm::scripting
