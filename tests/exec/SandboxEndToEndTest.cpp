// The executor and the snapshot component on the embedded server, with the
// sample database SalesV2 copied into scratch folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "engine/exec/Snapshot.h"
#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/server/SQLConnect.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using qm::testing::ReadFile;
using qm::testing::TTempDir;
using qm::testing::WriteFile;

namespace {

// End-to-end tests that run the executor and the snapshot component against a sandbox server,
// whose databases live as script files in a temporary folder. SetUp copies the sample database
// into "src" and leaves "dst" empty, and Server turns either folder into the server address the
// connection takes. ScriptAll captures the whole schema as one map keyed by kind and name, so a
// state before and after can be compared as a single value, and RowsInFile counts rows straight
// from the saved file. Recorded gathers the log and error callbacks, so tests can check the
// component's messages and print the first error when a step fails.
constexpr int64_t TableWord = 0x1BC12014;
constexpr int64_t ModuleWord = ScriptFlag::PrimaryObject;

const std::filesystem::path Samples = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "samples" / "sandbox";

// The lambdas capture this, so a Recorded must stay alive as long as the component it is attached
// to can still call them.
struct Recorded {
    std::vector<std::string> Logs;
    std::vector<std::pair<std::string, std::string>> Errors;
    void Attach(TSQLBaseClass& c) {
        c.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Logs.push_back(m);
        };
        c.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Errors.push_back({p, s});
        };
    }
};

// Every user object of a database by kind and name, scripted with the
// comparison words.
std::map<std::pair<int, std::string>, std::string> ScriptAll(IDatabase& Db) {
    std::map<std::pair<int, std::string>, std::string> out;
    auto& tables = Db.Tables();
    // Refreshed before reading, so that objects made or dropped since the last read are counted.
    tables.Refresh();
    // Collection items are numbered from 1, so the loop runs from 1 to Count inclusive.
    for (int i = 1; i <= tables.Count(); ++i) {
        auto t = tables.Item(i);
        // Tables take kind 0; system objects are skipped on both sides of every comparison.
        if (!t->SystemObject()) out[{0, t->Name()}] = t->Script(TableWord, "", "", 0);
    }
    // Views, procedures and functions take kinds 1, 2 and 3 in this order, which matches the
    // TObjectKind numbers the second test casts these keys to.
    ICollection<IProgrammable>* modules[] = {&Db.Views(), &Db.StoredProcedures(), &Db.UserDefinedFunctions()};
    for (int k = 0; k < 3; ++k) {
        modules[k]->Refresh();
        for (int i = 1; i <= modules[k]->Count(); ++i) {
            auto m = modules[k]->Item(i);
            if (!m->SystemObject()) out[{k + 1, m->Name()}] = m->Script(ModuleWord, "", 0);
        }
    }
    return out;
}

// Rows of a table as a sandbox database file keeps them: one INSERT line each.
int RowsInFile(const std::filesystem::path& File, const std::string& Table) {
    std::string text = ReadFile(File.string());
    const std::string needle = "INSERT INTO [dbo].[" + Table + "] (";
    int n = 0;
    // The search resumes one byte after each hit, so every INSERT line for the table is counted
    // once.
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

class SandboxEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so no test runs without the sample.
        if (!std::filesystem::exists(Samples / "SalesV2.sql")) GTEST_SKIP() << "no sample database SalesV2";
        std::filesystem::create_directories(Dir.Path / "src");
        std::filesystem::create_directories(Dir.Path / "dst");
        std::filesystem::copy_file(Samples / "SalesV2.sql", Dir.Path / "src" / "SalesV2.sql");
    }
    // For example Server("src") gives "sandbox:" followed by the full path of the src folder in
    // the scratch directory.
    std::string Server(const char* Folder) const { return "sandbox:" + (Dir.Path / Folder).string(); }
    TTempDir Dir;
};

}  // namespace

