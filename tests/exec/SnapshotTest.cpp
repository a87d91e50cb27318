#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include "engine/exec/Snapshot.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/server/ProgramInfo.h"
#include "tests/support/FakeObjectModel.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using namespace qm::fake;
using qm::testing::ReadFile;
using qm::testing::TTempDir;
using qm::testing::WriteFile;

namespace {

struct Events {
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> Logs, Processes;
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
// run in any database fail when they hold "FAIL".
struct SnapshotFixture : ::testing::Test {
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    TTempDir Dir;
    std::unique_ptr<TSnapshot> Snap;
    Events Ev;

    void SetUp() override {
        auto& sales = World->AddDatabase("Sales");
        sales.Collation = "Cyrillic_General_CI_AS";
        World->OnServerExecute = [this](FakeWorld& w, const std::string& text, ExecMode) {
            static const std::regex create(R"(CREATE DATABASE \[([^\]]+)\])");
            std::smatch m;
            if (text.find("FAIL") != std::string::npos) throw EServerError("server refused");
            if (std::regex_search(text, m, create)) {
                auto& db = w.AddDatabase(m[1].str());
                db.OnExecute = [](FakeDatabase&, const std::string& t, ExecMode) {
                    if (t.find("FAIL") != std::string::npos) throw EServerError("object failed");
                };
            }
        };
        Snap = std::make_unique<TSnapshot>(&Factory);
        Snap->SnapshotFolder = Dir.File("Snapshot");
        Snap->Connection().Server = "srv";
        Snap->Connection().Connect();
        Ev.Attach(*Snap);
    }
    void TearDown() override {
        Snap->DropOnExit = false;
        Snap.reset();
    }
};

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

TEST_F(SnapshotFixture, SnapshotDBNameIsFormedOnceFromTheSource) {
    Snap->SetSourceDBName("Sales");
    EXPECT_EQ(Snap->SourceDBName(), "Sales");
    EXPECT_EQ(Snap->SnapshotDBName(), "quillmere_Sales");
    World->AddDatabase("Other");
    Snap->SetSourceDBName("Other");
    EXPECT_EQ(Snap->SourceDBName(), "Other");
    EXPECT_EQ(Snap->SnapshotDBName(), "quillmere_Sales");
}

TEST_F(SnapshotFixture, SelectingMissingOrWhileLoggedOutKeepsTheName) {
    Snap->SetSourceDBName("Nope");
    EXPECT_EQ(Snap->SourceDBName(), "");
    ASSERT_EQ(Ev.Errors.size(), 1u);
    EXPECT_EQ(Ev.Errors[0].first, "Couldn't select database 'Nope'");
    EXPECT_EQ(Ev.Errors[0].second, Snap->LastError());
    EXPECT_FALSE(Snap->LastError().empty());

    Snap->SetSnapshotDBName("quillmere_Nope");
    EXPECT_EQ(Ev.Errors.back().first, "Couldn't select database 'quillmere_Nope'");
    EXPECT_EQ(Snap->Database(), nullptr);

    Snap->Connection().Disconnect();
    Snap->SetSourceDBName("Sales");
    EXPECT_EQ(Snap->SourceDBName(), "");
    EXPECT_EQ(Ev.Errors.size(), 2u);
}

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
    EXPECT_EQ(expected.find("Sales"), std::string::npos);

