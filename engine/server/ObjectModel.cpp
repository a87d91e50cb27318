/*
 * Holds the out-of-line parts of the object model: the sp_dboption names of the database options,
 * the default batch runner, the test for sandbox server names, and the case-folding name index
 * behind every TCollection.
 */
#include "engine/server/ObjectModel.h"

#include "engine/server/Collection.h"

#include "engine/server/TextHelpers.h"

namespace qm {

const char* DBOptionText(DBOptionId id) {
    switch (id) {
        case DBOptionId::AutoClose: return "autoclose";
        case DBOptionId::ReadOnly: return "read only";
        case DBOptionId::DBOUseOnly: return "dbo use";
        case DBOptionId::AutoShrink: return "autoshrink";
        case DBOptionId::AutoUpdateStat: return "auto update statistics";
        case DBOptionId::SingleUser: return "single";
        case DBOptionId::RecursiveTriggers: return "recursive triggers";
        case DBOptionId::AutoCreateStat: return "auto create statistics";
        case DBOptionId::TornPageDetection: return "torn page detection";
        case DBOptionId::TruncateLogOnCheckpoint: return "trunc. log";
        case DBOptionId::SelectIntoBulkCopy: return "bulkcopy";
        case DBOptionId::QuoteDelimiter: return "quoted identifier";
        case DBOptionId::CursorCloseOnCommit: return "cursor close on commit";
    }
    // Reached only for a value outside the thirteen enumerators, such as an integer cast to
    // DBOptionId.
    return "";
}

// The default goes through ExecuteImmediate, so ContinueOnError collects every failing statement
// into one message. TranCount stays -1 because this version does not read it. Only EServerError is
// caught here, so ECancelled still reaches the session.
TBatchOutcome IServer::RunBatch(const std::string& text) {
    TBatchOutcome r;
    try {
        ExecuteImmediate(text, ExecMode::ContinueOnError);
    } catch (const EServerError& e) {
        r.Error = e.what();
    }
    return r;
}

bool IsSandboxServerName(const std::string& server) {
    // The prefix is compared ignoring ASCII case, so "SANDBOX:/data" also selects the sandbox.
    // Names shorter than eight characters are false.
    return server.size() >= 8 && SameAsciiText(std::string_view(server).substr(0, 8), "sandbox:");
}

void TNameIndex::Add(std::string_view Name, size_t Position) {
    // emplace keeps an existing key, so when "Orders" and "ORDERS" both arrive, the lookup returns
    // the first position.
    Positions_.emplace(LowerCase(Name), Position);
}

std::optional<size_t> TNameIndex::Find(std::string_view Name) const {
    auto it = Positions_.find(LowerCase(Name));
    if (it == Positions_.end()) return std::nullopt;
    return it->second;
}

}  // namespace qm
