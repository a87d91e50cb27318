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
class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    virtual bool Store(const std::string& Key, const std::string& Secret) = 0;
    // False when nothing is stored under Key.
    virtual bool Load(const std::string& Key, std::string& Secret) = 0;
    virtual void Remove(const std::string& Key) = 0;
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
