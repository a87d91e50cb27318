/*
 * Builds a sync session over the sample folder given by QUILLMERE_SAMPLES_DIR, with its options
 * file and snapshot folder inside that folder. The session's log and error callbacks both append
 * to the fixture's Log, and every object kind is switched on. ConnectAndCompare must run before
 * any test that needs compare rows. TMemorySecretStore keeps passwords in a plain map so that
 * tests never reach a desktop keyring.
 */
#pragma once
// A session on scratch copies of the two sample databases.
#include <memory>
#include <string>
#include <vector>

#include "engine/session/SyncSession.h"
#include "tests/support/TestFiles.h"

namespace qm::testing {

// Passwords kept in memory instead of the desktop's keyring.
class TMemorySecretStore : public TSecretStore {
public:
    std::map<std::string, std::string> Secrets;
    bool Store(const std::string& Key, const std::string& Secret) override {
        Secrets[Key] = Secret;
        return true;
    }
    // On a miss this returns false and leaves Secret unchanged, so a caller must check the result
    // before using it.
    bool Load(const std::string& Key, std::string& Secret) override {
        auto it = Secrets.find(Key);
        if (it == Secrets.end()) return false;
        Secret = it->second;
        return true;
    }
    void Remove(const std::string& Key) override { Secrets.erase(Key); }
};

struct TSandboxFixture {
    TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    std::unique_ptr<TSyncSession> S = std::make_unique<TSyncSession>();
    std::vector<std::string> Log;

    TSandboxFixture() {
        S->ExeDir = Folder.Path.string() + "/";
        S->OptionsFile = Folder.File("options.ini");
        S->Snapshot().SnapshotFolder = (Folder.Path / "Snapshot").string();
        // Errors are logged as the first text, a tab, then the message, which keeps them apart
        // from plain log lines in the same vector.
        S->OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Log.push_back(m);
        };
        S->OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& m) {
            Log.push_back(p + "\t" + m);
        };
        for (TObjectKind k : AllObjectKinds) S->Options.KindSwitch(k) = true;
    }
    std::string Server() const { return Folder.SandboxServer(); }
    // Both sides on the sample folder, SalesV2 against SalesV1, compared by name.
    void ConnectAndCompare() {
        for (auto* c : {&S->SrcConnect(), &S->DstConnect()}) {
            c->Server = Server();
            c->NTAuth = true;
        }
        // Nothing is created on the destination side; when either sample database fails to
        // connect, construction stops with an exception instead of comparing empty sides.
        S->CreateMissingDestination = false;
        if (!S->ConnectDatabases("SalesV2", "SalesV1")) throw std::runtime_error("sample databases did not connect");
        S->CompareByName();
    }
};

}  // namespace qm::testing
