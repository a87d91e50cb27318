// The ODBC backend: real SQL Servers through unixODBC. Catalog reading lives
// in CatalogReader, scripting in the shared scripter; this file ties them to
// the object model and runs batches.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "engine/server/Collection.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/odbc/CatalogReader.h"
#include "engine/server/odbc/OdbcBackend.h"
#include "engine/server/odbc/OdbcConnection.h"
#include "engine/server/odbc/OdbcServer.h"
#include "engine/server/odbc/OdbcSettings.h"
#include "engine/server/odbc/OdbcText.h"
#include "engine/server/scripting/Scripter.h"
#include "engine/server/scripting/SqlText.h"

namespace qm::odbc {

// The connection and what is known about its state.
struct TSession {
    // Current is empty when the context is unknown, and then the next Use always issues USE.
    // ServerDb is the context that server-level ExecuteImmediate switches back to. SpDboption is
    // filled on first need and kept for the session. Messages holds what the last Execute
    // collected.
    TOdbcConnection Conn;
    std::optional<std::string> Current;  // database the connection is in, when known
    std::string ServerDb;                // where server-level statements run
    std::optional<bool> SpDboption;
    std::vector<std::string> Messages;
    const TCancelFlag* Interrupt = nullptr;  // see IServer::SetInterrupt

    // Skips the round trip when already in db. Current is cleared before USE runs, so a failed USE
    // leaves the context unknown and the next call retries it.
    void Use(const std::string& db) {
        if (Current && *Current == db) return;
        Current.reset();
        const TBatchResult r = Conn.RunBatch("USE " + QuoteIdent(db));
        if (!r.Errors.empty()) throw EServerError(Join(r.Errors, "\n"));
        Current = db;
    }

    // Re-reads the database context after statements that may have changed it.
    void Resync() {
        // If db_name() fails or returns no row or NULL, Current stays empty rather than keeping a
        // value that may be wrong.
        Current.reset();
        try {
            const TRows rows = Conn.Query("select db_name()");
            if (!rows.empty() && !rows.front().empty() && rows.front()[0]) Current = *rows.front()[0];
        } catch (const EServerError&) {}
    }

    void Execute(const std::string& text, ExecMode mode) {
        Messages.clear();
        std::vector<std::string> failures;
        int n = 0;
        try {
            for (const TBatch& b : SplitBatches(text)) {
                if (n > 0 && Interrupt && Interrupt->Requested()) throw EServerError(CancelledText);
                ++n;
                TBatchResult r = Conn.RunBatch(b.Text);
                Messages.insert(Messages.end(), r.Messages.begin(), r.Messages.end());
                if (r.Errors.empty()) continue;
                if (mode == ExecMode::StopOnError) throw EServerError(Join(r.Errors, "\n"));
                failures.push_back("Batch " + std::to_string(n) + " (line " + std::to_string(b.FirstLine) +
                                   "): " + Join(r.Errors, "\n"));
            }
        } catch (...) {
            // Any batch may have run USE, so the context is re-read on the error path too before
            // rethrowing.
            Resync();
            throw;
        }
        Resync();
        if (!failures.empty()) throw EServerError(Join(failures, "\n"));
    }

