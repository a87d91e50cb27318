#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// CRC-32 (zlib / PKZIP) of one line, optionally without blanks (space and tab,
// anywhere in the line) and with letter case folded. Blanks go first, then the
// case. The empty line hashes to 0.
uint32_t LineHash(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks);

// CRC-32 of a buffer; a length of 0 or less gives 0.
uint32_t BufCrc32(const void* Data, int32_t Length);

// The lines of a text, pointing into it. Lines end at LF; a CR just before
// the LF is not part of the line, and a final line break does not open
// another line (so "" has no lines and "a\n" one).
std::vector<std::string_view> SplitLines(std::string_view Text);

// LineHash of each line, in order.
std::vector<uint32_t> HashLines(std::span<const std::string_view> Lines, bool IgnoreCase, bool IgnoreBlanks);

// HashLines(SplitLines(Text)) without keeping the lines.
std::vector<uint32_t> HashTextLines(std::string_view Text, bool IgnoreCase, bool IgnoreBlanks);
// The same in one pass, keeping the lines (SplitLines(Text)) in Lines.
std::vector<uint32_t> HashTextLines(std::string_view Text, bool IgnoreCase, bool IgnoreBlanks,
                                    std::vector<std::string_view>& Lines);

// The text LineHash hashes: the line without blanks, case folded, as asked.
std::string NormalizedLine(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks);

// Whether two lines are the same under the options (what LineHash hashes).
bool LinesEqual(std::string_view Line1, std::string_view Line2, bool IgnoreCase, bool IgnoreBlanks);

// One number per line of two texts, equal exactly when the lines are equal
// under the options. A 32-bit hash cannot promise that: among millions of
// distinct lines some share a CRC-32. Hashes1 and Hashes2 are the lines'
// LineHash values (same options); lines whose hashes match are compared by
// their text. The numbers count the distinct lines from 0, in order of first
// appearance (the first text before the second).
struct TLineIds {
    std::vector<uint32_t> Ids1;
    std::vector<uint32_t> Ids2;
};
TLineIds DistinctLineIds(std::span<const std::string_view> Lines1, std::span<const uint32_t> Hashes1,
                         std::span<const std::string_view> Lines2, std::span<const uint32_t> Hashes2, bool IgnoreCase,
                         bool IgnoreBlanks);
// The same, hashing the lines first.
TLineIds DistinctLineIds(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                         bool IgnoreCase, bool IgnoreBlanks);

}  // namespace qm
