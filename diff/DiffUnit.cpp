#include "diff/DiffUnit.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace qm {

namespace {

// Caps the search vectors at 2 x 8 MB.
constexpr int32_t MaxDiagonal = 0xFFFFF;

}  // namespace

TDiff::TDiff(TDiffClock Clock) : FClock(std::move(Clock)) {}

bool TDiff::CompareHashes(std::span<const uint32_t> Hashes1, std::span<const uint32_t> Hashes2) {
    // A call from the message pump must not pull the vectors from under the
    // running comparison.
    if (FRunning) return false;

    std::vector<TDiffRec>().swap(FDiffs);
    ResetPending();
    constexpr size_t MaxLines = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (Hashes1.size() > MaxLines || Hashes2.size() > MaxLines) return false;

    A = Hashes1.data();
    B = Hashes2.data();
    N = static_cast<int32_t>(Hashes1.size());
    M = static_cast<int32_t>(Hashes2.size());
    L = std::min(std::max(N, M), MaxDiagonal);
    FDiffs.reserve(static_cast<size_t>(std::max(L, 1024) / 32 * 4));

    FForwardFrontier = 0;
    FReverseFrontier = N;
    FStartTime = Now();
    FLastReport = FStartTime;
    FCrossed = false;

    // Leaves the object idle on every way out, exceptions included.
    struct TRunGuard {
        TDiff& Diff;
        ~TRunGuard() {
            Diff.FRunning = false;
            Diff.A = Diff.B = nullptr;
            Diff.Vf = Diff.Vr = nullptr;
        }
    } Guard{*this};
    FRunning = true;

    const auto VectorSize = static_cast<size_t>(2) * static_cast<size_t>(L) + 1;
    // Every entry read is written first within the same step: no clearing.
    const auto Forward = std::make_unique_for_overwrite<int32_t[]>(VectorSize);
    const auto Reverse = std::make_unique_for_overwrite<int32_t[]>(VectorSize);
    Vf = Forward.get() + L;
    Vr = Reverse.get() + L;

    bool Ok = false;
    try {
        Ok = DiffRange(0, 0, N, M);
        FlushInsertion();
        FlushDeletion();
    } catch (...) {
        FDiffs.clear();
        ResetPending();
        throw;
    }
    if (!Ok) FDiffs.clear();
    return Ok;
}

void TDiff::GetDiff(int32_t Index, TDiffRec& Rec) const {
    if (Index < 0 || Index >= DiffCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    Rec = FDiffs[static_cast<size_t>(Index)];
}

bool TDiff::DiffRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint32_t* const a = A;
    const uint32_t* const b = B;

    const int32_t Common = std::min(x1 - x0, y1 - y0);
    for (int32_t i = 0; i < Common && a[x0] == b[y0]; ++i) {
        ++x0;
        ++y0;
    }
    while (x1 > x0 && y1 > y0 && a[x1 - 1] == b[y1 - 1]) {
        --x1;
        --y1;
    }

    if (x0 == x1) {
        for (int32_t y = y0; y < y1; ++y) AddInsertion(x0, y);
        return true;
    }
    if (y0 == y1) {
        for (int32_t x = x0; x < x1; ++x) AddDeletion(x);
        return true;
    }

    const int32_t Lim = L;
    const int32_t Delta = (x1 - x0) - (y1 - y0);
    // Only when the diagonal limit is capped: diagonal Delta has no slot in
    // the vectors, so there is no search to run.
    if (Delta > Lim || Delta < -Lim) return false;
    const bool OddDelta = (Delta & 1) != 0;
    int32_t* const vf = Vf;
    int32_t* const vr = Vr;
    vf[0] = x0;
    vr[Delta] = x1;

    // y = x - (k - Shift) on diagonal k: one bound per snake instead of two.
    const int32_t Shift = y0 - x0;

    for (int32_t D = 1; D <= Lim; ++D) {
        PumpStage();

        // Forward pass: an overlap counts only when Delta is odd and
        // Delta - D < k < Delta + D.
        const int32_t CheckLo = OddDelta ? Delta - D + 1 : 1;
        const int32_t CheckHi = OddDelta ? Delta + D - 1 : 0;
        int32_t Frontier = FForwardFrontier;
        for (int32_t k = -D; k <= D; k += 2) {
            // Down from k + 1 (an inserted B line) when Vf[k - 1] < Vf[k + 1],
            // else right from k - 1 (a deleted A line): that is the larger x, and
            // on a tie the step right.
            int32_t x;
            if (k == -D)
                x = vf[k + 1];
            else if (k == D)
                x = vf[k - 1] + 1;
            else
                x = std::max(vf[k - 1] + 1, vf[k + 1]);
            const int32_t Diag = k - Shift;
            const int32_t xEnd = std::min(x1, y1 + Diag);
            while (x < xEnd && a[x] == b[x - Diag]) ++x;
            vf[k] = x;
            Frontier = std::max(Frontier, x);
            if (k >= CheckLo && k <= CheckHi && x >= vr[k]) {
                FForwardFrontier = Frontier;
                return ForwardSplit(x0, y0, x1, y1, x, x - Diag);
            }
        }
        FForwardFrontier = Frontier;

        // Reverse pass: diagonals outside -L .. L have no slot and a neighbour
        // outside is never taken; an overlap counts only when Delta is even and
        // -D <= k <= D.
        int32_t kFirst = Delta - D;
        if (kFirst < -Lim) kFirst += (-Lim - kFirst + 1) / 2 * 2;
        const int32_t kLast = std::min(Delta + D, Lim);
        const int32_t RevCheckLo = OddDelta ? 1 : -D;
        const int32_t RevCheckHi = OddDelta ? 0 : D;
        Frontier = FReverseFrontier;
        for (int32_t k = kFirst; k <= kLast; k += 2) {
            // From k - 1 when Vr[k + 1] > Vr[k - 1], else from k + 1 one step
            // left: that is the smaller x, and on a tie the step left.
            int32_t x;
            if (k == Delta + D || k == Lim)
                x = vr[k - 1];
            else if (k == Delta - D || k == -Lim)
                x = vr[k + 1] - 1;
            else
                x = std::min(vr[k - 1], vr[k + 1] - 1);
            const int32_t Diag = k - Shift;
            const int32_t xBegin = std::max(x0, y0 + Diag);
            while (x > xBegin && a[x - 1] == b[x - 1 - Diag]) --x;
            vr[k] = x;
            Frontier = std::min(Frontier, x);
            if (k >= RevCheckLo && k <= RevCheckHi && vf[k] >= x) {
                FReverseFrontier = Frontier;
                return ReverseSplit(x0, y0, x1, y1, x, x - Diag);
            }
        }
        FReverseFrontier = Frontier;
    }
    return false;
}

