// Compares the sample database SalesV2 (source) with SalesV1 (destination) on
// the sandbox server, runs the generated script on the destination the way a
// synchronisation run does, and checks the outcome object by object and row
// by row.

#include "tests/e2e_sync/SandboxSyncFixture.h"

using namespace qm;
namespace fs = std::filesystem;

using qm::e2e::Defaults;
using qm::e2e::Rows;
using qm::e2e::SandboxSync;
using qm::e2e::TableRows;

TEST_F(SandboxSync, SalesV2OntoSalesV1) {
    CompareAll();
    std::map<TObjectKind, std::vector<std::string>> ticked;
    for (auto& [kind, c] : Comparers)
        for (const TCompare& e : c->CmpList())
            if (e.Sync) ticked[kind].push_back(e.SrcName.empty() ? "-" + e.DstName : e.SrcName);
    // What the samples differ in (source-only names plain, destination-only with "-").
    EXPECT_EQ(ticked[TObjectKind::okTable],
              (std::vector<std::string>{"ShipMethods", "Orders", "OrderLines", "-AuditLog"}));
    EXPECT_EQ(ticked[TObjectKind::okView], (std::vector<std::string>{"vCustomerOrders", "vShipments"}));
    EXPECT_EQ(ticked[TObjectKind::okStoredProc],
              (std::vector<std::string>{"uspOrdersOf", "uspShipOrder", "-uspLegacyCleanup"}));
    EXPECT_EQ(ticked[TObjectKind::okUDF],
              (std::vector<std::string>{"fnOrderTotal", "fnProductSales", "-fnLegacyCode"}));

    TSQLScriptList scripts = Generate();
    EXPECT_TRUE(Errors.empty()) << ::testing::PrintToString(Errors);
    ASSERT_GT(scripts.Count(), 0);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);

    // Every synchronised row compares equal now; destination-only procedures
    // and functions stay because their drop option is off by default.
    CompareAll();
    for (auto& [kind, c] : Comparers)
        for (const TCompare& e : c->CmpList()) {
            SCOPED_TRACE(KindWord(kind) + " " + e.SrcName + "|" + e.DstName);
            if (e.SrcName.empty()) {
                EXPECT_FALSE(Defaults(kind).Drop);
                continue;
            }
            EXPECT_TRUE(e.Equal);
            EXPECT_FALSE(e.DstName.empty());
        }
    for (const auto& name : Comparers[TObjectKind::okTable]->DstObjects().Objects())
        EXPECT_NE(name.rfind("sync_tmp_", 0), 0u) << "temporary table left behind: " << name;

    // The identity goes on after the kept values instead of starting again.
    Dest()->ExecuteImmediate(
        "INSERT INTO [dbo].[Orders] ([CustomerId], [OrderDate], [Amount]) VALUES (1, '2005-01-01', 1.5)",
        ExecMode::StopOnError);

    // Rows survive the rebuild, converted where the column type changed.
    Conn.Disconnect();
    auto before = SavedDatabase(fs::path(QUILLMERE_SOURCE_DIR) / "samples/sandbox/SalesV1.sql", "SalesV1");
    auto after = SavedDatabase(Folder.Path / "SalesV1.sql", "SalesV1");
    EXPECT_LT(after->FindTable("AuditLog"), 0);

    int converted = 0;
    for (const char* table : {"Orders", "OrderLines", "Customers", "Products"}) {
        SCOPED_TRACE(table);
        TableRows old = Rows(*before, table), now = Rows(*after, table);
        ASSERT_TRUE(old.Table && now.Table);
        auto oldRows = old.ById(), newRows = now.ById();
        ASSERT_GT(oldRows.size(), 0u);
        // The identity values are kept: the same ids, no renumbering.
        std::vector<int64_t> oldIds, newIds;
        for (auto& [id, row] : oldRows) oldIds.push_back(id);
        for (auto& [id, row] : newRows) newIds.push_back(id);
        if (std::string(table) == "Orders") {
            ASSERT_EQ(newIds.back(), oldIds.back() + 1) << "the row inserted after the synchronisation";
            newIds.pop_back();
        }
        EXPECT_EQ(newIds, oldIds);
        // Columns in both structures keep their values, converted per column.
        for (auto& [id, oldRow] : oldRows) {
            const auto& newRow = *newRows.at(id);
            for (size_t c = 0; c < now.Table->Columns.size(); ++c) {
                const schema::Column& col = now.Table->Columns[c];
                const int o = old.Column(col.Name);
                if (o < 0 || col.IsComputed) continue;
                const sandbox::TValue& ov = (*oldRow)[static_cast<size_t>(o)];
                const sandbox::TValue& nv = newRow[c];
                SCOPED_TRACE(col.Name + " of row " + std::to_string(id));
                ASSERT_EQ(nv.Null, ov.Null);
                if (ov.Null) continue;
                if (std::string(table) == "Orders" && col.Name == "Code") {
                    // int to char(4): the digits, blank-padded to four characters.
                    std::string digits = std::to_string(ov.I);
                    EXPECT_EQ(nv.Type, sandbox::TBase::Char);
                    EXPECT_EQ(nv.S, digits + std::string(4 - digits.size(), ' '));
                    ++converted;
                } else if (std::string(table) == "Orders" && col.Name == "Amount") {
                    // numeric(10,2) to numeric(12,4): the same amount with two more places.
                    EXPECT_EQ(ov.Scale, 2);
                    EXPECT_EQ(nv.Scale, 4);
                    EXPECT_TRUE(nv.N == ov.N * 100);
                    ++converted;
                } else {
                    EXPECT_EQ(sandbox::ToText(nv), sandbox::ToText(ov));
                }
            }
        }
        // New columns of a rebuilt table get no value from the copy.
        if (std::string(table) == "Orders") {
            for (auto& [id, row] : newRows) EXPECT_TRUE((*row)[static_cast<size_t>(now.Column("ShippedAt"))].Null);
        }
    }
    // Every order's code and amount went through a conversion.
    EXPECT_EQ(converted, 2 * 80);
}