    // The separator goes only after non-empty text: {"a","b"} gives "a\nb", and an empty first
    // line adds no leading separator.
    static std::string Join(const std::vector<std::string>& lines, const char* sep) {
        std::string r;
        for (const auto& l : lines) {
            if (!r.empty()) r += sep;
            r += l;
        }
        return r;
    }
};

namespace {

// Returns a copy of the pointer, so the session stays alive for the caller's whole call even if
// the server drops its own reference meanwhile.
std::shared_ptr<TSession> Require(const std::shared_ptr<TSession>& s) {
    if (!s || !s->Conn.IsOpen()) throw EServerError("[Quillmere]The connection is not open.");
    return s;
}

// The shared collection, its messages led by the program's name.
template <class I>
class TLazyCollection : public TCollection<I> {
public:
    // Every collection message gets the "[Quillmere]" prefix.
    TLazyCollection(std::string what, typename TCollection<I>::TLoader loader, typename TCollection<I>::TNameOf nameOf)
        : TCollection<I>(std::move(what), std::move(loader), std::move(nameOf), "[Quillmere]") {}
};

// Catalog queries of one database run in its context.
class TDatabaseQuery : public ICatalogQuery {
public:
    // Each query first moves the shared connection into Db_. Use makes this free when the
    // connection is already there.
    TDatabaseQuery(std::shared_ptr<TSession> s, std::string db) : Session_(std::move(s)), Db_(std::move(db)) {}
    TRows Query(const std::string& sql) override {
        auto s = Require(Session_);
        s->Use(Db_);
        return s->Conn.Query(sql);
    }

private:
    std::shared_ptr<TSession> Session_;
    std::string Db_;
};

class TServerQuery : public ICatalogQuery {
public:
    explicit TServerQuery(std::shared_ptr<TSession> s) : Session_(std::move(s)) {}
    // Runs in whatever database the connection happens to be in, which suits the server-level
    // catalog queries.
    TRows Query(const std::string& sql) override { return Require(Session_)->Conn.Query(sql); }

private:
    std::shared_ptr<TSession> Session_;
};

// What the objects of one database share.
struct TDatabaseContext {
    // Reader and ServerReader keep references to DbQuery and SrvQuery, which are declared and
    // built before them. The context must stay where it was built, so it is passed around only
    // through shared_ptr.
    TDatabaseContext(std::shared_ptr<TSession> s, std::string name)
        : Session(s), Name(name), DbQuery(s, name), SrvQuery(s), Reader(DbQuery), ServerReader(SrvQuery) {}

    // Built once and then cached; callers reset HeaderModel to force a fresh read. Properties come
    // through the server reader, files through the reader bound to this database.
    const schema::Database& Header() {
        if (!HeaderModel) {
            schema::Database db;
            db.Name = Name;
            ServerReader.DatabaseProperties(db);
            Reader.DatabaseFiles(db);
            HeaderModel = std::move(db);
        }
        return *HeaderModel;
    }

    std::shared_ptr<TSession> Session;
    std::string Name;
    TDatabaseQuery DbQuery;
    TServerQuery SrvQuery;
    TCatalogReader Reader;
    TCatalogReader ServerReader;
    std::optional<schema::Database> HeaderModel;
};

class TOdbcColumn : public IColumn {
public:
    // Holds the properties as they were when the column list was loaded.
    explicit TOdbcColumn(TColumnsDef def) : Def_(std::move(def)) {}
    TColumnsDef Properties() override { return Def_; }

private:
    TColumnsDef Def_;
};

class TOdbcTable : public ITable {
public:
    // The column loader captures this, which is sound only because Columns_ is a member and dies
    // with the table.
    TOdbcTable(std::shared_ptr<TDatabaseContext> db, TCatalogEntry entry)
        : Db_(std::move(db)),
          Entry_(std::move(entry)),
          Columns_(
              "Columns",
              [this] {
                  // Refreshing the columns reads the table again.
                  Detail_.reset();
                  // Resetting Detail_ just above makes Detail() query the catalog again, so a
                  // collection refresh sees current columns.
                  std::vector<std::shared_ptr<IColumn>> cols;
                  const schema::Table& t = Detail();
                  for (const auto& c : t.Columns)
                      cols.push_back(std::make_shared<TOdbcColumn>(scripting::ColumnProperties(t, c)));
                  return cols;
              },
              [](IColumn& c) { return c.Properties().Name; }) {}

