// Reports of a comparison or a run: the samples' reports against golden files,
// escaping of hostile names, the Markdown limit and the JUnit structure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <string>

#include "engine/report/Report.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace qm;

namespace {

// Runs the CLI through the shell with its output thrown away and stdin empty, so a prompt cannot
// block the test. Gives the exit status, or -1 when the process did not exit normally, such as on
// a signal. Arguments are pasted in as they are, so callers quote values with single quotes
// themselves.
int RunCli(const std::string& args) {
    const std::string cmd = std::string(QUILLMERE_CLI) + " " + args + " >/dev/null 2>&1 </dev/null";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The parts that change from run to run: the scratch folder and the time.
std::string Masked(std::string text, const std::string& folder) {
    // Markdown writes the folder with its '_' escaped.
    const std::string escaped = std::regex_replace(folder, std::regex("_"), "\\_");
    // The raw folder is replaced first and its escaped form second. Both forms are needed because
    // the Markdown report escapes '_' with a backslash, so the raw path never matches inside it.
    for (const std::string& f : {folder, escaped})
        for (size_t at = text.find(f); at != std::string::npos; at = text.find(f, at))
            text.replace(at, f.size(), "FOLDER");
    // A time such as "2024-01-02 03:04:05 UTC" becomes TIME.
    return std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)"), "TIME");
}

// Compares with the golden file; QUILLMERE_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& text, const std::string& name) {
    const fs::path golden = fs::path(QUILLMERE_GOLDEN_DIR) / name;
    // Any value of the variable, even an empty one, rewrites the file and skips the test.
    if (std::getenv("QUILLMERE_UPDATE_GOLDEN")) {
        qm::testing::WriteFile(golden, text);
        GTEST_SKIP() << "rewrote " << golden;
    }
    // An ASSERT in a helper ends only the helper; the calling test goes on to its next report.
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(text, qm::testing::ReadFile(golden)) << "differs from " << golden;
}

TReportObject Object(TObjectKind kind, const std::string& src, const std::string& dst, TReportState state) {
    TReportObject o;
    o.Kind = kind;
    o.Source = src;
    o.Dest = dst;
    o.State = state;
    // Every state except Equal is ticked, as selected objects are in a real run.
    o.Ticked = state != TReportState::Equal;
    return o;
}

}  // namespace

// The samples' compare, script, dry run and sync, each in every format. The
// dry run leaves the destination as it was; the sync makes it equal.
TEST(ReportGolden, SamplesInEveryFormat) {
    qm::testing::TSampleFolder folder{QUILLMERE_SAMPLES_DIR};
    // Both sides are databases on the same sandbox server: SalesV2 is the source and SalesV1 the
    // destination.
    const std::string pair = "--source 'server=" + folder.SandboxServer() +
                             ";database=SalesV2' --dest 'server=" + folder.SandboxServer() +
                             ";database=SalesV1' --kinds all";
    // Repeating --report asks for all three formats in one run, each chosen by its file's
    // extension.
    auto reports = [&folder](const std::string& stem) {
        std::string args;
        for (const char* ext : {".html", ".md", ".xml"}) args += " --report " + folder.File(stem + ext);
        return args;
    };
    const std::string before = qm::testing::ReadFile(folder.Path / "SalesV1.sql");
    struct Step {
        std::string Stem, Args;
        int Status;
    };
    // A compare that finds differences exits 1; the script, the dry run and the sync exit 0.
    const Step steps[] = {
        {"compare", "compare " + pair, 1},
        {"script", "script " + pair + " --out " + folder.File("script.sql"), 0},
        {"dryrun", "sync --dry-run --allow-data-loss " + pair, 0},
        {"sync", "sync --yes --allow-data-loss " + pair, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Stem);
        EXPECT_EQ(RunCli(s.Args + reports(s.Stem)), s.Status);
        // The destination's SalesV1.sql is compared with the copy read before the steps, byte for
        // byte.
        if (s.Stem == "dryrun") {
            EXPECT_EQ(qm::testing::ReadFile(folder.Path / "SalesV1.sql"), before);
        }
        for (const char* ext : {".html", ".md", ".xml"})
            ExpectGolden(Masked(qm::testing::ReadFile(folder.File(s.Stem + ext)), folder.Path.string()), s.Stem + ext);
    }
    // After the sync a compare finds every object equal but the destination's
    // own, which the run was not told to drop.
    EXPECT_EQ(RunCli("compare " + pair + " --report " + folder.File("after.xml")), 1);
    pugi::xml_document after;
    ASSERT_TRUE(after.load_file(folder.File("after.xml").c_str()));
    EXPECT_EQ(after.child("testsuites").attribute("tests").as_int(), 17);
    int failures = 0;
    for (const auto& f : after.select_nodes("//failure")) {
        ++failures;
        EXPECT_STREQ(f.node().attribute("type").value(), "only in destination");
    }
    // The failures are counted from the nodes and from the root attribute, so the two must agree.
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(after.child("testsuites").attribute("failures").as_int(), 3);
}

