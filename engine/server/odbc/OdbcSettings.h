#pragma once
// Which ODBC driver and TDS version the real-server backend logs in with. The
// settings travel with each server object; the environment variables
// QUILLMERE_ODBC_DRIVER and QUILLMERE_ODBC_TDS_VERSION win over them.

#include <string>

namespace qm {

struct TOdbcSettings {
    // Empty: FreeTDS, the driver Debian ships as tdsodbc.
    std::string Driver;
    // "7.1" for SQL Server 2000, "7.4" for 2012 and later, "auto" to let
    // FreeTDS probe; empty means "7.4" for a host (a freetds.conf server
    // section keeps its own).
    std::string TdsVersion;
};

// The driver name in effect for these settings.
std::string OdbcDriverName(const TOdbcSettings& Settings);
std::string OdbcTdsVersion(const TOdbcSettings& Settings);

}  // namespace qm
