#pragma once
// The bytes of a database file as a load read them, kept while rows of the
// file wait as text in them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qm::sandbox {

// A read-only private mapping of the file, so that a large file costs no copy;
// or an owned text where the file had to be decoded (UTF-16) or could not be
// mapped (empty, not a regular file).
//
// A mapping reads the file's inode as it is now. The sandbox replaces a
// database file only by a rename (WriteFileAtomically), which leaves the mapped
// inode whole; a program that truncates it in place would make a read past its
// new end fault (SIGBUS) and one that rewrites it would change the bytes under
// the waiting rows. Changed() tells such a change, and the rows are never read
// from bytes it flags; only a change made while they are being read slips by.
// The walk of a load reads through the file (ReadAt), where a cut shows as a
// short read.
class TFileBytes {
public:
    // Raises EServerError naming `path` when the file cannot be read.
    static std::shared_ptr<TFileBytes> Read(const std::string& path);
    ~TFileBytes();
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;

    // The file's bytes as read.
    std::string_view Raw() const { return RawBytes; }
    // The text a load reads: the raw bytes past a UTF-8 byte order mark, or
    // the owned decoded text.
    std::string_view Text() const { return TextBytes; }
    // Makes `text` the text (a decoded file's); the raw bytes go.
    void Own(std::string text);
    // Skips a prefix of the raw bytes (a byte order mark).
    void Skip(size_t bytes) {
        TextBytes = RawBytes.substr(bytes);
        Skipped = bytes;
    }
    bool Mapped() const { return Map != nullptr; }
    // Reads Text()[at, at + max) of a mapped file through the file rather than
    // the mapping (a walk of a whole large file costs less so than touching
    // every page of a fresh mapping); the bytes read, 0 at the end.
    size_t ReadAt(char* to, size_t max, uint64_t at) const;
    // Whether the mapped file was changed in place since it was read, so that
    // its bytes are no longer those the load saw (or no longer all there).
    bool Changed() const;

private:
    TFileBytes() = default;
    void* Map = nullptr;
    size_t MapSize = 0;
    size_t Skipped = 0;
    int Fd = -1;  // the mapped file, so that a change to it in place shows
    std::string Path;
    int64_t MTimeNs = 0;
    std::string Owned;
    std::string_view RawBytes, TextBytes;
};

// Reads an open file from where it stands to its end, a piece at a time
// through a small buffer, and closes it. Raises EServerError
// "<what> '<path>': <reason>" when a read fails.
void ReadPieces(int fd, const std::string& what, const std::string& path,
                const std::function<void(std::string_view)>& take);

}  // namespace qm::sandbox
