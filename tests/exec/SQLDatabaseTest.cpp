#include <gtest/gtest.h>

#include <set>

#include "engine/exec/SQLDatabase.h"
#include "tests/support/FakeObjectModel.h"

using namespace qm;
using namespace qm::fake;

namespace {

// Records every event of a component in one sequence.
struct Recorder {
    std::vector<std::string> Logs;
    std::vector<std::string> Processes;
    std::vector<int> Progress;
    std::vector<std::string> Sequence;  // "log:..", "process:..", "progress:N", "checkpoint"
    void Attach(TSQLBaseClass& c) {
        c.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Logs.push_back(m);
            Sequence.push_back("log:" + m);
        };
        c.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
            Processes.push_back(m);
            Sequence.push_back("process:" + m);
        };
        c.OnProgress = [this](TSQLBaseClass*, int p) {
            Progress.push_back(p);
            Sequence.push_back("progress:" + std::to_string(p));
        };
    }
};

// A database where an entry's script succeeds once the objects it names after
// "NEEDS " exist; "CREATE X" creates X. Scripts naming "NEVER" always fail.
struct ExecFixture : ::testing::Test {
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    std::shared_ptr<IServer> Server = Factory.CreateServer();
    FakeDatabase& Db = World->AddDatabase("Target");
    std::set<std::string> Created;
    bool RollbackFails = false;
    TSQLDatabase Exec;
    TSQLScriptList Batch;
    Recorder Events;
    int Checkpoints = 0;

    void SetUp() override {
        Db.OnExecute = [this](FakeDatabase&, const std::string& text, ExecMode) {
            if (text == TSQLDatabase::RollbackScript) {
                if (RollbackFails) throw EServerError("rollback refused");
                return;
            }
            if (text.find("NEVER") != std::string::npos) throw EServerError("never");
            auto needs = text.find("NEEDS ");
            if (needs != std::string::npos) {
                auto end = text.find_first_of("\r\n", needs);
                if (!Created.count(text.substr(needs + 6, end - needs - 6))) throw EServerError("Invalid object name");
            }
            auto create = text.find("CREATE ");
            if (create != std::string::npos) {
                auto end = text.find_first_of("\r\n", create);
                Created.insert(text.substr(create + 7, end - create - 7));
            }
        };
        Exec.SetDatabase(Server->Databases().Item("Target"));
        Exec.SetSyncBatch(&Batch);
        Events.Attach(Exec);
        Exec.OnCheckpoint = [this] {
            ++Checkpoints;
            Events.Sequence.push_back("checkpoint");
        };
    }

    static std::vector<std::string> Names(const TSQLScriptList& l) {
        std::vector<std::string> v;
        for (const auto& e : l) v.push_back(e.Name);
        return v;
    }
    std::vector<std::string> Summary(int t, int v, int p, int f) {
        return {"Synchronized " + std::to_string(t + v + p + f) + " objects:", "\tTables: " + std::to_string(t),
                "\tViews: " + std::to_string(v), "\tStored procedures: " + std::to_string(p),
                "\tUser defined functions: " + std::to_string(f)};
    }
};

}  // namespace

TEST_F(ExecFixture, EntryRunsInItsFrameInOneCallAndFailureSendsTheRollback) {
    Batch.Add("T", "CREATE T\r\nGO\r\n\r\n", TObjectKind::okTable);
    Batch.Add("X", "NEVER\r\n", TObjectKind::okView);
    Exec.Execute();
    ASSERT_GE(Db.Executed.size(), 3u);
    EXPECT_EQ(Db.Executed[0],
              "BEGIN TRAN\r\nGO\r\n\r\nCREATE T\r\nGO\r\n\r\nWHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n");
    EXPECT_EQ(Db.Executed[1], "BEGIN TRAN\r\nGO\r\n\r\nNEVER\r\nWHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n");
    EXPECT_EQ(Db.Executed[2], "WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN");
    // Every call is made in the stop-at-first-error mode.
    EXPECT_EQ(World->Log->CountOf("Database.ExecuteImmediate(Target,0)"), static_cast<int>(Db.Executed.size()));
    EXPECT_EQ(World->Log->CountOf("Database.ExecuteImmediate(Target,2)"), 0);
}

TEST_F(ExecFixture, EmptyBatchLogsZeroSummaryAndSuccess) {
    Exec.Execute();
    auto expected = Summary(0, 0, 0, 0);
    expected.push_back("All objects sync successfully!");
    EXPECT_EQ(Events.Logs, expected);
    ASSERT_NE(Exec.RightSyncBatch(), nullptr);
    EXPECT_EQ(Exec.RightSyncBatch()->Count(), 0);
    EXPECT_TRUE(Db.Executed.empty());
    EXPECT_EQ(Events.Processes, std::vector<std::string>{""});
    EXPECT_EQ(Events.Progress, std::vector<int>{0});
}

