/*
 * Builds path and version text, and finds the folder of the running program from the Linux link
 * /proc/self/exe.
 */
#include "engine/server/ProgramInfo.h"

#include <unistd.h>

#include <climits>

#include "QuillmereVersion.h"

namespace qm {

std::string AddBackslash(const std::string& Path) {
    if (!Path.empty() && (Path.back() == '\\' || Path.back() == '/')) return Path;
    // A POSIX path (the sandbox, a local folder) takes "/"; a server path in
    // Windows form takes "\".
    bool posix = Path.find('/') != std::string::npos && Path.find('\\') == std::string::npos;
    return Path + (posix ? "/" : "\\");
}

std::string VersionText(int Major, int Minor, int Build, bool PreRelease) {
    // VersionText(1, 2, 30, true) gives "1.2 Beta [build 30]".
    return std::to_string(Major) + "." + std::to_string(Minor) + " " + (PreRelease ? "Beta" : "") + " [build " +
           std::to_string(Build) + "]";
}

std::string VersionText() {
    return VersionText(QUILLMERE_VERSION_MAJOR, QUILLMERE_VERSION_MINOR, QUILLMERE_VERSION_BUILD,
                       QUILLMERE_PRERELEASE != 0);
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free and n is used as the length; on
    // failure or an empty result the current folder stands in.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

}  // namespace qm
