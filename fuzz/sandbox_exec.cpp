// Statements run on the sandbox server against an empty database.
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "engine/server/sandbox/SandboxEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // No folder: the server's changes are never saved anywhere.
    auto server = std::make_shared<qm::sandbox::TSandboxServer>("");
    server->Databases["fuzz"] = qm::sandbox::NewDatabase("Fuzz");
    qm::sandbox::TSession session;
    session.Server = server;
    session.CurrentDb = "fuzz";
    try {
        qm::sandbox::ExecuteText(session, std::string_view(reinterpret_cast<const char*>(Data), Size), true);
        qm::sandbox::RollbackSession(session);
    } catch (const std::exception&) {
    }
    return 0;
}
