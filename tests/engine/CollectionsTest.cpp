/*
 * Tests the per-kind object collections (tables, views, procedures, functions), the
 * source/destination pair component and the shared case-insensitive collection against a fake
 * object model. The fixture fills a fake world with a database "Sales" holding a two-column table,
 * a system table, a view, a procedure and a function, then connects. Bind attaches an error
 * recorder, the connection and the database to a collection, in that order. Tests then check the
 * calls written to the fake world's log, the failures injected through its Failures map, and the
 * (program message, server text) pairs that reach OnError.
 */
#include <gtest/gtest.h>

#include "engine/server/Collection.h"
#include "engine/server/ObjectModelFactory.h"
#include "engine/server/SQLDBO.h"
#include "tests/support/FakeObjectModel.h"

using namespace qm;
using namespace qm::fake;

namespace {

// Builds a column definition with only name, type and length set; length defaults to 0, as for the
// int column.
TColumnsDef Column(const std::string& name, const std::string& type, int length = 0) {
    TColumnsDef c;
    c.Name = name;
    c.Datatype = type;
    c.Length = length;
    return c;
}

struct Collections : ::testing::Test {
    // Shared with Factory so the tests can read World->Log and plant failures after the connection
    // exists.
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    TSQLConnect Conn{&Factory};
    std::vector<std::pair<std::string, std::string>> Errors;

    FakeDatabase& Db() { return *World->Find("Sales"); }

    // "sysobjects" is added with the third argument true, which ExistenceAndSystemFlag reads back
    // as a system table; Connect comes last so every collection bound later starts on an open
    // connection.
    void SetUp() override {
        auto& db = World->AddDatabase("Sales");
        auto& t = db.AddTable("Orders", "create table");
        t.Columns.push_back(Column("Id", "int"));
        t.Columns.push_back(Column("Note", "varchar", 20));
        db.AddTable("sysobjects", "", true);
        db.AddView("vOrders", "create view");
        db.AddProcedure("pGet", "create proc");
        db.AddFunction("fSum", "create function");
        Conn.Server = "srv";
        Conn.Connect();
    }
    template <class T>
    void Bind(T& c) {
        // The handler goes in before SetConnection and SetDatabase so that a failure while
        // selecting the database is already recorded, as DatabaseSelectionFailureKeepsName relies
        // on.
        c.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Errors.push_back({p, s});
        };
        c.SetConnection(&Conn);
        c.SetDatabase("Sales");
    }
};

}  // namespace

TEST_F(Collections, ListsEachKindWithPrefix) {
    TSQLTable tables;
    TSQLViews views;
    TSQLStoredProcs procs;
    TSQLUDF udfs;
    Bind(tables);
    Bind(views);
    Bind(procs);
    Bind(udfs);
    // The prefix shows only in the listed names: "vOrders" is listed as "v:vOrders", while
    // ScriptArgumentsPerKind selects the view by its plain name.
    views.ViewPrefix = "v:";
    tables.RefreshList();
    views.RefreshList();
    procs.RefreshList();
    udfs.RefreshList();
    // System tables are listed along with user tables, in the order the fake database holds them.
    EXPECT_EQ(tables.Objects(), (std::vector<std::string>{"Orders", "sysobjects"}));
    EXPECT_EQ(views.Objects(), (std::vector<std::string>{"v:vOrders"}));
    EXPECT_EQ(procs.Objects(), (std::vector<std::string>{"pGet"}));
    EXPECT_EQ(udfs.Objects(), (std::vector<std::string>{"fSum"}));
    EXPECT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.Kind(), TObjectKind::okTable);
    EXPECT_EQ(udfs.Kind(), TObjectKind::okUDF);
    EXPECT_TRUE(World->Log->Called("Tables.Refresh"));
}

// An unbound collection answers from nothing: Count is 0, RefreshList leaves the list empty and
// ObjectExists is false.
TEST_F(Collections, WithoutDatabaseNothingIsAsked) {
    TSQLTable t;
    t.SetConnection(&Conn);
    EXPECT_EQ(t.Count(), 0);
    t.RefreshList();
    EXPECT_TRUE(t.Objects().empty());
    World->Log->Calls.clear();
    EXPECT_FALSE(t.ObjectExists("Orders"));
    Bind(t);
    // The log is cleared after binding so that the last expectation counts only calls made for a
    // blank or empty name, which are answered without asking the backend.
    World->Log->Calls.clear();
    EXPECT_FALSE(t.ObjectExists("  "));
    EXPECT_FALSE(t.IsSystemObject(""));
    EXPECT_TRUE(World->Log->Calls.empty());
}

