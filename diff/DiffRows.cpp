#include "diff/DiffRows.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

std::vector<TDiffRow> BuildDiffRows(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                                    std::span<const TDiffRec> Diffs, bool ShowDiffsOnly) {
    const auto Count1 = static_cast<int64_t>(Lines1.size());
    const auto Count2 = static_cast<int64_t>(Lines2.size());
    std::vector<TDiffRow> Rows;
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
        if (Count < 1 || Unchanged < 0 || j + Unchanged > Count2) Fail();
        if (ShowDiffsOnly) {
            j += Unchanged;
        } else {
            for (; i < Pos1; ++i, ++j) Equal(i, j);
        }
        switch (Rec.Kind) {
            case TDiffKind::dkAdd:
                if (j + Count > Count2) Fail();
                for (int64_t t = 0; t < Count; ++t, ++j)
                    Rows.push_back(
                        {TDiffRowKind::rkAdd, {}, 0, Lines2[static_cast<size_t>(j)], static_cast<int32_t>(j + 1)});
                i = Pos1;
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
        if (i > Count1 || j > Count2) Fail();
    }
    if (!ShowDiffsOnly) {
        if (Count1 - i > Count2 - j) Fail();
        for (; i < Count1; ++i, ++j) Equal(i, j);
    }
    return Rows;
}

}  // namespace qm
