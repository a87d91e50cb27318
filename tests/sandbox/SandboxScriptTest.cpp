// Every object of both sample databases, scripted with every flag word the
// program uses, runs on a fresh sandbox database and scripts back to the same text.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/sandbox/SandboxFixture.h"

namespace qm::testing {
namespace {

constexpr int64_t kTableDefault = 0x1BC12014;
const std::string kSamples[] = {"SalesV1", "SalesV2"};

struct TWordCase {
    const char* Label;
    int64_t Word;
};

const TWordCase kTableWords[] = {
    {"default compare word", kTableDefault},
    {"CREATE TABLE without DRI (516)", 516},
    {"Drops alone", ScriptFlag::Drops},
    {"default word without PrimaryObject", kTableDefault & ~ScriptFlag::PrimaryObject},
    {"ObjectPermissions alone", ScriptFlag::ObjectPermissions},
};

const TWordCase kModuleWords[] = {
    {"0", 0},
    {"4097", ScriptFlag::Drops | ScriptFlag::IncludeIfNotExists},
    {"ObjectPermissions alone", ScriptFlag::ObjectPermissions},
};

class SandboxScriptTest : public ::testing::Test {
protected:
    // The sample, opened from a copy so that the source tree stays untouched.
    struct TSource {
        TSandbox Box;
        std::shared_ptr<IDatabase> Db;
        explicit TSource(const std::string& name) : Box({{name, SampleFile(name)}}), Db(Box.Db(name)) {}
    };

    static std::string TableScript(IDatabase& db, const std::string& t, int64_t word) {
        return db.Tables().Item(t)->Script(word, "", "", 0);
    }

    // Creates table t in dst with the tables its foreign keys need, once each.
    static void CreateTable(IDatabase& src, IDatabase& dst, const std::string& t, std::set<std::string>& made,
                            int64_t word = kTableDefault) {
        if (!made.insert(t).second) return;
        // the referenced tables first: read them from the source's FK statements
        const std::string fks = TableScript(src, t, ScriptFlag::DRI_ForeignKeys);
        for (size_t p = fks.find("REFERENCES [dbo].["); p != std::string::npos;
             p = fks.find("REFERENCES [dbo].[", p + 1)) {
            const size_t b = p + 18, e = fks.find(']', b);
            const std::string ref = fks.substr(b, e - b);
            if (ref != t) CreateTable(src, dst, ref, made);
        }
        dst.ExecuteImmediate(TableScript(src, t, word), ExecMode::StopOnError);
    }

    static void CreateModule(IDatabase& src, IDatabase& dst, ICollection<IProgrammable>& kind, const std::string& m,
                             std::set<std::string>& made) {
        if (!made.insert(m).second) return;
        const std::string text = kind.Item(m)->Script(0, "", 0);
        for (const auto& ref : sandbox::ReadObjectNames(text)) {
            for (auto* c : {&src.Views(), &src.UserDefinedFunctions()})
                for (int i = 1; i <= c->Count(); ++i)
                    if (c->Item(i)->Name() == ref && !c->Item(i)->SystemObject()) CreateModule(src, dst, *c, ref, made);
        }
        dst.ExecuteImmediate(text, ExecMode::StopOnError);
    }

