#pragma once
// The T-SQL statements the engine writes outside the scripter. Every piece of
// statement text lives here, so each is written once and pinned by a test.

#include <string>

#include "engine/server/Records.h"

namespace qm {

// The guarded drop of a destination-only object, owner dbo.
std::string DropObjectScript(const std::string& Name, TObjectKind Kind);

}  // namespace qm
