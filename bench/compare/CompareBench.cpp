// Pairs and compares by structure two generated databases of N tables each
// and reports the time per object of both steps.
//
// usage: quillmere_compare_bench [N] [memory | sandbox]
//   memory  (default) an in-memory object model indexed by name, so the figures
//           are those of the comparer and the collections alone;
//   sandbox two databases generated on the embedded server in a temporary
//           folder, scripted by its scripter.
//
// The two databases share 90% of their names (in another order, a tenth of
// them in other letter case); a fifth of the shared tables differ in one column.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include <unistd.h>

#include "engine/compare/SQLDBOCompare.h"
#include "engine/server/TextHelpers.h"

using namespace qm;

namespace {

struct TableShape {
    std::string Name;
    std::string ExtraType;  // type of the table's last column
};

struct DatabaseShape {
    std::string Name;
    std::vector<TableShape> Tables;
};

// Two databases as described above, deterministic for a given N.
std::pair<DatabaseShape, DatabaseShape> Generate(int n) {
    std::mt19937 rng(42);
    DatabaseShape src{"BenchSrc", {}}, dst{"BenchDst", {}};
    const int shared = n * 9 / 10;
    for (int i = 0; i < n; ++i) src.Tables.push_back({"Tbl" + std::to_string(i), "varchar(20)"});
    for (int i = 0; i < shared; ++i) {
        TableShape t = src.Tables[static_cast<size_t>(i)];
        if (i % 10 == 3) t.Name = UpperCase(t.Name);
        if (i % 5 == 1) t.ExtraType = "varchar(40)";
        dst.Tables.push_back(t);
    }
    for (int i = shared; i < n; ++i) dst.Tables.push_back({"Other" + std::to_string(i), "int"});
    std::shuffle(dst.Tables.begin(), dst.Tables.end(), rng);
    return {src, dst};
}

std::string CreateText(const TableShape& t) {
    return "CREATE TABLE [dbo].[" + t.Name +
           "] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL ,\r\n"
           "\t[Name] [varchar] (50) NOT NULL ,\r\n\t[Amount] [numeric](10, 2) NULL ,\r\n\t[Extra] " +
           t.ExtraType + " NULL \r\n) ON [PRIMARY]\r\nGO\r\n";
}

// ---- in-memory object model -------------------------------------------------

struct MemTable : ITable {
    std::string N, Text;
    std::string Name() override { return N; }
    bool SystemObject() override { return false; }
    std::string Script(int64_t, const std::string&, const std::string&, int64_t) override { return Text; }
    ICollection<IColumn>& Columns() override { throw EServerError("not used"); }
    std::vector<TReferencingKey> ReferencingKeys() override { throw EServerError("not used"); }
    std::vector<TBoundView> BoundViews() override { throw EServerError("not used"); }
};

template <class T>
struct MemCollection : ICollection<T> {
    std::vector<std::shared_ptr<T>> Items;
    std::unordered_map<std::string, std::shared_ptr<T>> ByName;  // upper-cased
    void Add(std::shared_ptr<T> item, const std::string& name) {
        Items.push_back(item);
        ByName.emplace(UpperCase(name), item);
    }
    int Count() override { return static_cast<int>(Items.size()); }
    std::shared_ptr<T> Item(int i) override {
        if (i < 1 || i > Count()) throw EServerError("Index out of range");
        return Items[static_cast<size_t>(i - 1)];
    }
    std::shared_ptr<T> Item(const std::string& name) override {
        auto it = ByName.find(UpperCase(name));
        if (it == ByName.end()) throw EServerError("The name '" + name + "' was not found.");
        return it->second;
    }
    void Refresh() override {}
};

struct MemDatabase : IDatabase {
    std::string N;
    MemCollection<ITable> T;
    MemCollection<IProgrammable> Empty;
    std::string Name() override { return N; }
    std::string Collation() override { return ""; }
    IDBOption& DBOption() override { throw EServerError("not used"); }
    std::string Script(int64_t, int64_t) override { return ""; }
    void ExecuteImmediate(const std::string&, ExecMode) override {}
    ICollection<ITable>& Tables() override { return T; }
    ICollection<IView>& Views() override { return Empty; }
    ICollection<IStoredProcedure>& StoredProcedures() override { return Empty; }
    ICollection<IUserDefinedFunction>& UserDefinedFunctions() override { return Empty; }
};

struct MemServer : IServer {
    MemCollection<IDatabase> Dbs;
    void SetLoginTimeOut(int) override {}
    void SetLoginSecure(bool) override {}
    void Connect(const std::string&) override {}
    void Connect(const std::string&, const std::string&, const std::string&) override {}
    void DisConnect() override {}
    ICollection<IDatabase>& Databases() override { return Dbs; }
    void KillDatabase(const std::string&) override {}
    void ExecuteImmediate(const std::string&, ExecMode) override {}
    void RunBackup(const IBackup&) override {}
};

struct MemFactory : IObjectModelFactory {
    std::shared_ptr<MemServer> Server = std::make_shared<MemServer>();
    std::shared_ptr<IServer> CreateServer() override { return Server; }
    std::shared_ptr<IApplication> CreateApplication() override { throw EServerError("not used"); }
    std::shared_ptr<IBackup> CreateBackup() override { throw EServerError("not used"); }
    void AddDatabase(const DatabaseShape& shape) {
        auto db = std::make_shared<MemDatabase>();
        db->N = shape.Name;
        for (const TableShape& t : shape.Tables) {
            auto table = std::make_shared<MemTable>();
            table->N = t.Name;
            table->Text = CreateText(t);
            db->T.Add(table, t.Name);
        }
        Server->Dbs.Add(db, shape.Name);
    }
};

// ---- sandbox ----------------------------------------------------------------

void CreateOnSandbox(TSQLConnect& conn, const DatabaseShape& shape) {
    IServer* server = conn.Connection();
    server->ExecuteImmediate("CREATE DATABASE [" + shape.Name + "]\r\nGO\r\n", ExecMode::StopOnError);
    std::string text;
    for (const TableShape& t : shape.Tables) text += CreateText(t);
    server->Databases().Item(shape.Name)->ExecuteImmediate(text, ExecMode::StopOnError);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::string backend = argc > 2 ? argv[2] : "memory";
    auto [srcShape, dstShape] = Generate(n);

    MemFactory memory;
    std::filesystem::path folder;
    TSQLConnect conn(backend == "memory" ? &memory : nullptr);
    conn.NTAuth = true;
    if (backend == "memory") {
        memory.AddDatabase(srcShape);
        memory.AddDatabase(dstShape);
        conn.Server = "memory";
    } else if (backend == "sandbox") {
        folder = std::filesystem::temp_directory_path() / ("quillmere-compare-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        conn.Server = "sandbox:" + folder.string();
    } else {
        std::fprintf(stderr, "unknown backend '%s'\n", backend.c_str());
        return 2;
    }
    conn.OnError = [](TSQLBaseClass*, const std::string& p, const std::string& s) {
        std::fprintf(stderr, "%s\t%s\n", p.c_str(), s.c_str());
    };
    conn.Connect();
    if (!conn.Connected()) return 1;
    auto t0 = std::chrono::steady_clock::now();
    if (backend == "sandbox") {
        CreateOnSandbox(conn, srcShape);
        CreateOnSandbox(conn, dstShape);
        std::printf("generated two sandbox databases of %d tables in %.2f s\n", n, Seconds(t0));
    }

    TSQLTablesCompare cmp;
    cmp.SetSrcConnect(&conn);
    cmp.SetDstConnect(&conn);
    cmp.SetSrcDBName(srcShape.Name);
    cmp.SetDstDBName(dstShape.Name);
    cmp.CompareType = 0x1BC12014;

    // Listing is the collections' work; timed apart from the pairing.
    t0 = std::chrono::steady_clock::now();
    cmp.DstObjects().RefreshList();
    cmp.SrcObjects().RefreshList();
    const double listing = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    cmp.CmpList().Clear();
    cmp.PairObjects();
    const double pairing = Seconds(t0);
    const int entries = cmp.CmpList().Count();

    t0 = std::chrono::steady_clock::now();
    cmp.CompareStructure();
    const double structure = Seconds(t0);

    int paired = 0, equal = 0;
    for (const TCompare& c : cmp.CmpList()) {
        paired += !c.SrcName.empty() && !c.DstName.empty();
        equal += c.Equal;
    }
    std::printf("backend %s, %d objects per side: %d entries, %d paired, %d equal\n", backend.c_str(), n, entries,
                paired, equal);
    std::printf("listing both sides     %10.3f ms  (%7.2f us per object)\n", listing * 1e3, listing * 1e6 / (2 * n));
    std::printf("pairing                %10.3f ms  (%7.2f us per object)\n", pairing * 1e3, pairing * 1e6 / n);
    std::printf("structure comparison   %10.3f ms  (%7.2f us per entry)\n", structure * 1e3, structure * 1e6 / entries);
    conn.Disconnect();
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return 0;
}
