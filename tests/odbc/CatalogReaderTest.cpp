// The catalog reader fed with canned rows shaped as SQL Server returns them:
// every value as text, char(2) xtypes padded, NULL where the catalog has none.
// Run with QUILLMERE_UPDATE_GOLDEN=1 to rewrite the golden scripts, then read
// the diff before keeping it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/server/odbc/CatalogReader.h"
#include "engine/server/odbc/OdbcServer.h"
#include "engine/server/scripting/Scripter.h"
#include "tests/support/TestFiles.h"

namespace qm::odbc {
namespace {

using V = std::optional<std::string>;
// Stands for a SQL NULL in a canned row; every value that is present goes in as text wrapped in V,
// as the driver would hand it over.
const V Null = std::nullopt;

// Answers each query by its tag; a query without canned rows fails the test.
class TCannedCatalog : public ICatalogQuery {
public:
    // Keyed by query tag. The whole row set is returned for every query carrying that tag, so a
    // reader that asks twice gets the same rows twice.
    std::map<std::string, TRows> Rows;
    // Tags in the order they were asked, repeats included, so a test can check which catalog
    // queries the reader made and that it made no others.
    std::vector<std::string> Asked;

    TRows Query(const std::string& sql) override {
        const std::string open = "/*quillmere:";
        const size_t b = sql.find(open);
        const size_t e = sql.find("*/", b);
        // Both failures are non-fatal gtest failures that return no rows, so the reader keeps
        // running and later assertions still report.
        if (b != 0 || e == std::string::npos) {
            ADD_FAILURE() << "query without a tag: " << sql;
            return {};
        }
        const std::string tag = sql.substr(b + open.size(), e - b - open.size());
        // Recorded before the lookup, so a tag with no canned rows still shows up in Asked next to
        // its failure.
        Asked.push_back(tag);
        auto it = Rows.find(tag);
        if (it == Rows.end()) {
            ADD_FAILURE() << "no canned rows for " << tag;
            return {};
        }
        return it->second;
    }
};

// Compares a script with <QUILLMERE_GOLDEN_DIR>/<name>.sql. When the variable's first character is
// '1', the file is written instead and nothing is compared, so that run passes whatever the script
// says.
void CheckGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(QUILLMERE_GOLDEN_DIR) + "/" + name + ".sql";
    if (const char* u = std::getenv("QUILLMERE_UPDATE_GOLDEN"); u && *u == '1') {
        // Binary mode writes the scripts' \r\n line ends byte for byte, so a later compare on any
        // platform sees the same bytes.
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    const std::string expected = qm::testing::ReadFile(path);
    // An empty read fails here as a missing golden file. ASSERT only returns from this helper, and
    // the calling test goes on to its next check.
    ASSERT_FALSE(expected.empty()) << "missing golden file " << path << " (regenerate with QUILLMERE_UPDATE_GOLDEN=1)";
    EXPECT_EQ(actual, expected) << "golden " << name;
}

// A trigger body over 4,000 characters, as syscomments splits it: the pieces
// break mid-word and mid-line.
std::string LongTriggerText() {
    // The header plus 120 lines of roughly 100 characters each comes to well over 8,000
    // characters, so the three texts rows below are cut at 4,000 and 8,000 and the third piece is
    // not empty.
    std::string t = "CREATE TRIGGER [trOrderLinesAudit] ON [dbo].[Order Lines]\r\nFOR UPDATE\r\nAS\r\n";
    // The text depends only on i, so a fresh call gives the exact text the test expects to get
    // back once the reader has joined the pieces.
    for (int i = 0; i < 120; ++i)
        t += "IF UPDATE([Qty]) INSERT INTO [dbo].[Audit] ([Line], [Note]) SELECT [OrderID], 'step " +
             std::to_string(i) + "' FROM inserted\r\n";
    return t;
}

// The table [dbo].[Order Lines] with a column of every kind and every kind of constraint.
TCannedCatalog OrderLines() {
    // Each row set below answers one tag the reader asks for. Ids tie the sets together: 100 is
    // the table, 201 and 202 are defaults, 301 and 302 are checks, and 401 is the trigger.
    TCannedCatalog c;
    const std::string trigger = LongTriggerText();
    // Rows are id, number, colid, text and a last flag that is "0" here (a "1" there yields an
    // empty body in the encrypted-module test). The computed column is found by table id 100 with
    // number 6, and the trigger by id 401 with colids 1 to 3.
    c.Rows["texts"] = {
        // computed column 6 of the table (id 100, number = colid)
        {V("100"), V("6"), V("1"), V("([Price] * [Qty])"), V("0")},
        {V("201"), V("0"), V("1"), V("(0)"), V("0")},                // DF_OrderLines_Price
        {V("202"), V("0"), V("1"), V("(newid())"), V("0")},          // DF_OrderLines_RowID
        {V("301"), V("0"), V("1"), V("([Qty] > 0)"), V("0")},        // CK_OrderLines_Qty
        {V("302"), V("0"), V("1"), V("([LineNo] < 1000)"), V("0")},  // CK_OrderLines_LineNo
        {V("401"), V("0"), V("1"), V(trigger.substr(0, 4000)), V("0")},
        {V("401"), V("0"), V("2"), V(trigger.substr(4000, 4000)), V("0")},
        {V("401"), V("0"), V("3"), V(trigger.substr(8000)), V("0")},
    };
    // colid, name, type, base type, length, xprec, xscale, isnullable, identity, seed, incr,
    // not-for-repl, computed, rowguid, collation, default id, default name, is constraint,
    // default owner, rule, rule owner, full-text
    c.Rows["columns"] = {
        {V("1"), V("OrderID"), V("int"), V("int"), V("4"), V("10"), V("0"), V("0"), V("1"), V("1000"), V("5"),
         V("1"), V("0"),       V("0"),   Null,     Null,   Null,    Null,   Null,   Null,   Null,      V("0")},
        {V("2"), V("LineNo"), V("smallint"), V("smallint"), V("2"), V("5"), V("0"), V("0"), V("0"), Null, Null,
         V("0"), V("0"),      V("0"),        Null,          Null,   Null,   Null,   Null,   Null,   Null, V("0")},
        {V("3"), V("Product"), V("nvarchar"), V("nvarchar"), V("100"),
         V("0"), V("0"),       V("0"),        V("0"),        Null,
         Null,   V("0"),       V("0"),        V("0"),        V("SQL_Latin1_General_CP1_CI_AS"),
         Null,   Null,         Null,          Null,          Null,
         Null,   V("0")},
        {V("4"),
         V("Price"),
         V("money"),
         V("money"),
         V("8"),
         V("19"),
         V("4"),
         V("1"),
         V("0"),
         Null,
         Null,
         V("0"),
         V("0"),
         V("0"),
         Null,
         V("201"),
         V("DF_OrderLines_Price"),
         V("1"),
         V("dbo"),
         Null,
         Null,
         V("0")},
        {V("5"), V("Qty"), V("numeric"), V("numeric"), V("9"), V("10"), V("2"), V("0"), V("0"), Null, Null,
         V("0"), V("0"),   V("0"),       Null,         Null,   Null,    Null,   Null,   Null,   Null, V("0")},
        {V("6"), V("Total"), V("money"), V("money"), V("8"), V("19"), V("4"), V("1"), V("0"), Null, Null,
         V("0"), V("1"),     V("0"),     Null,       Null,   Null,    Null,   Null,   Null,   Null, V("0")},
        {V("7"),
         V("RowID"),
         V("uniqueidentifier"),
         V("uniqueidentifier"),
         V("16"),
         V("0"),
         V("0"),
         V("0"),
         V("0"),
         Null,
         Null,
         V("0"),
         V("0"),
         V("1"),
         Null,
         V("202"),
         V("DF_OrderLines_RowID"),
         V("1"),
         V("dbo"),
         Null,
         Null,
         V("0")},
        {V("8"),   V("Code"),   V("CodeType"), V("varchar"), V("12"),
         V("0"),   V("0"),      V("1"),        V("0"),       Null,
         Null,     V("0"),      V("0"),        V("0"),       V("Latin1_General_BIN"),
         V("501"), V("dfCode"), V("0"),        V("sales"),   V("rCode"),
         V("dbo"), V("0")},
        {V("9"), V("Notes"), V("ntext"), V("ntext"), V("16"),
         V("0"), V("0"),     V("1"),     V("0"),     Null,
         Null,   V("0"),     V("0"),     V("0"),     V("SQL_Latin1_General_CP1_CI_AS"),
         Null,   Null,       Null,       Null,       Null,
         Null,   V("1")},
        {V("10"), V("Stamp"), V("timestamp"), V("timestamp"), V("8"), V("0"), V("0"), V("0"), V("0"), Null, Null,
         V("0"),  V("0"),     V("0"),         Null,           Null,   Null,   Null,   Null,   Null,   Null, V("0")},
    };
    // The test expects TextImageFileGroup to be BLOBS, so it comes from the second row and not
    // from PRIMARY.
    c.Rows["storage"] = {{V("1"), V("PRIMARY")}, {V("255"), V("BLOBS")}};
    // name, xtype, clustered, fill factor, filegroup, column, descending, keyno
    c.Rows["keys"] = {
        {V("PK_OrderLines"), V("PK"), V("1"), V("90"), V("PRIMARY"), V("OrderID"), V("0"), V("1")},
        {V("PK_OrderLines"), V("PK"), V("1"), V("90"), V("PRIMARY"), V("LineNo"), V("1"), V("2")},
        {V("UQ_OrderLines_RowID"), V("UQ"), V("0"), V("0"), V("INDEXES"), V("RowID"), V("0"), V("1")},
    };
    // name, unique, clustered, fill factor, filegroup, column, descending, keyno
    c.Rows["indexes"] = {
        {V("IX_OrderLines_Product"), V("0"), V("0"), V("0"), V("INDEXES"), V("Product"), V("0"), V("1")},
        {V("IX_OrderLines_Product"), V("0"), V("0"), V("0"), V("INDEXES"), V("Qty"), V("1"), V("2")},
        {V("UX_OrderLines_Code"), V("1"), V("0"), V("80"), V("PRIMARY"), V("Code"), V("0"), V("1")},
    };
    // name, column, ref owner, ref table, ref column, del cascade, upd cascade, not repl, disabled, keyno
    c.Rows["foreignkeys"] = {
        {V("FK_OrderLines_Orders"), V("OrderID"), V("dbo"), V("Orders"), V("ID"), V("1"), V("0"), V("0"), V("0"),
         V("1")},
        {V("FK_OrderLines_Products"), V("Product"), V("sales"), V("Products"), V("Name"), V("0"), V("1"), V("1"),
         V("1"), V("1")},
        {V("FK_OrderLines_Products"), V("Code"), V("sales"), V("Products"), V("Code"), V("0"), V("1"), V("1"), V("1"),
         V("2")},
    };
    // Rows are id, name and two flags. The check with id 302 comes first and has both flags at 1,
    // and the test expects it first and disabled, so the reader keeps the catalog's row order.
    c.Rows["checks"] = {
        {V("302"), V("CK_OrderLines_LineNo"), V("1"), V("1")},
        {V("301"), V("CK_OrderLines_Qty"), V("0"), V("0")},
    };
    // With these flags the test expects QuotedIdentifier false and AnsiNulls true, so the fourth
    // value feeds QuotedIdentifier and the fifth feeds AnsiNulls.
    c.Rows["triggers"] = {{V("401"), V("trOrderLinesAudit"), V("dbo"), V("0"), V("1")}};
    // action, protecttype, grantee, columns bitmap
    c.Rows["permissions"] = {
        {V("197"), V("205"), V("clerk"), V("30")},      // UPDATE (Price, Qty)
        {V("196"), V("206"), V("clerk"), V("01")},      // DENY DELETE
        {V("195"), V("204"), V("manager"), Null},       // INSERT WITH GRANT OPTION
        {V("193"), V("205"), V("public"), V("0x01")},   // SELECT
        {V("193"), V("205"), V("auditor"), V("0901")},  // SELECT, all columns but 3 and 8
        {V("26"), V("205"), V("public"), V("01")},      // REFERENCES
        {V("178"), V("205"), V("public"), Null},        // CREATE FUNCTION: not an object permission
    };
    // Returned by value. Tests change their own copy's row sets without touching the one another
    // test builds.
    return c;
}

// The id 100 matches the texts row of the computed column and the "U" is the table xtype. The
// meaning of the last field is not shown.
TCatalogEntry OrderLinesEntry() {
    return {100, "Order Lines", "dbo", "U", false};
}

// Runs the whole OrderLines catalog through reader.Table and checks the model field by field
// against the canned rows.
TEST(CatalogReader, TableModelFromCatalogRows) {
    TCannedCatalog cat = OrderLines();
    TCatalogReader reader(cat);
    const schema::Table t = reader.Table(OrderLinesEntry());

    // One column per columns row, in colid order, so Columns[i] has colid i + 1.
    ASSERT_EQ(t.Columns.size(), 10u);
    const auto& id = t.Columns[0];
    EXPECT_TRUE(id.Identity);
    EXPECT_EQ(id.IdentitySeed, 1000);
    EXPECT_EQ(id.IdentityIncrement, 5);
    EXPECT_TRUE(id.NotForRepl);
    EXPECT_FALSE(id.AllowNulls);
    EXPECT_EQ(t.Columns[2].Length, 100);
    EXPECT_EQ(t.Columns[2].Collation, "SQL_Latin1_General_CP1_CI_AS");
    // The default's name comes from the columns row. Its text comes from the texts row with the
    // same default id, 201.
    EXPECT_EQ(t.Columns[3].DefaultName, "DF_OrderLines_Price");
    EXPECT_EQ(t.Columns[3].DefaultText, "(0)");
    EXPECT_EQ(t.Columns[4].NumericPrecision, 10);
    EXPECT_EQ(t.Columns[4].NumericScale, 2);
    EXPECT_TRUE(t.Columns[5].IsComputed);
    EXPECT_EQ(t.Columns[5].ComputedText, "([Price] * [Qty])");
    EXPECT_TRUE(t.Columns[6].IsRowGuidCol);
    EXPECT_EQ(t.Columns[6].DefaultText, "(newid())");
    const auto& code = t.Columns[7];
    EXPECT_EQ(code.Datatype, "CodeType");
    EXPECT_EQ(code.PhysicalDatatype, "varchar");
    // The Code column's default row has "is constraint" at 0, so it lands in BoundDefault with
    // owner sales and leaves DefaultName empty. Its id 501 has no texts row and none is needed.
    EXPECT_TRUE(code.DefaultName.empty());
    EXPECT_EQ(code.BoundDefault, "dfCode");
    EXPECT_EQ(code.BoundDefaultOwner, "sales");
    EXPECT_EQ(code.Rule, "rCode");
    EXPECT_EQ(code.RuleOwner, "dbo");
    EXPECT_TRUE(t.Columns[8].FullTextIndex);
    EXPECT_EQ(t.TextImageFileGroup, "BLOBS");

    ASSERT_TRUE(t.PrimaryKey);
    EXPECT_EQ(t.PrimaryKey->Name, "PK_OrderLines");
    EXPECT_TRUE(t.PrimaryKey->Clustered);
    EXPECT_EQ(t.PrimaryKey->FillFactor, 90);
    ASSERT_EQ(t.PrimaryKey->Columns.size(), 2u);
    EXPECT_FALSE(t.PrimaryKey->Columns[0].Descending);
    // The keyno 2 row, LineNo, carries descending 1. The two PK_OrderLines rows merge into a
    // single key ordered by keyno.
    EXPECT_TRUE(t.PrimaryKey->Columns[1].Descending);
    ASSERT_EQ(t.UniqueKeys.size(), 1u);
    EXPECT_EQ(t.UniqueKeys[0].FileGroup, "INDEXES");
    ASSERT_EQ(t.Indexes.size(), 2u);
    EXPECT_EQ(t.Indexes[0].Columns.size(), 2u);
    EXPECT_TRUE(t.Indexes[1].Unique);
    // Three rows make two keys. The Products key's rows, keyno 1 and 2, pair Product with Name and
    // Code with Code in that order.
    ASSERT_EQ(t.ForeignKeys.size(), 2u);
    EXPECT_TRUE(t.ForeignKeys[0].CascadeDelete);
    EXPECT_EQ(t.ForeignKeys[1].RefOwner, "sales");
    EXPECT_EQ(t.ForeignKeys[1].Columns, (std::vector<std::string>{"Product", "Code"}));
    EXPECT_EQ(t.ForeignKeys[1].RefColumns, (std::vector<std::string>{"Name", "Code"}));
    EXPECT_TRUE(t.ForeignKeys[1].Disabled && t.ForeignKeys[1].NotForReplication && t.ForeignKeys[1].CascadeUpdate);
    ASSERT_EQ(t.Checks.size(), 2u);
    EXPECT_EQ(t.Checks[0].Expression, "([LineNo] < 1000)");
    EXPECT_TRUE(t.Checks[0].Disabled);
    ASSERT_EQ(t.Triggers.size(), 1u);
    // The three texts rows of id 401 joined in colid order give back the full trigger text, which
    // spans more than 8,000 characters.
    EXPECT_EQ(t.Triggers[0].Body.Text, LongTriggerText());
    EXPECT_FALSE(t.Triggers[0].Body.QuotedIdentifier);
    EXPECT_TRUE(t.Triggers[0].Body.AnsiNulls);

    // Column properties as the object model reports them.
    const TColumnsDef price = scripting::ColumnProperties(t, t.Columns[3]);
    EXPECT_EQ(price.DefaultValue, "(0)");
    const TColumnsDef codeDef = scripting::ColumnProperties(t, code);
    EXPECT_EQ(codeDef.DefaultValue, "dfCode");
    EXPECT_EQ(codeDef.DefaultOwner, "sales");
    EXPECT_TRUE(scripting::ColumnProperties(t, t.Columns[1]).InPrimaryKey);
}

// Seven permission rows go in and six permissions come out. Action 178 is dropped as a statement
// permission, and the rest keep their catalog order.
TEST(CatalogReader, PermissionsFromSysprotects) {
    TCannedCatalog cat = OrderLines();
    TCatalogReader reader(cat);
    const schema::Table t = reader.Table(OrderLinesEntry());
    struct Expected {
        const char* privilege;
        bool deny;
        bool grantOption;
        const char* grantee;
        std::vector<std::string> columns;
    };
    // 0x0901: bit 0 (all columns) with bits 3 and 8 (Product, Code) left out.
    const std::vector<Expected> expected = {
        {"UPDATE", false, false, "clerk", {"Price", "Qty"}},
        {"DELETE", true, false, "clerk", {}},
        {"INSERT", false, true, "manager", {}},
        {"SELECT", false, false, "public", {}},
        {"SELECT", false, false, "auditor", {"OrderID", "LineNo", "Price", "Qty", "Total", "RowID", "Notes", "Stamp"}},
        {"REFERENCES", false, false, "public", {}},
    };
    ASSERT_EQ(t.Permissions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& p = t.Permissions[i];
        EXPECT_EQ(p.Privilege, expected[i].privilege) << i;
        EXPECT_EQ(p.Deny, expected[i].deny) << i;
        EXPECT_EQ(p.WithGrantOption, expected[i].grantOption) << i;
        EXPECT_EQ(p.Grantee, expected[i].grantee) << i;
        EXPECT_EQ(p.Columns, expected[i].columns) << i;
    }
}

// Two golden scripts for one table. The first uses every flag set below, and the second only the
// primary object with filegroups and collations left out.
TEST(CatalogReader, TableScriptsMatchGolden) {
    TCannedCatalog cat = OrderLines();
    TCatalogReader reader(cat);
    const schema::Table t = reader.Table(OrderLinesEntry());
    schema::Database db;
    db.Name = "Sales";
    namespace F = ScriptFlag;
    const int64_t everything = F::Drops | F::PrimaryObject | F::ObjectPermissions | F::Triggers | F::Indexes |
                               F::DRI_PrimaryKey | F::DRI_Checks | F::DRI_Defaults | F::DRI_ForeignKeys |
                               F::DRI_Clustered | F::DRI_NonClustered;
    CheckGolden("order_lines_full", scripting::ScriptTable(db, t, everything, Script2Flag::Default));
    CheckGolden("order_lines_nofg_nocollation",
                scripting::ScriptTable(db, t, F::PrimaryObject, Script2Flag::NoFG | Script2Flag::NoCollation));
}

// The catalog pads char(2) xtypes, as in "U ". The reader must trim them, fill a NULL owner with
// dbo, and treat a NULL IsMSShipped as not shipped.
TEST(CatalogReader, ObjectListingFlagsSystemObjects) {
    TCannedCatalog cat;
    // id, name, owner, xtype (char(2)), IsMSShipped, status
    cat.Rows["objects"] = {
        {V("1"), V("Orders"), V("dbo"), V("U "), V("0"), V("1610612736")},
        {V("2"), V("dtproperties"), V("dbo"), V("U "), V("0"), V("-1073741823")},
        {V("3"), V("MSreplication_options"), V("dbo"), V("U "), V("1"), V("0")},
        {V("4"), V("Legacy"), Null, V("U "), Null, V("0")},
    };
    TCatalogReader reader(cat);
    const auto e = reader.Objects(TObjectClass::Table);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_FALSE(e[0].SystemObject);
    // dtproperties is flagged as a system object although its IsMSShipped value is 0.
    // MSreplication_options is flagged by that value alone.
    EXPECT_TRUE(e[1].SystemObject);
    EXPECT_TRUE(e[2].SystemObject);
    EXPECT_FALSE(e[3].SystemObject);
    EXPECT_EQ(e[0].XType, "U");
    EXPECT_EQ(e[3].Owner, "dbo");
}

// A procedure body over 9,500 characters stored as three moduletext rows must come back as the
// exact text.
TEST(CatalogReader, ModuleTextSpansRowsInColidOrder) {
    std::string body = "CREATE PROCEDURE [dbo].[usp_Long]\r\nAS\r\n";
    while (body.size() < 9500) body += "SELECT 'a fairly long line of procedure text', 42 -- filler\r\n";
    TCannedCatalog cat;
    // A module row of "1", "0" gives QuotedIdentifier true and AnsiNulls false, as asserted below.
    cat.Rows["module"] = {{V("1"), V("0")}};
    cat.Rows["moduletext"] = {
        {V("7"), V("1"), V("1"), V(body.substr(0, 4000)), V("0")},
        {V("7"), V("1"), V("2"), V(body.substr(4000, 4000)), V("0")},
        {V("7"), V("1"), V("3"), V(body.substr(8000)), V("0")},
    };
    // Action 224 on a procedure is read as EXECUTE.
    cat.Rows["permissions"] = {{V("224"), V("205"), V("public"), Null}};
    TCatalogReader reader(cat);
    const schema::Module m = reader.Module({7, "usp_Long", "dbo", "P", false}, TObjectClass::Procedure);
    EXPECT_EQ(m.Body.Text, body);
    EXPECT_TRUE(m.Body.QuotedIdentifier);
    EXPECT_FALSE(m.Body.AnsiNulls);
    ASSERT_EQ(m.Permissions.size(), 1u);
    EXPECT_EQ(m.Permissions[0].Privilege, "EXECUTE");
    schema::Database db;
    db.Name = "Sales";
    CheckGolden("usp_long", scripting::ScriptModule(
                                db, m, ScriptFlag::Drops | ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions,
                                Script2Flag::Default));
}

// Column-level grants on a view are matched by number to the modulecolumns rows.
TEST(CatalogReader, ViewColumnPermissionsAreNamedNotWidened) {
    TCannedCatalog cat;
    cat.Rows["module"] = {{V("1"), V("1")}};
    cat.Rows["moduletext"] = {{V("9"), V("0"), V("1"), V("CREATE VIEW dbo.vSecret AS SELECT a, b FROM t"), V("0")}};
    // "04" sets bit 2, which is column 2, b. "10" sets bit 4, which is column 4, and the view has
    // no such column.
    cat.Rows["permissions"] = {{V("193"), V("205"), V("public"), V("04")}, {V("193"), V("205"), V("guest"), V("10")}};
    cat.Rows["modulecolumns"] = {{V("1"), V("a")}, {V("2"), V("b")}};
    TCatalogReader reader(cat);
    const schema::Module m = reader.Module({9, "vSecret", "dbo", "V", false}, TObjectClass::View);
    // Column 2 is named; column 4 does not exist, so that grant is left out.
    ASSERT_EQ(m.Permissions.size(), 1u);
    EXPECT_EQ(m.Permissions[0].Grantee, "public");
    EXPECT_EQ(m.Permissions[0].Columns, std::vector<std::string>{"b"});
}

// A key added WITH NOCHECK is scripted so again; a disabled one is untrusted
// too. What references a table, and the views bound to it, come from their
// own catalog queries.
TEST(CatalogReader, KeyTrustAndWhatReferencesATable) {
    // The foreignkeys rows get an eleventh value here, "not trusted", in place of the ten-value
    // rows OrderLines built.
    TCannedCatalog cat = OrderLines();
    // ..., disabled, keyno, not trusted
    cat.Rows["foreignkeys"] = {
        {V("FK_Checked"), V("OrderID"), V("dbo"), V("Orders"), V("ID"), V("0"), V("0"), V("0"), V("0"), V("1"), V("0")},
        {V("FK_Unchecked"), V("Product"), V("dbo"), V("Products"), V("ID"), V("0"), V("0"), V("0"), V("0"), V("1"),
         V("1")},
        {V("FK_Disabled"), V("Code"), V("dbo"), V("Codes"), V("ID"), V("0"), V("0"), V("0"), V("1"), V("1"), V("0")},
    };
    TCatalogReader reader(cat);
    const schema::Table t = reader.Table(OrderLinesEntry());
    ASSERT_EQ(t.ForeignKeys.size(), 3u);
    EXPECT_FALSE(t.ForeignKeys[0].NotTrusted);
    EXPECT_TRUE(t.ForeignKeys[1].NotTrusted);
    EXPECT_FALSE(t.ForeignKeys[1].Disabled);
    // FK_Disabled has not-trusted at 0 yet reads as NotTrusted, because being disabled makes a key
    // untrusted too.
    EXPECT_TRUE(t.ForeignKeys[2].NotTrusted);
    EXPECT_TRUE(t.ForeignKeys[2].Disabled);
    // Scripted with an empty database model and foreign keys only, so the search below sees
    // nothing but the constraint statements.
    const std::string script = scripting::ScriptTable({}, t, ScriptFlag::DRI_ForeignKeys, 0);
    EXPECT_NE(script.find("ALTER TABLE [dbo].[Order Lines] ADD CONSTRAINT [FK_Checked]"), std::string::npos);
    EXPECT_NE(script.find("ALTER TABLE [dbo].[Order Lines] WITH NOCHECK ADD CONSTRAINT [FK_Unchecked]"),
              std::string::npos);
    // The untrusted key is scripted only with WITH NOCHECK ADD and gets no separate NOCHECK
    // statement. The disabled key does get one.
    EXPECT_EQ(script.find("NOCHECK CONSTRAINT [FK_Unchecked]"), std::string::npos);
    EXPECT_NE(script.find("ALTER TABLE [dbo].[Order Lines] NOCHECK CONSTRAINT [FK_Disabled]"), std::string::npos);

    // id, name, owner, xtype
    cat.Rows["referencingtables"] = {{V("100"), V("Order Lines"), V("dbo"), V("U ")},
                                     {V("120"), V("Returns"), Null, V("U ")}};
    cat.Rows["boundviews"] = {{V("130"), V("vLines"), V("sales"), V("V ")}};
    const auto tables = reader.ReferencingTables({110, "Orders", "dbo", "U", false});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[1].Id, 120);
    EXPECT_EQ(tables[1].Name, "Returns");
    EXPECT_EQ(tables[1].Owner, "dbo");
    EXPECT_EQ(tables[1].XType, "U");
    const auto views = reader.BoundViews({110, "Orders", "dbo", "U", false});
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].Owner, "sales");
    // The views come from the boundviews query, as the Asked log shows.
    EXPECT_NE(std::find(cat.Asked.begin(), cat.Asked.end(), "boundviews"), cat.Asked.end());

    // quoted identifier, ANSI nulls, schema-bound, indexed
    cat.Rows["module"] = {{V("1"), V("1"), V("1"), V("1")}};
    cat.Rows["moduletext"] = {
        {V("130"), V("0"), V("1"), V("CREATE VIEW sales.vLines WITH SCHEMABINDING AS SELECT a FROM dbo.t"), V("0")}};
    // Without this the table's seven permission rows would still answer the view's permissions
    // query.
    cat.Rows["permissions"] = {};
    const schema::Module v = reader.Module(views[0], TObjectClass::View);
    EXPECT_TRUE(v.SchemaBound);
    EXPECT_TRUE(v.Indexed);
    // The drop script lowercases its statement and brackets the owner and name. The create script
    // is the stored text as it stands.
    const TBoundView bound = scripting::BoundView(v);
    EXPECT_TRUE(bound.Indexed);
    EXPECT_NE(bound.DropScript.find("drop view [sales].[vLines]"), std::string::npos);
    EXPECT_NE(bound.CreateScript.find("CREATE VIEW sales.vLines WITH SCHEMABINDING"), std::string::npos);
}

