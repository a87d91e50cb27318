/*
 * Tests TSQLConnect against a fake object model: defaults, logging in and reconnecting, failures
 * routed to OnError, server and database lists, backups, and settings kept in an ini file with the
 * password held apart in a secret store. ErrorLog collects the (program message, server text)
 * pairs of OnError and the lines of OnLog. MemoryStore keeps secrets in a map, so a round trip
 * through the file can be checked without a real store. Fixture shares one FakeWorld with its
 * factory, so each test scripts failures and servers in the world and reads back the calls it
 * logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "engine/server/ProgramInfo.h"
#include "engine/server/SQLConnect.h"
#include "tests/support/FakeObjectModel.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using namespace qm::fake;

namespace {

struct ErrorLog {
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> Logs;
    void Attach(TSQLBaseClass& c) {
        c.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Errors.push_back({p, s});
        };
        c.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Logs.push_back(m);
        };
    }
};

// In-memory secret store: Store always succeeds, Load returns false for an unknown key and leaves
// the output untouched, Remove erases the key.
class MemoryStore : public TSecretStore {
public:
    std::map<std::string, std::string> Secrets;
    bool Store(const std::string& k, const std::string& s) override {
        Secrets[k] = s;
        return true;
    }
    bool Load(const std::string& k, std::string& s) override {
        auto it = Secrets.find(k);
        if (it == Secrets.end()) return false;
        s = it->second;
        return true;
    }
    void Remove(const std::string& k) override { Secrets.erase(k); }
};

struct Fixture : ::testing::Test {
    std::shared_ptr<FakeWorld> World = std::make_shared<FakeWorld>();
    FakeFactory Factory{World};
    ErrorLog Events;
};

}  // namespace

TEST_F(Fixture, FreshConnectionDefaults) {
    TSQLConnect c(&Factory);
    EXPECT_EQ(c.TimeOut, 10);
    EXPECT_EQ(c.DatabaseType(), TDatabaseType::dtMSSQL);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(c.Databases().empty());
    EXPECT_TRUE(c.Servers().empty());
    EXPECT_FALSE(c.NTAuth);
}

// A second Connect on an open connection disconnects once and logs in again, and OnAfterConnect
// fires for both logins.
TEST_F(Fixture, OpeningTwiceDisconnectsOnceBetweenLogins) {
    TSQLConnect c(&Factory);
    int after = 0;
    c.OnAfterConnect = [&](TSQLConnect*) {
        ++after;
    };
    c.Server = "srv";
    c.UserName = "sa";
    c.Password = "secret";
    c.TimeOut = 7;
    c.Connect();
    c.Connect();
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(after, 2);
    EXPECT_EQ(World->Log->CountOf("DisConnect"), 1);
    // The login timeout is set before anything else reaches the backend, and the loop below checks
    // that the password never appears in any logged call.
    EXPECT_EQ(World->Log->Calls.front(), "LoginTimeOut(7)");
    for (auto& call : World->Log->Calls) EXPECT_EQ(call.find("secret"), std::string::npos);
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
}

// With integrated login only secure mode and the server name are passed; no user name or password
// is involved.
TEST_F(Fixture, IntegratedLoginPassesOnlyTheServer) {
    TSQLConnect c(&Factory);
    c.NTAuth = true;
    c.Server = "srv";
    c.Connect();
    EXPECT_TRUE(World->Log->Called("LoginSecure(1)"));
    EXPECT_TRUE(World->Log->Called("Connect(srv)"));
}

TEST_F(Fixture, FailuresReachOnErrorWithProgramMessageAndServerText) {
    struct Case {
        const char* name;
        std::function<void(FakeWorld&)> setup;
        std::function<void(TSQLConnect&)> act;
        const char* program;
        const char* system;
    };
    // Each case names the fake world's setup, the action, the expected program message and the
    // expected server text; nullptr skips the text check, leaving only its equality with
    // LastError.
    const Case cases[] = {
        {"refused login", [](FakeWorld& w) { w.AcceptPassword = "right"; },
         [](TSQLConnect& c) {
             c.Password = "wrong";
             c.Connect();
             EXPECT_FALSE(c.Connected());
         },
         "Couldn't connect to SQL server", "Login failed for user 'sa'."},
        {"server list", [](FakeWorld& w) { w.Log->Failures["ServerGroups"] = "no groups"; },
         [](TSQLConnect& c) { EXPECT_EQ(c.ListServers(), -1); }, "Couldn't get SQL Servers List", "no groups"},
        {"kill", [](FakeWorld& w) { w.Log->Failures["KillDatabase"] = "in use"; },
         [](TSQLConnect& c) {
             c.Connect();
             EXPECT_FALSE(c.KillDatabase("D"));
         },
         "Couldn't create SQL-DMO object", "in use"},
        {"backup", [](FakeWorld& w) { w.Log->Failures["RunBackup"] = "disk full"; },
         [](TSQLConnect& c) {
             c.Connect();
             EXPECT_FALSE(c.Backup("D", "f.bkp", "/tmp"));
         },
         "Backup creation error", "disk full"},
        {"select database", [](FakeWorld&) {},
         [](TSQLConnect& c) {
             c.Connect();
             c.SetDatabase("Nope");
             // The failed selection leaves "D", selected beforehand, as the current database.
             EXPECT_EQ(c.Database(), "D");
         },
         "Couldn't select database 'Nope'", nullptr},
        {"server object", [](FakeWorld& w) { w.FailServerCreation = true; },
         [](TSQLConnect& c) {
             c.Connect();
             EXPECT_FALSE(c.Connected());
         },
         "Couldn't create SQL-DMO object", "Invalid class string"},
    };
    for (auto& k : cases) {
        // Each case gets a fresh world, factory, log and connection, so no failure or error
        // carries over from the case before.
        auto world = std::make_shared<FakeWorld>();
        world->AddDatabase("D");
        FakeFactory factory(world);
        // The setup runs before the connection is built because FailServerCreation takes effect
        // when the connection is constructed.
        k.setup(*world);
        ErrorLog ev;
        TSQLConnect c(&factory);
        ev.Attach(c);
        if (!world->FailServerCreation) {
            c.Server = "srv";
            c.UserName = "sa";
            // Only this case connects and selects "D" beforehand, so its action can show that the
            // old name is kept.
            if (std::string(k.name) == "select database") {
                c.Connect();
                c.SetDatabase("D");
            }
        }
        k.act(c);
        if (std::string(k.name) == "server object") {
            // Reported during construction, before a handler could be attached.
            EXPECT_TRUE(ev.Errors.empty()) << k.name;
            // Though no handler saw the failure, LastError still holds the server text.
            EXPECT_EQ(c.LastError(), k.system) << k.name;
            continue;
        }
        ASSERT_EQ(ev.Errors.size(), 1u) << k.name;
        EXPECT_EQ(ev.Errors[0].first, k.program) << k.name;
        if (k.system) {
            EXPECT_EQ(ev.Errors[0].second, k.system) << k.name;
        }
        // The server text passed to OnError is also what LastError returns afterwards.
        EXPECT_EQ(ev.Errors[0].second, c.LastError()) << k.name;
    }
}

// Available servers are kept as returned, duplicates included, and group members are added only
// when no listed name matches them ignoring case: "Alpha" is dropped because of "ALPHA", and
// "GAMMA" because "gamma" came earlier from G1.
TEST_F(Fixture, ListServersAddsGroupsWithoutCaseDuplicates) {
    World->AvailableServers = {"ALPHA", "beta", "beta"};
    World->ServerGroups = {{"G1", {"Alpha", "gamma"}}, {"G2", {"GAMMA", "delta"}}};
    TSQLConnect c(&Factory);
    std::vector<std::string> process;
    c.OnProcess = [&](TSQLBaseClass*, const std::string& m) {
        process.push_back(m);
    };
    EXPECT_EQ(c.ListServers(), 0);
    EXPECT_EQ(c.Servers(), (std::vector<std::string>{"ALPHA", "beta", "beta", "gamma", "delta"}));
    EXPECT_EQ(process, (std::vector<std::string>{"Get available SQL servers list...", "Get SQL servers groups..."}));
}

// When the application object cannot be created, ListServers still returns 0, leaving an empty
// list.
TEST_F(Fixture, ApplicationMissingListsNothing) {
    World->FailApplicationCreation = true;
    TSQLConnect c(&Factory);
    EXPECT_EQ(c.ListServers(), 0);
    EXPECT_TRUE(c.Servers().empty());
}

TEST_F(Fixture, DatabasesExistenceAndKill) {
    World->AddDatabase("Sales");
    World->AddDatabase("HR");
    TSQLConnect c(&Factory);
    Events.Attach(c);
    // On a closed connection ListDatabases yields nothing and KillDatabase returns false without
    // reporting anything or calling the backend.
    c.ListDatabases();
    EXPECT_TRUE(c.Databases().empty());
    EXPECT_FALSE(c.KillDatabase("HR"));  // closed: nothing reported
    EXPECT_TRUE(Events.Errors.empty());
    EXPECT_FALSE(World->Log->Called("KillDatabase"));
    c.Connect();
    c.ListDatabases();
    EXPECT_EQ(c.Databases(), (std::vector<std::string>{"Sales", "HR"}));
    // The existence check ignores case, and a killed database no longer exists.
    EXPECT_TRUE(c.DatabaseExists("sales"));
    EXPECT_FALSE(c.DatabaseExists("Nope"));
    EXPECT_TRUE(c.KillDatabase("HR"));
    EXPECT_FALSE(c.DatabaseExists("HR"));
    c.SetDatabase("Sales");
    EXPECT_EQ(c.Database(), "Sales");
    c.Disconnect();
    c.SetDatabase("HR");  // closed: unchanged
    EXPECT_EQ(c.Database(), "Sales");
}

TEST_F(Fixture, BackupNamesFileAndDescribesSet) {
    World->AddDatabase("Sales");
    TSQLConnect c(&Factory);
    c.Connect();
    // A blank database name fails before any backup object is created.
    EXPECT_FALSE(c.Backup("  ", "", ""));
    EXPECT_EQ(Factory.BackupsCreated, 0);
    ASSERT_TRUE(c.Backup("Sales", "", "/srv/backup"));
    auto& b = Factory.LastBackup;
    EXPECT_EQ(b["Action"], "0");
    EXPECT_EQ(b["Database"], "Sales");
    // With no file name, the file is the database name, an underscore, twelve digits and ".bkp"
    // inside the given folder, written in brackets; the media name is the same name without the
    // folder.
    EXPECT_TRUE(std::regex_match(b["Files"], std::regex(R"(\[/srv/backup/Sales_\d{12}\.bkp\])"))) << b["Files"];
    EXPECT_TRUE(std::regex_match(b["MediaName"], std::regex(R"(Sales_\d{12}\.bkp)")));
    EXPECT_EQ(b["BackupSetName"], "BCK_Sales");
    EXPECT_EQ(b["BackupSetDescription"].rfind("Complete backup of Sales made on ", 0), 0u);
    EXPECT_EQ(b["BackupSetDescription"].back(), '.');
    ASSERT_TRUE(c.Backup("Sales", "x.bkp", ""));
    // With a file name but no folder, the file goes in the program's folder.
    EXPECT_EQ(b["Files"], "[" + ProgramFolder() + "x.bkp]");
}

TEST_F(Fixture, SettingsDefaultsOnMissingFile) {
    TSQLConnect c(&Factory);
    // The file does not exist, so every setting takes its default, integrated login and password
    // saving both on.
    c.LoadSettings("SrcServer", "/nonexistent/options.ini");
    EXPECT_EQ(c.Server, "(local)");
    EXPECT_EQ(c.UserName, "sa");
    EXPECT_EQ(c.Database(), "");
    EXPECT_EQ(c.Password, "");
    EXPECT_EQ(c.TimeOut, 10);
    EXPECT_TRUE(c.NTAuth);
    EXPECT_TRUE(c.SavePassword);
}

TEST_F(Fixture, SettingsRoundTripKeepsPasswordOutOfTheFile) {
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    MemoryStore store;
    TSQLConnect a(&Factory);
    a.SecretStore = &store;
    // A backslash in the server and a semicolon in the password check that both survive the file
    // unchanged.
    a.Server = "db01\\inst";
    a.UserName = "admin";
    a.Password = "p@ss;word";
    a.TimeOut = 25;
    a.NTAuth = false;
    // With false as the third argument the password is kept, in the store rather than in the file,
    // and the file records SavePassword=1.
    a.SaveSettings("DstServer", ini, false);
    const std::string text = qm::testing::ReadFile(ini);
    EXPECT_EQ(text.find("p@ss"), std::string::npos) << text;
    EXPECT_NE(text.find("SavePassword=1"), std::string::npos) << text;
    EXPECT_NE(text.find("NTAuth=0"), std::string::npos) << text;
    // Keys in their order.
    EXPECT_LT(text.find("Server="), text.find("UserName="));
    EXPECT_LT(text.find("Password="), text.find("SavePassword="));
    EXPECT_LT(text.find("SavePassword="), text.find("TimeOut="));

    TSQLConnect b(&Factory);
    b.SecretStore = &store;
    b.LoadSettings("DstServer", ini);
    EXPECT_EQ(b.Server, "db01\\inst");
    EXPECT_EQ(b.UserName, "admin");
    EXPECT_EQ(b.Password, "p@ss;word");
    EXPECT_EQ(b.TimeOut, 25);
    EXPECT_FALSE(b.NTAuth);
    EXPECT_TRUE(b.SavePassword);

    // Not saving the password: empty key, flag 0, and the stored secret is gone.
    b.SaveSettings("DstServer", ini, true);
    EXPECT_NE(qm::testing::ReadFile(ini).find("SavePassword=0"), std::string::npos);
    TSQLConnect c(&Factory);
    c.SecretStore = &store;
    c.LoadSettings("DstServer", ini);
    EXPECT_EQ(c.Password, "");
    EXPECT_FALSE(c.SavePassword);
}

// The halves the desktop program uses: values taken from one connection,
// written by another thread with a store that refuses, read back into a new
// connection. Both sections stay; the refusing store speaks for itself.
TEST_F(Fixture, SettingsWrittenApartFromTheConnection) {
    // A store that refuses every request and counts them.
    struct TRefusingStore : TSecretStore {
        int Calls = 0;
        bool Store(const std::string&, const std::string&) override { return ++Calls, false; }
        bool Load(const std::string&, std::string&) override { return ++Calls, false; }
        void Remove(const std::string&) override { ++Calls; }
    } store;
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    TSQLConnect src(&Factory), dst(&Factory);
    src.Server = "srv1";
    src.Password = "one";
    dst.Server = "srv2";
    dst.UserName = "dba";
    dst.TimeOut = 7;
    dst.NTAuth = false;
    std::vector<std::string> log;
    const auto toLog = [&log](const std::string& l) { log.push_back(l); };
    // Each write asks the store exactly once, for the section with the password kept and for the
    // one without, so two calls in all, and a refusal leaves no log line.
    EXPECT_TRUE(TSQLConnect::WriteSettings(src.Settings(), "SrcServer", ini, false, &store, toLog));
    EXPECT_TRUE(TSQLConnect::WriteSettings(dst.Settings(), "DstServer", ini, true, &store, toLog));
    EXPECT_EQ(store.Calls, 2);
    EXPECT_TRUE(log.empty());
    TSQLConnect a(&Factory), b(&Factory);
    // The source section, written with its password to be kept, reads back with SavePassword off
    // and no password because the store refused it.
    a.ApplySettings(TSQLConnect::ReadSettings("SrcServer", ini, nullptr));
    b.ApplySettings(TSQLConnect::ReadSettings("DstServer", ini, &store));
    EXPECT_EQ(a.Server, "srv1");
    EXPECT_FALSE(a.SavePassword);
    EXPECT_EQ(a.Password, "");
    EXPECT_EQ(b.Server, "srv2");
    EXPECT_EQ(b.UserName, "dba");
    EXPECT_EQ(b.TimeOut, 7);
    EXPECT_FALSE(b.NTAuth);
    // Not saved, so the store is not asked for it.
    EXPECT_EQ(store.Calls, 2);
    // Writing into a folder that does not exist returns false and leaves one log line naming the
    // failure.
    EXPECT_FALSE(TSQLConnect::WriteSettings(dst.Settings(), "DstServer", temp.File("no/such/dir/options.ini"), true,
                                            nullptr, toLog));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Couldn't write settings"), std::string::npos);
}

TEST_F(Fixture, WithoutAStoreNoPasswordIsKeptAndTheLogSaysSo) {
    qm::testing::TTempDir temp;
    const std::string ini = temp.File("options.ini");
    TSQLConnect a(&Factory);
    Events.Attach(a);
    a.Password = "hunter2";
    // Without a store the password is not written anywhere, the file records SavePassword=0, and
    // one log line says so without quoting the password.
    a.SaveSettings("SrcServer", ini, false);
    EXPECT_EQ(qm::testing::ReadFile(ini).find("hunter2"), std::string::npos);
    EXPECT_NE(qm::testing::ReadFile(ini).find("SavePassword=0"), std::string::npos);
    ASSERT_EQ(Events.Logs.size(), 1u);
    for (auto& l : Events.Logs) EXPECT_EQ(l.find("hunter2"), std::string::npos);
}

TEST_F(Fixture, AssignParamsCopiesLoginOnly) {
    World->AddDatabase("D");
    TSQLConnect a(&Factory), b(&Factory);
    a.Server = "s";
    a.UserName = "u";
    a.Password = "p";
    a.TimeOut = 3;
    a.NTAuth = true;
    a.Connect();
    a.SetDatabase("D");
    // AssignParams copies only the login fields; the selected database and the open connection
    // stay with the source.
    b.AssignParams(a);
    EXPECT_EQ(b.Server, "s");
    EXPECT_EQ(b.Password, "p");
    EXPECT_EQ(b.TimeOut, 3);
    EXPECT_TRUE(b.NTAuth);
    EXPECT_EQ(b.Database(), "");
    EXPECT_FALSE(b.Connected());
}

TEST(DefaultFactory, UnavailableBackendIsAConnectFailure) {
    TSQLConnect c;
    std::vector<std::string> errors;
    c.OnError = [&](TSQLBaseClass*, const std::string& p, const std::string&) {
        errors.push_back(p);
    };
    // The default factory's sandbox backend cannot open this path, so Connect fails with one
    // reported error and a non-empty LastError.
    c.Server = "sandbox:/definitely/not/here";
    c.NTAuth = false;
    c.Connect();
    EXPECT_FALSE(c.Connected());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Couldn't connect to SQL server");
    EXPECT_FALSE(c.LastError().empty());
}