TEST(ReportCli, BadReportNamesStopBeforeAnythingRuns) {
    qm::testing::TSampleFolder folder{QUILLMERE_SAMPLES_DIR};
    const std::string pair = "--source 'server=" + folder.SandboxServer() +
                             ";database=SalesV2' --dest 'server=" + folder.SandboxServer() + ";database=SalesV1'";
    const std::string before = qm::testing::ReadFile(folder.Path / "SalesV1.sql");
    // The three requests are an unknown extension, an unknown --report-format, and a folder given
    // as the report path. Each must end with status 2, with the destination unchanged and no r.txt
    // written.
    for (const std::string& args :
         {"compare " + pair + " --report " + folder.File("r.txt"),
          "sync --yes " + pair + " --report " + folder.File("r.html") + " --report-format pdf",
          "sync --yes " + pair + " --report " + folder.Path.string()}) {
        EXPECT_EQ(RunCli(args), 2) << args;
        EXPECT_EQ(qm::testing::ReadFile(folder.Path / "SalesV1.sql"), before) << args;
    }
    EXPECT_FALSE(fs::exists(folder.File("r.txt")));
    // --report-format overrides the extension.
    EXPECT_EQ(RunCli("compare " + pair + " --report " + folder.File("r.txt") + " --report-format junit"), 1);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(folder.File("r.txt").c_str()));
}

// A name or server text that holds markup is text in every format.
TEST(ReportEscaping, HostileNamesAreText) {
    TReport r;
    r.Command = "compare";
    // The hostile text covers markup, both quote kinds and '&' in server and database names, a
    // script tag as a view name, '|' and brackets in a table name, tags in diff lines, and in a
    // failure message a control character and "]]>".
    r.Source = {"srv<b>", "db\"'&", ""};
    r.Dest = {"srv", "db", ""};
    r.Objects.push_back(Object(TObjectKind::okView, "<script>alert(1)</script>", "", TReportState::OnlyInSource));
    TReportObject changed = Object(TObjectKind::okTable, "[dbo].[a|b]", "[dbo].[a|b]", TReportState::Changed);
    changed.Lines =
        ReportLines("CREATE TABLE t (x int) -- <i>\n", "CREATE TABLE t (x bigint) -- </td>\n", false, false);
    r.Objects.push_back(changed);
    TRunReport run;
    run.Outcome = TRunOutcome::SomeFailed;
    run.Failed.push_back({"[dbo].[a|b]", TObjectKind::okTable, "Msg 1: <img src=x onerror=alert(1)> \"]]>\x01"});
    AddRun(r, run);
    // AddRun matches the run's failure to the table by name and kind and marks it failed.
    ASSERT_TRUE(r.Objects[1].Failed);

    const std::string html = ReportHtml(r);
    // None of the raw markup may appear in the HTML; quotes and '&' come out as &quot;, &#39; and
    // &amp;.
    for (const char* raw : {"<script>", "<b>", "<i>", "</td> --", "<img", "db\"'&"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    for (const char* escaped :
         {"&lt;script&gt;alert(1)&lt;/script&gt;", "srv&lt;b&gt;", "&lt;img src=x", "db&quot;&#39;&amp;"})
        EXPECT_NE(html.find(escaped), std::string::npos) << escaped;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);  // nothing loads from elsewhere

    pugi::xml_document junit;
    ASSERT_TRUE(junit.load_string(ReportJUnit(r).c_str()));
    const auto views = junit.child("testsuites").find_child_by_attribute("testsuite", "name", "views");
    // pugixml unescapes attributes when it reads them, so an equal name proves the markup was
    // stored as text.
    EXPECT_STREQ(views.child("testcase").attribute("name").value(), "<script>alert(1)</script>");
    const auto tables = junit.child("testsuites").find_child_by_attribute("testsuite", "name", "tables");
    // The \x01 control character, which XML 1.0 cannot hold, comes back as U+FFFD (bytes EF BF
    // BD), while "]]>" survives.
    EXPECT_STREQ(tables.child("testcase").child("failure").attribute("message").value(),
                 "Msg 1: <img src=x onerror=alert(1)> \"]]>\xEF\xBF\xBD");

    const std::string md = ReportMarkdown(r);
    EXPECT_EQ(md.find("<script>"), std::string::npos);
    // The Markdown keeps the name with its later brackets and the '|' escaped by a backslash, so
    // the name can't split a table cell.
    EXPECT_NE(md.find("[dbo\\].\\[a\\|b\\]"), std::string::npos) << md;
    EXPECT_EQ(md.find("<img"), std::string::npos);
}

// The side-by-side lines mark the changed words of a changed line.
TEST(ReportLines, ChangedLinesAndCharacters) {
    // The rows are a, the changed x line, b and the added c. The left mark's Start and Length pick
    // "50" out of "x varchar(50)", and the added row has LeftLine 0 because it has no left line.
    const auto lines = ReportLines("a\nx varchar(50)\nb\n", "a\nx varchar(20)\nb\nc\n", false, false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].Kind, TDiffRowKind::rkModify);
    ASSERT_EQ(lines[1].Marks.Left.size(), 1u);
    EXPECT_EQ(lines[1].Left.substr(lines[1].Marks.Left[0].Start, lines[1].Marks.Left[0].Length), "50");
    EXPECT_EQ(lines[3].Kind, TDiffRowKind::rkAdd);
    EXPECT_EQ(lines[3].LeftLine, 0);
    EXPECT_NE(ReportHtml([&] {
                  TReport r;
                  TReportObject o = Object(TObjectKind::okTable, "t", "t", TReportState::Changed);
                  o.Lines = lines;
                  r.Objects.push_back(o);
                  return r;
              }())
                  .find("x varchar(<mark>50</mark>)"),
              std::string::npos);
}

