#pragma once
// Plain text helpers: blanks, line breaks and case, with no knowledge of SQL.

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

inline constexpr const char* CRLF = "\r\n";

// Text without TAB, LF, CR or space.
std::string RemoveBlanks(const std::string& Text);
std::string EncodeLineBreaks(const std::string& Text);
std::string DecodeLineBreaks(const std::string& Text);

// Removes leading and trailing characters up to and including the space.
std::string Trim(const std::string& Text);
bool IsBlank(const std::string& Text);

// ASCII case of one byte; bytes outside A-Z / a-z (UTF-8 included) stay as
// they are. Unlike std::toupper on a plain char, defined for every byte.
constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool IsAsciiLetter(char c) {
    return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z';
}
constexpr bool IsAsciiAlnum(char c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}
std::string AsciiUpperCase(std::string_view Text);
std::string AsciiLowerCase(std::string_view Text);
// Equal when only the case of ASCII letters differs.
bool SameAsciiText(std::string_view A, std::string_view B);

// Case mapping per code point (ICU simple case mapping) of UTF-8 text.
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);
// Replaces every occurrence of From (ignoring case) by To.
std::string ReplaceAllIgnoreCase(const std::string& Text, const std::string& From, const std::string& To);

// Length in bytes of a match of Needle at Text[Start] that ignores case code
// point by code point, or 0.
size_t MatchTextAt(std::string_view Text, size_t Start, std::string_view Needle);
// Moves Pos past the code point it stands on (one byte when not UTF-8).
void SkipCodePoint(std::string_view Text, size_t& Pos);

}  // namespace qm
