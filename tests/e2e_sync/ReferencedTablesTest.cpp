// Tables that foreign keys of other tables (or of themselves) reference, and
// tables that views WITH SCHEMABINDING read, rebuilt on the sandbox server:
// the keys and views come back as they were, the rows stay, and a key that
// could not come back stops its table before anything is dropped.

#include "tests/e2e_sync/SandboxSyncFixture.h"

using namespace qm;
using qm::e2e::SandboxSync;
namespace fs = std::filesystem;

namespace {

// Run executes on a named database of the sandbox connection and stops at the first error. The
// tests rely on a refused statement surfacing as EServerError.
struct ReferencedTables : SandboxSync {
    void Run(const char* database, const std::string& text) {
        Conn.Connection()->Databases().Item(database)->ExecuteImmediate(text, ExecMode::StopOnError);
    }

    // Counts rows in the destination, with the table name quoted.
    int64_t Count(const std::string& table) {
        const auto rows = Dest()->ExecuteWithResults("select count(*) from [dbo]." + QuoteIdent(table));
        return std::stoll(rows.at(0).at(0).value());
    }
    std::map<std::string, int64_t> Counts(const std::vector<std::string>& tables) {
        std::map<std::string, int64_t> r;
        for (const auto& t : tables) r[t] = Count(t);
        return r;
    }

    // The destination's schema as the server holds it now.
    schema::Database DestSchema() {
        // SalesV1 is the destination in every test. Its schema is read back from its file between
        // a disconnect and a reconnect, so what the server holds at that moment is what is
        // returned.
        Conn.Disconnect();
        auto db = SavedDatabase(Folder.Path / "SalesV1.sql", "SalesV1");
        Conn.Connect();
        return db->Schema;
    }

    // Runs every comparison again and returns Equal for the entry with that source name. It
    // returns false when no entry has that name, so a missing table fails the expectation.
    bool TableEqualAfterCompare(const std::string& name) {
        CompareAll();
        for (const TCompare& e : Comparers[TObjectKind::okTable]->CmpList())
            if (e.SrcName == name) return e.Equal;
        return false;
    }
};

// Returns a pointer into db, or null when absent, so db must outlive it; the tests keep was and
// now as locals.
const schema::Table* FindTable(const schema::Database& db, const std::string& name) {
    for (const auto& t : db.Tables)
        if (t.Name == name) return &t;
    return nullptr;
}

// Null when either the table or its key is missing.
const schema::ForeignKey* FindKey(const schema::Database& db, const std::string& table, const std::string& key) {
    const schema::Table* t = FindTable(db, table);
    if (!t) return nullptr;
    for (const auto& fk : t->ForeignKeys)
        if (fk.Name == key) return &fk;
    return nullptr;
}

// Rows of a parent (Id 1..3) and of a child referencing it.
const char* const kParentRows =
    "INSERT INTO [dbo].[Parent] ([Id], [Name]) VALUES (1, 'one')\r\n"
    "INSERT INTO [dbo].[Parent] ([Id], [Name]) VALUES (2, 'two')\r\n"
    "INSERT INTO [dbo].[Parent] ([Id], [Name]) VALUES (3, 'three')\r\nGO\r\n";

}  // namespace

