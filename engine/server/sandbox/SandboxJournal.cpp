// The journal next to a database file: each commit appends the texts that
// made it, flushed to the disk, so that a commit costs what it changed rather
// than a rewrite of the whole file. Loading replays the records after the file;
// a torn last record (the process killed while writing it) is ignored.
//
// Layout: a header (magic, the size and hash of the file the records apply
// to), then records of [payload size][payload hash][payload].

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxFileBytes.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

namespace {

constexpr std::string_view kMagic = "QMJRNL01";
constexpr size_t kHeaderSize = 8 + 8 + 8;
constexpr size_t kRecordHead = 8 + 8;

void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t GetU64(std::string_view in, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

void PutText(std::string& out, std::string_view text) {
    PutU64(out, text.size());
    out += text;
}

// Reads a field of a record; false past its end.
struct TReader {
    std::string_view In;
    size_t At = 0;
    bool U64(uint64_t& v) {
        if (In.size() - At < 8) return false;
        v = GetU64(In, At);
        At += 8;
        return true;
    }
    bool Text(std::string& s) {
        uint64_t n = 0;
        if (!U64(n) || In.size() - At < n) return false;
        s.assign(In.substr(At, n));
        At += n;
        return true;
    }
};

std::string SysError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw EServerError(SysError("Cannot read", path));
    }
    ReadPieces(fd, "Cannot read", path, [&](std::string_view piece) { out += piece; });
    return true;
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EServerError(SysError("Cannot write the sandbox journal", path));
        done += static_cast<size_t>(n);
    }
}

}  // namespace

uint64_t FileContentHash(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EServerError(SysError("Cannot read", path));
    struct stat st {};
    const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // in pieces: a large file's copy would cost more than its hash
    TContentHasher hasher(size);
    uint64_t total = 0;
    ReadPieces(fd, "Cannot read", path, [&](std::string_view piece) {
        hasher.Update(piece);
        total += piece.size();
    });
    if (total != size) throw EServerError("Cannot read '" + path + "': it changed while being read.");
    return hasher.Finish();
}

uint64_t ContentHash(std::string_view text) {
    TContentHasher hasher(text.size());
    hasher.Update(text);
    return hasher.Finish();
}

TContentHasher::TContentHasher(uint64_t size) : Hash(0x9E3779B97F4A7C15ull ^ size) {}

void TContentHasher::Update(std::string_view piece) {
    auto word = [this](const char* at) {
        uint64_t w;
        std::memcpy(&w, at, 8);
        Hash = (Hash ^ w) * 0xFF51AFD7ED558CCDull;
        Hash ^= Hash >> 32;
    };
    if (Carried > 0) {
        const size_t n = std::min(piece.size(), 8 - Carried);
        std::memcpy(Carry + Carried, piece.data(), n);
        Carried += n;
        piece.remove_prefix(n);
        if (Carried < 8) return;
        word(Carry);
        Carried = 0;
    }
    size_t i = 0;
    for (; i + 8 <= piece.size(); i += 8) word(piece.data() + i);
    Carried = piece.size() - i;
    std::memcpy(Carry, piece.data() + i, Carried);
}

