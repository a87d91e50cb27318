#include "diff/DiffUnit.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace qm {

namespace {

// Caps the search vectors at 2 x 8 MB per thread.
constexpr int32_t MaxDiagonal = 0xFFFFF;

// Diagonals the stated search may visit, over all its stages, before it gives
// way to the search over shared lines. The cost grows with the square of the
// number of edited lines and hardly with the length of the texts. Measured:
// two unrelated texts of 2,200 lines each stay below it (of 2,400 go past),
// and so do texts of any length with some 4,000 edited lines spread through
// them. Object scripts, and every pair whose exact runs the display relies
// on, stay well below it; texts past it are rarely looked at line by line.
constexpr int64_t SearchCostBound = int64_t{1} << 23;

// A split whose halves both hold at least this many lines (both texts
// together) runs its second half on another thread.
constexpr int64_t ParallelHalf = int64_t{1} << 14;

// Ranges of the shared-line search up to this many lines (both texts) are
// always searched as stated: their cost stays small.
constexpr int64_t SmallRange = 512;

// Memory the bit rows of one range may take; past it the range keeps the
// stated search whatever it costs.
constexpr size_t MaxMaskBytes = size_t{64} << 20;

// Leaves the costly search for the reduced one.
struct TOverBound {};
// Stops a helper thread when its caller gave up.
struct TCancelled {};

}  // namespace

// The middle-snake search over A[0 .. N - 1] and B[0 .. M - 1]. Ordered, it
// feeds single edits to the owner's runs in text order and honours the cost
// bound; otherwise it marks the deleted and inserted lines, and large splits
// may run their halves on two threads.
struct TDiff::TSearch {
    TDiff& Owner;
    const uint32_t* A;
    const uint32_t* B;
    int32_t L;
    bool Ordered;
    bool Main;  // on the caller's thread: pumps messages, feeds the progress
    uint8_t* Deleted = nullptr;
    uint8_t* Inserted = nullptr;
    std::atomic<bool>* Cancel = nullptr;
    std::atomic<bool>* HelperBusy = nullptr;

    int64_t Cost = 0;
    int32_t ForwardFrontier = 0;
    int32_t ReverseFrontier = 0;

    std::unique_ptr<int32_t[]> Storage;
    int32_t* Vf = nullptr;  // centred: Vf[-L] .. Vf[L]
    int32_t* Vr = nullptr;

    TSearch(TDiff& Owner, const uint32_t* A, const uint32_t* B, int32_t L, bool Ordered, bool Main)
        : Owner(Owner), A(A), B(B), L(L), Ordered(Ordered), Main(Main) {
        const auto VectorSize = static_cast<size_t>(2) * static_cast<size_t>(L) + 1;
        // Every entry read is written first within the same step: no clearing.
        Storage = std::make_unique_for_overwrite<int32_t[]>(2 * VectorSize);
        Vf = Storage.get() + L;
        Vr = Storage.get() + VectorSize + L;
    }

    bool DiffRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    bool ForwardSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);
    bool ReverseSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);
    bool Halves(int32_t x0, int32_t y0, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t x1, int32_t y1);
    bool BitRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void LcsRow(const uint32_t* Lines, int32_t Count, int32_t Step, const std::vector<uint32_t>& Values,
                const uint64_t* Masks, int32_t m, int32_t* Out, bool OnHelper);
    template <typename TFirst, typename TSecond>
    void Beside(TFirst&& First, TSecond&& Second);
    void Stage(int32_t D);

    void Insert(int32_t x, int32_t y) {
        if (Ordered)
            Owner.AddInsertion(x, y);
        else
            Inserted[y] = 1;
    }
    void Delete(int32_t x) {
        if (Ordered)
            Owner.AddDeletion(x);
        else
            Deleted[x] = 1;
    }
};

// The lines whose hash occurs in the other text, with their places there.
struct TDiff::TSharedLines {
    std::vector<uint32_t> Kept1, Kept2;
    std::vector<int32_t> Where1, Where2;
};

