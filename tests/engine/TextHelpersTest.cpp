#include <gtest/gtest.h>

#include "engine/server/ProgramInfo.h"
#include "engine/server/SQLBase.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

using namespace qm;

TEST(Progress, RoundsHalvesToEven) {
    struct Case {
        int max, pos, expected;
    };
    for (auto c : {Case{0, 5, 0}, Case{3, 1, 33}, Case{8, 1, 12}, Case{8, 3, 38}, Case{9, 9, 100}, Case{200, 1, 0},
                   Case{200, 3, 2}, Case{3, 2, 67}}) {
        EXPECT_EQ(TSQLBaseClass::ProgressPercent(c.max, c.pos), c.expected) << c.max << "/" << c.pos;
    }
}

TEST(DropObjectScript, ExactTextPerKind) {
    struct Case {
        TObjectKind kind;
        const char* text;
    };
    const Case cases[] = {
        {TObjectKind::okTable,
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T1]') and OBJECTPROPERTY(id, "
         "N'IsUserTable') = 1)\r\n"
         "drop table [dbo].[T1]\r\nGO\r\n\r\n"},
        {TObjectKind::okView,
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T1]') and OBJECTPROPERTY(id, "
         "N'IsView') = 1)\r\n"
         "drop view [dbo].[T1]\r\nGO\r\n\r\n"},
        {TObjectKind::okStoredProc,
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T1]') and OBJECTPROPERTY(id, "
         "N'IsProcedure') = 1)\r\n"
         "drop procedure [dbo].[T1]\r\nGO\r\n\r\n"},
        {TObjectKind::okUDF,
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T1]') and xtype in (N'FN', N'IF', "
         "N'TF'))\r\n"
         "drop function [dbo].[T1]\r\nGO\r\n\r\n"},
    };
    for (auto& c : cases) EXPECT_EQ(DropObjectScript("T1", c.kind), c.text);
}

TEST(DropObjectScript, HostileNameCannotEndTheLiteralOrBracket) {
    std::string s = DropObjectScript("x]') drop table y--'", TObjectKind::okView);
    EXPECT_NE(s.find("object_id(N'[dbo].[x]]'') drop table y--'']')"), std::string::npos) << s;
    EXPECT_NE(s.find("drop view [dbo].[x]]') drop table y--']\r\n"), std::string::npos) << s;
}

// Only the table a statement names is renamed: the name after CREATE TABLE or
// DROP TABLE and inside object_id(), never a word elsewhere that happens to
// read the same.
TEST(ReplaceTableName, RenamesOnlyTheTableAStatementNames) {
    struct Case {
        const char* text;
        const char* oldName;
        bool firstOnly;
        const char* expected;
    };
    const Case cases[] = {
        {"CREATE TABLE [dbo].[Orders] (", "orders", false, "CREATE TABLE [dbo].[tmp_X] ("},
        {"drop table [dbo].[Orders]\r\n", "Orders", false, "drop table [dbo].[tmp_X]\r\n"},
        {"x [OrdersLine] y", "Orders", false, "x [OrdersLine] y"},                // continues with a letter
        {"x [Orders_1] y", "Orders", false, "x [Orders_1] y"},                    // continues with underscore
        {"Orders] y", "Orders", false, "Orders] y"},                              // at the very start
        {"x [Orders", "Orders", false, "x [Orders"},                              // at the very end
        {"a 'Orders' b\tOrders\rc", "ORDERS", false, "a 'Orders' b\tOrders\rc"},  // no statement names it
        {"DROP TABLE [Orders] DROP TABLE [Orders]", "Orders", true, "DROP TABLE [tmp_X] DROP TABLE [Orders]"},
        {"a [dbo.Orders] b", "Orders", false, "a [dbo.Orders] b"},  // dotted inside brackets
        {"CREATE TABLE [OrdersOrders] (", "Orders", false, "CREATE TABLE [OrdersOrders] ("},
        {"CREATE TABLE A (A int)", "A", false, "CREATE TABLE [tmp_X] (A int)"},
        {"create table dbo.A (x int)", "a", false, "create table dbo.[tmp_X] (x int)"},
        {"CREATE TABLE [db].[dbo].[A] (x int)", "A", false, "CREATE TABLE [db].[dbo].[tmp_X] (x int)"},
        {"CREATE TABLE \"A\" (x int)", "A", false, "CREATE TABLE [tmp_X] (x int)"},
        {"-- CREATE TABLE A\r\nCREATE TABLE /* A */ [A] (", "A", false,
         "-- CREATE TABLE A\r\nCREATE TABLE /* A */ [tmp_X] ("},
        {"select 'CREATE TABLE A'", "A", false, "select 'CREATE TABLE A'"},
        {"if exists (select * from sysobjects where id = object_id('A'))\r\ndrop table A", "A", false,
         "if exists (select * from sysobjects where id = object_id('[tmp_X]'))\r\ndrop table [tmp_X]"},
        {"object_id(N'[dbo].[it''s]')", "it's", false, "object_id(N'[dbo].[tmp_X]')"},
    };
    for (auto& c : cases) EXPECT_EQ(ReplaceTableName(c.text, c.oldName, "tmp_X", c.firstOnly), c.expected) << c.text;
}

