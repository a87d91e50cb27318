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
    // Throws std::out_of_range for an index outside 0 .. DiffCount() - 1.
    void GetDiff(int32_t Index, TDiffRec& Rec) const;

    // Called once per search stage so that a GUI stays responsive.
    std::function<void()> MessagePump = [] {
    };
    // Fired from the pump step at most once a second while a comparison runs.
    TDiffProgressEvent OnDiffProgress;

private:
    using TClock = std::chrono::steady_clock;

    struct TPendingRun {
        bool Active = false;
        TDiffRec Rec;
    };

    bool DiffRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    bool ForwardSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);
    bool ReverseSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);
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

    // Valid only while CompareHashes runs.
    const uint32_t* A = nullptr;
    const uint32_t* B = nullptr;
    int32_t N = 0;
    int32_t M = 0;
    int32_t L = 0;
    int32_t* Vf = nullptr;  // centred: Vf[-L] .. Vf[L]
    int32_t* Vr = nullptr;
    bool FRunning = false;

    // Progress state.
    TDiffClock FClock;
    int32_t FForwardFrontier = 0;
    int32_t FReverseFrontier = 0;
    TClock::time_point FStartTime;
    TClock::time_point FCrossingTime;
    bool FCrossed = false;
    TClock::time_point FLastReport;
};

}  // namespace qm
