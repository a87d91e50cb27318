#pragma once
// Which ODBC driver the real-server backend logs in through. The environment
// variable QUILLMERE_ODBC_DRIVER wins, then the "OdbcDriver" key of section
// "Options" (the session passes it here after reading options.ini), then
// FreeTDS, the driver Debian ships as tdsodbc.

#include <string>

namespace qm {

void SetOdbcDriverName(const std::string& driver);
// The driver name in effect now.
std::string OdbcDriverName();

// The TDS protocol version FreeTDS is asked for ("7.1" for SQL Server 2000,
// "7.4" for 2012 and later, "auto" to let FreeTDS probe). The environment
// variable QUILLMERE_ODBC_TDS_VERSION wins over this setting; empty leaves the
// choice to freetds.conf.
void SetOdbcTdsVersion(const std::string& version);
std::string OdbcTdsVersion();

}  // namespace qm
