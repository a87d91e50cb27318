// quillmere_sandbox_load_bench FILE.sql [TIMES] [text|rows]: CPU time of
// loading a database file as a connection does (rows left as text) and with
// its rows, the best of TIMES loads each; the third argument measures one of
// the two alone (for a profiler).

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/CpuTime.h"
#include "engine/server/sandbox/SandboxEngine.h"

using qm::bench::CpuMs;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillmere_sandbox_load_bench FILE.sql [TIMES] [text|rows]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int times = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string name = std::filesystem::path(path).stem().string();
    const std::string only = argc > 3 ? argv[3] : "";
    try {
        for (const bool lazy : {true, false}) {
            if ((only == "text" && !lazy) || (only == "rows" && lazy)) continue;
            double best = 1e300;
            size_t tables = 0, objects = 0;
            for (int i = 0; i < times; ++i) {
                const double t0 = CpuMs();
                auto db = qm::sandbox::LoadDatabaseFile(path, name, lazy);
                best = std::min(best, CpuMs() - t0);
                tables = db->Schema.Tables.size();
                objects = tables + db->Schema.Views.size() + db->Schema.Procedures.size() + db->Schema.Functions.size();
            }
            std::printf("%-22s %9.1f ms  (%zu objects, %zu tables)\n",
                        lazy ? "load, rows as text:" : "load with rows:", best, objects, tables);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
