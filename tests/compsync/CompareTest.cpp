/*
 * Checks how a TSQLDBOCompare builds its list of paired objects from the fixture's two databases.
 * Comparing makes a fresh comparer of a given kind, binds it, and fills both sides with names
 * whose script is "script of <name>". Rows flattens the resulting list into tuples that can be
 * compared. Mode 0 pairs the objects by name only, and mode 1 also compares their scripts. Error
 * handling, system objects, custom comparison and the progress percentages are all read back
 * through the fixture's Events.
 */
#include <stdexcept>

#include "engine/compare/SQLDBOCompare.h"
#include "tests/compsync/CompSyncFixture.h"

using namespace qm;
using namespace qm::test;

namespace {

// The defaulted == lets EXPECT_EQ compare whole vectors, and operator<< prints the differing rows.
struct Row {
    std::string Src, Dst;
    bool Equal, Sync, System;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "(" << r.Src << "," << r.Dst << ",eq=" << r.Equal << ",sync=" << r.Sync << ",sys=" << r.System << ")";
}

std::vector<Row> Rows(TDBOCompareList& l) {
    std::vector<Row> r;
    for (const TCompare& c : l) r.push_back({c.SrcName, c.DstName, c.Equal, c.Sync, c.SystemObject});
    return r;
}

struct Comparing : TwoDatabases {
    std::unique_ptr<TSQLDBOCompare> Cmp;
    void Make(TObjectKind kind = TObjectKind::okTable) {
        Cmp = MakeComparer(kind);
        Bind(*Cmp);
    }
    // Because each script embeds the name as spelt, a case-only difference ("b" against "B") gives
    // scripts that differ.
    void Names(TObjectKind kind, std::vector<std::string> src, std::vector<std::string> dst) {
        for (auto& n : src) Add(Src, kind, n, "script of " + n);
        for (auto& n : dst) Add(Dst, kind, n, "script of " + n);
    }
};

}  // namespace

TEST_F(Comparing, ByNameOrdersSourceThenDestinationOnlyForEveryKind) {
    // Names appends to each kind's own collection, so the loop's earlier kinds do not leak into
    // later ones.
    for (TObjectKind kind : AllObjectKinds) {
        Names(kind, {"A", "B", "C"}, {"b", "C", "D"});
        Make(kind);
        EXPECT_EQ(Cmp->Kind(), kind);
        Ev = {};
        Cmp->Compare(0);
        // Pairing ignores case, and a pair shows the source's spelling on both sides: destination
        // "b" appears as "B". Destination-only names come after all source names. Mode 0 marks
        // pairs equal and one-sided entries for sync. In the progress, three source names give 0,
        // 50 and 100 as i*100/2, then the final 0.
        EXPECT_EQ(Rows(Cmp->CmpList()), (std::vector<Row>{{"A", "", false, true, false},
                                                          {"B", "B", true, false, false},
                                                          {"C", "C", true, false, false},
                                                          {"", "D", false, true, false}}));
        // n - 1 and i before each source name, n - 1 and 0 at the end.
        EXPECT_EQ(Ev.Progress, (std::vector<int>{0, 50, 100, 0}));
    }
}

