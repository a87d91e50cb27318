// Generates a sandbox database of 2,000 tables of 20 columns, 2,000 views and
// 2,000 procedures, then connects to it (load) and scripts every object
// through the object model, reporting the times.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/server/sandbox/SandboxBackend.h"
#include "engine/server/sandbox/SandboxEngine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path dir = fs::temp_directory_path() / ("quillmere_sandbox_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto t0 = Clock::now();
    std::string sql;
    sql.reserve(static_cast<size_t>(tables) * 3000);
    static const char* kTypes[] = {"[int]", "[varchar] (40)", "[numeric](12, 2)", "[datetime]", "[nvarchar] (30)"};
    for (int t = 0; t < tables; ++t) {
        const std::string name = "T" + std::to_string(t);
        sql += "CREATE TABLE [dbo].[" + name + "] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL";
        for (int c = 1; c < 20; ++c) sql += " ,\r\n\t[C" + std::to_string(c) + "] " + kTypes[c % 5] + " NULL";
        sql += "\r\n) ON [PRIMARY]\r\nGO\r\n\r\n";
        sql += "ALTER TABLE [dbo].[" + name + "] WITH NOCHECK ADD CONSTRAINT [PK_" + name +
               "] PRIMARY KEY CLUSTERED ( [Id] ) ON [PRIMARY]\r\nGO\r\n\r\n";
        sql += "INSERT INTO [dbo].[" + name + "] ([C1], [C2], [C3]) VALUES ('a', 1.5, '2004-01-01')\r\nGO\r\n\r\n";
    }
    for (int v = 0; v < tables; ++v)
        sql += "CREATE VIEW dbo.V" + std::to_string(v) + "\r\nAS\r\nSELECT Id, C1, C2 FROM dbo.T" + std::to_string(v) +
               " WHERE C1 > 0\r\nGO\r\n\r\n";
    for (int p = 0; p < tables; ++p)
        sql += "CREATE PROCEDURE dbo.P" + std::to_string(p) + " @Id int\r\nAS\r\nSELECT * FROM dbo.T" +
               std::to_string(p) + " WHERE Id = @Id\r\nGO\r\n\r\n";
    const fs::path raw = dir / "Bench.sql";
    qm::sandbox::WriteFileAtomically(raw.string(), sql);
    auto db = qm::sandbox::LoadDatabaseFile(raw.string(), "Bench");
    const std::string file = qm::sandbox::SerializeDatabase(*db);
    qm::sandbox::WriteFileAtomically(raw.string(), file);
    db.reset();
    const auto t1 = Clock::now();

    auto server = qm::CreateSandboxServer();
    server->Connect("sandbox:" + dir.string());
    const auto t2 = Clock::now();
    auto database = server->Databases().Item("Bench");
    size_t bytes = 0, objects = 0;
    auto& tablesC = database->Tables();
    for (int i = 1; i <= tablesC.Count(); ++i, ++objects)
        bytes += tablesC.Item(i)->Script(0x1BC12014, "", "", 0).size();
    for (auto* c : {&database->Views(), &database->StoredProcedures()})
        for (int i = 1; i <= c->Count(); ++i, ++objects) bytes += c->Item(i)->Script(0, "", 0).size();
    const auto t3 = Clock::now();

    std::printf("database file: %.1f MB (%d tables of 20 columns, %d views, %d procedures)\n",
                static_cast<double>(file.size()) / 1e6, tables, tables, tables);
    std::printf("generate + first load + save: %8.1f ms\n", Ms(t0, t1));
    std::printf("connect (load):               %8.1f ms\n", Ms(t1, t2));
    std::printf("script %zu objects (%zu bytes): %8.1f ms\n", objects, bytes, Ms(t2, t3));
    std::printf("connect + script:             %8.1f ms\n", Ms(t1, t3));
    server->DisConnect();
    server.reset();
    fs::remove_all(dir);
    return 0;
}