// Three tables reference Parent: through a checked key with cascades, a key
// added WITH NOCHECK and a disabled key. Rebuilding Parent takes each down and
// puts it back exactly so.
TEST_F(ReferencedTables, KeysOfOtherTablesComeBackAsTheyWere) {
    // The destination has Parent with Id 1..3 and three children whose rows reference Ids 1 and 3.
    std::string v1 =
        "CREATE TABLE [dbo].[Parent] ([Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (10) NULL)\r\nGO\r\n";
    v1 += kParentRows;
    for (const char* child : {"Checked", "Unchecked", "Disabled"}) {
        const std::string c = std::string("[dbo].[") + child + "]";
        v1 += "CREATE TABLE " + c + " ([Id] [int] NOT NULL PRIMARY KEY, [ParentId] [int] NULL)\r\nGO\r\n";
        v1 += "INSERT INTO " + c + " ([Id], [ParentId]) VALUES (10, 1)\r\n";
        v1 += "INSERT INTO " + c + " ([Id], [ParentId]) VALUES (11, 3)\r\nGO\r\n";
    }
    // The keys are added after the rows. Checked cascades, Unchecked is added WITH NOCHECK, and
    // Disabled is NOT FOR REPLICATION and is then switched off with NOCHECK CONSTRAINT.
    v1 +=
        "ALTER TABLE [dbo].[Checked] ADD CONSTRAINT [FK_Checked_Parent] FOREIGN KEY ([ParentId]) REFERENCES "
        "[dbo].[Parent] ([Id]) ON DELETE CASCADE ON UPDATE CASCADE\r\nGO\r\n"
        "ALTER TABLE [dbo].[Unchecked] WITH NOCHECK ADD CONSTRAINT [FK_Unchecked_Parent] FOREIGN KEY ([ParentId]) "
        "REFERENCES [dbo].[Parent] ([Id])\r\nGO\r\n"
        "ALTER TABLE [dbo].[Disabled] ADD CONSTRAINT [FK_Disabled_Parent] FOREIGN KEY ([ParentId]) REFERENCES "
        "[dbo].[Parent] ([Id]) NOT FOR REPLICATION\r\nGO\r\n"
        "ALTER TABLE [dbo].[Disabled] NOCHECK CONSTRAINT [FK_Disabled_Parent]\r\nGO\r\n";
    Run("SalesV1", v1);
    // The source widens Name and adds Extra, so Parent differs and must be rebuilt.
    Run("SalesV2",
        "CREATE TABLE [dbo].[Parent] ([Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (40) NULL, [Extra] [int] "
        "NULL)\r\nGO\r\n");
    // The sandbox refuses the drop the way the server does, so a rebuild that
    // left the keys standing could not run.
    EXPECT_THROW(Run("SalesV1", "BEGIN TRAN\r\nDROP TABLE [dbo].[Parent]\r\nROLLBACK TRAN"), EServerError);

    const std::vector<std::string> tables = {"Parent", "Checked", "Unchecked", "Disabled"};
    const auto before = Counts(tables);
    // Captured before the sync, so each key's old trust state can be compared with the new one.
    const schema::Database was = DestSchema();
    CompareAll();
    // Only Parent is ticked: the children are not synced, so their keys must be taken down and put
    // back within Parent's single script.
    TickOnlyTables({"Parent"});
    TSQLScriptList scripts = Generate();
    ASSERT_EQ(scripts.Count(), 1) << ::testing::PrintToString(Errors);
    EXPECT_TRUE(Errors.empty()) << ::testing::PrintToString(Errors);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
    EXPECT_EQ(Counts(tables), before);
    EXPECT_TRUE(TableEqualAfterCompare("Parent"));

    const schema::Database now = DestSchema();
    struct Case {
        const char *Table, *Key;
        bool CascadeDelete, CascadeUpdate, NotForReplication, Disabled, NotTrusted;
    };
    // The flags each key must have after the rebuild; Disabled is expected to be both disabled and
    // not trusted.
    const Case cases[] = {
        {"Checked", "FK_Checked_Parent", true, true, false, false, false},
        {"Unchecked", "FK_Unchecked_Parent", false, false, false, false, true},
        {"Disabled", "FK_Disabled_Parent", false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        const schema::ForeignKey* old = FindKey(was, c.Table, c.Key);
        const schema::ForeignKey* fk = FindKey(now, c.Table, c.Key);
        ASSERT_TRUE(old && fk);
        EXPECT_EQ(fk->Columns, std::vector<std::string>{"ParentId"});
        EXPECT_EQ(fk->RefTable, "Parent");
        EXPECT_EQ(fk->RefColumns, std::vector<std::string>{"Id"});
        EXPECT_EQ(fk->CascadeDelete, c.CascadeDelete);
        EXPECT_EQ(fk->CascadeUpdate, c.CascadeUpdate);
        EXPECT_EQ(fk->NotForReplication, c.NotForReplication);
        EXPECT_EQ(fk->Disabled, c.Disabled);
        EXPECT_EQ(fk->NotTrusted, c.NotTrusted);
        // The trust state must match what the key had before, not just the table above.
        EXPECT_EQ(fk->NotTrusted, old->NotTrusted);
        // Exactly one key per child, so a key put back is neither lost nor duplicated.
        EXPECT_EQ(FindTable(now, c.Table)->ForeignKeys.size(), 1u);
    }
    // rfind with position 0 is a prefix test: it returns 0 only for a name starting with
    // sync_tmp_.
    for (const auto& t : now.Tables) EXPECT_NE(t.Name.rfind("sync_tmp_", 0), 0u) << t.Name;
}

// A table whose key references itself is rebuilt with that key once, from its
// new definition.
TEST_F(ReferencedTables, SelfReferencingTable) {
    // %d marks Name's length; sized replaces its first occurrence.
    const std::string table =
        "CREATE TABLE [dbo].[Staff] ([Id] [int] NOT NULL, [BossId] [int] NULL, [Name] [varchar] (%d) NULL)\r\nGO\r\n"
        "ALTER TABLE [dbo].[Staff] ADD CONSTRAINT [PK_Staff] PRIMARY KEY CLUSTERED ([Id])\r\nGO\r\n"
        "ALTER TABLE [dbo].[Staff] ADD CONSTRAINT [FK_Staff_Boss] FOREIGN KEY ([BossId]) REFERENCES [dbo].[Staff] "
        "([Id])\r\nGO\r\n";
    auto sized = [&](int n) {
        std::string t = table;
        t.replace(t.find("%d"), 2, std::to_string(n));
        return t;
    };
    // Destination rows form a chain, 3 to 2 to 1, so the self key must hold on every row put back.
    Run("SalesV1", sized(10) +
                       "INSERT INTO [dbo].[Staff] ([Id], [BossId], [Name]) VALUES (1, NULL, 'boss')\r\n"
                       "INSERT INTO [dbo].[Staff] ([Id], [BossId], [Name]) VALUES (2, 1, 'clerk')\r\n"
                       "INSERT INTO [dbo].[Staff] ([Id], [BossId], [Name]) VALUES (3, 2, 'intern')\r\nGO\r\n");
    // The source differs only in Name's length, 30 against 10.
    Run("SalesV2", sized(30));
    const int64_t before = Count("Staff");
    CompareAll();
    TickOnlyTables({"Staff"});
    TSQLScriptList scripts = Generate();
    ASSERT_EQ(scripts.Count(), 1) << ::testing::PrintToString(Errors);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
    EXPECT_EQ(Count("Staff"), before);
    EXPECT_TRUE(TableEqualAfterCompare("Staff"));
    const schema::Database now = DestSchema();
    ASSERT_TRUE(FindTable(now, "Staff"));
    ASSERT_EQ(FindTable(now, "Staff")->ForeignKeys.size(), 1u);
    EXPECT_EQ(FindTable(now, "Staff")->ForeignKeys[0].RefTable, "Staff");
    // Not trusted would be true had the key come back unchecked against the rows.
    EXPECT_FALSE(FindTable(now, "Staff")->ForeignKeys[0].NotTrusted);
}

// A key that could not be re-created stops its referenced table before
// anything is scripted: the message names the key, the destination keeps
// everything.
TEST_F(ReferencedTables, KeyThatCannotComeBackFailsTheTable) {
    struct Case {
        const char* Parent;
        const char* NewColumns;  // of the parent in the source
        const char* Reason;
    };
    // Parent drops the referenced Code column; Holder changes it from int to bigint.
    const Case cases[] = {
        // the referenced column is dropped
        {"Parent", "[Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (10) NULL",
         "references column 'Code', which the new structure of table 'Parent' does not have."},
        // the referenced column changes its type
        {"Holder", "[Id] [int] NOT NULL PRIMARY KEY, [Code] [bigint] NOT NULL UNIQUE, [Name] [varchar] (10) NULL",
         "references column 'Code', whose type changes from int to bigint."},
    };
    std::string v1, v2;
    std::vector<std::string> tables, parents;
    for (const Case& c : cases) {
        // The child of each parent is named parent + "Child", and its key FK_<parent>Child
        // references Code, whose value 200 is held by one child row.
        const std::string p = std::string("[dbo].[") + c.Parent + "]", child = std::string(c.Parent) + "Child";
        const std::string q = "[dbo].[" + child + "]";
        v1 += "CREATE TABLE " + p +
              " ([Id] [int] NOT NULL PRIMARY KEY, [Code] [int] NOT NULL UNIQUE, [Name] [varchar] (10) NULL)\r\nGO\r\n"
              "INSERT INTO " +
              p + " ([Id], [Code], [Name]) VALUES (1, 100, 'one')\r\nINSERT INTO " + p +
              " ([Id], [Code], [Name]) VALUES (2, 200, 'two')\r\nGO\r\n"
              "CREATE TABLE " +
              q + " ([Id] [int] NOT NULL PRIMARY KEY, [ParentCode] [int] NULL)\r\nGO\r\nINSERT INTO " + q +
              " ([Id], [ParentCode]) VALUES (1, 200)\r\nGO\r\nALTER TABLE " + q + " ADD CONSTRAINT [FK_" + child +
              "] FOREIGN KEY ([ParentCode]) REFERENCES " + p + " ([Code])\r\nGO\r\n";
        v2 += "CREATE TABLE " + p + " (" + c.NewColumns + ")\r\nGO\r\n";
        // Counts cover parents and children, but only the parents are ticked.
        tables.insert(tables.end(), {c.Parent, child});
        parents.push_back(c.Parent);
    }
    Run("SalesV1", v1);
    Run("SalesV2", v2);
    const auto before = Counts(tables);
    // The file is read while disconnected, so it holds the server's state, and is compared again
    // at the end.
    Conn.Disconnect();
    const std::string fileBefore = qm::testing::ReadFile(Folder.Path / "SalesV1.sql");
    Conn.Connect();

    CompareAll();
    TickOnlyTables(parents);
    TSQLScriptList scripts = Generate();
    // Both failing tables yield no script at all, not a partial one.
    EXPECT_EQ(scripts.Count(), 0);
    const std::string all = ::testing::PrintToString(Errors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Parent);
        EXPECT_NE(all.find("Couldn't create script for table '" + std::string(c.Parent) + "'."), std::string::npos)
            << all;
        EXPECT_NE(all.find("Foreign key 'FK_" + std::string(c.Parent) + "Child' of table 'dbo." + c.Parent + "Child' " +
                           c.Reason),
                  std::string::npos)
            << all;
    }
    // An empty script list runs nothing and fails nothing.
    EXPECT_TRUE(Execute(scripts).empty());
    EXPECT_EQ(Counts(tables), before);
    Conn.Disconnect();
    // An unchanged file shows that nothing on the destination was dropped or altered.
    EXPECT_EQ(qm::testing::ReadFile(Folder.Path / "SalesV1.sql"), fileBefore);
}

