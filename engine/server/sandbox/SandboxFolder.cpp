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
    auto db = LoadDatabaseFile(ref.Path, ref.Name, true);
    Unloaded.erase(key);
    Stamps[key] = stamp;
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
    if (LockFd >= 0) ::close(LockFd);
}

// Opens a folder: takes its lock shared and lists its database files.
void OpenFolder(TSandboxServer& server) {
    const std::string lockPath = (fs::path(server.Folder) / ".quillmere-sandbox.lock").string();
    server.LockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (server.LockFd < 0)
        throw EServerError("Login failed: cannot create the lock file '" + lockPath + "' of the sandbox folder.");
    if (!TakeLock(server.LockFd, false))
        throw EServerError("Login failed: " + InUse(server.Folder, server.LockFd, lockPath));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server.Folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
        const std::string name = entry.path().stem().string();
        server.Unloaded[FoldName(name)] = TDatabaseFileRef{name, entry.path().string()};
        server.Stamps[FoldName(name)] = StampOf(entry.path().string());
    }
}

void TSandboxServer::SaveChanges() {
    if (Folder.empty()) return;
    bool any = !RemovedFiles.empty();
    for (auto& [key, db] : Databases) any = any || db->Dirty;
    if (!any) return;
    const std::string lockPath = (fs::path(Folder) / ".quillmere-sandbox.lock").string();
    if (!Writer) {
        if (LockFd < 0 || !TakeLock(LockFd, true))
            throw EServerError("Cannot write: " + InUse(Folder, LockFd, lockPath));
        Writer = true;
    }
    // Another process may have written while this one only read.
    auto check = [&](const std::string& key, const std::string& path) {
        const auto it = Stamps.find(key);
        const TFileStamp known = it == Stamps.end() ? TFileStamp{} : it->second;
        if (StampOf(path) != known)
            throw EServerError("Cannot write the sandbox database file '" + path +
                               "': another process changed it after this one read it.");
    };
    for (auto& [key, db] : Databases)
        if (db->Dirty) check(key, FilePath(db->Schema.Name));
    for (const auto& name : RemovedFiles)
        if (!Find(name)) check(FoldName(name), FilePath(name));

    for (auto& [key, db] : Databases) {
        if (!db->Dirty) continue;
        const std::string path = FilePath(db->Schema.Name);
        WriteFileAtomically(path, SerializeDatabase(*db));
        db->Dirty = false;
        Stamps[key] = StampOf(path);
    }
    for (const auto& name : RemovedFiles) {
        TDatabase* live = Find(name);
        if (live && live->Schema.Name == name) continue;
        const std::string path = FilePath(name);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw EServerError("Cannot remove '" + path + "': " + std::strerror(errno));
        if (!live) Stamps.erase(FoldName(name));
    }
    RemovedFiles.clear();
}

}  // namespace qm::sandbox