TEST_F(Collections, ExistenceAndSystemFlag) {
    TSQLTable t;
    Bind(t);
    // The lookup ignores case: "orders" finds "Orders".
    EXPECT_TRUE(t.ObjectExists("orders"));
    EXPECT_FALSE(t.ObjectExists("Nope"));
    EXPECT_TRUE(t.IsSystemObject("sysobjects"));
    EXPECT_FALSE(t.IsSystemObject("Orders"));
    EXPECT_TRUE(Errors.empty());
    // ObjectExists on a missing name reports nothing (Errors is still empty above), while
    // IsSystemObject on one returns false and reports one error with an empty program message and
    // the backend's text.
    EXPECT_FALSE(t.IsSystemObject("Nope"));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, "");
    EXPECT_FALSE(Errors[0].second.empty());
}

TEST_F(Collections, ScriptArgumentsPerKind) {
    TSQLTable t;
    TSQLViews v;
    Bind(t);
    Bind(v);
    t.SetObjectName("Orders");
    v.SetObjectName("vOrders");
    // The option numbers reach the backend unchanged; the logged calls show the table script
    // taking two extra empty strings and the view script one.
    EXPECT_EQ(t.Script(516, 2), "create table");
    EXPECT_EQ(v.Script(4097, 2), "create view");
    EXPECT_TRUE(World->Log->Called("Table.Script(Orders,516,'','',2)"));
    EXPECT_TRUE(World->Log->Called("View.Script(vOrders,4097,'',2)"));
}

TEST_F(Collections, MissingObjectEmptiesCurrentAndScriptsNothing) {
    TSQLTable t;
    Bind(t);
    t.SetObjectName("Orders");
    // Selecting a missing object keeps the asked-for name but reports once; the Script call after
    // it returns "" without a second report.
    t.SetObjectName("Nope");
    EXPECT_EQ(t.ObjectName(), "Nope");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, "Couldn't set default table");
    EXPECT_EQ(t.Script(1, 0), "");
    EXPECT_EQ(Errors.size(), 1u);  // not reported again
}

TEST_F(Collections, ColumnsReadAndKeptOnFailedSelection) {
    TSQLTable t;
    Bind(t);
    t.SetObjectName("Orders");
    t.ListColumns();
    ASSERT_EQ(t.Columns.size(), 2u);
    EXPECT_EQ(t.Columns[1].Name, "Note");
    EXPECT_EQ(t.Columns[1].Length, 20);
    // A failed selection followed by ListColumns leaves the columns of the previously selected
    // table in place.
    t.SetObjectName("Nope");
    t.ListColumns();
    EXPECT_EQ(t.Columns.size(), 2u);  // the previous table's columns stay
}

TEST_F(Collections, ColumnFailureKeepsColumnsReadSoFar) {
    TSQLTable t;
    Bind(t);
    t.SetObjectName("Orders");
    // Every Columns.Item call now fails with "gone", so not one column is read and the failure
    // text arrives as the server text.
    World->Log->Failures["Columns.Item"] = "gone";
    t.ListColumns();
    EXPECT_TRUE(t.Columns.empty());
    ASSERT_FALSE(Errors.empty());
    EXPECT_EQ(Errors.back().first, "Couldn't get columns list");
    EXPECT_EQ(Errors.back().second, "gone");
}

TEST_F(Collections, ScriptFailureReportsEmptyMessage) {
    TSQLViews v;
    Bind(v);
    v.SetObjectName("vOrders");
    World->Log->Failures["View.Script"] = "boom";
    EXPECT_EQ(v.Script(0, 0), "");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], (std::pair<std::string, std::string>{"", "boom"}));
}

TEST_F(Collections, DatabaseSelectionFailureKeepsName) {
    TSQLTable t;
    Bind(t);
    // A failed database selection keeps the database selected before, "Sales".
    t.SetDatabase("Nope");
    EXPECT_EQ(t.Database(), "Sales");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, "Couldn't set default database");
}

