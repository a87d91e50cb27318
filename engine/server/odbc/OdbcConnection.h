#pragma once
// One ODBC connection handle and the few calls the backend makes on it. Text
// crosses the driver boundary as UTF-16 (the W calls), so the result does not
// depend on the driver's or the locale's idea of a narrow character set.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {
class TCancelFlag;
}

namespace qm::odbc {

using TRow = std::vector<std::optional<std::string>>;
using TRows = std::vector<TRow>;

// The catalog reader's only way to the server: one query, the rows of its
// first result set, every value as text (NULL as nullopt). Tests feed canned rows.
class ICatalogQuery {
public:
    virtual ~ICatalogQuery() = default;
    virtual TRows Query(const std::string& sql) = 0;
};

// The outcome of one batch: error records ("[SQLSTATE] message") and the
// informational messages the server sent.
struct TBatchResult {
    std::vector<std::string> Errors;
    std::vector<std::string> Messages;
};

class TOdbcConnection {
public:
    TOdbcConnection();
    ~TOdbcConnection();
    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;

    // Logs in; raises EServerError with the driver's and server's messages,
    // with the secret masked wherever it appears. The wait is bounded by the
    // time-out plus a margin whatever the driver does ("no answer from the
    // server within N s"; a time-out of 0 waits without bound), and a cancel
    // request ends it at once. A login given up on is finished and freed by
    // its own thread whenever the driver returns.
    void Open(const std::string& connectionString, int loginTimeOut, const std::string& secret,
              const TCancelFlag* interrupt = nullptr);
    void Close();
    bool IsOpen() const { return Dbc_ != nullptr; }

    // Runs one batch and drains every result it produces.
    TBatchResult RunBatch(const std::string& sql);
    // The rows of the first result set of a query; raises on any error.
    TRows Query(const std::string& sql);

private:
    void* Dbc_ = nullptr;
    std::string Secret_;
};

// Seconds a login is given beyond its time-out before it is given up on.
inline constexpr int LoginMarginSeconds = 3;

// Drivers the driver manager has registered (odbcinst.ini), by name; read
// without loading any of them.
std::vector<std::string> OdbcDrivers();

// ODBC data sources of this machine: name and driver description.
std::vector<std::pair<std::string, std::string>> OdbcDataSources();

}  // namespace qm::odbc
