/*
 * Turns two line lists into a change list and a side-by-side layout. CompareLines runs TDiff over
 * per-line hashes. UnchangedLinesEqual then walks the resulting records and checks, by text under
 * the same case and blank options, each pair of lines the records leave unchanged. On a mismatch
 * the search runs again over DistinctLineIds numbers, which are equal only for lines equal under
 * the options. BuildDiffRows walks the same records in order, emitting equal rows between them and
 * add, delete or modify rows for each, with 1-based line numbers.
 */
#include "diff/DiffRows.h"

#include "diff/HashUnit.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

bool UnchangedLinesEqual(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                         std::span<const TDiffRec> Diffs, bool IgnoreCase, bool IgnoreBlanks) {
    const bool Plain = !IgnoreCase && !IgnoreBlanks;
    const auto Count1 = static_cast<int64_t>(Lines1.size());
    const auto Count2 = static_cast<int64_t>(Lines2.size());
    // The unchanged lines from i up to Pos1 face those from j on.
    auto Same = [&](int64_t i, int64_t j, int64_t Pos1) {
        // A record whose unchanged stretch runs past either text counts as a mismatch instead of
        // indexing outside the spans.
        if (Pos1 > Count1 || j + (Pos1 - i) > Count2) return false;
        for (; i < Pos1; ++i, ++j) {
            const std::string_view A = Lines1[static_cast<size_t>(i)];
            const std::string_view B = Lines2[static_cast<size_t>(j)];
            // Without options a plain view comparison is enough, so LinesEqual and its buffers are
            // skipped.
            if (Plain ? A != B : !LinesEqual(A, B, IgnoreCase, IgnoreBlanks)) return false;
        }
        return true;
    };
    // i and j follow the first left and right lines not yet matched; before each record the lines
    // up to its Pos1 must pair one to one.
    int64_t i = 0, j = 0;
    for (const TDiffRec& Rec : Diffs) {
        if (!Same(i, j, Rec.Pos1)) return false;
        // The unchanged stretch moves j as far as i moved. Add and modify then set j from the
        // record; a delete leaves j and moves only i past the removed lines.
        j += Rec.Pos1 - i;
        switch (Rec.Kind) {
            case TDiffKind::dkAdd:
                i = Rec.Pos1;
                j = static_cast<int64_t>(Rec.Pos2) + Rec.Count;
                break;
            case TDiffKind::dkModify:
                i = static_cast<int64_t>(Rec.Pos1) + Rec.Count;
                j = static_cast<int64_t>(Rec.Pos2) + Rec.Count;
                break;
            case TDiffKind::dkDelete: i = static_cast<int64_t>(Rec.Pos1) + Rec.Count; break;
        }
    }
    // Both tails must be the same length and match line for line.
    return Count1 - i == Count2 - j && Same(i, j, Count1);
}

bool CompareLines(TDiff& Diff, std::span<const std::string_view> Lines1, std::span<const uint32_t> Hashes1,
                  std::span<const std::string_view> Lines2, std::span<const uint32_t> Hashes2, bool IgnoreCase,
                  bool IgnoreBlanks) {
    if (!Diff.CompareHashes(Hashes1, Hashes2)) return false;
    // Equal hashes only suggest equal lines: a CRC can be shared by two different texts.
    if (UnchangedLinesEqual(Lines1, Lines2, Diff.Diffs(), IgnoreCase, IgnoreBlanks)) return true;
    // Matching only texts that are truly equal, the hash search found a common
    // subsequence as long as any of the texts': then its script is shortest
    // for the texts too. Otherwise the hashes led it astray.
    const TLineIds Ids = DistinctLineIds(Lines1, Hashes1, Lines2, Hashes2, IgnoreCase, IgnoreBlanks);
    // Over these numbers equality means equal text under the options, so this result needs no
    // second check.
    return Diff.CompareHashes(Ids.Ids1, Ids.Ids2);
}

bool CompareLines(TDiff& Diff, std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                  bool IgnoreCase, bool IgnoreBlanks) {
    return CompareLines(Diff, Lines1, HashLines(Lines1, IgnoreCase, IgnoreBlanks), Lines2,
                        HashLines(Lines2, IgnoreCase, IgnoreBlanks), IgnoreCase, IgnoreBlanks);
}

