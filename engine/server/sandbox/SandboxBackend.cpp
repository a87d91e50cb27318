// The object model over the embedded server: "sandbox:PATH" names a folder of
// NAME.sql database files. Every connection of this process to one folder
// shares one in-memory server; each keeps its own session.

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/server/Collection.h"
#include "engine/server/sandbox/SandboxBackend.h"
#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/scripting/Scripter.h"

namespace qm {

namespace {

using sandbox::FoldName;
using sandbox::SameName;
using sandbox::TDatabase;
using sandbox::TSandboxServer;
using sandbox::TSession;
namespace fs = std::filesystem;

// Maps canonical folder paths to servers. A weak_ptr lets a server go once no session holds it.
// The pthread_atfork child handler is registered on the first call.
std::map<std::string, std::weak_ptr<TSandboxServer>>& Registry() {
    static std::map<std::string, std::weak_ptr<TSandboxServer>> servers;
    // a forked child is another process: it must open (and lock) a folder itself
    static const int once = pthread_atfork(nullptr, nullptr, [] { Registry().clear(); });
    (void)once;
    return servers;
}

// `writerWaitMs` >= 0: the login will write, and takes the folder's lock
// exclusively, waiting that long for other processes.
std::shared_ptr<TSandboxServer> OpenServer(const std::string& folderName, int writerWaitMs) {
    std::error_code ec;
    // An empty folder name means the current directory.
    fs::path folder = folderName.empty() ? fs::path(".") : fs::path(folderName);
    if (!fs::is_directory(folder, ec))
        throw EServerError("Login failed: the sandbox folder '" + folderName + "' does not exist.");
    // Different spellings of the same folder resolve to one canonical key, and so to one shared
    // server.
    const std::string canonical = fs::canonical(folder, ec).string();
    if (ec)
        throw EServerError("Login failed: the sandbox folder '" + folderName + "' cannot be opened: " + ec.message());
    // If a live server exists it is reused. A writing login first reserves the writer lock, unless
    // the server is read-only (ReadOnly non-empty).
    if (auto alive = Registry()[canonical].lock()) {
        if (writerWaitMs >= 0 && alive->ReadOnly.empty()) sandbox::ReserveWriter(*alive, writerWaitMs);
        return alive;
    }

    // Otherwise a new server is created, opened with the same writer wait, and registered.
    auto server = std::make_shared<TSandboxServer>(canonical);
    sandbox::OpenFolder(*server, writerWaitMs);
    Registry()[canonical] = server;
    return server;
}

// Joins the formatted errors, one per line.
std::string FormatErrors(const std::vector<sandbox::TSqlError>& errors) {
    std::string msg;
    for (const auto& e : errors) {
        if (!msg.empty()) msg += "\n";
        msg += e.Format();
    }
    return msg;
}

// Runs text on a session; `dbName` non-empty makes that database current first.
void Run(TSession& s, const std::string& text, ExecMode mode, const std::string& dbName) {
    if (!dbName.empty()) {
        if (!s.Server->Find(dbName)) throw EServerError("The database '" + dbName + "' does not exist.");
        s.CurrentDb = FoldName(dbName);
    }
    // The epoch is taken when the first uncommitted text is recorded.
    if (s.Uncommitted.empty()) s.UncommittedEpoch = s.Server->Epoch;
    // The text is recorded with the session settings it starts under, as part of the session's
    // Uncommitted list.
    s.Uncommitted.push_back({text, mode == ExecMode::ContinueOnError, s.CurrentDb, s.QuotedIdentifier, s.AnsiNulls,
                             s.IdentityInsertDb, s.IdentityInsertTable, s.XactAbort});
    std::string failure;
    try {
        failure = FormatErrors(sandbox::ExecuteText(s, text, mode == ExecMode::ContinueOnError));
    } catch (const sandbox::TSqlError& e) {
        // An interrupt carries no server message number: its text alone.
        failure = e.Number == 0 ? e.Text : e.Format();
        // stopped between two batches: a replay would run them all
        if (e.Number == 0) s.Unrepeatable = true;
    } catch (...) {
        // stopped by something outside the language: no replay can tell how far it went
        s.Unrepeatable = true;
        throw;
    }
    // Outside a transaction, the work is committed even after errors. A commit failure is appended
    // to the error text, or thrown alone if there was none.
    if (s.TranCount == 0) {
        try {
            s.Server->Commit(s);
        } catch (const EServerError& e) {
            if (failure.empty()) throw;
            failure += "\n" + std::string(e.what());
        }
    }
    if (!failure.empty()) throw EServerError(failure);
}

// A null session means the connection is not open.
TSession& Live(const std::shared_ptr<TSession>& s) {
    if (!s) throw EServerError("The connection is not open.");
    return *s;
}

TDatabase& LiveDb(const std::shared_ptr<TSession>& s, const std::string& name) {
    TDatabase* db = Live(s).Server->Find(name);
    if (!db) throw EServerError("The database '" + name + "' does not exist.");
    return *db;
}

// Exposes names read from the live server as a collection. Item indexes are 1-based, so index 1 is
// names[0].
template <class T>
class TLiveCollection : public ICollection<T> {
public:
    // The member names in order, read from the live server.
    using Lister = std::function<std::vector<std::string>()>;
    using Maker = std::function<std::shared_ptr<T>(const std::string&)>;
    // The generation of the database the names come from; the names are kept
    // until it changes, so a change made by any connection shows at the next
    // call. Without one the names are listed at every call.
    using Stamp = std::function<uint64_t()>;
    TLiveCollection(Lister list, Maker make, std::string kind, Stamp stamp = {})
        : List(std::move(list)), Make(std::move(make)), Kind(std::move(kind)), Generation(std::move(stamp)) {}
    int Count() override { return static_cast<int>(Names().size()); }
    std::shared_ptr<T> Item(int index) override {
        const auto& names = Names();
        if (index < 1 || index > static_cast<int>(names.size()))
            throw EServerError("The index " + std::to_string(index) + " is out of range of the " + Kind +
                               " collection.");
        return Make(names[static_cast<size_t>(index - 1)]);
    }
    // Names() refreshes Positions before the lookup.
    std::shared_ptr<T> Item(const std::string& name) override {
        Names();
        const auto at = Positions.Find(name);
        if (!at) throw EServerError("The name '" + name + "' was not found in the " + Kind + " collection.");
        return Make(Cached[*at]);
    }
    // Refresh does nothing: freshness comes from the stamp or from listing again.
    void Refresh() override {}

private:
    // With a stamp, the cache is reused while the stamp is unchanged, for example still 7. A
    // change to 8 lists again. Valid is false during listing, so if List throws, the next call
    // lists again.
    const std::vector<std::string>& Names() {
        if (Generation) {
            const uint64_t now = Generation();
            if (Valid && now == CachedAt) return Cached;
            CachedAt = now;
        }
        Valid = false;
        Cached = List();
        Positions.Clear();
        for (size_t i = 0; i < Cached.size(); ++i) Positions.Add(Cached[i], i);
        Valid = true;
        return Cached;
    }
    Lister List;
    Maker Make;
    std::string Kind;
    Stamp Generation;
    bool Valid = false;
    uint64_t CachedAt = 0;
    std::vector<std::string> Cached;
    TNameIndex Positions;  // names -> index in Cached
};

// Holds the column's properties as computed when the object was made.
class TColumnObject : public IColumn {
public:
    explicit TColumnObject(TColumnsDef d) : Def(std::move(d)) {}
    TColumnsDef Properties() override { return Def; }
    TColumnsDef Def;
};

// Keeps the session, database name and table name, and looks the table up at every call. It
// therefore reflects changes and fails once the table is gone.
class TTableObject : public ITable {
public:
    TTableObject(std::shared_ptr<TSession> s, std::string db, std::string name, bool system)
        : S(std::move(s)),
          Db(std::move(db)),
          N(std::move(name)),
          System(system),
          Cols([this] { return ColumnNames(); }, [this](const std::string& c) { return MakeColumn(c); }, "Columns",
               [this] { return LiveDb(S, Db).Generation; }) {}
    std::string Name() override { return N; }
    bool SystemObject() override { return System; }
    std::string Script(int64_t type, const std::string&, const std::string&, int64_t type2) override {
        TDatabase& db = LiveDb(S, Db);
        return scripting::ScriptTable(db.Schema, Table(db), type, type2);
    }
    ICollection<IColumn>& Columns() override { return Cols; }
    std::vector<TReferencingKey> ReferencingKeys() override {
        TDatabase& db = LiveDb(S, Db);
        const schema::Table& t = Table(db);
        std::vector<const schema::Table*> tables;
        for (const auto& other : db.Schema.Tables) tables.push_back(&other);
        return scripting::ReferencingKeys(t, tables);
    }
    std::vector<TBoundView> BoundViews() override {
        TDatabase& db = LiveDb(S, Db);
        const schema::Table& t = Table(db);
        // Views bound to the table, then views bound to those, and so on:
        // each comes after everything it reads.
        std::vector<std::string> held = {t.Name};
        std::vector<bool> taken(db.Schema.Views.size(), false);
        std::vector<TBoundView> views;
        // Passes repeat until one finds no new view. held grows during a pass, so a view found
        // later in the same pass can already match.
        for (bool found = true; found;) {
            found = false;
            for (size_t i = 0; i < db.Schema.Views.size(); ++i) {
                const schema::Module& v = db.Schema.Views[i];
                // taken keeps each view to one entry. Views that are not schema-bound are never
                // included.
                if (taken[i] || !v.SchemaBound) continue;
                const auto names = sandbox::ReadObjectNames(v.Body.Text);
                const bool reads = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                    return std::any_of(held.begin(), held.end(), [&](const std::string& h) { return SameName(n, h); });
                });
                if (!reads) continue;
                taken[i] = found = true;
                held.push_back(v.Name);
                views.push_back(scripting::BoundView(v));
            }
        }
        return views;
    }

private:
    // System tables are found by name in SystemTables. Their database is not consulted.
    const schema::Table& Table(TDatabase& db) {
        if (System) {
            for (const auto& t : sandbox::SystemTables())
                if (SameName(t.Name, N)) return t;
        } else if (const int i = db.FindTable(N); i >= 0) {
            return db.Schema.Tables[static_cast<size_t>(i)];
        }
        throw EServerError("The table '" + N + "' no longer exists in database '" + Db + "'.");
    }
    std::vector<std::string> ColumnNames() {
        std::vector<std::string> out;
        for (const auto& c : Table(LiveDb(S, Db)).Columns) out.push_back(c.Name);
        return out;
    }
    std::shared_ptr<IColumn> MakeColumn(const std::string& name) {
        const schema::Table& t = Table(LiveDb(S, Db));
        for (const auto& c : t.Columns)
            if (SameName(c.Name, name)) return std::make_shared<TColumnObject>(scripting::ColumnProperties(t, c));
        throw EServerError("The column '" + name + "' no longer exists.");
    }
    std::shared_ptr<TSession> S;
    std::string Db, N;
    bool System;
    TLiveCollection<IColumn> Cols;
};

