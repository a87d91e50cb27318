// End-to-end against a real SQL Server. QUILLMERE_TEST_ODBC names it as
// key=value pairs separated by ";" (values with ";" or "}" in braces):
//   server=localhost,1433;user=sa;password={Str0ng!Passw0rd};driver=FreeTDS;tds=7.4;backupdir=/var/opt/mssql/data
// server is required; without user the login is integrated; driver, tds and
// backupdir are optional. Without the variable every test here is skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/server/ObjectModelFactory.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/odbc/OdbcBackend.h"
#include "engine/server/odbc/OdbcServer.h"
#include "engine/server/odbc/OdbcSettings.h"
#include "engine/server/odbc/OdbcText.h"
#include "engine/server/scripting/SqlText.h"

namespace qm::odbc {
namespace {

// Each field holds the raw value from QUILLMERE_TEST_ODBC, and an empty string means the key was
// not given.
struct TLiveServer {
    std::string Server, User, Password, Driver, Tds, BackupDir;
};

// Yields nothing when the variable is unset, empty or has no server key, which makes every live
// test skip. Keys match in any case, unknown keys are ignored, and a repeated key keeps its last
// value because each match simply assigns.
std::optional<TLiveServer> LiveServer() {
    const char* env = std::getenv("QUILLMERE_TEST_ODBC");
    if (!env || !*env) return std::nullopt;
    TLiveServer s;
    for (const auto& [k, v] : ParseConnectionString(env)) {
        const std::string key = LowerCase(k);
        if (key == "server")
            s.Server = v;
        else if (key == "user")
            s.User = v;
        else if (key == "password")
            s.Password = v;
        else if (key == "driver")
            s.Driver = v;
        else if (key == "tds")
            s.Tds = v;
        else if (key == "backupdir")
            s.BackupDir = v;
    }
    if (s.Server.empty()) return std::nullopt;
    return s;
}

// The password is passed apart from the settings so the wrong-password test can reuse everything
// else. An empty user selects integrated login, and then Connect gets only the server name.
std::shared_ptr<IServer> Login(const TLiveServer& s, const std::string& password) {
    TObjectModelFactory factory({s.Driver, s.Tds});
    auto server = factory.CreateServer();
    server->SetLoginTimeOut(15);
    server->SetLoginSecure(s.User.empty());
    if (s.User.empty())
        server->Connect(s.Server);
    else
        server->Connect(s.Server, s.User, password);
    return server;
}

// Item raises EServerError for a name it cannot find, and that is read here as absence. Any other
// exception still escapes to the test.
bool HasItem(ICollection<ITable>& c, const std::string& name) {
    try {
        c.Item(name);
        return true;
    } catch (const EServerError&) {
        return false;
    }
}

// Each test gets two new databases named after the process id, so two runs against one server do
// not collide.
class OdbcLive : public ::testing::Test {
protected:
    void SetUp() override {
        auto live = LiveServer();
        if (!live)
            GTEST_SKIP() << "set QUILLMERE_TEST_ODBC (e.g. server=localhost,1433;user=sa;password=...) to run "
                            "the live SQL Server tests";
        S = *live;
        Server = Login(S, S.Password);
        const std::string suffix = std::to_string(getpid());
        A = "quillmere_odbc_a_" + suffix;
        B = "quillmere_odbc_b_" + suffix;
        for (const auto& db : {A, B}) {
            // Leftovers from an earlier run that crashed are dropped first, otherwise CREATE
            // DATABASE would fail on an existing name.
            DropIfThere(db);
            Server->ExecuteImmediate("CREATE DATABASE " + QuoteIdent(db), ExecMode::StopOnError);
        }
        // The collection is refreshed so that Databases().Item can find the two databases just
        // made.
        Server->Databases().Refresh();
    }
    void TearDown() override {
        // Server is still null when SetUp skipped or the login threw, and TearDown runs in both
        // cases.
        if (!Server) return;
        for (const auto& db : {A, B}) DropIfThere(db);
        Server->DisConnect();
    }
    // A missing database is not an error here, so every EServerError from the drop is swallowed.
    void DropIfThere(const std::string& db) {
        try {
            Server->KillDatabase(db);
        } catch (const EServerError&) {}
    }
    // The caller holds the database object for as long as it uses it.
    std::shared_ptr<IDatabase> Db(const std::string& name) { return Server->Databases().Item(name); }