TEST_F(SandboxSync, NamesWithBracketsAndQuotesRunAsWritten) {
    // Both names would end a bracketed name or a literal early if written raw;
    // the second would then run a statement of its own on the destination.
    // The third has a blank and a dot, which object_id() and sp_rename would
    // read as a qualified name unless it reaches them bracketed.
    const std::string odd = "Odd]'Name", inject = "Inj');drop/**/table/**/Customers--", dotted = "Order Details.v2";
    const std::string oddQ = QuoteIdent(odd), injectQ = QuoteIdent(inject), dottedQ = QuoteIdent(dotted);
    auto db = [&](const char* name) {
        return Conn.Connection()->Databases().Item(name);
    };
    db("SalesV1")->ExecuteImmediate(
        "CREATE TABLE [dbo]." + oddQ +
            " ([Id] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY, [Va]]l'ue] [int] NULL)\r\nGO\r\n"
            "INSERT INTO [dbo]." +
            oddQ +
            " ([Va]]l'ue]) VALUES (7)\r\n"
            "INSERT INTO [dbo]." +
            oddQ +
            " ([Va]]l'ue]) VALUES (NULL)\r\n"
            "INSERT INTO [dbo]." +
            oddQ +
            " ([Va]]l'ue]) VALUES (123456)\r\nGO\r\n"
            "CREATE TABLE [dbo]." +
            injectQ +
            " ([K] [int] NOT NULL, [Val] [int] NULL)\r\nGO\r\n"
            "INSERT INTO [dbo]." +
            injectQ +
            " ([K], [Val]) VALUES (1, 10)\r\nGO\r\n"
            "CREATE TABLE [dbo]." +
            dottedQ +
            " ([Id] [int] IDENTITY (1, 1) NOT NULL, [Qty] [int] NULL)\r\nGO\r\n"
            "INSERT INTO [dbo]." +
            dottedQ + " ([Qty]) VALUES (5)\r\nGO\r\n",
        ExecMode::StopOnError);
    db("SalesV2")->ExecuteImmediate("CREATE TABLE [dbo]." + oddQ +
                                        " ([Id] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY, [Va]]l'ue] [char] (6) "
                                        "NULL, [More] [int] NULL)\r\nGO\r\n"
                                        "CREATE TABLE [dbo]." +
                                        injectQ +
                                        " ([K] [int] NOT NULL, [Val] [bigint] NULL)\r\nGO\r\n"
                                        "CREATE TABLE [dbo]." +
                                        dottedQ +
                                        " ([Id] [int] IDENTITY (1, 1) NOT NULL, [Qty] [numeric](9, 2) NULL)\r\nGO\r\n",
                                    ExecMode::StopOnError);
    CompareAll();
    auto& tables = Comparers[TObjectKind::okTable]->CmpList();
    // Only these tables take part here.
    for (TCompare& e : tables) e.Sync = e.SrcName == odd || e.SrcName == inject || e.SrcName == dotted;
    for (TObjectKind kind : {TObjectKind::okView, TObjectKind::okStoredProc, TObjectKind::okUDF})
        Comparers[kind]->CmpList().Clear();
    TSQLScriptList scripts = Generate();
    ASSERT_EQ(scripts.Count(), 3);
    EXPECT_NE(scripts[0].Script.find("exec sp_rename '[dbo].[sync_tmp_Odd]]''Name]','Odd]''Name'"), std::string::npos);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);

    CompareAll();
    for (const TCompare& e : Comparers[TObjectKind::okTable]->CmpList())
        if (e.SrcName == odd || e.SrcName == inject || e.SrcName == dotted) {
            EXPECT_TRUE(e.Equal) << e.SrcName;
        }
    Conn.Disconnect();
    auto after = SavedDatabase(Folder.Path / "SalesV1.sql", "SalesV1");
    ASSERT_GE(after->FindTable("Customers"), 0);
    EXPECT_EQ(Rows(*after, "Customers").Data->Rows().size(), 40u);
    for (const auto& t : after->Schema.Tables) EXPECT_NE(t.Name.rfind("sync_tmp_", 0), 0u) << t.Name;

    TableRows rows = Rows(*after, odd);
    ASSERT_TRUE(rows.Table);
    const int value = rows.Column("Va]l'ue");
    ASSERT_GE(value, 0);
    std::map<int64_t, std::string> values;
    for (auto& [id, row] : rows.ById()) {
        const auto& v = (*row)[static_cast<size_t>(value)];
        values[id] = v.Null ? "NULL" : v.S;
    }
    EXPECT_EQ(values, (std::map<int64_t, std::string>{{1, "7     "}, {2, "NULL"}, {3, "123456"}}));
    TableRows injected = Rows(*after, inject);
    ASSERT_TRUE(injected.Table);
    ASSERT_EQ(injected.Data->Rows().size(), 1u);
    EXPECT_EQ(injected.Data->Rows()[0][1].I, 10);
    TableRows details = Rows(*after, dotted);
    ASSERT_TRUE(details.Table);
    ASSERT_EQ(details.Data->Rows().size(), 1u);
}