TEST_F(SandboxEndToEnd, HalfFailingEntryLeavesNoTraceAndTheRestCommits) {
    TSQLConnect connect;
    connect.Server = Server("src");
    connect.Connect();
    ASSERT_TRUE(connect.Connected());
    auto db = connect.Connection()->Databases().Item("SalesV2");
    const auto before = ScriptAll(*db);
    const auto file = Dir.Path / "src" / "SalesV2.sql";
    // Row counts are taken before the batch, so the INSERT and DELETE inside the failing entry can
    // later be shown undone.
    const int customers = RowsInFile(file, "Customers"), lines = RowsInFile(file, "OrderLines");
    ASSERT_GT(customers, 0);
    ASSERT_GT(lines, 0);

    // The entry Broken holds four GO-separated statements; only the last fails, on a missing
    // table, so the three before it must be undone with it.
    TSQLScriptList batch;
    batch.Add(
        "Broken",
        "CREATE TABLE [dbo].[Trace] ([a] [int] NULL)\r\nGO\r\n"
        "INSERT INTO [dbo].[Customers] ([Name], [CreatedAt], [IsActive]) VALUES ('Half Way', '2004-01-01', 1)\r\nGO\r\n"
        "DELETE FROM [dbo].[OrderLines]\r\nGO\r\n"
        "SELECT * FROM [dbo].[NoSuchTable]\r\nGO\r\n\r\n",
        TObjectKind::okTable);
    batch.Add("Kept", "CREATE TABLE [dbo].[Kept] ([a] [int] NULL)\r\nGO\r\n\r\n", TObjectKind::okTable);
    TSQLDatabase exec;
    Recorded ev;
    ev.Attach(exec);
    exec.SetDatabase(db);
    exec.SetSyncBatch(&batch);
    exec.Execute();

    // After Execute the batch keeps only the entries that failed; Kept committed and was removed.
    ASSERT_EQ(batch.Count(), 1);
    EXPECT_EQ(batch[0].Name, "Broken");
    ASSERT_GE(ev.Logs.size(), 2u);
    // The summary header is the second-to-last log line, with one line after it.
    EXPECT_EQ(ev.Logs[ev.Logs.size() - 2], "Couldn't synchronize 1 object(s):");

    auto after = ScriptAll(*db);
    ASSERT_EQ(after.count({0, "Kept"}), 1u);
    // With Kept removed, the rest of the schema must equal the state before, which proves the
    // CREATE TABLE inside Broken left nothing.
    after.erase({0, "Kept"});
    EXPECT_EQ(after, before);
    EXPECT_THROW(db->Tables().Item("Trace"), EServerError);
    // Disconnected before the file is read, so the checks below see the database as the server
    // saved it.
    connect.Disconnect();

    // The database as saved after the committed entry: same rows, no Trace.
    EXPECT_EQ(RowsInFile(file, "Customers"), customers);
    EXPECT_EQ(RowsInFile(file, "OrderLines"), lines);
    EXPECT_EQ(ReadFile(file.string()).find("[Trace]"), std::string::npos);
    EXPECT_NE(ReadFile(file.string()).find("[Kept]"), std::string::npos);
    // A new connection loads the database from the file again, so these checks see the saved state
    // rather than the one held in memory.
    TSQLConnect again;
    again.Server = Server("src");
    again.Connect();
    auto reread = again.Connection()->Databases().Item("SalesV2");
    EXPECT_THROW(reread->Tables().Item("Trace"), EServerError);
    EXPECT_NO_THROW(reread->Tables().Item("Kept"));
}

