#include "engine/server/sandbox/SandboxFileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/server/ObjectModel.h"

namespace qm::sandbox {

namespace {

std::string ReadError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

std::shared_ptr<TFileBytes> TFileBytes::Read(const std::string& path) {
    std::shared_ptr<TFileBytes> bytes(new TFileBytes());
    bytes->Path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EServerError(ReadError("Cannot read sandbox database file", path));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            bytes->Fd = fd;
            bytes->Map = map;
            bytes->MapSize = static_cast<size_t>(st.st_size);
            bytes->MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            bytes->RawBytes = bytes->TextBytes = std::string_view(static_cast<const char*>(map), bytes->MapSize);
            return bytes;
        }
    }
    // Reserved, then appended through a small buffer that stays in the cache:
    // sizing the string first would zero-fill every page only to overwrite it.
    std::string& out = bytes->Owned;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size) + 1);
    ReadPieces(fd, "Cannot read sandbox database file", path, [&](std::string_view piece) { out += piece; });
    bytes->RawBytes = bytes->TextBytes = out;
    return bytes;
}

void ReadPieces(int fd, const std::string& what, const std::string& path,
                const std::function<void(std::string_view)>& take) {
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    while (true) {
        const ssize_t n = ::read(fd, buffer.get(), 1 << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string msg = ReadError(what, path);
            ::close(fd);
            throw EServerError(msg);
        }
        if (n == 0) break;
        try {
            take(std::string_view(buffer.get(), static_cast<size_t>(n)));
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    ::close(fd);
}

TFileBytes::~TFileBytes() {
    if (Map) ::munmap(Map, MapSize);
    if (Fd >= 0) ::close(Fd);
}

void TFileBytes::Own(std::string text) {
    if (Map) ::munmap(Map, MapSize);
    if (Fd >= 0) ::close(Fd);
    Map = nullptr;
    MapSize = 0;
    Fd = -1;
    Skipped = 0;
    Owned = std::move(text);
    RawBytes = {};
    TextBytes = Owned;
}

size_t TFileBytes::ReadAt(char* to, size_t max, uint64_t at) const {
    const uint64_t size = TextBytes.size();
    if (at >= size) return 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(max, size - at)), done = 0;
    while (done < want) {
        const ssize_t n = ::pread(Fd, to + done, want - done, static_cast<off_t>(Skipped + at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // a file cut short meanwhile: its mapped text must never be read past the cut
    if (done < want)
        throw EServerError("Cannot read sandbox database file '" + Path + "': it was cut short while being read.");
    return done;
}

bool TFileBytes::Changed() const {
    if (!Map) return false;
    // A save by rename leaves the mapped file as it was; one written in place
    // shows another size or time.
    struct stat st {};
    if (::fstat(Fd, &st) != 0) return true;
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return static_cast<uint64_t>(st.st_size) != MapSize || mtime != MTimeNs;
}

}  // namespace qm::sandbox
