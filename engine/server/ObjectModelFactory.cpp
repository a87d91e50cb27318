// The default factory: the server object picks its backend from the server
// name when it connects, so a connection can be created before its server is
// known, as the object model requires.

#include "engine/server/ObjectModelFactory.h"

#include "engine/server/Collection.h"

#include "engine/server/odbc/OdbcBackend.h"
#include "engine/server/sandbox/SandboxBackend.h"

namespace qm {

namespace {

// Stands in for a server until Connect. Settings given before any backend exists are kept in
// fields and replayed onto each new backend in Open. Every other call goes to the backend that the
// last Connect created.
class RoutingServer : public IServer {
public:
    explicit RoutingServer(std::shared_ptr<const TServerSettings> settings) : Settings(std::move(settings)) {}
    void SetLoginTimeOut(int seconds) override { TimeOut = seconds; }
    void SetLoginSecure(bool secure) override { Secure = secure; }
    // Open runs first and drops any earlier backend, so a reconnect may switch between sandbox and
    // ODBC. If the backend's Connect throws, that unconnected backend stays in place.
    void Connect(const std::string& server) override {
        Open(server);
        Backend->Connect(server);
    }
    void Connect(const std::string& server, const std::string& login, const std::string& password) override {
        Open(server);
        Backend->Connect(server, login, password);
    }
    // Afterwards Live raises "not open" until the next Connect, and Notice and ReadOnly fall back
    // to empty and false.
    void DisConnect() override {
        if (Backend) Backend->DisConnect();
        Backend.reset();
    }
    ICollection<IDatabase>& Databases() override { return Live().Databases(); }
    void KillDatabase(const std::string& name) override { Live().KillDatabase(name); }
    void ExecuteImmediate(const std::string& text, ExecMode mode) override { Live().ExecuteImmediate(text, mode); }
    void RunBackup(const IBackup& backup) override { Live().RunBackup(backup); }
    TBatchOutcome RunBatch(const std::string& text) override { return Live().RunBatch(text); }
    void SetWriteIntent(bool Writes) override { WriteIntent = Writes; }
    // The flag is stored so a backend made by a later Connect gets it too, and it is passed on now
    // so an open connection sees it at once.
    void SetInterrupt(const TCancelFlag* Flag) override {
        Interrupt = Flag;
        if (Backend) Backend->SetInterrupt(Flag);
    }
    std::string Notice() override { return Backend ? Backend->Notice() : std::string(); }
    bool ReadOnly() override { return Backend && Backend->ReadOnly(); }

private:
    void Open(const std::string& server) {
        if (Backend) Backend->DisConnect();
        Backend.reset();
        // The ODBC driver and TDS version are read from the shared settings at this moment. A
        // SetSettings call after the server was created therefore takes effect at its next
        // Connect.
        auto b = IsSandboxServerName(server) ? CreateSandboxServer()
                                             : CreateOdbcServer({Settings->OdbcDriver, Settings->OdbcTdsVersion});
        // All four settings reach the backend before it is published and before its Connect, which
        // SetWriteIntent requires.
        b->SetLoginTimeOut(TimeOut);
        b->SetLoginSecure(Secure);
        b->SetInterrupt(Interrupt);
        b->SetWriteIntent(WriteIntent);
        Backend = std::move(b);
    }
    IServer& Live() {
        if (!Backend) throw EServerError("[Quillmere]The connection is not open.");
        return *Backend;
    }
    std::shared_ptr<const TServerSettings> Settings;
    std::shared_ptr<IServer> Backend;
    // This login timeout of 10 seconds applies until SetLoginTimeOut is called.
    int TimeOut = 10;
    bool Secure = false;
    bool WriteIntent = false;
    const TCancelFlag* Interrupt = nullptr;
};

class NameItem : public INamed {
public:
    explicit NameItem(std::string n) : N(std::move(n)) {}
    std::string Name() override { return N; }
    std::string N;
};

// A fixed list of members in the shared collection.
template <class I, class T>
class ListCollection : public TCollection<I> {
public:
    // The loader copies Items whenever the collection loads, widening each T to I. Later changes
    // to Items show only after Forget or Refresh.
    explicit ListCollection(std::string what)
        : TCollection<I>(
              std::move(what), [this] { return std::vector<std::shared_ptr<I>>(Items.begin(), Items.end()); },
              [](I& i) { return i.Name(); }) {}
    std::vector<std::shared_ptr<T>> Items;
};

class Group : public IServerGroup {
public:
    Group(std::string name, const std::vector<std::string>& servers) : N(std::move(name)), Regs("RegisteredServers") {
        for (auto& s : servers) Regs.Items.push_back(std::make_shared<NameItem>(s));
    }
    std::string Name() override { return N; }
    ICollection<IRegisteredServer>& RegisteredServers() override { return Regs; }
    std::string N;
    ListCollection<INamed, NameItem> Regs;
};

// Server lists without network probing: the sandbox folders the program knows
// and the servers the ODBC configuration names.
class DefaultApplication : public IApplication {
public:
    // No probing is done, so this list is always empty.
    std::vector<std::string> ListAvailableSQLServers() override { return {}; }
    // Both groups are rebuilt on every call, so the listings follow the current sandbox folders
    // and ODBC configuration.
    ICollection<IServerGroup>& ServerGroups() override {
        Groups.Items.clear();
        Groups.Items.push_back(std::make_shared<Group>("Sandbox", SandboxRegisteredServers()));
        Groups.Items.push_back(std::make_shared<Group>("ODBC", OdbcRegisteredServers()));
        // Without Forget, the collection would keep serving the members it loaded on an earlier
        // call.
        Groups.Forget();
        return Groups;
    }
    ListCollection<IServerGroup, Group> Groups{"ServerGroups"};
};

class DefaultBackup : public IBackup {
public:
    // Through a RoutingServer this uses whichever backend is connected at call time, and raises
    // when none is open.
    void SQLBackup(IServer& server) override { server.RunBackup(*this); }
};

}  // namespace

TObjectModelFactory::TObjectModelFactory(TServerSettings Settings)
    : Settings_(std::make_shared<TServerSettings>(std::move(Settings))) {}

// A server that is already connected keeps its backend, and only its next Connect uses the new
// values.
void TObjectModelFactory::SetSettings(TServerSettings Settings) {
    // Shared with the servers handed out, which read it when they connect.
    *Settings_ = std::move(Settings);
}

std::shared_ptr<IServer> TObjectModelFactory::CreateServer() {
    return std::make_shared<RoutingServer>(Settings_);
}
std::shared_ptr<IApplication> TObjectModelFactory::CreateApplication() {
    return std::make_shared<DefaultApplication>();
}
std::shared_ptr<IBackup> TObjectModelFactory::CreateBackup() {
    return std::make_shared<DefaultBackup>();
}

IObjectModelFactory& DefaultObjectModelFactory() {
    // Built on the first call with default settings; every caller then shares this one factory.
    static TObjectModelFactory factory;
    return factory;
}

}  // namespace qm