TEST_F(Collections, PairComponentFollowsConnectionsAndNames) {
    // The pair component holds a source and a destination collection of one kind; its database
    // setters only take effect through an open connection.
    TSQLDBOClass pair(TObjectKind::okView);
    std::vector<std::string> errs;
    pair.OnError = [&](TSQLBaseClass*, const std::string& p, const std::string&) {
        errs.push_back(p);
    };
    // With a connection that was never opened, setting the source database leaves both the pair's
    // name and its collection's database empty.
    TSQLConnect closed(&Factory);
    pair.SetSrcConnect(&closed);
    pair.SetSrcDBName("Sales");
    EXPECT_EQ(pair.SrcDBName(), "");
    EXPECT_EQ(pair.SrcObjects().Database(), "");
    pair.SetSrcConnect(&Conn);
    pair.SetDstConnect(&Conn);
    EXPECT_EQ(pair.SrcObjects().Connection(), &Conn);
    pair.SetSrcDBName("Sales");
    pair.SetDstDBName("Sales");
    EXPECT_EQ(pair.SrcObjects().Database(), "Sales");
    EXPECT_NE(pair.DstDB(), nullptr);
    // Each side reports in its own words: the source side says "Couldn't select database 'Nope'",
    // the destination side "Couldn't set default database", and the names chosen before stay.
    pair.SetSrcDBName("Nope");
    pair.SetDstDBName("Nope");
    EXPECT_EQ(pair.SrcDBName(), "Sales");
    EXPECT_EQ(errs, (std::vector<std::string>{"Couldn't select database 'Nope'", "Couldn't set default database"}));
    EXPECT_EQ(pair.Kind(), TObjectKind::okView);
}

namespace {

// Minimal INamed that returns a fixed name, used as the collection's members.
struct Named : INamed {
    explicit Named(std::string n) : N(std::move(n)) {}
    std::string Name() override { return N; }
    std::string N;
};

}  // namespace

// The shared collection of the backends: 1-based, names found whatever their
// case (also beyond ASCII), the first of two names that fold alike wins, and
// Refresh reads the members again.
TEST(SharedCollection, HashedLookupIgnoresCase) {
    // "orders" folds to the same key as "Orders", so lookups of either spelling return the first;
    // "Line Items" checks that a blank inside a name does no harm.
    std::vector<std::string> names = {"Orders", "ÄRGER", "orders", "Line Items"};
    int loads = 0;
    // The collection takes a name, a loader that produces the members and a function that reads
    // each member's name; loads counts how often the loader runs.
    TCollection<INamed> c(
        "Tables",
        [&] {
            ++loads;
            std::vector<std::shared_ptr<INamed>> v;
            for (const auto& n : names) v.push_back(std::make_shared<Named>(n));
            return v;
        },
        [](INamed& i) { return i.Name(); });
    // Count is 4: both "Orders" and "orders" stay members, only name lookup prefers the first.
    EXPECT_EQ(c.Count(), 4);
    EXPECT_EQ(c.Item(2)->Name(), "ÄRGER");
    struct Case {
        const char* asked;
        const char* found;
    } cases[] = {{"ORDERS", "Orders"}, {"orders", "Orders"}, {"ärger", "ÄRGER"}, {"line ITEMS", "Line Items"}};
    for (const auto& k : cases) EXPECT_EQ(c.Item(k.asked)->Name(), k.found) << k.asked;
    // A prefix of a name is not a match, and indexes 0 and 5 fall outside the 1-based range 1..4;
    // all three throw EServerError.
    EXPECT_THROW(c.Item("Order"), EServerError);
    EXPECT_THROW(c.Item(0), EServerError);
    EXPECT_THROW(c.Item(5), EServerError);
    // Changing the loader's source does not change the collection until Refresh calls the loader
    // again, which makes loads 2.
    names.push_back("New");
    EXPECT_THROW(c.Item("new"), EServerError);  // read once until refreshed
    c.Refresh();
    EXPECT_EQ(c.Item("NEW")->Name(), "New");
    EXPECT_EQ(loads, 2);
}

// The program's factory lists its server groups in the same collection.
TEST(SharedCollection, FactoryServerGroupsIgnoreCase) {
    // The program's real factory, not the fake: its server groups are found by name whatever case
    // is asked for.
    auto app = DefaultObjectModelFactory().CreateApplication();
    EXPECT_EQ(app->ServerGroups().Item("SANDBOX")->Name(), "Sandbox");
    EXPECT_EQ(app->ServerGroups().Item("odbc")->Name(), "ODBC");
}