// A large comparison's Markdown stays under the limit and says what it left out.
TEST(ReportMarkdown, CutUnderTheLimitWithANote) {
    TReport r;
    r.Command = "compare";
    for (int i = 0; i < 5000; ++i)
        r.Objects.push_back(Object(TObjectKind::okStoredProc, "[dbo].[proc_" + std::to_string(i) + "]", "",
                                   TReportState::OnlyInSource));
    // With std::string::npos as the limit nothing is cut, and 5000 procedures run past
    // MarkdownLimit.
    const std::string full = ReportMarkdown(r, std::string::npos);
    ASSERT_GT(full.size(), MarkdownLimit);
    for (size_t limit : {MarkdownLimit, size_t(4000)}) {
        const std::string cut = ReportMarkdown(r, limit);
        EXPECT_LE(cut.size(), limit);
        std::smatch m;
        // The note gives how many characters were left out, which must be the full size minus the
        // text kept before the note.
        ASSERT_TRUE(std::regex_search(cut, m, std::regex(R"(cut here: (\d+) more characters were left out)"))) << limit;
        const size_t kept = cut.rfind("\n*The report was cut here") + 0;
        // The kept text must be an exact prefix of the full report.
        EXPECT_EQ(full.substr(0, kept), cut.substr(0, kept));
        EXPECT_EQ(std::stoul(m[1].str()), full.size() - kept);
        // The counts come first, so the cut never takes them.
        EXPECT_NE(cut.find("| procedures | 0 | 0 | 5000 | 0 | 0 |"), std::string::npos);
    }
    // A limit equal to the full size returns the full report, with no note.
    EXPECT_EQ(ReportMarkdown(r, full.size()), full);
}

// One suite per kind, one case per object; its counts agree with its cases.
TEST(ReportJUnit, SuitesCasesAndCounts) {
    TReport r;
    r.Command = "sync";
    // The expected counts show that a failure is any object that isn't Equal, plus any Equal one
    // whose run failed. That makes four here: b, c, v and f, while a passes. A user-defined
    // function goes into the "functions" suite.
    r.Objects = {Object(TObjectKind::okTable, "a", "a", TReportState::Equal),
                 Object(TObjectKind::okTable, "b", "b", TReportState::Changed),
                 Object(TObjectKind::okTable, "c", "", TReportState::OnlyInSource),
                 Object(TObjectKind::okView, "v", "v", TReportState::Equal),
                 Object(TObjectKind::okUDF, "", "f", TReportState::OnlyInDest)};
    TRunReport run;
    run.Failed.push_back({"v", TObjectKind::okView, "Invalid column name 'q'."});
    AddRun(r, run);
    pugi::xml_document doc;
    const auto parsed = doc.load_string(ReportJUnit(r).c_str());
    ASSERT_TRUE(parsed) << parsed.description();
    const auto root = doc.child("testsuites");
    EXPECT_EQ(root.attribute("tests").as_int(), 5);
    EXPECT_EQ(root.attribute("failures").as_int(), 4);
    std::map<std::string, std::pair<int, int>> suites;
    for (const auto& suite : root.children("testsuite")) {
        int cases = 0, failures = 0;
        for (const auto& c : suite.children("testcase")) {
            ++cases;
            failures += !c.child("failure").empty();
        }
        // Each suite's tests and failures attributes must match its own testcase children.
        EXPECT_EQ(suite.attribute("tests").as_int(), cases) << suite.attribute("name").value();
        EXPECT_EQ(suite.attribute("failures").as_int(), failures) << suite.attribute("name").value();
        suites[suite.attribute("name").value()] = {cases, failures};
    }
    const std::map<std::string, std::pair<int, int>> expected = {
        {"tables", {3, 2}}, {"views", {1, 1}}, {"functions", {1, 1}}};
    EXPECT_EQ(suites, expected);
    const auto v = root.find_child_by_attribute("testsuite", "name", "views").child("testcase").child("failure");
    EXPECT_STREQ(v.attribute("message").value(), "Invalid column name 'q'.");
}

