#include "engine/server/TextHelpers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace qm {

namespace {

// Next code point of s at i (advances i); invalid bytes stand for themselves.
UChar32 NextCp(std::string_view s, size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    if (c < 0) c = static_cast<unsigned char>(s[i]);
    i = static_cast<size_t>(pos);
    return c;
}

// Length in bytes of a case-insensitive match of Needle at Text[Start], or 0.
size_t MatchAt(std::string_view Text, size_t Start, std::string_view Needle) {
    size_t i = Start, j = 0;
    while (j < Needle.size()) {
        if (i >= Text.size()) return 0;
        UChar32 a = NextCp(Text, i);
        UChar32 b = NextCp(Needle, j);
        if (a != b && u_toupper(a) != u_toupper(b)) return 0;
    }
    return i - Start;
}

// Maps case code point by code point; bytes that are not UTF-8 are kept as
// they are, so such text still compares byte for byte.
std::string MapCase(std::string_view Text, bool Upper) {
    const auto* s = reinterpret_cast<const uint8_t*>(Text.data());
    const auto len = static_cast<int32_t>(Text.size());
    // the ASCII lead (most often the whole text) mapped in place
    int32_t i = 0;
    while (i < len && s[i] < 0x80) ++i;
    std::string r(Text.substr(0, static_cast<size_t>(i)));
    for (char& c : r) c = Upper ? AsciiUpper(c) : AsciiLower(c);
    if (i == len) return r;
    r.reserve(Text.size());
    while (i < len) {
        if (s[i] < 0x80) {
            const char c = static_cast<char>(s[i++]);
            r += Upper ? (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c)
                       : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        const UChar32 m = c < 0 ? c : (Upper ? u_toupper(c) : u_tolower(c));
        if (m == c) {
            r.append(Text.data() + start, static_cast<size_t>(i - start));
            continue;
        }
        char buf[4];
        int32_t n = 0;
        UBool err = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, m, err);
        if (err)
            r.append(Text.data() + start, static_cast<size_t>(i - start));
        else
            r.append(buf, static_cast<size_t>(n));
    }
    return r;
}

}  // namespace

size_t MatchTextAt(std::string_view Text, size_t Start, std::string_view Needle) {
    return MatchAt(Text, Start, Needle);
}

void SkipCodePoint(std::string_view Text, size_t& Pos) {
    NextCp(Text, Pos);
}

std::string AsciiUpperCase(std::string_view Text) {
    std::string r(Text);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

std::string AsciiLowerCase(std::string_view Text) {
    std::string r(Text);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

bool SameAsciiText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
    return true;
}

std::string RemoveBlanks(const std::string& Text) {
    std::string r;
    r.reserve(Text.size());
    for (char c : Text)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') r += c;
    return r;
}

namespace {
std::string ReplaceAll(const std::string& Text, std::string_view From, std::string_view To) {
    std::string r;
    r.reserve(Text.size());
    size_t i = 0;
    while (true) {
        size_t p = Text.find(From, i);
        if (p == std::string::npos) break;
        r.append(Text, i, p - i);
        r.append(To);
        i = p + From.size();
    }
    r.append(Text, i, std::string::npos);
    return r;
}
}  // namespace

std::string EncodeLineBreaks(const std::string& Text) {
    return ReplaceAll(Text, "\r\n", "|||");
}
std::string DecodeLineBreaks(const std::string& Text) {
    return ReplaceAll(Text, "|||", "\r\n");
}

std::string Trim(const std::string& Text) {
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
    return Text.substr(b, e - b);
}

bool IsBlank(const std::string& Text) {
    for (char c : Text)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

std::string UpperCase(std::string_view Text) {
    return MapCase(Text, true);
}
std::string LowerCase(std::string_view Text) {
    return MapCase(Text, false);
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() == B.size()) {
        // Most names are ASCII: compare them without building folded copies.
        size_t i = 0;
        for (; i < A.size(); ++i) {
            const auto a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
            if (a >= 0x80 || b >= 0x80) break;
            if (a != b && (a | 0x20) != (b | 0x20)) return false;
            if (a != b && !IsAsciiLetter(static_cast<char>(a))) return false;
        }
        if (i == A.size()) return true;
    } else if (std::all_of(A.begin(), A.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
               std::all_of(B.begin(), B.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return false;  // ASCII folds byte for byte: lengths that differ never match
    }
    // The same folding as name indexes use, so a lookup and a comparison agree.
    return LowerCase(A) == LowerCase(B);
}

std::string ReplaceAllIgnoreCase(const std::string& Text, const std::string& From, const std::string& To) {
    if (From.empty()) return Text;
    std::string r;
    r.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        size_t len = MatchAt(Text, i, From);
        if (len > 0) {
            r += To;
            i += len;
        } else {
            size_t s = i;
            NextCp(Text, i);
            r.append(Text, s, i - s);
        }
    }
    return r;
}

}  // namespace qm
