#pragma once
// The sandbox fixture of the synchronisation tests: the sample databases
// SalesV2 (source) and SalesV1 (destination) in a scratch folder, their
// comparers, the generators of every kind and a run of the entries the way a
// synchronisation run does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/compare/SQLDBOCompare.h"
#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/sync/SQLTablesSync.h"
#include "tests/support/TestFiles.h"

namespace qm::e2e {

namespace fs = std::filesystem;

// The default option words per kind: first word, second word, drop option.
// Tables: "Ignore generated constraint names" is on by default.
struct KindOptions {
    int64_t Type, Type2;
    bool Drop;
};
inline KindOptions Defaults(TObjectKind kind) {
    switch (kind) {
        case TObjectKind::okTable: return {0x1BC12014, Script2Flag::NoGeneratedNames, true};
        case TObjectKind::okView: return {0, 0, true};
        case TObjectKind::okStoredProc: return {0, 2, false};
        case TObjectKind::okUDF: return {0, 2, false};
    }
    return {0, 0, false};
}

struct SandboxSync : ::testing::Test {
    qm::testing::TSampleFolder Folder{fs::path(QUILLMERE_SOURCE_DIR) / "samples/sandbox"};
    TSQLConnect Conn;
    std::map<TObjectKind, std::unique_ptr<TSQLDBOCompare>> Comparers;
    std::vector<std::string> Errors;
    // The pair the comparers and generators work on.
    std::string SrcDb = "SalesV2", DstDb = "SalesV1";

    void SetUp() override {
        Conn.Server = Folder.SandboxServer();
        Conn.NTAuth = true;
        Conn.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Errors.push_back(p + "\t" + s);
        };
        Conn.Connect();
        ASSERT_TRUE(Conn.Connected()) << ::testing::PrintToString(Errors);
        for (TObjectKind kind : AllObjectKinds) {
            auto c = MakeComparer(kind);
            c->SetSrcConnect(&Conn);
            c->SetDstConnect(&Conn);
            c->SetSrcDBName(SrcDb);
            c->SetDstDBName(DstDb);
            c->CompareType = Defaults(kind).Type;
            c->CompareType2 = Defaults(kind).Type2;
            Comparers[kind] = std::move(c);
        }
    }

    // Held by the caller for the whole call: a reference into the temporary would dangle.
    std::shared_ptr<IDatabase> Dest() { return Conn.Connection()->Databases().Item(DstDb); }

    void CompareAll() {
        for (auto& [kind, c] : Comparers) c->Compare(1);
    }

    // The ticked rows of every kind, handed to that kind's generator.
    TSQLScriptList Generate() {
        TSQLScriptList scripts;
        for (TObjectKind kind : AllObjectKinds) {
            auto list = std::make_unique<TDBOCompareList>();
            for (const TCompare& c : Comparers[kind]->CmpList())
                if (c.Sync) list->Add(c.SrcName, c.DstName, c.Equal, true, c.SystemObject);
            auto gen = MakeGenerator(kind);
            gen->SetSrcConnect(&Conn);
            gen->SetDstConnect(&Conn);
            gen->SetSrcDBName(SrcDb);
            gen->SetDstDBName(DstDb);
            gen->SyncType = Defaults(kind).Type;
            gen->SyncType2 = Defaults(kind).Type2;
            gen->DropObject = Defaults(kind).Drop;
            if (auto* tables = dynamic_cast<TSQLTablesSync*>(gen.get())) tables->TempTablePrefix = "sync_tmp_";
            gen->OnLog = [this](TSQLBaseClass*, const std::string& m) {
                Errors.push_back(m);
            };
            gen->OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
                Errors.push_back(p + "\t" + s);
            };
            gen->SetCmpList(std::move(list));
            gen->SetScriptList(&scripts);
            gen->GenerateScript();
        }
        return scripts;
    }

    // Ticks exactly these tables (by source name) and nothing of the other kinds.
    void TickOnlyTables(const std::vector<std::string>& names) {
        for (TCompare& e : Comparers[TObjectKind::okTable]->CmpList())
            e.Sync = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n == e.SrcName; });
        for (TObjectKind kind : {TObjectKind::okView, TObjectKind::okStoredProc, TObjectKind::okUDF})
            Comparers[kind]->CmpList().Clear();
    }

    // Each entry in its own transaction; failures are rolled back and tried
    // again while a pass makes progress. Returns the entries that never ran,
    // with the last error of each.
    std::vector<std::string> Execute(const TSQLScriptList& scripts) {
        std::vector<const TExecScript*> left;
        for (const TExecScript& s : scripts) left.push_back(&s);
        std::map<std::string, std::string> lastError;
        size_t limit = left.size() + 1;
        while (!left.empty() && left.size() < limit) {
            limit = left.size();
            std::vector<const TExecScript*> failed;
            for (const TExecScript* s : left) {
                try {
                    Dest()->ExecuteImmediate(
                        "BEGIN TRAN\r\nGO\r\n\r\n" + s->Script + "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n",
                        ExecMode::StopOnError);
                } catch (const EServerError& e) {
                    lastError[s->Name] = e.what();
                    Dest()->ExecuteImmediate("WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN", ExecMode::StopOnError);
                    failed.push_back(s);
                }
            }
            left = failed;
        }
        std::vector<std::string> names;
        for (const TExecScript* s : left) names.push_back(s->Name + ": " + lastError[s->Name]);
        return names;
    }

    // The destination's rows as the server keeps them, read from its file.
    std::shared_ptr<sandbox::TDatabase> SavedDatabase(const fs::path& file, const std::string& name) {
        return sandbox::LoadDatabaseFile(file.string(), name);
    }
};

struct TableRows {
    const schema::Table* Table = nullptr;
    const sandbox::TTableData* Data = nullptr;
    int Column(const std::string& name) const {
        for (size_t i = 0; i < Table->Columns.size(); ++i)
            if (sandbox::SameName(Table->Columns[i].Name, name)) return static_cast<int>(i);
        return -1;
    }
    // Rows by the integer value of column Id.
    std::map<int64_t, const std::vector<sandbox::TValue>*> ById() const {
        std::map<int64_t, const std::vector<sandbox::TValue>*> r;
        const int id = Column("Id");
        for (const auto& row : Data->Rows()) r[row[static_cast<size_t>(id)].I] = &row;
        return r;
    }
};

inline TableRows Rows(const sandbox::TDatabase& db, const std::string& table) {
    const int i = db.FindTable(table);
    if (i < 0) return {};
    return {&db.Schema.Tables[static_cast<size_t>(i)], &db.TableData(i)};
}

}  // namespace qm::e2e