namespace {

// The least cost of a search that must edit at least Edits lines: the middle
// snake of D edits is found no earlier than stage (D + 1) / 2, and stage s
// costs 2s + 2.
int64_t LeastCost(int64_t Edits) {
    const int64_t Stages = (Edits + 1) / 2;
    return Stages * Stages + 3 * Stages;
}

}  // namespace

TDiff::TDiff(TDiffClock Clock) : FClock(std::move(Clock)) {}

bool TDiff::CompareHashes(std::span<const uint32_t> Hashes1, std::span<const uint32_t> Hashes2) {
    // A call from the message pump must not pull the vectors from under the
    // running comparison.
    if (FRunning) return false;

    std::vector<TDiffRec>().swap(FDiffs);
    ResetPending();
    FReduced = false;
    constexpr size_t MaxLines = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (Hashes1.size() > MaxLines || Hashes2.size() > MaxLines) return false;

    const auto N = static_cast<int32_t>(Hashes1.size());
    const auto M = static_cast<int32_t>(Hashes2.size());
    const int32_t L = std::min(std::max(N, M), MaxDiagonal);
    FDiffs.reserve(static_cast<size_t>(std::max(L, 1024) / 32 * 4));

    FProgressCount = N;
    FStartTime = Now();
    FLastReport = FStartTime;
    FCrossed = false;

    // Leaves the object idle on every way out, exceptions included.
    struct TRunGuard {
        TDiff& Diff;
        ~TRunGuard() {
            Diff.FRunning = false;
            Diff.FSearch = nullptr;
        }
    } Guard{*this};
    FRunning = true;

    // A pair that can be told to go past the bound without searching skips
    // the search; the result is the same. Every line not shared is an edit;
    // only a search that does not start at all costs less than that says.
    std::unique_ptr<TSharedLines> Shared;
    bool OverBound = false;
    if (LeastCost(static_cast<int64_t>(N) + M) > SearchCostBound) {
        int32_t Prefix = 0;
        while (Prefix < N && Prefix < M && Hashes1[static_cast<size_t>(Prefix)] == Hashes2[static_cast<size_t>(Prefix)])
            ++Prefix;
        int32_t Suffix = 0;
        while (Suffix < N - Prefix && Suffix < M - Prefix &&
               Hashes1[static_cast<size_t>(N - 1 - Suffix)] == Hashes2[static_cast<size_t>(M - 1 - Suffix)])
            ++Suffix;
        // A length difference with no slot in the vectors fails at once.
        const int32_t Delta = (N - Prefix - Suffix) - (M - Prefix - Suffix);
        if (Prefix + Suffix < N && Prefix + Suffix < M && Delta <= L && Delta >= -L) {
            Shared = std::make_unique<TSharedLines>(FindSharedLines(Hashes1, Hashes2));
            const int64_t Unshared = (static_cast<int64_t>(N) - static_cast<int64_t>(Shared->Kept1.size())) +
                                     (static_cast<int64_t>(M) - static_cast<int64_t>(Shared->Kept2.size()));
            OverBound = LeastCost(Unshared) > SearchCostBound;
        }
    }

    bool Ok = false;
    try {
        try {
            if (OverBound) throw TOverBound{};
            TSearch Search(*this, Hashes1.data(), Hashes2.data(), L, true, true);
            Search.ReverseFrontier = N;
            FSearch = &Search;
            Ok = Search.DiffRange(0, 0, N, M);
            FSearch = nullptr;
            FlushInsertion();
            FlushDeletion();
        } catch (const TOverBound&) {
            FSearch = nullptr;
            FDiffs.clear();
            ResetPending();
            FReduced = true;
            if (!Shared) Shared = std::make_unique<TSharedLines>(FindSharedLines(Hashes1, Hashes2));
            Ok = CompareReduced(*Shared, N, M);
        }
    } catch (...) {
        FDiffs.clear();
        ResetPending();
        throw;
    }
    if (!Ok) FDiffs.clear();
    return Ok;
}