TEST_F(SandboxEndToEnd, SnapshotOfSalesV2RestoresOnAnotherServerEqual) {
    const std::string file = Dir.File("SalesV2.sss");
    std::map<std::pair<int, std::string>, std::string> source;
    std::string scratch;
    {
        TSnapshot snap;
        Recorded ev;
        ev.Attach(snap);
        snap.SnapshotFolder = Dir.File("Snapshot");
        snap.Connection().Server = Server("src");
        snap.Connection().Connect();
        snap.SetSourceDBName("SalesV2");
        ASSERT_EQ(snap.SourceDBName(), "SalesV2");
        // The stream prints the text of the first error, if any, when creation fails.
        ASSERT_TRUE(snap.CreateSnapshotDB("")) << (ev.Errors.empty() ? "" : ev.Errors[0].second);
        // The prefix, the source's name and a unique suffix.
        EXPECT_TRUE(std::regex_match(snap.SnapshotDBName(), std::regex("quillmere_SalesV2_[0-9a-f]{6}")))
            << snap.SnapshotDBName();
        scratch = snap.SnapshotDBName();
        ASSERT_NE(snap.Database(), nullptr);
        // The creation template keeps the placeholder that a restore fills in with the new
        // database name.
        EXPECT_NE(snap.CreationTemplate().find("%database_name%"), std::string::npos);

        auto src = snap.Connection().Connection()->Databases().Item("SalesV2");
        source = ScriptAll(*src);
        // At least ten objects, so that the ordering check below has pairs to test.
        ASSERT_GE(source.size(), 10u);
        // Modules first, then tables: every view comes before its tables.
        TSQLScriptList batch;
        // Kinds run 1, 2, 3 and then 0, so the saved list starts with views whose tables do not
        // yet exist, and a restore cannot succeed by running the list in order.
        for (int kind : {1, 2, 3, 0})
            for (auto& [key, script] : source)
                if (key.first == kind) batch.Add(key.second, script, static_cast<TObjectKind>(kind));
        snap.SetSyncBatch(&batch);
        snap.SaveToFile(file);
        // The scratch database is dropped at once; the saved file must be enough for the restore.
        EXPECT_TRUE(snap.DropSnapshotDB());
        EXPECT_FALSE(snap.Connection().DatabaseExists(scratch));
        snap.Connection().Disconnect();
    }

    // The file is read back on its own, outside any component, to check what SaveToFile kept.
    TSnapshotFile stored = ReadSnapshotFile(file);
    ASSERT_EQ(stored.Objects.size(), source.size());
    // The first object stored is a view, so the file keeps the batch order as given.
    EXPECT_EQ(stored.Objects.front().Kind, TObjectKind::okView);

    TSnapshot restore;
    Recorded ev;
    ev.Attach(restore);
    restore.SnapshotFolder = Dir.File("Snapshot2");
    restore.Connection().Server = Server("dst");
    restore.Connection().Connect();
    ASSERT_TRUE(restore.LoadFromFile(file)) << (ev.Errors.empty() ? "" : ev.Errors[0].second);
    ASSERT_FALSE(ev.Logs.empty());
    EXPECT_EQ(ev.Logs.back(), "Restored all " + std::to_string(source.size()) + " objects of the snapshot.");
    EXPECT_EQ(restore.LastRestore().Restored, static_cast<int>(source.size()));
    EXPECT_TRUE(restore.LastRestore().Complete());
    EXPECT_EQ(restore.SourceDBName(), "SalesV2");
    ASSERT_NE(restore.Database(), nullptr);
    EXPECT_EQ(restore.Database()->Name(), restore.SnapshotDBName());
    // The restore makes its own scratch database under a fresh suffix.
    EXPECT_NE(restore.SnapshotDBName(), scratch);

    // The retries put every table before the views that read it.
    const TSQLScriptList& order = *restore.RightSyncBatch();
    ASSERT_EQ(order.Count(), static_cast<int>(source.size()));
    int checked = 0;
    for (int v = 0; v < order.Count(); ++v) {
        if (order[v].Kind != TObjectKind::okView) continue;
        for (int t = 0; t < order.Count(); ++t) {
            if (order[t].Kind != TObjectKind::okTable) continue;
            // Table names are used as whole-word patterns, so a table "Order" would not match a
            // view that reads only "Orders".
            if (!std::regex_search(order[v].Script, std::regex("\\b" + order[t].Name + "\\b"))) continue;
            EXPECT_LT(t, v) << order[v].Name << " reads " << order[t].Name;
            ++checked;
        }
    }
    // Guards against a pass with no view-table pair checked at all.
    EXPECT_GT(checked, 0);

    auto restored = ScriptAll(*restore.Database());
    EXPECT_EQ(restored.size(), source.size());
    for (auto& [key, script] : source) {
        SCOPED_TRACE(key.second);
        ASSERT_EQ(restored.count(key), 1u);
        // Scripts must match exactly, not only by name.
        EXPECT_EQ(restored[key], script);
    }

    // Same collation and options as the source.
    TSQLConnect src;
    src.Server = Server("src");
    src.Connect();
    auto sales = src.Connection()->Databases().Item("SalesV2");
    EXPECT_EQ(restore.Database()->Collation(), sales->Collation());
    // Every database option is compared by index and named on failure.
    for (int i = 0; i < DBOptionCount; ++i)
        EXPECT_EQ(restore.Database()->DBOption().Get(static_cast<DBOptionId>(i)),
                  sales->DBOption().Get(static_cast<DBOptionId>(i)))
            << DBOptionText(static_cast<DBOptionId>(i));
}

TEST_F(SandboxEndToEnd, RestoredDatabaseGoesWithTheComponent) {
    TSnapshotFile f;
    f.DatabaseName = "Tiny";
    // A creation script with only a collation and no options.
    f.DatabaseScript = CreationTemplateText({"SQL_Latin1_General_CP1_CI_AS", {}});
    // The view comes before the table it reads, so the load must retry it.
    f.Objects = {{"vT", TObjectKind::okView, "CREATE VIEW dbo.vT AS SELECT a FROM dbo.T\r\nGO\r\n"},
                 {"T", TObjectKind::okTable, "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n"}};
    WriteSnapshotFile(Dir.File("tiny.sss"), f);
    std::string scratch;
    {
        TSnapshot restore;
        restore.SnapshotFolder = Dir.File("Snapshot");
        restore.Connection().Server = Server("dst");
        restore.Connection().Connect();
        ASSERT_TRUE(restore.LoadFromFile(Dir.File("tiny.sss")));
        // Nothing is left in the batch, so the view and the table were both created.
        EXPECT_EQ(restore.SyncBatch()->Count(), 0);
        scratch = restore.SnapshotDBName();
        restore.Connection().Disconnect();  // the component logs in again to drop it
    }
    TSQLConnect check;
    check.Server = Server("dst");
    check.Connect();
    // The scratch database was dropped when the component went out of scope.
    EXPECT_FALSE(check.DatabaseExists(scratch));
    // Its files went with it, and so did the folder made for them.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Snapshot")));
}
