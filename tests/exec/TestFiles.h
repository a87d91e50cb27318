/*
 * Gives each test a scratch folder named from the process id, the suite and the test, emptied when
 * created and removed with the object, plus whole-file binary read and write helpers.
 */
#pragma once
// Scratch files and folders of one test, removed with it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qm::test {

class TTempDir {
public:
    TTempDir() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Path = std::filesystem::temp_directory_path() /
               ("qm_exec_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code ec;
        // The error code absorbs removal failures, so the destructor never throws.
        std::filesystem::remove_all(Path, ec);
    }
    // Only joins the name to the folder; nothing is created.
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
    std::filesystem::path Path;
};

inline std::string ReadBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteBytes(const std::string& Path, const std::string& Data) {
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    f << Data;
}

}  // namespace qm::test
