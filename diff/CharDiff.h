#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qm {

// A stretch of a line: Length units from Start (bytes of UTF-8, or UTF-16
// code units after Utf16Ranges).
struct TCharRange {
    int32_t Start = 0;
    int32_t Length = 0;

    friend bool operator==(const TCharRange&, const TCharRange&) = default;
};

// What differs inside a changed line: the stretches of the first line that
// the second does not keep, and the stretches of the second that are new.
struct TCharMarks {
    std::vector<TCharRange> Left;
    std::vector<TCharRange> Right;

    bool Empty() const { return Left.empty() && Right.empty(); }
    friend bool operator==(const TCharMarks&, const TCharMarks&) = default;
};

// Below this share of their characters in common (blanks not counted) two
// lines count as unrelated, and a mark over nearly all of both says nothing.
inline constexpr int CharMarksMinSharedPercent = 30;

// The changed parts of two versions of a line (UTF-8). The lines are cut into
// words (runs of letters, digits, '_' and non-ASCII characters), runs of
// blanks (space, tab) and single other characters; a shortest edit script
// over these tokens leaves the changed ones. Changed tokens with only blanks
// between them make one stretch; a stretch does not start or end with blanks
// unless it holds nothing else. IgnoreCase compares tokens with letter case
// folded; IgnoreBlanks leaves blanks out of the comparison and the marks.
// Lines that are equal, or share too little, get no marks.
TCharMarks CharDiff(std::string_view Line1, std::string_view Line2, bool IgnoreCase = false,
                    bool IgnoreBlanks = false);

// Byte stretches of a UTF-8 line as stretches of UTF-16 code units (the
// positions of the same text in a UTF-16 string).
std::vector<TCharRange> Utf16Ranges(std::string_view Line, std::span<const TCharRange> ByteRanges);

}  // namespace qm
