#pragma once
// Where the program runs from and which version it is.

#include <string>

namespace qm {

// The path with a separator at its end: "/" for a POSIX path, "\" for a
// server path in Windows form.
std::string AddBackslash(const std::string& Path);

// "major.minor [Beta ][build N]" from the program's version.
std::string VersionText(int Major, int Minor, int Build, bool PreRelease);
std::string VersionText();

// The folder of the program file, ending with a path separator.
std::string ProgramFolder();

}  // namespace qm
