#include "tests/support/FakeObjectModel.h"

#include <algorithm>

#include "engine/server/TextHelpers.h"

namespace qm::fake {

// The call is appended before the failure lookup, so a call made to fail still shows in Calls.
// Failures is keyed by Op alone: failing "Tables.Item" fails every index and name.
void Journal::Hit(const std::string& Op, const std::string& Detail) {
    Calls.push_back(Detail.empty() ? Op : Op + "(" + Detail + ")");
    auto it = Failures.find(Op);
    if (it != Failures.end()) throw EServerError(it->second);
}

// A prefix match, so Called("Connect") is true for "Connect(srv)" and "Connect(srv,sa)" alike.
bool Journal::Called(const std::string& Prefix) const {
    return CountOf(Prefix) > 0;
}

// Counts entries that begin with Prefix. For example, "Tables.Item" counts both "Tables.Item(1)"
// and "Tables.Item(Orders)". An empty Prefix counts every call.
int Journal::CountOf(const std::string& Prefix) const {
    return static_cast<int>(std::count_if(
        Calls.begin(), Calls.end(), [&](const std::string& c) { return c.compare(0, Prefix.size(), Prefix) == 0; }));
}

// Looks up the exact (type, type2) pair and falls back to Default when that pair has no entry.
std::string ScriptBook::For(int64_t type, int64_t type2) const {
    auto it = ByFlags.find({type, type2});
    return it == ByFlags.end() ? Default : it->second;
}

// The given script becomes the ScriptBook's Default, with no per-flag entries. push_back on a
// deque keeps references to earlier elements valid, which the FakeObject& members of FTable and
// FModule rely on.
static FakeObject& AddTo(std::deque<FakeObject>& v, const std::string& name, const std::string& script, bool system) {
    v.push_back(FakeObject{name, system, ScriptBook{{}, script}, {}, {}, {}});
    return v.back();
}
FakeObject& FakeDatabase::AddTable(const std::string& n, const std::string& s, bool sys) {
    return AddTo(Tables, n, s, sys);
}
FakeObject& FakeDatabase::AddView(const std::string& n, const std::string& s, bool sys) {
    return AddTo(Views, n, s, sys);
}
FakeObject& FakeDatabase::AddProcedure(const std::string& n, const std::string& s, bool sys) {
    return AddTo(Procedures, n, s, sys);
}
FakeObject& FakeDatabase::AddFunction(const std::string& n, const std::string& s, bool sys) {
    return AddTo(Functions, n, s, sys);
}

// Any value outside the four listed kinds falls through to Tables.
std::deque<FakeObject>& FakeDatabase::OfKind(TObjectKind kind) {
    switch (kind) {
        case TObjectKind::okTable: return Tables;
        case TObjectKind::okView: return Views;
        case TObjectKind::okStoredProc: return Procedures;
        case TObjectKind::okUDF: return Functions;
    }
    return Tables;
}

// The FakeDatabase lives on the heap, so the returned reference survives growth of Databases. It
// stays valid until KillDatabase drops it and no FDatabase still holds it.
FakeDatabase& FakeWorld::AddDatabase(const std::string& name) {
    Databases.push_back(std::make_shared<FakeDatabase>());
    Databases.back()->Name = name;
    return *Databases.back();
}

// Returns the first database whose name matches under SameText, or nullptr if none does.
FakeDatabase* FakeWorld::Find(const std::string& name) {
    for (auto& d : Databases)
        if (SameText(d->Name, name)) return d.get();
    return nullptr;
}

namespace {

// A per-application copy of one ServerGroups entry, shared with the FGroup wrappers built from it.
struct GroupData {
    std::string Name;
    std::vector<std::string> Servers;
};

// A collection over a vector of fakes, wrapped on demand.
template <class I, class C, class Wrap>
class VecCollection : public ICollection<I> {
public:
    // Items returns the live container on every call, so objects added or removed after
    // construction are seen. Wrap builds a fresh wrapper on each Item call, so two lookups of the
    // same element give distinct objects over the same fake data.
    VecCollection(std::shared_ptr<Journal> j, std::string op, std::function<C&()> items, Wrap wrap)
        : J(std::move(j)), Op(std::move(op)), Items(std::move(items)), W(std::move(wrap)) {}
    int Count() override {
        J->Hit(Op + ".Count");
        return static_cast<int>(Items().size());
    }
    // Indexes are 1-based: index 1 reads v[0], while 0 or size+1 throw. The Hit comes first, so
    // out-of-range attempts are still journaled.
    std::shared_ptr<I> Item(int index) override {
        J->Hit(Op + ".Item", std::to_string(index));
        auto& v = Items();
        if (index < 1 || index > static_cast<int>(v.size())) throw EServerError("Index out of range");
        return W(v[static_cast<size_t>(index - 1)]);
    }
    // Returns the first element whose name matches. The error text names the collection by its Op.
    std::shared_ptr<I> Item(const std::string& name) override {
        J->Hit(Op + ".Item", name);
        for (auto& x : Items())
            if (SameText(NameOf(x), name)) return W(x);
        throw EServerError("[SQL-DMO]The name '" + name + "' was not found in the " + Op + " collection.");
    }
    // Only journals the call; the collection always reads live data anyway.
    void Refresh() override { J->Hit(Op + ".Refresh"); }

private:
    // Overloads pick the name field for each element type a collection can hold; a new element
    // type needs its own overload.
    static const std::string& NameOf(const FakeObject& o) { return o.Name; }
    static const std::string& NameOf(const TColumnsDef& c) { return c.Name; }
    static const std::string& NameOf(const std::shared_ptr<FakeDatabase>& d) { return d->Name; }
    static const std::string& NameOf(const std::string& s) { return s; }
    static const std::string& NameOf(const std::shared_ptr<GroupData>& g) { return g->Name; }
    std::shared_ptr<Journal> J;
    std::string Op;
    std::function<C&()> Items;
    Wrap W;
};

template <class I, class C, class Wrap>
std::unique_ptr<ICollection<I>> MakeCol(std::shared_ptr<Journal> j, std::string op, std::function<C&()> items, Wrap w) {
    return std::make_unique<VecCollection<I, C, Wrap>>(std::move(j), std::move(op), std::move(items), std::move(w));
}

class FColumn : public IColumn {
public:
    // Keeps its own copy of the column definition, so later edits to the fake's Columns do not
    // reach this wrapper.
    FColumn(std::shared_ptr<Journal> j, TColumnsDef d) : J(std::move(j)), D(std::move(d)) {}
    TColumnsDef Properties() override {
        J->Hit("Column.Properties", D.Name);
        return D;
    }
    std::shared_ptr<Journal> J;
    TColumnsDef D;
};

class FTable : public ITable {
public:
    // O refers into a FakeDatabase deque. Cols captures this, which holds because Cols is owned
    // by, and dies with, this FTable.
    FTable(std::shared_ptr<Journal> j, FakeObject& o) : J(j), O(o) {
        Cols = MakeCol<IColumn, std::deque<TColumnsDef>>(
            j, "Columns", [this]() -> std::deque<TColumnsDef>& { return O.Columns; },
            [j](TColumnsDef& c) { return std::make_shared<FColumn>(j, c); });
    }
    // Unlike SystemObject and Script, Name is not journaled.
    std::string Name() override { return O.Name; }
    bool SystemObject() override {
        J->Hit("Table.SystemObject", O.Name);
        return O.System;
    }
    // The detail joins the arguments. For example, table Orders with type 4, a "x", b "" and type2
    // 0 logs "Table.Script(Orders,4,'x','',0)". Only type and type2 choose the returned script.
    std::string Script(int64_t type, const std::string& a, const std::string& b, int64_t type2) override {
        J->Hit("Table.Script",
               O.Name + "," + std::to_string(type) + ",'" + a + "','" + b + "'," + std::to_string(type2));
        return O.Scripts.For(type, type2);
    }
    ICollection<IColumn>& Columns() override { return *Cols; }
    // Both are returned by value straight from the fake, without a journal entry.
    std::vector<TReferencingKey> ReferencingKeys() override { return O.ReferencingKeys; }
    std::vector<TBoundView> BoundViews() override { return O.BoundViews; }
    std::shared_ptr<Journal> J;
    FakeObject& O;
    std::unique_ptr<ICollection<IColumn>> Cols;
};

class FModule : public IProgrammable {
public:
    // K prefixes the journal entries, for example "View.Script" or "StoredProcedure.SystemObject".
    FModule(std::shared_ptr<Journal> j, FakeObject& o, std::string kind) : J(std::move(j)), O(o), K(std::move(kind)) {}
    std::string Name() override { return O.Name; }
    bool SystemObject() override {
        J->Hit(K + ".SystemObject", O.Name);
        return O.System;
    }
    std::string Script(int64_t type, const std::string& a, int64_t type2) override {
        J->Hit(K + ".Script", O.Name + "," + std::to_string(type) + ",'" + a + "'," + std::to_string(type2));
        return O.Scripts.For(type, type2);
    }
    std::shared_ptr<Journal> J;
    FakeObject& O;
    std::string K;
};

class FOptions : public IDBOption {
public:
    explicit FOptions(FakeDatabase& d) : D(d) {}
    // Options are read and written directly through the id cast to int, without journaling.
    bool Get(DBOptionId id) override { return D.Options[static_cast<int>(id)]; }
    void Set(DBOptionId id, bool v) override { D.Options[static_cast<int>(id)] = v; }
    FakeDatabase& D;
};

class FDatabase : public IDatabase {
public:
    // Members initialize in declaration order (J, D, Opt, then the collections). Each objs(k)
    // getter calls OfKind on every access, so the collections follow the live deques.
    FDatabase(std::shared_ptr<Journal> j, std::shared_ptr<FakeDatabase> d) : J(j), D(d), Opt(*d) {
        auto objs = [this](TObjectKind k) {
            return [this, k]() -> std::deque<FakeObject>& {
                return D->OfKind(k);
            };
        };
        T = MakeCol<ITable, std::deque<FakeObject>>(j, "Tables", objs(TObjectKind::okTable),
                                                    [j](FakeObject& o) { return std::make_shared<FTable>(j, o); });
        V = MakeCol<IProgrammable, std::deque<FakeObject>>(j, "Views", objs(TObjectKind::okView), [j](FakeObject& o) {
            return std::make_shared<FModule>(j, o, "View");
        });
        P = MakeCol<IProgrammable, std::deque<FakeObject>>(
            j, "StoredProcedures", objs(TObjectKind::okStoredProc),
            [j](FakeObject& o) { return std::make_shared<FModule>(j, o, "StoredProcedure"); });
        F = MakeCol<IProgrammable, std::deque<FakeObject>>(
            j, "UserDefinedFunctions", objs(TObjectKind::okUDF),
            [j](FakeObject& o) { return std::make_shared<FModule>(j, o, "UserDefinedFunction"); });
    }
    std::string Name() override { return D->Name; }
    std::string Collation() override {
        J->Hit("Database.Collation", D->Name);
        return D->Collation;
    }
    IDBOption& DBOption() override { return Opt; }
    std::string Script(int64_t type, int64_t type2) override {
        J->Hit("Database.Script", D->Name + "," + std::to_string(type) + "," + std::to_string(type2));
        return D->Scripts.For(type, type2);
    }
    // The text is stored in Executed after the Hit but before OnExecute runs. A configured failure
    // therefore leaves no text, while an exception from the hook still leaves it recorded. Only
    // the database name and mode number are journaled.
    void ExecuteImmediate(const std::string& text, ExecMode mode) override {
        J->Hit("Database.ExecuteImmediate", D->Name + "," + std::to_string(static_cast<int>(mode)));
        D->Executed.push_back(text);
        if (D->OnExecute) D->OnExecute(*D, text, mode);
    }
    ICollection<ITable>& Tables() override { return *T; }
    ICollection<IView>& Views() override { return *V; }
    ICollection<IStoredProcedure>& StoredProcedures() override { return *P; }
    ICollection<IUserDefinedFunction>& UserDefinedFunctions() override { return *F; }
    std::shared_ptr<Journal> J;
    std::shared_ptr<FakeDatabase> D;
    FOptions Opt;
    std::unique_ptr<ICollection<ITable>> T;
    std::unique_ptr<ICollection<IProgrammable>> V, P, F;
};

class FServer : public IServer {
public:
    // Each Databases().Item call wraps the FakeDatabase in a new FDatabase, which builds its own
    // object collections.
    explicit FServer(std::shared_ptr<FakeWorld> w) : W(w) {
        auto j = W->Log;
        Dbs = MakeCol<IDatabase, std::vector<std::shared_ptr<FakeDatabase>>>(
            j, "Databases", [this]() -> std::vector<std::shared_ptr<FakeDatabase>>& { return W->Databases; },
            [j](std::shared_ptr<FakeDatabase>& d) { return std::make_shared<FDatabase>(j, d); });
    }
    void SetLoginTimeOut(int s) override { W->Log->Hit("LoginTimeOut", std::to_string(s)); }
    void SetLoginSecure(bool s) override { W->Log->Hit("LoginSecure", s ? "1" : "0"); }
    void Connect(const std::string& server) override { W->Log->Hit("Connect", server); }
    // The journal entry is written before the check, so rejected logins are still recorded.
    // Rejection happens only when AcceptPassword is non-empty and differs from pwd.
    void Connect(const std::string& server, const std::string& login, const std::string& pwd) override {
        // The password itself is never recorded.
        W->Log->Hit("Connect", server + "," + login);
        if (!W->AcceptPassword.empty() && pwd != W->AcceptPassword)
            throw EServerError("Login failed for user '" + login + "'.");
    }
    void DisConnect() override { W->Log->Hit("DisConnect"); }
    ICollection<IDatabase>& Databases() override { return *Dbs; }
    // Removes every matching database. Wrappers already handed out keep their FakeDatabase alive
    // through their shared_ptr.
    void KillDatabase(const std::string& name) override {
        W->Log->Hit("KillDatabase", name);
        auto& v = W->Databases;
        v.erase(std::remove_if(v.begin(), v.end(), [&](auto& d) { return SameText(d->Name, name); }), v.end());
    }
    // Like the database version, but the text goes to ServerExecuted and only the mode is
    // journaled.
    void ExecuteImmediate(const std::string& text, ExecMode mode) override {
        W->Log->Hit("Server.ExecuteImmediate", std::to_string(static_cast<int>(mode)));
        W->ServerExecuted.push_back(text);
        if (W->OnServerExecute) W->OnServerExecute(*W, text, mode);
    }
    void RunBackup(const IBackup& b) override { W->Log->Hit("RunBackup", b.Database); }
    std::shared_ptr<FakeWorld> W;
    std::unique_ptr<ICollection<IDatabase>> Dbs;
};

class FRegistered : public INamed {
public:
    explicit FRegistered(std::string n) : N(std::move(n)) {}
    std::string Name() override { return N; }
    std::string N;
};

class FGroup : public IServerGroup {
public:
    // The items lambda holds its own shared_ptr to g, so the server list stays alive as long as
    // the collection.
    FGroup(std::shared_ptr<Journal> j, std::shared_ptr<GroupData> g) : G(g) {
        Regs = MakeCol<INamed, std::vector<std::string>>(
            j, "RegisteredServers", [g]() -> std::vector<std::string>& { return g->Servers; },
            [](std::string& s) { return std::make_shared<FRegistered>(s); });
    }
    std::string Name() override { return G->Name; }
    ICollection<IRegisteredServer>& RegisteredServers() override { return *Regs; }
    std::shared_ptr<GroupData> G;
    std::unique_ptr<ICollection<INamed>> Regs;
};

class FApplication : public IApplication {
public:
    // Copies ServerGroups once at construction; later changes to the world's groups are not seen
    // by this application.
    explicit FApplication(std::shared_ptr<FakeWorld> w) : W(w) {
        for (auto& [name, servers] : W->ServerGroups)
            Groups.push_back(std::make_shared<GroupData>(GroupData{name, servers}));
        auto j = W->Log;
        Col = MakeCol<IServerGroup, std::vector<std::shared_ptr<GroupData>>>(
            j, "ServerGroups", [this]() -> std::vector<std::shared_ptr<GroupData>>& { return Groups; },
            [j](std::shared_ptr<GroupData>& g) { return std::make_shared<FGroup>(j, g); });
    }
    std::vector<std::string> ListAvailableSQLServers() override {
        W->Log->Hit("ListAvailableSQLServers");
        return W->AvailableServers;
    }
    // Journals each access on top of the entries the collection itself logs.
    ICollection<IServerGroup>& ServerGroups() override {
        W->Log->Hit("ServerGroups");
        return *Col;
    }
    std::shared_ptr<FakeWorld> W;
    std::vector<std::shared_ptr<GroupData>> Groups;
    std::unique_ptr<ICollection<IServerGroup>> Col;
};

class FBackup : public IBackup {
public:
    explicit FBackup(FakeFactory& f) : F(f) {}
    // Snapshots the backup fields as name/value strings into the factory's LastBackup, with Action
    // turned into text. It then hands itself to the server, which journals
    // "RunBackup(<database>)". F is a reference, so the factory must outlive the backup.
    void SQLBackup(IServer& server) override {
        F.World->Log->Hit("SQLBackup", Database);
        F.LastBackup = {{"Action", std::to_string(Action)},
                        {"Database", Database},
                        {"Files", Files},
                        {"MediaName", MediaName},
                        {"BackupSetName", BackupSetName},
                        {"BackupSetDescription", BackupSetDescription}};
        server.RunBackup(*this);
    }
    FakeFactory& F;
};

}  // namespace

// FailServerCreation makes creation throw before any server exists; nothing is journaled in that
// case.
std::shared_ptr<IServer> FakeFactory::CreateServer() {
    if (World->FailServerCreation) throw EServerError("Invalid class string");
    return std::make_shared<FServer>(World);
}

std::shared_ptr<IApplication> FakeFactory::CreateApplication() {
    if (World->FailApplicationCreation) throw EServerError("Invalid class string");
    return std::make_shared<FApplication>(World);
}

// The counter goes up before the Hit, so a backup creation made to fail still counts.
std::shared_ptr<IBackup> FakeFactory::CreateBackup() {
    ++BackupsCreated;
    World->Log->Hit("CreateBackup");
    return std::make_shared<FBackup>(*this);
}

}  // namespace qm::fake