    // Each option lands on its own line, in the fixed order.
    for (int i = 0; i < DBOptionCount; ++i) {
        SCOPED_TRACE(i);
        auto& opts = World->Find("Sales")->Options;
        std::fill(std::begin(opts), std::end(opts), false);
        opts[i] = true;
        std::string t = Snap->BuildCreationTemplate();
        std::string line = std::string("N'") + DBOptionText(static_cast<DBOptionId>(i)) + "', N'true'";
        EXPECT_NE(t.find(line), std::string::npos);
        EXPECT_EQ(t.find("N'true'"), t.rfind("N'true'"));
        EXPECT_LT(t.find(line), t.find(std::string("N'") + DBOptionText(DBOptionId::CursorCloseOnCommit) + "'") + 1);
    }
}

TEST_F(SnapshotFixture, PlaceholdersAreFilledWithoutRegardToCase) {
    Snap->SetSourceDBName("Sales");
    std::string script = Snap->MakeCreationScript("Copy", Dir.File("Made"));
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("Made")));
    EXPECT_EQ(script.find("%database_"), std::string::npos);
    EXPECT_NE(script.find("FILENAME = N'" + Dir.File("Made") + "/Copy_Data.MDF'"), std::string::npos);
    EXPECT_NE(script.find("DROP DATABASE [Copy]"), std::string::npos);

    // Defaults: the snapshot name and the snapshot folder.
    EXPECT_EQ(Snap->FillPlaceholders("[%DATABASE_NAME%] %Database_FilePath%x", "", ""),
              "[quillmere_Sales] " + Dir.File("Snapshot") + "/x");
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("Snapshot")));
}

TEST_F(SnapshotFixture, PlaceholderValuesAreEscapedWhereTheyStand) {
    const std::string t =
        "N'%database_name%' [%database_name%] %database_name% N'%database_filepath%x' -- '%database_name%\r\n";
    EXPECT_EQ(Snap->FillPlaceholders(t, "O'Brien]x", "/tmp/it's"),
              "N'O''Brien]x' [O'Brien]]x] O'Brien]x N'/tmp/it''s/x' -- 'O'Brien]x\r\n");
}

TEST_F(SnapshotFixture, CreateSnapshotDBWithBlankScriptRunsTheFilledTemplateOnTheServer) {
    Snap->SetSourceDBName("Sales");
    ASSERT_TRUE(Snap->CreateSnapshotDB("  "));
    ASSERT_EQ(World->ServerExecuted.size(), 1u);
    EXPECT_EQ(World->ServerExecuted[0], Snap->DBCreationScript());
    EXPECT_EQ(Snap->DBCreationScript(), Snap->MakeCreationScript("quillmere_Sales", Dir.File("Snapshot")));
    EXPECT_TRUE(World->Log->Called("Databases.Refresh"));
    ASSERT_NE(Snap->Database(), nullptr);
    EXPECT_EQ(Snap->Database()->Name(), "quillmere_Sales");
    EXPECT_EQ(Snap->SnapshotDB(), Snap->Database());
    EXPECT_TRUE(Ev.Errors.empty());
}

TEST_F(SnapshotFixture, CreateSnapshotDBDropsAnExistingOneFirstAndStopsWhenTheDropFails) {
    Snap->SetSourceDBName("Sales");
    World->AddDatabase("quillmere_Sales");
    ASSERT_TRUE(Snap->CreateSnapshotDB("  CREATE DATABASE [quillmere_Sales]\r\n\r\n"));
    EXPECT_EQ(World->Log->CountOf("KillDatabase(quillmere_Sales)"), 1);
    EXPECT_EQ(Snap->DBCreationScript(), "CREATE DATABASE [quillmere_Sales]");

    World->Log->Failures["KillDatabase"] = "database in use";
    World->ServerExecuted.clear();
    EXPECT_FALSE(Snap->CreateSnapshotDB(""));
    EXPECT_TRUE(World->ServerExecuted.empty());
    EXPECT_EQ(Snap->DBCreationScript(), "");
    // The connection reports the failed drop, not the snapshot.
    EXPECT_TRUE(Ev.Errors.empty());
}

TEST_F(SnapshotFixture, CreateSnapshotDBFailureIsReported) {
    Snap->SetSourceDBName("Sales");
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
    World->OnServerExecute = nullptr;  // the script "runs" but creates nothing
    Snap->SetSourceDBName("Sales");
    EXPECT_FALSE(Snap->CreateSnapshotDB("CREATE DATABASE [quillmere_Sales]"));
    ASSERT_FALSE(Ev.Errors.empty());
    EXPECT_EQ(Ev.Errors.back().first, "Couldn't select database 'quillmere_Sales'");
}

