// The macro compiler on any text.
#include <cstdint>
#include <exception>
#include <string>

#include "macros/MacroEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
        // A fresh program for each input; Compile reports bad text through its messages and
        // result, and any std::exception is swallowed.
        qm::TMacroProgram program;
        program.Compile(std::string(reinterpret_cast<const char*>(Data), Size));
    } catch (const std::exception&) {
    }
    return 0;
}
