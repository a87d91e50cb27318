#pragma once
// Whole files and scratch folders in tests.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qm::testing {

// Bytes as they are; a missing file reads as "".
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder of its own, removed with the object.
class TTempDir {
public:
    TTempDir() {
        static int counter = 0;
        Path = std::filesystem::temp_directory_path() /
               ("quillmere_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
    std::filesystem::path Path;
};

// A scratch folder holding copies of the two sample databases, served by the
// embedded server as SandboxServer().
struct TSampleFolder : TTempDir {
    explicit TSampleFolder(const std::filesystem::path& Samples) {
        for (const char* db : {"SalesV1.sql", "SalesV2.sql"}) std::filesystem::copy_file(Samples / db, Path / db);
    }
    std::string SandboxServer() const { return "sandbox:" + Path.string(); }
};

}  // namespace qm::testing
