#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

// CRC-32 (zlib / PKZIP) of one line, optionally without blanks (space and tab,
// anywhere in the line) and with letter case folded. Blanks go first, then the
// case. The empty line hashes to 0.
uint32_t LineHash(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks);

// CRC-32 of a buffer; a length of 0 or less gives 0.
uint32_t BufCrc32(const void* Data, int32_t Length);

}  // namespace qm