TEST(CatalogReader, EncryptedModuleHasNoText) {
    TCannedCatalog cat;
    cat.Rows["module"] = {{V("1"), V("1")}};
    // The last value, "1", marks the text as encrypted, so the bytes in the row are not used as
    // the body.
    cat.Rows["moduletext"] = {{V("5"), V("0"), V("1"), V("\x01\x02garbage"), V("1")}};
    cat.Rows["permissions"] = {};
    TCatalogReader reader(cat);
    const schema::Module m = reader.Module({5, "fnHidden", "dbo", "FN", false}, TObjectClass::Function);
    EXPECT_TRUE(m.Body.Text.empty());
    // FunctionType is the entry's xtype.
    EXPECT_EQ(m.FunctionType, "FN");
}

// Twelve catalog values map onto DBOptionCount flags. Comparing the whole array catches any flag
// that lands on the wrong option.
TEST(CatalogReader, DatabasePropertiesAndOptions) {
    TCannedCatalog cat;
    // Collation, IsAutoClose, Updateability, UserAccess, IsAutoShrink, IsAutoUpdateStatistics,
    // IsRecursiveTriggersEnabled, IsAutoCreateStatistics, IsTornPageDetectionEnabled, Recovery,
    // IsQuotedIdentifiersEnabled, IsCloseCursorsOnCommitEnabled
    cat.Rows["database"] = {{V("Cyrillic_General_CI_AS"), V("1"), V("READ_ONLY"), V("RESTRICTED_USER"), V("0"), V("1"),
                             V("1"), V("0"), V("1"), V("BULK_LOGGED"), V("1"), V("0")}};
    TCatalogReader reader(cat);
    schema::Database db;
    db.Name = "Sales";
    reader.DatabaseProperties(db);
    EXPECT_EQ(db.Collation, "Cyrillic_General_CI_AS");
    const std::array<bool, DBOptionCount> expected = {true,  true, true,  false, true, false, true,
                                                      false, true, false, true,  true, false};
    EXPECT_EQ(db.Options, expected);

    // A row of nothing but NULLs stands for a database the server doesn't have, and the reader
    // throws EServerError instead of filling in defaults.
    cat.Rows["database"] = {{Null, Null, Null, Null, Null, Null, Null, Null, Null, Null, Null, Null}};
    schema::Database missing;
    missing.Name = "Nope";
    EXPECT_THROW(reader.DatabaseProperties(missing), EServerError);
}

