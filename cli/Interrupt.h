#pragma once
// Ctrl+C and SIGTERM on the command line: the first one asks the running
// workflow to stop (it rolls back the entry in progress and reports), a second
// Ctrl+C ends the program at once.

#include "engine/server/Cancel.h"

namespace qm::cli {

// Installs the handlers; once per process, before any work.
void InstallInterruptHandlers();
// The flag the first signal sets; null detaches it.
void WatchCancel(TCancelFlag* Flag);
// The signal received (SIGINT or SIGTERM), or 0.
int InterruptSignal();
// The exit status for it: 130 for SIGINT, 143 for SIGTERM.
int InterruptExitStatus();

}  // namespace qm::cli
