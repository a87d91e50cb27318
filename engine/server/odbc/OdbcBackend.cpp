#include "engine/server/Backends.h"

namespace qm {

std::shared_ptr<IServer> CreateOdbcServer() {
    throw EServerError("The ODBC backend is not available in this build");
}

std::vector<std::string> OdbcRegisteredServers() { return {}; }

}  // namespace qm