// Lengths in bytes become lengths as sp_addtype takes them. nvarchar 160 bytes gives nvarchar(80),
// numeric takes xprec and xscale as (10,2), and "BIT" becomes plain bit.
TEST(CatalogReader, UserTypesWithTheirBaseTypesAsSpAddtypeTakesThem) {
    TCannedCatalog cat;
    // name, base type name, length (bytes), xprec, xscale, allownulls
    cat.Rows["types"] = {
        {V("Phone"), V("varchar"), V("12"), V("0"), V("0"), V("0")},
        {V("Title"), V("nvarchar"), V("160"), V("0"), V("0"), V("1")},
        {V("Money10"), V("numeric"), V("9"), V("10"), V("2"), V("1")},
        {V("Flag"), V("BIT"), V("1"), V("1"), V("0"), V("0")},
    };
    TCatalogReader reader(cat);
    const std::vector<TUserDataType> types = reader.UserTypes();
    ASSERT_EQ(types.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {"Phone", "varchar(12)"}, {"Title", "nvarchar(80)"}, {"Money10", "numeric(10,2)"}, {"Flag", "bit"}};
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].Name, expected[i].first);
        EXPECT_EQ(types[i].BaseType, expected[i].second);
    }
    EXPECT_FALSE(types[0].AllowNulls);
    EXPECT_TRUE(types[1].AllowNulls);
    // A single "types" query answers everything, and no query is made per type.
    EXPECT_EQ(cat.Asked, std::vector<std::string>{"types"});
}

