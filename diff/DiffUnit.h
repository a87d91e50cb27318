#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qm {

enum class TDiffKind : uint8_t { dkAdd = 0, dkDelete = 1, dkModify = 2 };

// One change run. dkAdd inserts B[Pos2 ..] before A[Pos1]; dkDelete removes
// A[Pos1 ..] (Pos2 is 0); dkModify replaces A[Pos1 + i] by B[Pos2 + i].
struct TDiffRec {
    TDiffKind Kind = TDiffKind::dkAdd;
    int32_t Pos1 = 0;
    int32_t Pos2 = 0;
    int32_t Count = 0;

    friend bool operator==(const TDiffRec&, const TDiffRec&) = default;
};

class TDiff;
using TDiffProgressEvent = std::function<void(TDiff& Sender, int32_t Percent)>;
// The time source of the progress estimate; tests step a fake one.
using TDiffClock = std::function<std::chrono::steady_clock::time_point()>;

// Shortest edit script between two arrays of line hashes: Myers' O(ND)
// algorithm in its linear-space form, single edits folded into runs as they
// are found. Not re-entrant: a call made from the message pump while a
// comparison runs is refused.
//
// When that search grows costly (texts with little in common, or large texts
// with many changes), it gives way to the same search over only the lines
// whose hash occurs in both texts, on two threads for large input. The result
// stays a shortest script; its runs may then be cut differently.
class TDiff {
public:
    // Without a clock the steady clock is read.
    explicit TDiff(TDiffClock Clock = nullptr);
    TDiff(const TDiff&) = delete;
    TDiff& operator=(const TDiff&) = delete;

    // True when the change list holds the complete difference; false (and an
    // empty list) when a text has more lines than an int32_t counts or no
    // middle snake was found.
    bool CompareHashes(std::span<const uint32_t> Hashes1, std::span<const uint32_t> Hashes2);

    int32_t DiffCount() const { return static_cast<int32_t>(FDiffs.size()); }
    std::span<const TDiffRec> Diffs() const { return FDiffs; }
    // True when the last comparison went past the cost bound and searched
    // only the lines found in both texts.
    bool Reduced() const { return FReduced; }
    // Throws std::out_of_range for an index outside 0 .. DiffCount() - 1.
    void GetDiff(int32_t Index, TDiffRec& Rec) const;

    // Called once per search stage so that a GUI stays responsive (in the
    // shared-line search also every 1,024 bit rows, and every 50 ms while the
    // caller's thread waits for the second one). Only ever on the caller's
    // thread; an exception from it stops the comparison.
    std::function<void()> MessagePump = [] {
    };
    // Fired from the pump step at most once a second while a comparison runs.
    TDiffProgressEvent OnDiffProgress;

private:
    using TClock = std::chrono::steady_clock;
    struct TSearch;

    struct TPendingRun {
        bool Active = false;
        TDiffRec Rec;
    };

    struct TSharedLines;
    static TSharedLines FindSharedLines(std::span<const uint32_t> A, std::span<const uint32_t> B);
    bool CompareReduced(const TSharedLines& Shared, int32_t N, int32_t M);
    void PumpStage();
    TClock::time_point Now() const { return FClock ? FClock() : TClock::now(); }

    void AddInsertion(int32_t x, int32_t y);
    void AddDeletion(int32_t x);
    void FlushModify();
    void FlushInsertion();
    void FlushDeletion();
    void ResetPending();

    std::vector<TDiffRec> FDiffs;
    TPendingRun FAdd, FDelete, FModify;
    bool FRunning = false;
    bool FReduced = false;

    // Progress state, valid only while CompareHashes runs: the search on the
    // caller's thread and the line count of its first text.
    TDiffClock FClock;
    const TSearch* FSearch = nullptr;
    int32_t FProgressCount = 0;
    TClock::time_point FStartTime;
    TClock::time_point FCrossingTime;
    bool FCrossed = false;
    TClock::time_point FLastReport;
};

}  // namespace qm