// A referencing table rebuilt earlier in the same script carries the
// source's key by the time its referenced table is rebuilt: that key, not the
// destination's old one, is the one put back.
TEST_F(ReferencedTables, ReferencingTableRebuiltEarlierKeepsItsNewKey) {
    const std::string users =
        "CREATE TABLE [dbo].[Users] ([Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (%d) NULL)\r\nGO\r\n";
    auto sized = [&](int n) {
        std::string t = users;
        t.replace(t.find("%d"), 2, std::to_string(n));
        return t;
    };
    // Two %s in order: an extra column for Accounts, then an action for its key.
    const std::string accounts =
        "CREATE TABLE [dbo].[Accounts] ([Id] [int] NOT NULL PRIMARY KEY, [UserId] [int] NULL%s)\r\nGO\r\n"
        "ALTER TABLE [dbo].[Accounts] ADD CONSTRAINT [FK_Accounts_Users] FOREIGN KEY ([UserId]) REFERENCES "
        "[dbo].[Users] ([Id])%s\r\nGO\r\n";
    // Each replace takes the first %s left, so column fills the first and action the second.
    auto account = [&](const std::string& column, const std::string& action) {
        std::string t = accounts;
        t.replace(t.find("%s"), 2, column);
        t.replace(t.find("%s"), 2, action);
        return t;
    };
    // Destination: Users with Name 10 and a key with no action; both account rows reference user
    // 1.
    Run("SalesV1", sized(10) + account("", "") +
                       "INSERT INTO [dbo].[Users] ([Id], [Name]) VALUES (1, 'ann')\r\n"
                       "INSERT INTO [dbo].[Accounts] ([Id], [UserId]) VALUES (1, 1)\r\n"
                       "INSERT INTO [dbo].[Accounts] ([Id], [UserId]) VALUES (2, 1)\r\nGO\r\n");
    // Created before Users in the source, so that it comes first in the list.
    std::string v2 = account(", [Note] [int] NULL", " ON DELETE CASCADE");
    // The source is split at the ALTER, so Accounts is created before Users but its key is added
    // only after Users exists.
    const size_t alter = v2.find("ALTER TABLE");
    Run("SalesV2", v2.substr(0, alter) + sized(20) + v2.substr(alter));
    const auto before = Counts({"Users", "Accounts"});
    CompareAll();
    // Both are ticked, and Accounts' script must come first for its new key to be the one Users'
    // rebuild puts back.
    TickOnlyTables({"Accounts", "Users"});
    TSQLScriptList scripts = Generate();
    ASSERT_EQ(scripts.Count(), 2) << ::testing::PrintToString(Errors);
    ASSERT_EQ(scripts[0].Name, "Accounts");
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
    EXPECT_EQ(Counts({"Users", "Accounts"}), before);
    EXPECT_TRUE(TableEqualAfterCompare("Accounts"));
    EXPECT_TRUE(TableEqualAfterCompare("Users"));
    const schema::Database now = DestSchema();
    const schema::ForeignKey* fk = FindKey(now, "Accounts", "FK_Accounts_Users");
    ASSERT_TRUE(fk);
    // The source's ON DELETE CASCADE survives the later rebuild of Users.
    EXPECT_TRUE(fk->CascadeDelete);
    EXPECT_EQ(FindTable(now, "Accounts")->ForeignKeys.size(), 1u);
}

