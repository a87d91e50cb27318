/*
 * Builds a TReport from a sync session's last comparison, adds a run's outcome to it afterwards,
 * and maps format names and file extensions to a writer. BuildReport walks the rows of each
 * switched-on kind. It gives each object a state from which names are present and whether the kind
 * was compared by structure. For changed objects it diffs the two scripts line by line through
 * ReportLines. AddRun must follow BuildReport, since it only marks objects already in
 * Report.Objects. XmlEscape is shared by the HTML and JUnit writers.
 */
#include "engine/report/Report.h"

#include <algorithm>
#include <ctime>

#include "diff/HashUnit.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/session/SyncSession.h"

namespace qm {

// The empty return after the switch is reached only for a value outside the enum.
const char* ReportStateWord(TReportState State) {
    switch (State) {
        case TReportState::Equal: return "equal";
        case TReportState::Changed: return "changed";
        case TReportState::OnlyInSource: return "only in source";
        case TReportState::OnlyInDest: return "only in destination";
        case TReportState::NotCompared: return "not compared";
    }
    return "";
}

// Each call scans every object; the writers call it once per kind and state, so a summary costs
// kinds × states passes.
int TReport::Count(TObjectKind Kind, TReportState State) const {
    return static_cast<int>(std::count_if(Objects.begin(), Objects.end(),
                                          [&](const TReportObject& o) { return o.Kind == Kind && o.State == State; }));
}

int TReport::Count(TReportState State) const {
    return static_cast<int>(
        std::count_if(Objects.begin(), Objects.end(), [&](const TReportObject& o) { return o.State == State; }));
}

// Returns no rows when CompareLines fails, so a changed object may end up with no Lines and all
// three line counts at zero.
std::vector<TReportLine> ReportLines(const std::string& Left, const std::string& Right, bool IgnoreCase,
                                     bool IgnoreBlanks) {
    std::vector<TReportLine> out;
    const std::vector<std::string_view> l1 = SplitLines(Left), l2 = SplitLines(Right);
    TDiff diff;
    if (!CompareLines(diff, l1, l2, IgnoreCase, IgnoreBlanks)) return out;
    for (const TDiffRow& row : BuildDiffRows(l1, l2, diff.Diffs(), false)) {
        TReportLine line;
        line.Kind = row.Kind;
        line.LeftLine = row.LeftLine;
        line.RightLine = row.RightLine;
        line.Left = std::string(row.LeftText);
        line.Right = std::string(row.RightText);
        // Character marks are worked out only for modified rows; added, deleted and equal rows
        // keep empty Marks.
        if (row.Kind == TDiffRowKind::rkModify)
            line.Marks = CharDiff(row.LeftText, row.RightText, IgnoreCase, IgnoreBlanks);
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

// The stamp is UTC and says so; the 23-character result fits the 32-byte buffer.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

const char* YesNo(bool b) {
    return b ? "yes" : "no";
}

}  // namespace

TReport BuildReport(TSyncSession& Session, const std::string& Command) {
    TReport r;
    r.Command = Command;
    r.Generated = Now();
    // A snapshot source fills only SnapshotFile and leaves Server and Database empty;
    // ConnectionText picks its form from SnapshotFile alone.
    if (Session.SourceIsSnapshot)
        r.Source.SnapshotFile = Session.SnapshotPath;
    else {
        r.Source.Server = Session.SrcConnect().Server;
        r.Source.Database = Session.SrcDBName();
    }
    r.Dest.Server = Session.DstConnect().Server;
    r.Dest.Database = Session.DstDBName();
    const TOptions& o = Session.Options;
    std::string kinds;
    // Joins the plural words of the switched-on kinds with ", ", so the first kind gets no leading
    // separator.
    for (TObjectKind k : AllObjectKinds)
        if (o.KindOn(k)) kinds += std::string(kinds.empty() ? "" : ", ") + KindWord(k) + "s";
    r.Options = {{"Kinds", kinds},
                 {"Ignore case", YesNo(o.chkIgnoreCase)},
                 {"Ignore delimiters", YesNo(o.chkIgnoreDelimiters)},
                 {"Indexes", YesNo(o.chkIndexes)},
                 {"Primary keys", YesNo(o.chkPrimaryKey)},
                 {"Foreign keys", YesNo(o.chkForeignKeys)},
                 {"Checks", YesNo(o.chkChecks)},
                 {"Defaults", YesNo(o.chkDefaults)},
                 {"Table triggers", YesNo(o.chkTablesTriggers)},
                 {"Permissions", YesNo(o.chkObjectPermissions)},
                 {"No collations", YesNo(o.chkNoCollations)}};
    for (TObjectKind k : AllObjectKinds) {
        if (!o.KindOn(k)) continue;
        const bool byStructure = Session.ComparedByStructure(k);
        for (const TCompareRow& row : Session.Rows(k)) {
            TReportObject obj;
            obj.Kind = k;
            obj.Source = row.SrcName;
            obj.Dest = row.DstName;
            obj.Ticked = row.Checked;
            // The order of the tests matters: a missing destination name wins first, so a row with
            // neither name counts as only in source, and a row of a kind not compared by structure
            // is NotCompared whatever its Equal flag says.
            if (row.DstName.empty())
                obj.State = TReportState::OnlyInSource;
            else if (row.SrcName.empty())
                obj.State = TReportState::OnlyInDest;
            else if (!byStructure)
                obj.State = TReportState::NotCompared;
            else
                obj.State = row.Equal ? TReportState::Equal : TReportState::Changed;
            // Only changed objects get their scripts diffed, which keeps equal and one-sided
            // objects cheap and their Lines empty.
            if (obj.State == TReportState::Changed) {
                const auto scripts = Session.RowScripts(k, row);
                obj.Lines = ReportLines(scripts.first, scripts.second, o.chkIgnoreCase, o.chkIgnoreDelimiters);
                for (const TReportLine& l : obj.Lines) {
                    // An add row has text only on the right, so it counts toward DestLines, and a
                    // delete row counts toward SourceLines; each bool adds 0 or 1.
                    obj.DestLines += l.Kind == TDiffRowKind::rkAdd;
                    obj.SourceLines += l.Kind == TDiffRowKind::rkDelete;
                    obj.ChangedLines += l.Kind == TDiffRowKind::rkModify;
                }
            }
            r.Objects.push_back(std::move(obj));
        }
    }
    return r;
}

// Must run after BuildReport, because it only marks objects that are already in the report.
void AddRun(TReport& Report, const TRunReport& Run) {
    Report.Run = Run;
    // A loss report already present is kept, so the run's Loss is used only when the report has
    // none.
    if (!Report.Loss) Report.Loss = Run.Loss;
    // Each failure marks every object of its kind whose source or destination name matches, so one
    // failure can mark several objects, and a later failure for the same object overwrites Error.
    for (const TEntryFailure& f : Run.Failed)
        for (TReportObject& o : Report.Objects)
            if (o.Kind == f.Kind && (o.Source == f.Name || o.Dest == f.Name)) {
                o.Failed = true;
                o.Error = f.ServerError;
            }
}

// Matching is case-sensitive; ReportFormatOfFile lowercases the extension before it calls this.
std::optional<TReportFormat> ReportFormatOfName(const std::string& Name) {
    if (Name == "html") return TReportFormat::Html;
    if (Name == "md" || Name == "markdown") return TReportFormat::Markdown;
    if (Name == "junit" || Name == "xml") return TReportFormat::JUnit;
    return std::nullopt;
}

std::optional<TReportFormat> ReportFormatOfFile(const std::string& FileName) {
    const size_t dot = FileName.rfind('.');
    // A dot followed by a later slash belongs to a directory, so "dir.v1/report" has no extension;
    // "report." gives an empty extension and so nullopt.
    if (dot == std::string::npos || FileName.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = FileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Because the name lookup is reused, .markdown and .junit also select a format.
    if (ext == "htm") ext = "html";
    return ReportFormatOfName(ext);
}

std::string ReportText(const TReport& Report, TReportFormat Format) {
    switch (Format) {
        case TReportFormat::Html: return ReportHtml(Report);
        case TReportFormat::Markdown: return ReportMarkdown(Report);
        // Markdown is written with its default limit here.
        case TReportFormat::JUnit: return ReportJUnit(Report);
    }
    return "";
}

std::string XmlEscape(std::string_view Text) {
    std::string s;
    s.reserve(Text.size());
    for (char c : Text) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            case '\'': s += "&#39;"; break;
            // Each byte below 0x20 other than tab, LF and CR becomes U+FFFD; bytes 0x80 and above
            // pass through unchanged, so UTF-8 sequences survive.
            default:
                // Control characters are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    s += "&#xFFFD;";
                else
                    s += c;
        }
    }
    return s;
}

}  // namespace qm
