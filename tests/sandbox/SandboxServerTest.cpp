// The object model over sandbox folders: connecting, sharing, persistence,
// locking and the collections.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SandboxServer, NothingIsWrittenWhileATransactionIsOpen) {
    TSandbox box({{"A", kSmall}});
    auto db = box.Db("A");
    db->ExecuteImmediate("BEGIN TRAN\r\nGO\r\nINSERT INTO T (s) VALUES ('two')", ExecMode::StopOnError);
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql"), kSmall);
    db->ExecuteImmediate("WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN", ExecMode::StopOnError);
    EXPECT_EQ(ReadFile(box.Folder.Path / "A.sql").find("'two'"), std::string::npos);
}

TEST(SandboxServer, MalformedFileFailsWithFileAndLineAndStaysUntouched) {
    TTempFolder folder;
    const std::string bad =
        "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\r\nINSERT INTO T VALUES (1)\r\nFROB T\r\nGO\r\n";
    WriteFile(folder.Path / "Bad.sql", bad);
    auto server = CreateSandboxServer();
    const std::string err = ErrorOf([&] { server->Connect(folder.Server()); });
    EXPECT_NE(err.find("Bad.sql"), std::string::npos) << err;
    EXPECT_NE(err.find("line 5"), std::string::npos) << err;
    EXPECT_NE(err.find("Incorrect syntax near 'FROB'"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(folder.Path / "Bad.sql"), bad);
}

TEST(SandboxServer, MissingFolderFailsLikeARefusedLogin) {
    auto server = CreateSandboxServer();
    const std::string err = ErrorOf([&] { server->Connect("sandbox:/nonexistent/quillmere/folder"); });
    EXPECT_NE(err.find("/nonexistent/quillmere/folder"), std::string::npos) << err;
    EXPECT_NE(ErrorOf([&] { server->Databases().Count(); }), "");
}

TEST(SandboxServer, AnotherProcessCannotOpenTheFolderWhileItIsInUse) {
    TSandbox box({{"A", kSmall}});
    const pid_t child = fork();
    if (child == 0) {
        auto other = CreateSandboxServer();
        const std::string err = ErrorOf([&] { other->Connect(box.Folder.Server()); });
        _exit(err.find("in use by another process") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    // Not requested: the whole text runs (and the file is written in its own form).
    db->ExecuteImmediate("INSERT INTO T (x) VALUES (2)\r\nGO\r\nDELETE FROM T WHERE x = 2\r\nGO\r\n",
                         ExecMode::StopOnError);
    const std::string file = ReadFile(box.Folder.Path / "D.sql");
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
        EXPECT_EQ(ReadFile(box.Folder.Path / "D.sql"), file);
    }
    box.Server->SetInterrupt(nullptr);
    db->ExecuteImmediate("DELETE FROM T\r\nGO\r\nINSERT INTO T (x) VALUES (3)\r\nGO\r\n", ExecMode::StopOnError);
    EXPECT_NE(ReadFile(box.Folder.Path / "D.sql"), file);
}

}  // namespace
}  // namespace qm::testing