// Sizes are counted in 8 KB pages. 384 pages are 3,072 KB, which gives 3 MB, while 63 pages are
// 504 KB and still give 1 MB, so a part megabyte never drops to 0.
TEST(CatalogReader, DatabaseFilesInPagesBecomeMegabytes) {
    TCannedCatalog cat;
    // name, filename, size (8 KB pages), growth, percent growth, groupid
    cat.Rows["files"] = {
        {V("Sales_Data  "), V("C:\\Data\\Sales.mdf   "), V("384"), V("10"), V("1"), V("1")},
        {V("Sales_Log"), V("C:\\Data\\Sales_log.ldf"), V("63"), V("128"), V("0"), V("0")},
        {V("Sales_More"), V("C:\\Data\\Sales2.ndf"), V("128"), V("64"), V("0"), V("2")},
    };
    TCatalogReader reader(cat);
    schema::Database db;
    reader.DatabaseFiles(db);
    // The row with groupid 0 is the log file. The rows with groupid 1 and 2 are data files, kept
    // in row order.
    ASSERT_EQ(db.DataFiles.size(), 2u);
    ASSERT_EQ(db.LogFiles.size(), 1u);
    EXPECT_EQ(db.DataFiles[0].LogicalName, "Sales_Data");
    EXPECT_EQ(db.DataFiles[0].FileName, "C:\\Data\\Sales.mdf");
    EXPECT_EQ(db.DataFiles[0].SizeMB, 3);
    EXPECT_EQ(db.DataFiles[0].Growth, "10%");
    EXPECT_EQ(db.LogFiles[0].SizeMB, 1);
    // Growth with the percent flag set reads "10%". Otherwise it is in pages: 128 pages are 1,024
    // KB, shown as "1MB", and 64 pages are 512 KB, shown as "512KB".
    EXPECT_EQ(db.LogFiles[0].Growth, "1MB");
    // Trailing spaces are cut from logical and physical names alike, as the first row shows.
    EXPECT_EQ(db.DataFiles[1].Growth, "512KB");
}