bool TDiff::ForwardSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y) {
    const int32_t xe = x;
    const int32_t ye = y;
    // Back as far as lines match, not only along the snake just followed.
    while (x > x0 && y > y0 && A[x - 1] == B[y - 1]) {
        --x;
        --y;
    }
    return DiffRange(x0, y0, x, y) && DiffRange(xe, ye, x1, y1);
}

bool TDiff::ReverseSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y) {
    if (x1 == x0 + 1 && y1 == y0 + 1) {
        AddInsertion(x0, y0);
        AddDeletion(x0);
        return true;
    }
    if (!DiffRange(x0, y0, x, y)) return false;
    while (x < x1 && y < y1 && A[x] == B[y]) {
        ++x;
        ++y;
    }
    return DiffRange(x, y, x1, y1);
}

void TDiff::PumpStage() {
    if (MessagePump) MessagePump();
    if (!OnDiffProgress) return;
    const auto Current = Now();
    if (Current - FLastReport < std::chrono::milliseconds(1000)) return;
    FLastReport = Current;

    int64_t Percent;
    if (FForwardFrontier < FReverseFrontier) {
        Percent = (static_cast<int64_t>(N) - (FReverseFrontier - FForwardFrontier)) * 46 / N;
    } else {
        // Past the crossing the search is assumed to take as long again.
        if (!FCrossed) {
            FCrossed = true;
            FCrossingTime = Current;
        }
        const int64_t Elapsed = (Current - FStartTime).count();
        const int64_t ToCrossing = (FCrossingTime - FStartTime).count();
        Percent = Elapsed * 46 / std::max<int64_t>(ToCrossing, 1);
    }
    OnDiffProgress(*this, static_cast<int32_t>(Percent));
}

void TDiff::AddInsertion(int32_t x, int32_t y) {
    if (FAdd.Active) {
        if (x == FAdd.Rec.Pos1 && y == FAdd.Rec.Pos2 + FAdd.Rec.Count) {
            ++FAdd.Rec.Count;
            return;
        }
        FlushInsertion();
    } else if (FDelete.Active) {
        FlushDeletion();
    }
    FAdd = {true, {TDiffKind::dkAdd, x, y, 1}};
}

void TDiff::AddDeletion(int32_t x) {
    if (FDelete.Active) {
        if (x == FDelete.Rec.Pos1 + FDelete.Rec.Count) {
            ++FDelete.Rec.Count;
            return;
        }
        FlushDeletion();
        FDelete = {true, {TDiffKind::dkDelete, x, 0, 1}};
        return;
    }
    if (FAdd.Active) {
        if (x == FAdd.Rec.Pos1) {
            // Pair the deleted line with the first inserted one.
            if (FModify.Active && x == FModify.Rec.Pos1 + FModify.Rec.Count) {
                ++FModify.Rec.Count;
            } else {
                FlushModify();
                FModify = {true, {TDiffKind::dkModify, x, FAdd.Rec.Pos2, 1}};
            }
            if (FAdd.Rec.Count == 1) {
                FAdd.Active = false;
            } else {
                --FAdd.Rec.Count;
                ++FAdd.Rec.Pos1;
                ++FAdd.Rec.Pos2;
            }
            return;
        }
        FlushInsertion();
    }
    FDelete = {true, {TDiffKind::dkDelete, x, 0, 1}};
}

void TDiff::FlushModify() {
    if (FModify.Active) {
        FDiffs.push_back(FModify.Rec);
        FModify.Active = false;
    }
}

void TDiff::FlushInsertion() {
    FlushModify();
    if (FAdd.Active) {
        FDiffs.push_back(FAdd.Rec);
        FAdd.Active = false;
    }
}

void TDiff::FlushDeletion() {
    FlushModify();
    if (FDelete.Active) {
        FDiffs.push_back(FDelete.Rec);
        FDelete.Active = false;
    }
}

void TDiff::ResetPending() {
    FAdd.Active = false;
    FDelete.Active = false;
    FModify.Active = false;
}

}  // namespace qm
