#pragma once
// Entry points of the ODBC backend (real SQL Servers).

#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcSettings.h"

namespace qm {

std::shared_ptr<IServer> CreateOdbcServer(TOdbcSettings Settings = {});
// The servers the ODBC configuration names (no network probing).
std::vector<std::string> OdbcRegisteredServers();

}  // namespace qm