// Bit 0 of the first byte is the all-columns flag, and bit k of byte j names column 8j + k. An
// empty, zero or unparsable bitmap means all columns with none named, so "0300" is all columns
// together with column 1.
TEST(ParseColumnBitmap, Cases) {
    struct Case {
        const char* hex;
        bool all;
        std::vector<int> ids;
    } cases[] = {
        {"", true, {}},        {"01", true, {}},    {"0x01", true, {}},   {"00", true, {}},
        {"06", false, {1, 2}}, {"0300", true, {1}}, {"0001", false, {8}}, {"FF", true, {1, 2, 3, 4, 5, 6, 7}},
        {"zz", true, {}},
    };
    for (const auto& c : cases) {
        const TColumnBitmap b = ParseColumnBitmap(c.hex);
        EXPECT_EQ(b.AllColumns, c.all) << c.hex;
        EXPECT_EQ(b.ColumnIds, c.ids) << c.hex;
    }
}

// The database name holds both a quote and a closing bracket. sp_dboption doubles the quote inside
// N'...', and ALTER DATABASE doubles the bracket inside [...].
TEST(DBOptionStatement, SpDboptionAndAlterDatabaseForms) {
    std::array<bool, DBOptionCount> none{};
    std::array<bool, DBOptionCount> bulk{};
    bulk[static_cast<size_t>(DBOptionId::SelectIntoBulkCopy)] = true;
    // Both recovery-related flags are set. Turning truncate-log off with bulk copy still on gives
    // BULK_LOGGED, while turning bulk copy off from bulk alone gives FULL.
    std::array<bool, DBOptionCount> simple = bulk;
    simple[static_cast<size_t>(DBOptionId::TruncateLogOnCheckpoint)] = true;
    struct Case {
        DBOptionId id;
        bool value;
        bool sp;
        std::array<bool, DBOptionCount> current;
        const char* expected;
    } cases[] = {
        {DBOptionId::AutoClose, true, true, none, "exec sp_dboption N'O''Brien]x', N'autoclose', N'true'"},
        {DBOptionId::TruncateLogOnCheckpoint, false, true, none,
         "exec sp_dboption N'O''Brien]x', N'trunc. log', N'false'"},
        {DBOptionId::AutoClose, false, false, none, "ALTER DATABASE [O'Brien]]x] SET AUTO_CLOSE OFF"},
        {DBOptionId::ReadOnly, true, false, none, "ALTER DATABASE [O'Brien]]x] SET READ_ONLY"},
        {DBOptionId::DBOUseOnly, false, false, none, "ALTER DATABASE [O'Brien]]x] SET MULTI_USER"},
        {DBOptionId::SingleUser, true, false, none, "ALTER DATABASE [O'Brien]]x] SET SINGLE_USER"},
        {DBOptionId::TruncateLogOnCheckpoint, true, false, none, "ALTER DATABASE [O'Brien]]x] SET RECOVERY SIMPLE"},
        {DBOptionId::TruncateLogOnCheckpoint, false, false, simple,
         "ALTER DATABASE [O'Brien]]x] SET RECOVERY BULK_LOGGED"},
        {DBOptionId::SelectIntoBulkCopy, true, false, none, "ALTER DATABASE [O'Brien]]x] SET RECOVERY BULK_LOGGED"},
        {DBOptionId::SelectIntoBulkCopy, false, false, bulk, "ALTER DATABASE [O'Brien]]x] SET RECOVERY FULL"},
        {DBOptionId::QuoteDelimiter, true, false, none, "ALTER DATABASE [O'Brien]]x] SET QUOTED_IDENTIFIER ON"},
        {DBOptionId::TornPageDetection, true, false, none,
         "ALTER DATABASE [O'Brien]]x] SET PAGE_VERIFY TORN_PAGE_DETECTION"},
    };
    for (const auto& c : cases) EXPECT_EQ(DBOptionStatement("O'Brien]x", c.id, c.value, c.sp, c.current), c.expected);
}

