// options.ini as a user or another program left it.
#include <cstdint>
#include <exception>

#include "engine/session/Options.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string& path = qm::fuzz::WriteInput(Data, Size, ".ini");
    try {
        qm::TOptions options;
        options.Load(path);
    } catch (const std::exception&) {
    }
    return 0;
}
