// The folder of a sandbox server: which databases it holds, when their files
// are read, where they are written and who may write them.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

namespace fs = std::filesystem;

namespace {

std::atomic<int> LockWaitMs{10000};

// Other processes holding a lock on the file open as `fd`, from /proc/locks.
std::string LockHolders(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    std::ifstream locks("/proc/locks");
    std::string line, holders;
    const std::string self = std::to_string(::getpid());
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        std::istringstream in(line);
        std::string n, kind, mode, type, pid, where;
        if (!(in >> n >> kind >> mode >> type >> pid >> where)) continue;
        if (kind == "->") continue;  // a waiter
        const size_t colon = where.rfind(':');
        if (colon == std::string::npos || where.substr(colon + 1) != std::to_string(st.st_ino)) continue;
        if (pid == self) continue;
        if (holders.find(" " + pid + ",") != std::string::npos) continue;
        holders += " " + pid + ",";
    }
    if (holders.empty()) return {};
    holders.pop_back();
    return holders.find(',') == std::string::npos ? "process" + holders : "processes" + holders;
}

// Takes the lock, polling up to the bounded wait; false when it stays taken.
// A shared lock that a failed upgrade gave up is taken again.
bool TakeLock(int fd, bool exclusive) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs.load());
    while (true) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
        if (exclusive) ::flock(fd, LOCK_SH | LOCK_NB);
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string InUse(const std::string& folder, int fd, const std::string& lockPath) {
    const std::string who = LockHolders(fd);
    return "the sandbox folder '" + folder + "' is in use by another process" + (who.empty() ? "" : " (" + who + ")") +
           " (lock file '" + lockPath + "').";
}

}  // namespace

