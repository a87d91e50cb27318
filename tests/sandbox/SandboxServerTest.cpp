// The object model over sandbox folders: connecting, sharing, persistence,
// locking and the collections.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/server/ObjectModelFactory.h"
#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/sandbox/SandboxFixture.h"

namespace qm::testing {
namespace {

const std::string kSmall =
    "CREATE TABLE [dbo].[T] ([id] [int] IDENTITY (1, 1) NOT NULL, [s] [varchar] (9) NULL)\r\nGO\r\n"
    "INSERT INTO T (s) VALUES ('one')\r\nGO\r\n";

TEST(SandboxServer, ChangesAreWrittenBackAndReadAgain) {
    TTempFolder folder;
    WriteFile(folder.Path / "A.sql", kSmall);
    WriteFile(folder.Path / "B.sql", kSmall);
    {
        auto server = CreateSandboxServer();
        server->Connect(folder.Server());
        server->Databases().Item("a")->ExecuteImmediate("INSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
        server->DisConnect();
    }
    EXPECT_EQ(ReadFile(folder.Path / "B.sql"), kSmall) << "an unchanged database is not rewritten";
    const std::string a = ReadFile(folder.Path / "A.sql");
    EXPECT_NE(a.find("VALUES (2, 'two')"), std::string::npos) << a;
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "A.sql.tmp"));
    // a new server reads the file and writes the same bytes
    auto db = sandbox::LoadDatabaseFile((folder.Path / "A.sql").string(), "A");
    EXPECT_EQ(sandbox::SerializeDatabase(*db), a);
}

TEST(SandboxServer, ObjectPermissionsAreSavedLoadedAndScriptedUnderTheirFlag) {
    TTempFolder folder;
    WriteFile(folder.Path / "A.sql", kSmall);
    {
        auto server = CreateSandboxServer();
        server->Connect(folder.Server());
        server->Databases().Item("a")->ExecuteImmediate(
            "CREATE VIEW V AS SELECT id FROM T\nGO\n"
            "GRANT SELECT, INSERT ON T TO reader\nDENY DELETE ON dbo.T TO clerk\nGRANT UPDATE ON T TO clerk\n"
            "GRANT SELECT ON V TO reader WITH GRANT OPTION\nREVOKE INSERT ON T FROM reader\n",
            ExecMode::StopOnError);
        server->DisConnect();
    }
    auto server = CreateSandboxServer();
    server->Connect(folder.Server());
    auto db = server->Databases().Item("a");
    const auto npos = std::string::npos;
    const std::string with =
        db->Tables().Item("T")->Script(ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions, "", "", 0);
    EXPECT_NE(with.find("GRANT SELECT ON [dbo].[T] TO [reader]"), npos) << with;
    EXPECT_NE(with.find("DENY DELETE ON [dbo].[T] TO [clerk]"), npos) << with;
    EXPECT_NE(with.find("GRANT UPDATE ON [dbo].[T] TO [clerk]"), npos) << with;
    EXPECT_EQ(with.find("INSERT"), npos) << "revoked: " << with;
    const std::string without = db->Tables().Item("T")->Script(ScriptFlag::PrimaryObject, "", "", 0);
    EXPECT_NE(without.find("CREATE TABLE [dbo].[T]"), npos) << without;
    EXPECT_EQ(without.find("GRANT"), npos) << without;
    EXPECT_EQ(without.find("DENY"), npos) << without;
    const std::string view =
        db->Views().Item("V")->Script(ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions, "", 0);
    EXPECT_NE(view.find("GRANT SELECT ON [dbo].[V] TO [reader] WITH GRANT OPTION"), npos) << view;
    EXPECT_EQ(db->Views().Item("V")->Script(ScriptFlag::PrimaryObject, "", 0).find("GRANT"), npos);
}

TEST(SandboxServer, AQueryReturnsTheRowsOfItsFirstResultSetAsText) {
    TSandbox box({{"A", kSmall}});
    auto db = box.Db("A");
    db->ExecuteImmediate("INSERT INTO T (s) VALUES (NULL)\nINSERT INTO T (s) VALUES ('three')", ExecMode::StopOnError);
    using TRows = std::vector<std::vector<std::optional<std::string>>>;
    EXPECT_EQ(db->ExecuteWithResults(
                  "SELECT TOP 2 [id], [s] FROM [dbo].[T] WHERE [s] IS NULL OR LEN([s]) > 3 ORDER BY [id] DESC"),
              (TRows{{"3", "three"}, {"2", std::nullopt}}));
    EXPECT_EQ(db->ExecuteWithResults("SELECT COUNT(*) FROM [dbo].[T] WHERE LEN([s]) > 5"), (TRows{{"0"}}));
    EXPECT_EQ(db->ExecuteWithResults("SELECT COUNT(*) FROM T\nSELECT id FROM T"), (TRows{{"3"}}));
    EXPECT_EQ(db->ExecuteWithResults("SELECT id FROM T WHERE id > 3"), TRows{});
    EXPECT_THROW(db->ExecuteWithResults("SELECT [x] FROM T"), EServerError);
    // a failed query leaves no collector behind: later batches return nothing into it
    db->ExecuteImmediate("SELECT id FROM T", ExecMode::StopOnError);
    EXPECT_EQ(db->ExecuteWithResults("SELECT s FROM T WHERE id = 1"), (TRows{{"one"}}));
}

TEST(SandboxServer, NothingIsWrittenWhileATransactionIsOpen) {
    TSandbox box({{"A", kSmall}});
    auto db = box.Db("A");
    db->ExecuteImmediate("BEGIN TRAN\r\nGO\r\nINSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql"), kSmall);
    db->ExecuteImmediate("WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN", ExecMode::StopOnError);
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql").find("'two'"), std::string::npos);
}