    std::string Name() override { return Entry_.Name; }
    bool SystemObject() override { return Entry_.SystemObject; }
    // Both string arguments are ignored; output depends on the cached header and table detail.
    std::string Script(int64_t type, const std::string&, const std::string&, int64_t type2) override {
        return scripting::ScriptTable(Db_->Header(), Detail(), type, type2);
    }
    ICollection<IColumn>& Columns() override { return Columns_; }
    std::vector<TReferencingKey> ReferencingKeys() override {
        // Read as they are now: a rebuild must drop exactly what exists.
        std::vector<schema::Table> tables;
        // Each referencing table, the table itself included, is read fresh.
        for (const auto& e : Db_->Reader.ReferencingTables(Entry_)) tables.push_back(Db_->Reader.Table(e));
        std::vector<const schema::Table*> refs;
        // The pointers are taken only after tables is fully filled, so no later push_back can move
        // the tables under them.
        for (const auto& t : tables) refs.push_back(&t);
        return scripting::ReferencingKeys(Detail(), refs);
    }
    std::vector<TBoundView> BoundViews() override {
        // Views bound to the table, then views bound to those: each comes
        // after everything it reads.
        std::vector<TCatalogEntry> found = Db_->Reader.BoundViews(Entry_);
        // Walks by index because found grows while the loop runs. A push_back can reallocate and
        // invalidate iterators, but an index stays valid. The Id check stops repeats and cycles.
        // Example: T is bound by V1, and V1 by V2, giving [V1, V2].
        for (size_t i = 0; i < found.size(); ++i)
            for (auto& e : Db_->Reader.BoundViews(found[i]))
                if (std::none_of(found.begin(), found.end(), [&](const TCatalogEntry& f) { return f.Id == e.Id; }))
                    found.push_back(std::move(e));
        std::vector<TBoundView> views;
        for (const auto& e : found) views.push_back(scripting::BoundView(Db_->Reader.Module(e, TObjectClass::View)));
        return views;
    }

private:
    // Read on first use. Only the Columns_ loader resets it.
    const schema::Table& Detail() {
        if (!Detail_) Detail_ = Db_->Reader.Table(Entry_);
        return *Detail_;
    }
    std::shared_ptr<TDatabaseContext> Db_;
    TCatalogEntry Entry_;
    std::optional<schema::Table> Detail_;
    TLazyCollection<IColumn> Columns_;
};

class TOdbcModule : public IProgrammable {
public:
    TOdbcModule(std::shared_ptr<TDatabaseContext> db, TCatalogEntry entry, TObjectClass kind)
        : Db_(std::move(db)), Entry_(std::move(entry)), Kind_(kind) {}
    std::string Name() override { return Entry_.Name; }
    bool SystemObject() override { return Entry_.SystemObject; }
    std::string Script(int64_t type, const std::string&, int64_t type2) override {
        // Read once on first Script and kept for this object's life. Only a fresh collection load
        // gets new text.
        if (!Detail_) Detail_ = Db_->Reader.Module(Entry_, Kind_);
        return scripting::ScriptModule(Db_->Header(), *Detail_, type, type2);
    }

private:
    std::shared_ptr<TDatabaseContext> Db_;
    TCatalogEntry Entry_;
    TObjectClass Kind_;
    std::optional<schema::Module> Detail_;
};

class TOdbcDBOption : public IDBOption {
public:
    explicit TOdbcDBOption(std::shared_ptr<TDatabaseContext> db) : Db_(std::move(db)) {}
    bool Get(DBOptionId id) override {
        // Each Get costs the property and file queries, because the cache is dropped first.
        Db_->HeaderModel.reset();  // options change under us; read them as they are now
        return Db_->Header().Options[static_cast<size_t>(id)];
    }
    void Set(DBOptionId id, bool value) override {
        auto s = Require(Db_->Session);
        // Probed once per session, then reused for every database.
        if (!s->SpDboption) s->SpDboption = Db_->ServerReader.HasSpDboption();
        // Uses the cached header when one exists. Both values of the recovery pair go to
        // DBOptionStatement.
        const auto current = Db_->Header().Options;
        const std::string sql = DBOptionStatement(Db_->Name, id, value, *s->SpDboption, current);
        // Run from master so that our own connection does not hold the database.
        s->Use("master");
        const TBatchResult r = s->Conn.RunBatch(sql);
        // Dropped whether or not the statement failed, so the next read shows the server's actual
        // state.
        Db_->HeaderModel.reset();
        if (!r.Errors.empty()) throw EServerError(TSession::Join(r.Errors, "\n"));
    }

private:
    std::shared_ptr<TDatabaseContext> Db_;
};

template <class I>
TLazyCollection<I> ModuleCollection(const char* what, std::shared_ptr<TDatabaseContext> db, TObjectClass kind) {
    return TLazyCollection<I>(
        what,
        [db, kind] {
            std::vector<std::shared_ptr<I>> items;
            for (auto& e : db->Reader.Objects(kind)) items.push_back(std::make_shared<TOdbcModule>(db, e, kind));
            return items;
        },
        [](I& i) { return i.Name(); });
}

class TOdbcDatabase : public IDatabase {
public:
    // Db_ is declared first and so is built first; Options_ and every collection take it.
    // Reordering the members would hand them an empty pointer.
    TOdbcDatabase(std::shared_ptr<TSession> s, const std::string& name)
        : Db_(std::make_shared<TDatabaseContext>(s, name)),
          Options_(Db_),
          Tables_(
              "Tables",
              [db = Db_] {
                  std::vector<std::shared_ptr<ITable>> items;
                  for (auto& e : db->Reader.Objects(TObjectClass::Table))
                      items.push_back(std::make_shared<TOdbcTable>(db, e));
                  return items;
              },
              [](ITable& t) { return t.Name(); }),
          Views_(ModuleCollection<IView>("Views", Db_, TObjectClass::View)),
          Procedures_(ModuleCollection<IStoredProcedure>("StoredProcedures", Db_, TObjectClass::Procedure)),
          Functions_(ModuleCollection<IUserDefinedFunction>("UserDefinedFunctions", Db_, TObjectClass::Function)) {}

