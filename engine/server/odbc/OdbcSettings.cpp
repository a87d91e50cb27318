#include "engine/server/odbc/OdbcSettings.h"

#include <cstdlib>

namespace qm {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

}  // namespace

std::string OdbcDriverName(const TOdbcSettings& Settings) {
    return EnvOr("QUILLMERE_ODBC_DRIVER", Settings.Driver.empty() ? std::string("FreeTDS") : Settings.Driver);
}

std::string OdbcTdsVersion(const TOdbcSettings& Settings) {
    // Pinned by default: left to probe, FreeTDS follows a timed-out 7.x login
    // with a TDS 5.0 one that may never end against a silent server.
    return EnvOr("QUILLMERE_ODBC_TDS_VERSION", Settings.TdsVersion.empty() ? std::string("7.4") : Settings.TdsVersion);
}

}  // namespace qm