TEST_F(ExecFixture, ViewBeforeItsTableSucceedsInTheSecondPass) {
    Batch.Add("V", "NEEDS T\r\nCREATE V\r\n", TObjectKind::okView);
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.Execute();
    EXPECT_EQ(Batch.Count(), 0);
    ASSERT_NE(Exec.RightSyncBatch(), nullptr);
    EXPECT_EQ(Names(*Exec.RightSyncBatch()), (std::vector<std::string>{"T", "V"}));
    EXPECT_EQ((*Exec.RightSyncBatch())[1].Kind, TObjectKind::okView);
    EXPECT_EQ((*Exec.RightSyncBatch())[1].Script, "NEEDS T\r\nCREATE V\r\n");
    auto expected = Summary(1, 1, 0, 0);
    expected.push_back("All objects sync successfully!");
    EXPECT_EQ(Events.Logs, expected);
    // V fails (entry + rollback), T runs, V runs.
    EXPECT_EQ(Db.Executed.size(), 4u);
    EXPECT_EQ(Events.Processes, (std::vector<std::string>{"T", "V", ""}));
}

TEST_F(ExecFixture, PassesContinueWhileEachExecutesSomethingAndKeepSuccessOrder) {
    // A chain written back to front needs one pass per link; failures keep
    // their order among themselves.
    Batch.Add("F", "NEEDS P\r\nCREATE F\r\n", TObjectKind::okUDF);
    Batch.Add("N1", "NEVER\r\n", TObjectKind::okStoredProc);
    Batch.Add("P", "NEEDS V\r\nCREATE P\r\n", TObjectKind::okStoredProc);
    Batch.Add("V", "NEEDS T\r\nCREATE V\r\n", TObjectKind::okView);
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Batch.Add("N2", "NEVER\r\n", TObjectKind::okTable);
    Batch.Add("U", "CREATE U\r\n", TObjectKind::okUDF);
    Exec.Execute();
    EXPECT_EQ(Names(*Exec.RightSyncBatch()), (std::vector<std::string>{"T", "U", "V", "P", "F"}));
    EXPECT_EQ(Names(Batch), (std::vector<std::string>{"N1", "N2"}));
    auto expected = Summary(1, 1, 1, 2);
    expected.insert(expected.end(), {"Couldn't synchronize 2 object(s):", "\tN1", "\tN2"});
    EXPECT_EQ(Events.Logs, expected);
}

TEST_F(ExecFixture, TwoNeverSucceedingEntriesRunTwoPassesThenReportBoth) {
    Batch.Add("A", "NEVER a\r\n", TObjectKind::okView);
    Batch.Add("B", "NEVER b\r\n", TObjectKind::okStoredProc);
    Exec.Execute();
    // Two passes of two entries, each followed by its rollback.
    EXPECT_EQ(Db.Executed.size(), 8u);
    EXPECT_EQ(Checkpoints, 4);
    auto expected = Summary(0, 0, 0, 0);
    expected.insert(expected.end(), {"Couldn't synchronize 2 object(s):", "\tA", "\tB"});
    EXPECT_EQ(Events.Logs, expected);
    EXPECT_EQ(Names(Batch), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Exec.RightSyncBatch()->Count(), 0);
}

TEST_F(ExecFixture, ProgressRisesByOneShareWithEverySuccessAndCheckpointPrecedesEachEntry) {
    for (auto n : {"A", "B", "C", "D", "E"}) Batch.Add(n, std::string("CREATE ") + n + "\r\n", TObjectKind::okTable);
    Exec.Execute();
    // N = 5: DoProgress(4, 5 - r) before each entry, then the reset to 0.
    EXPECT_EQ(Events.Progress, (std::vector<int>{0, 25, 50, 75, 100, 0}));
    std::vector<std::string> firstTwo(Events.Sequence.begin(), Events.Sequence.begin() + 4);
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"progress:0", "checkpoint", "process:A", "progress:25"}));
    EXPECT_EQ(Checkpoints, 5);
}

TEST_F(ExecFixture, ProgressStaysWhileEntriesFail) {
    Batch.Add("V", "NEEDS T\r\nCREATE V\r\n", TObjectKind::okView);
    Batch.Add("X", "NEVER\r\n", TObjectKind::okView);
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.Execute();
    // Pass 1: V fails (0), X fails (0), T runs (0); pass 2: V (50) runs, X (100)
    // fails; pass 3: X (100) fails; reset.
    EXPECT_EQ(Events.Progress, (std::vector<int>{0, 0, 0, 50, 100, 100, 0}));
}

TEST_F(ExecFixture, FailingRollbackLeavesExecuteAfterTheReset) {
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Batch.Add("X", "NEVER\r\n", TObjectKind::okView);
    Batch.Add("U", "CREATE U\r\n", TObjectKind::okUDF);
    RollbackFails = true;
    EXPECT_THROW(Exec.Execute(), EServerError);
    // No further entry, no summary, but the display was reset.
    EXPECT_TRUE(Events.Logs.empty());
    EXPECT_EQ(Names(*Exec.RightSyncBatch()), std::vector<std::string>{"T"});
    EXPECT_EQ(Names(Batch), (std::vector<std::string>{"X", "U"}));
    ASSERT_GE(Events.Sequence.size(), 2u);
    EXPECT_EQ(Events.Sequence[Events.Sequence.size() - 2], "process:");
    EXPECT_EQ(Events.Sequence.back(), "progress:0");
}