TEST(TextHelpers, BlanksLineBreaksAndPaths) {
    EXPECT_EQ(RemoveBlanks("select a\r\nfrom\tb c"), "selectafrombc");
    for (std::string x : {"", "a\r\nb", "\r\n\r\n", "lone\rcr\nlf", "x|y||z"})
        EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks(x)), x);
    EXPECT_EQ(EncodeLineBreaks("a\r\nb\rc\nd"), "a|||b\rc\nd");
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks("had ||| before")), "had \r\n before");
    EXPECT_EQ(AddBackslash("C:\\Backup\\"), "C:\\Backup\\");
    EXPECT_EQ(AddBackslash("C:\\Backup"), "C:\\Backup\\");
    EXPECT_EQ(AddBackslash("/var/backup"), "/var/backup/");
    EXPECT_EQ(AddBackslash("/var/backup/"), "/var/backup/");
    EXPECT_EQ(KindWord(TObjectKind::okUDF), "function");
    EXPECT_EQ(Trim(" \t\r\nx y\r\n\x01"), "x y");
}

TEST(TextHelpers, CaseMappingIsPerCodePoint) {
    EXPECT_EQ(UpperCase("select \xd0\xb0\xd0\xb1 from"), "SELECT \xd0\x90\xd0\x91 FROM");  // Cyrillic
    EXPECT_TRUE(SameText("Orders", "oRDERS"));
    EXPECT_FALSE(SameText("Orders", "Order"));
    EXPECT_FALSE(SameText("a@", "a`"));  // differ only in the bit that folds letters
    EXPECT_TRUE(SameText("\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7", "\xd0\xb7\xd0\x90\xd0\x9a\xd0\xb0\xd0\xb7"));
    // Bytes that are not UTF-8 pass through untouched.
    EXPECT_EQ(LowerCase("A\xc3 B\xff"), "a\xc3 b\xff");
    EXPECT_EQ(UpperCase("\xe9t\xc3\xa9"), "\xe9T\xc3\x89");
    // An ASCII lead, then code points to map.
    EXPECT_EQ(LowerCase("ORDERS_\xc3\x84X"), "orders_\xc3\xa4x");
    // Folding may change a name's length in bytes: U+0130 folds to "i".
    EXPECT_TRUE(
        SameText("\xc4\xb0"
                 "d",
                 "ID"));
    EXPECT_FALSE(
        SameText("\xc4\xb0"
                 "d",
                 "IDs"));
    EXPECT_EQ(ReplaceAllIgnoreCase("use [SalesV1] -- salesv1_Data", "SalesV1", "Copy"), "use [Copy] -- Copy_Data");
}

TEST(TextHelpers, VersionTextLayout) {
    EXPECT_EQ(VersionText(1, 2, 345, false), "1.2  [build 345]");
    EXPECT_EQ(VersionText(1, 2, 345, true), "1.2 Beta [build 345]");
}

TEST(Lists, OwnRecordsInOrder) {
    TSQLScriptList list;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add("T", "create", TObjectKind::okTable);
    list.Add("V", "view", TObjectKind::okView);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1].Name, "V");
    EXPECT_EQ(list[1].Kind, TObjectKind::okView);
    EXPECT_EQ(list[0].Script, "create");
    TDBOCompareList cmp;
    cmp.Add("A", "", false, true, false);
    EXPECT_TRUE(cmp[0].Sync);
    cmp.Clear();
    EXPECT_EQ(cmp.Count(), 0);
}

TEST(RenameDatabaseInScript, OnlyQuotedWholeNamesEscapedForWhereTheyStand) {
    const std::string script =
        "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'Sales')\r\n"
        "DROP DATABASE [Sales]\r\nGO\r\n"
        "CREATE DATABASE [Sales] ON (NAME = N'Sales_Data', FILENAME = N'C:\\Data\\Sales_Data.MDF')\r\n"
        "exec sp_dboption N'sales', N'autoclose', N'false'\r\n";
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"Sales",
         "Copy",
         {"N'Copy')", "DROP DATABASE [Copy]", "NAME = N'Copy_Data'", "C:\\Data\\Copy_Data.MDF", "sp_dboption N'Copy'"},
         {"Sales"}},
        // A name that is part of keywords and other words is not found there.
        {"Data", "X", {"DROP DATABASE [Sales]", "sysdatabases", "C:\\X\\Sales_Data.MDF"}, {"Sales_X"}},
        // A hostile new name stays inside its quotes.
        {"Sales",
         "Q] DROP DATABASE [Other] --'",
         {"DROP DATABASE [Q]] DROP DATABASE [Other]] --']", "N'Q] DROP DATABASE [Other] --''')"},
         {"[Q] DROP"}},
    };
    EXPECT_EQ(RenameDatabaseInScript("CREATE DATABASE [A] -- a A", "A", "Zed"), "CREATE DATABASE [Zed] -- a A");
    for (auto& c : cases) {
        const std::string out = RenameDatabaseInScript(script, c.from, c.to);
        for (auto& p : c.present) EXPECT_NE(out.find(p), std::string::npos) << c.to << " lacks " << p << "\n" << out;
        for (auto& a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << c.to << " has " << a << "\n" << out;
    }
}
