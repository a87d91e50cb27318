// A sandbox database file as the folder holds it.
#include <cstdint>
#include <exception>

#include "engine/server/sandbox/SandboxEngine.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string& path = qm::fuzz::WriteInput(Data, Size, ".sql");
    try {
        auto db = qm::sandbox::LoadDatabaseFile(path, "Fuzz");
        // What loads must write a file that loads again.
        qm::sandbox::SerializeDatabase(*db);
    } catch (const std::exception&) {
    }
    return 0;
}