TDiff::TSharedLines TDiff::FindSharedLines(std::span<const uint32_t> A, std::span<const uint32_t> B) {
    // Which text holds each hash: open addressing over the hashes, which are
    // CRCs and spread well once multiplied.
    const size_t Capacity = std::bit_ceil(std::max<size_t>(16, 2 * (A.size() + B.size())));
    const int Shift = 64 - std::countr_zero(Capacity);
    std::vector<uint32_t> Keys(Capacity);
    std::vector<uint8_t> Seen(Capacity, 0);  // bit 0: in A, bit 1: in B
    auto Slot = [&](uint32_t h) {
        size_t i = static_cast<size_t>((static_cast<uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> Shift);
        while (Seen[i] != 0 && Keys[i] != h) i = (i + 1) & (Capacity - 1);
        Keys[i] = h;
        return i;
    };
    for (const uint32_t h : A) Seen[Slot(h)] |= 1;
    for (const uint32_t h : B) Seen[Slot(h)] |= 2;

    TSharedLines Shared;
    for (size_t i = 0; i < A.size(); ++i)
        if (Seen[Slot(A[i])] & 2) {
            Shared.Kept1.push_back(A[i]);
            Shared.Where1.push_back(static_cast<int32_t>(i));
        }
    for (size_t j = 0; j < B.size(); ++j)
        if (Seen[Slot(B[j])] & 1) {
            Shared.Kept2.push_back(B[j]);
            Shared.Where2.push_back(static_cast<int32_t>(j));
        }
    return Shared;
}

// A line whose hash is missing from the other text is in no common
// subsequence: deleting (or inserting) it is part of every shortest script.
// So the search runs over the shared lines only, and the lines set aside are
// edits wherever they fall.
bool TDiff::CompareReduced(const TSharedLines& Shared, int32_t N, int32_t M) {
    const std::vector<uint32_t>& Kept1 = Shared.Kept1;
    const std::vector<uint32_t>& Kept2 = Shared.Kept2;
    const std::vector<int32_t>& Where1 = Shared.Where1;
    const std::vector<int32_t>& Where2 = Shared.Where2;
    const auto N2 = static_cast<int32_t>(Kept1.size());
    const auto M2 = static_cast<int32_t>(Kept2.size());
    std::vector<uint8_t> Deleted(Kept1.size(), 0), Inserted(Kept2.size(), 0);
    std::atomic<bool> Cancel = false;
    std::atomic<bool> HelperBusy = false;
    TSearch Search(*this, Kept1.data(), Kept2.data(), std::min(std::max(N2, M2), MaxDiagonal), false, true);
    Search.Deleted = Deleted.data();
    Search.Inserted = Inserted.data();
    Search.Cancel = &Cancel;
    Search.HelperBusy = &HelperBusy;
    Search.ReverseFrontier = N2;
    FSearch = &Search;
    FProgressCount = N2;
    FCrossed = false;
    const bool Ok = Search.DiffRange(0, 0, N2, M2);
    FSearch = nullptr;
    if (!Ok) return false;

    // The kept lines left unmarked pair up in order; everything between two
    // pairs is inserted, then deleted, as the ordered search emits it.
    int32_t i = 0, j = 0, p = 0, q = 0;
    for (;;) {
        while (p < N2 && Deleted[static_cast<size_t>(p)]) ++p;
        while (q < M2 && Inserted[static_cast<size_t>(q)]) ++q;
        if ((p < N2) != (q < M2)) return false;
        const int32_t xm = p < N2 ? Where1[static_cast<size_t>(p)] : N;
        const int32_t ym = q < M2 ? Where2[static_cast<size_t>(q)] : M;
        for (int32_t y = j; y < ym; ++y) AddInsertion(i, y);
        for (int32_t x = i; x < xm; ++x) AddDeletion(x);
        if (p >= N2) break;
        i = xm + 1;
        j = ym + 1;
        ++p;
        ++q;
    }
    FlushInsertion();
    FlushDeletion();
    return true;
}

void TDiff::GetDiff(int32_t Index, TDiffRec& Rec) const {
    if (Index < 0 || Index >= DiffCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    Rec = FDiffs[static_cast<size_t>(Index)];
}

bool TDiff::TSearch::DiffRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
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
        for (int32_t y = y0; y < y1; ++y) Insert(x0, y);
        return true;
    }
    if (y0 == y1) {
        for (int32_t x = x0; x < x1; ++x) Delete(x);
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

    // In the shared-line search, a range whose search costs more than a
    // quarter of one pass of bit rows (area / 64 words) changes to them:
    // ranges with little in common go to the rows early, few edits in a
    // large range never reach them.
    const int64_t Lines = static_cast<int64_t>(x1 - x0) + (y1 - y0);
    int64_t Budget = Ordered || Lines <= SmallRange ? std::numeric_limits<int64_t>::max()
                                                    : static_cast<int64_t>(x1 - x0) * (y1 - y0) / 256 + Lines;
    int64_t RangeCost = 0;

    for (int32_t D = 1; D <= Lim; ++D) {
        Stage(D);
        RangeCost += 2 * static_cast<int64_t>(D) + 2;
        if (RangeCost > Budget) {
            std::vector<uint32_t> Values(b + y0, b + y1);
            std::sort(Values.begin(), Values.end());
            const auto Distinct = static_cast<size_t>(std::unique(Values.begin(), Values.end()) - Values.begin());
            const size_t Words = static_cast<size_t>(y1 - y0 + 63) / 64;
            if (Distinct * Words * 2 * sizeof(uint64_t) <= MaxMaskBytes) return BitRange(x0, y0, x1, y1);
            Budget = std::numeric_limits<int64_t>::max();
        }

        // Forward pass: an overlap counts only when Delta is odd and
        // Delta - D < k < Delta + D.
        const int32_t CheckLo = OddDelta ? Delta - D + 1 : 1;
        const int32_t CheckHi = OddDelta ? Delta + D - 1 : 0;
        int32_t Frontier = ForwardFrontier;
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
                ForwardFrontier = Frontier;
                return ForwardSplit(x0, y0, x1, y1, x, x - Diag);
            }
        }
        ForwardFrontier = Frontier;

        // Reverse pass: diagonals outside -L .. L have no slot and a neighbour
        // outside is never taken; an overlap counts only when Delta is even and
        // -D <= k <= D.
        int32_t kFirst = Delta - D;
        if (kFirst < -Lim) kFirst += (-Lim - kFirst + 1) / 2 * 2;
        const int32_t kLast = std::min(Delta + D, Lim);
        const int32_t RevCheckLo = OddDelta ? 1 : -D;
        const int32_t RevCheckHi = OddDelta ? 0 : D;
        Frontier = ReverseFrontier;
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
                ReverseFrontier = Frontier;
                return ReverseSplit(x0, y0, x1, y1, x, x - Diag);
            }
        }
        ReverseFrontier = Frontier;
    }
    return false;
}

