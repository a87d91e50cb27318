#pragma once
// Entry points of the two backends behind the object model. The default
// factory's server object creates one of them when Connect names a server.

#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"

namespace qm {

// The embedded server; its Connect takes "sandbox:PATH".
std::shared_ptr<IServer> CreateSandboxServer();
// Real SQL Servers through ODBC.
std::shared_ptr<IServer> CreateOdbcServer();

// Names each backend can offer as registered servers (no network probing).
std::vector<std::string> SandboxRegisteredServers();
std::vector<std::string> OdbcRegisteredServers();

}  // namespace qm