TEST_F(SnapshotFixture, DropSnapshotDBDropsOnlyPrefixedNames) {
    Snap->SetSnapshotDBName("Sales");
    EXPECT_EQ(Snap->SnapshotDBName(), "Sales");
    EXPECT_FALSE(Snap->DropSnapshotDB());
    EXPECT_FALSE(World->Log->Called("KillDatabase"));
    EXPECT_NE(World->Find("Sales"), nullptr);

    World->AddDatabase("quillmere_Sales");
    Snap->SetSnapshotDBName("quillmere_Sales");
    World->Log->Calls.clear();
    EXPECT_TRUE(Snap->DropSnapshotDB());
    // Logged out and in again before the drop.
    std::vector<std::string> calls;
    for (auto& c : World->Log->Calls)
        if (c == "DisConnect" || c.rfind("Connect(", 0) == 0 || c.rfind("KillDatabase", 0) == 0) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"DisConnect", "Connect(srv,)", "KillDatabase(quillmere_Sales)"}));
    EXPECT_EQ(World->Find("quillmere_Sales"), nullptr);
    EXPECT_EQ(Snap->Database(), nullptr);
}

TEST_F(SnapshotFixture, DestructionDropsTheSnapshotDatabaseOnlyWithDropOnExit) {
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        World->AddDatabase("quillmere_X");
        {
            TSnapshot s(&Factory);
            s.Connection().Server = "srv";
            s.Connection().Connect();
            s.SetSnapshotDBName("quillmere_X");
            s.DropOnExit = drop;
        }
        EXPECT_EQ(World->Find("quillmere_X") == nullptr, drop);
        World->Databases.erase(std::remove_if(World->Databases.begin(), World->Databases.end(),
                                              [](auto& d) { return d->Name == "quillmere_X"; }),
                               World->Databases.end());
    }
}

TEST_F(SnapshotFixture, SaveToFileWritesTemplateAndBatchInOrder) {
    Snap->SetSourceDBName("Sales");
    ASSERT_TRUE(Snap->CreateSnapshotDB(""));
    TSQLScriptList batch;
    batch.Add("Orders", "CREATE TABLE Orders (a int)\r\nGO\r\n\r\n", TObjectKind::okTable);
    batch.Add("vOrders", "CREATE VIEW vOrders AS SELECT a FROM Orders\r\nGO\r\n\r\n", TObjectKind::okView);
    Snap->SetSyncBatch(&batch);
    Snap->SaveToFile(Dir.File("s.sss"));
    EXPECT_EQ(Ev.Processes, (std::vector<std::string>{"Orders", "vOrders"}));

    TSnapshotFile f = ReadSnapshotFile(Dir.File("s.sss"));
    EXPECT_EQ(f.Name, "Sales");
    EXPECT_EQ(f.DatabaseName, "Sales");
    EXPECT_EQ(f.Version, VersionText());
    EXPECT_TRUE(std::regex_match(f.DateTime, std::regex(R"(\d\d:\d\d:\d{4} \d\d:\d\d:\d\d)"))) << f.DateTime;
    EXPECT_EQ(f.DatabaseScript, Snap->CreationTemplate());
    ASSERT_EQ(f.Objects.size(), 2u);
    EXPECT_EQ(f.Objects[1].Name, "vOrders");
    EXPECT_EQ(f.Objects[1].Kind, TObjectKind::okView);
    EXPECT_EQ(f.Objects[1].Script, batch[1].Script);
}