// The smallest concrete IBackup. SQLBackup hands the object to the server's RunBackup. The test
// only passes it to BackupStatement, so no server is needed.
class TBackup : public IBackup {
public:
    void SQLBackup(IServer& server) override { server.RunBackup(*this); }
};

TEST(BackupStatement, LiteralsQuotedAndBracketsStripped) {
    TBackup b;
    b.Database = "Sales]2";
    b.Files = "[/var/opt/mssql/backup/O'Hara_010203040506.bkp]";
    b.MediaName = "O'Hara_010203040506.bkp";
    b.BackupSetName = "BCK_Sales]2";
    b.BackupSetDescription = "Complete backup of Sales]2 made on 01/02/03 04:05:06.";
    // Only the bracketed database name doubles its ]. The file drops its brackets and doubles its
    // quote, and the name and description keep ] as it is inside N'...'.
    EXPECT_EQ(BackupStatement(b),
              "BACKUP DATABASE [Sales]]2] TO DISK = N'/var/opt/mssql/backup/O''Hara_010203040506.bkp' "
              "WITH NAME = N'BCK_Sales]2', DESCRIPTION = N'Complete backup of Sales]2 made on 01/02/03 04:05:06.', "
              "MEDIANAME = N'O''Hara_010203040506.bkp'");
    // A comma-separated list of bracketed files becomes one DISK clause per file, in order.
    b.Files = "[a.bkp],[b.bkp]";
    EXPECT_NE(BackupStatement(b).find("TO DISK = N'a.bkp', DISK = N'b.bkp' WITH"), std::string::npos);
    // A file list with an unclosed bracket is refused with EServerError rather than scripted.
    b.Files = "[unclosed";
    EXPECT_THROW(BackupStatement(b), EServerError);
    b.Files = "[x.bkp]";
    // An Action value of 1 is refused with EServerError as well.
    b.Action = 1;
    EXPECT_THROW(BackupStatement(b), EServerError);
}

}  // namespace
}  // namespace qm::odbc