    // A fresh database holding every user table of the source.
    static void CreateAllTables(IDatabase& src, IDatabase& dst) {
        std::set<std::string> made;
        for (int i = 1; i <= src.Tables().Count(); ++i)
            if (!src.Tables().Item(i)->SystemObject()) CreateTable(src, dst, src.Tables().Item(i)->Name(), made);
    }
};

TEST_F(SandboxScriptTest, TablesRescriptTheSameForEveryWord) {
    for (const auto& sample : kSamples) {
        TSource src(sample);
        auto& tables = src.Db->Tables();
        int checked = 0;
        for (int i = 1; i <= tables.Count(); ++i) {
            if (tables.Item(i)->SystemObject()) continue;
            const std::string t = tables.Item(i)->Name();
            for (const auto& w : kTableWords) {
                SCOPED_TRACE(sample + "." + t + " with " + w.Label);
                TSandbox dst;
                dst.CreateDb("Fresh");
                auto fresh = dst.Db("Fresh");
                std::set<std::string> made;
                const std::string script = TableScript(*src.Db, t, w.Word);
                if (w.Word == ScriptFlag::Drops) {
                    fresh->ExecuteImmediate(script, ExecMode::StopOnError);  // inert without the table
                    CreateTable(*src.Db, *fresh, t, made, 516);
                    fresh->ExecuteImmediate(script, ExecMode::StopOnError);
                    EXPECT_NE(ErrorOf([&] { fresh->Tables().Item(t); }), "") << "the drop left the table";
                    continue;
                }
                if (!(w.Word & ScriptFlag::PrimaryObject)) CreateTable(*src.Db, *fresh, t, made, 516);
                // tables the foreign keys reference must exist before the script
                std::set<std::string> deps = made;
                const std::string fks = TableScript(*src.Db, t, ScriptFlag::DRI_ForeignKeys);
                for (size_t p = fks.find("REFERENCES [dbo].["); p != std::string::npos;
                     p = fks.find("REFERENCES [dbo].[", p + 1)) {
                    const size_t b = p + 18, e = fks.find(']', b);
                    const std::string ref = fks.substr(b, e - b);
                    if (ref != t) CreateTable(*src.Db, *fresh, ref, deps);
                }
                ASSERT_EQ(ErrorOf([&] { fresh->ExecuteImmediate(script, ExecMode::StopOnError); }), "");
                EXPECT_EQ(TableScript(*fresh, t, w.Word), script);
                ++checked;
            }
        }
        EXPECT_GE(checked, 20);
    }
}

TEST_F(SandboxScriptTest, ModulesRescriptTheSameForEveryWord) {
    for (const auto& sample : kSamples) {
        TSource src(sample);
        for (auto* kindOf : {+[](IDatabase& d) -> ICollection<IProgrammable>& { return d.Views(); },
                             +[](IDatabase& d) -> ICollection<IProgrammable>& { return d.StoredProcedures(); },
                             +[](IDatabase& d) -> ICollection<IProgrammable>& {
                                 return d.UserDefinedFunctions();
                             }}) {
            auto& kind = kindOf(*src.Db);
            for (int i = 1; i <= kind.Count(); ++i) {
                if (kind.Item(i)->SystemObject()) continue;
                const std::string m = kind.Item(i)->Name();
                for (const auto& w : kModuleWords) {
                    SCOPED_TRACE(sample + "." + m + " with word " + w.Label);
                    TSandbox dst;
                    dst.CreateDb("Fresh");
                    auto fresh = dst.Db("Fresh");
                    CreateAllTables(*src.Db, *fresh);
                    std::set<std::string> made;
                    const std::string script = kind.Item(m)->Script(w.Word, "", 0);
                    if (w.Word == ScriptFlag::ObjectPermissions)
                        CreateModule(*src.Db, *fresh, kind, m, made);
                    else
                        made.insert(m);
                    for (const auto& ref : sandbox::ReadObjectNames(script))
                        for (auto* c : {&src.Db->Views(), &src.Db->UserDefinedFunctions()})
                            for (int k = 1; k <= c->Count(); ++k)
                                if (c->Item(k)->Name() == ref && ref != m) CreateModule(*src.Db, *fresh, *c, ref, made);
                    ASSERT_EQ(ErrorOf([&] { fresh->ExecuteImmediate(script, ExecMode::StopOnError); }), "");
                    if (w.Word & ScriptFlag::Drops) {  // runs a second time over the existing object
                        ASSERT_EQ(ErrorOf([&] { fresh->ExecuteImmediate(script, ExecMode::StopOnError); }), "");
                    }
                    EXPECT_EQ(kindOf(*fresh).Item(m)->Script(w.Word, "", 0), script);
                }
            }
        }
    }
}

TEST_F(SandboxScriptTest, SamplesAreExactlyWhatTheSandboxWrites) {
    for (const auto& sample : kSamples) {
        SCOPED_TRACE(sample);
        const std::string original = SampleFile(sample);
        TTempFolder folder;
        WriteFile(folder.Path / (sample + ".sql"), original);
        auto db = sandbox::LoadDatabaseFile((folder.Path / (sample + ".sql")).string(), sample);
        EXPECT_EQ(sandbox::SerializeDatabase(*db), original);
    }
}

}  // namespace
}  // namespace qm::testing
