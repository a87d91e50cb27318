/*
 * Exercises the per-kind script generators against two fake databases. Each test makes a generator
 * for one object kind, binds it to the fixture's source and destination, gives it a compare list
 * of entries and a script list, runs GenerateScript, then checks the fragments appended, the
 * OnGenerateScript calls and the progress and process events. Source objects are filed under exact
 * flag words with a default of "wrong flags", so a fragment shows which word the generator asked
 * for. Make has to run before Entries, because Entries gives its list to the generator that Make
 * created.
 */
#include <stdexcept>

#include "engine/server/scripting/SqlText.h"
#include "engine/sync/SQLDBOSync.h"
#include "engine/sync/SQLTablesSync.h"
#include "tests/compsync/CompSyncFixture.h"

using namespace qm;
using namespace qm::test;

namespace {

// Gen is replaced by each Make, so looping tests get a fresh generator and recording hook on every
// case. Scripts and Hooked belong to the fixture and keep what earlier runs put in them until a
// test clears them.
struct Generating : TwoDatabases {
    std::unique_ptr<TSQLDBOSync> Gen;
    TSQLScriptList Scripts;
    // Filled in the order the generator calls its hook, with each script as the hook received it.
    std::vector<std::string> Hooked;  // "type|name|script"

    // Creates the generator, binds it to the two databases, points its output at Scripts and
    // installs the recording hook; a test may overwrite OnGenerateScript afterwards.
    void Make(TObjectKind kind) {
        Gen = MakeGenerator(kind);
        Bind(*Gen);
        Gen->SetScriptList(&Scripts);
        // The recording hook leaves the script as it is, so it never changes the fragment that
        // reaches Scripts.
        Gen->OnGenerateScript = [this](TSQLBaseClass*, const std::string& type, const std::string& name,
                                       std::string& script) {
            Hooked.push_back(type + "|" + name + "|" + script);
        };
    }
    // Copies the name, Equal, Sync and SystemObject fields of each entry into a new list and gives
    // the generator ownership of it, replacing any list it had; Gen must already exist.
    void Entries(std::vector<TCompare> entries) {
        auto list = std::make_unique<TDBOCompareList>();
        for (auto& e : entries) list->Add(e.SrcName, e.DstName, e.Equal, e.Sync, e.SystemObject);
        Gen->SetCmpList(std::move(list));
    }
};

// Flags the source is expected to be asked for on top of the object's own word: each case's text
// is filed under a word with these added, so a request without them would get "wrong flags".
constexpr int64_t DropsAndTest = ScriptFlag::Drops | ScriptFlag::IncludeIfNotExists;

}  // namespace

// A new generator of each kind reports that kind and its hook word, and starts with no sync word,
// the scripter on, drops off, an empty compare list and no script list.
TEST_F(Generating, GeneratorsHaveTheirKinds) {
    const std::pair<TObjectKind, const char*> kinds[] = {{TObjectKind::okTable, "Table"},
                                                         {TObjectKind::okView, "View"},
                                                         {TObjectKind::okStoredProc, "StoredProc"},
                                                         {TObjectKind::okUDF, "UDF"}};
    for (auto [kind, word] : kinds) {
        auto g = MakeGenerator(kind);
        EXPECT_EQ(g->Kind(), kind);
        EXPECT_EQ(KindHookWord(g->Kind()), word);
        EXPECT_EQ(g->SyncType, 0);
        EXPECT_TRUE(g->ScripterOn);
        EXPECT_FALSE(g->DropObject);
        EXPECT_EQ(g->CmpList().Count(), 0);
        EXPECT_EQ(g->ScriptList(), nullptr);
    }
    // Only the table generator is checked to be a TSQLTablesSync; the temporary generator lives
    // until the end of the full expression, after the comparison.
    EXPECT_NE(dynamic_cast<TSQLTablesSync*>(MakeGenerator(TObjectKind::okTable).get()), nullptr);
}