bool TDiff::TSearch::ForwardSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y) {
    const int32_t xe = x;
    const int32_t ye = y;
    // Back as far as lines match, not only along the snake just followed.
    while (x > x0 && y > y0 && A[x - 1] == B[y - 1]) {
        --x;
        --y;
    }
    return Halves(x0, y0, x, y, xe, ye, x1, y1);
}

bool TDiff::TSearch::ReverseSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y) {
    if (x1 == x0 + 1 && y1 == y0 + 1) {
        Insert(x0, y0);
        Delete(x0);
        return true;
    }
    int32_t xb = x;
    int32_t yb = y;
    while (xb < x1 && yb < y1 && A[xb] == B[yb]) {
        ++xb;
        ++yb;
    }
    return Halves(x0, y0, x, y, xb, yb, x1, y1);
}

bool TDiff::TSearch::Halves(int32_t x0, int32_t y0, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t x1,
                            int32_t y1) {
    const int64_t First = static_cast<int64_t>(xa - x0) + (ya - y0);
    const int64_t Second = static_cast<int64_t>(x1 - xb) + (y1 - yb);
    if (Ordered || First < ParallelHalf || Second < ParallelHalf)
        return DiffRange(x0, y0, xa, ya) && DiffRange(xb, yb, x1, y1);

    bool FirstOk = false;
    bool SecondOk = false;
    Beside([&] { FirstOk = DiffRange(x0, y0, xa, ya); },
           [&](bool OnHelper) {
               if (!OnHelper) {
                   SecondOk = DiffRange(xb, yb, x1, y1);
                   return;
               }
               // The helper needs diagonals up to the size of its own range only.
               TSearch Sub(Owner, A, B, static_cast<int32_t>(std::min<int64_t>(L, 2 * Second + 2)), false, false);
               Sub.Deleted = Deleted;
               Sub.Inserted = Inserted;
               Sub.Cancel = Cancel;
               Sub.HelperBusy = HelperBusy;
               SecondOk = Sub.DiffRange(xb, yb, x1, y1);
           });
    return FirstOk && SecondOk;
}

