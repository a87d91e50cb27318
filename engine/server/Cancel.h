#pragma once
// The cancel flag of a run and the checkpoint that honours it. The flag may be
// set from any thread (and from a signal handler); everything else runs on the
// session's own thread.

#include <atomic>

namespace qm {

// The text a cancelled step reports.
inline constexpr const char* CancelledText = "Cancelled";

// Thrown by a checkpoint once cancel was requested. Deliberately not a
// std::exception: the components catch std::exception to turn server failures
// into error events, and a cancel must pass through them to the session.
struct ECancelled {};

class TCancelFlag {
public:
    // Lock-free, so a signal handler may call it.
    void Request() noexcept { Requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return Requested_.load(std::memory_order_relaxed); }
    void Reset() noexcept { Requested_.store(false, std::memory_order_relaxed); }
    // Throws ECancelled when cancel was requested.
    void Checkpoint() const {
        if (Requested()) throw ECancelled{};
    }

private:
    std::atomic<bool> Requested_{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace qm
