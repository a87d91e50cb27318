// The executor's semantics: SQL Server's errors, transactions, conversions and
// the table rebuild pieces the synchronisation writes.

#include <gtest/gtest.h>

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

struct TErrorCase {
    const char* Label;
    const char* Setup;
    const char* Statement;
    int Number;
    const char* Text;
};

const TErrorCase kErrors[] = {
    {"NOT NULL", "CREATE TABLE T (a int NOT NULL, b int NULL)", "INSERT INTO T (b) VALUES (1)", 515,
     "Cannot insert the value NULL into column 'a', table 'D.dbo.T'; column does not allow nulls. INSERT fails."},
    {"identity without IDENTITY_INSERT", "CREATE TABLE T (id int IDENTITY(1,1) NOT NULL, b int NULL)",
     "INSERT INTO T (id, b) VALUES (5, 1)", 544,
     "Cannot insert explicit value for identity column in table 'T' when IDENTITY_INSERT is set to OFF."},
    {"truncation", "CREATE TABLE T (s varchar(3) NULL)", "INSERT INTO T VALUES ('abcd')", 8152,
     "String or binary data would be truncated."},
    {"conversion", "CREATE TABLE T (i int NULL)", "INSERT INTO T VALUES ('x')", 245,
     "Syntax error converting the varchar value 'x' to a column of data type int."},
    {"numeric overflow", "CREATE TABLE T (n numeric(4,2) NULL)", "INSERT INTO T VALUES (123.45)", 8115,
     "Arithmetic overflow error converting numeric to data type numeric."},
    {"timestamp", "CREATE TABLE T (a int NULL, ts timestamp)", "INSERT INTO T (a, ts) VALUES (1, 0x01)", 273,
     "Cannot insert a non-null value into a timestamp column."},
    {"view on a missing table", "", "CREATE VIEW V AS SELECT a FROM dbo.Missing", 208,
     "Invalid object name 'Missing'."},
    {"function on a missing table", "",
     "CREATE FUNCTION dbo.F (@x int) RETURNS TABLE AS RETURN (SELECT a FROM Missing WHERE a = @x)", 208,
     "Invalid object name 'Missing'."},
    {"drop of a referenced table",
     "CREATE TABLE P (id int NOT NULL CONSTRAINT PK_P PRIMARY KEY)\nGO\nCREATE TABLE C (p int NULL CONSTRAINT FK_C_P "
     "REFERENCES P (id))",
     "DROP TABLE P", 3726, "Could not drop object 'P' because it is referenced by a FOREIGN KEY constraint."},
    {"drop of a table a schema-bound view reads",
     "CREATE TABLE T (a int NULL)\nGO\nCREATE VIEW V (x) WITH ENCRYPTION, SCHEMABINDING AS SELECT a FROM dbo.T",
     "DROP TABLE T", 3729, "Cannot DROP TABLE 'dbo.T' because it is being referenced by object 'V'."},
    {"drop of a view a schema-bound view reads",
     "CREATE TABLE T (a int NULL)\nGO\nCREATE VIEW V WITH SCHEMABINDING AS SELECT a FROM dbo.T\nGO\nCREATE VIEW W "
     "WITH SCHEMABINDING AS SELECT a FROM dbo.V",
     "DROP VIEW V", 3729, "Cannot DROP VIEW 'dbo.V' because it is being referenced by object 'W'."},
    {"duplicate primary key",
     "CREATE TABLE T (id int NOT NULL CONSTRAINT PK_T PRIMARY KEY)\nGO\nINSERT INTO T VALUES (1)",
     "INSERT INTO T VALUES (1)", 2627,
     "Violation of PRIMARY KEY constraint 'PK_T'. Cannot insert duplicate key in object 'T'."},
    {"duplicate unique key, case-insensitive",
     "CREATE TABLE T (s varchar(9) NULL CONSTRAINT UQ_T UNIQUE)\nGO\nINSERT INTO T VALUES ('abc')",
     "INSERT INTO T VALUES ('ABC ')", 2627, "Violation of UNIQUE KEY constraint 'UQ_T'."},
    {"existing object", "CREATE TABLE T (a int NULL)", "CREATE VIEW T AS SELECT 1 AS x", 2714,
     "There is already an object named 'T' in the database."},
    {"foreign key to a missing table", "CREATE TABLE T (a int NULL)",
     "ALTER TABLE T ADD CONSTRAINT FK_T_X FOREIGN KEY (a) REFERENCES dbo.X (id)", 1767,
     "Foreign key 'FK_T_X' references invalid table 'dbo.X'."},
    {"unknown statement", "", "FROB THE TABLE", 170, "Incorrect syntax near 'FROB'."},
    {"CREATE VIEW not first", "", "PRINT 1\nCREATE VIEW V AS SELECT 1 AS x", 111,
     "'CREATE VIEW' must be the first statement in a query batch."},
    {"COMMIT without BEGIN", "", "COMMIT", 3902,
     "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
};

TEST(SandboxErrors, EachErrorFromAMinimalCase) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(c.Label);
        TMemory m;
        if (*c.Setup) {
            ASSERT_NO_THROW(m.Run(c.Setup));
        }
        const TSqlError e = m.Fail(c.Statement);
        EXPECT_EQ(e.Number, c.Number) << e.Format();
        EXPECT_NE(e.Text.find(c.Text), std::string::npos) << e.Text;
    }
}