TEST(SandboxServer, AFileThatDoesNotLoadMakesOnlyItsDatabaseUnavailable) {
    TTempFolder folder;
    const std::string bad =
        "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\r\nINSERT INTO T VALUES (1)\r\nFROB T\r\nGO\r\n";
    // raw terminal escapes and bytes that are not UTF-8 in the offending token
    const std::string binary = "CREATE TABLE T (a int NULL)\nGO\nFROB\xff\xfe\x1b]0;owned\x07\n";
    WriteFile(folder.Path / "Bad.sql", bad);
    WriteFile(folder.Path / "Binary.sql", binary);
    WriteFile(folder.Path / "Good.sql", kSmall);
    auto server = CreateSandboxServer();
    ASSERT_EQ(ErrorOf([&] { server->Connect(folder.Server()); }), "");
    EXPECT_EQ(server->Databases().Count(), 3);
    auto good = server->Databases().Item("Good");
    EXPECT_EQ(good->Tables().Item("T")->Name(), "T");
    good->ExecuteImmediate("INSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);

    const std::string err = ErrorOf([&] { server->Databases().Item("Bad")->Tables().Count(); });
    EXPECT_NE(err.find("Bad.sql"), std::string::npos) << err;
    EXPECT_NE(err.find("line 5"), std::string::npos) << err;
    EXPECT_NE(err.find("Incorrect syntax near 'FROB'"), std::string::npos) << err;
    EXPECT_EQ(ErrorOf([&] { server->ExecuteImmediate("USE Bad", ExecMode::StopOnError); }), err);

    const std::string raw = ErrorOf([&] { server->Databases().Item("Binary")->Tables().Count(); });
    EXPECT_NE(raw.find("Binary.sql', line 3"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Incorrect syntax near 'FROB\\xFF\\xFE'"), std::string::npos) << raw;
    for (unsigned char c : raw) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << raw;

    // a broken database can still be dropped; the others are written as usual
    server->KillDatabase("Binary");
    server->DisConnect();
    EXPECT_EQ(ReadFile(folder.Path / "Bad.sql"), bad);
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "Binary.sql"));
    EXPECT_NE(ReadFile(folder.Path / "Good.sql").find("'two'"), std::string::npos);
}

TEST(SandboxServer, ADatabaseNameIsANameNotAPath) {
    TTempFolder outer;
    const auto folder = outer.Path / "box";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outer.Path / "victimdir");
    WriteFile(outer.Path / "victimdir" / "precious.sql", "precious");
    auto server = CreateSandboxServer();
    server->Connect("sandbox:" + folder.string());
    const struct {
        std::string Name, Reason;
    } cases[] = {
        {"../victimdir/precious", "path separator"},
        {"..", "names a folder"},
        {"a..b", "'..'"},
        {"/abs/path", "path separator"},
        {"back\\slash", "path separator"},
        {std::string("nul\0x", 5), "control character"},
        {"line\nbreak", "control character"},
        {"bad\xff", "not valid UTF-8"},
        // 100 characters, short enough for a name, 300 bytes too long for a file name
        {[] {
             std::string euros;
             for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
             return euros;
         }(),
         "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        std::string quoted = c.Name;
        for (size_t p = quoted.find(']'); p != std::string::npos; p = quoted.find(']', p + 2)) quoted.insert(p, "]");
        const std::string err =
            ErrorOf([&] { server->ExecuteImmediate("CREATE DATABASE [" + quoted + "]", ExecMode::StopOnError); });
        EXPECT_NE(err.find("cannot name a sandbox database: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
    }
    // a line break in a file name would break the database file's header
    const std::string err = ErrorOf([&] {
        server->ExecuteImmediate("CREATE DATABASE X ON (NAME = 'x', FILENAME = 'C:\\a\r\nb.mdf')",
                                 ExecMode::StopOnError);
    });
    EXPECT_NE(err.find("holds a control character"), std::string::npos) << err;
    server->DisConnect();
    EXPECT_EQ(ReadFile(outer.Path / "victimdir" / "precious.sql"), "precious");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(outer.Path)) files.push_back(e.path().string());
    EXPECT_EQ(files.size(), 4u) << "box, its lock file, victimdir, precious.sql";
}

TEST(SandboxServer, FilesWithOtherLineEndsOrAByteOrderMarkLoad) {
    const std::string sample = SampleFile("SalesV1");
    std::string lf;
    for (char c : sample)
        if (c != '\r') lf += c;
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // the sample is ASCII, or else this would need a real conversion
    for (unsigned char c : sample) {
        ASSERT_LT(c, 0x80);
        utf16le += static_cast<char>(c), utf16le += '\0';
        utf16be += '\0', utf16be += static_cast<char>(c);
    }
    TTempFolder folder;
    WriteFile(folder.Path / "Crlf.sql", sample);
    WriteFile(folder.Path / "Lf.sql", lf);
    WriteFile(folder.Path / "Bom.sql", "\xEF\xBB\xBF" + sample);
    WriteFile(folder.Path / "Utf16le.sql", utf16le);
    WriteFile(folder.Path / "Utf16be.sql", utf16be);
    WriteFile(folder.Path / "Odd.sql", utf16le + "x");
    const auto expected =
        sandbox::SerializeDatabase(*sandbox::LoadDatabaseFile((folder.Path / "Crlf.sql").string(), "Crlf"));
    EXPECT_EQ(expected, sample) << "the sample loads and saves byte for byte";
    for (const char* name : {"Lf", "Bom", "Utf16le", "Utf16be"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<sandbox::TDatabase> db;
        ASSERT_NO_THROW(db = sandbox::LoadDatabaseFile((folder.Path / (std::string(name) + ".sql")).string(), "Crlf"));
        // the texts of the modules keep the line ends they were written with
        auto noCr = [](std::string t) {
            std::erase(t, '\r');
            return t;
        };
        if (std::string(name) == "Lf") {
            EXPECT_EQ(noCr(sandbox::SerializeDatabase(*db)), lf);
        } else {
            EXPECT_EQ(sandbox::SerializeDatabase(*db), expected);
        }
    }
    const std::string err = ErrorOf([&] { sandbox::LoadDatabaseFile((folder.Path / "Odd.sql").string(), "Odd"); });
    EXPECT_NE(err.find("UTF-16"), std::string::npos) << err;
}

TEST(SandboxServer, ABatchOfAFileMayOpenWithAByteOrderMark) {
    // as when files were joined: the mark goes, as for a text run alone
    TTempFolder folder;
    WriteFile(folder.Path / "Joined.sql",
              "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\xEF\xBB\xBF"
              "CREATE VIEW V AS SELECT a FROM T\r\nGO\r\n");
    auto db = sandbox::LoadDatabaseFile((folder.Path / "Joined.sql").string(), "Joined");
    ASSERT_EQ(db->Schema.Views.size(), 1u);
    EXPECT_EQ(db->Schema.Views[0].Body.Text, "CREATE VIEW V AS SELECT a FROM T");
}

// Whatever the server accepts, it writes a file that loads back to the same state.
TEST(SandboxServer, HostileTextsAreWrittenSoThatTheyLoadBack) {
    const struct {
        const char* Label;
        std::string Script;
    } cases[] = {
        {"lone CR around GO in a comment", "CREATE VIEW V AS SELECT 1 AS x /* a\rGO\r b */"},
        {"GO line between blanks, quotes in the text",
         "EXEC ('CREATE PROCEDURE P AS /*' + CHAR(10) + '  go  ' + CHAR(13) + CHAR(10) + '*/ SELECT ''it''''s''')"},
        {"GO from EXEC of a string",
         "EXEC ('CREATE VIEW V AS SELECT 1 AS x -- a' + CHAR(13) + CHAR(10) + 'GO' + CHAR(13) + CHAR(10) + 'SELECT "
         "2')"},
        {"GO as the last line", "EXEC ('CREATE PROCEDURE P AS SELECT 1' + CHAR(10) + 'GO' + CHAR(10))"},
        {"trigger text with a GO line",
         "CREATE TABLE T (a int NULL)\nGO\nEXEC ('CREATE TRIGGER TR ON T FOR INSERT AS /*' + CHAR(10) + 'GO' + "
         "CHAR(10) + "
         "'*/ RETURN')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TTempFolder folder;
        WriteFile(folder.Path / "A.sql", "");
        {
            auto server = CreateSandboxServer();
            server->Connect(folder.Server());
            ASSERT_EQ(
                ErrorOf([&] { server->Databases().Item("A")->ExecuteImmediate(c.Script, ExecMode::StopOnError); }), "");
        }
        const std::string written = ReadFile(folder.Path / "A.sql");
        std::shared_ptr<sandbox::TDatabase> db;
        ASSERT_NO_THROW(db = sandbox::LoadDatabaseFile((folder.Path / "A.sql").string(), "A")) << written;
        EXPECT_EQ(sandbox::SerializeDatabase(*db), written);
        // the texts come back to the byte
        auto server = std::make_shared<sandbox::TSandboxServer>("");
        server->Databases["a"] = sandbox::NewDatabase("A");
        sandbox::TSession session;
        session.Server = server;
        session.CurrentDb = "a";
        sandbox::ExecuteText(session, c.Script, false);
        const sandbox::TDatabase& direct = *server->Find("A");
        auto texts = [](const sandbox::TDatabase& d) {
            std::vector<std::string> out;
            for (auto* list : {&d.Schema.Views, &d.Schema.Procedures, &d.Schema.Functions})
                for (const auto& m : *list) out.push_back(m.Body.Text);
            for (const auto& t : d.Schema.Tables)
                for (const auto& tr : t.Triggers) out.push_back(tr.Body.Text);
            return out;
        };
        EXPECT_EQ(texts(*db), texts(direct));
        EXPECT_EQ(texts(*db).size(), 1u);
    }
}

// A statement parses the rows of the tables it reads, no others; a save
// copies the rows never parsed as the file held them, to the byte.
TEST(SandboxServer, RowsAreParsedPerTableAndUnparsedOnesAreCopiedAsTheyWere) {
    // written by hand: values in a form of their own that a parse would rewrite
    const std::string file =
        "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\r\n"
        "INSERT INTO [dbo].[T] ([a]) VALUES (1)\r\nGO\r\n\r\n"
        "CREATE TABLE [dbo].[U] ([m] [numeric](9, 2) NULL)\r\nGO\r\n\r\n"
        "INSERT INTO [dbo].[U] ([m]) VALUES (1.5)\r\nINSERT INTO [dbo].[U] ([m]) VALUES (  2 )\r\nGO\r\n\r\n";
    TTempFolder folder;
    WriteFile(folder.Path / "S.sql", file);
    auto db = sandbox::LoadDatabaseFile((folder.Path / "S.sql").string(), "S", true);
    const int t = db->FindTable("T"), u = db->FindTable("U");
    ASSERT_TRUE(db->Data[static_cast<size_t>(t)].Text && db->Data[static_cast<size_t>(u)].Text);
    sandbox::TSession session;
    session.Server = std::make_shared<sandbox::TSandboxServer>(std::string());
    session.Server->Databases["s"] = db;
    session.CurrentDb = "s";
    sandbox::ExecuteText(session, "INSERT INTO T (a) SELECT a + 1 FROM T", false);
    EXPECT_FALSE(db->Data[static_cast<size_t>(t)].Text);
    EXPECT_TRUE(db->Data[static_cast<size_t>(u)].Text) << "U is never read";
    const std::string saved = sandbox::SerializeDatabase(*db);
    EXPECT_NE(saved.find("INSERT INTO [dbo].[T] ([a]) VALUES (2)\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("INSERT INTO [dbo].[U] ([m]) VALUES (1.5)\r\nINSERT INTO [dbo].[U] ([m]) VALUES (  2 )\r\nGO"),
              std::string::npos)
        << saved;
    // parsed, U's rows are written in the writer's own form
    EXPECT_EQ(db->TableData(u).Rows().size(), 2u);
    EXPECT_NE(sandbox::SerializeDatabase(*db).find("VALUES (2.00)"), std::string::npos);
    // a table renamed while its rows wait takes them along
    auto again = sandbox::LoadDatabaseFile((folder.Path / "S.sql").string(), "S", true);
    session.Server->Databases["s"] = again;
    sandbox::ExecuteText(session, "EXEC sp_rename 'U', 'W'\r\nGO\r\nEXEC sp_rename 'W.m', 'n', 'COLUMN'", false);
    const std::string renamed = sandbox::SerializeDatabase(*again);
    EXPECT_NE(renamed.find("INSERT INTO [dbo].[W] ([n]) VALUES (1.50)"), std::string::npos) << renamed;
}

// Rows are parsed at the first statement on their database, never by a
// command that only reads the schema, and then load as an eager load would.
TEST(SandboxServer, RowsAreParsedWhenAStatementFirstNeedsThem) {
    const std::string sample = SampleFile("SalesV1");
    TTempFolder folder;
    WriteFile(folder.Path / "S.sql", sample);
    auto db = sandbox::LoadDatabaseFile((folder.Path / "S.sql").string(), "S", true);
    ASSERT_TRUE(db->RowsWaiting());
    size_t rows = 0;
    for (const auto& d : db->Data) rows += d.Rows().size();
    EXPECT_EQ(rows, 0u) << "nothing parsed at load";
    EXPECT_EQ(sandbox::SerializeDatabase(*db), sample) << "saving copies the waiting rows as the file held them";
    EXPECT_TRUE(db->RowsWaiting()) << "saving does not parse them";
    db->LoadRows();
    EXPECT_FALSE(db->RowsWaiting());
    EXPECT_FALSE(db->Dirty);
    EXPECT_EQ(sandbox::SerializeDatabase(*db), sample) << "parsed, they write the same bytes";

    // a line among the rows that does more than insert a row of its table
    const std::string hostile =
        "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\r\nCREATE TABLE [dbo].[U] ([a] [int] NULL)\r\nGO\r\n\r\n"
        "INSERT INTO [dbo].[T] ([a]) VALUES (1)\r\n"
        "INSERT INTO [dbo].[T] ([a]) VALUES ((SELECT COUNT(*) FROM U)) DROP TABLE U\r\nGO\r\n\r\n";
    WriteFile(folder.Path / "H.sql", hostile);
    auto server = CreateSandboxServer();
    server->Connect(folder.Server());
    auto h = server->Databases().Item("H");
    EXPECT_EQ(h->Tables().Item("U")->Name(), "U") << "the schema is there";
    const std::string err = ErrorOf([&] { h->ExecuteImmediate("SELECT a FROM T", ExecMode::StopOnError); });
    EXPECT_NE(err.find("H.sql', line 8: The rows of table 't' in the database file hold another statement."),
              std::string::npos)
        << err;
    EXPECT_EQ(ErrorOf([&] { h->ExecuteImmediate("SELECT a FROM T", ExecMode::StopOnError); }), err)
        << "stays unavailable, never half loaded";
    server->DisConnect();
    EXPECT_EQ(ReadFile(folder.Path / "H.sql"), hostile);
}

// Rows of a file load to the values the same statements give when a batch
// runs them: literals of every kind read straight, lines that hold more
// (expressions, two statements, a comment running on) through the parser.
TEST(SandboxServer, RowsOfAFileLoadAsTheirStatementsRun) {
    const std::string table =
        "CREATE TABLE [dbo].[T] ([i] [int] IDENTITY (1, 1) NOT NULL, [d] [numeric](12, 3) NULL, [f] [float] NULL, "
        "[s] [varchar] (200) NULL, [n] [nvarchar] (20) NULL, [b] [varbinary] (8) NULL, [t] [datetime] NULL, "
        "[m] [money] NULL, [k] [int] NOT NULL PRIMARY KEY)\r\nGO\r\n\r\nSET IDENTITY_INSERT [dbo].[T] ON\r\nGO\r\n\r\n";
    const std::string head = "INSERT INTO [dbo].[T] ([i], [d], [f], [s], [n], [b], [t], [m], [k]) VALUES (";
    const std::vector<std::string> values = {
        "1, 2.5, 1.5e+00, 'a''b', N'\xC3\xBC', 0x0AFF, '2004-01-02T03:04:05.007', 12.3400, 1)",
        "-5, -.5, -2E3, '', n'x', 0x, NULL, -0.0001, 2)",
        "  7 ,  1. , 3 , ' spaced ' , N'' , 0xABC , '20040102' , 5 , 3 )",
        "8, 1 + 1, -(2), 'x' + 'y', NULL, NULL, CONVERT(datetime, '2001-01-01'), $2.5, 4)",
        "9, null, Null, 'a\r\n" + head + "b', NULL, NULL, NULL, NULL, 5)",
        "10, 0, 0, 'p', NULL, NULL, NULL, NULL, 6) " + head + "11, 0, 0, 'q', NULL, NULL, NULL, NULL, 7)",
        "12, 999999999, 12345678901234567890.5, 'r', NULL, NULL, NULL, NULL, 8) -- a note",
        "13, 0, 0, 's', NULL, NULL, NULL, NULL, 9) /* a comment\r\n" + head + "*/ " + head +
            "14, 0, 0, 't', NULL, NULL, NULL, "
            "NULL, 10)",
        "15, 1, 1, 'u', NULL, NULL, NULL, NULL, 11);",
    };
    std::string rows;
    for (const auto& v : values) rows += head + v + "\r\n";
    const std::string file = table + rows + "GO\r\n\r\nSET IDENTITY_INSERT [dbo].[T] OFF\r\nGO\r\n\r\n";
    TTempFolder folder;
    WriteFile(folder.Path / "S.sql", file);
    auto loaded = sandbox::LoadDatabaseFile((folder.Path / "S.sql").string(), "S", true);
    ASSERT_TRUE(loaded->RowsWaiting()) << "the rows wait as text";
    loaded->LoadRows();

    sandbox::TSession session;
    session.Server = std::make_shared<sandbox::TSandboxServer>(std::string());
    session.Server->Databases["s"] = sandbox::NewDatabase("S");
    session.CurrentDb = "s";
    sandbox::ExecuteText(session, file, false);
    const sandbox::TDatabase& run = *session.Server->Databases["s"];
    ASSERT_EQ(loaded->TableData(0).Rows().size(), 11u);
    const std::string saved = sandbox::SerializeDatabase(*loaded);
    EXPECT_EQ(saved, sandbox::SerializeDatabase(run));
    EXPECT_NE(
        saved.find("VALUES (1, 2.500, 1.5e+00, 'a''b', N'\xC3\xBC', 0x0AFF, '2004-01-02 03:04:05.007', 12.3400, 1)"),
        std::string::npos)
        << saved;
    EXPECT_NE(saved.find("VALUES (9, NULL, NULL, 'a' + CHAR(13) + CHAR(10) + '" + head + "b', NULL"), std::string::npos)
        << saved;
}

// A row that fails reports what reading its batch whole reports: an
// unclosed string further down before a repeated key on an earlier line.
TEST(SandboxServer, RowsThatDoNotLoadReportTheErrorOfTheirBatch) {
    const std::string head = "INSERT INTO [dbo].[K] ([k]) VALUES (";
    const std::string table = "CREATE TABLE [dbo].[K] ([k] [int] NOT NULL PRIMARY KEY)\r\nGO\r\n\r\n";
    struct TCase {
        std::string Rows;
        std::string Error;
    };
    const TCase cases[] = {
        {head + "1)\r\n" + head + "1)\r\n" + head + "2)\r\n", "K.sql', line 5: Violation of PRIMARY KEY constraint"},
        {head + "1)\r\n" + head + "1)\r\n" + head + "'2)\r\n", "K.sql', line 7: Unclosed quotation mark"},
        {head + "1)\r\n" + head + "2 +)\r\n" + head + "3)\r\n", "K.sql', line 5: Incorrect syntax near ')'."},
        {head + "1)\r\n" + head + "'x')\r\n", "K.sql', line 5: Syntax error converting the varchar value 'x'"},
    };
    for (const auto& c : cases) {
        TTempFolder folder;
        WriteFile(folder.Path / "K.sql", table + c.Rows + "GO\r\n\r\n");
        auto db = sandbox::LoadDatabaseFile((folder.Path / "K.sql").string(), "K", true);
        const std::string err = ErrorOf([&] { db->LoadRows(); });
        EXPECT_NE(err.find(c.Error), std::string::npos) << err;
        EXPECT_EQ(ErrorOf([&] { db->LoadRows(); }), err) << "stays unavailable";
    }
}

TEST(SandboxServer, MissingFolderFailsLikeARefusedLogin) {
    auto server = CreateSandboxServer();
    const std::string err = ErrorOf([&] { server->Connect("sandbox:/nonexistent/quillmere/folder"); });
    EXPECT_NE(err.find("/nonexistent/quillmere/folder"), std::string::npos) << err;
    EXPECT_NE(ErrorOf([&] { server->Databases().Count(); }), "");
}

// Runs `f` in a child process; true when it exits 0.
template <class F>
bool InChild(F&& f) {
    const pid_t child = fork();
    if (child == 0) _exit(f() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SandboxServer, ReadersShareTheFolderAndAWriterWaitsABoundedTime) {
    TSandbox box({{"A", kSmall}});
    box.Db("A")->Tables().Count();
    sandbox::SetSandboxLockWait(300);
    const std::string self = "process " + std::to_string(getpid());
    // this process only reads: another reads too, but cannot write
    EXPECT_TRUE(InChild([&] {
        auto other = CreateSandboxServer();
        if (!ErrorOf([&] { other->Connect(box.Folder.Server()); }).empty()) return false;
        if (other->Databases().Item("A")->Tables().Item("T")->Name() != "T") return false;
        const std::string err =
            ErrorOf([&] { other->Databases().Item("A")->ExecuteImmediate("DELETE FROM T", ExecMode::StopOnError); });
        return err.find("in use by another process (" + self + ")") != std::string::npos;
    }));
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql"), kSmall);
    // once this process writes, another one cannot even read, and says who holds the folder
    box.Db("A")->ExecuteImmediate("INSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
    EXPECT_TRUE(InChild([&] {
        auto other = CreateSandboxServer();
        const std::string err = ErrorOf([&] { other->Connect(box.Folder.Server()); });
        return err.find("in use by another process (" + self + ")") != std::string::npos;
    }));
    sandbox::SetSandboxLockWait(10000);
}

// Runs `f` in a child process that may read but not write `folder`: as
// nobody when this process is root (whom no mode keeps out), else with the
// folder's write bits taken away. True when it exits 0.
template <class F>
bool AsReader(const std::filesystem::path& folder, F&& f) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    fs::permissions(folder, root ? fs::perms(0755) : fs::perms(0555));
    for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), fs::perms(0644));
    const bool ok = InChild([&] {
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
            return false;
        return f();
    });
    fs::permissions(folder, fs::perms(0755));
    return ok;
}

// What a process that may only read `folder` (holding A.sql, kSmall) can do
// there; says on standard error what did not hold.
bool ReadOnlyChecks(const TTempFolder& folder, bool lockFile) {
    bool ok = true;
    auto expect = [&ok](bool holds, const std::string& what) {
        if (!holds) std::fprintf(stderr, "not so: %s\n", what.c_str());
        ok = ok && holds;
    };
    auto server = CreateSandboxServer();
    const std::string login = ErrorOf([&] { server->Connect(folder.Server()); });
    expect(login.empty(), "login: " + login);
    if (!login.empty()) return false;
    const std::string note = server->Notice();
    expect(note.find("'" + folder.Path.string() + "' is read-only to this process (Permission denied)") !=
               std::string::npos,
           "the note: " + note);
    expect((note.find("other writers are not excluded") != std::string::npos) == !lockFile, "the note: " + note);
    expect(server->Notice().empty(), "a second note");
    auto db = server->Databases().Item("A");
    using TRows = std::vector<std::vector<std::optional<std::string>>>;
    expect(db->ExecuteWithResults("SELECT COUNT(*) FROM T") == TRows{{"1"}}, "one row to start with");
    expect(
        db->Tables().Item("T")->Script(ScriptFlag::PrimaryObject, "", "", 0).find("CREATE TABLE") != std::string::npos,
        "the table's script");
    const std::string reason = " because the database is read-only. The sandbox folder '" + folder.Path.string() +
                               "' cannot be written by this process (Permission denied).";
    const struct {
        const char* Text;
        std::string Error;
    } writes[] = {
        {"INSERT INTO T (s) VALUES ('two')",
         "Msg 3906, Level 16, State 1, Line 1: Failed to update database \"A\"" + reason},
        {"DELETE FROM T", "Failed to update database \"A\"" + reason},
        {"UPDATE T SET s = 'x'", "Failed to update database \"A\"" + reason},
        {"CREATE TABLE U (a int)", "Failed to update database \"A\"" + reason},
        {"CREATE VIEW V AS SELECT s FROM T", "Failed to update database \"A\"" + reason},
        {"EXEC sp_addtype Phone, 'varchar(20)'", "Failed to update database \"A\"" + reason},
        {"EXEC sp_dboption 'A', 'autoclose', 'true'", "Failed to update database \"A\"" + reason},
    };
    for (const auto& w : writes) {
        const std::string err = ErrorOf([&] { db->ExecuteImmediate(w.Text, ExecMode::StopOnError); });
        expect(err.find(w.Error) != std::string::npos, std::string(w.Text) + ": " + err);
    }
    // a connection of its own: this one's current database is A
    auto other = CreateSandboxServer();
    other->Connect(folder.Server());
    const std::string create = ErrorOf([&] { other->ExecuteImmediate("CREATE DATABASE B", ExecMode::StopOnError); });
    expect(create.find("Msg 1802") != std::string::npos && create.find("cannot be written") != std::string::npos,
           "CREATE DATABASE: " + create);
    const std::string drop = ErrorOf([&] { other->ExecuteImmediate("DROP DATABASE A", ExecMode::StopOnError); });
    expect(drop.find("Failed to update database \"A\"" + reason) != std::string::npos, "DROP DATABASE: " + drop);
    const std::string kill = ErrorOf([&] { server->KillDatabase("A"); });
    expect(kill.find("Failed to update database \"A\"" + reason) != std::string::npos, "kill: " + kill);
    const std::string option = ErrorOf([&] { db->DBOption().Set(DBOptionId::AutoClose, true); });
    expect(option.find("Failed to update database \"A\"" + reason) != std::string::npos, "option: " + option);
    const std::string tran = ErrorOf(
        [&] { db->ExecuteImmediate("BEGIN TRAN\nINSERT INTO T (s) VALUES ('two')\nCOMMIT", ExecMode::StopOnError); });
    expect(tran.find("Failed to update database \"A\"" + reason) != std::string::npos, "in a transaction: " + tran);
    other->DisConnect();
    expect(db->ExecuteWithResults("SELECT COUNT(*) FROM T") == TRows{{"1"}}, "one row at the end");
    expect(!ErrorOf([&] { db->Views().Item("V"); }).empty() && !ErrorOf([&] { db->Tables().Item("U"); }).empty(),
           "no object added");
    server->DisConnect();
    return ok;
}

// A folder this process may only read: its databases are read, with a note
// saying so; every change is refused with the reason, and nothing is written.
TEST(SandboxServer, AFolderThatCannotBeWrittenIsOnlyRead) {
    for (const bool lockFile : {false, true}) {
        SCOPED_TRACE(lockFile ? "someone else's lock file" : "no lock file");
        TTempFolder folder;
        WriteFile(folder.Path / "A.sql", kSmall);
        const auto lockPath = folder.Path / ".quillmere-sandbox.lock";
        if (lockFile) WriteFile(lockPath, "");
        const auto files = [&] {
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(folder.Path)) names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            return names;
        };
        const auto before = files();
        EXPECT_TRUE(AsReader(folder.Path, [&] { return ReadOnlyChecks(folder, lockFile); }));
        EXPECT_EQ(ReadFile(folder.Path / "A.sql"), kSmall);
        EXPECT_EQ(files(), before);
    }
}

TEST(SandboxServer, AWriteAfterAnotherProcessChangedTheFileIsRefused) {
    TTempFolder folder;
    WriteFile(folder.Path / "A.sql", kSmall);
    auto server = CreateSandboxServer();
    server->Connect(folder.Server());
    auto db = server->Databases().Item("A");
    db->Tables().Count();
    // as if another process wrote between this one's read and its first write
    const std::string theirs = kSmall + "INSERT INTO T (s) VALUES ('theirs')\r\nGO\r\n";
    WriteFile(folder.Path / "A.sql", theirs);
    const std::string err = ErrorOf([&] { db->ExecuteImmediate("DELETE FROM T", ExecMode::StopOnError); });
    EXPECT_NE(err.find("another process changed it"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(folder.Path / "A.sql"), theirs);
}

TEST(SandboxServer, ConnectionsShareTheServerButNotTheirSessions) {
    TSandbox box({{"A", kSmall}});
    auto second = CreateSandboxServer();
    second->Connect(box.Folder.Server());
    second->ExecuteImmediate("use [A]\r\nGO\r\nCREATE VIEW V AS SELECT s FROM T", ExecMode::StopOnError);
    EXPECT_EQ(box.Db("A")->Views().Item("v")->Name(), "V");
    // the first connection has no current database of its own yet
    EXPECT_NE(ErrorOf([&] { box.Server->ExecuteImmediate("INSERT INTO T (s) VALUES ('x')", ExecMode::StopOnError); }),
              "");
    second->ExecuteImmediate("INSERT INTO T (s) VALUES ('x')", ExecMode::StopOnError);
    second->DisConnect();
}

TEST(SandboxServer, ContinueModeRaisesOneErrorListingTheFailures) {
    TSandbox box({{"A", kSmall}});
    const std::string err = ErrorOf([&] {
        box.Db("A")->ExecuteImmediate(
            "use [A]\r\nGO\r\n\r\nBEGIN TRAN\r\nGO\r\n\r\nINSERT INTO T (id) VALUES (9)\r\nGO\r\n"
            "INSERT INTO T (s) VALUES ('ok')\r\nGO\r\nINSERT INTO T (s) VALUES ('far too long')\r\nGO\r\n"
            "WHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO",
            ExecMode::ContinueOnError);
    });
    EXPECT_NE(err.find("Msg 544"), std::string::npos) << err;
    EXPECT_NE(err.find("Msg 8152"), std::string::npos) << err;
    EXPECT_NE(ReadFile(box.Folder.Path / "A.sql").find("'ok'"), std::string::npos);
}

TEST(SandboxServer, CollectionsCountFromOneAndFindNamesWithoutCase) {
    TSandbox box({{"SalesV1", SampleFile("SalesV1")}});
    auto db = box.Db("salesv1");
    EXPECT_EQ(db->Name(), "SalesV1");
    auto& tables = db->Tables();
    EXPECT_EQ(tables.Item(1)->Name(), "Customers");
    EXPECT_FALSE(tables.Item(1)->SystemObject());
    EXPECT_TRUE(tables.Item("SYSOBJECTS")->SystemObject());
    EXPECT_TRUE(db->Views().Item("sysconstraints")->SystemObject());
    EXPECT_NE(ErrorOf([&] { tables.Item("NoSuchTable"); }), "");
    EXPECT_NE(ErrorOf([&] { tables.Item(0); }), "");
    EXPECT_NE(ErrorOf([&] { tables.Item(tables.Count() + 1); }), "");
    const TColumnsDef note = tables.Item("orders")->Columns().Item("Note")->Properties();
    EXPECT_EQ(note.Datatype, "varchar");
    EXPECT_EQ(note.Length, 20);
    const TColumnsDef id = tables.Item("orders")->Columns().Item(1)->Properties();
    EXPECT_TRUE(id.Identity);
    EXPECT_TRUE(id.InPrimaryKey);
    EXPECT_EQ(db->StoredProcedures().Item("uspLegacyCleanup")->Name(), "uspLegacyCleanup");
    EXPECT_EQ(db->Collation(), "SQL_Latin1_General_CP1_CI_AS");
}

// The collections keep their name lists between calls; every change, by this
// connection or another one, must show at the next call.
TEST(SandboxServer, CollectionsFollowChangesOfEveryConnection) {
    TSandbox box({{"A", kSmall}});
    auto db = box.Db("A");
    auto& tables = db->Tables();
    auto& views = db->Views();
    const int systemTables = tables.Count() - 1;
    auto t = tables.Item("t");
    auto& columns = t->Columns();
    EXPECT_EQ(columns.Item("S")->Properties().Datatype, "varchar");
    EXPECT_NE(ErrorOf([&] { views.Item("V2"); }), "");

    auto second = CreateSandboxServer();
    second->Connect(box.Folder.Server());
    auto other = second->Databases().Item("a");
    auto run = [&](const std::string& text) {
        other->ExecuteImmediate(text, ExecMode::StopOnError);
    };
    auto missing = [](auto& c, const std::string& name) {
        return !ErrorOf([&] { c.Item(name); }).empty();
    };

    run("CREATE TABLE U1 (a int NULL)\r\nGO\r\nCREATE TABLE U2 (b varchar(7) NULL)\r\nGO\r\n"
        "CREATE VIEW V1 AS SELECT a FROM U1\r\nGO\r\nCREATE VIEW V2 AS SELECT b FROM U2");
    EXPECT_EQ(tables.Count(), systemTables + 3);
    EXPECT_EQ(tables.Item(3)->Name(), "U2") << "creation order, user tables first";
    EXPECT_TRUE(tables.Item(4)->SystemObject());
    EXPECT_EQ(views.Item("v2")->Name(), "V2");

    // dropping an earlier object moves the later ones down
    run("DROP TABLE U1\r\nGO\r\nDROP VIEW V1");
    EXPECT_TRUE(missing(tables, "U1"));
    EXPECT_EQ(tables.Item(2)->Name(), "U2");
    EXPECT_NE(tables.Item("u2")->Script(0x1BC12014, "", "", 0).find("[b] [varchar] (7)"), std::string::npos);
    EXPECT_NE(views.Item("V2")->Script(0, "", 0).find("U2"), std::string::npos);

    run("EXEC sp_rename 'U2', 'Renamed'\r\nGO\r\nEXEC sp_rename 'V2', 'ViewTwo'\r\nGO\r\n"
        "EXEC sp_rename 'T.s', 'label', 'COLUMN'");
    EXPECT_TRUE(missing(tables, "U2"));
    EXPECT_NE(tables.Item("RENAMED")->Script(0x1BC12014, "", "", 0).find("[Renamed]"), std::string::npos);
    EXPECT_TRUE(missing(views, "V2"));
    EXPECT_EQ(views.Item("viewtwo")->Name(), "ViewTwo");
    EXPECT_NE(views.Item("viewtwo")->Script(0, "", 0), "");
    EXPECT_TRUE(missing(columns, "s"));
    EXPECT_EQ(columns.Item(2)->Properties().Name, "label");

    // a rolled-back creation disappears again
    run("BEGIN TRAN\r\nGO\r\nCREATE TABLE Gone (g int NULL)");
    EXPECT_EQ(tables.Item("gone")->Name(), "Gone");
    run("ROLLBACK TRAN");
    EXPECT_TRUE(missing(tables, "Gone"));
    EXPECT_EQ(tables.Item("renamed")->Name(), "Renamed");

    // a database dropped and created again under the same name starts empty
    second->KillDatabase("A");
    second->ExecuteImmediate("CREATE DATABASE [A]", ExecMode::StopOnError);
    EXPECT_EQ(tables.Count(), systemTables);
    EXPECT_TRUE(missing(tables, "Renamed"));
    second->DisConnect();
}

TEST(SandboxServer, OptionsBackupCreateAndKill) {
    TSandbox box({{"SalesV1", SampleFile("SalesV1")}});
    auto db = box.Db("SalesV1");
    EXPECT_FALSE(db->DBOption().Get(DBOptionId::ReadOnly));
    db->DBOption().Set(DBOptionId::RecursiveTriggers, true);
    EXPECT_NE(ReadFile(box.Folder.Path / "SalesV1.sql").find("recursive triggers"), std::string::npos);

    // the destination creation of the main window: the source's database script, renamed
    std::string script = db->Script(0x1200D, 2);
    for (size_t p = script.find("SalesV1"); p != std::string::npos; p = script.find("SalesV1", p))
        script.replace(p, 7, "Copy");
    box.Server->ExecuteImmediate(script, ExecMode::StopOnError);
    auto copy = box.Db("Copy");
    EXPECT_TRUE(copy->DBOption().Get(DBOptionId::RecursiveTriggers));
    EXPECT_EQ(copy->Tables().Item(1)->SystemObject(), true) << "a new database holds system tables only";
    EXPECT_TRUE(std::filesystem::exists(box.Folder.Path / "Copy.sql"));

    const auto backup = box.Folder.Path / "backup.bkp";
    auto b = DefaultObjectModelFactory().CreateBackup();
    b->Database = "SalesV1";
    b->Files = "[" + backup.string() + "]";
    box.Server->RunBackup(*b);
    EXPECT_EQ(ReadFile(backup), ReadFile(box.Folder.Path / "SalesV1.sql"));

    box.Server->KillDatabase("Copy");
    EXPECT_FALSE(std::filesystem::exists(box.Folder.Path / "Copy.sql"));
    box.Server->ExecuteImmediate("DROP DATABASE [SalesV1]", ExecMode::StopOnError);
    EXPECT_FALSE(std::filesystem::exists(box.Folder.Path / "SalesV1.sql"));
    EXPECT_EQ(box.Server->Databases().Count(), 0);
}

TEST(SandboxServer, RegisteredServersNameTheSamples) {
    setenv("QUILLMERE_SANDBOX", "/tmp/elsewhere", 1);
    const auto names = SandboxRegisteredServers();
    unsetenv("QUILLMERE_SANDBOX");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("sandbox:", 0), 0u);
    EXPECT_NE(names[0].find("samples/sandbox"), std::string::npos);
    EXPECT_EQ(names[1], "sandbox:/tmp/elsewhere");
}

TEST(SandboxInterrupt, ATextStopsBetweenBatchesAndTheRollbackUndoesItsStart) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"D",
         "CREATE TABLE [dbo].[T] (\r\n\t[x] [int] NULL\r\n) ON [PRIMARY]\r\nGO\r\n\r\n"
         "INSERT INTO [dbo].[T] ([x]) VALUES (1)\r\nGO\r\n"}};
    TSandbox box(files);
    TCancelFlag cancel;
    box.Server->SetInterrupt(&cancel);
    auto db = box.Db("D");
    // Not requested: the whole text runs (and what loads next is in the file's own form).
    db->ExecuteImmediate("INSERT INTO T (x) VALUES (2)\r\nGO\r\nDELETE FROM T WHERE x = 2\r\nGO\r\n",
                         ExecMode::StopOnError);
    const std::string file = DurableState(box.Folder.Path, "D");
    EXPECT_NE(file.find("VALUES (1)"), std::string::npos);
    EXPECT_EQ(file.find("VALUES (2)"), std::string::npos);
    cancel.Request();
    for (ExecMode mode : {ExecMode::StopOnError, ExecMode::ContinueOnError}) {
        // The first batch always runs: a one-batch rollback is never stopped.
        EXPECT_EQ(ErrorOf([&] {
                      db->ExecuteImmediate(
                          "BEGIN TRAN\r\nGO\r\n\r\nDELETE FROM T\r\nGO\r\nWHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n",
                          mode);
                  }),
                  "Cancelled");
        db->ExecuteImmediate("WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN", ExecMode::StopOnError);
        EXPECT_EQ(DurableState(box.Folder.Path, "D"), file);
    }
    box.Server->SetInterrupt(nullptr);
    db->ExecuteImmediate("DELETE FROM T\r\nGO\r\nINSERT INTO T (x) VALUES (3)\r\nGO\r\n", ExecMode::StopOnError);
    EXPECT_NE(DurableState(box.Folder.Path, "D"), file);
}

}  // namespace
}  // namespace qm::testing
