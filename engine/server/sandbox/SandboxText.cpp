#include "engine/server/sandbox/SandboxText.h"

#include "engine/server/TextHelpers.h"

namespace qm::sandbox {

// Names compare as everywhere in the program: code point by code point.
std::string FoldName(std::string_view name) {
    return LowerCase(name);
}

bool SameName(std::string_view a, std::string_view b) {
    return SameText(a, b);
}

size_t CharCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view CharPrefix(std::string_view text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

}  // namespace qm::sandbox
