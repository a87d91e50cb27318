// Generates a sandbox database of 2,000 tables of 20 columns, 2,000 views and
// 2,000 procedures, then connects to it (load) and scripts every object
// through the object model, reporting the CPU times. Then the same with 1,000,000
// rows in its first tables (a command that reads no data should not pay for
// them), a batch inserting 100,000 rows, a WHILE loop of 100,000 turns and
// 20,000 one-row INSERTs into a table with a foreign key.
// Only the public entry points are used, so the same file measures an older
// engine for ratios.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/CpuTime.h"
#include "engine/server/sandbox/SandboxBackend.h"
#include "engine/server/sandbox/SandboxEngine.h"

namespace fs = std::filesystem;
// CPU time of the process: the machines these run on are shared and noisy.
struct Clock {
    using time_point = double;
    static double now() { return qm::bench::CpuMs(); }
};

static double Ms(double a, double b) {
    return b - a;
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

    server->DisConnect();
    server.reset();

    // (before the rows: the allocator then starts from the same state)
    // a batch of 100,000 INSERT statements and a WHILE loop of 100,000 turns
    {
        auto mem = std::make_shared<qm::sandbox::TSandboxServer>("");
        mem->Databases["d"] = qm::sandbox::NewDatabase("D");
        qm::sandbox::TSession session;
        session.Server = mem;
        session.CurrentDb = "d";
        qm::sandbox::ExecuteText(
            session, "CREATE TABLE T (id int NOT NULL PRIMARY KEY, s varchar(40) NULL, n numeric(12,2) NULL)", false);
        std::string batch;
        for (int r = 0; r < 100000; ++r)
            batch += "INSERT INTO T (id, s, n) VALUES (" + std::to_string(r) + ", 'row " + std::to_string(r) + "', " +
                     std::to_string(r) + ".5)\r\n";
        const auto i0 = Clock::now();
        qm::sandbox::ExecuteText(session, batch, false);
        const auto i1 = Clock::now();
        qm::sandbox::ExecuteText(session, "CREATE TABLE L (id int IDENTITY(1, 1) NOT NULL, x int NULL)", false);
        const auto w0 = Clock::now();
        qm::sandbox::ExecuteText(session,
                                 "WHILE IDENT_CURRENT('L') < 100000\r\nBEGIN\r\n  DELETE FROM L\r\n"
                                 "  INSERT INTO L (x) VALUES (1)\r\nEND",
                                 false);
        const auto w1 = Clock::now();
        // one-row statements under a foreign key: each looks its parent up
        qm::sandbox::ExecuteText(session,
                                 "CREATE TABLE FP (id int NOT NULL PRIMARY KEY)\r\n"
                                 "CREATE TABLE FC (id int NOT NULL, p int NULL REFERENCES FP (id))",
                                 false);
        std::string parents, children;
        for (int r = 0; r < 20000; ++r) {
            parents += "INSERT INTO FP VALUES (" + std::to_string(r) + ")\r\n";
            children += "INSERT INTO FC VALUES (" + std::to_string(r) + ", " + std::to_string(r) + ")\r\n";
        }
        qm::sandbox::ExecuteText(session, parents, false);
        const auto f0 = Clock::now();
        qm::sandbox::ExecuteText(session, children, false);
        const auto f1 = Clock::now();
        std::printf("INSERT batch of 100,000 rows: %8.1f ms\n", Ms(i0, i1));
        std::printf("WHILE of 100,000 turns:       %8.1f ms\n", Ms(w0, w1));
        std::printf("20,000 one-row INSERTs under a foreign key: %8.1f ms\n", Ms(f0, f1));
    }

    // the same database with rows: 1,000,000 rows spread over its first 100 tables
    {
        const size_t cut = file.find("INSERT INTO [dbo].[T0]");
        std::string withRows = file;
        std::string rows;
        rows.reserve(110u << 20);
        for (int t = 0; t < std::min(tables, 100); ++t) {
            std::string head = "INSERT INTO [dbo].[T" + std::to_string(t) + "] ([C1], [C2], [C3]) VALUES (";
            for (int r = 0; r < 10000; ++r) {
                rows += head;
                rows += "'row " + std::to_string(r) + "', " + std::to_string(r) + ".25, '2004-01-01')\r\n";
            }
            rows += "GO\r\n\r\n";
        }
        // rows go after the tables, before the first view
        const size_t views = withRows.find("CREATE VIEW");
        withRows.insert(views == std::string::npos ? withRows.size() : withRows.rfind("SET QUOTED_IDENTIFIER", views),
                        rows);
        (void)cut;
        const fs::path rowsDir = dir / "rows";
        fs::create_directories(rowsDir);
        qm::sandbox::WriteFileAtomically((rowsDir / "Bench.sql").string(), withRows);
        const auto r0 = Clock::now();
        auto rs = qm::CreateSandboxServer();
        rs->Connect("sandbox:" + rowsDir.string());
        auto rdb = rs->Databases().Item("Bench");
        size_t rbytes = 0;
        for (int i = 1; i <= rdb->Tables().Count(); ++i)
            rbytes += rdb->Tables().Item(i)->Script(0x1BC12014, "", "", 0).size();
        for (auto* c : {&rdb->Views(), &rdb->StoredProcedures()})
            for (int i = 1; i <= c->Count(); ++i) rbytes += c->Item(i)->Script(0, "", 0).size();
        const auto r1 = Clock::now();
        rs->DisConnect();
        std::printf("with 1,000,000 rows (%.1f MB): connect + script %8.1f ms (%zu bytes)\n",
                    static_cast<double>(withRows.size()) / 1e6, Ms(r0, r1), rbytes);
    }

    std::printf("database file: %.1f MB (%d tables of 20 columns, %d views, %d procedures)\n",
                static_cast<double>(file.size()) / 1e6, tables, tables, tables);
    std::printf("generate + first load + save: %8.1f ms\n", Ms(t0, t1));
    std::printf("connect (load):               %8.1f ms\n", Ms(t1, t2));
    std::printf("script %zu objects (%zu bytes): %8.1f ms\n", objects, bytes, Ms(t2, t3));
    std::printf("connect + script:             %8.1f ms\n", Ms(t1, t3));
    fs::remove_all(dir);
    return 0;
}
