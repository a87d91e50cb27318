#pragma once

#include <cstdint>
#include <span>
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

}  // namespace qm
