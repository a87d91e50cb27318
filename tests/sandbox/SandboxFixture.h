#pragma once
// A temporary sandbox folder and connections to it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/server/ObjectModel.h"
#include "engine/server/sandbox/SandboxBackend.h"
#include "engine/server/sandbox/SandboxEngine.h"

#include "tests/support/TestFiles.h"

namespace qm::testing {

// A scratch folder that serves as a sandbox server.
struct TTempFolder : TTempDir {
    std::string Server() const { return "sandbox:" + Path.string(); }
};

// A folder holding the given databases (name, file text) and a connection to it.
struct TSandbox {
    TTempFolder Folder;
    std::shared_ptr<IServer> Server;

    explicit TSandbox(const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (const auto& [name, text] : files) WriteFile(Folder.Path / (name + ".sql"), text);
        Server = CreateSandboxServer();
        Server->Connect(Folder.Server());
    }
    ~TSandbox() {
        if (Server) Server->DisConnect();
    }
    std::shared_ptr<IDatabase> Db(const std::string& name) { return Server->Databases().Item(name); }
    void CreateDb(const std::string& name) {
        Server->ExecuteImmediate("CREATE DATABASE [" + name + "]", ExecMode::StopOnError);
    }
};

inline std::string SampleFile(const std::string& name) {
    return ReadFile(std::filesystem::path(QUILLMERE_SAMPLES_DIR) / (name + ".sql"));
}

// What a process opening the folder now would load for a database (its file
// and the commits of its journal), written in the file's own form.
inline std::string DurableState(const std::filesystem::path& folder, const std::string& name) {
    const std::string path = (folder / (name + ".sql")).string();
    uint64_t hash = 0;
    auto db = sandbox::LoadDatabaseFile(path, name, false, &hash);
    sandbox::ReplayJournal(db, (folder / (name + ".journal")).string(), std::filesystem::file_size(path), hash);
    return sandbox::SerializeDatabase(*db);
}

// The message of the EServerError a call raises; empty when it raises none.
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const EServerError& e) {
        return e.what();
    }
    return {};
}

}  // namespace qm::testing
