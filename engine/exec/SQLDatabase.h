#pragma once
// Runs a list of script entries against one database, each entry in its own
// transaction, retrying the failures for as long as a pass makes progress.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/Records.h"
#include "engine/server/SQLBase.h"

namespace qm {

class TSQLDatabase : public TSQLBaseClass {
public:
    TSQLDatabase();
    ~TSQLDatabase() override;

    // The entries to run; not owned. Execute removes the entries that succeed.
    void SetSyncBatch(TSQLScriptList* Value) { SyncBatch_ = Value; }
    TSQLScriptList* SyncBatch() const { return SyncBatch_; }

    // The entries that succeeded, in success order; null until the first
    // Execute. The pointer stays valid until the component goes or a caller
    // takes the list over.
    TSQLScriptList* RightSyncBatch() const { return RightSyncBatch_.get(); }
    std::unique_ptr<TSQLScriptList> TakeRightSyncBatch() { return std::move(RightSyncBatch_); }

    void SetDatabase(std::shared_ptr<IDatabase> Value) { Database_ = std::move(Value); }
    IDatabase* Database() const { return Database_.get(); }

    // Before each entry a checkpoint: a cancel leaves Execute with ECancelled
    // after the clean-up, the entries not yet run still in SyncBatch. An entry
    // that a cancel interrupted inside the server was rolled back first.
    void Execute();
    // The server's text of the last failed attempt of an entry of SyncBatch;
    // empty when it never failed in the last Execute.
    std::string FailureText(const TExecScript& Entry) const;

    // An entry's script inside its transaction frame; the script must end with
    // a line break.
    static std::string FramedScript(const std::string& Script);
    static const char* const RollbackScript;

    // The first word of the summary: a restore is not a synchronisation.
    std::string DoneVerb = "Synchronized";
    // Tables whose entries rebuild them (names folded by UpperCase). Such an
    // entry commits only when the table then holds at least the rows it held
    // before the entry; fewer roll the entry back and fail it with "T: the
    // rebuilt table holds n of m rows; rolled back". Two counts per table.
    std::set<std::string> RebuiltTables;

    // Objects whose entries could not be generated: a run that left them out
    // did not sync everything, and its summary names them.
    std::vector<std::string> LeftOut;

private:
    // Runs one entry; false (after the rollback) when it failed. A failing
    // rollback raises.
    bool RunEntry(const TExecScript& Entry);

    TSQLScriptList* SyncBatch_ = nullptr;
    std::unique_ptr<TSQLScriptList> RightSyncBatch_;
    std::shared_ptr<IDatabase> Database_;
    std::map<std::pair<TObjectKind, std::string>, std::string> EntryErrors_;
};

}  // namespace qm