uint64_t TContentHasher::Finish() const {
    uint64_t w = 0, h = Hash;
    std::memcpy(&w, Carry, Carried);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

TJournalState ReplayJournal(std::shared_ptr<TDatabase>& db, const std::string& journalPath, uint64_t fileSize,
                            uint64_t fileHash) {
    TJournalState state;
    state.BaseSize = fileSize;
    state.BaseHash = fileHash;
    state.BaseKnown = true;
    state.Stamp = StampOf(journalPath);
    std::string bytes;
    if (!ReadWholeFile(journalPath, bytes)) return state;
    // a journal of another content of the file (folded, then killed before
    // it was removed) holds nothing for this one
    if (bytes.size() < kHeaderSize || std::string_view(bytes).substr(0, 8) != kMagic || GetU64(bytes, 8) != fileSize ||
        GetU64(bytes, 16) != fileHash)
        return state;
    const std::string key = FoldName(db->Schema.Name);
    size_t at = kHeaderSize;
    while (bytes.size() - at >= kRecordHead) {
        const uint64_t size = GetU64(bytes, at);
        if (size > bytes.size() - at - kRecordHead) break;  // torn
        const std::string_view payload = std::string_view(bytes).substr(at + kRecordHead, size);
        if (ContentHash(payload) != GetU64(bytes, at + 8)) break;  // torn or damaged
        TReader in{payload};
        uint64_t count = 0;
        std::vector<TSession::TRunText> texts;
        bool whole = in.U64(count);
        for (uint64_t i = 0; whole && i < count; ++i) {
            TSession::TRunText t;
            uint64_t flags = 0;
            whole = in.U64(flags) && in.Text(t.Db) && in.Text(t.IdentityInsertDb) && in.Text(t.IdentityInsertTable) &&
                    in.Text(t.Text);
            t.ContinueOnError = flags & 1;
            t.QuotedIdentifier = flags & 2;
            t.AnsiNulls = flags & 4;
            t.XactAbort = flags & 8;
            texts.push_back(std::move(t));
        }
        if (!whole) break;
        // the texts again, in a session that sees this database alone, as they ran
        auto holder = std::make_shared<TSandboxServer>(std::string());
        holder->Databases[key] = db;
        TSession session;
        session.Server = holder;
        for (const auto& t : texts) {
            session.CurrentDb = t.Db;
            session.QuotedIdentifier = t.QuotedIdentifier;
            session.AnsiNulls = t.AnsiNulls;
            session.XactAbort = t.XactAbort;
            session.IdentityInsertDb = t.IdentityInsertDb;
            session.IdentityInsertTable = t.IdentityInsertTable;
            try {
                ExecuteText(session, t.Text, t.ContinueOnError);
            } catch (const TSqlError&) {
                // it failed the same way when it ran
            }
        }
        if (session.TranCount > 0) RollbackSession(session);
        // a ROLLBACK puts the saved copy in the holder
        db = holder->Databases.at(key);
        at += kRecordHead + size;
    }
    db->Dirty = false;
    state.Size = at;
    return state;
}

void AppendJournal(const std::string& journalPath, TJournalState& state, const std::vector<TSession::TRunText>& texts) {
    std::string payload;
    PutU64(payload, texts.size());
    for (const auto& t : texts) {
        PutU64(payload, (t.ContinueOnError ? 1u : 0u) | (t.QuotedIdentifier ? 2u : 0u) | (t.AnsiNulls ? 4u : 0u) |
                            (t.XactAbort ? 8u : 0u));
        PutText(payload, t.Db);
        PutText(payload, t.IdentityInsertDb);
        PutText(payload, t.IdentityInsertTable);
        PutText(payload, t.Text);
    }
    std::string record;
    const bool fresh = state.Size == 0;
    if (fresh) {
        record += kMagic;
        PutU64(record, state.BaseSize);
        PutU64(record, state.BaseHash);
    }
    PutU64(record, payload.size());
    PutU64(record, ContentHash(payload));
    record += payload;

    const int fd = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw EServerError(SysError("Cannot write the sandbox journal", journalPath));
    try {
        // whatever follows the valid records (a torn tail, a stale journal) goes
        if (::ftruncate(fd, static_cast<off_t>(state.Size)) != 0 ||
            ::lseek(fd, static_cast<off_t>(state.Size), SEEK_SET) < 0)
            throw EServerError(SysError("Cannot write the sandbox journal", journalPath));
        WriteAll(fd, record, journalPath);
        if (::fdatasync(fd) != 0) throw EServerError(SysError("Cannot flush the sandbox journal", journalPath));
    } catch (...) {
        // the torn record stays behind the valid length and goes at the next append
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (fresh) {
        // the new file's name must reach the disk too
        const std::string dir = std::filesystem::path(journalPath).parent_path().string();
        const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    state.Size += record.size();
    state.Stamp = StampOf(journalPath);
}

}  // namespace qm::sandbox
