/*
 * Loads an options file into a SimpleIni object, but only after checking that it is a regular file
 * no larger than OptionsFileMaxBytes, once by path and again through the opened descriptor. The
 * two helpers build the refusal texts that LoadIniFile returns. A failed stat, open or read
 * returns an empty string, so the caller treats it like success and the defaults stay.
 */
#include "engine/server/IniFileLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

namespace {

std::string NotRegular(const std::string& FileName) {
    return "options file '" + FileName + "' is not a regular file; only a regular file is read as options";
}

std::string TooLarge(const std::string& FileName) {
    // The limit is shown in whole megabytes, so the 1024 * 1024 byte limit reads as "1 MB".
    return "options file '" + FileName + "' is larger than " + std::to_string(OptionsFileMaxBytes / (1024 * 1024)) +
           " MB; an options file is read only up to that size";
}

}  // namespace

std::string LoadIniFile(CSimpleIniA& ini, const std::string& FileName) {
    // Checked before opening: opening some devices does something.
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return "";
    if (!S_ISREG(st.st_mode)) return NotRegular(FileName);
    if (static_cast<std::uintmax_t>(st.st_size) > OptionsFileMaxBytes) return TooLarge(FileName);
    // O_NONBLOCK keeps open from waiting for a writer if a FIFO took the name after the stat.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    // The name may have been pointed elsewhere in between: what was opened counts.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotRegular(FileName);
    }
    std::string text;
    char buffer[1 << 16];
    // A file of exactly 1 MB takes sixteen 64 KB reads and then a zero-length one. A file that
    // grew past the limit stops after the read that crosses it and is refused below.
    while (text.size() <= OptionsFileMaxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return "";
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() > OptionsFileMaxBytes) return TooLarge(FileName);
    ini.LoadData(text);
    return "";
}

}  // namespace qm
