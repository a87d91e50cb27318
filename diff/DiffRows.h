#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "diff/DiffUnit.h"

namespace qm {

enum class TDiffRowKind : uint8_t { rkEqual = 0, rkAdd = 1, rkDelete = 2, rkModify = 3 };

// One row of the side-by-side display: row r of the left side faces row r of
// the right side. A line number is 1-based in its own text; a filler row (the
// empty side of an added or deleted line) has number 0 and empty text. Texts
// point into the lines given to BuildDiffRows.
struct TDiffRow {
    TDiffRowKind Kind = TDiffRowKind::rkEqual;
    std::string_view LeftText;
    int32_t LeftLine = 0;
    std::string_view RightText;
    int32_t RightLine = 0;

    friend bool operator==(const TDiffRow&, const TDiffRow&) = default;
};

// The line difference of two texts into Diff: compared by their hashes
// (LineHash under the options, one per line), then every pair of lines the
// result leaves unchanged is confirmed by its text. A pair that only shares
// its hash means the hashes misled the search: it runs again over numbers
// that tell every distinct line apart (DistinctLineIds). False as
// TDiff::CompareHashes.
bool CompareLines(TDiff& Diff, std::span<const std::string_view> Lines1, std::span<const uint32_t> Hashes1,
                  std::span<const std::string_view> Lines2, std::span<const uint32_t> Hashes2, bool IgnoreCase,
                  bool IgnoreBlanks);
// The same, hashing the lines first.
bool CompareLines(TDiff& Diff, std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                  bool IgnoreCase, bool IgnoreBlanks);

// Whether every line that Diffs leaves unchanged equals the line it faces.
bool UnchangedLinesEqual(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                         std::span<const TDiffRec> Diffs, bool IgnoreCase, bool IgnoreBlanks);

// Lays out Lines1 (left) against Lines2 (right) along the change list that
// TDiff produced for their hashes: unchanged lines face each other, an added
// line faces a filler on the left, a deleted line a filler on the right, a
// modified line its replacement. With ShowDiffsOnly the unchanged rows are
// left out; the numbers stay those of the lines in their texts. (The display
// leaves its views as they are when either text has no lines, or when the
// comparison fails; that check is the caller's.)
// Throws std::invalid_argument when a record reaches past the lines given.
std::vector<TDiffRow> BuildDiffRows(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                                    std::span<const TDiffRec> Diffs, bool ShowDiffsOnly);

}  // namespace qm
