// quillmere_sandbox_entry_bench [ENTRIES]: the CPU cost of committing one
// small entry (a transaction creating a table and inserting a row) in a
// database that also holds a table of 0, 100,000 and 1,000,000 rows. A commit
// should cost what it changed, not what the database holds. Only the public
// entry points are used, so the same file measures an older engine.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/CpuTime.h"
#include "engine/server/sandbox/SandboxBackend.h"
#include "engine/server/sandbox/SandboxEngine.h"

namespace fs = std::filesystem;

using qm::bench::CpuMs;

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path dir = fs::temp_directory_path() / ("quillmere_entry_bench_" + std::to_string(::getpid()));
    try {
        for (const int rows : {0, 100000, 1000000}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::string sql = "CREATE TABLE [dbo].[Big] ([id] [int] NOT NULL, [s] [varchar] (20) NULL)\r\nGO\r\n\r\n";
            if (rows > 0) {
                for (int r = 0; r < rows; ++r)
                    sql += "INSERT INTO [dbo].[Big] ([id], [s]) VALUES (" + std::to_string(r) + ", 'row " +
                           std::to_string(r) + "')\r\n";
                sql += "GO\r\n\r\n";
            }
            qm::sandbox::WriteFileAtomically((dir / "D.sql").string(), sql);

            auto server = qm::CreateSandboxServer();
            server->Connect("sandbox:" + dir.string());
            auto db = server->Databases().Item("D");
            auto entry = [&](int i) {
                const std::string t = "[dbo].[E" + std::to_string(i) + "]";
                db->ExecuteImmediate("BEGIN TRAN\r\nCREATE TABLE " + t + " ([a] [int] NULL)\r\nINSERT INTO " + t +
                                         " ([a]) VALUES (1)\r\nCOMMIT TRAN",
                                     qm::ExecMode::StopOnError);
            };
            entry(0);  // the first statement may parse what the file holds
            const double t0 = CpuMs();
            for (int i = 1; i <= entries; ++i) entry(i);
            const double t1 = CpuMs();
            server->DisConnect();
            const double t2 = CpuMs();
            std::printf("%9d rows: %8.2f ms per entry (%d entries), end of the command %8.1f ms\n", rows,
                        (t1 - t0) / entries, entries, t2 - t1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