// Runs First here and Second on the helper thread when it is free (else one
// after the other), and returns when both are done; an exception leaves only
// after the helper stopped.
template <typename TFirst, typename TSecond>
void TDiff::TSearch::Beside(TFirst&& First, TSecond&& Second) {
    if (HelperBusy->exchange(true)) {
        First();
        Second(false);
        return;
    }
    std::future<void> Helper;
    try {
        Helper = std::async(std::launch::async, [this, &Second] {
            struct TFree {
                std::atomic<bool>* Busy;
                ~TFree() { Busy->store(false); }
            } Free{HelperBusy};
            Second(true);
        });
    } catch (const std::system_error&) {
        // No thread to be had.
        HelperBusy->store(false);
        First();
        Second(false);
        return;
    }
    try {
        First();
        // The window stays responsive while the helper finishes.
        if (Main)
            while (Helper.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) Owner.PumpStage();
    } catch (...) {
        Cancel->store(true);
        Helper.wait();
        throw;
    }
    Helper.get();
}

// Hirschberg's split, with the rows of LCS lengths computed 64 columns to a
// machine word (Allison-Dix, Hyyro): the cost is that of the range's area
// over 64, whatever the number of edits. Used by the shared-line search only,
// for ranges with little in common.
bool TDiff::TSearch::BitRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t n = x1 - x0;
    const int32_t m = y1 - y0;
    // One line against many: it keeps its first match, if any.
    if (n == 1) {
        const int32_t Match = static_cast<int32_t>(std::find(B + y0, B + y1, A[x0]) - B);
        for (int32_t y = y0; y < y1; ++y)
            if (y != Match) Insert(x0, y);
        if (Match == y1) Delete(x0);
        return true;
    }
    if (m == 1) {
        const int32_t Match = static_cast<int32_t>(std::find(A + x0, A + x1, B[y0]) - A);
        for (int32_t x = x0; x < x1; ++x)
            if (x != Match) Delete(x);
        if (Match == x1) Insert(x0, y0);
        return true;
    }

    std::vector<uint32_t> Values(B + y0, B + y1);
    std::sort(Values.begin(), Values.end());
    Values.erase(std::unique(Values.begin(), Values.end()), Values.end());
    const size_t Words = static_cast<size_t>(m + 63) / 64;
    // Bit y - y0 of a value's forward mask, bit y1 - 1 - y of its reverse mask.
    std::vector<uint64_t> Forward(Values.size() * Words, 0), Reverse(Values.size() * Words, 0);
    for (int32_t y = y0; y < y1; ++y) {
        const auto v = static_cast<size_t>(std::lower_bound(Values.begin(), Values.end(), B[y]) - Values.begin());
        const auto f = static_cast<size_t>(y - y0);
        const auto r = static_cast<size_t>(y1 - 1 - y);
        Forward[v * Words + f / 64] |= uint64_t{1} << (f % 64);
        Reverse[v * Words + r / 64] |= uint64_t{1} << (r % 64);
    }

    // Upper[j]: LCS of A[x0 .. mid) and B[y0 .. y0 + j); Lower[j]: of
    // A[mid .. x1) and B[y1 - j .. y1).
    const int32_t Mid = x0 + n / 2;
    std::vector<int32_t> Upper(static_cast<size_t>(m) + 1), Lower(static_cast<size_t>(m) + 1);
    auto UpperRow = [&] {
        LcsRow(A + x0, Mid - x0, 1, Values, Forward.data(), m, Upper.data(), false);
    };
    auto LowerRow = [&](bool OnHelper) {
        LcsRow(A + x1 - 1, x1 - Mid, -1, Values, Reverse.data(), m, Lower.data(), OnHelper);
    };
    if (static_cast<int64_t>(n) * m >= (int64_t{1} << 24)) {
        Beside(UpperRow, LowerRow);
    } else {
        UpperRow();
        LowerRow(false);
    }

    int32_t Best = 0;
    for (int32_t j = 1; j <= m; ++j)
        if (Upper[static_cast<size_t>(j)] + Lower[static_cast<size_t>(m - j)] >
            Upper[static_cast<size_t>(Best)] + Lower[static_cast<size_t>(m - Best)])
            Best = j;
    return Halves(x0, y0, Mid, y0 + Best, Mid, y0 + Best, x1, y1);
}

