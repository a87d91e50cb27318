#pragma once
// Reading options.ini whole, within bounds: an options file gets shared and
// named on command lines, so a device, a pipe or a huge file is refused
// before anything is read from it.

#include <cstdint>
#include <string>

#include "engine/server/IniFile.h"

namespace qm {

// No options file is larger than this.
constexpr std::uintmax_t OptionsFileMaxBytes = 1024 * 1024;

// Loads FileName into ini. A missing or unreadable file loads nothing and is
// no error (the defaults apply). A file that is not a regular file, or is
// larger than OptionsFileMaxBytes, loads nothing either, and the reason,
// naming the file, is returned; otherwise the result is empty.
std::string LoadIniFile(CSimpleIniA& ini, const std::string& FileName);

}  // namespace qm
