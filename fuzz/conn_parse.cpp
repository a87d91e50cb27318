// The CONN argument of the command line.
#include <cstdint>
#include <exception>
#include <string>

#include "engine/session/ConnString.h"

// Parses the same text with the snapshot flag off and then on; a std::exception from either counts
// as rejected input, not a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    for (bool snapshot : {false, true}) {
        try {
            qm::ParseConn(text, snapshot);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
