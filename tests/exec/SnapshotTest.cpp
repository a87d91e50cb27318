/*
 * Exercises the snapshot component against a fake server object model: how it names its scratch
 * database, builds and fills the creation template, creates and drops that database, saves and
 * loads snapshot files, and refuses hostile creation and object scripts. The fixture installs a
 * server-level execute hook that creates a database from a CREATE DATABASE statement. Each created
 * database gets its own hook that records the objects its scripts create. Events captures the
 * error, log and process callbacks so tests can compare whole sequences. Every fixture test starts
 * from a connected component on server srv whose snapshot folder lies in a per-test temp
 * directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>

#include "engine/exec/Snapshot.h"
#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "tests/support/FakeObjectModel.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using namespace qm::fake;
using qm::testing::ReadFile;
using qm::testing::TTempDir;
using qm::testing::WriteFile;

namespace {

// Keeps each callback in the order raised; Errors holds pairs of the summary text and the detail
// text, where the detail is what LastError returns.
struct Events {
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> Logs, Processes;
    // Replaces any handlers already set on the component; the lambdas capture this, so the Events
    // object must outlive the last callback the component raises.
    void Attach(TSQLBaseClass& c) {
        c.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Errors.push_back({p, s});
        };
        c.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Logs.push_back(m);
        };
        c.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
            Processes.push_back(m);
        };
    }
};

// A fake server whose "CREATE DATABASE [name]" creates the database; scripts
// run in any database fail when they hold "FAIL", and create the table, view,
// procedure or function they name.
struct SnapshotFixture : ::testing::Test {
    // Declared before Factory because members are initialized in declaration order and Factory is
    // built from World.
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    // Destroyed after Snap, so the snapshot folder still exists while the component is torn down.
    TTempDir Dir;
    // Held by pointer so TearDown can destroy the component before Ev, which is declared later and
    // so destroyed earlier.
    std::unique_ptr<TSnapshot> Snap;
    Events Ev;

    // Sales gets a non-default collation so the template tests can see it copied into the COLLATE
    // line.
    void SetUp() override {
        auto& sales = World->AddDatabase("Sales");
        sales.Collation = "Cyrillic_General_CI_AS";
        // Any server-level text containing FAIL throws "server refused" before a database is made.
        // Otherwise the regex captures the bracketed name up to the first closing bracket; "CREATE
        // DATABASE [Copy] ON ..." adds a database named Copy.
        World->OnServerExecute = [this](FakeWorld& w, const std::string& text, ExecMode) {
            // Static, so the pattern is compiled once and shared by every test in the process.
            static const std::regex create(R"(CREATE DATABASE \[([^\]]+)\])");
            std::smatch m;
            if (text.find("FAIL") != std::string::npos) throw EServerError("server refused");
            if (std::regex_search(text, m, create)) {
                auto& db = w.AddDatabase(m[1].str());
                // Scripts run inside a created database throw "object failed" when they contain
                // FAIL; the restore tests expect that exact reason.
                db.OnExecute = [](FakeDatabase& d, const std::string& t, ExecMode) {
                    if (t.find("FAIL") != std::string::npos) throw EServerError("object failed");
                    // The object a script creates is there afterwards, as on a server.
                    static const std::regex object(R"(CREATE (TABLE|VIEW|PROCEDURE|FUNCTION) (\w+))");
                    std::smatch o;
                    // Only the first CREATE of one of the four kinds is looked at; any other
                    // script adds nothing to the database.
                    if (!std::regex_search(t, o, object)) return;
                    const std::string kind = o[1].str(), name = o[2].str();
                    // For example "CREATE TABLE Orders (a int)" matches with kind TABLE and name
                    // Orders, so table Orders is added.
                    if (kind == "TABLE") d.AddTable(name);
                    if (kind == "VIEW") d.AddView(name);
                    if (kind == "PROCEDURE") d.AddProcedure(name);
                    if (kind == "FUNCTION") d.AddFunction(name);
                };
            }
        };
        // The server is set before Connect; OpenOnSales repeats the same steps for extra
        // components on the shared factory.
        Snap = std::make_unique<TSnapshot>(&Factory);
        Snap->SnapshotFolder = Dir.File("Snapshot");
        Snap->Connection().Server = "srv";
        Snap->Connection().Connect();
        // Attached last, so the Events lists start empty for each test.
        Ev.Attach(*Snap);
    }
    // Another snapshot component on the same server, its source Sales.
    void OpenOnSales(TSnapshot& S) {
        S.SnapshotFolder = Dir.File("Snapshot");
        S.Connection().Server = "srv";
        S.Connection().Connect();
        S.SetSourceDBName("Sales");
    }
    // DropOnExit is cleared so the destructor drops nothing, and the reset runs before Ev is
    // destroyed so no callback reaches a dead Events.
    void TearDown() override {
        Snap->DropOnExit = false;
        Snap.reset();
    }
};

// Expected tail of the template when every option of the source is off: thirteen sp_dboption
// lines, each followed by GO, in the order the template writes them.
const std::string OptionsOff =
    "exec sp_dboption N'%database_name%', N'autoclose', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'read only', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'dbo use', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'autoshrink', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'auto update statistics', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'single', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'recursive triggers', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'auto create statistics', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'torn page detection', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'trunc. log', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'bulkcopy', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'quoted identifier', N'false'\r\nGO\r\n"
    "exec sp_dboption N'%database_name%', N'cursor close on commit', N'false'\r\nGO\r\n";

}  // namespace

// The name is fixed at its first read, and a later change of source keeps it; a second component
// draws its own suffix.
TEST_F(SnapshotFixture, SnapshotDBNameIsFormedOnceFromTheSource) {
    Snap->SetSourceDBName("Sales");
    EXPECT_EQ(Snap->SourceDBName(), "Sales");
    const std::string name = Snap->SnapshotDBName();
    // The shape is the prefix, the source name, an underscore and six lowercase hex digits.
    EXPECT_TRUE(std::regex_match(name, std::regex("quillmere_Sales_[0-9a-f]{6}"))) << name;
    World->AddDatabase("Other");
    // Other must exist first; selecting a missing database clears the source, as the next test
    // shows.
    Snap->SetSourceDBName("Other");
    EXPECT_EQ(Snap->SourceDBName(), "Other");
    EXPECT_EQ(Snap->SnapshotDBName(), name);
    // Another component picks another suffix.
    TSnapshot other(&Factory);
    other.Connection().Connect();
    other.SetSourceDBName("Sales");
    // Same source and same server, yet the suffix differs per component.
    EXPECT_NE(other.SnapshotDBName(), name);
}

// A failed selection leaves the name empty and raises one error whose detail is LastError.
TEST_F(SnapshotFixture, SelectingMissingOrWhileLoggedOutKeepsTheName) {
    Snap->SetSourceDBName("Nope");
    EXPECT_EQ(Snap->SourceDBName(), "");
    ASSERT_EQ(Ev.Errors.size(), 1u);
    EXPECT_EQ(Ev.Errors[0].first, "Couldn't select database 'Nope'");
    EXPECT_EQ(Ev.Errors[0].second, Snap->LastError());
    EXPECT_FALSE(Snap->LastError().empty());

    // A snapshot name for a missing database raises the same kind of error and leaves no database
    // selected.
    Snap->SetSnapshotDBName("quillmere_Nope");
    EXPECT_EQ(Ev.Errors.back().first, "Couldn't select database 'quillmere_Nope'");
    EXPECT_EQ(Snap->Database(), nullptr);

    // While logged out, selecting even an existing database fails without raising a further error:
    // the count stays at the two errors above.
    Snap->Connection().Disconnect();
    Snap->SetSourceDBName("Sales");
    EXPECT_EQ(Snap->SourceDBName(), "");
    EXPECT_EQ(Ev.Errors.size(), 2u);
}

// The expected text is the drop-if-exists block, the CREATE with data and log file placeholders,
// the source collation and then every option line.
TEST_F(SnapshotFixture, CreationTemplateHoldsPlaceholdersCollationAndOptionsInOrder) {
    Snap->SetSourceDBName("Sales");
    const std::string expected =
        "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'%database_name%')\r\n"
        "DROP DATABASE [%database_name%]\r\nGO\r\n"
        "CREATE DATABASE [%database_name%] ON (NAME = N'%database_name%_Data', FILENAME = "
        "N'%database_filepath%%database_name%_Data.MDF', SIZE = 142, FILEGROWTH = 10%) LOG ON (NAME = "
        "N'%database_name%_Log', FILENAME = N'%database_filepath%%database_name%_Log.LDF', SIZE = 1, FILEGROWTH = 10%) "
        "\r\n"
        "COLLATE Cyrillic_General_CI_AS\r\nGO\r\n" +
        OptionsOff;
    EXPECT_EQ(Snap->BuildCreationTemplate(), expected);
    EXPECT_EQ(Snap->CreationTemplate(), expected);
    // The template holds placeholders only, never the source's own name.
    EXPECT_EQ(expected.find("Sales"), std::string::npos);

    // Each option lands on its own line, in the fixed order.
    for (int i = 0; i < DBOptionCount; ++i) {
        SCOPED_TRACE(i);
        auto& opts = World->Find("Sales")->Options;
        // All options are reset, then exactly one is set, so each pass tests one option in
        // isolation.
        std::fill(std::begin(opts), std::end(opts), false);
        opts[i] = true;
        std::string t = Snap->BuildCreationTemplate();
        std::string line = std::string("N'") + DBOptionText(static_cast<DBOptionId>(i)) + "', N'true'";
        EXPECT_NE(t.find(line), std::string::npos);
        // The first and last occurrence of N'true' coincide, so only one option line says true;
        // the check above guarantees it is present.
        EXPECT_EQ(t.find("N'true'"), t.rfind("N'true'"));
        // The true line starts no later than the cursor close on commit line, which must therefore
        // come last. The +1 keeps the strict comparison passing when that option itself is the one
        // set, since both finds then return the same position.
        EXPECT_LT(t.find(line), t.find(std::string("N'") + DBOptionText(DBOptionId::CursorCloseOnCommit) + "'") + 1);
    }
}

// MakeCreationScript creates the target folder, fills every placeholder and puts a slash between
// the folder and the file name.
TEST_F(SnapshotFixture, PlaceholdersAreFilledWithoutRegardToCase) {
    Snap->SetSourceDBName("Sales");
    std::string script = Snap->MakeCreationScript("Copy", Dir.File("Made"));
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("Made")));
    EXPECT_EQ(script.find("%database_"), std::string::npos);
    EXPECT_NE(script.find("FILENAME = N'" + Dir.File("Made") + "/Copy_Data.MDF'"), std::string::npos);
    EXPECT_NE(script.find("DROP DATABASE [Copy]"), std::string::npos);

    // Defaults: the snapshot name and the snapshot folder.
    EXPECT_EQ(Snap->FillPlaceholders("[%DATABASE_NAME%] %Database_FilePath%x", "", ""),
              "[" + Snap->SnapshotDBName() + "] " + Dir.File("Snapshot") + "/x");
    // The default folder is created as well when it is filled in.
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("Snapshot")));
}

// Each value is escaped for the context it lands in. Inside N'...' quotes are doubled, giving
// N'O''Brien]x'. Inside brackets the closing bracket is doubled, giving [O'Brien]]x]. Bare and
// after a comment marker the value is left unchanged. The path gets its quote doubled and a slash
// before x.
TEST_F(SnapshotFixture, PlaceholderValuesAreEscapedWhereTheyStand) {
    const std::string t =
        "N'%database_name%' [%database_name%] %database_name% N'%database_filepath%x' -- '%database_name%\r\n";
    EXPECT_EQ(Snap->FillPlaceholders(t, "O'Brien]x", "/tmp/it's"),
              "N'O''Brien]x' [O'Brien]]x] O'Brien]x N'/tmp/it''s/x' -- 'O'Brien]x\r\n");
}

TEST_F(SnapshotFixture, CreateSnapshotDBWithBlankScriptRunsTheFilledTemplateOnTheServer) {
    Snap->SetSourceDBName("Sales");
    // A script of only blanks counts as none, so the template is filled and run as a single server
    // call.
    ASSERT_TRUE(Snap->CreateSnapshotDB("  "));
    ASSERT_EQ(World->ServerExecuted.size(), 1u);
    EXPECT_EQ(World->ServerExecuted[0], Snap->DBCreationScript());
    // The template without its drop of an existing database of that name.
    const std::string name = Snap->SnapshotDBName();
    std::string made = Snap->MakeCreationScript(name, Dir.File("Snapshot"));
    // The stored script is the filled template cut at CREATE DATABASE, so the leading IF EXISTS
    // and DROP block is never run.
    made.erase(0, made.find("CREATE DATABASE"));
    EXPECT_EQ(Snap->DBCreationScript(), made);
    EXPECT_EQ(Snap->DBCreationScript().find("DROP"), std::string::npos);
    // The database list is refreshed after creation so that the new database can be selected.
    EXPECT_TRUE(World->Log->Called("Databases.Refresh"));
    ASSERT_NE(Snap->Database(), nullptr);
    EXPECT_EQ(Snap->Database()->Name(), name);
    // Creation marks the database as owned; SnapshotDB and Database then point to the same object.
    EXPECT_TRUE(Snap->OwnsSnapshotDB());
    EXPECT_EQ(Snap->SnapshotDB(), Snap->Database());
    EXPECT_TRUE(Ev.Errors.empty());
}

// An existing database is never dropped to make room, whatever its name.
TEST_F(SnapshotFixture, ExistingDatabasesAreNeverDroppedOrReplaced) {
    Snap->SetSourceDBName("Sales");
    // Names that share the prefix but are not this component's own must survive.
    World->AddDatabase("quillmere_Sales");
    World->AddDatabase("quillmere_SalesV2");
    // A name the server already has gets another suffix.
    const std::string taken = Snap->SnapshotDBName();
    World->AddDatabase(taken);
    ASSERT_TRUE(Snap->CreateSnapshotDB(""));
    EXPECT_NE(Snap->SnapshotDBName(), taken);
    // Dropping the database it created succeeds and leaves none owned before the preset names are
    // tried.
    EXPECT_TRUE(Snap->DropSnapshotDB());

    // A preset name that exists is an error, before the server runs anything.
    for (const char* name : {"quillmere_Sales", "quillmere_SalesV2"}) {
        SCOPED_TRACE(name);
        World->ServerExecuted.clear();
        // A preset name that already exists fails with "already exists" before any server call,
        // and since nothing was created, nothing is owned for a drop.
        Snap->PresetSnapshotDBName(name);
        EXPECT_FALSE(Snap->CreateSnapshotDB(""));
        EXPECT_TRUE(World->ServerExecuted.empty());
        EXPECT_NE(Snap->LastError().find("already exists"), std::string::npos) << Snap->LastError();
        EXPECT_FALSE(Snap->DropSnapshotDB());
    }
    for (const std::string& name : {std::string("quillmere_Sales"), std::string("quillmere_SalesV2"), taken})
        EXPECT_NE(World->Find(name), nullptr) << name;
    // No kill call was logged for any of the three names.
    EXPECT_EQ(World->Log->CountOf("KillDatabase(quillmere_Sales)"), 0);
    EXPECT_EQ(World->Log->CountOf("KillDatabase(quillmere_SalesV2)"), 0);
    EXPECT_EQ(World->Log->CountOf("KillDatabase(" + taken + ")"), 0);
}

// A scratch database left by a killed run is reported with the way to drop
// it, and left alone.
TEST_F(SnapshotFixture, LeftoverScratchDatabasesAreReportedNotDropped) {
    // This name has the scratch shape of prefix, source and six hex digits; the V2 name does not.
    World->AddDatabase("quillmere_Sales_0a1b2c");
    World->AddDatabase("quillmere_SalesV2");  // not a scratch name
    Snap->SetSourceDBName("Sales");
    ASSERT_TRUE(Snap->CreateSnapshotDB(""));
    // Only the stranger is listed: the component's own new database also has the scratch shape but
    // is left out.
    EXPECT_EQ(Snap->FindLeftovers(), std::vector<std::string>{"quillmere_Sales_0a1b2c"});
    // The first log line names the leftover and gives the DROP statement to run by hand.
    ASSERT_FALSE(Ev.Logs.empty());
    EXPECT_NE(Ev.Logs[0].find("'quillmere_Sales_0a1b2c'"), std::string::npos) << Ev.Logs[0];
    EXPECT_NE(Ev.Logs[0].find("DROP DATABASE [quillmere_Sales_0a1b2c]"), std::string::npos) << Ev.Logs[0];
    // Dropping its own database leaves the leftover in place and issues no kill for it.
    EXPECT_TRUE(Snap->DropSnapshotDB());
    EXPECT_NE(World->Find("quillmere_Sales_0a1b2c"), nullptr);
    EXPECT_FALSE(World->Log->Called("KillDatabase(quillmere_Sales_0a1b2c)"));
}

TEST_F(SnapshotFixture, CreateSnapshotDBFailureIsReported) {
    Snap->SetSourceDBName("Sales");
    // The server hook throws on FAIL; the error carries a fixed summary and the server's message
    // as the detail and as LastError.
    EXPECT_FALSE(Snap->CreateSnapshotDB("FAIL"));
    ASSERT_EQ(Ev.Errors.size(), 1u);
    EXPECT_EQ(Ev.Errors[0].first, "Couldn't script source database");
    EXPECT_EQ(Ev.Errors[0].second, "server refused");
    EXPECT_EQ(Snap->LastError(), "server refused");

    // Without a source there is no template to build.
    TSnapshot other(&Factory);
    other.Connection().Connect();
    Events ev;
    ev.Attach(other);
    EXPECT_FALSE(other.CreateSnapshotDB(""));
    ASSERT_EQ(ev.Errors.size(), 1u);
    EXPECT_EQ(ev.Errors[0].first, "Couldn't script source database");
}

TEST_F(SnapshotFixture, CreatedButUnselectableDatabaseIsNoSuccess) {
    // With no hook the server call succeeds but no database appears, so selecting the preset name
    // afterwards fails.
    World->OnServerExecute = nullptr;  // the script "runs" but creates nothing
    Snap->SetSourceDBName("Sales");
    Snap->PresetSnapshotDBName("quillmere_Sales");
    EXPECT_FALSE(Snap->CreateSnapshotDB("CREATE DATABASE [quillmere_Sales]"));
    ASSERT_FALSE(Ev.Errors.empty());
    EXPECT_EQ(Ev.Errors.back().first, "Couldn't select database 'quillmere_Sales'");
    // Nothing was created for the files, and no empty folder stays.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Snapshot")));
}

TEST_F(SnapshotFixture, DropSnapshotDBDropsOnlyTheDatabaseItCreated) {
    // Selected, not created: neither a name without the prefix nor one with it.
    World->AddDatabase("quillmere_Sales");
    // A name chosen by SetSnapshotDBName is selected but not owned, so the drop refuses whether or
    // not the name has the prefix.
    for (const char* name : {"Sales", "quillmere_Sales"}) {
        SCOPED_TRACE(name);
        Snap->SetSnapshotDBName(name);
        EXPECT_EQ(Snap->SnapshotDBName(), name);
        EXPECT_FALSE(Snap->DropSnapshotDB());
        EXPECT_FALSE(World->Log->Called("KillDatabase"));
        EXPECT_NE(World->Find(name), nullptr);
    }

    TSnapshot own(&Factory);
    OpenOnSales(own);
    ASSERT_TRUE(own.CreateSnapshotDB(""));
    const std::string name = own.SnapshotDBName();
    // The log is cleared so only the drop's own calls remain.
    World->Log->Calls.clear();
    EXPECT_TRUE(own.DropSnapshotDB());
    // Logged out and in again before the drop.
    std::vector<std::string> calls;
    // Keeps just the disconnect, connect and kill calls; a drop logs out, logs in again on srv and
    // only then kills the database.
    for (auto& c : World->Log->Calls)
        if (c == "DisConnect" || c.rfind("Connect(", 0) == 0 || c.rfind("KillDatabase", 0) == 0) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"DisConnect", "Connect(srv,)", "KillDatabase(" + name + ")"}));
    EXPECT_EQ(World->Find(name), nullptr);
    // After the drop nothing is selected or owned, so a second drop returns false.
    EXPECT_EQ(own.Database(), nullptr);
    EXPECT_FALSE(own.DropSnapshotDB());
    // Cleared so the destructor at the end of the test attempts no drop.
    own.DropOnExit = false;
}

TEST_F(SnapshotFixture, DestructionDropsTheSnapshotDatabaseOnlyWithDropOnExit) {
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        std::string name;
        {
            TSnapshot s(&Factory);
            OpenOnSales(s);
            ASSERT_TRUE(s.CreateSnapshotDB(""));
            name = s.SnapshotDBName();
            s.DropOnExit = drop;
        }
        // The database is gone exactly when drop is true.
        EXPECT_EQ(World->Find(name) == nullptr, drop);
    }
}

TEST_F(SnapshotFixture, SaveToFileWritesTemplateAndBatchInOrder) {
    Snap->SetSourceDBName("Sales");
    ASSERT_TRUE(Snap->CreateSnapshotDB(""));
    TSQLScriptList batch;
    batch.Add("Orders", "CREATE TABLE Orders (a int)\r\nGO\r\n\r\n", TObjectKind::okTable);
    batch.Add("vOrders", "CREATE VIEW vOrders AS SELECT a FROM Orders\r\nGO\r\n\r\n", TObjectKind::okView);
    // The batch is borrowed, not copied in the file: the Processes entries and the saved objects
    // follow its order.
    Snap->SetSyncBatch(&batch);
    Snap->SaveToFile(Dir.File("s.sss"));
    // One process callback per object, in batch order.
    EXPECT_EQ(Ev.Processes, (std::vector<std::string>{"Orders", "vOrders"}));

    TSnapshotFile f = ReadSnapshotFile(Dir.File("s.sss"));
    EXPECT_EQ(f.Name, "Sales");
    EXPECT_EQ(f.DatabaseName, "Sales");
    EXPECT_EQ(f.Version, VersionText());
    // The stamp must have the shape in the regex: two digit groups and a four digit group, a
    // space, then hours, minutes and seconds.
    EXPECT_TRUE(std::regex_match(f.DateTime, std::regex(R"(\d\d:\d\d:\d{4} \d\d:\d\d:\d\d)"))) << f.DateTime;
    // The file keeps the template with its placeholders, not the filled script.
    EXPECT_EQ(f.DatabaseScript, Snap->CreationTemplate());
    ASSERT_EQ(f.Objects.size(), 2u);
    EXPECT_EQ(f.Objects[1].Name, "vOrders");
    EXPECT_EQ(f.Objects[1].Kind, TObjectKind::okView);
    EXPECT_EQ(f.Objects[1].Script, batch[1].Script);
}

namespace {

// Builds template text from a collation and a set of options in which two are on, so a loaded file
// carries a non-default option set.
std::string Template(const std::string& Collation = "Cyrillic_General_CI_AS") {
    TCreationValues v;
    v.Collation = Collation;
    v.Options[4] = v.Options[7] = true;
    return CreationTemplateText(v);
}

}  // namespace

TEST_F(SnapshotFixture, LoadFromFileRestoresWithRetriesIntoTheSnapshotDatabase) {
    TSnapshotFile f;
    f.DatabaseName = "Shop";
    f.DatabaseScript = Template();
    f.Objects = {{"V", TObjectKind::okView, "CREATE VIEW V AS SELECT 1 AS a\r\nGO"},
                 {"T", TObjectKind::okTable, "CREATE TABLE T (a int)"}};
    WriteSnapshotFile(Dir.File("s.sss"), f);

    // The source named in the file need not exist on the server; the load creates a scratch
    // database for it.
    EXPECT_TRUE(Snap->LoadFromFile(Dir.File("s.sss")));
    EXPECT_EQ(Snap->SourceDBName(), "Shop");
    const std::string name = Snap->SnapshotDBName();
    EXPECT_TRUE(std::regex_match(name, std::regex("quillmere_Shop_[0-9a-f]{6}"))) << name;
    // Built here from the collation and options the file gave.
    TCreationValues v;
    v.Collation = "Cyrillic_General_CI_AS";
    v.Options[4] = v.Options[7] = true;
    EXPECT_EQ(Snap->DBCreationScript(), Trim(Snap->FillPlaceholders(CreationScriptText(v), name, "")));
    auto* db = World->Find(name);
    ASSERT_NE(db, nullptr);
    // Objects run in file order; each script is brought to end in one blank line, so "...GO"
    // becomes "...GO\r\n\r\n", then it is framed.
    ASSERT_EQ(db->Executed.size(), 2u);
    EXPECT_EQ(db->Executed[0], TSQLDatabase::FramedScript("CREATE VIEW V AS SELECT 1 AS a\r\nGO\r\n\r\n"));
    EXPECT_EQ(db->Executed[1], TSQLDatabase::FramedScript("CREATE TABLE T (a int)\r\n\r\n"));
    ASSERT_NE(Snap->RightSyncBatch(), nullptr);
    EXPECT_EQ(Snap->RightSyncBatch()->Count(), 2);
    const TRestoreReport& r = Snap->LastRestore();
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(r.Restored, 2);
    // Held counts restored objects per kind index: one view and one table here.
    EXPECT_EQ(r.Held, (std::array<int, 4>{1, 1, 0, 0}));
    EXPECT_TRUE(r.Holds(TObjectKind::okView));
    EXPECT_FALSE(r.Holds(TObjectKind::okStoredProc));
    EXPECT_EQ(Ev.Logs.back(), "Restored all 2 objects of the snapshot.");
    // A restore says so; the words of a run stay for runs.
    EXPECT_NE(std::find(Ev.Logs.begin(), Ev.Logs.end(), "Restored 2 objects:"), Ev.Logs.end());
    // After a load the sync batch can take new entries and run.
    Snap->SyncBatch()->Add("X", "CREATE X\r\n", TObjectKind::okTable);
    Snap->Execute();
    EXPECT_NE(std::find(Ev.Logs.begin(), Ev.Logs.end(), "Synchronized 1 objects:"), Ev.Logs.end());
}

TEST_F(SnapshotFixture, RestoreWithFailuresIsAFailureThatNamesThem) {
    TSnapshotFile f;
    f.DatabaseName = "Shop";
    f.DatabaseScript = Template();
    // A carries FAIL inside a string literal, which the object check lets through but the server
    // hook rejects; B switches database after GO and is refused by the check; C restores.
    f.Objects = {{"A", TObjectKind::okView, "CREATE VIEW A AS SELECT 'FAIL' AS x"},
                 {"B", TObjectKind::okTable, "CREATE TABLE B (a int)\r\nGO\r\nUSE master"},
                 {"C", TObjectKind::okTable, "CREATE TABLE C (a int)"}};
    WriteSnapshotFile(Dir.File("s.sss"), f);
    TSQLScriptList mine;
    mine.Add("stale", "x", TObjectKind::okTable);
    Snap->SetSyncBatch(&mine);
    EXPECT_FALSE(Snap->LoadFromFile(Dir.File("s.sss")));
    const TRestoreReport& r = Snap->LastRestore();
    EXPECT_TRUE(r.DatabaseCreated);
    EXPECT_FALSE(r.Complete());
    EXPECT_EQ(r.Restored, 1);
    // Objects refused by the check are listed before those the server failed, so B comes first.
    ASSERT_EQ(r.Failures.size(), 2u);
    EXPECT_EQ(r.Failures[0].Name, "B");
    EXPECT_NE(r.Failures[0].Reason.find("refused"), std::string::npos) << r.Failures[0].Reason;
    EXPECT_EQ(r.Failures[1].Name, "A");
    EXPECT_EQ(r.Failures[1].Reason, "object failed");
    // The refused object never reached the server.
    for (auto& text : World->Find(Snap->SnapshotDBName())->Executed)
        EXPECT_EQ(text.find("USE master"), std::string::npos);
    // The last three log lines are the summary, then one tab-indented "name: reason" line for each
    // failure.
    std::vector<std::string> tail(Ev.Logs.end() - 3, Ev.Logs.end());
    EXPECT_EQ(tail[0], "Restored 1 of 3 objects of the snapshot; 2 failed:");
    EXPECT_EQ(tail[2], "\tA: object failed");
    // The caller's batch was cleared and refilled; it holds the server's failures.
    ASSERT_EQ(mine.Count(), 1);
    EXPECT_EQ(mine[0].Name, "A");
}

TEST_F(SnapshotFixture, BadFileFailsBeforeAnythingReachesTheServer) {
    // A compressed file that lacks the expected structure and an uncompressed junk file both throw
    // before the server is touched.
    CompressToFile("<xml><Snapshot><Database Name=\"Shop\"><Script>CREATE</Script></Database></Snapshot></xml>",
                   Dir.File("bad.sss"));
    EXPECT_THROW(Snap->LoadFromFile(Dir.File("bad.sss")), ESnapshotError);
    WriteFile(Dir.File("junk.sss"), "junk");
    EXPECT_THROW(Snap->LoadFromFile(Dir.File("junk.sss")), ESnapshotError);
    EXPECT_TRUE(World->ServerExecuted.empty());
    EXPECT_FALSE(World->Log->Called("KillDatabase"));
    // The source name stays unset when the load throws.
    EXPECT_EQ(Snap->SourceDBName(), "");
}

// A creation script of any other shape than the template's is refused before
// the server is called at all.
TEST_F(SnapshotFixture, HostileCreationScriptsAreRefusedBeforeAnyServerCall) {
    const std::string good = Template();
    // Replaces the first occurrence; the expectation flags a pattern that is missing, so a case
    // cannot silently test the unchanged good template.
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string t = good;
        auto p = t.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        return t.replace(p, from.size(), to);
    };
    struct Case {
        const char* Name;
        std::string Script;
    } cases[] = {
        {"DROP DATABASE added", good + "DROP DATABASE [SalesV1]\r\nGO\r\n"},
        {"DROP DATABASE before", "DROP DATABASE [SalesV1]\r\nGO\r\n" + good},
        {"another database dropped", with("DROP DATABASE [%database_name%]", "DROP DATABASE [SalesV1]")},
        {"created under another name", with("CREATE DATABASE [%database_name%]", "CREATE DATABASE [Other]")},
        {"another file path", with("FILENAME = N'%database_filepath%", "FILENAME = N'/etc/")},
        {"statement after the collation",
         with("COLLATE Cyrillic_General_CI_AS", "COLLATE Cyrillic_General_CI_AS; SHUTDOWN")},
        {"collation that is no name", with("Cyrillic_General_CI_AS", "Cyrillic_General_CI_AS'--")},
        {"option value", with("N'autoclose', N'false'", "N'autoclose', N'x''; DROP DATABASE Sales; --'")},
        {"option on another database",
         with("sp_dboption N'%database_name%', N'single'", "sp_dboption N'Sales', N'single'")},
        {"option of another name", with("N'bulkcopy'", "N'offline'")},
        {"an option missing", with("exec sp_dboption N'%database_name%', N'bulkcopy', N'false'\r\nGO\r\n", "")},
        {"EXEC appended", good + "EXEC ('DROP DATABASE Sales')"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnapshotFile f;
        f.DatabaseName = "SalesV1";
        f.DatabaseScript = c.Script;
        f.Objects = {{"T", TObjectKind::okTable, "CREATE TABLE T (a int)"}};
        WriteSnapshotFile(Dir.File("h.sss"), f);
        // Cleared per case so the check below sees only this load's calls.
        World->Log->Calls.clear();
        try {
            Snap->LoadFromFile(Dir.File("h.sss"));
            // Reached only when the load does not throw.
            ADD_FAILURE() << "loaded";
        } catch (const ESnapshotError& e) {
            EXPECT_NE(std::string(e.what()).find("The snapshot file is refused"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(World->ServerExecuted.empty());
        // No call of any kind reached the server object model.
        EXPECT_TRUE(World->Log->Calls.empty()) << World->Log->Calls.front();
    }
    // Older files written with LF line ends load.
    std::string lf;
    // Every carriage return is dropped; a file with no objects and an LF-only template still
    // passes the shape check.
    for (char ch : good)
        if (ch != '\r') lf += ch;
    TSnapshotFile f;
    f.DatabaseName = "SalesV1";
    f.DatabaseScript = lf;
    WriteSnapshotFile(Dir.File("lf.sss"), f);
    EXPECT_TRUE(Snap->LoadFromFile(Dir.File("lf.sss")));
}

// Object scripts run only as the statements a snapshot entry holds, and only
// inside the scratch database.
TEST(SnapshotObjectCheck, ScriptsThatLeaveTheScratchDatabaseAreRefused) {
    struct Case {
        const char* Name;
        std::string Script;
        bool Allowed;
    } cases[] = {
        {"view", "SET QUOTED_IDENTIFIER ON \r\nGO\r\nCREATE VIEW [dbo].[v] AS SELECT a FROM t -- USE x\r\nGO\r\n",
         true},
        {"procedure body is stored", "CREATE PROCEDURE p AS\r\nDELETE FROM t\r\nEXEC q\r\nGO\r\n", true},
        {"guarded drop and create table",
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[T]') and OBJECTPROPERTY(id, "
         "N'IsUserTable') = 1)\r\ndrop table [dbo].[T]\r\nGO\r\nCREATE TABLE [dbo].[T] ([a] [int] NULL) ON "
         "[PRIMARY]\r\nGO\r\nALTER TABLE [dbo].[T] ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [dbo].[U] ([a]) "
         "ON DELETE SET NULL ON UPDATE CASCADE\r\nGO\r\nCREATE UNIQUE CLUSTERED INDEX [ix] ON [dbo].[T]([a]) WITH "
         "FILLFACTOR = 90 ON [PRIMARY]\r\nGO\r\nGRANT SELECT, INSERT ON [dbo].[T] TO [public]\r\nDENY DELETE ON T TO "
         "u\r\nGO\r\nexec sp_rename 'sync_tmp_T','T'\r\nGO\r\n",
         true},
        {"trigger on the object", "CREATE TRIGGER tr ON [dbo].[T] FOR INSERT AS UPDATE T SET a = 1\r\nGO", true},
        {"guarded drop of a referencing key and its re-creation",
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[FK]') and OBJECTPROPERTY(id, "
         "N'IsForeignKey') = 1)\r\nALTER TABLE [dbo].[U] DROP CONSTRAINT [FK]\r\nGO\r\nif exists (select * from "
         "dbo.sysobjects where id = object_id(N'[dbo].[U]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\nALTER "
         "TABLE [dbo].[U] WITH NOCHECK ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [dbo].[T] ([a])\r\nGO\r\n",
         true},
        {"unguarded drop of a constraint", "ALTER TABLE [dbo].[U] DROP CONSTRAINT [FK]", false},
        {"guarded drop of a column", "IF 1 = 1 ALTER TABLE [dbo].[U] DROP COLUMN [a]", false},
        {"statement after a dropped constraint", "IF 1 = 1 ALTER TABLE U DROP CONSTRAINT FK DELETE FROM Orders", false},
        {"USE", "USE master\r\nGO\r\nCREATE TABLE T (a int)", false},
        {"name in another database", "CREATE TABLE Sales.dbo.T (a int)", false},
        {"name on another server", "ALTER TABLE srv.Sales.dbo.T ADD b int", false},
        {"db..name", "INSERT INTO T (a) SELECT a FROM Sales..Orders", false},
        {"DROP DATABASE", "DROP DATABASE [SalesV1]", false},
        {"guarded DROP DATABASE", "IF 1 = 1 DROP DATABASE SalesV1", false},
        {"unguarded drop", "DROP TABLE T", false},
        {"EXEC of a string", "EXEC ('DROP DATABASE Sales')", false},
        {"EXEC of a procedure", "EXEC sp_dbremove 'Sales'", false},
        {"second statement after CREATE TABLE", "CREATE TABLE T (a int) DELETE FROM Orders", false},
        {"statement after CREATE TABLE on its own line", "CREATE TABLE T (a int)\r\nSHUTDOWN", false},
        {"DELETE", "DELETE FROM T", false},
        {"OPENROWSET", "INSERT INTO T (a) SELECT a FROM OPENROWSET('SQLOLEDB', 'x'; 'y'; 'z', 'SELECT 1')", false},
        {"transaction of its own", "BEGIN TRAN\r\nCREATE TABLE T (a int)", false},
        {"commit", "CREATE TABLE T (a int)\r\nCOMMIT", false},
        {"server trigger", "CREATE TRIGGER tr ON ALL SERVER FOR CREATE_DATABASE AS PRINT 1", false},
        {"trigger running dynamic SQL", "CREATE TRIGGER tr ON T FOR INSERT AS EXEC ('DROP DATABASE Sales')", false},
        {"trigger dropping a database", "CREATE TRIGGER tr ON T FOR INSERT AS DROP DATABASE Sales", false},
        {"function calling out",
         "CREATE FUNCTION f() RETURNS int AS BEGIN EXEC master.dbo.xp_cmdshell 'x' RETURN 1 END", false},
        {"GO hidden by a lone CR", "CREATE TABLE T (a int)\rGO\rDROP DATABASE Sales", false},
        {"unclosed comment", "CREATE TABLE T (a int) /* ", false},
        {"unclosed string", "CREATE TABLE T (a int DEFAULT 'x)", false},
        {"SET of another kind", "SET ROWCOUNT 0", false},
        {"procedure with a GO line as EXEC of its text",
         "SET QUOTED_IDENTIFIER ON \r\nGO\r\nEXEC (N'CREATE PROCEDURE [dbo].[p] AS\r\nSELECT N''\r\n' + "
         "N'GO\r\n'' AS Sep')\r\nGO\r\n",
         true},
        {"user-defined type", "EXEC sp_addtype N'Phone', N'varchar(12)', N'NOT NULL'\r\nGO\r\n", true},
        {"guarded user-defined type",
         "if not exists (select * from dbo.systypes where name = N'Phone')\r\nEXEC sp_addtype N'Phone', "
         "N'varchar(12)', N'NULL'\r\nGO\r\n",
         true},
        {"EXEC of strings that are no module", "EXEC (N'DROP ' + N'DATABASE Sales')", false},
        {"EXEC of a trigger that runs dynamic SQL",
         "EXEC (N'CREATE TRIGGER tr ON T FOR INSERT AS\r\n' + N'GO\r\nEXEC (''DROP DATABASE Sales'')')", false},
        {"EXEC of a variable", "EXEC (@s)", false},
        {"sp_addtype with a non-string", "EXEC sp_addtype N'Phone', @t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every script is checked as a table named T; an empty reason means allowed, and the
        // reason is printed on a mismatch.
        std::string reason = CheckObjectScript({"T", TObjectKind::okTable, c.Script});
        EXPECT_EQ(reason.empty(), c.Allowed) << reason;
    }
}