// Tables whose names stand inside the keywords of their own creation text, or
// need escaping, or hold blanks or letters beyond ASCII, are rebuilt with
// their rows like any other table.
TEST_F(SandboxSync, EveryTableNameIsRebuiltWithItsRows) {
    const std::vector<std::string> names = {"A",      "E",     "T",   "At",   "Re",        "Tab",
                                            "Create", "Table", "a]b", "it's", "two words", "Grüße"};
    std::string v1, v2;
    for (const auto& name : names) {
        const std::string q = "[dbo]." + QuoteIdent(name);
        v1 += "CREATE TABLE " + q + " ([Id] [int] NOT NULL, [Val] [int] NULL)\r\nGO\r\n";
        v1 += "INSERT INTO " + q + " ([Id], [Val]) VALUES (1, 10)\r\n";
        v1 += "INSERT INTO " + q + " ([Id], [Val]) VALUES (2, NULL)\r\nGO\r\n";
        v2 += "CREATE TABLE " + q + " ([Id] [int] NOT NULL, [Val] [bigint] NULL, [Extra] [int] NULL)\r\nGO\r\n";
    }
    Conn.Connection()->Databases().Item("SalesV1")->ExecuteImmediate(v1, ExecMode::StopOnError);
    Conn.Connection()->Databases().Item("SalesV2")->ExecuteImmediate(v2, ExecMode::StopOnError);
    CompareAll();
    auto in = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    for (TCompare& e : Comparers[TObjectKind::okTable]->CmpList()) e.Sync = in(e.SrcName);
    for (TObjectKind kind : {TObjectKind::okView, TObjectKind::okStoredProc, TObjectKind::okUDF})
        Comparers[kind]->CmpList().Clear();
    TSQLScriptList scripts = Generate();
    EXPECT_EQ(scripts.Count(), static_cast<int>(names.size())) << ::testing::PrintToString(Errors);
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);

    CompareAll();
    int equal = 0;
    for (const TCompare& e : Comparers[TObjectKind::okTable]->CmpList())
        if (in(e.SrcName)) {
            EXPECT_TRUE(e.Equal) << e.SrcName;
            ++equal;
        }
    EXPECT_EQ(equal, static_cast<int>(names.size()));
    Conn.Disconnect();
    auto after = SavedDatabase(Folder.Path / "SalesV1.sql", "SalesV1");
    for (const auto& t : after->Schema.Tables) EXPECT_NE(t.Name.rfind("sync_tmp_", 0), 0u) << t.Name;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        TableRows rows = Rows(*after, name);
        ASSERT_TRUE(rows.Table);
        ASSERT_EQ(rows.Table->Columns.size(), 3u);
        const int val = rows.Column("Val");
        ASSERT_GE(val, 0);
        std::map<int64_t, std::string> values;
        for (auto& [id, row] : rows.ById()) {
            const auto& v = (*row)[static_cast<size_t>(val)];
            values[id] = v.Null ? "NULL" : std::to_string(v.I);
        }
        EXPECT_EQ(values, (std::map<int64_t, std::string>{{1, "10"}, {2, "NULL"}}));
    }
}
