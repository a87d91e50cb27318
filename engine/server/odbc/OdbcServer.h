#pragma once
// The server object of the ODBC backend: one login, one connection handle
// shared by every database and object it hands out, so a transaction opened
// by one ExecuteImmediate batch spans the following ones.

#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcSettings.h"

namespace qm::odbc {

struct TSession;
class TDatabases;

class TOdbcServer : public IServer {
public:
    explicit TOdbcServer(TOdbcSettings Settings = {});
    ~TOdbcServer() override;

    void SetLoginTimeOut(int seconds) override { TimeOut_ = seconds; }
    void SetLoginSecure(bool secure) override { Secure_ = secure; }
    void Connect(const std::string& server) override;
    void Connect(const std::string& server, const std::string& login, const std::string& password) override;
    void DisConnect() override;
    ICollection<IDatabase>& Databases() override;
    void KillDatabase(const std::string& name) override;
    void ExecuteImmediate(const std::string& text, ExecMode mode) override;
    TBatchOutcome RunBatch(const std::string& text) override;
    void RunBackup(const IBackup& backup) override;
    void SetInterrupt(const TCancelFlag* Flag) override;

    // Informational messages the server sent during the last ExecuteImmediate
    // (PRINT output, "Changed database context to ...", ...).
    std::vector<std::string> Messages() const;

private:
    TSession& Live();
    TOdbcSettings Settings_;
    int TimeOut_ = 10;
    bool Secure_ = false;
    const TCancelFlag* Interrupt_ = nullptr;
    std::shared_ptr<TSession> Session_;
    std::unique_ptr<TDatabases> Databases_;
};

// BACKUP DATABASE statement for a Backup object's properties (Files holds
// one or more paths in square brackets).
std::string BackupStatement(const IBackup& backup);

}  // namespace qm::odbc
