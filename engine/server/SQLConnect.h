#pragma once
// One login to one SQL Server.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/SQLBase.h"

namespace qm {

enum class TDatabaseType { dtMSSQL, dtXML };

// Where passwords are kept instead of the ini file (the GUI supplies the
// system keyring). Keys are made of the section, the server and the login.
// A store reports its own failures.
class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    virtual bool Store(const std::string& Key, const std::string& Secret) = 0;
    // False when nothing is stored under Key.
    virtual bool Load(const std::string& Key, std::string& Secret) = 0;
    virtual void Remove(const std::string& Key) = 0;
};

// What one connection keeps in the options file (its password goes to a
// secret store), with the defaults of a missing file.
struct TConnectSettings {
    std::string Server = "(local)";
    std::string UserName = "sa";
    std::string Database;
    std::string Password;
    int TimeOut = 10;
    bool NTAuth = true;
    bool SavePassword = true;
};

class TSQLConnect : public TSQLBaseClass {
public:
    explicit TSQLConnect(IObjectModelFactory* Factory = nullptr);
    ~TSQLConnect() override;

    // The object model's server object; null when it could not be created.
    IServer* Connection() const { return Server_.get(); }

    bool Connected() const { return Connected_; }
    void SetConnected(bool Value);
    void Connect() { SetConnected(true); }
    void Disconnect() { SetConnected(false); }

    std::string UserName;
    std::string Password;
    std::string Server;
    int TimeOut = 10;
    bool SavePassword = false;
    bool NTAuth = false;
    std::function<void(TSQLConnect* Sender)> OnAfterConnect;

    const std::vector<std::string>& Databases() const { return Databases_; }
    const std::vector<std::string>& Servers() const { return Servers_; }

    const std::string& Database() const { return Database_; }
    void SetDatabase(const std::string& Value);

    TDatabaseType DatabaseType() const { return DatabaseType_; }
    void SetDatabaseType(TDatabaseType Value) { DatabaseType_ = Value; }

    void AssignParams(const TSQLConnect& Source);
    int ListServers();
    void ListDatabases();
    bool DatabaseExists(const std::string& Name);
    bool KillDatabase(const std::string& Name);
    bool Backup(const std::string& DBName, const std::string& FileName, const std::string& Path);

    // Password storage goes through SecretStore; without one no password is kept.
    void LoadSettings(const std::string& Section, const std::string& FileName);
    void SaveSettings(const std::string& Section, const std::string& FileName, bool DontSavePassword);
    TSecretStore* SecretStore = nullptr;

    // The same in two halves, so that a caller can read and write the file and
    // the store on a thread of its own: the values to keep, and taking values
    // read (the database is taken as a name, not selected).
    TConnectSettings Settings() const;
    void ApplySettings(const TConnectSettings& Value);
    static TConnectSettings ReadSettings(const std::string& Section, const std::string& FileName, TSecretStore* Store);
    // False when the file could not be written; Log gets what was not kept.
    static bool WriteSettings(const TConnectSettings& Value, const std::string& Section, const std::string& FileName,
                              bool DontSavePassword, TSecretStore* Store,
                              const std::function<void(const std::string&)>& Log);

    // The key a password is stored under.
    static std::string SecretKey(const std::string& Section, const std::string& Server, const std::string& UserName);

private:
    IObjectModelFactory* Factory_;
    std::shared_ptr<IServer> Server_;
    std::shared_ptr<IApplication> Application_;
    bool Connected_ = false;
    std::vector<std::string> Databases_;
    std::vector<std::string> Servers_;
    std::string Database_;
    TDatabaseType DatabaseType_ = TDatabaseType::dtMSSQL;
};

}  // namespace qm