TEST_F(Comparing, PairingEdgeCases) {
    struct Case {
        const char* What;
        std::vector<std::string> Src, Dst;
        std::vector<Row> Expected;
        std::vector<int> Progress;
    };
    // For the blank-name case, A and B sit at indexes 0 and 2 of three source names, so they
    // report 0*100/2=0 and 2*100/2=100. Index 1 reports nothing. With one source name, only 0 and
    // the final 0 appear. With empty sides, only the final 0 appears.
    const std::vector<Case> cases = {
        {"repeated names pair with the next unpaired occurrence",
         {"X", "Y", "x"},
         {"x", "Z", "X", "X"},
         {{"X", "X", true, false, false},
          {"Y", "", false, true, false},
          {"x", "x", true, false, false},
          {"", "Z", false, true, false},
          {"", "X", false, true, false}},
         {0, 50, 100, 0}},
        {"destination-only names keep the destination's order",
         {"m"},
         {"Q", "M", "A", "k"},
         {{"m", "m", true, false, false},
          {"", "Q", false, true, false},
          {"", "A", false, true, false},
          {"", "k", false, true, false}},
         {0, 0}},
        {"a blank source name gives no entry and no progress report",
         {"A", "  ", "B"},
         {"B"},
         {{"A", "", false, true, false}, {"B", "B", true, false, false}},
         {0, 100, 0}},
        {"empty sides", {}, {}, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Names only appends, so both sides are cleared before each case.
        Src.Tables.clear();
        Dst.Tables.clear();
        Names(TObjectKind::okTable, c.Src, c.Dst);
        Make();
        Ev = {};
        Cmp->Compare(0);
        EXPECT_EQ(Rows(Cmp->CmpList()), c.Expected);
        EXPECT_EQ(Ev.Progress, c.Progress);
    }
}

TEST_F(Comparing, SystemObjectsFollowSkipSystemObjects) {
    struct Case {
        bool Skip;
        int Mode;
        std::vector<Row> Expected;
    };
    // Scripts of the paired system table differ, so a structure comparison finds it unequal.
    Src.AddTable("sysA", "one", true);
    Dst.AddTable("sysA", "two", true);
    Src.AddTable("sysSrcOnly", "", true);
    Dst.AddTable("sysDstOnly", "", true);
    Src.AddTable("T", "same");
    Dst.AddTable("T", "same");
    const std::vector<Case> cases = {
        {true, 0, {{"T", "T", true, false, false}}},
        {true, 1, {{"T", "T", true, false, false}}},
        {false,
         0,
         {{"sysA", "sysA", true, false, true},
          {"sysSrcOnly", "", false, true, true},
          {"T", "T", true, false, false},
          {"", "sysDstOnly", false, true, true}}},
        // Compared, never marked; one-sided system objects lose their mark.
        {false,
         1,
         {{"sysA", "sysA", false, false, true},
          {"sysSrcOnly", "", false, false, true},
          {"T", "T", true, false, false},
          {"", "sysDstOnly", false, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip=" << c.Skip << " mode=" << c.Mode);
        // Each case gets a fresh comparer over the same databases. Entries keep source order with
        // destination-only entries last. System entries carry the System flag, and with the skip
        // on they are left out altogether.
        Make();
        Cmp->SkipSystemObjects = c.Skip;
        Cmp->Compare(c.Mode);
        EXPECT_EQ(Rows(Cmp->CmpList()), c.Expected);
    }
}

// IgnoreDelimiters makes blank lines, indentation, spaces after commas and LF against CRLF all
// equal. IgnoreCase covers only letters, so it does not hide a line-break difference. Comment text
// and a changed identifier still count as changes.
TEST_F(Comparing, ScriptsEqualWithIgnoreOptions) {
    struct Case {
        const char* What;
        std::string A, B;
        bool IgnoreCase, IgnoreDelimiters, Equal;
    };
    const std::string base = "CREATE VIEW v AS\r\nSELECT a, b\r\nFROM t\r\nGO\r\n";
    const std::vector<Case> cases = {
        {"identical", base, base, false, false, true},
        {"blank lines and indentation", base, "CREATE VIEW v AS\r\n\r\n    SELECT a, b\r\n\tFROM t\r\nGO\r\n", false,
         false, false},
        {"blank lines and indentation, delimiters ignored", base,
         "CREATE VIEW v AS\r\n\r\n    SELECT a, b\r\n\tFROM t\r\nGO\r\n", false, true, true},
        {"line-break style, delimiters ignored", base, "CREATE VIEW v AS\nSELECT a, b\nFROM t\nGO\n", false, true,
         true},
        {"line-break style", base, "CREATE VIEW v AS\nSELECT a, b\nFROM t\nGO\n", true, false, false},
        {"letter case", base, "create view V as\r\nselect A, B\r\nfrom T\r\nGO\r\n", false, false, false},
        {"letter case ignored", base, "create view V as\r\nselect A, B\r\nfrom T\r\nGO\r\n", true, false, true},
        {"case and blanks, both ignored", base, "create view V as select A,b from T GO", true, true, true},
        {"case and blanks, only case ignored", base, "create view V as select A,b from T GO", true, false, false},
        {"a real change stays a change", base, "CREATE VIEW v AS\r\nSELECT a, c\r\nFROM t\r\nGO\r\n", true, true,
         false},
        {"comments count", base, base + "-- note", true, true, false},
        {"both empty", "", "", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Src.Views.clear();
        Dst.Views.clear();
        // Only the comparer's own flag words give the texts under test.
        Src.AddView("v", "wrong flags").Scripts.ByFlags[{4, 16}] = c.A;
        Dst.AddView("V", "wrong flags").Scripts.ByFlags[{4, 16}] = c.B;
        Make(TObjectKind::okView);
        // These two flag words must match the {4, 16} key set on the scripts above.
        Cmp->CompareType = 4;
        Cmp->CompareType2 = 16;
        Cmp->IgnoreCase = c.IgnoreCase;
        Cmp->IgnoreDelimiters = c.IgnoreDelimiters;
        Cmp->Compare(1);
        // Source "v" and destination "V" pair into one entry despite the case difference.
        ASSERT_EQ(Cmp->CmpList().Count(), 1);
        EXPECT_EQ(Cmp->CmpList()[0].Equal, c.Equal);
        // For a paired non-system entry in mode 1, Sync is always the opposite of Equal.
        EXPECT_EQ(Cmp->CmpList()[0].Sync, !c.Equal);
    }
    // The views take three arguments, one empty text between the flag words.
    EXPECT_TRUE(World->Log->Called("View.Script(v,4,'',16)"));
    EXPECT_TRUE(World->Log->Called("View.Script(V,4,'',16)"));
}

TEST_F(Comparing, ScriptsEqualNeedsBothNames) {
    Src.AddTable("T", "x");
    Make();
    // With either name empty, the answer is false before any script is requested.
    EXPECT_FALSE(Cmp->ScriptsEqual("T", ""));
    EXPECT_FALSE(Cmp->ScriptsEqual("", "T"));
    EXPECT_FALSE(World->Log->Called("Table.Script"));
}

TEST_F(Comparing, CustomCompareReplacesTheScripts) {
    Names(TObjectKind::okStoredProc, {"p1", "p2", "onlySrc"}, {"P1", "p2", "onlyDst"});
    Src.AddProcedure("sp_sys", "", true);
    Dst.AddProcedure("sp_sys", "", true);
    Make(TObjectKind::okStoredProc);
    Cmp->SkipSystemObjects = false;
    std::vector<std::string> seen;
    // The handler gets the paired names and the current Equal value, and may change that value.
    // Setting it to false here marks every pair unequal. The system pair is still left with Sync
    // false.
    Cmp->OnCustomCompare = [&](const std::string& s, const std::string& d, bool& equal) {
        seen.push_back(s + "|" + d + "|" + (equal ? "1" : "0"));
        equal = false;
    };
    Cmp->Compare(1);
    // Only paired entries are handed over, with Equal still True.
    EXPECT_EQ(seen, (std::vector<std::string>{"p1|p1|1", "p2|p2|1", "sp_sys|sp_sys|1"}));
    EXPECT_EQ(Rows(Cmp->CmpList()), (std::vector<Row>{{"p1", "p1", false, true, false},
                                                      {"p2", "p2", false, true, false},
                                                      {"onlySrc", "", false, true, false},
                                                      {"sp_sys", "sp_sys", false, false, true},
                                                      {"", "onlyDst", false, true, false}}));
    EXPECT_FALSE(World->Log->Called("StoredProcedure.Script"));
}

TEST_F(Comparing, StructureComparisonReportsEveryEntryAndRepeats) {
    Names(TObjectKind::okTable, {"A", "B", "C"}, {"b", "C", "D"});
    // Tables[2] is C, so its source script no longer matches the destination.
    Src.Tables[2].Scripts.Default = "changed";
    Make();
    Cmp->Compare(1);
    // First pass: B is unequal because the destination table "b" scripts as "script of b", and C
    // is unequal because its source script changed.
    const std::vector<Row> expected = {{"A", "", false, true, false},
                                       {"B", "B", false, true, false},
                                       {"C", "C", false, true, false},
                                       {"", "D", false, true, false}};
    EXPECT_EQ(Rows(Cmp->CmpList()), expected);
    // B pairs with b but their scripts name them differently; C's source changed.
    Dst.Tables[0].Scripts.Default = "script of B";
    Src.Tables[2].Scripts.Default = "script of C";
    Ev = {};
    World->Log->Calls.clear();
    Cmp->Compare(1);
    // A second Compare rebuilds the list, giving four entries rather than appending four more.
    EXPECT_EQ(Rows(Cmp->CmpList()), (std::vector<Row>{{"A", "", false, true, false},
                                                      {"B", "B", true, false, false},
                                                      {"C", "C", true, false, false},
                                                      {"", "D", false, true, false}}));
    EXPECT_EQ(Ev.Process, (std::vector<std::string>{"A", "B", "C", "D"}));
    // Pairing 0,50,100,0 then the structure loop 0,33,67,100,0.
    EXPECT_EQ(Ev.Progress, (std::vector<int>{0, 50, 100, 0, 0, 33, 67, 100, 0}));
    // One-sided entries are never scripted; paired ones once per side.
    EXPECT_EQ(World->Log->CountOf("Table.Script"), 4);
    EXPECT_TRUE(World->Log->Called("Tables.Refresh"));
}

TEST_F(Comparing, CompareStructureOnAFilledListKeepsItsEntries) {
    Names(TObjectKind::okUDF, {"f"}, {"f"});
    Make(TObjectKind::okUDF);
    Cmp->CmpList().Add("f", "f", true, false, false);
    Cmp->CmpList().Add("", "gone", false, true, true);
    Cmp->SrcObjects().RefreshList();
    // Called without Compare, so the entries added by hand are the list the structure step works
    // on.
    Cmp->CompareStructure();
    // The matching pair stays equal. The one-sided system entry loses its Sync mark, as in mode 1
    // with system objects kept.
    EXPECT_EQ(Rows(Cmp->CmpList()),
              (std::vector<Row>{{"f", "f", true, false, false}, {"", "gone", false, false, true}}));
}

TEST_F(Comparing, FailureWhilePairingKeepsWhatWasAdded) {
    Names(TObjectKind::okTable, {"A", "B", "C"}, {"D"});
    Make();
    Cmp->OnProgress = [](TSQLBaseClass*, int p) {
        // 50 is reported before the second of three source names (B), so pairing stops after A has
        // been added.
        if (p == 50) throw std::runtime_error("stopped");
    };
    // Compare does not rethrow this exception. It reports it through OnError with the exception
    // text, and keeps that text as LastError.
    Cmp->Compare(0);
    ASSERT_EQ(Ev.Errors.size(), 1u);
    EXPECT_EQ(Ev.Errors[0], (std::pair<std::string, std::string>{"Coulndn't compare databases", "stopped"}));
    EXPECT_EQ(Cmp->LastError(), "stopped");
    EXPECT_EQ(Rows(Cmp->CmpList()), (std::vector<Row>{{"A", "", false, true, false}}));
}

TEST_F(Comparing, ListingFailureReachesTheCaller) {
    Names(TObjectKind::okTable, {"A"}, {"A"});
    Make();
    World->Log->Failures["Tables.Count"] = "connection lost";
    // A failure while listing the objects is not caught like the progress exception above; it
    // propagates out of Compare.
    EXPECT_THROW(Cmp->Compare(0), EServerError);
}

TEST_F(Comparing, OtherModesOnlyRefresh) {
    Names(TObjectKind::okTable, {"A"}, {"A"});
    Make();
    Cmp->Compare(0);
    // Mode 7 empties the list filled by mode 0, while the refreshed source object list still holds
    // A.
    Cmp->Compare(7);
    EXPECT_EQ(Cmp->CmpList().Count(), 0);
    EXPECT_EQ(Cmp->SrcObjects().Objects(), (std::vector<std::string>{"A"}));
}