// Looks the module up at every Script call. System objects come only from SystemViews.
class TModuleObject : public IProgrammable {
public:
    TModuleObject(std::shared_ptr<TSession> s, std::string db, std::string name, bool system)
        : S(std::move(s)), Db(std::move(db)), N(std::move(name)), System(system) {}
    std::string Name() override { return N; }
    bool SystemObject() override { return System; }
    std::string Script(int64_t type, const std::string&, int64_t type2) override {
        TDatabase& db = LiveDb(S, Db);
        if (System) {
            for (const auto& v : sandbox::SystemViews())
                if (SameName(v.Name, N)) return scripting::ScriptModule(db.Schema, v, type, type2);
        } else if (const schema::Module* m = db.FindModule(N)) {
            return scripting::ScriptModule(db.Schema, *m, type, type2);
        }
        throw EServerError("The object '" + N + "' no longer exists in database '" + Db + "'.");
    }

private:
    std::shared_ptr<TSession> S;
    std::string Db, N;
    bool System;
};

// Options are indexed by DBOptionId.
class TDBOptionObject : public IDBOption {
public:
    TDBOptionObject(std::shared_ptr<TSession> s, std::string db) : S(std::move(s)), Db(std::move(db)) {}
    bool Get(DBOptionId id) override { return LiveDb(S, Db).Schema.Options[static_cast<size_t>(id)]; }
    // Refused inside a transaction and on a read-only server. Otherwise the option is written,
    // marked changed and saved at once.
    void Set(DBOptionId id, bool value) override {
        TDatabase& db = LiveDb(S, Db);
        if (Live(S).TranCount > 0)
            throw EServerError("The procedure 'sp_dboption' cannot be executed within a transaction.");
        if (!Live(S).Server->ReadOnly.empty()) throw EServerError(sandbox::ReadOnlyRefusal(*Live(S).Server, Db));
        db.Schema.Options[static_cast<size_t>(id)] = value;
        db.Changed();
        Live(S).Server->SaveChanges();
    }

private:
    std::shared_ptr<TSession> S;
    std::string Db;
};