TFileStamp StampOf(const std::string& path) {
    struct stat st {};
    TFileStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.Exists = true;
    s.Dev = st.st_dev;
    s.Ino = st.st_ino;
    s.Size = static_cast<uint64_t>(st.st_size);
    s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

void SetSandboxLockWait(int milliseconds) {
    LockWaitMs = milliseconds;
}

std::string DatabaseNameProblem(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return "it is empty or names a folder";
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return "it holds a path separator";
    if (name.find("..") != std::string_view::npos) return "it holds '..'";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    if (PrintableText(name) != name) return "it is not valid UTF-8";
    // the file and its temporary twin must fit a file name
    if (name.size() + std::string_view(".sql.tmp").size() > 255) return "it is too long for a file name";
    return {};
}

std::string TSandboxServer::JournalPath(const std::string& name) const {
    const std::string path = FilePath(name);
    return path.substr(0, path.size() - 4) + ".journal";
}

std::string TSandboxServer::FilePath(const std::string& name) const {
    if (const std::string problem = DatabaseNameProblem(name); !problem.empty())
        throw EServerError("The name '" + PrintableText(name) + "' cannot name a sandbox database: " + problem + ".");
    const fs::path path = fs::path(Folder) / (name + ".sql");
    if (path.parent_path() != fs::path(Folder))
        throw EServerError("The sandbox database file of '" + name + "' would lie outside the folder '" + Folder +
                           "'.");
    return path.string();
}

TDatabase* TSandboxServer::Find(std::string_view name) {
    const std::string key = FoldName(name);
    if (auto it = Databases.find(key); it != Databases.end()) return it->second.get();
    auto pending = Unloaded.find(key);
    if (pending == Unloaded.end()) return nullptr;
    const TDatabaseFileRef ref = pending->second;
    const TFileStamp stamp = StampOf(ref.Path);
    // committed changes not yet folded into the file; the file's hash only
    // tells whether they apply to it
    const std::string journalPath = JournalPath(ref.Name);
    uint64_t hash = 0;
    const bool journaled = StampOf(journalPath).Exists;
    auto db = LoadDatabaseFile(ref.Path, ref.Name, true, journaled ? &hash : nullptr);
    TJournalState journal;
    if (journaled) journal = ReplayJournal(db, journalPath, stamp.Size, hash);
    Unloaded.erase(key);
    Stamps[key] = stamp;
    Journals[key] = journal;
    TDatabase* raw = db.get();
    Databases[key] = std::move(db);
    return raw;
}

std::vector<std::string> TSandboxServer::Names() const {
    std::map<std::string, std::string> all;
    for (const auto& [key, db] : Databases) all[key] = db->Schema.Name;
    for (const auto& [key, ref] : Unloaded) all.emplace(key, ref.Name);
    std::vector<std::string> out;
    out.reserve(all.size());
    for (auto& [key, n] : all) out.push_back(std::move(n));
    return out;
}

void TSandboxServer::Forget(std::string_view name) {
    const std::string key = FoldName(name);
    if (auto it = Databases.find(key); it != Databases.end()) {
        RemovedFiles.insert(it->second->Schema.Name);
        Databases.erase(it);
    } else if (auto u = Unloaded.find(key); u != Unloaded.end()) {
        RemovedFiles.insert(u->second.Name);
        Unloaded.erase(u);
    }
}

TSandboxServer::~TSandboxServer() {
    // the end of the last connection: the journals go into their files
    bool journaled = false;
    for (const auto& [key, j] : Journals) journaled = journaled || (j.Size > 0 && Databases.count(key));
    if (journaled) {
        try {
            SaveChanges();
        } catch (const EServerError&) {
            // the journals keep every commit; the next load replays them
        }
    }
    if (LockFd >= 0) ::close(LockFd);
}

std::string ReadOnlyRefusal(const TSandboxServer& server, std::string_view database) {
    return "Failed to update database \"" + std::string(database) + "\" because the database is read-only. " +
           server.ReadOnly;
}

// Opens a folder: takes its lock shared and lists its database files. A
// folder this process cannot write (a read-only mount, another user's copy)
// is opened to be read: under its lock when an existing lock file can be
// opened, else without one.
void OpenFolder(TSandboxServer& server, int writerWaitMs) {
    const std::string lockPath = (fs::path(server.Folder) / ".quillmere-sandbox.lock").string();
    server.LockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int error = server.LockFd < 0 ? errno : 0;
    // flock needs no write access: someone else's lock file still serves
    if (server.LockFd < 0) server.LockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (::faccessat(AT_FDCWD, server.Folder.c_str(), W_OK, AT_EACCESS) != 0)
        error = errno;
    else if (server.LockFd >= 0)
        error = 0;
    if (error != 0) {
        const std::string why = std::strerror(error);
        server.ReadOnly = "The sandbox folder '" + server.Folder + "' cannot be written by this process (" + why + ").";
        server.Notice =
            "Note: the sandbox folder '" + server.Folder + "' is read-only to this process (" + why +
            "); its databases are only read" +
            (server.LockFd < 0 ? ", and other writers are not excluded (its lock file cannot be created)." : ".");
    }
    // a folder that cannot be written has no writer to reserve for
    if (server.LockFd >= 0 && writerWaitMs >= 0 && server.ReadOnly.empty())
        ReserveWriter(server, writerWaitMs);
    else if (server.LockFd >= 0 && !TakeLock(server.LockFd, false))
        throw EServerError("Login failed: " + InUse(server.Folder, server.LockFd, lockPath));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server.Folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
        const std::string name = entry.path().stem().string();
        server.Unloaded[FoldName(name)] = TDatabaseFileRef{name, entry.path().string()};
        server.Stamps[FoldName(name)] = StampOf(entry.path().string());
    }
}