    TLiveServer S;
    std::shared_ptr<IServer> Server;
    std::string A, B;
};

// Lines are added until the text passes 9000 characters, making the procedure longer than one
// syscomments row so that reading it back must join the pieces.
std::string LongProcedure() {
    std::string body = "CREATE PROCEDURE dbo.usp_Long\r\nAS\r\nSET NOCOUNT ON\r\n";
    for (int i = 0; body.size() < 9000; ++i)
        body += "PRINT 'line " + std::to_string(i) + " of a procedure longer than one syscomments row'\r\n";
    return body;
}

// The user-defined type is made in both databases because the Code column in the copied table
// script refers to it by name.
const char* kTypes = "exec sp_addtype N'CodeType', N'varchar(12)', N'NULL'\r\nGO\r\n";

// The batch separators are written as "GO", "go" and "  GO  " with spaces; each form must split a
// batch, or the StopOnError run below fails on the next statement.
const char* kSchema =
    "CREATE TABLE dbo.Orders (ID int NOT NULL CONSTRAINT PK_Orders PRIMARY KEY, Customer nvarchar(40) NOT NULL)\r\n"
    "GO\r\n"
    "CREATE TABLE dbo.[Order Lines] (\r\n"
    " OrderID int NOT NULL, [LineNo] smallint NOT NULL, Product nvarchar(50) NOT NULL,\r\n"
    " Price money NULL CONSTRAINT DF_OL_Price DEFAULT (0), Qty numeric(10,2) NOT NULL,\r\n"
    " Total AS (Price * Qty),\r\n"
    " RowID uniqueidentifier ROWGUIDCOL NOT NULL CONSTRAINT DF_OL_RowID DEFAULT (newid()),\r\n"
    " Code CodeType NULL, Notes ntext NULL, Serial int IDENTITY(100, 5) NOT NULL,\r\n"
    " CONSTRAINT PK_OL PRIMARY KEY CLUSTERED (OrderID, [LineNo] DESC),\r\n"
    " CONSTRAINT UQ_OL_RowID UNIQUE NONCLUSTERED (RowID),\r\n"
    " CONSTRAINT FK_OL_Orders FOREIGN KEY (OrderID) REFERENCES dbo.Orders (ID) ON DELETE CASCADE,\r\n"
    " CONSTRAINT CK_OL_Qty CHECK (Qty > 0))\r\n"
    "go\r\n"
    "CREATE INDEX IX_OL_Product ON dbo.[Order Lines] (Product, Qty DESC)\r\n"
    "  GO  \r\n"
    "GRANT SELECT ON dbo.[Order Lines] TO public\r\n"
    "GO\r\n"
    "CREATE TRIGGER dbo.trOL ON dbo.[Order Lines] FOR INSERT AS SET NOCOUNT ON\r\n"
    "GO\r\n"
    "CREATE VIEW dbo.vLines AS SELECT OrderID, Qty FROM dbo.[Order Lines]\r\n"
    "GO\r\n"
    "CREATE FUNCTION dbo.fnTwice (@x int) RETURNS int AS BEGIN RETURN @x * 2 END\r\n"
    "GO\r\n";

// These are the flags needed for the drops, keys, defaults, indexes, permissions and triggers that
// the expected fragments below look for.
constexpr int64_t kEverything = ScriptFlag::Drops | ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions |
                                ScriptFlag::Triggers | ScriptFlag::Indexes | ScriptFlag::DRI_PrimaryKey |
                                ScriptFlag::DRI_Checks | ScriptFlag::DRI_Defaults | ScriptFlag::DRI_ForeignKeys |
                                ScriptFlag::DRI_Clustered | ScriptFlag::DRI_NonClustered;

TEST_F(OdbcLive, CreateListScriptExecuteDrop) {
    const std::string proc = LongProcedure();
    // The procedure text ends without a separator, so a final "GO" is appended to close its batch.
    Db(A)->ExecuteImmediate(std::string(kTypes) + kSchema + proc + "GO\r\n", ExecMode::StopOnError);
    Db(B)->ExecuteImmediate(kTypes, ExecMode::StopOnError);

    // The holder keeps the database object alive for as long as the reference a is used.
    auto aHolder = Db(A);
    IDatabase& a = *aHolder;
    EXPECT_FALSE(a.Collation().empty());
    // The lower-case "order lines" must find the table "Order Lines", and a made-up name must not.
    EXPECT_TRUE(HasItem(a.Tables(), "order lines"));
    EXPECT_FALSE(HasItem(a.Tables(), "NoSuchTable"));
    EXPECT_NO_THROW(a.Views().Item("vLines"));
    EXPECT_NO_THROW(a.UserDefinedFunctions().Item("fnTwice"));
    auto procItem = a.StoredProcedures().Item("usp_Long");
    // The substring drops the last two characters, the closing "\r\n", so the check does not
    // depend on how the returned script ends.
    EXPECT_NE(procItem->Script(0, "", 0).find(proc.substr(0, proc.size() - 2)), std::string::npos)
        << "the long procedure text must come back whole";

    auto lines = a.Tables().Item("Order Lines");
    // IDENTITY(100, 5) in the schema must come back as seed 100 and increment 5.
    const TColumnsDef serial = lines->Columns().Item("Serial")->Properties();
    EXPECT_TRUE(serial.Identity);
    EXPECT_EQ(serial.IdentitySeed, 100);
    EXPECT_EQ(serial.IdentityIncrement, 5);
    const TColumnsDef code = lines->Columns().Item("Code")->Properties();
    // Datatype keeps the user type name, while PhysicalDatatype and Length give its base type
    // varchar(12).
    EXPECT_EQ(code.Datatype, "CodeType");
    EXPECT_EQ(code.PhysicalDatatype, "varchar");
    EXPECT_EQ(code.Length, 12);
    EXPECT_EQ(lines->Columns().Item("Total")->Properties().ComputedText.find("Price") != std::string::npos, true);
    EXPECT_TRUE(lines->Columns().Item("OrderID")->Properties().InPrimaryKey);

    // Scripts of A run in B give B the same scripts back.
    const std::string ordersScript = a.Tables().Item("Orders")->Script(kEverything, "", "", 0);
    const std::string linesScript = lines->Script(kEverything, "", "", 0);
    for (const char* expected : {"[PK_OL] PRIMARY KEY CLUSTERED", "[LineNo] DESC", "ON DELETE CASCADE",
                                 "[DF_OL_Price] DEFAULT (0) FOR [Price]", "IDENTITY (100, 5)", "[IX_OL_Product]",
                                 "GRANT SELECT ON [dbo].[Order Lines] TO [public]", "CREATE TRIGGER dbo.trOL",
                                 "[Total] AS ", "ROWGUIDCOL", "[Code] [CodeType]"})
        EXPECT_NE(linesScript.find(expected), std::string::npos) << expected << "\n" << linesScript;
    // Orders is created before Order Lines because FK_OL_Orders refers to it.
    Db(B)->ExecuteImmediate(ordersScript + linesScript, ExecMode::StopOnError);
    // Items are numbered from 1 to Count. System objects are skipped so that only the view, the
    // function and the two procedures are copied into B.
    for (auto* coll : {&a.Views(), &a.UserDefinedFunctions(), &a.StoredProcedures()})
        for (int i = 1; i <= coll->Count(); ++i) {
            auto item = coll->Item(i);
            if (!item->SystemObject())
                Db(B)->ExecuteImmediate(item->Script(ScriptFlag::Drops | ScriptFlag::PrimaryObject, "", 0),
                                        ExecMode::StopOnError);
        }
    auto bHolder = Db(B);
    IDatabase& b = *bHolder;
    b.Tables().Refresh();
    // An exact match shows that running A's script in B rebuilds a table that scripts back to the
    // same text.
    EXPECT_EQ(b.Tables().Item("Order Lines")->Script(kEverything, "", "", 0), linesScript);
    EXPECT_EQ(b.Tables().Item("Orders")->Script(kEverything, "", "", 0), ordersScript);
    b.StoredProcedures().Refresh();
    EXPECT_EQ(b.StoredProcedures().Item("usp_Long")->Script(0, "", 0), procItem->Script(0, "", 0));

    // Options.
    a.DBOption().Set(DBOptionId::AutoClose, true);
    EXPECT_TRUE(a.DBOption().Get(DBOptionId::AutoClose));
    a.DBOption().Set(DBOptionId::AutoClose, false);
    EXPECT_FALSE(a.DBOption().Get(DBOptionId::AutoClose));
    EXPECT_NE(a.Script(ScriptFlag::PrimaryObject, 0).find("CREATE DATABASE"), std::string::npos);

    // Backup, where the server has a folder for it.
    if (!S.BackupDir.empty()) {
        auto backup = DefaultObjectModelFactory().CreateBackup();
        backup->Database = A;
        backup->Files = "[" + S.BackupDir + "/" + A + ".bkp]";
        backup->MediaName = A + ".bkp";
        backup->BackupSetName = "BCK_" + A;
        backup->BackupSetDescription = "Complete backup of " + A + " made by the live test.";
        EXPECT_NO_THROW(backup->SQLBackup(*Server));
    }

    // Dropping a database another connection is using.
    auto other = Login(S, S.Password);
    other->ExecuteImmediate("use " + QuoteIdent(B), ExecMode::StopOnError);
    Server->KillDatabase(B);
    Server->Databases().Refresh();
    // After the refresh, asking for the dropped name must raise rather than return a stale object.
    EXPECT_THROW(Server->Databases().Item(B), EServerError);
    other->DisConnect();
}

TEST_F(OdbcLive, BatchesModesTransactionsAndUse) {
    auto aHolder = Db(A);
    IDatabase& a = *aHolder;
    // A transaction opened in one batch spans the following ones.
    a.ExecuteImmediate("BEGIN TRAN\nGO\nCREATE TABLE dbo.RolledBack (x int)\nGO\nROLLBACK\nGO\n",
                       ExecMode::StopOnError);
    a.Tables().Refresh();
    EXPECT_FALSE(HasItem(a.Tables(), "RolledBack"));

    // Mode 0 stops at the first failing batch.
    try {
        // Severity 16 makes the first batch fail, so under StopOnError the CREATE in the second
        // batch must never run.
        a.ExecuteImmediate("RAISERROR('quillmere stop here', 16, 1)\nGO\nCREATE TABLE dbo.NeverMade (x int)\n",
                           ExecMode::StopOnError);
        ADD_FAILURE() << "no error raised";
    } catch (const EServerError& e) {
        EXPECT_NE(std::string(e.what()).find("quillmere stop here"), std::string::npos) << e.what();
    }
    // Mode 2 runs on and lists every failure.
    try {
        a.ExecuteImmediate(
            "RAISERROR('first failure', 16, 1)\nGO\nSELECT 1\nGO\nSELECT * FROM dbo.Missing\nGO\n"
            "CREATE TABLE dbo.AfterErrors (x int)\nGO\n",
            ExecMode::ContinueOnError);
        ADD_FAILURE() << "no error raised";
    } catch (const EServerError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Batch 1 (line 1)"), std::string::npos) << text;
        EXPECT_NE(text.find("first failure"), std::string::npos) << text;
        EXPECT_NE(text.find("Batch 3 (line 5)"), std::string::npos) << text;
    }
    a.Tables().Refresh();
    EXPECT_FALSE(HasItem(a.Tables(), "NeverMade"));
    EXPECT_TRUE(HasItem(a.Tables(), "AfterErrors"));

    // "use" moves the server's context as it would on the server.
    Server->ExecuteImmediate("use " + QuoteIdent(A), ExecMode::StopOnError);
    Server->ExecuteImmediate("CREATE TABLE dbo.ViaUse (x int)", ExecMode::StopOnError);
    a.Tables().Refresh();
    EXPECT_TRUE(HasItem(a.Tables(), "ViaUse"));

    // Text other than ASCII survives the trip both ways.
    a.ExecuteImmediate("CREATE PROCEDURE dbo.[usp_Grüße] AS PRINT N'Ωmega 日本'\nGO\n", ExecMode::StopOnError);
    a.StoredProcedures().Refresh();
    EXPECT_NE(a.StoredProcedures().Item("usp_grüße")->Script(0, "", 0).find("PRINT N'Ωmega 日本'"), std::string::npos);

    // Server messages are collected.
    auto direct = CreateOdbcServer({S.Driver, S.Tds});
    direct->SetLoginTimeOut(15);
    direct->SetLoginSecure(S.User.empty());
    direct->Connect(S.Server, S.User, S.Password);
    direct->ExecuteImmediate("PRINT 'hello from quillmere'", ExecMode::StopOnError);
    const auto messages = std::dynamic_pointer_cast<TOdbcServer>(direct)->Messages();
    bool found = false;
    for (const auto& m : messages) found = found || m.find("hello from quillmere") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST(OdbcLiveLogin, WrongPasswordIsRefusedWithoutEchoingIt) {
    auto live = LiveServer();
    if (!live) GTEST_SKIP() << "set QUILLMERE_TEST_ODBC to run the live SQL Server tests";
    if (live->User.empty()) GTEST_SKIP() << "integrated login: no password to get wrong";
    // The wrong password adds ";" and braces so the connection string must quote it. The error
    // text must not repeat it, yet must still carry a bracketed diagnostic.
    const std::string wrong = live->Password + "-Wr0ng;{x}";
    try {
        Login(*live, wrong);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const EServerError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        EXPECT_NE(text.find("["), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qm::odbc