// One row of LCS lengths of Count lines (from Lines, Step apart) against the
// columns of the masks; Out[j] is the length over the first j columns.
void TDiff::TSearch::LcsRow(const uint32_t* Lines, int32_t Count, int32_t Step, const std::vector<uint32_t>& Values,
                            const uint64_t* Masks, int32_t m, int32_t* Out, bool OnHelper) {
    const size_t Words = static_cast<size_t>(m + 63) / 64;
    std::vector<uint64_t> V(Words, ~uint64_t{0});
    uint64_t* const v = V.data();
    for (int32_t r = 0; r < Count; ++r) {
        if ((r & 1023) == 0) {
            if (Main && !OnHelper)
                Owner.PumpStage();
            else if (Cancel->load(std::memory_order_relaxed))
                throw TCancelled{};
        }
        const uint32_t h = Lines[static_cast<ptrdiff_t>(r) * Step];
        const auto Found = std::lower_bound(Values.begin(), Values.end(), h);
        if (Found == Values.end() || *Found != h) continue;
        const uint64_t* const Mask = Masks + static_cast<size_t>(Found - Values.begin()) * Words;
        uint64_t Carry = 0;
        for (size_t w = 0; w < Words; ++w) {
            const uint64_t Old = v[w];
            const uint64_t u = Old & Mask[w];
            const uint64_t Sum1 = Old + u;
            const uint64_t Sum = Sum1 + Carry;
            Carry = static_cast<uint64_t>(Sum1 < u) | static_cast<uint64_t>(Sum < Sum1);
            v[w] = Sum | (Old & ~Mask[w]);
        }
    }
    Out[0] = 0;
    for (int32_t j = 0; j < m; ++j)
        Out[j + 1] = Out[j] + static_cast<int32_t>(((v[static_cast<size_t>(j) / 64] >> (j % 64)) & 1) ^ 1);
}

void TDiff::TSearch::Stage(int32_t D) {
    if (Main) {
        Owner.PumpStage();
        Cost += 2 * static_cast<int64_t>(D) + 2;
        if (Ordered && Cost > SearchCostBound) throw TOverBound{};
    } else if (Cancel->load(std::memory_order_relaxed)) {
        throw TCancelled{};
    }
}

void TDiff::PumpStage() {
    if (MessagePump) MessagePump();
    if (!OnDiffProgress) return;
    const auto Current = Now();
    if (Current - FLastReport < std::chrono::milliseconds(1000)) return;
    FLastReport = Current;

    int64_t Percent;
    const int32_t Forward = FSearch != nullptr ? FSearch->ForwardFrontier : 0;
    const int32_t Reverse = FSearch != nullptr ? FSearch->ReverseFrontier : 0;
    if (Forward < Reverse) {
        const int64_t N = FProgressCount;
        Percent = (N - (Reverse - Forward)) * 46 / N;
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