void ReserveWriter(TSandboxServer& server, int waitMs) {
    if (server.Writer) return;
    const std::string lockPath = (fs::path(server.Folder) / ".quillmere-sandbox.lock").string();
    if (server.LockFd < 0) throw EServerError("Login failed: cannot lock the sandbox folder '" + server.Folder + "'.");
    // Two shared holders that both wait for the upgrade would each keep the
    // other out: a writer waits holding nothing.
    ::flock(server.LockFd, LOCK_UN);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(server.LockFd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            const std::string why = InUse(server.Folder, server.LockFd, lockPath);
            ::flock(server.LockFd, LOCK_SH | LOCK_NB);
            throw EServerError("Login failed: " + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.Writer = true;
}

namespace {

// Takes the folder's lock exclusively for the first write of this process.
void BecomeWriter(TSandboxServer& server) {
    if (server.Writer) return;
    if (!server.ReadOnly.empty()) throw EServerError("Cannot write: " + server.ReadOnly);
    const std::string lockPath = (fs::path(server.Folder) / ".quillmere-sandbox.lock").string();
    if (server.LockFd < 0 || !TakeLock(server.LockFd, true))
        throw EServerError("Cannot write: " + InUse(server.Folder, server.LockFd, lockPath));
    server.Writer = true;
}

// Another process may have written while this one only read.
void CheckUnchanged(TSandboxServer& server, const std::string& key, const std::string& name) {
    const std::string path = server.FilePath(name);
    const auto it = server.Stamps.find(key);
    const TFileStamp known = it == server.Stamps.end() ? TFileStamp{} : it->second;
    const auto j = server.Journals.find(key);
    const TFileStamp journal = j == server.Journals.end() ? TFileStamp{} : j->second.Stamp;
    if (StampOf(path) != known || StampOf(server.JournalPath(name)) != journal)
        throw EServerError("Cannot write the sandbox database file '" + path +
                           "': another process changed it after this one read it.");
}

}  // namespace

void TSandboxServer::SaveChanges() {
    if (Folder.empty()) return;
    auto journaled = [&](const std::string& key) {
        const auto j = Journals.find(key);
        return j != Journals.end() && j->second.Size > 0;
    };
    bool any = !RemovedFiles.empty();
    for (auto& [key, db] : Databases) any = any || db->Dirty || journaled(key);
    if (!any) return;
    BecomeWriter(*this);
    for (auto& [key, db] : Databases)
        if (db->Dirty || journaled(key)) CheckUnchanged(*this, key, db->Schema.Name);
    for (const auto& name : RemovedFiles)
        if (!Find(name)) CheckUnchanged(*this, FoldName(name), name);

    ++Epoch;
    for (auto& [key, db] : Databases) {
        if (!db->Dirty && !journaled(key)) continue;
        const std::string path = FilePath(db->Schema.Name);
        const std::string text = SerializeDatabase(*db);
        WriteFileAtomically(path, text);
        db->Dirty = false;
        Stamps[key] = StampOf(path);
        // the file holds what the journal did: a journal left behind by a
        // crash now names another content and is ignored
        const std::string journal = JournalPath(db->Schema.Name);
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
            throw EServerError("Cannot remove '" + journal + "': " + std::strerror(errno));
        TJournalState& j = Journals[key];
        j = TJournalState{};
        j.BaseSize = text.size();
        j.BaseHash = ContentHash(text);
        j.BaseKnown = true;
    }
    for (const auto& name : RemovedFiles) {
        TDatabase* live = Find(name);
        if (live && live->Schema.Name == name) continue;
        const std::string path = FilePath(name);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw EServerError("Cannot remove '" + path + "': " + std::strerror(errno));
        const std::string journal = JournalPath(name);
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
            throw EServerError("Cannot remove '" + journal + "': " + std::strerror(errno));
        if (!live) {
            Stamps.erase(FoldName(name));
            Journals.erase(FoldName(name));
        }
    }
    RemovedFiles.clear();
}

void TSandboxServer::Commit(TSession& session) {
    const std::vector<TSession::TRunText> texts = std::move(session.Uncommitted);
    session.Uncommitted.clear();
    const bool unrepeatable = session.Unrepeatable;
    const std::set<std::string> used = std::move(session.UsedDbs);
    session.UsedDbs.clear();
    session.Unrepeatable = false;
    if (Folder.empty()) return;
    std::vector<std::string> changed;
    for (const auto& [key, db] : Databases)
        if (db->Dirty) changed.push_back(key);
    if (changed.empty() && RemovedFiles.empty()) return;
    // Journaled, the texts must change one database that has its file and
    // replay alike on it alone: same start, nothing else named, nothing
    // written by anyone since they began.
    bool journal = changed.size() == 1 && RemovedFiles.empty() && !unrepeatable && !texts.empty() &&
                   session.UncommittedEpoch == Epoch;
    const std::string key = journal ? changed[0] : std::string();
    if (journal) {
        const auto stamp = Stamps.find(key);
        const auto j = Journals.find(key);
        journal = stamp != Stamps.end() && stamp->second.Exists && j != Journals.end();
        for (const auto& n : used) journal = journal && n == key;
        for (const auto& t : texts)
            journal = journal && t.Db == key && (t.IdentityInsertDb.empty() || FoldName(t.IdentityInsertDb) == key);
    }
    if (!journal) {
        SaveChanges();
        return;
    }
    TDatabase& db = *Databases.at(key);
    BecomeWriter(*this);
    CheckUnchanged(*this, key, db.Schema.Name);
    TJournalState& state = Journals[key];
    if (!state.BaseKnown) {
        // the first record: it names the file's content it applies to
        const std::string path = FilePath(db.Schema.Name);
        state.BaseHash = FileContentHash(path);
        state.BaseSize = Stamps[key].Size;
        state.BaseKnown = true;
    }
    AppendJournal(JournalPath(db.Schema.Name), state, texts);
    ++Epoch;
    db.Dirty = false;
    // replaying a journal longer than its file would cost more than writing the file
    if (state.Size > state.BaseSize) SaveChanges();
}

}  // namespace qm::sandbox
