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
    return EnvOr("QUILLMERE_ODBC_TDS_VERSION", Settings.TdsVersion);
}

}  // namespace qm
