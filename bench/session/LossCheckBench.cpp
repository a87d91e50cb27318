// Times the loss check of a run over TABLES changed tables of ROWS rows each
// on the sandbox, and the run itself (script generation and every table
// rebuilt), and prints the check's cost as a ratio to the run's. Every table
// changes four columns in ways the check must query (a shorter varchar, a
// narrower integer, a smaller scale, varchar to int) while every row fits, so
// the check reads every row four times and finds nothing.
//
// usage: quillmere_loss_bench [TABLES] [ROWS]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/session/SyncSession.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

void WritePair(const fs::path& Folder, int Tables, int Rows) {
    std::ofstream src(Folder / "Src.sql", std::ios::binary), dst(Folder / "Dst.sql", std::ios::binary);
    for (int t = 1; t <= Tables; ++t) {
        const std::string name = "[dbo].[Item" + std::to_string(t) + "]";
        dst << "CREATE TABLE " << name
            << " ([Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (40) NULL, [Qty] [int] NULL, "
               "[Price] [numeric] (10, 2) NULL, [Code] [varchar] (10) NULL)\r\nGO\r\n";
        src << "CREATE TABLE " << name
            << " ([Id] [int] NOT NULL PRIMARY KEY, [Name] [varchar] (30) NULL, [Qty] [smallint] NULL, "
               "[Price] [numeric] (10, 1) NULL, [Code] [int] NULL)\r\nGO\r\n";
        for (int r = 1; r <= Rows; ++r)
            dst << "INSERT INTO " << name << " VALUES (" << r << ", 'row " << r << " of " << t << "', " << r % 30000
                << ", " << r % 1000 << "." << r % 10 << "0, '" << r * 7 % 100000 << "')\r\n";
        dst << "GO\r\n";
    }
}

double Seconds(std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const fs::path folder = fs::temp_directory_path() / ("quillmere_loss_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    WritePair(folder, tables, rows);

    TSyncSession s;
    s.ExeDir = folder.string() + "/";
    for (auto* c : {&s.SrcConnect(), &s.DstConnect()}) {
        c->Server = "sandbox:" + folder.string();
        c->NTAuth = true;
    }
    if (!s.ConnectDatabases("Src", "Dst") || s.CompareByStructure().Status != TWorkflowStatus::Done) {
        std::fprintf(stderr, "could not connect or compare\n");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    const TLossCheckResult check = s.CheckLoss();
    const double checkTime = Seconds(start);
    if (check.Status != TWorkflowStatus::Done || !check.Report.Empty()) {
        std::fprintf(stderr, "the check failed or found a loss: %s\n%s", check.Message.c_str(),
                     LossReportText(check.Report).c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    const TRunReport run = s.RunSync(&check.Report);
    const double runTime = Seconds(start);
    fs::remove_all(folder);
    if (run.Outcome != TRunOutcome::Completed || run.Ran[0] != tables) {
        std::fprintf(stderr, "the run did not complete: %s\n", run.Message.c_str());
        return 1;
    }
    std::printf("%d tables x %d rows: check %.2f s, run %.2f s, check/run %.3f\n", tables, rows, checkTime, runTime,
                checkTime / runTime);
    return checkTime <= runTime ? 0 : 2;
}
