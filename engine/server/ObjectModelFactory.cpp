// The default factory: the server object picks its backend from the server
// name when it connects, so a connection can be created before its server is
// known, as the object model requires.

#include <algorithm>

#include "engine/server/Backends.h"
#include "engine/server/ObjectModel.h"

namespace qm {

bool IsSandboxServerName(const std::string& server) {
    return server.size() >= 8 && std::equal(server.begin(), server.begin() + 8,
                                            "sandbox:", [](char a, char b) { return std::tolower(a) == b; });
}

namespace {

class RoutingServer : public IServer {
public:
    void SetLoginTimeOut(int seconds) override { TimeOut = seconds; }
    void SetLoginSecure(bool secure) override { Secure = secure; }
    void Connect(const std::string& server) override {
        Open(server);
        Backend->Connect(server);
    }
    void Connect(const std::string& server, const std::string& login, const std::string& password) override {
        Open(server);
        Backend->Connect(server, login, password);
    }
    void DisConnect() override {
        if (Backend) Backend->DisConnect();
        Backend.reset();
    }
    ICollection<IDatabase>& Databases() override { return Live().Databases(); }
    void KillDatabase(const std::string& name) override { Live().KillDatabase(name); }
    void ExecuteImmediate(const std::string& text, ExecMode mode) override { Live().ExecuteImmediate(text, mode); }
    void RunBackup(const IBackup& backup) override { Live().RunBackup(backup); }
    void SetInterrupt(const TCancelFlag* Flag) override {
        Interrupt = Flag;
        if (Backend) Backend->SetInterrupt(Flag);
    }

private:
    void Open(const std::string& server) {
        if (Backend) Backend->DisConnect();
        Backend.reset();
        auto b = IsSandboxServerName(server) ? CreateSandboxServer() : CreateOdbcServer();
        b->SetLoginTimeOut(TimeOut);
        b->SetLoginSecure(Secure);
        b->SetInterrupt(Interrupt);
        Backend = std::move(b);
    }
    IServer& Live() {
        if (!Backend) throw EServerError("[Quillmere]The connection is not open.");
        return *Backend;
    }
    std::shared_ptr<IServer> Backend;
    int TimeOut = 10;
    bool Secure = false;
    const TCancelFlag* Interrupt = nullptr;
};

class NameItem : public INamed {
public:
    explicit NameItem(std::string n) : N(std::move(n)) {}
    std::string Name() override { return N; }
    std::string N;
};

template <class I, class T>
class ListCollection : public ICollection<I> {
public:
    std::vector<std::shared_ptr<T>> Items;
    int Count() override { return static_cast<int>(Items.size()); }
    std::shared_ptr<I> Item(int index) override {
        if (index < 1 || index > Count()) throw EServerError("Index out of range");
        return Items[static_cast<size_t>(index - 1)];
    }
    std::shared_ptr<I> Item(const std::string& name) override {
        for (auto& i : Items)
            if (i->Name() == name) return i;
        throw EServerError("The name '" + name + "' was not found in the collection.");
    }
    void Refresh() override {}
};

class Group : public IServerGroup {
public:
    Group(std::string name, const std::vector<std::string>& servers) : N(std::move(name)) {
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
    std::vector<std::string> ListAvailableSQLServers() override { return {}; }
    ICollection<IServerGroup>& ServerGroups() override {
        Groups.Items.clear();
        Groups.Items.push_back(std::make_shared<Group>("Sandbox", SandboxRegisteredServers()));
        Groups.Items.push_back(std::make_shared<Group>("ODBC", OdbcRegisteredServers()));
        return Groups;
    }
    ListCollection<IServerGroup, Group> Groups;
};

class DefaultBackup : public IBackup {
public:
    void SQLBackup(IServer& server) override { server.RunBackup(*this); }
};

class DefaultFactory : public IObjectModelFactory {
public:
    std::shared_ptr<IServer> CreateServer() override { return std::make_shared<RoutingServer>(); }
    std::shared_ptr<IApplication> CreateApplication() override { return std::make_shared<DefaultApplication>(); }
    std::shared_ptr<IBackup> CreateBackup() override { return std::make_shared<DefaultBackup>(); }
};

}  // namespace

IObjectModelFactory& DefaultObjectModelFactory() {
    static DefaultFactory factory;
    return factory;
}

}  // namespace qm
