#pragma once
// Binds the macro hook dispatch to the session's generator hooks.
#include <memory>

#include "engine/session/SyncSession.h"
#include "macros/MacroHooks.h"

namespace qm::cli {
std::unique_ptr<TMacroRunner> MakeMacroRunner(TMacroHooks& Hooks);
}