// A view without SCHEMABINDING does not hold its table, whatever its text holds.
TEST(SandboxErrors, PlainViewDoesNotBlockTheDrop) {
    TMemory m;
    m.Run("CREATE TABLE T (a int NULL)\nGO\nCREATE VIEW V WITH ENCRYPTION AS SELECT a AS schemabinding FROM dbo.T");
    EXPECT_EQ(m.Fail("DROP TABLE T").Number, 0);
}

// Whether a foreign key's rows were checked follows the statements that added,
// disabled and enabled it, as the server's is_not_trusted does.
TEST(SandboxConstraints, ForeignKeyTrustFollowsItsStatements) {
    struct Case {
        const char* Label;
        const char* Statements;
        bool Disabled, NotTrusted;
    };
    const Case cases[] = {
        {"added", "ALTER TABLE C ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)", false, false},
        {"added WITH CHECK", "ALTER TABLE C WITH CHECK ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)", false,
         false},
        {"added WITH NOCHECK", "ALTER TABLE C WITH NOCHECK ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)", false,
         true},
        {"disabled",
         "ALTER TABLE C ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)\nGO\nALTER TABLE C NOCHECK CONSTRAINT FK",
         true, true},
        {"enabled again unchecked",
         "ALTER TABLE C ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)\nGO\nALTER TABLE C NOCHECK CONSTRAINT "
         "FK\nGO\nALTER TABLE C CHECK CONSTRAINT FK",
         false, true},
        {"enabled again WITH CHECK",
         "ALTER TABLE C WITH NOCHECK ADD CONSTRAINT FK FOREIGN KEY (p) REFERENCES P (id)\nGO\nALTER TABLE C WITH "
         "CHECK CHECK CONSTRAINT FK",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TMemory m;
        m.Run("CREATE TABLE P (id int NOT NULL CONSTRAINT PK_P PRIMARY KEY)\nGO\nCREATE TABLE C (p int NULL)");
        m.Run(c.Statements);
        const auto& fks = m.Db().Schema.Tables[static_cast<size_t>(m.Db().FindTable("C"))].ForeignKeys;
        ASSERT_EQ(fks.size(), 1u);
        EXPECT_EQ(fks[0].Disabled, c.Disabled);
        EXPECT_EQ(fks[0].NotTrusted, c.NotTrusted);
    }
}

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

TEST(SandboxErrors, FormatNamesNumberLevelStateAndBatchLine) {
    TMemory m;
    m.Run("CREATE TABLE T (a int NOT NULL)");
    const TSqlError e = m.Fail("PRINT 1\r\nGO\r\n\r\nPRINT 2\r\nINSERT INTO T VALUES (NULL)\r\n");
    EXPECT_EQ(e.Format(),
              "Msg 515, Level 16, State 2, Line 3: Cannot insert the value NULL into column 'a', table 'D.dbo.T'; "
              "column does not allow nulls. INSERT fails.");
    EXPECT_EQ(e.TextLine, 5);
}

TEST(SandboxErrors, SyntaxErrorRunsNothingOfItsBatch) {
    TMemory m;
    const TSqlError e = m.Fail("CREATE TABLE T (a int NULL)\nINSERT INTO T VALUES (1) garbage here\nGO\n");
    EXPECT_EQ(e.Number, 170);
    EXPECT_EQ(m.Db().FindTable("T"), -1);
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

TEST(SandboxTransactions, NestedBeginCountsAndCommitKeeps) {
    TMemory m;
    m.Run("BEGIN TRAN\nBEGIN TRANSACTION\nCREATE TABLE T (a int NULL)\nCOMMIT\n");
    EXPECT_EQ(m.Session.TranCount, 1);
    m.Run("COMMIT TRAN");
    EXPECT_EQ(m.Session.TranCount, 0);
    EXPECT_GE(m.Db().FindTable("T"), 0);
}

struct TConvertCase {
    const char* Expression;
    const char* ColumnType;
    const char* Expected;  // ToText of the stored value, or an error number
};

const TConvertCase kConversions[] = {
    {"CONVERT(char(4), 1234)", "char(4)", "1234"},
    {"CONVERT(char(2), 123)", "char(2)", "* "},
    {"CONVERT(varchar(3), 'abcdef')", "varchar(10)", "abc"},
    {"CONVERT(numeric(5,1), 1.25)", "numeric(5,1)", "1.3"},
    {"CONVERT(numeric(5,1), -1.25)", "numeric(5,1)", "-1.3"},
    {"CONVERT(numeric(12,4), 12.5)", "numeric(12,4)", "12.5000"},
    {"CONVERT(int, ' 42 ')", "int", "42"},
    {"CONVERT(int, 7.9)", "int", "7"},
    {"CONVERT(varchar(20), 12.50)", "varchar(20)", "12.50"},
    {"CONVERT(money, '3.14159')", "money", "3.14"},
    {"CONVERT(datetime, '20040102 03:04:05.123')", "datetime", "Jan  2 2004  3:04AM"},
    {"CONVERT(char(5), 'ab')", "char(5)", "ab   "},
    {"CONVERT(bit, 5)", "bit", "1"},
    {"CONVERT(uniqueidentifier, '6f9619ff-8b86-d011-b42d-00c04fc964ff')", "uniqueidentifier",
     "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"'a' + CHAR(13) + CHAR(10) + 'b'", "varchar(5)", "a\r\nb"},
    {"CONVERT(nvarchar(2), 123)", "nvarchar(9)", "8115"},
    {"CONVERT(numeric(3,1), 123.4)", "numeric(9,1)", "8115"},
    {"CONVERT(int, 'x1')", "int", "245"},
    {"CONVERT(datetime, 'never')", "datetime", "241"},
};

TEST(SandboxValues, ConvertFollowsSqlServer) {
    for (const auto& c : kConversions) {
        SCOPED_TRACE(c.Expression);
        TMemory m;
        m.Run(std::string("CREATE TABLE T (v ") + c.ColumnType + " NULL)");
        const TSqlError e = m.Fail(std::string("INSERT INTO T VALUES (") + c.Expression + ")");
        if (e.Number) {
            EXPECT_EQ(std::to_string(e.Number), c.Expected) << e.Format();
            continue;
        }
        EXPECT_EQ(m.Cell("T", 0, 0), c.Expected);
    }
}

TEST(SandboxValues, DefaultsIdentityAndTimestampFillOmittedColumns) {
    TMemory m;
    m.Run(
        "CREATE TABLE T (id int IDENTITY(10, 5) NOT NULL, q int NOT NULL CONSTRAINT DF_q DEFAULT ((2) + 3),"
        " s varchar(9) NULL DEFAULT ('x'), d datetime NOT NULL DEFAULT (getdate()), g uniqueidentifier NULL DEFAULT "
        "(newid()),"
        " n int NULL, ts timestamp)\nGO\nINSERT INTO T (n) VALUES (1)\nINSERT INTO T (n) VALUES (2)");
    ASSERT_EQ(m.Rows("T").size(), 2u);
    EXPECT_EQ(m.Cell("T", 0, 0), "10");
    EXPECT_EQ(m.Cell("T", 1, 0), "15");
    EXPECT_EQ(m.Cell("T", 0, 1), "5");
    EXPECT_EQ(m.Cell("T", 0, 2), "x");
    EXPECT_FALSE(m.Rows("T")[0][3].Null);
    EXPECT_EQ(m.Rows("T")[0][4].S.size(), 36u);
    EXPECT_NE(m.Rows("T")[0][6].S, m.Rows("T")[1][6].S) << "each row gets its own timestamp";
    // explicit identity values are kept and the next one continues after the largest
    m.Run(
        "SET IDENTITY_INSERT T ON\nINSERT INTO T (id, n) VALUES (100, 3)\nSET IDENTITY_INSERT T OFF\n"
        "INSERT INTO T (n) VALUES (4)");
    EXPECT_EQ(m.Cell("T", 2, 0), "100");
    EXPECT_EQ(m.Cell("T", 3, 0), "105");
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

TEST(SandboxCatalog, ExistenceGuardsSeeEachKind) {
    TMemory m;
    m.Run(
        "CREATE TABLE T (a int NULL)\nGO\nCREATE VIEW V AS SELECT a FROM T\nGO\n"
        "CREATE PROCEDURE P AS SELECT 1\nGO\nCREATE FUNCTION F () RETURNS int AS BEGIN RETURN 1 END\nGO\n"
        "CREATE TABLE Marks (kind varchar(9) NULL)");
    const char* kinds[][2] = {{"T", "OBJECTPROPERTY(id, N'IsUserTable') = 1"},
                              {"V", "OBJECTPROPERTY(id, N'IsView') = 1"},
                              {"P", "OBJECTPROPERTY(id, N'IsProcedure') = 1"},
                              {"F", "xtype in (N'FN', N'IF', N'TF')"}};
    for (auto& k : kinds)
        for (auto& other : kinds)
            m.Run(std::string("if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[") + other[0] +
                  "]') and " + k[1] + ") INSERT INTO Marks VALUES ('" + other[0] + k[0] + "')");
    std::vector<std::string> marks;
    for (const auto& r : m.Rows("Marks")) marks.push_back(r[0].S);
    EXPECT_EQ(marks, (std::vector<std::string>{"TT", "VV", "PP", "FF"}));
    EXPECT_EQ(m.Db().Schema.Functions.at(0).FunctionType, "FN");
}

TEST(SandboxCatalog, FunctionTypeComesFromReturns) {
    TMemory m;
    m.Run(
        "CREATE TABLE T (a int NULL)\nGO\nCREATE FUNCTION A (@x int) RETURNS TABLE AS RETURN (SELECT a FROM T)\nGO\n"
        "CREATE FUNCTION B () RETURNS @r TABLE (a int) AS BEGIN INSERT @r SELECT a FROM T RETURN END\nGO\n"
        "CREATE FUNCTION C (@s varchar(9)) RETURNS varchar(9) AS BEGIN RETURN @s END\nGO\n");
    std::vector<std::string> types;
    for (const auto& f : m.Db().Schema.Functions) types.push_back(f.FunctionType);
    EXPECT_EQ(types, (std::vector<std::string>{"IF", "TF", "FN"}));
}


// Types of sp_addtype (bare or quoted names) give columns that keep the type's
// name and nullability, and the file written holds the types before the
// tables, so it loads back to the same text.
TEST(SandboxUserTypes, ColumnsOfUserTypesRoundTripThroughTheFile) {
    TMemory m;
    m.Run("EXEC sp_addtype Phone, 'varchar(20)', 'NOT NULL'\n"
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

}  // namespace
}  // namespace qm::sandbox
