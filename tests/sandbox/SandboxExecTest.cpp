// The executor's cases that need C++: generated texts, the error's format,
// continue mode, the state a transaction keeps, the rebuild pieces as the
// synchronisation writes them and user types through the file. Plain
// statements and their errors are in the SQL scripts of scripts/.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/server/sandbox/SandboxEngine.h"

namespace qm::sandbox {
namespace {

// One in-memory database "D" on a server without a folder.
struct TMemory {
    std::shared_ptr<TSandboxServer> Server = std::make_shared<TSandboxServer>("");
    TSession Session;
    TMemory() {
        Server->Databases["d"] = NewDatabase("D");
        Session.Server = Server;
        Session.CurrentDb = "d";
    }
    void Run(const std::string& text) { ExecuteText(Session, text, false); }
    // The error a text raises in stop mode; Number 0 when it runs.
    TSqlError Fail(const std::string& text) {
        try {
            Run(text);
        } catch (const TSqlError& e) {
            return e;
        }
        return TSqlError(0, 0, 0, "");
    }
    TDatabase& Db() { return *Server->Find("D"); }
    const std::vector<std::vector<TValue>>& Rows(const std::string& table) {
        return Db().TableData(Db().FindTable(table)).Rows();
    }
    std::string Cell(const std::string& table, size_t row, size_t col) { return ToText(Rows(table).at(row).at(col)); }
};

std::string Repeat(std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// Hostile nesting is refused with an error instead of exhausting the stack.
TEST(SandboxErrors, DeepNestingIsRefusedWith191) {
    const struct {
        const char* Label;
        std::string Text;
        int Number;
    } cases[] = {
        {"parentheses", "PRINT " + Repeat("(", 10000) + "1" + Repeat(")", 10000), 191},
        {"NOT", "IF " + Repeat("NOT ", 20000) + "1 = 1 PRINT 1", 191},
        {"BEGIN END", Repeat("BEGIN ", 20000) + "PRINT 1 " + Repeat("END ", 20000), 191},
        {"chained IF", Repeat("IF 1 = 1 ", 20000) + "PRINT 1", 191},
        {"unary minus", "PRINT " + Repeat("- ", 20000) + "1", 191},
        {"subqueries", "PRINT " + Repeat("(SELECT ", 5000) + "1" + Repeat(")", 5000), 191},
        {"a long chain of operators", "PRINT 1" + Repeat(" + 1", 2001), 8632},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TMemory m;
        const TSqlError e = m.Fail(c.Text);
        EXPECT_EQ(e.Number, c.Number) << e.Format();
        if (c.Number == 191) {
            EXPECT_EQ(e.Text,
                      "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
                      "smaller queries.");
        }
    }
    // the deepest text still allowed evaluates without trouble
    TMemory m;
    EXPECT_EQ(m.Fail("PRINT 1" + Repeat(" + 1", 1999)).Number, 0);
    EXPECT_EQ(m.Fail("PRINT " + Repeat("(", 100) + "1" + Repeat(")", 100)).Number, 0);
    EXPECT_EQ(m.Fail(Repeat("IF 1 = 1 ", 200) + "PRINT 1").Number, 0);
}

// SQL Server's limit of 128 characters holds for every name, however written;
// the batch holding a longer one is refused before any of it runs.
TEST(SandboxErrors, NamesLongerThan128CharactersAreRefusedWith103) {
    const std::string at128 = Repeat("n", 127) + "x", at129 = at128 + "y";
    const std::string wide128 = Repeat("\xC3\xA9", 128);  // 128 characters, 256 bytes
    struct Case {
        const char* Label;
        std::string Text;        // NAME stands for the name
        std::string Name;        // the name of 128 characters it is tried with, then that plus one
        bool WholeBatch = true;  // refused as the batch is read; else as the statement runs
    };
    auto with = [](std::string text, const std::string& name) {
        for (size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
        return text;
    };
    const Case cases[] = {
        {"a table in brackets", "CREATE TABLE [NAME] (a int)", at128},
        {"a plain table name", "CREATE TABLE NAME (a int)", at128},
        {"a table in double quotes", "SET QUOTED_IDENTIFIER ON\nCREATE TABLE \"NAME\" (a int)", at128},
        {"an owner", "CREATE TABLE [NAME].T2 (a int)", at128},
        {"a column", "CREATE TABLE T2 ([NAME] int)", at128},
        {"an added column", "ALTER TABLE T ADD NAME int NULL", at128},
        {"a constraint", "ALTER TABLE T ADD CONSTRAINT [NAME] PRIMARY KEY (a)", at128},
        {"an index", "CREATE INDEX [NAME] ON T (a)", at128},
        {"a view", "CREATE VIEW [NAME] AS SELECT a FROM T", at128},
        {"a procedure", "CREATE PROCEDURE NAME AS SELECT 1", at128},
        {"a function", "CREATE FUNCTION [NAME] () RETURNS int AS BEGIN RETURN 1 END", at128},
        {"a new name", "EXEC sp_rename 'T', 'NAME'", at128, false},
        {"a user type", "EXEC sp_addtype 'NAME', 'int'", at128, false},
        {"dynamic SQL", "EXEC ('CREATE TABLE [NAME] (a int)')", at128, false},
        {"characters, not bytes", "CREATE TABLE [NAME] (a int)", wide128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        {
            TMemory m;
            m.Run("CREATE TABLE T (a int NOT NULL)");
            const TSqlError e = m.Fail(with(c.Text, c.Name));
            EXPECT_EQ(e.Number, 0) << e.Format();
        }
        TMemory m;
        m.Run("CREATE TABLE T (a int NOT NULL)\nINSERT INTO T VALUES (1)");
        const size_t objects = m.Db().Objects.size() + (c.WholeBatch ? 0 : 1);
        const std::string tooLong = c.Name + (c.Name == wide128 ? "\xC3\xA9" : "y");
        const TSqlError e = m.Fail("CREATE TABLE Before (a int)\n" + with(c.Text, tooLong));
        EXPECT_EQ(e.Number, 103) << e.Format();
        EXPECT_EQ(e.Text, "The identifier that starts with '" + c.Name + "' is too long. Maximum length is 128.");
        EXPECT_EQ(e.Level, 15);
        // nothing of the batch ran, or only the statement before
        EXPECT_EQ(m.Db().Objects.size(), objects);
        EXPECT_EQ(m.Db().FindTable("Before") >= 0, !c.WholeBatch);
        EXPECT_TRUE(m.Db().UserTypes.empty());
        EXPECT_EQ(m.Rows("T").size(), 1u);
        EXPECT_EQ(m.Db().Schema.Tables[0].Columns.size(), 1u);
    }
    // a long text in double quotes is a string while QUOTED_IDENTIFIER is off
    TMemory m;
    EXPECT_EQ(m.Fail("SET QUOTED_IDENTIFIER OFF\nGO\nPRINT \"" + at129 + at129 + "\"").Number, 0);
}

TEST(SandboxErrors, FormatNamesNumberLevelStateAndBatchLine) {
    TMemory m;
    m.Run("CREATE TABLE T (a int NOT NULL)");
    const TSqlError e = m.Fail("PRINT 1\r\nGO\r\n\r\nPRINT 2\r\nINSERT INTO T VALUES (NULL)\r\n");
    EXPECT_EQ(e.Format(),
              "Msg 515, Level 16, State 2, Line 3: Cannot insert the value NULL into column 'a', table 'D.dbo.T'; "
              "column does not allow nulls. INSERT fails.");
    EXPECT_EQ(e.TextLine, 5);
}

TEST(SandboxErrors, ContinueModeRunsOnAndReportsEveryFailure) {
    TMemory m;
    m.Run("CREATE TABLE T (a int NOT NULL)");
    const auto errors =
        ExecuteText(m.Session,
                    "INSERT INTO T VALUES (NULL)\nINSERT INTO T VALUES (1)\nGO\nINSERT INTO T VALUES ('x')\n"
                    "GO\nINSERT INTO T VALUES (2)\n",
                    true);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Number, 515);
    EXPECT_EQ(errors[1].Number, 245);
    EXPECT_EQ(m.Rows("T").size(), 2u);
}

// A text run whole, every batch whatever failed (as sqlcmd without -b runs
// it): SQL Server 2000 ends a batch at a failed conversion or a missing
// object and keeps its transaction open; any other error ends only its
// statement, inside BEGIN ... END too; XACT_ABORT ends the batch and the
// transaction at any error.
TEST(SandboxErrors, ContinueModeEndsTheBatchOrTheStatementAsSqlServerDoes) {
    const struct {
        const char* Label;
        std::string Before, Batch;
        std::vector<int> Errors;
        std::string Rows;  // the values of T after the text, in order
        int TranCount;
    } cases[] = {
        {"a conversion error ends its batch",
         "",
         "INSERT INTO T VALUES (2)\nINSERT INTO T SELECT CONVERT(int, 'x')\nINSERT INTO T VALUES (3)",
         {245},
         "1 2 100",
         1},
        {"a missing table ends its batch",
         "",
         "INSERT INTO T VALUES (2)\nINSERT INTO Missing VALUES (1)\nINSERT INTO T VALUES (3)",
         {208},
         "1 2 100",
         1},
        {"a key violation ends its statement, also inside a block",
         "",
         "IF 1 = 1\nBEGIN\n\tINSERT INTO T VALUES (1)\n\tINSERT INTO T VALUES (3)\nEND",
         {2627},
         "1 3 100",
         1},
        {"RAISERROR ends nothing",
         "",
         "RAISERROR (N'%s stops here', 16, 1, N'T')\nINSERT INTO T VALUES (3)",
         {50000},
         "1 3 100",
         1},
        {"XACT_ABORT rolls back and ends the batch",
         "SET XACT_ABORT ON\nGO\n",
         "INSERT INTO T VALUES (2)\nINSERT INTO T VALUES (1)\nINSERT INTO T VALUES (3)",
         {2627},
         "1 100",
         0},
        {"XACT_ABORT off again",
         "SET XACT_ABORT ON\nGO\nSET XACT_ABORT OFF\nGO\n",
         "INSERT INTO T VALUES (2)\nINSERT INTO T VALUES (1)\nINSERT INTO T VALUES (3)",
         {2627},
         "1 2 3 100",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TMemory m;
        m.Run("CREATE TABLE T (a int NOT NULL PRIMARY KEY)\nGO\nINSERT INTO T VALUES (1)");
        const auto errors = ExecuteText(
            m.Session, c.Before + "BEGIN TRAN\nGO\n" + c.Batch + "\nGO\nINSERT INTO T VALUES (100)\n", true);
        std::vector<int> numbers;
        for (const TSqlError& e : errors) numbers.push_back(e.Number);
        EXPECT_EQ(numbers, c.Errors);
        std::vector<int64_t> values;
        for (const auto& row : m.Rows("T")) values.push_back(std::stoll(ToText(row.at(0))));
        std::sort(values.begin(), values.end());
        std::string rows;
        for (int64_t v : values) rows += (rows.empty() ? "" : " ") + std::to_string(v);
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(m.Session.TranCount, c.TranCount);
    }
    // In stop mode too, XACT_ABORT takes the transaction with the error.
    TMemory m;
    m.Run("CREATE TABLE T (a int NOT NULL PRIMARY KEY)\nGO\nINSERT INTO T VALUES (1)\nGO\nSET XACT_ABORT ON");
    EXPECT_EQ(m.Fail("BEGIN TRAN\nINSERT INTO T VALUES (2)\nINSERT INTO T VALUES (1)").Number, 2627);
    EXPECT_EQ(m.Session.TranCount, 0);
    EXPECT_EQ(m.Rows("T").size(), 1u);
}

// A name may have 128 characters (not bytes); a longer one is error 103.
TEST(SandboxErrors, IdentifiersLongerThan128CharactersAreRefused) {
    const std::string e128 = Repeat("\xC3\xA9", 128);  // 128 characters, 256 bytes
    const struct {
        const char* Label;
        std::string Name;
        bool Accepted;
    } cases[] = {
        {"128 letters, bracketed", "[" + Repeat("a", 128) + "]", true},
        {"128 two-byte letters", "[" + e128 + "]", true},
        {"129 letters, bracketed", "[" + Repeat("a", 129) + "]", false},
        {"129 letters, plain", Repeat("b", 129), false},
        {"129 two-byte letters", "[" + e128 + "x]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TMemory m;
        const TSqlError e = m.Fail("CREATE TABLE " + c.Name + " (x int NULL)");
        if (c.Accepted) {
            EXPECT_EQ(e.Number, 0) << e.Format();
            EXPECT_EQ(m.Db().Schema.Tables.size(), 1u);
        } else {
            EXPECT_EQ(e.Number, 103);
            EXPECT_EQ(e.Level, 15);
            EXPECT_NE(e.Text.find("' is too long. Maximum length is 128."), std::string::npos) << e.Text;
            EXPECT_TRUE(m.Db().Schema.Tables.empty());
        }
    }
}

TEST(SandboxTransactions, RollbackAfterAFailingEntryRestoresRowsAndSchema) {
    TMemory m;
    m.Run(
        "CREATE TABLE T (id int IDENTITY(1,1) NOT NULL CONSTRAINT PK_T PRIMARY KEY, s varchar(5) NULL)\nGO\n"
        "INSERT INTO T (s) VALUES ('a')\nINSERT INTO T (s) VALUES ('b')");
    const std::string before = SerializeDatabase(m.Db());
    const TSqlError e = m.Fail(
        "BEGIN TRAN\r\nGO\r\n\r\nINSERT INTO T (s) VALUES ('c')\r\nGO\r\nCREATE TABLE U (x int NULL)\r\nGO\r\n"
        "DROP TABLE T\r\nGO\r\nCREATE TABLE T (other int NULL)\r\nGO\r\nINSERT INTO T VALUES ('bad')\r\nGO\r\n"
        "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n");
    EXPECT_EQ(e.Number, 245);
    EXPECT_EQ(m.Session.TranCount, 1) << "the failure leaves the transaction to the caller";
    m.Run("WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN");
    EXPECT_EQ(m.Session.TranCount, 0);
    EXPECT_EQ(SerializeDatabase(m.Db()), before);
    m.Run("INSERT INTO T (s) VALUES ('c')");
    EXPECT_EQ(m.Cell("T", 2, 0), "3") << "identity continues from the restored state";
}

// The state kept for a rollback shares the rows of every table until the
// transaction changes them: a big table it does not touch is never copied,
// and the tables it changes come back whole.
TEST(SandboxTransactions, TheRollbackStateCopiesOnlyTheRowsItChanges) {
    TMemory m;
    std::string rows;
    for (int i = 0; i < 500; ++i) rows += "INSERT INTO Big (n) VALUES (" + std::to_string(i) + ")\n";
    m.Run("CREATE TABLE Big (n int NOT NULL PRIMARY KEY)\nGO\nCREATE TABLE Small (s varchar(5) NULL)\nGO\n" + rows +
          "INSERT INTO Small (s) VALUES ('a')");
    const int big = m.Db().FindTable("Big"), small = m.Db().FindTable("Small");
    const TRowList* bigRows = &m.Db().TableData(big).Rows();
    const TRowList* smallRows = &m.Db().TableData(small).Rows();
    const std::string before = SerializeDatabase(m.Db());
    m.Run("BEGIN TRAN\nINSERT INTO Small (s) VALUES ('b')\nDELETE FROM Small WHERE s = 'a'");
    ASSERT_EQ(m.Session.Saved.size(), 1u);
    const TDatabase& saved = *m.Session.Saved.begin()->second;
    EXPECT_EQ(&saved.TableData(big).Rows(), bigRows) << "shared, not copied";
    EXPECT_EQ(&m.Db().TableData(big).Rows(), bigRows);
    EXPECT_EQ(&saved.TableData(small).Rows(), smallRows) << "the saved side keeps the rows as they were";
    EXPECT_NE(&m.Db().TableData(small).Rows(), smallRows) << "the changed side works on its own copy";
    EXPECT_EQ(m.Cell("Small", 0, 0), "b");
    EXPECT_EQ(m.Fail("INSERT INTO Big (n) VALUES (7)").Number, 2627) << "keys still known after the copy";
    m.Run("ROLLBACK TRAN");
    EXPECT_EQ(SerializeDatabase(m.Db()), before);
    EXPECT_EQ(m.Cell("Small", 0, 0), "a");
}

// The table rebuild of a synchronisation, piece by piece, as the generator writes it.
TEST(SandboxRebuild, OrdersExampleConvertsColumnsAndKeepsIdentity) {
    TMemory m;
    m.Run(
        "CREATE TABLE [dbo].[Orders] ([Id] [int] IDENTITY (1, 1) NOT NULL, [Note] [varchar] (20) NULL, "
        "[Code] [int] NULL, [Gone] [int] NULL)\r\nGO\r\n"
        "SET IDENTITY_INSERT [dbo].[Orders] ON\r\nINSERT INTO [dbo].[Orders] ([Id], [Note], [Code]) VALUES (3, "
        "'first', 1234)\r\n"
        "INSERT INTO [dbo].[Orders] ([Id], [Note], [Code]) VALUES (7, NULL, 42)\r\nSET IDENTITY_INSERT [dbo].[Orders] "
        "OFF\r\n");
    const std::string piece1 =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[sync_tmp_Orders]') and "
        "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[sync_tmp_Orders]\r\nGO\r\n\r\n"
        "CREATE TABLE [dbo].[sync_tmp_Orders] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL ,\r\n"
        "\t[Note] [varchar] (50) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,\r\n"
        "\t[Code] [char] (4) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,\r\n\t[Added] [int] NULL \r\n) ON "
        "[PRIMARY]\r\nGO\r\n\r\n";
    const std::string piece2 =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "BEGIN\r\n"
        "\tIF (select objectproperty(object_id('sync_tmp_Orders'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
        "[dbo].[sync_tmp_Orders] ON\r\n"
        "\tINSERT INTO [dbo].[sync_tmp_Orders] (\r\n\t\t[Id],\r\n\t\t[Note],\r\n\t\t[Code]) \r\n"
        "\tSELECT \r\n\t\t[Id],\r\n\t\tCONVERT([varchar](50),[Note]),\r\n\t\tCONVERT([char](4),[Code])\r\n"
        "\tFROM [dbo].[Orders]\r\n"
        "\tIF (select objectproperty(object_id('sync_tmp_Orders'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
        "[dbo].[sync_tmp_Orders] OFF\r\n"
        "END\r\nGO\r\n\r\n";
    const std::string piece3 =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[Orders]\r\nGO\r\n\r\n";
    const std::string piece4 = "exec sp_rename 'sync_tmp_Orders','Orders'\r\nGO\r\n\r\n";
    m.Run("BEGIN TRAN\r\nGO\r\n\r\n" + piece1 + piece2 + piece3 + piece4 +
          "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n");

    const int ti = m.Db().FindTable("Orders");
    ASSERT_GE(ti, 0);
    EXPECT_EQ(m.Db().FindTable("sync_tmp_Orders"), -1);
    const auto& cols = m.Db().Schema.Tables[static_cast<size_t>(ti)].Columns;
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[2].Datatype, "char");
    ASSERT_EQ(m.Rows("Orders").size(), 2u);
    EXPECT_EQ(m.Cell("Orders", 0, 0), "3");
    EXPECT_EQ(m.Cell("Orders", 1, 0), "7");
    EXPECT_EQ(m.Cell("Orders", 0, 1), "first");
    EXPECT_TRUE(m.Rows("Orders")[1][1].Null);
    EXPECT_EQ(m.Cell("Orders", 0, 2), "1234");
    EXPECT_EQ(m.Cell("Orders", 1, 2), "42  ");
    EXPECT_TRUE(m.Rows("Orders")[0][3].Null) << "an added column gets no value";
    m.Run("INSERT INTO Orders (Note) VALUES ('next')");
    EXPECT_EQ(m.Cell("Orders", 2, 0), "8");
    // running the whole fragment again over the rebuilt table works too
    m.Run(piece1 + piece2 + piece3 + piece4);
    EXPECT_EQ(m.Rows("Orders").size(), 3u);
}

// Types of sp_addtype (bare or quoted names) give columns that keep the type's
// name and nullability, and the file written holds the types before the
// tables, so it loads back to the same text.
TEST(SandboxUserTypes, ColumnsOfUserTypesRoundTripThroughTheFile) {
    TMemory m;
    m.Run(
        "EXEC sp_addtype Phone, 'varchar(20)', 'NOT NULL'\n"
        "EXECUTE sp_addtype [Amount], 'numeric(10, 2)'\n"
        "EXEC sp_addtype N'Code', N'char(3)', N'NULL'\n"
        "GO\n"  // a batch is parsed whole: the types exist for the next one
        "CREATE TABLE T (id int NOT NULL, p Phone, a Amount NULL, c Code, n dec(5, 1) NULL)\n"
        "INSERT INTO T (id, p, a) VALUES (1, '555-0100', $12.345)");
    const schema::Table& t = m.Db().Schema.Tables.at(0);
    EXPECT_EQ(t.Columns[1].Datatype, "Phone");
    EXPECT_EQ(t.Columns[1].PhysicalDatatype, "varchar");
    EXPECT_EQ(t.Columns[1].Length, 20);
    EXPECT_FALSE(t.Columns[1].AllowNulls);
    EXPECT_EQ(t.Columns[2].Datatype, "Amount");
    EXPECT_EQ(t.Columns[2].NumericScale, 2);
    EXPECT_TRUE(t.Columns[2].AllowNulls);
    EXPECT_TRUE(t.Columns[3].AllowNulls);
    EXPECT_EQ(t.Columns[4].PhysicalDatatype, "decimal");
    EXPECT_EQ(m.Cell("T", 0, 2), "12.35");

    const TSqlError twice = m.Fail("EXEC sp_addtype Phone, 'int'");
    EXPECT_EQ(twice.Number, 15029);
    EXPECT_EQ(twice.Text, "The type 'Phone' already exists in the database.");
    EXPECT_EQ(m.Fail("CREATE TABLE U (x Missing)").Number, 243);
    EXPECT_EQ(m.Fail("INSERT INTO T (id, p) VALUES (2, NULL)").Number, 515);

    const std::string text = SerializeDatabase(m.Db());
    EXPECT_NE(text.find("EXEC sp_addtype N'Phone', N'varchar(20)', N'NOT NULL'"), std::string::npos) << text;
    EXPECT_LT(text.find("sp_addtype N'Code'"), text.find("CREATE TABLE"));
    const std::string path = ::testing::TempDir() + "quillmere_user_types.sql";
    WriteFileAtomically(path, text);
    auto loaded = LoadDatabaseFile(path, "D");
    std::remove(path.c_str());
    ASSERT_EQ(loaded->UserTypes.size(), 3u);
    EXPECT_EQ(loaded->Schema.Tables.at(0).Columns[1].Datatype, "Phone");
    EXPECT_EQ(SerializeDatabase(*loaded), text);
}

// A file adds its trusted keys after every table's rows; a trigger that reads
// an earlier table makes the loader read those rows, while the later ones still
// wait unread. The key must not check rows against a table that looks empty.
TEST(SandboxConstraints, AFileAddsItsKeysWithoutCheckingRowsAgain) {
    TMemory m;
    m.Run(
        "CREATE TABLE C (p int NULL)\nCREATE TABLE P (id int NOT NULL CONSTRAINT PK_P PRIMARY KEY)\nGO\n"
        "CREATE TRIGGER TR_P ON P FOR INSERT AS SELECT p FROM C\nGO\n"
        "INSERT INTO P VALUES (1)\nINSERT INTO C VALUES (1)\n"
        "ALTER TABLE C ADD CONSTRAINT FK_C_P FOREIGN KEY (p) REFERENCES P (id)");
    const std::string text = SerializeDatabase(m.Db());
    ASSERT_NE(text.find("ALTER TABLE [dbo].[C] ADD CONSTRAINT [FK_C_P]"), std::string::npos) << text;
    const std::string path = ::testing::TempDir() + "quillmere_trusted_keys.sql";
    WriteFileAtomically(path, text);
    std::shared_ptr<TDatabase> loaded;
    EXPECT_NO_THROW(loaded = LoadDatabaseFile(path, "D"));
    std::remove(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(SerializeDatabase(*loaded), text);
}

// A file may hold a table's own cascading key (written before such keys were
// refused): it loads, and a delete its rows depend on is refused, never
// leaving rows that point at nothing.
TEST(SandboxConstraints, AFileWithATablesOwnCascadeLoadsAndKeepsItsRowsWhole) {
    const std::string path = ::testing::TempDir() + "quillmere_own_cascade.sql";
    WriteFileAtomically(path,
                        "CREATE TABLE [dbo].[Node] ([id] [int] NOT NULL, [up] [int] NULL)\r\nGO\r\n"
                        "ALTER TABLE [dbo].[Node] ADD CONSTRAINT [PK_Node] PRIMARY KEY ([id])\r\nGO\r\n"
                        "INSERT INTO [dbo].[Node] ([id], [up]) VALUES (1, NULL)\r\n"
                        "INSERT INTO [dbo].[Node] ([id], [up]) VALUES (2, 1)\r\nGO\r\n"
                        "ALTER TABLE [dbo].[Node] ADD CONSTRAINT [FK_Node_Node] FOREIGN KEY ([up]) "
                        "REFERENCES [dbo].[Node] ([id]) ON DELETE CASCADE\r\nGO\r\n");
    std::shared_ptr<TDatabase> loaded;
    EXPECT_NO_THROW(loaded = LoadDatabaseFile(path, "D"));
    std::remove(path.c_str());
    ASSERT_TRUE(loaded);
    TMemory m;
    m.Server->Databases["d"] = loaded;
    EXPECT_EQ(m.Fail("DELETE FROM Node WHERE id = 1").Number, 547);
    EXPECT_EQ(loaded->TableData(0).Rows().size(), 2u);
}

// A key added WITH NOCHECK over rows that break it (common in old databases,
// and how a sync puts such a key back) stays loadable: the rows load as the
// file held them, whether read at once or when first used.
TEST(SandboxConstraints, RowsAnUntrustedKeyDoesNotCoverStillLoad) {
    TMemory m;
    m.Run(
        "CREATE TABLE P (id int NOT NULL CONSTRAINT PK_P PRIMARY KEY)\nCREATE TABLE C (cid int NOT NULL, p int NULL)\n"
        "INSERT INTO P VALUES (1)\nINSERT INTO C VALUES (1, 1)\nINSERT INTO C VALUES (2, 5)\n"
        "ALTER TABLE C WITH NOCHECK ADD CONSTRAINT FK_C_P FOREIGN KEY (p) REFERENCES P (id)");
    const std::string text = SerializeDatabase(m.Db());
    const std::string path = ::testing::TempDir() + "quillmere_untrusted_key.sql";
    WriteFileAtomically(path, text);
    for (const bool lazy : {true, false}) {
        SCOPED_TRACE(lazy ? "rows read when first used" : "rows read at once");
        std::shared_ptr<TDatabase> loaded;
        ASSERT_NO_THROW(loaded = LoadDatabaseFile(path, "D", lazy));
        TMemory use;
        use.Server->Databases["d"] = loaded;
        EXPECT_EQ(use.Fail("UPDATE C SET cid = cid + 10").Number, 0);
        EXPECT_EQ(loaded->TableData(loaded->FindTable("C")).Rows().size(), 2u);
        // new rows are still checked
        EXPECT_EQ(use.Fail("INSERT INTO C VALUES (3, 6)").Number, 547);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qm::sandbox