// A view WITH SCHEMABINDING over a rebuilt table, and one bound to that view,
// are dropped before the table and re-created after it from the destination's
// definitions, grants included.
TEST_F(ReferencedTables, SchemaBoundViewOverARebuiltTable) {
    // vStock is bound to Stock and granted to public, and vStockIds is bound to vStock, so both
    // block a drop of Stock.
    Run("SalesV1",
        "CREATE TABLE [dbo].[Stock] ([Id] [int] NOT NULL PRIMARY KEY, [Qty] [int] NULL)\r\nGO\r\n"
        "INSERT INTO [dbo].[Stock] ([Id], [Qty]) VALUES (1, 5)\r\n"
        "INSERT INTO [dbo].[Stock] ([Id], [Qty]) VALUES (2, 7)\r\nGO\r\n"
        "CREATE VIEW [dbo].[vStock] WITH SCHEMABINDING AS SELECT [Id], [Qty] FROM [dbo].[Stock]\r\nGO\r\n"
        "GRANT SELECT ON [dbo].[vStock] TO [public]\r\nGO\r\n"
        "CREATE VIEW [dbo].[vStockIds] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[vStock]\r\nGO\r\n");
    // The source changes Qty to bigint and adds Place.
    Run("SalesV2",
        "CREATE TABLE [dbo].[Stock] ([Id] [int] NOT NULL PRIMARY KEY, [Qty] [bigint] NULL, [Place] [int] "
        "NULL)\r\nGO\r\n");
    // If the drop does not throw, ADD_FAILURE records it and the test goes on.
    try {
        Run("SalesV1", "BEGIN TRAN\r\nDROP TABLE [dbo].[Stock]\r\nROLLBACK TRAN");
        ADD_FAILURE() << "the bound view did not block the drop";
    } catch (const EServerError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "Cannot DROP TABLE 'dbo.Stock' because it is being referenced by object 'vStock'."),
                  std::string::npos)
            << e.what();
    }
    // The failed batch may stop before its ROLLBACK and leave the transaction open; this closes
    // any still open before the comparison runs.
    Run("SalesV1", "WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN");

    const int64_t before = Count("Stock");
    const schema::Database was = DestSchema();
    CompareAll();
    TickOnlyTables({"Stock"});
    TSQLScriptList scripts = Generate();
    ASSERT_EQ(scripts.Count(), 1) << ::testing::PrintToString(Errors);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
    EXPECT_EQ(Count("Stock"), before);
    EXPECT_TRUE(TableEqualAfterCompare("Stock"));

    const schema::Database now = DestSchema();
    auto view = [](const schema::Database& db, const char* name) -> const schema::Module* {
        for (const auto& v : db.Views)
            if (v.Name == name) return &v;
        return nullptr;
    };
    ASSERT_TRUE(view(was, "vStock") && view(now, "vStock") && view(now, "vStockIds"));
    EXPECT_TRUE(view(now, "vStock")->SchemaBound);
    // Bodies come from the destination's old definitions, compared against the schema read before
    // the sync.
    EXPECT_EQ(view(now, "vStock")->Body.Text, view(was, "vStock")->Body.Text);
    ASSERT_EQ(view(now, "vStock")->Permissions.size(), 1u);
    EXPECT_EQ(view(now, "vStock")->Permissions[0].Privilege, "SELECT");
    EXPECT_EQ(view(now, "vStockIds")->Body.Text, view(was, "vStockIds")->Body.Text);
    // An equal count shows that no view was lost or left extra.
    EXPECT_EQ(now.Views.size(), was.Views.size());
}