// All four collections are stamped with the database's Generation, so they relist only after the
// database changes.
class TDatabaseObject : public IDatabase {
public:
    TDatabaseObject(std::shared_ptr<TSession> s, std::string name)
        : S(s),
          N(std::move(name)),
          Options(s, N),
          TablesC([this] { return TableNames(); },
                  [this](const std::string& n) -> std::shared_ptr<ITable> {
                      // A name that is not a user table is treated as a system table.
                      const bool system = LiveDb(S, N).FindTable(n) < 0;
                      return std::make_shared<TTableObject>(S, N, n, system);
                  },
                  "Tables", [this] { return Generation(); }),
          ViewsC([this] { return ModuleNames(schema::ModuleKind::View); },
                 [this](const std::string& n) { return MakeModule(n); }, "Views", [this] { return Generation(); }),
          ProcsC([this] { return ModuleNames(schema::ModuleKind::Procedure); },
                 [this](const std::string& n) { return MakeModule(n); }, "StoredProcedures",
                 [this] { return Generation(); }),
          FuncsC([this] { return ModuleNames(schema::ModuleKind::Function); },
                 [this](const std::string& n) { return MakeModule(n); }, "UserDefinedFunctions",
                 [this] { return Generation(); }) {}

    std::string Name() override { return N; }
    std::string Collation() override { return LiveDb(S, N).Schema.Collation; }
    IDBOption& DBOption() override { return Options; }
    std::string Script(int64_t type, int64_t type2) override {
        return scripting::ScriptDatabase(LiveDb(S, N).Schema, type, type2);
    }
    // Makes this database current before running the text.
    void ExecuteImmediate(const std::string& text, ExecMode mode) override { Run(Live(S), text, mode, N); }
    // s.Results points at the local rows only while Run executes. It is reset on both the success
    // and the failure path.
    std::vector<std::vector<std::optional<std::string>>> ExecuteWithResults(const std::string& text) override {
        TSession& s = Live(S);
        std::vector<std::vector<sandbox::TValue>> rows;
        s.Results = &rows;
        try {
            Run(s, text, ExecMode::StopOnError, N);
        } catch (...) {
            s.Results = nullptr;
            throw;
        }
        s.Results = nullptr;
        std::vector<std::vector<std::optional<std::string>>> out;
        out.reserve(rows.size());
        for (const auto& row : rows) {
            auto& o = out.emplace_back();
            for (const auto& v : row)
                o.push_back(v.Null ? std::nullopt : std::optional<std::string>(sandbox::ToText(v)));
        }
        return out;
    }
    std::vector<TUserDataType> UserDataTypes() override {
        std::vector<TUserDataType> out;
        for (const auto& u : LiveDb(S, N).UserTypes) out.push_back({u.Name, sandbox::TypeText(u.Type), u.AllowNulls});
        return out;
    }
    ICollection<ITable>& Tables() override { return TablesC; }
    ICollection<IView>& Views() override { return ViewsC; }
    ICollection<IStoredProcedure>& StoredProcedures() override { return ProcsC; }
    ICollection<IUserDefinedFunction>& UserDefinedFunctions() override { return FuncsC; }

private:
    uint64_t Generation() { return LiveDb(S, N).Generation; }
    std::vector<std::string> TableNames() {
        std::vector<std::string> out;
        for (const auto& t : LiveDb(S, N).Schema.Tables) out.push_back(t.Name);
        for (const auto& t : sandbox::SystemTables()) out.push_back(t.Name);
        return out;
    }
    std::vector<std::string> ModuleNames(schema::ModuleKind kind) {
        std::vector<std::string> out;
        for (const auto& m : LiveDb(S, N).ModuleList(kind)) out.push_back(m.Name);
        if (kind == schema::ModuleKind::View)
            for (const auto& v : sandbox::SystemViews()) out.push_back(v.Name);
        return out;
    }
    std::shared_ptr<IProgrammable> MakeModule(const std::string& n) {
        const bool system = LiveDb(S, N).FindModule(n) == nullptr;
        return std::make_shared<TModuleObject>(S, N, n, system);
    }
    std::shared_ptr<TSession> S;
    std::string N;
    TDBOptionObject Options;
    TLiveCollection<ITable> TablesC;
    TLiveCollection<IView> ViewsC;
    TLiveCollection<IStoredProcedure> ProcsC;
    TLiveCollection<IUserDefinedFunction> FuncsC;
};

