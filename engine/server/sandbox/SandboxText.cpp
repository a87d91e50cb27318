/*
 * Covers UTF-8 text handling for the server: case-folded name comparison, counting and cutting
 * text by code point, turning script file bytes into UTF-8, and making text safe to print on a
 * terminal. DecodeScriptBytes builds UTF-8 from UTF-16 code units through AppendUtf8.
 * PrintableText checks each sequence with Utf8Length before copying it or escaping it. The
 * counting helpers look only at lead bytes and do not validate the text.
 */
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

// Counts every byte that is not a continuation byte (10xxxxxx), so a stray invalid byte counts as
// one character.
size_t CharCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at the byte where character n would start; for "héllo" and n = 2 it returns the three bytes
// of "hé". With n = 0 it returns an empty view.
std::string_view CharPrefix(std::string_view text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) return text.substr(0, i);
            ++count;
        }
    }
    // Fewer than n characters: the whole text is returned.
    return text;
}

namespace {

// Encodes cp in one to four bytes. The caller must pass a code point of at most 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point for each length, so that overlong forms are rejected; C0 80 decodes
    // to 0, which is below 0x80, and gives 0.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// On false, out holds the text decoded so far. Text without any byte order mark is copied
// unchanged and is not checked.
bool DecodeScriptBytes(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        out.assign(bytes.substr(3));
        return true;
    }
    const bool le = bytes.starts_with("\xFF\xFE"), be = bytes.starts_with("\xFE\xFF");
    if (!le && !be) {
        out.assign(bytes);
        return true;
    }
    // Each UTF-16 code unit needs two bytes, so an odd length cannot decode.
    if (bytes.size() % 2) return false;
    out.reserve(bytes.size() / 2 * 3 / 2);
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(le ? (b << 8 | a) : (a << 8 | b));
    };
    for (size_t i = 2; i < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs a whole low surrogate after it, at bytes i+2 and i+3.
            if (i + 3 >= bytes.size()) return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, cp);
    }
    return true;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        // C1 controls (U+0080..U+009F) are terminal escapes too
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // Escapes one byte and moves on by one, so each byte of an invalid sequence is shown as
        // its own \xNN. Continuation bytes are invalid on their own, so a C1 control such as C2 85
        // comes out as \xC2\x85.
        if (n == 0 || c < 0x20 || c == 0x7F || c1) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace qm::sandbox
