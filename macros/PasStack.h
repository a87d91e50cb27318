#pragma once
// Macro code runs on a stack of its own, large enough for the deepest call
// nesting the interpreter allows, so a recursive macro ends in a run-time error
// and never takes the host's stack with it.

#include <functional>

namespace qm::pas {

// Runs fn on the large stack of this thread (directly, when already on it) and
// passes it the lowest address calls may use. Exceptions from fn come out here.
void RunOnLargeStack(const std::function<void(const char* stackLimit)>& fn);

}  // namespace qm::pas