TEST_F(ExecFixture, WithoutDatabaseTheFirstEntryAndItsRollbackFail) {
    Exec.SetDatabase(nullptr);
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    EXPECT_THROW(Exec.Execute(), EServerError);
    EXPECT_TRUE(Events.Logs.empty());
    EXPECT_EQ(Events.Progress.back(), 0);
    EXPECT_EQ(Batch.Count(), 1);
}

TEST_F(ExecFixture, HandlerRaisingDuringTheRunStillGetsTheReset) {
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
        Events.Processes.push_back(m);
        if (m == "T") throw std::runtime_error("handler");
    };
    EXPECT_THROW(Exec.Execute(), std::runtime_error);
    EXPECT_EQ(Events.Processes, (std::vector<std::string>{"T", ""}));
    EXPECT_EQ(Events.Progress.back(), 0);
}

TEST_F(ExecFixture, RightSyncBatchIsReusedClearedAndCanBeTakenOver) {
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.Execute();
    TSQLScriptList* first = Exec.RightSyncBatch();
    ASSERT_NE(first, nullptr);
    Batch.Add("U", "CREATE U\r\n", TObjectKind::okTable);
    Exec.Execute();
    EXPECT_EQ(Exec.RightSyncBatch(), first);
    EXPECT_EQ(Names(*first), std::vector<std::string>{"U"});

    auto taken = Exec.TakeRightSyncBatch();
    EXPECT_EQ(taken.get(), first);
    EXPECT_EQ(Exec.RightSyncBatch(), nullptr);
    Batch.Add("W", "CREATE W\r\n", TObjectKind::okTable);
    Exec.Execute();
    ASSERT_NE(Exec.RightSyncBatch(), nullptr);
    EXPECT_EQ(Names(*Exec.RightSyncBatch()), std::vector<std::string>{"W"});
    EXPECT_EQ(Names(*taken), std::vector<std::string>{"U"});
}

TEST_F(ExecFixture, UnknownKindIsCountedNowhere) {
    Batch.Add("Odd", "CREATE Odd\r\n", static_cast<TObjectKind>(7));
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.Execute();
    EXPECT_EQ(Events.Logs[0], "Synchronized 1 objects:");
    EXPECT_EQ(Exec.RightSyncBatch()->Count(), 2);
}

TEST_F(ExecFixture, CancelInsideAnEntryRollsItBackAndStopsBeforeTheNext) {
    TCancelFlag cancel;
    Exec.Cancel = &cancel;
    Batch.Add("A", "CREATE A\r\n", TObjectKind::okTable);
    Batch.Add("B", "STOPPED B\r\n", TObjectKind::okView);
    Batch.Add("C", "CREATE C\r\n", TObjectKind::okView);
    auto inner = Db.OnExecute;
    // The server is stopped inside entry B, as an interrupted text fails.
    Db.OnExecute = [&](FakeDatabase& d, const std::string& text, ExecMode m) {
        if (text.find("STOPPED") != std::string::npos) {
            cancel.Request();
            throw EServerError("Cancelled");
        }
        inner(d, text, m);
    };
    EXPECT_THROW(Exec.Execute(), ECancelled);
    // B's rollback went out, C never ran, and no summary was logged.
    ASSERT_GE(Db.Executed.size(), 3u);
    EXPECT_EQ(Db.Executed.back(), TSQLDatabase::RollbackScript);
    EXPECT_EQ(Names(*Exec.RightSyncBatch()), std::vector<std::string>{"A"});
    EXPECT_EQ(Names(Batch), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Exec.FailureText(Batch[0]), "Cancelled");
    EXPECT_EQ(Exec.FailureText(Batch[1]), "");
    EXPECT_TRUE(Events.Logs.empty());
    EXPECT_EQ(Events.Sequence.back(), "progress:0");
}

TEST_F(ExecFixture, CancelBeforeTheRunStartsRunsNothing) {
    TCancelFlag cancel;
    cancel.Request();
    Exec.Cancel = &cancel;
    Batch.Add("A", "CREATE A\r\n", TObjectKind::okTable);
    EXPECT_THROW(Exec.Execute(), ECancelled);
    EXPECT_TRUE(Db.Executed.empty());
    EXPECT_EQ(Batch.Count(), 1);
}

TEST_F(ExecFixture, FailureTextIsTheServersTextOfTheLastAttempt) {
    Batch.Add("X", "NEVER\r\n", TObjectKind::okView);
    Batch.Add("T", "CREATE T\r\n", TObjectKind::okTable);
    Exec.Execute();
    ASSERT_EQ(Batch.Count(), 1);
    EXPECT_EQ(Exec.FailureText(Batch[0]), "never");
    EXPECT_EQ(Exec.FailureText((*Exec.RightSyncBatch())[0]), "");
}