// Each case files the source text under the one word the generator should request and the
// destination's permissions under ObjectPermissions. The fragment is the trimmed source text, then
// the trimmed permissions when they are used, each followed by CRLF CRLF, and an empty string when
// both are blank.
TEST_F(Generating, ObjectFragments) {
    struct Case {
        const char* What;
        TObjectKind Kind;
        bool UseDestPermissions;
        bool InDest;
        std::string SrcText;   // for SyncType | Drops | existence test (permissions removed with dest permissions)
        std::string DstPerms;  // the destination's ObjectPermissions script
        std::string Expected;
    };
    const std::string view =
        "\r\n  if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V]') and OBJECTPROPERTY(id, "
        "N'IsView') = 1)\r\n"
        "drop view [dbo].[V]\r\nGO\r\n\r\nCREATE VIEW [dbo].[V] AS SELECT 1 AS one\r\nGO\r\n\r\n\r\n";
    // Strips the four leading characters "\r\n  " and the six trailing ones "\r\n\r\n\r\n": for a
    // text of length n, substr(4, n - 10) keeps the middle, which is what trimming yields.
    const std::string viewTrimmed = view.substr(4, view.size() - 10);
    // Destination permissions are used only when UseDestPermissions is set and the entry names a
    // destination object. In the first case the GRANT is left out because UseDestPermissions is
    // off, and in the last case a blank text still gives one entry, with an empty script.
    const std::vector<Case> cases = {
        {"view, source text trimmed", TObjectKind::okView, false, true, view, "GRANT SELECT ON [V] TO public",
         viewTrimmed + "\r\n\r\n"},
        {"procedure new to the destination", TObjectKind::okStoredProc, false, false, "CREATE PROC p AS RETURN\r\nGO",
         "", "CREATE PROC p AS RETURN\r\nGO\r\n\r\n"},
        {"dest permissions appended", TObjectKind::okUDF, true, true, " CREATE FUNCTION f() ... GO ",
         "\r\nGRANT EXECUTE ON [dbo].[f] TO [web]\r\nGO\r\n",
         "CREATE FUNCTION f() ... GO\r\n\r\nGRANT EXECUTE ON [dbo].[f] TO [web]\r\nGO\r\n\r\n"},
        {"dest permissions, object new to the destination", TObjectKind::okView, true, false, "CREATE VIEW v", "GRANT",
         "CREATE VIEW v\r\n\r\n"},
        {"dest permissions, empty source text", TObjectKind::okStoredProc, true, true, "  ", "GRANT EXECUTE",
         "GRANT EXECUTE\r\n\r\n"},
        {"nothing scripted", TObjectKind::okView, false, true, "\r\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const int64_t syncType =
            ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions | ScriptFlag::DatabasePermissions;
        // With destination permissions the source is asked for its primary object alone, with
        // drops and the existence test, instead of the whole sync word.
        const int64_t srcType =
            c.UseDestPermissions ? (ScriptFlag::PrimaryObject | DropsAndTest) : (syncType | DropsAndTest);
        // The destination object is filed as "OBJ" while the entry names "obj", so the generator
        // must find it without regard to case.
        auto& s = Add(Src, c.Kind, "obj", "wrong flags");
        s.Scripts.ByFlags[{srcType, Script2Flag::AnsiFile}] = c.SrcText;
        if (c.InDest) {
            auto& d = Add(Dst, c.Kind, "OBJ", "wrong flags");
            d.Scripts.ByFlags[{ScriptFlag::ObjectPermissions, Script2Flag::AnsiFile}] = c.DstPerms;
        }
        Make(c.Kind);
        Gen->SyncType = syncType;
        // The second word plays no part for these kinds.
        Gen->SyncType2 = Script2Flag::NoCollation;
        Gen->UseDestPermissions = c.UseDestPermissions;
        // An object new to the destination gets an entry without a destination name, so no
        // destination permissions are looked up.
        Entries({{"obj", c.InDest ? "obj" : "", false, true, false}});
        Scripts.Clear();
        Gen->GenerateScript();
        ASSERT_EQ(Scripts.Count(), 1);
        EXPECT_EQ(Scripts[0].Name, "obj");
        EXPECT_EQ(Scripts[0].Kind, c.Kind);
        EXPECT_EQ(Scripts[0].Script, c.Expected);
        // Emptied so that the next case, possibly of another kind, starts with only its own
        // objects.
        Src.OfKind(c.Kind).clear();
        Dst.OfKind(c.Kind).clear();
    }
}

// A destination-only entry gives the destination's drop text when DropObject is on and an empty
// fragment otherwise, and a system source object gives an empty fragment. The hook runs once per
// entry and may replace the fragment; with the scripter off the hook is not called and the drop
// text stays, even though the hook would have filled it.
TEST_F(Generating, EntriesWithoutASourceObject) {
    struct Case {
        const char* What;
        TCompare Entry;
        bool DropObject;
        bool ScripterOn;
        bool HookFills;
        std::string Expected;
        int HookCalls;
    };
    const std::string dropP =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[P]') and OBJECTPROPERTY(id, "
        "N'IsProcedure') = 1)\r\n"
        "drop procedure [dbo].[P]\r\nGO\r\n\r\n";
    const std::vector<Case> cases = {
        {"destination only, drop on", {"", "P", false, true, false}, true, true, false, dropP, 1},
        {"destination only, drop off", {"", "P", false, true, false}, false, true, false, "", 1},
        {"destination only, drop off, hook gives a script",
         {"", "P", false, true, false},
         false,
         true,
         true,
         "from hook",
         1},
        {"destination only, scripter off", {"", "P", false, true, false}, true, false, true, dropP, 0},
        {"system source object", {"sp_sys", "sp_sys", false, true, true}, false, true, false, "", 1},
    };
    // The only source object; entries naming "P" find no source and take the destination-only
    // path.
    Src.AddProcedure("sp_sys", "CREATE PROC sp_sys", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Make(TObjectKind::okStoredProc);
        Gen->DropObject = c.DropObject;
        Gen->ScripterOn = c.ScripterOn;
        int calls = 0;
        // Checks that the hook is called by the generator, with the kind's hook word and the
        // source name, or with the destination name when the source name is empty.
        Gen->OnGenerateScript = [&](TSQLBaseClass* sender, const std::string& type, const std::string& name,
                                    std::string& s) {
            ++calls;
            EXPECT_EQ(sender, Gen.get());
            EXPECT_EQ(type, "StoredProc");
            EXPECT_EQ(name, c.Entry.SrcName.empty() ? c.Entry.DstName : c.Entry.SrcName);
            if (c.HookFills) s = "from hook";
        };
        Entries({c.Entry});
        Scripts.Clear();
        Gen->GenerateScript();
        ASSERT_EQ(Scripts.Count(), 1);
        EXPECT_EQ(Scripts[0].Script, c.Expected);
        EXPECT_EQ(calls, c.HookCalls);
    }
    // None of the cases asks the source database for a procedure's script, not even for the system
    // procedure.
    EXPECT_FALSE(World->Log->Called("StoredProcedure.Script"));
}

// Every entry is reported to Process, marked or not, but only "b", marked for sync, gives a
// fragment; "a" is equal and unmarked, and "c" is an unmarked destination-only entry. Three
// entries report progress 0, 50 and 100, then 0.
TEST_F(Generating, UnmarkedEntriesAreReportedButSkipped) {
    Src.AddView("a", "CREATE VIEW a");
    Src.AddView("b", "CREATE VIEW b");
    Make(TObjectKind::okView);
    Entries({{"a", "a", true, false, false}, {"b", "", false, true, false}, {"", "c", false, false, false}});
    Gen->GenerateScript();
    EXPECT_EQ(Ev.Process, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Ev.Progress, (std::vector<int>{0, 50, 100, 0}));
    ASSERT_EQ(Scripts.Count(), 1);
    EXPECT_EQ(Scripts[0].Name, "b");
    EXPECT_EQ(Hooked, (std::vector<std::string>{"View|b|CREATE VIEW b\r\n\r\n"}));
}

// With no entries only the starting progress of 0 is reported.
TEST_F(Generating, EmptyListReportsProgressOnce) {
    Make(TObjectKind::okUDF);
    Gen->GenerateScript();
    EXPECT_EQ(Scripts.Count(), 0);
    EXPECT_EQ(Ev.Progress, (std::vector<int>{0}));
}

// With no script list set, a run creates one that the generator owns. A list handed in through
// SetScriptList collects fragments across runs and stays usable after the generator is destroyed:
// one earlier item plus two runs gives three.
TEST_F(Generating, ScriptListOwnership) {
    Src.AddFunction("f", "CREATE FUNCTION f");
    auto gen = std::make_unique<TSQLUDFSync>();
    Bind(*gen);
    // Unset at the start of a run: the generator makes its own.
    auto list = std::make_unique<TDBOCompareList>();
    list->Add("f", "", false, true, false);
    gen->SetCmpList(std::move(list));
    gen->GenerateScript();
    ASSERT_NE(gen->ScriptList(), nullptr);
    EXPECT_EQ(gen->ScriptList()->Count(), 1);
    // Fragments are appended; a list handed in stays the caller's.
    auto own = std::make_unique<TSQLScriptList>();
    own->Add("earlier", "x", TObjectKind::okTable);
    gen->SetScriptList(own.get());
    gen->GenerateScript();
    gen->GenerateScript();
    // Destroying the generator before reading own shows that it does not free a list it was
    // handed.
    gen.reset();
    ASSERT_EQ(own->Count(), 3);
    EXPECT_EQ((*own)[2].Script, "CREATE FUNCTION f\r\n\r\n");
}

// An exception from OnGenerateScript leaves GenerateScript and stops the run, so neither entry
// gets a fragment.
TEST_F(Generating, HookExceptionEndsTheRun) {
    Src.AddView("a", "A");
    Src.AddView("b", "B");
    Make(TObjectKind::okView);
    Gen->OnGenerateScript = [](TSQLBaseClass*, const std::string&, const std::string&, std::string&) {
        throw std::runtime_error("macro failed");
    };
    Entries({{"a", "", false, true, false}, {"b", "", false, true, false}});
    EXPECT_THROW(Gen->GenerateScript(), std::runtime_error);
    EXPECT_EQ(Scripts.Count(), 0);
}
