#pragma once
// Entry points of the embedded server.

#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"

namespace qm {

// Its Connect takes "sandbox:PATH" (or a bare folder).
std::shared_ptr<IServer> CreateSandboxServer();
// The sandbox folders the program knows, as registered servers.
std::vector<std::string> SandboxRegisteredServers();

}  // namespace qm