TEST_F(SnapshotFixture, LoadFromFileRestoresWithRetriesIntoTheSnapshotDatabase) {
    TSnapshotFile f;
    f.DatabaseName = "Shop";
    f.DatabaseScript = "CREATE DATABASE [%database_name%] -- %database_filepath%\r\n";
    f.Objects = {{"V", TObjectKind::okView, "CREATE VIEW V\r\nGO"}, {"T", TObjectKind::okTable, "CREATE TABLE T"}};
    WriteSnapshotFile(Dir.File("s.sss"), f);

    EXPECT_TRUE(Snap->LoadFromFile(Dir.File("s.sss")));
    EXPECT_EQ(Snap->SourceDBName(), "Shop");
    EXPECT_EQ(Snap->SnapshotDBName(), "quillmere_Shop");
    EXPECT_EQ(Snap->DBCreationScript(), "CREATE DATABASE [quillmere_Shop] -- " + Dir.File("Snapshot") + "/");
    auto* db = World->Find("quillmere_Shop");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->Executed.size(), 2u);
    EXPECT_EQ(db->Executed[0], TSQLDatabase::FramedScript("CREATE VIEW V\r\nGO\r\n\r\n"));
    EXPECT_EQ(db->Executed[1], TSQLDatabase::FramedScript("CREATE TABLE T\r\n\r\n"));
    ASSERT_NE(Snap->RightSyncBatch(), nullptr);
    EXPECT_EQ(Snap->RightSyncBatch()->Count(), 2);
    EXPECT_EQ(Ev.Logs.back(), "All objects sync successfully!");
    // A restore says so; the words of a run stay for runs.
    EXPECT_NE(std::find(Ev.Logs.begin(), Ev.Logs.end(), "Restored 2 objects:"), Ev.Logs.end());
    Snap->SyncBatch()->Add("X", "CREATE X\r\n", TObjectKind::okTable);
    Snap->Execute();
    EXPECT_NE(std::find(Ev.Logs.begin(), Ev.Logs.end(), "Synchronized 1 objects:"), Ev.Logs.end());
}

TEST_F(SnapshotFixture, RestoreWhoseObjectsAllFailStillSucceeds) {
    TSnapshotFile f;
    f.DatabaseName = "Shop";
    f.DatabaseScript = "CREATE DATABASE [%database_name%]";
    f.Objects = {{"A", TObjectKind::okView, "FAIL a"}, {"B", TObjectKind::okUDF, "FAIL b"}};
    WriteSnapshotFile(Dir.File("s.sss"), f);
    TSQLScriptList mine;
    mine.Add("stale", "x", TObjectKind::okTable);
    Snap->SetSyncBatch(&mine);
    EXPECT_TRUE(Snap->LoadFromFile(Dir.File("s.sss")));
    EXPECT_NE(World->Find("quillmere_Shop"), nullptr);
    std::vector<std::string> tail(Ev.Logs.end() - 3, Ev.Logs.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Couldn't synchronize 2 object(s):", "\tA", "\tB"}));
    // The caller's batch was cleared and refilled; it holds the failures.
    ASSERT_EQ(mine.Count(), 2);
    EXPECT_EQ(mine[0].Name, "A");
}

TEST_F(SnapshotFixture, BadFileFailsBeforeAnythingReachesTheServer) {
    CompressToFile("<xml><Snapshot><Database Name=\"Shop\"><Script>CREATE</Script></Database></Snapshot></xml>",
                   Dir.File("bad.sss"));
    EXPECT_THROW(Snap->LoadFromFile(Dir.File("bad.sss")), ESnapshotError);
    WriteFile(Dir.File("junk.sss"), "junk");
    EXPECT_THROW(Snap->LoadFromFile(Dir.File("junk.sss")), ESnapshotError);
    EXPECT_TRUE(World->ServerExecuted.empty());
    EXPECT_FALSE(World->Log->Called("KillDatabase"));
    EXPECT_EQ(Snap->SourceDBName(), "");
}

TEST_F(SnapshotFixture, LoadFromFileReturnsFalseWhenTheDatabaseCannotBeCreated) {
    TSnapshotFile f;
    f.DatabaseName = "Shop";
    f.DatabaseScript = "FAIL";
    f.Objects = {{"A", TObjectKind::okView, "x"}};
    WriteSnapshotFile(Dir.File("s.sss"), f);
    EXPECT_FALSE(Snap->LoadFromFile(Dir.File("s.sss")));
    EXPECT_EQ(Ev.Errors.back().first, "Couldn't script source database");
    EXPECT_TRUE(Ev.Logs.empty());
}
