#pragma once
// The server object model: the operations the engine needs of a SQL Server.
// Two backends implement it (the embedded sandbox and ODBC); tests use a
// scripted fake. Collections count from 1 and Item(name) raises when the member
// is missing, which the engine uses as its existence test.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/server/Cancel.h"
#include "engine/server/Records.h"

namespace qm {

// Every failure of the object model arrives as this exception; what() is the
// server's own message text.
class EServerError : public std::runtime_error {
public:
    explicit EServerError(const std::string& msg) : std::runtime_error(msg) {}
};

// First script flag word.
namespace ScriptFlag {
constexpr int64_t Drops = 1;
constexpr int64_t ObjectPermissions = 2;
constexpr int64_t PrimaryObject = 4;
constexpr int64_t ClusteredIndexes = 8;
constexpr int64_t Triggers = 16;
constexpr int64_t DatabasePermissions = 32;
constexpr int64_t NoDRI = 512;
constexpr int64_t IncludeIfNotExists = 4096;  // the existence test
constexpr int64_t NonClusteredIndexes = 8192;
constexpr int64_t DRIIndexes = 65536;
constexpr int64_t Indexes = 73736;  // ClusteredIndexes + NonClusteredIndexes + DRIIndexes
constexpr int64_t DRI_NonClustered = 4194304;
constexpr int64_t DRI_Clustered = 8388608;
constexpr int64_t DRI_Checks = 16777216;
constexpr int64_t DRI_Defaults = 33554432;
constexpr int64_t DRI_ForeignKeys = 134217728;
constexpr int64_t DRI_PrimaryKey = 268435456;
constexpr int64_t NoIdentity = 1073741824;
}  // namespace ScriptFlag

// Second script flag word.
namespace Script2Flag {
constexpr int64_t Default = 0;
constexpr int64_t AnsiFile = 2;
constexpr int64_t NoFG = 16;
constexpr int64_t NoCollation = 8388608;
// Tables: a constraint whose name the server generated is written without its
// name, so it compares by its definition and the destination names its own.
constexpr int64_t NoGeneratedNames = 536870912;
}  // namespace Script2Flag

// ExecuteImmediate modes.
enum class ExecMode : int {
    StopOnError = 0,      // raise at the first failing statement
    ContinueOnError = 2,  // run on past errors, raise one error listing them at the end
};

// A 1-based collection. Item(name) compares names without regard to case and
// raises EServerError when there is no such member.
template <class T>
class ICollection {
public:
    virtual ~ICollection() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<T> Item(int index) = 0;
    virtual std::shared_ptr<T> Item(const std::string& name) = 0;
    virtual void Refresh() = 0;
};

class IColumn {
public:
    virtual ~IColumn() = default;
    // The twenty column properties; DefaultValue holds the property "Default".
    virtual TColumnsDef Properties() = 0;
};

class ITable {
public:
    virtual ~ITable() = default;
    virtual std::string Name() = 0;
    virtual bool SystemObject() = 0;
    // Tables take four arguments: type, two (unused) texts, type2.
    virtual std::string Script(int64_t type, const std::string& scriptFile, const std::string& script2File,
                               int64_t type2) = 0;
    virtual ICollection<IColumn>& Columns() = 0;
    // The foreign keys of every table, this one included, that reference this table.
    virtual std::vector<TReferencingKey> ReferencingKeys() = 0;
    // The views created WITH SCHEMABINDING that read this table, or read such
    // a view; each after everything it reads.
    virtual std::vector<TBoundView> BoundViews() = 0;
};

// Views, stored procedures and user-defined functions.
class IProgrammable {
public:
    virtual ~IProgrammable() = default;
    virtual std::string Name() = 0;
    virtual bool SystemObject() = 0;
    // The other kinds take three arguments: type, one (unused) text, type2.
    virtual std::string Script(int64_t type, const std::string& scriptFile, int64_t type2) = 0;
};
using IView = IProgrammable;
using IStoredProcedure = IProgrammable;
using IUserDefinedFunction = IProgrammable;

// The thirteen boolean database options, in the order the creation template
// writes them (see DBOptionText for the sp_dboption names).
enum class DBOptionId : int {
    AutoClose = 0,
    ReadOnly,
    DBOUseOnly,
    AutoShrink,
    AutoUpdateStat,
    SingleUser,
    RecursiveTriggers,
    AutoCreateStat,
    TornPageDetection,
    TruncateLogOnCheckpoint,
    SelectIntoBulkCopy,
    QuoteDelimiter,
    CursorCloseOnCommit,
};
constexpr int DBOptionCount = 13;

// The sp_dboption name of an option ("autoclose", "read only", ...).
const char* DBOptionText(DBOptionId id);

class IDBOption {
public:
    virtual ~IDBOption() = default;
    virtual bool Get(DBOptionId id) = 0;
    virtual void Set(DBOptionId id, bool value) = 0;
};

// A user-defined type (sp_addtype): its name, the base type as sp_addtype
// takes it ("varchar(12)", "numeric(10, 2)", "int") and whether columns that
// do not say take NULL.
struct TUserDataType {
    std::string Name;
    std::string BaseType;
    bool AllowNulls = true;
};

class IDatabase {
public:
    virtual ~IDatabase() = default;
    virtual std::string Name() = 0;
    virtual std::string Collation() = 0;
    virtual IDBOption& DBOption() = 0;
    // type, an omitted argument, type2.
    virtual std::string Script(int64_t type, int64_t type2) = 0;
    // Batches separated by lines reading "GO", in order on one connection.
    virtual void ExecuteImmediate(const std::string& text, ExecMode mode) = 0;
    // The rows of the first result set of a read-only query run in this database,
    // every value as text (NULL as nullopt); errors as ExecuteImmediate gives them.
    virtual std::vector<std::vector<std::optional<std::string>>> ExecuteWithResults(const std::string& text) {
        (void)text;
        throw EServerError("This server runs no queries that return rows.");
    }
    // The database's user-defined types, in the order they were added.
    virtual std::vector<TUserDataType> UserDataTypes() {
        throw EServerError("This server does not list user-defined types.");
    }
    virtual ICollection<ITable>& Tables() = 0;
    virtual ICollection<IView>& Views() = 0;
    virtual ICollection<IStoredProcedure>& StoredProcedures() = 0;
    virtual ICollection<IUserDefinedFunction>& UserDefinedFunctions() = 0;
};

class IBackup;

// One batch run by IServer::RunBatch.
struct TBatchOutcome {
    std::string Error;   // the server's errors; empty when the batch ran without one
    int TranCount = -1;  // @@TRANCOUNT after the batch; -1 when it could not be read
};

class IServer {
public:
    virtual ~IServer() = default;
    virtual void SetLoginTimeOut(int seconds) = 0;
    virtual void SetLoginSecure(bool secure) = 0;  // true: integrated authentication
    virtual void Connect(const std::string& server) = 0;
    virtual void Connect(const std::string& server, const std::string& login, const std::string& password) = 0;
    virtual void DisConnect() = 0;
    virtual ICollection<IDatabase>& Databases() = 0;
    virtual void KillDatabase(const std::string& name) = 0;
    virtual void ExecuteImmediate(const std::string& text, ExecMode mode) = 0;
    // Carries out a backup described by the Backup object.
    virtual void RunBackup(const IBackup& backup) = 0;
    // A flag that stops a running ExecuteImmediate between two batches (never
    // before the first): the call then fails with "Cancelled", and the caller
    // rolls back as for any failure. Null switches it off.
    virtual void SetInterrupt(const TCancelFlag* Flag) { (void)Flag; }
    // Runs one batch (no "GO" splitting) in the connection's current database,
    // which a "use" in an earlier batch moved, as the server runs a batch: a
    // statement's error does not stop the statements after it unless the
    // server ends the batch. Reads @@TRANCOUNT afterwards, failed or not.
    virtual TBatchOutcome RunBatch(const std::string& text);
    // A login that will write: the backend takes its write lock at login (the
    // sandbox folder's lock, exclusively), so that of two writers the second
    // waits before it does any work. Call before Connect.
    virtual void SetWriteIntent(bool Writes) { (void)Writes; }
    // A line the user should read about the open connection (a folder opened
    // read-only), given once: empty when there is none or it was given.
    virtual std::string Notice() { return {}; }
    // True when this connection may only read (a sandbox folder this process
    // cannot write): every change is refused.
    virtual bool ReadOnly() { return false; }
};

class INamed {
public:
    virtual ~INamed() = default;
    virtual std::string Name() = 0;
};
using IRegisteredServer = INamed;

class IServerGroup {
public:
    virtual ~IServerGroup() = default;
    virtual std::string Name() = 0;
    virtual ICollection<IRegisteredServer>& RegisteredServers() = 0;
};

class IApplication {
public:
    virtual ~IApplication() = default;
    virtual std::vector<std::string> ListAvailableSQLServers() = 0;
    virtual ICollection<IServerGroup>& ServerGroups() = 0;
};

class IBackup {
public:
    virtual ~IBackup() = default;
    int Action = 0;  // 0: whole database
    std::string Database;
    std::string Files;  // path in square brackets
    std::string MediaName;
    std::string BackupSetName;
    std::string BackupSetDescription;
    virtual void SQLBackup(IServer& server) = 0;
};

// Creates the top-level objects (engine/server/ObjectModelFactory.h has the
// program's own, which picks a backend from the server name).
class IObjectModelFactory {
public:
    virtual ~IObjectModelFactory() = default;
    virtual std::shared_ptr<IServer> CreateServer() = 0;
    virtual std::shared_ptr<IApplication> CreateApplication() = 0;
    virtual std::shared_ptr<IBackup> CreateBackup() = 0;
};

// True when a server name selects the embedded sandbox server: "sandbox:PATH".
bool IsSandboxServerName(const std::string& server);

}  // namespace qm
