// quillmere_sandbox_normalize FOLDER: loads every NAME.sql of the folder with
// the sandbox server and writes it back in the sandbox's layout.

#include <filesystem>
#include <iostream>

#include "engine/server/sandbox/SandboxEngine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillmere_sandbox_normalize FOLDER\n";
        return 2;
    }
    try {
        for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
            if (entry.path().extension() != ".sql") continue;
            auto db = qm::sandbox::LoadDatabaseFile(entry.path().string(), entry.path().stem().string());
            qm::sandbox::WriteFileAtomically(entry.path().string(), qm::sandbox::SerializeDatabase(*db));
            std::cout << "normalized " << entry.path().string() << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
