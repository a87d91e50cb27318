// Writes and reads a snapshot of 6,000 objects and times the same work done by
// `bzip2 -9` and `bunzip2` on the same XML text (best of seven rounds).
//
// usage: quillmere_exec_bench [OBJECTS] [DATA_DIR]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/exec/SnapshotFile.h"

using namespace qm;

namespace {

// Scripts shaped like the scripter's output: tables with columns and keys,
// views, procedures and functions, some with Cyrillic text.
TSnapshotFile MakeSnapshot(int Objects) {
    TSnapshotFile f;
    f.Name = f.DatabaseName = "Sales";
    f.DateTime = "01:01:2024 00:00:00";
    f.Version = "0.9 Beta [build 1]";
    f.DatabaseScript =
        "CREATE DATABASE [%database_name%] ON (NAME = N'%database_name%_Data', FILENAME = "
        "N'%database_filepath%%database_name%_Data.MDF')\r\nGO\r\n";
    unsigned seed = 12345;
    auto next = [&seed] {
        return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff;
    };
    for (int i = 0; i < Objects; ++i) {
        auto kind = static_cast<TObjectKind>(i % 4);
        std::string name = "Object" + std::to_string(i);
        std::string s;
        if (kind == TObjectKind::okTable) {
            s = "CREATE TABLE [dbo].[" + name + "] (\r\n";
            int cols = 3 + static_cast<int>(next() % 12);
            for (int c = 0; c < cols; ++c)
                s += "\t[Col" + std::to_string(c) + "_" + std::to_string(next() % 1000) + "] " +
                     (c % 3 == 0   ? "[int] NOT NULL"
                      : c % 3 == 1 ? "[nvarchar] (" + std::to_string(10 + next() % 200) + ") NULL"
                                   : "[datetime] NULL") +
                     ",\r\n";
            s += "\tCONSTRAINT [PK_" + name + "] PRIMARY KEY CLUSTERED ([Col0_1])\r\n) ON [PRIMARY]\r\nGO\r\n\r\n";
        } else {
            const char* word = kind == TObjectKind::okView         ? "VIEW"
                               : kind == TObjectKind::okStoredProc ? "PROCEDURE"
                                                                   : "FUNCTION";
            s = std::string("CREATE ") + word + " [dbo].[" + name + "]\r\nAS\r\n-- Выборка заказов клиента " +
                std::to_string(next()) + "\r\n";
            int lines = 2 + static_cast<int>(next() % 20);
            for (int l = 0; l < lines; ++l)
                s += "SELECT o.[Col" + std::to_string(next() % 9) + "], c.[Name] FROM [dbo].[Object" +
                     std::to_string(next() % Objects) +
                     "] o JOIN [dbo].[Customers] c ON c.[Id] = o.[CustomerId] WHERE o.[Total] > " +
                     std::to_string(next()) + "\r\n";
            s += "GO\r\n\r\n";
        }
        f.Objects.push_back({name, kind, s});
    }
    return f;
}

double Seconds(const std::function<void()>& Work) {
    auto t0 = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Shell(const std::string& Command) {
    if (std::system(Command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", Command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int objects = argc > 1 ? std::atoi(argv[1]) : 6000;
    std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "quillmere-bench-exec";
    std::filesystem::create_directories(dir);
    const std::string sss = (dir / "bench.sss").string(), xml = (dir / "bench.xml").string(),
                      bz = (dir / "bench.xml.bz2").string();

    TSnapshotFile f = MakeSnapshot(objects);
    std::string text = SnapshotXml(f);
    std::ofstream(xml, std::ios::binary) << text;

    // Rounds alternate between our code and the tools so a passing load on the
    // machine weighs on both alike; each figure is the best of all rounds.
    struct TCase {
        const char* Label;
        std::function<void()> Work;
        double Best = 1e300;
    };
    size_t read = 0;
    TCase cases[] = {
        {"build XML (pugixml + windows-1251)",
         [&] {
             text = SnapshotXml(f);
         }},
        {"compress XML to file",
         [&] {
             CompressToFile(text, sss);
         }},
        {"WriteSnapshotFile",
         [&] {
             WriteSnapshotFile(sss, f);
         }},
        {"bzip2 -9 (same XML)",
         [&] {
             Shell("bzip2 -9 -c '" + xml + "' > '" + bz + "'");
         }},
        {"decompress file",
         [&] {
             read = DecompressFile(sss).size();
         }},
        {"ReadSnapshotFile",
         [&] {
             read = ReadSnapshotFile(sss).Objects.size();
         }},
        {"bunzip2 (same data)",
         [&] {
             Shell("bunzip2 -c '" + bz + "' > /dev/null");
         }},
    };
    for (int round = 0; round < 7; ++round)
        for (auto& c : cases) c.Best = std::min(c.Best, Seconds(c.Work));
    if (read != f.Objects.size()) {
        std::fprintf(stderr, "read back %zu objects of %zu\n", read, f.Objects.size());
        return 1;
    }
    const double tCompress = cases[1].Best, tWrite = cases[2].Best, tBzip2 = cases[3].Best, tDecompress = cases[4].Best,
                 tRead = cases[5].Best, tBunzip2 = cases[6].Best;

    auto size = [](const std::string& p) {
        return static_cast<double>(std::filesystem::file_size(p));
    };
    std::printf("objects %d, XML %.1f MB, snapshot file %.1f kB, bzip2 -9 file %.1f kB\n", objects, text.size() / 1e6,
                size(sss) / 1e3, size(bz) / 1e3);
    for (const auto& c : cases) std::printf("%-36s %9.1f ms\n", c.Label, c.Best * 1e3);
    std::printf("write / bzip2 -9: %.2f   compress only / bzip2 -9: %.2f\n", tWrite / tBzip2, tCompress / tBzip2);
    std::printf("read / bunzip2:   %.2f   decompress only / bunzip2: %.2f\n", tRead / tBunzip2, tDecompress / tBunzip2);
    return 0;
}
