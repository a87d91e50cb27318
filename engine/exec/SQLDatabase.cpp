#include "engine/exec/SQLDatabase.h"

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

#include <algorithm>
#include <exception>

namespace qm {

const char* const TSQLDatabase::RollbackScript = RollbackAll;

TSQLDatabase::TSQLDatabase() = default;
TSQLDatabase::~TSQLDatabase() = default;

std::string TSQLDatabase::FramedScript(const std::string& Script) {
    // One call runs every batch on one connection, so the transaction opened
    // by the first batch covers the whole entry and the last one commits it.
    std::string s;
    s.reserve(Script.size() + 64);
    s += BeginTranBatch();
    s += Script;
    s += CommitBatch();
    return s;
}

namespace {

IDatabase& Live(IDatabase* Db) {
    if (!Db) throw EServerError("No database is selected.");
    return *Db;
}

// Clears the process text and the progress bar on every way out of Execute.
// Handlers may raise; while an exception is already on its way out theirs is
// dropped so the first one reaches the caller.
class TResetGuard {
public:
    TResetGuard(std::function<void()> Reset) : Reset_(std::move(Reset)), Uncaught_(std::uncaught_exceptions()) {}
    ~TResetGuard() noexcept(false) {
        if (std::uncaught_exceptions() > Uncaught_) {
            try {
                Reset_();
            } catch (...) {}
        } else {
            Reset_();
        }
    }
    TResetGuard(const TResetGuard&) = delete;
    TResetGuard& operator=(const TResetGuard&) = delete;

private:
    std::function<void()> Reset_;
    int Uncaught_;
};

}  // namespace

std::string TSQLDatabase::FailureText(const TExecScript& Entry) const {
    auto it = EntryErrors_.find({Entry.Kind, Entry.Name});
    return it == EntryErrors_.end() ? std::string() : it->second;
}

namespace {

// The rows of table dbo.T; -1 when there is no such table.
int64_t TableRows(IDatabase& Db, const std::string& Table) {
    const std::string name = "N'[dbo]." + EscapeString(QuoteIdent(Table)) + "'";
    const auto rows = Db.ExecuteWithResults(
        "IF OBJECT_ID(" + name + ") IS NULL SELECT -1\r\nELSE SELECT COUNT(*) FROM [dbo]." + QuoteIdent(Table));
    if (rows.empty() || rows[0].empty() || !rows[0][0])
        throw EServerError("The rows of table '" + Table + "' could not be counted.");
    return std::stoll(*rows[0][0]);
}

}  // namespace

bool TSQLDatabase::RunEntry(const TExecScript& Entry) {
    try {
        IDatabase& db = Live(Database_.get());
        if (Entry.Kind == TObjectKind::okTable && RebuiltTables.count(UpperCase(Entry.Name))) {
            // What a macro or a failed copy made of the script is seen here,
            // before the entry's transaction commits.
            const int64_t before = TableRows(db, Entry.Name);
            db.ExecuteImmediate(BeginTranBatch() + Entry.Script, ExecMode::StopOnError);
            if (before > 0) {
                const int64_t after = std::max<int64_t>(TableRows(db, Entry.Name), 0);
                if (after < before)
                    throw EServerError(Entry.Name + ": the rebuilt table holds " + std::to_string(after) + " of " +
                                       std::to_string(before) + " rows; rolled back");
            }
            db.ExecuteImmediate(CommitBatch(), ExecMode::StopOnError);
        } else {
            db.ExecuteImmediate(FramedScript(Entry.Script), ExecMode::StopOnError);
        }
        EntryErrors_.erase({Entry.Kind, Entry.Name});
        return true;
    } catch (const std::exception& e) {
        EntryErrors_[{Entry.Kind, Entry.Name}] = e.what();
    }
    // Undo whatever part of the entry ran; a failure here leaves Execute.
    Live(Database_.get()).ExecuteImmediate(RollbackScript, ExecMode::StopOnError);
    return false;
}

void TSQLDatabase::Execute() {
    TResetGuard reset([this] {
        DoProcess("");
        ResetProgress();
    });
    EntryErrors_.clear();

    if (RightSyncBatch_)
        RightSyncBatch_->Clear();
    else
        RightSyncBatch_ = std::make_unique<TSQLScriptList>();

    // A missing batch runs as an empty one.
    TSQLScriptList empty;
    TSQLScriptList& batch = SyncBatch_ ? *SyncBatch_ : empty;

    const int n = batch.Count();
    int limit = n + 1;
    int counts[4] = {0, 0, 0, 0};  // tables, views, stored procedures, functions
    bool success = false;

    while (true) {
        for (int i = 0; i < batch.Count();) {
            DoProgress(n - 1, n - batch.Count());
            Checkpoint();
            if (!RunEntry(batch[i])) {
                ++i;
                continue;
            }
            // The record itself moves over; the next entry moves up to index i.
            TExecScript& done = RightSyncBatch_->Append(batch.Extract(i));
            DoProcess(done.Name);
            auto kind = static_cast<unsigned>(done.Kind);
            if (kind < 4) ++counts[kind];
        }
        const int r = batch.Count();
        if (r == 0) {
            success = true;
            break;
        }
        if (r >= limit) break;  // the pass executed nothing
        limit = r;
    }

    DoLog(DoneVerb + " " + std::to_string(counts[0] + counts[1] + counts[2] + counts[3]) + " objects:");
    DoLog("\tTables: " + std::to_string(counts[0]));
    DoLog("\tViews: " + std::to_string(counts[1]));
    DoLog("\tStored procedures: " + std::to_string(counts[2]));
    DoLog("\tUser defined functions: " + std::to_string(counts[3]));
    if (success && LeftOut.empty()) {
        DoLog("All objects sync successfully!");
    } else {
        DoLog("Couldn't synchronize " + std::to_string(batch.Count() + static_cast<int>(LeftOut.size())) +
              " object(s):");
        for (const auto& e : batch) DoLog("\t" + e.Name);
        for (const auto& name : LeftOut) DoLog("\t" + name);
    }
}

}  // namespace qm
