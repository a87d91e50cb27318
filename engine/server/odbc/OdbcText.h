#pragma once
// Text work of the ODBC backend that needs no driver: reading server names as
// users write them, building connection strings, splitting scripts into
// batches, keeping passwords out of messages, and reading freetds.conf.

#include <string>
#include <utility>
#include <vector>

namespace qm::odbc {

// "host", "host\instance", "host,port" or "host\instance,port"; "(local)" and
// "." stand for this machine.
struct TServerAddress {
    std::string Host;
    std::string Instance;
    std::string Port;
};
TServerAddress ParseServerName(const std::string& server);

// How the driver finds the server: an address, an ODBC data source, or a
// server section of freetds.conf.
enum class TTarget { Host, Dsn, FreeTdsServer };

struct TLogin {
    std::string Driver;
    std::string Server;
    TTarget Target = TTarget::Host;
    bool Secure = false;  // integrated authentication
    std::string Login;
    std::string Password;
    std::string TdsVersion;  // FreeTDS only; empty leaves it to freetds.conf
};

bool IsFreeTdsDriver(const std::string& driver);
// True for driver names and descriptions of SQL Server drivers (Microsoft's, FreeTDS).
bool IsSqlServerDriver(const std::string& driver);

// A value as it may stand in a connection string: braced when it holds ";",
// "{" or "}" or begins or ends with a blank, with "}" doubled inside.
std::string ConnectionValue(const std::string& value);
std::string BuildConnectionString(const TLogin& login);
// FreeTDS (1.3 at least) ends a braced value at the first "}" before ";" and
// keeps a doubled "}" doubled, so a value holding "}" reaches the server
// changed, or rewrites the keys after it. For a FreeTDS login (Driver the
// driver's name, or for a data source its driver's description) this names
// the first value the string would carry that holds "}"; empty otherwise.
std::string ValueFreeTdsCannotCarry(const TLogin& login);
// Key/value pairs of a connection string, braces and doubled "}" undone; keys
// keep their spelling.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text);

// One batch of a script and the line (1-based) it starts on.
struct TBatch {
    std::string Text;
    int FirstLine = 1;
};
// Splits on lines reading "GO" (any letter case, blanks around it allowed);
// batches holding nothing but blanks are dropped.
std::vector<TBatch> SplitBatches(const std::string& text);

// Text with every occurrence of the secret (and of its connection-string
// form) masked.
std::string ScrubSecret(std::string text, const std::string& secret);

// Server sections of a freetds.conf text, "[global]" left out, in file order.
std::vector<std::string> FreeTdsServerNames(const std::string& confText);

}  // namespace qm::odbc