    std::string Name() override { return Db_->Name; }
    std::string Collation() override { return Db_->Header().Collation; }
    IDBOption& DBOption() override { return Options_; }
    std::string Script(int64_t type, int64_t type2) override {
        // Scripting always reads the options and files as they are now.
        Db_->HeaderModel.reset();
        return scripting::ScriptDatabase(Db_->Header(), type, type2);
    }
    void ExecuteImmediate(const std::string& text, ExecMode mode) override {
        auto s = Require(Db_->Session);
        // Afterwards the connection is left wherever the text's last USE put it; Execute records
        // that in Current.
        s->Use(Db_->Name);
        s->Execute(text, mode);
    }
    std::vector<std::vector<std::optional<std::string>>> ExecuteWithResults(const std::string& text) override {
        // The text goes to Conn.Query as one query in this database, not through SplitBatches.
        return TDatabaseQuery(Db_->Session, Db_->Name).Query(text);
    }
    std::vector<TUserDataType> UserDataTypes() override { return Db_->Reader.UserTypes(); }
    ICollection<ITable>& Tables() override { return Tables_; }
    ICollection<IView>& Views() override { return Views_; }
    ICollection<IStoredProcedure>& StoredProcedures() override { return Procedures_; }
    ICollection<IUserDefinedFunction>& UserDefinedFunctions() override { return Functions_; }

private:
    std::shared_ptr<TDatabaseContext> Db_;
    TOdbcDBOption Options_;
    TLazyCollection<ITable> Tables_;
    TLazyCollection<IView> Views_;
    TLazyCollection<IStoredProcedure> Procedures_;
    TLazyCollection<IUserDefinedFunction> Functions_;
};

std::string ReadFile(const std::string& path) {
    // A missing or unreadable file gives an empty string, so it simply adds no server names.
    std::ifstream f(path);
    if (!f) return {};
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> FreeTdsConfFiles() {
    // Order is FREETDSCONF when set and non-empty, then the system file, then the user's file.
    // AddUnique keeps the first spelling found.
    std::vector<std::string> files;
    if (const char* env = std::getenv("FREETDSCONF"); env && *env) files.push_back(env);
    files.push_back("/etc/freetds/freetds.conf");
    if (const char* home = std::getenv("HOME"); home && *home) files.push_back(std::string(home) + "/.freetds.conf");
    return files;
}

void AddUnique(std::vector<std::string>& list, const std::string& name) {
    // Comparison ignores case, and the first spelling stays.
    for (const auto& n : list)
        if (SameText(n, name)) return;
    list.push_back(name);
}

std::vector<std::string> FreeTdsServers() {
    std::vector<std::string> names;
    for (const auto& file : FreeTdsConfFiles())
        for (const auto& n : FreeTdsServerNames(ReadFile(file))) AddUnique(names, n);
    return names;
}

// A data source's driver description goes to dsnDriver.
TTarget ResolveTarget(const std::string& server, const std::string& driver, std::string& dsnDriver) {
    // A data source name wins over a freetds.conf section, and sections are tried only with a
    // FreeTDS driver. Anything else is a host. Example: " Prod " matches a DSN "PROD".
    const std::string name = Trim(server);
    for (const auto& [dsn, desc] : OdbcDataSources())
        if (SameText(dsn, name)) {
            dsnDriver = desc;
            return TTarget::Dsn;
        }
    if (IsFreeTdsDriver(driver))
        for (const auto& section : FreeTdsServers())
            if (SameText(section, name)) return TTarget::FreeTdsServer;
    return TTarget::Host;
}

// The driver manager loads whatever library a Driver= value names (a path
// included), and options files get shared: only a registered driver is taken,
// in the spelling it was registered with.
std::string RegisteredDriver(const std::string& driver, const char* source) {
    const std::vector<std::string> drivers = OdbcDrivers();
    // Any slash or backslash rejects the value outright. Otherwise a case-insensitive match
    // returns the registered spelling. source only labels the error message.
    if (driver.find_first_of("/\\") == std::string::npos)
        for (const auto& d : drivers)
            if (SameText(d, Trim(driver))) return d;
    std::string list;
    for (const auto& d : drivers) list += (list.empty() ? "" : ", ") + d;
    throw EServerError("[Quillmere]" + std::string(source) + " = \"" + driver +
                       "\" is not an ODBC driver registered with the driver manager (odbcinst.ini); registered: " +
                       (list.empty() ? std::string("none") : list) + ".");
}

// "auto" or a version as digits and one dot (the value goes into the string).
void CheckTdsVersion(const std::string& version, const char* source) {
    // Exactly one dot, neither first nor last, and only digits around it. "7.4" and "8.0" pass;
    // "7.", ".4" and "7.4.1" fail. "auto" passes in any case.
    const size_t dot = version.find('.');
    const bool digits = dot != std::string::npos && dot > 0 && dot + 1 < version.size() &&
                        version.find_first_not_of("0123456789.") == std::string::npos &&
                        version.find('.', dot + 1) == std::string::npos;
    if (!digits && !SameText(version, "auto"))
        throw EServerError("[Quillmere]" + std::string(source) + " = \"" + version +
                           "\" is not a TDS version (7.1, 7.2, 7.3, 7.4, 8.0 or auto).");
}

}  // namespace

class TDatabases : public TLazyCollection<IDatabase> {
public:
    explicit TDatabases(std::shared_ptr<TSession> s)
        : TLazyCollection<IDatabase>(
              "Databases",
              [s] {
                  // Names are listed in whatever context the connection is in. Each database then
                  // gets its own context, which switches to that database on every query.
                  TServerQuery q(s);
                  TCatalogReader reader(q);
                  std::vector<std::shared_ptr<IDatabase>> items;
                  for (const auto& name : reader.Databases()) items.push_back(std::make_shared<TOdbcDatabase>(s, name));
                  return items;
              },
              [](IDatabase& d) { return d.Name(); }) {}
};

TOdbcServer::TOdbcServer(TOdbcSettings Settings) : Settings_(std::move(Settings)) {}

TOdbcServer::~TOdbcServer() = default;

void TOdbcServer::Connect(const std::string& server) {
    Connect(server, "", "");
}

void TOdbcServer::Connect(const std::string& server, const std::string& login, const std::string& password) {
    // Dropping the old session first means a failed connect leaves none behind.
    DisConnect();
    TLogin l;
    l.Driver = OdbcDriverName(Settings_);
    l.Server = server;
    l.Secure = Secure_;
    // With Secure_ set, login and password stay empty.
    if (!Secure_) {
        l.Login = login;
        l.Password = password;
    }
    l.TdsVersion = OdbcTdsVersion(Settings_);
    try {
        std::string dsnDriver;
        l.Target = ResolveTarget(server, l.Driver, dsnDriver);
        // A data source brings its own driver.
        const char* envDriver = std::getenv("QUILLMERE_ODBC_DRIVER");
        if (l.Target != TTarget::Dsn)
            l.Driver = RegisteredDriver(l.Driver, envDriver && *envDriver ? "QUILLMERE_ODBC_DRIVER" : "OdbcDriver");
        const char* envTds = std::getenv("QUILLMERE_ODBC_TDS_VERSION");
        CheckTdsVersion(l.TdsVersion, envTds && *envTds ? "QUILLMERE_ODBC_TDS_VERSION" : "OdbcTdsVersion");
        // The copy is checked with the driver that will actually serve the connection, which for a
        // DSN is the one it declares.
        TLogin check = l;
        if (l.Target == TTarget::Dsn) check.Driver = dsnDriver;
        if (const std::string what = ValueFreeTdsCannotCarry(check); !what.empty())
            throw EServerError("[Quillmere]The " + what +
                               " holds \"}\", which the FreeTDS ODBC driver cannot carry in a connection string "
                               "unchanged; log in without it or through another driver (OdbcDriver).");
        // The session is stored only after Open and Resync succeed, so Session_ stays empty on any
        // failure.
        auto s = std::make_shared<TSession>();
        s->Interrupt = Interrupt_;
        s->Conn.Open(BuildConnectionString(l), TimeOut_, password, Interrupt_);
        s->Resync();
        // The login's default database becomes the server context; master is used when db_name()
        // gave nothing.
        s->ServerDb = s->Current.value_or("master");
        Session_ = s;
        Databases_ = std::make_unique<TDatabases>(s);
    } catch (const std::exception& e) {
        // Whatever failed, the password stays out of the message.
        throw EServerError(ScrubSecret(e.what(), password));
    }
}

void TOdbcServer::DisConnect() {
    // The collection goes first, then the connection is closed. Objects that still hold the
    // session then fail Require with "not open".
    Databases_.reset();
    if (Session_) Session_->Conn.Close();
    Session_.reset();
}

TSession& TOdbcServer::Live() {
    // Throws when there is no session or its connection is closed.
    return *Require(Session_);
}

ICollection<IDatabase>& TOdbcServer::Databases() {
    // Live() runs first, so Databases_ is dereferenced only after the open check passes.
    Live();
    return *Databases_;
}

void TOdbcServer::KillDatabase(const std::string& name) {
    // The connection moves to master so it does not hold the database. ServerDb leaves the doomed
    // database for the same reason.
    TSession& s = Live();
    s.Use("master");
    if (SameText(s.ServerDb, name)) s.ServerDb = "master";
    const std::string db = QuoteIdent(name);
    // Close the other connections first: roll back their work and take the
    // database for ourselves; where that is refused, kill them one by one.
    TBatchResult r = s.Conn.RunBatch("ALTER DATABASE " + db + " SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
    // If SINGLE_USER is refused, every other spid in the database is killed. spid values that are
    // not all digits are skipped before they go into the kill text, and kill errors are ignored.
    if (!r.Errors.empty()) {
        const TRows spids = s.Conn.Query("select spid from master.dbo.sysprocesses where dbid = db_id(" +
                                         QuoteNString(name) + ") and spid <> @@spid");
        for (const auto& row : spids) {
            if (row.empty() || !row[0]) continue;
            const std::string spid = Trim(*row[0]);
            if (spid.empty() || spid.find_first_not_of("0123456789") != std::string::npos) continue;
            s.Conn.RunBatch("kill " + spid);
        }
    }
    // If the drop fails, the database is set back to MULTI_USER, ignoring errors there, and only
    // the drop errors are thrown. On success the cached list is forgotten.
    r = s.Conn.RunBatch("DROP DATABASE " + db);
    if (!r.Errors.empty()) {
        s.Conn.RunBatch("ALTER DATABASE " + db + " SET MULTI_USER");
        throw EServerError(TSession::Join(r.Errors, "\n"));
    }
    Databases_->Forget();
}

void TOdbcServer::SetInterrupt(const TCancelFlag* Flag) {
    // Kept for sessions opened later and applied to the live one now.
    Interrupt_ = Flag;
    if (Session_) Session_->Interrupt = Flag;
}

void TOdbcServer::ExecuteImmediate(const std::string& text, ExecMode mode) {
    TSession& s = Live();
    // Runs in ServerDb, and ServerDb then follows whatever Current ends up as, even after an
    // error. If Current is unknown, ServerDb keeps its value.
    s.Use(s.ServerDb);
    try {
        s.Execute(text, mode);
    } catch (...) {
        if (s.Current) s.ServerDb = *s.Current;
        throw;
    }
    // A "use" in the text moves the server's context, as it would on the server.
    if (s.Current) s.ServerDb = *s.Current;
}

TBatchOutcome TOdbcServer::RunBatch(const std::string& text) {
    // Errors come back in r.Error instead of being thrown. @@TRANCOUNT is read afterwards, so an
    // open transaction still shows after a failed batch.
    TBatchOutcome r;
    try {
        ExecuteImmediate(text, ExecMode::StopOnError);
    } catch (const EServerError& e) {
        r.Error = e.what();
    }
    try {
        const TRows rows = Live().Conn.Query("SELECT @@TRANCOUNT");
        // A closed session in Live() and a bad stoi are both caught below, and TranCount stays
        // unset.
        if (!rows.empty() && !rows.front().empty() && rows.front()[0]) r.TranCount = std::stoi(*rows.front()[0]);
    } catch (const std::exception&) {
        // a lost connection: the count stays unknown
    }
    return r;
}

std::vector<std::string> TOdbcServer::Messages() const {
    // These are the messages of the last Execute only. Without a session the result is empty.
    return Session_ ? Session_->Messages : std::vector<std::string>{};
}

std::string BackupStatement(const IBackup& b) {
    // Only Action 0 is accepted, and the database must be named.
    if (b.Action != 0) throw EServerError("[Quillmere]Only whole-database backups (Action 0) are supported.");
    if (IsBlank(b.Database)) throw EServerError("[Quillmere]The backup names no database.");
    // Files: "[path]" or several "[path1],[path2]"; a bare path is taken whole.
    std::vector<std::string> paths;
    const std::string files = Trim(b.Files);
    // Text between bracket pairs, such as the comma in "[a],[b]", is skipped, and so is anything
    // after the last pair. "[a" throws. "[]" adds an empty path. A bare path such as "d:\x.bak"
    // becomes the single file.
    if (!files.empty() && files.front() == '[') {
        size_t p = 0;
        while ((p = files.find('[', p)) != std::string::npos) {
            const size_t close = files.find(']', p + 1);
            if (close == std::string::npos)
                throw EServerError("[Quillmere]Unbalanced brackets in the backup file list.");
            paths.push_back(files.substr(p + 1, close - p - 1));
            p = close + 1;
        }
    } else if (!files.empty()) {
        paths.push_back(files);
    }
    if (paths.empty()) throw EServerError("[Quillmere]The backup names no file.");
    // Each path gets its own DISK clause, separated by commas. Names and descriptions are quoted
    // even when empty.
    std::string sql = "BACKUP DATABASE " + QuoteIdent(b.Database) + " TO ";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) sql += ", ";
        sql += "DISK = " + QuoteNString(paths[i]);
    }
    sql += " WITH NAME = " + QuoteNString(b.BackupSetName) + ", DESCRIPTION = " + QuoteNString(b.BackupSetDescription) +
           ", MEDIANAME = " + QuoteNString(b.MediaName);
    return sql;
}

void TOdbcServer::RunBackup(const IBackup& backup) {
    TSession& s = Live();
    const std::string sql = BackupStatement(backup);
    // Runs in the connection's current context, and the messages go unrecorded; only errors are
    // thrown.
    const TBatchResult r = s.Conn.RunBatch(sql);
    if (!r.Errors.empty()) throw EServerError(TSession::Join(r.Errors, "\n"));
}

}  // namespace qm::odbc

namespace qm {

std::shared_ptr<IServer> CreateOdbcServer(TOdbcSettings Settings) {
    return std::make_shared<odbc::TOdbcServer>(std::move(Settings));
}

std::vector<std::string> OdbcRegisteredServers() {
    // Only data sources with a SQL Server driver count. If listing them throws EServerError, the
    // freetds.conf servers are still returned, merged without case-sensitive duplicates.
    std::vector<std::string> names;
    try {
        for (const auto& [dsn, driver] : odbc::OdbcDataSources())
            if (odbc::IsSqlServerDriver(driver)) odbc::AddUnique(names, dsn);
    } catch (const EServerError&) {
        // No driver manager: the freetds.conf servers still count.
    }
    for (const auto& n : odbc::FreeTdsServers()) odbc::AddUnique(names, n);
    return names;
}

}  // namespace qm
