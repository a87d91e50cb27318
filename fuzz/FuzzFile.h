#pragma once
// A file holding the fuzz input, for readers that take a path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qm::fuzz {

inline const std::string& InputPath(const char* Suffix) {
    static const std::string path = "/tmp/quillmere_fuzz_" + std::to_string(::getpid()) + Suffix;
    return path;
}

inline const std::string& WriteInput(const uint8_t* Data, size_t Size, const char* Suffix) {
    const std::string& path = InputPath(Suffix);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (Size) std::fwrite(Data, 1, Size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace qm::fuzz
