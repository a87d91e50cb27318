#include "cli/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace qm::cli {

namespace {

std::atomic<TCancelFlag*> Watched{nullptr};
volatile sig_atomic_t Received = 0;
static_assert(std::atomic<TCancelFlag*>::is_always_lock_free);

// Only async-signal-safe work here: lock-free atomics and _exit.
void OnSignal(int Signal) {
    if (Received != 0) {
        // A second signal: no more waiting for the run to wind down.
        _exit(128 + Signal);
    }
    Received = Signal;
    if (TCancelFlag* f = Watched.load()) f->Request();
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void WatchCancel(TCancelFlag* Flag) {
    Watched.store(Flag);
    // A signal that came before the session existed still counts.
    if (Flag && Received != 0) Flag->Request();
}

int InterruptSignal() {
    return Received;
}

int InterruptExitStatus() {
    return Received == 0 ? 0 : 128 + Received;
}

}  // namespace qm::cli