class TSandboxServerObject : public IServer {
public:
    // The database list is short: it is listed at every call.
    TSandboxServerObject()
        : Dbs([this] { return Live(S).Server->Names(); },
              [this](const std::string& n) -> std::shared_ptr<IDatabase> {
                  return std::make_shared<TDatabaseObject>(S, n);
              },
              "Databases") {}
    ~TSandboxServerObject() override { DisConnect(); }

    void SetLoginTimeOut(int seconds) override { TimeOut = seconds; }
    void SetLoginSecure(bool) override {}
    void SetWriteIntent(bool Writes) override { WriteIntent = Writes; }
    // Any earlier session ends first, and the "sandbox:" prefix (8 characters) is stripped. A
    // writer waits TimeOut seconds in milliseconds, so 10 gives 10000, with negative timeouts
    // clamped to 0. -1 means no writer lock.
    void Connect(const std::string& server) override {
        DisConnect();
        std::string folder = server;
        if (IsSandboxServerName(server)) folder = server.substr(8);
        auto session = std::make_shared<TSession>();
        session->Server = OpenServer(folder, WriteIntent ? std::max(TimeOut, 0) * 1000 : -1);
        session->Interrupt = Interrupt;
        S = std::move(session);
    }
    void Connect(const std::string& server, const std::string&, const std::string&) override { Connect(server); }
    // Rolls back an open transaction and drops the replay record. A save failure is ignored so
    // that the session is still released.
    void DisConnect() override {
        if (!S) return;
        if (S->TranCount > 0)
            // an open transaction ends with the connection, as on SQL Server
            sandbox::RollbackSession(*S);
        S->Uncommitted.clear();
        // the end of a command: the journals go into their files
        try {
            S->Server->SaveChanges();
        } catch (const EServerError&) {}
        S.reset();
    }
    ICollection<IDatabase>& Databases() override { return Dbs; }
    // Existence is checked against Names() and not Find(). The drop is refused on a read-only
    // server. The session's current database and its Saved entry are cleared before saving.
    void KillDatabase(const std::string& name) override {
        TSession& s = Live(S);
        // a database whose file does not load can still be dropped
        const auto names = s.Server->Names();
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); }))
            throw EServerError("Cannot drop the database '" + name +
                               "', because it does not exist in the system catalog.");
        if (!s.Server->ReadOnly.empty()) throw EServerError(sandbox::ReadOnlyRefusal(*s.Server, name));
        s.Server->Forget(name);
        if (s.CurrentDb == FoldName(name)) s.CurrentDb.clear();
        s.Saved.erase(FoldName(name));
        s.Server->SaveChanges();
    }
    void ExecuteImmediate(const std::string& text, ExecMode mode) override { Run(Live(S), text, mode, ""); }
    // Runs with ContinueOnError. An error goes into the outcome instead of being thrown, and the
    // transaction count is reported either way.
    TBatchOutcome RunBatch(const std::string& text) override {
        TSession& s = Live(S);
        TBatchOutcome r;
        try {
            Run(s, text, ExecMode::ContinueOnError, "");
        } catch (const EServerError& e) {
            r.Error = e.what();
        }
        r.TranCount = s.TranCount;
        return r;
    }
    bool ReadOnly() override { return S && !S->Server->ReadOnly.empty(); }
    std::string Notice() override {
        if (!S || S->Server->Notice.empty()) return {};
        // once per folder and process, however often it is opened again
        static std::set<std::string> given;
        // The static set is shared by every connection in the process.
        return given.insert(S->Server->Folder).second ? S->Server->Notice : std::string();
    }
    // Kept for later connections and passed to the live session as well.
    void SetInterrupt(const TCancelFlag* Flag) override {
        Interrupt = Flag;
        if (S) S->Interrupt = Flag;
    }
    void RunBackup(const IBackup& backup) override {
        TDatabase& db = LiveDb(S, backup.Database);
        std::string path = backup.Files;
        // Surrounding brackets are stripped, so "[x.sql]" becomes "x.sql".
        if (path.size() >= 2 && path.front() == '[' && path.back() == ']') path = path.substr(1, path.size() - 2);
        if (path.empty()) throw EServerError("The backup names no file.");
        sandbox::WriteFileAtomically(path, sandbox::SerializeDatabase(db));
    }

private:
    std::shared_ptr<TSession> S;
    TLiveCollection<IDatabase> Dbs;
    const TCancelFlag* Interrupt = nullptr;
    int TimeOut = 10;  // seconds a writing login waits for another process's lock
    bool WriteIntent = false;
};

}  // namespace

std::shared_ptr<IServer> CreateSandboxServer() {
    return std::make_shared<TSandboxServerObject>();
}

// Lists the samples folder under the source directory if it exists, then the folder named by the
// environment variable if set and non-empty, each as a "sandbox:" name.
std::vector<std::string> SandboxRegisteredServers() {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path samples = fs::path(QUILLMERE_SOURCE_DIR) / "samples" / "sandbox";
    if (fs::is_directory(samples, ec)) out.push_back("sandbox:" + samples.string());
    if (const char* env = std::getenv("QUILLMERE_SANDBOX"); env && *env) out.push_back(std::string("sandbox:") + env);
    return out;
}

}  // namespace qm
