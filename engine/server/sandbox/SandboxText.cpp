#include "engine/server/sandbox/SandboxText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qm::sandbox {

std::string FoldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t len = static_cast<int32_t>(name.size());
    int32_t i = 0;
    while (i < len) {
        if (s[i] < 0x80) {
            out += AsciiLower(static_cast<char>(s[i]));
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) {  // not UTF-8: keep the bytes
            out.append(name.data() + start, static_cast<size_t>(i - start));
            continue;
        }
        c = u_tolower(c);
        char buf[4];
        int32_t n = 0;
        UBool err = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, err);
        (void)err;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() == b.size()) {
        bool ascii = true;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
            if (ca >= 0x80 || cb >= 0x80) { ascii = false; break; }
            if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        }
        if (ascii) return true;
    }
    return FoldName(a) == FoldName(b);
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
