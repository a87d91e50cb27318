#include "diff/HashUnit.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <string>

namespace qm {

namespace {

uint32_t Crc32(const void* Data, size_t Length) {
    if (Data == nullptr || Length == 0) return 0;
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(Data), Length));
}

// Lower-cases UTF-8 text code point by code point; bytes that are not valid
// UTF-8 are kept as they are so that such lines still compare byte for byte.
void FoldCase(std::string_view Text, std::string& Out) {
    Out.clear();
    Out.reserve(Text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(Text.data());
    const auto Length = static_cast<int32_t>(Text.size());
    int32_t i = 0;
    while (i < Length) {
        if (s[i] < 0x80) {
            const char c = static_cast<char>(s[i++]);
            Out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
            continue;
        }
        const int32_t Start = i;
        UChar32 c;
        U8_NEXT(s, i, Length, c);
        if (c < 0) {
            Out.append(Text.data() + Start, static_cast<size_t>(i - Start));
            continue;
        }
        const UChar32 Lower = u_tolower(c);
        uint8_t Buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(Buf, n, Lower);  // a mapped code point is always valid
        Out.append(reinterpret_cast<const char*>(Buf), static_cast<size_t>(n));
    }
}

}  // namespace

uint32_t BufCrc32(const void* Data, int32_t Length) {
    return Length <= 0 ? 0 : Crc32(Data, static_cast<size_t>(Length));
}

uint32_t LineHash(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks) {
    if (!IgnoreCase && !IgnoreBlanks) return Crc32(Line.data(), Line.size());

    // Hashing runs once per line of both texts; reuse the buffers.
    thread_local std::string Stripped;
    thread_local std::string Folded;
    std::string_view Text = Line;
    if (IgnoreBlanks) {
        Stripped.clear();
        Stripped.reserve(Line.size());
        for (const char c : Line)
            if (c != ' ' && c != '\t') Stripped.push_back(c);
        Text = Stripped;
    }
    if (IgnoreCase) {
        FoldCase(Text, Folded);
        Text = Folded;
    }
    return Crc32(Text.data(), Text.size());
}

}  // namespace qm
