#include "cli/OutputText.h"

#include <cstdint>
#include <cstdio>

namespace qm::cli {
namespace {

// The code point of a valid UTF-8 sequence at Text[i] and its length; 0 when
// the bytes there are not one (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& Text, size_t i, char32_t& Cp) {
    const auto b = [&](size_t k) {
        return static_cast<unsigned char>(Text[k]);
    };
    const unsigned char c = b(i);
    size_t n;
    char32_t min;
    if (c < 0x80) {
        Cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, Cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, Cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, Cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > Text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        Cp = (Cp << 6) | (b(i + k) & 0x3F);
    }
    if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
    return n;
}

// windows-1252 for 0x80-0x9F; the five unassigned bytes keep their value.
char32_t Windows1252(unsigned char c) {
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
}

bool Combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string JsonString(const std::string& Text) {
    std::string r = "\"";
    for (size_t i = 0; i < Text.size();) {
        char32_t cp = 0;
        const size_t n = DecodeUtf8(Text, i, cp);
        if (n == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x",
                          static_cast<unsigned>(Windows1252(static_cast<unsigned char>(Text[i]))));
            r += buf;
            ++i;
            continue;
        }
        switch (cp) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    r += buf;
                } else {
                    r.append(Text, i, n);
                }
        }
        i += n;
    }
    return r + "\"";
}

size_t DisplayWidth(const std::string& Text) {
    size_t width = 0;
    for (size_t i = 0; i < Text.size();) {
        char32_t cp = 0;
        size_t n = DecodeUtf8(Text, i, cp);
        if (n == 0) {
            ++width;
            ++i;
            continue;
        }
        if (!Combining(cp)) width += Wide(cp) ? 2 : 1;
        i += n;
    }
    return width;
}

}  // namespace qm::cli
