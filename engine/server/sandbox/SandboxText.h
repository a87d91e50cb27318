#pragma once
// Name and text helpers of the embedded server. Object names compare without
// regard to case, code point by code point (ICU simple case mapping).

#include <string>
#include <string_view>

#include "engine/server/TextHelpers.h"

namespace qm::sandbox {

// The name folded for lookups: ASCII directly, other code points through ICU.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

using qm::AsciiLower;
using qm::AsciiUpper;

// Keyword comparison: `word` is given in upper case.
inline bool IsWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiUpper(text[i]) != word[i]) return false;
    return true;
}

// Number of characters (code points) of a UTF-8 text.
size_t CharCount(std::string_view text);
// The first n characters of a UTF-8 text.
std::string_view CharPrefix(std::string_view text, size_t n);

// A script file's bytes as UTF-8: a UTF-8 byte order mark is dropped, UTF-16
// with a byte order mark (as editors of other systems save scripts) is decoded.
// False for UTF-16 that does not decode (an odd length, an unpaired surrogate).
bool DecodeScriptBytes(std::string_view bytes, std::string& out);

// A text fit for a message on a terminal: control characters and bytes that
// are not UTF-8 are shown as \xNN.
std::string PrintableText(std::string_view text);

}  // namespace qm::sandbox
