#include "diff/HashUnit.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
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

// Calls Visit with each line of Text as SplitLines cuts it.
template <typename TVisit>
void ForEachLine(std::string_view Text, TVisit&& Visit) {
    const char* p = Text.data();
    const char* const End = p + Text.size();
    while (p < End) {
        const auto* Lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(End - p)));
        const char* LineEnd = Lf != nullptr ? Lf : End;
        const char* Next = Lf != nullptr ? Lf + 1 : End;
        if (Lf != nullptr && LineEnd > p && LineEnd[-1] == '\r') --LineEnd;
        Visit(std::string_view(p, static_cast<size_t>(LineEnd - p)));
        p = Next;
    }
}

size_t LineCountBound(std::string_view Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view Text) {
    std::vector<std::string_view> Lines;
    Lines.reserve(LineCountBound(Text));
    ForEachLine(Text, [&Lines](std::string_view Line) { Lines.push_back(Line); });
    return Lines;
}

std::vector<uint32_t> HashLines(std::span<const std::string_view> Lines, bool IgnoreCase, bool IgnoreBlanks) {
    std::vector<uint32_t> Hashes;
    Hashes.reserve(Lines.size());
    for (const std::string_view Line : Lines) Hashes.push_back(LineHash(Line, IgnoreCase, IgnoreBlanks));
    return Hashes;
}

std::vector<uint32_t> HashTextLines(std::string_view Text, bool IgnoreCase, bool IgnoreBlanks) {
    std::vector<uint32_t> Hashes;
    Hashes.reserve(LineCountBound(Text));
    ForEachLine(Text, [&](std::string_view Line) { Hashes.push_back(LineHash(Line, IgnoreCase, IgnoreBlanks)); });
    return Hashes;
}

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
