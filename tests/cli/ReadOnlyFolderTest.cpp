// quillmere-cli on what users have: a sandbox folder it may read but not
// write (a read-only mount, or a folder of another user), where the reading
// commands work with a note, a write is refused saying why, and the folder is
// left as it was; an options file as a Windows editor saves it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/server/sandbox/SandboxEngine.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

struct Result {
    int Status = -1;
    std::string Out, Err;
};

Result Shell(const std::string& command) {
    const fs::path err = fs::temp_directory_path() / ("qm_ro_err_" + std::to_string(::getpid()));
    Result r;
    FILE* p = ::popen((command + " 2>" + Quote(err.string()) + " </dev/null").c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.Err = qm::testing::ReadFile(err);
    fs::remove(err);
    return r;
}

// One way to run a shell command that may read but not write a folder.
struct Reader {
    const char* Label;
    // The command line that runs `inner` so, for the folder `ro`.
    std::string (*Wrap)(const std::string& ro, const std::string& inner);
};

const Reader Readers[] = {
    // a user namespace of its own, where the folder is mounted read-only
    {"a read-only mount",
     [](const std::string& ro, const std::string& inner) {
         return "unshare -rm sh -c " + Quote("mount --bind -o ro " + Quote(ro) + " " + Quote(ro) + " && " + inner);
     }},
    // root may write anything: nobody may not write root's folder
    {"another user's folder",
     [](const std::string&, const std::string& inner) {
         return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + Quote(inner);
     }},
};

// Rows per table of a database file.
std::map<std::string, size_t> RowCounts(const fs::path& file) {
    auto db = qm::sandbox::LoadDatabaseFile(file.string(), file.stem().string());
    std::map<std::string, size_t> counts;
    for (size_t i = 0; i < db->Schema.Tables.size(); ++i)
        counts[db->Schema.Tables[i].Name] = db->TableData(static_cast<int>(i)).Rows().size();
    return counts;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(CliReadOnlyFolder, ReadingCommandsWorkWithANoteAndAWriteIsRefusedSayingWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the program as another user or in a user namespace: needs root";
    const std::string cli = QUILLMERE_CLI;
    size_t tried = 0;
    for (const Reader& reader : Readers) {
        SCOPED_TRACE(reader.Label);
        // the reference copy, and a folder the reader may write for the results
        qm::testing::TTempDir ro, rw;
        for (const char* db : {"SalesV1.sql", "SalesV2.sql"})
            fs::copy_file(fs::path(QUILLMERE_SAMPLES_DIR) / db, ro.Path / db);
        fs::copy_file(fs::path(QUILLMERE_SAMPLES_DIR) / "SalesV1.sql", rw.Path / "SalesV1.sql");
        fs::permissions(ro.Path, fs::perms(0755));
        fs::permissions(rw.Path, fs::perms(0777));
        fs::permissions(rw.Path / "SalesV1.sql", fs::perms(0666));
        const std::string ro1 = (ro.Path / "SalesV1.sql").string(), ro2 = (ro.Path / "SalesV2.sql").string();
        const std::string before1 = qm::testing::ReadFile(ro1), before2 = qm::testing::ReadFile(ro2);
        const auto rows1 = RowCounts(ro1), rows2 = RowCounts(ro2);

        const Result probe = Shell(reader.Wrap(
            ro.Path.string(), "test -x " + Quote(cli) + " && ! touch " + Quote((ro.Path / "probe").string())));
        if (probe.Status != 0) continue;  // not available here
        ++tried;
        auto run = [&](const std::string& args) {
            return Shell(reader.Wrap(ro.Path.string(), cli + " " + args));
        };
        auto conn = [](const fs::path& folder, const char* db) {
            return Quote("server=sandbox:" + folder.string() + ";database=" + db);
        };
        const std::string note = "Note: the sandbox folder '" + ro.Path.string() + "' is read-only to this process (";

        Result compare = run("compare --source " + conn(ro.Path, "SalesV2") + " --dest " + conn(ro.Path, "SalesV1") +
                             " --kinds all");
        EXPECT_EQ(compare.Status, 1) << compare.Err;  // the samples differ
        EXPECT_NE(compare.Out.find("Customers"), std::string::npos) << compare.Out;
        EXPECT_EQ(Occurrences(compare.Err, note), 1u) << compare.Err;
        EXPECT_NE(compare.Err.find("other writers are not excluded"), std::string::npos) << compare.Err;

        Result script = run("script --source " + conn(ro.Path, "SalesV2") + " --dest " + conn(ro.Path, "SalesV1"));
        EXPECT_EQ(script.Status, 0) << script.Err;
        EXPECT_NE(script.Out.find("sync_tmp_"), std::string::npos) << script.Out;
        EXPECT_EQ(Occurrences(script.Err, note), 1u) << script.Err;

        const std::string sss = (rw.Path / "v2.sss").string();
        Result save =
            run("snapshot save --source " + conn(ro.Path, "SalesV2") + " --out " + Quote(sss) + " --kinds all");
        EXPECT_EQ(save.Status, 0) << save.Err;
        EXPECT_GT(fs::exists(sss) ? fs::file_size(sss) : 0, 0u);
        EXPECT_EQ(Occurrences(save.Err, note), 1u) << save.Err;

        // the source of a sync whose destination may be written
        const auto destRows = RowCounts(rw.Path / "SalesV1.sql");
        const std::string demo =
            " --options " + Quote(std::string(QUILLMERE_SAMPLES_DIR) + "/../demo-options.ini") + " --tick-dest-only";
        Result sync = run("sync --source " + conn(ro.Path, "SalesV2") + " --dest " + conn(rw.Path, "SalesV1") + demo +
                          " --yes --allow-data-loss");
        EXPECT_EQ(sync.Status, 0) << sync.Err;
        EXPECT_EQ(RowCounts(rw.Path / "SalesV1.sql").at("Customers"), destRows.at("Customers"));
        Result equal = run("compare --source " + conn(ro.Path, "SalesV2") + " --dest " + conn(rw.Path, "SalesV1") +
                           " --kinds all");
        EXPECT_EQ(equal.Status, 0) << equal.Out << equal.Err;

        // a write to the folder is refused, saying why
        const std::string refusal =
            "Failed to update database \"SalesV1\" because the database is read-only. The "
            "sandbox folder '" +
            ro.Path.string() + "' cannot be written by this process (";
        const std::string sql = (rw.Path / "delete.sql").string();
        qm::testing::WriteFile(sql, "DELETE FROM Customers\r\nGO\r\n");
        fs::permissions(sql, fs::perms(0644));
        Result exec = run("exec --dest " + conn(ro.Path, "SalesV1") + " --file " + Quote(sql) + " --yes");
        EXPECT_EQ(exec.Status, 2) << exec.Err;
        EXPECT_NE(exec.Err.find("Msg 3906"), std::string::npos) << exec.Err;
        EXPECT_NE(exec.Err.find(refusal), std::string::npos) << exec.Err;
        Result into = run("sync --source " + conn(rw.Path, "SalesV1") + " --dest " + conn(ro.Path, "SalesV1") +
                          " --kinds all --yes --allow-data-loss");
        EXPECT_NE(into.Status, 0) << into.Err;
        EXPECT_NE(into.Err.find(refusal), std::string::npos) << into.Err;

        EXPECT_EQ(qm::testing::ReadFile(ro1), before1);
        EXPECT_EQ(qm::testing::ReadFile(ro2), before2);
        EXPECT_EQ(RowCounts(ro1), rows1);
        EXPECT_EQ(RowCounts(ro2), rows2);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(ro.Path)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left.size(), 2u) << "no lock file, journal or scratch database: " << ::testing::PrintToString(left);
    }
    if (tried == 0) GTEST_SKIP() << "neither unshare with a read-only bind mount nor setpriv to nobody works here";
}

// An options file as a Windows editor saves it, with the spellings people
// use and a misspelt key.
TEST(CliOptionsFile, AByteOrderMarkAndWordsAreReadAndAnUnknownKeyIsNamed) {
    qm::testing::TSampleFolder folder{QUILLMERE_SAMPLES_DIR};
    const std::string ini = (folder.Path / "options.ini").string();
    qm::testing::WriteFile(ini,
                           "\xEF\xBB\xBF[CompareOptions]\r\nchkTables=No\r\nchkViews=off\r\nchkStoredProcs=yes\r\n"
                           "chkUDF=False\r\nchkStoredProc=1\r\n");
    const std::string src = Quote("server=" + folder.SandboxServer() + ";database=SalesV2");
    const std::string dst = Quote("server=" + folder.SandboxServer() + ";database=SalesV1");
    const Result r =
        Shell(std::string(QUILLMERE_CLI) + " compare --source " + src + " --dest " + dst + " --options " + Quote(ini));
    EXPECT_EQ(r.Status, 1) << r.Err;  // uspLegacyCleanup is only in the destination
    EXPECT_NE(r.Out.find("procedure  uspOrdersOf"), std::string::npos) << r.Out;
    for (const char* off : {"table ", "view ", "function "}) EXPECT_EQ(r.Out.find(off), std::string::npos) << r.Out;
    EXPECT_EQ(Occurrences(r.Err, "unknown key 'chkStoredProc' in section [CompareOptions]"), 1u) << r.Err;
    EXPECT_NE(r.Err.find(ini), std::string::npos) << r.Err;
}