std::vector<TDiffRow> BuildDiffRows(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                                    std::span<const TDiffRec> Diffs, bool ShowDiffsOnly) {
    const auto Count1 = static_cast<int64_t>(Lines1.size());
    const auto Count2 = static_cast<int64_t>(Lines2.size());
    std::vector<TDiffRow> Rows;
    // Only the full layout is sized to the longer text; a diffs-only list is sized to one row per
    // record, which is a lower bound.
    Rows.reserve(ShowDiffsOnly ? Diffs.size() : static_cast<size_t>(std::max(Count1, Count2)));

    auto Line1 = [&](int64_t i) {
        return TDiffRow{{}, Lines1[static_cast<size_t>(i)], static_cast<int32_t>(i + 1), {}, 0};
    };
    auto Equal = [&](int64_t i, int64_t j) {
        Rows.push_back({TDiffRowKind::rkEqual, Lines1[static_cast<size_t>(i)], static_cast<int32_t>(i + 1),
                        Lines2[static_cast<size_t>(j)], static_cast<int32_t>(j + 1)});
    };
    auto Fail = [] {
        throw std::invalid_argument("a change record reaches past the lines given");
    };

    // i and j: the first left and right lines not yet placed.
    int64_t i = 0;
    int64_t j = 0;
    for (const TDiffRec& Rec : Diffs) {
        const int64_t Pos1 = Rec.Pos1;
        const int64_t Pos2 = Rec.Pos2;
        const int64_t Count = Rec.Count;
        const int64_t Unchanged = Pos1 - i;
        // A record must cover at least one line, may not start before lines already placed, and
        // its unchanged stretch must fit the right text.
        if (Count < 1 || Unchanged < 0 || j + Unchanged > Count2) Fail();
        if (ShowDiffsOnly) {
            // Unchanged lines are skipped but still counted, so right line numbers stay those of
            // the text.
            j += Unchanged;
        } else {
            // Example: left a,b,c, right a,x,c, one dkModify at Pos1 1, Pos2 1, Count 1. This
            // emits a|a (1,1), then b|x (2,2), and the tail loop adds c|c (3,3).
            for (; i < Pos1; ++i, ++j) Equal(i, j);
        }
        switch (Rec.Kind) {
            case TDiffKind::dkAdd:
                if (j + Count > Count2) Fail();
                for (int64_t t = 0; t < Count; ++t, ++j)
                    Rows.push_back(
                        {TDiffRowKind::rkAdd, {}, 0, Lines2[static_cast<size_t>(j)], static_cast<int32_t>(j + 1)});
                i = Pos1;
                // An added run uses no left lines; j is reset from the record's own position.
                j = Pos2 + Count;
                break;
            case TDiffKind::dkModify:
                if (Pos1 + Count > Count1 || j + Count > Count2) Fail();
                for (int64_t t = 0; t < Count; ++t) {
                    TDiffRow Row = Line1(Pos1 + t);
                    Row.Kind = TDiffRowKind::rkModify;
                    Row.RightText = Lines2[static_cast<size_t>(j + t)];
                    Row.RightLine = static_cast<int32_t>(j + t + 1);
                    Rows.push_back(Row);
                }
                i = Pos1 + Count;
                j = Pos2 + Count;
                break;
            case TDiffKind::dkDelete:
                if (Pos1 + Count > Count1) Fail();
                for (int64_t x = Pos1; x < Pos1 + Count; ++x) {
                    TDiffRow Row = Line1(x);
                    Row.Kind = TDiffRowKind::rkDelete;
                    Rows.push_back(Row);
                }
                i = Pos1 + Count;
                break;
        }
        // Checked after each record, so the next record is never laid out from positions past
        // either end.
        if (i > Count1 || j > Count2) Fail();
    }
    if (!ShowDiffsOnly) {
        // A left tail longer than the right one would have nothing to face.
        if (Count1 - i > Count2 - j) Fail();
        for (; i < Count1; ++i, ++j) Equal(i, j);
    }
    return Rows;
}

}  // namespace qm
