#include "engine/server/odbc/OdbcSettings.h"

#include <cstdlib>
#include <mutex>

namespace qm {

namespace {

struct Settings {
    std::mutex Lock;
    std::string Driver;
    std::string TdsVersion;
};

Settings& Current() {
    static Settings s;
    return s;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

}  // namespace

void SetOdbcDriverName(const std::string& driver) {
    std::lock_guard<std::mutex> g(Current().Lock);
    Current().Driver = driver;
}

std::string OdbcDriverName() {
    std::string setting;
    {
        std::lock_guard<std::mutex> g(Current().Lock);
        setting = Current().Driver;
    }
    return EnvOr("QUILLMERE_ODBC_DRIVER", setting.empty() ? std::string("FreeTDS") : setting);
}

void SetOdbcTdsVersion(const std::string& version) {
    std::lock_guard<std::mutex> g(Current().Lock);
    Current().TdsVersion = version;
}

std::string OdbcTdsVersion() {
    std::string setting;
    {
        std::lock_guard<std::mutex> g(Current().Lock);
        setting = Current().TdsVersion;
    }
    return EnvOr("QUILLMERE_ODBC_TDS_VERSION", setting);
}

}  // namespace qm