TEST(ReportFormat, FromFileNameOrName) {
    // The extension is read in any letter case and .htm also counts as HTML. The dot in the folder
    // name "a.d" is not an extension, and an unknown extension gives nullopt.
    EXPECT_EQ(ReportFormatOfFile("a/b.HTML"), TReportFormat::Html);
    EXPECT_EQ(ReportFormatOfFile("x.htm"), TReportFormat::Html);
    EXPECT_EQ(ReportFormatOfFile("pr.md"), TReportFormat::Markdown);
    EXPECT_EQ(ReportFormatOfFile("junit.xml"), TReportFormat::JUnit);
    EXPECT_EQ(ReportFormatOfFile("a.d/report"), std::nullopt);
    EXPECT_EQ(ReportFormatOfFile("report.pdf"), std::nullopt);
    EXPECT_EQ(ReportFormatOfName("junit"), TReportFormat::JUnit);
    EXPECT_EQ(ReportFormatOfName("pdf"), std::nullopt);
}

// A drift report names the snapshot it compares with, and no report carries
// a password given on the command line.
TEST(ReportCli, DriftReportNamesTheSnapshotAndNoPassword) {
    qm::testing::TSampleFolder folder{QUILLMERE_SAMPLES_DIR};
    const std::string server = folder.SandboxServer();
    // The snapshot is saved from SalesV1 and compared with the live SalesV2, whose connection text
    // carries a password.
    ASSERT_EQ(
        RunCli("snapshot save --source 'server=" + server + ";database=SalesV1' --out " + folder.File("base.sss")), 0);
    EXPECT_EQ(RunCli("compare --source snapshot=" + folder.File("base.sss") + " --dest 'server=" + server +
                     ";database=SalesV2;user=sa;password=Pw0rdSecret' --report " + folder.File("drift.html") +
                     " --report " + folder.File("drift.md")),
              1);
    const std::string html = qm::testing::ReadFile(folder.File("drift.html"));
    // The source is named in the HTML as "snapshot" followed by the snapshot's path, and Orders
    // shows as changed.
    EXPECT_NE(html.find("<td>snapshot " + folder.File("base.sss") + "</td>"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"changed\"><td>table</td><td>Orders</td>"), std::string::npos);
    for (const char* file : {"drift.html", "drift.md"})
        EXPECT_EQ(qm::testing::ReadFile(folder.File(file)).find("Pw0rdSecret"), std::string::npos) << file;
}

// The HTML report as a browser reads it: Debian's chromium, when installed.
TEST(ReportBrowser, ChromiumReadsTheReport) {
    // Skipped when the shell cannot find chromium.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    qm::testing::TTempDir dir;
    TReport r;
    r.Command = "compare";
    r.Objects.push_back(
        Object(TObjectKind::okView, "<script>document.title='x'</script>", "", TReportState::OnlyInSource));
    TReportObject changed = Object(TObjectKind::okTable, "t", "t", TReportState::Changed);
    changed.Lines = ReportLines("a varchar(50)\n", "a varchar(20)\n", false, false);
    r.Objects.push_back(changed);
    const std::string html = ReportHtml(r);
    qm::testing::WriteFile(dir.File("r.html"), html);
    const std::string cmd =
        "chromium --headless --no-sandbox --disable-gpu --dump-dom file://" + dir.File("r.html") + " 2>/dev/null";
    std::string dom;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 4096> buf;
    // Reads until fread returns 0, at the end of the output or on an error.
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) dom.append(buf.data(), n);
    ::pclose(p);
    ASSERT_NE(dom.find("<table id=\"summary\">"), std::string::npos) << dom;
    // The unchanged title shows the escaped script in the view name did not run.
    EXPECT_NE(dom.find("<title>Quillmere compare report</title>"), std::string::npos);  // no script ran
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;document.title='x'&lt;/script&gt;"), std::string::npos);
    // The mark and the details element show the diff markup survived the browser's parsing.
    EXPECT_NE(dom.find("<mark>50</mark>"), std::string::npos);
    EXPECT_NE(dom.find("<details class=\"diff\">"), std::string::npos);
    EXPECT_EQ(html.find("://"), std::string::npos);  // nothing to fetch
}
