#pragma once
// A scripted stand-in for the server object model: servers, databases and
// objects set up in a few lines, scripts returned as given, failures injected
// per operation, and a record of every call.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"

namespace qm::fake {

// Shared call record and failure table of one fake world.
struct Journal {
    std::vector<std::string> Calls;
    // Operation key (as recorded in Calls, without arguments: "Connect",
    // "Table.Script", "Database.Item" ...) -> error text raised by it.
    std::map<std::string, std::string> Failures;
    // Raises when the operation is marked to fail; records the call.
    void Hit(const std::string& Op, const std::string& Detail = "");
    bool Called(const std::string& Prefix) const;
    int CountOf(const std::string& Prefix) const;
};

// Script text for a pair of flag words; Default answers every other pair.
struct ScriptBook {
    std::map<std::pair<int64_t, int64_t>, std::string> ByFlags;
    std::string Default;
    std::string For(int64_t type, int64_t type2) const;
};

struct FakeObject {
    std::string Name;
    bool System = false;
    ScriptBook Scripts;
    std::deque<TColumnsDef> Columns;  // tables only
    // Tables only: what references the table (not journalled).
    std::vector<TReferencingKey> ReferencingKeys;
    std::vector<TBoundView> BoundViews;
};

struct FakeDatabase {
    std::string Name;
    std::string Collation = "SQL_Latin1_General_CP1_CI_AS";
    bool Options[DBOptionCount] = {};
    ScriptBook Scripts;
    // deques: objects added later never move the ones already handed out
    std::deque<FakeObject> Tables, Views, Procedures, Functions;
    std::vector<std::string> Executed;  // texts given to ExecuteImmediate
    // Optional behaviour of ExecuteImmediate; may throw EServerError.
    std::function<void(FakeDatabase&, const std::string&, ExecMode)> OnExecute;

    FakeObject& AddTable(const std::string& name, const std::string& script = "", bool system = false);
    FakeObject& AddView(const std::string& name, const std::string& script = "", bool system = false);
    FakeObject& AddProcedure(const std::string& name, const std::string& script = "", bool system = false);
    FakeObject& AddFunction(const std::string& name, const std::string& script = "", bool system = false);
    std::deque<FakeObject>& OfKind(TObjectKind kind);
};

struct FakeWorld {
    std::shared_ptr<Journal> Log = std::make_shared<Journal>();
    std::vector<std::shared_ptr<FakeDatabase>> Databases;
    std::vector<std::string> AvailableServers;
    std::map<std::string, std::vector<std::string>> ServerGroups;  // group -> registered servers
    std::vector<std::string> ServerExecuted;                       // texts given to the server's ExecuteImmediate
    std::function<void(FakeWorld&, const std::string&, ExecMode)> OnServerExecute;
    std::string AcceptPassword;  // when set, Connect with another password is refused
    bool FailServerCreation = false;
    bool FailApplicationCreation = false;

    FakeDatabase& AddDatabase(const std::string& name);
    FakeDatabase* Find(const std::string& name);
};

// The factory over one fake world; every server it creates sees the same world.
class FakeFactory : public IObjectModelFactory {
public:
    explicit FakeFactory(std::shared_ptr<FakeWorld> world) : World(std::move(world)) {}
    std::shared_ptr<IServer> CreateServer() override;
    std::shared_ptr<IApplication> CreateApplication() override;
    std::shared_ptr<IBackup> CreateBackup() override;
    std::shared_ptr<FakeWorld> World;
    int BackupsCreated = 0;
    // The last backup's properties as SQLBackup saw them.
    std::map<std::string, std::string> LastBackup;
};

}  // namespace qm::fake
