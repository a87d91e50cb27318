// The report's formats: HTML for people, Markdown for a pull-request comment,
// JUnit XML for CI dashboards.
#include <sstream>

#include "engine/report/Report.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/session/LossReport.h"

namespace qm {
namespace {

// Fixes the column order of both summary tables, and the order in which each kind's counts are
// printed.
constexpr TReportState AllStates[] = {TReportState::Equal, TReportState::Changed, TReportState::OnlyInSource,
                                      TReportState::OnlyInDest, TReportState::NotCompared};

const char* OutcomeWord(TRunOutcome Outcome) {
    switch (Outcome) {
        case TRunOutcome::Completed: return "completed";
        case TRunOutcome::SomeFailed: return "some entries failed";
        case TRunOutcome::NotRun: return "nothing ran";
        case TRunOutcome::Declined: return "declined";
        case TRunOutcome::Cancelled: return "cancelled";
        case TRunOutcome::Refused: return "refused";
    }
    return "";
}

// A snapshot path takes precedence; otherwise server and database are joined by " / ", which gives
// just " / " when both are empty.
std::string ConnectionText(const TReportConnection& c) {
    if (!c.SnapshotFile.empty()) return "snapshot " + c.SnapshotFile;
    return c.Server + " / " + c.Database;
}

// Empty() is tested before CheckError, so a check error appears only when Empty() returns false.
std::string LossHeadline(const TLossReport& loss) {
    if (loss.Empty()) return "nothing would be lost";
    if (!loss.CheckError.empty()) return "the check failed: " + loss.CheckError;
    int64_t rows = 0;
    // The row total is a sum over lost columns, not a count of distinct rows: two tables whose
    // columns lose 3 and 4 rows give "2 table(s) lose values in 7 row(s), ...".
    for (const TTableLoss& t : loss.Tables)
        for (const TColumnLoss& c : t.Columns) rows += c.Rows;
    return std::to_string(loss.Tables.size()) + " table(s) lose values in " + std::to_string(rows) + " row(s), " +
           std::to_string(loss.Dropped.size()) + " object(s) dropped, " + std::to_string(loss.Permissions.size()) +
           " permission(s) not kept, " + std::to_string(loss.Types.size()) + " type(s) missing";
}

std::string KindsWord(TObjectKind k) {
    return KindWord(k) + "s";
}

// "2 lines changed, 1 only in source, 0 only in destination".
std::string LinesText(const TReportObject& o) {
    // Only the changed count switches between "line" and "lines"; the other two counts have no
    // noun.
    return std::to_string(o.ChangedLines) + (o.ChangedLines == 1 ? " line" : " lines") + " changed, " +
           std::to_string(o.SourceLines) + " only in source, " + std::to_string(o.DestLines) + " only in destination";
}

std::string ObjectName(const TReportObject& o) {
    // Both names are shown only when both sides exist and differ; otherwise Name() gives whichever
    // side is present.
    if (!o.Source.empty() && !o.Dest.empty() && o.Source != o.Dest) return o.Source + " \xE2\x86\x92 " + o.Dest;
    return o.Name();
}

// A line with its marked stretches in <mark>.
std::string MarkedHtml(const std::string& text, const std::vector<TCharRange>& marks) {
    // Marks are clamped to the text's size and handled in the order given; a mark that starts
    // before the previous one ended is skipped whole. For "abcdef" with marks (1,2) and (2,3), the
    // first gives a<mark>bc</mark> and sets at to 3, the second starts at 2 and is skipped, and
    // "def" follows. Each piece is escaped on its own, so a mark never splits an entity.
    std::string s;
    size_t at = 0;
    for (const TCharRange& m : marks) {
        const size_t start = std::min(text.size(), static_cast<size_t>(m.Start));
        const size_t end = std::min(text.size(), start + static_cast<size_t>(m.Length));
        if (start < at) continue;
        s += XmlEscape(std::string_view(text).substr(at, start - at));
        s += "<mark>" + XmlEscape(std::string_view(text).substr(start, end - start)) + "</mark>";
        at = end;
    }
    return s + XmlEscape(std::string_view(text).substr(at));
}

// Class names here must match the ones the writer emits: state words with spaces turned into
// dashes, plus "failed"; add/del/mod/eq for diff rows; and ll/rl for line-number cells, l/r for
// text cells.
const char* HtmlStyle = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#eee}.n{text-align:right}
tr.changed td.s{background:#fff3cd}tr.only-in-source td.s{background:#d4edda}tr.only-in-destination td.s{background:#f8d7da}
tr.failed td{background:#f8d7da}
table.d{font-family:monospace;font-size:12px;width:100%;table-layout:fixed}
table.d td{border:none;white-space:pre-wrap;word-break:break-all}table.d td.ln{width:3em;color:#888;text-align:right}
tr.add td.r,tr.add td.rl{background:#d4edda}tr.del td.l,tr.del td.ll{background:#f8d7da}
tr.mod td{background:#fff3cd}mark{background:#f0ad4e}
pre{background:#f6f6f6;padding:.5em;white-space:pre-wrap}
details{margin:.3em 0}summary{cursor:pointer}
@media print{details{page-break-inside:avoid}}
)";

}  // namespace

std::string ReportHtml(const TReport& r) {
    std::ostringstream h;
    const std::string title = "Quillmere " + r.Command + " report";
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << XmlEscape(title)
      << "</title>\n<style>\n"
      << HtmlStyle << "</style>\n</head>\n<body>\n";
    h << "<h1>" << XmlEscape(title) << "</h1>\n";
    h << "<table id=\"connections\">\n<tr><th>Source</th><td>" << XmlEscape(ConnectionText(r.Source))
      << "</td></tr>\n<tr><th>Destination</th><td>" << XmlEscape(ConnectionText(r.Dest))
      << "</td></tr>\n<tr><th>Generated</th><td class=\"generated\">" << XmlEscape(r.Generated)
      << "</td></tr>\n</table>\n";

    h << "<h2>Summary</h2>\n<table id=\"summary\">\n<tr><th>Kind</th>";
    for (TReportState s : AllStates) h << "<th>" << ReportStateWord(s) << "</th>";
    h << "</tr>\n";
    // A kind with no objects gets no summary row.
    for (TObjectKind k : AllObjectKinds) {
        bool any = false;
        for (const TReportObject& o : r.Objects) any = any || o.Kind == k;
        if (!any) continue;
        h << "<tr><td>" << KindsWord(k) << "</td>";
        for (TReportState s : AllStates) h << "<td class=\"n\">" << r.Count(k, s) << "</td>";
        h << "</tr>\n";
    }
    h << "</table>\n";
    if (r.Loss) h << "<p id=\"loss-headline\">Loss check: " << XmlEscape(LossHeadline(*r.Loss)) << "</p>\n";
    if (r.Run)
        h << "<p id=\"outcome\">Outcome: " << OutcomeWord(r.Run->Outcome) << ", " << r.Run->RanCount()
          << " entries ran, " << r.Run->Failed.size() << " failed</p>\n";

    h << "<h2>Objects</h2>\n<table id=\"objects\">\n<tr><th>Kind</th><th>Source</th><th>Destination</th><th>State</th>"
         "<th>Ticked</th></tr>\n";
    for (const TReportObject& o : r.Objects) {
        // "only in destination" becomes "only-in-destination", matching the selectors in
        // HtmlStyle; a failed object gets a second class.
        std::string cls = ReportStateWord(o.State);
        for (char& c : cls)
            if (c == ' ') c = '-';
        if (o.Failed) cls += " failed";
        h << "<tr class=\"" << cls << "\"><td>" << KindWord(o.Kind) << "</td><td>" << XmlEscape(o.Source)
          << "</td><td>" << XmlEscape(o.Dest) << "</td><td class=\"s\">" << ReportStateWord(o.State)
          << (o.Failed ? ", failed" : "") << "</td><td>" << (o.Ticked ? "yes" : "no") << "</td></tr>\n";
    }
    h << "</table>\n";

    // The Differences heading is written once, just before the first changed object, and only if
    // there is one.
    bool anyChanged = false;
    for (const TReportObject& o : r.Objects) {
        if (o.State != TReportState::Changed) continue;
        if (!anyChanged) h << "<h2>Differences</h2>\n";
        anyChanged = true;
        h << "<details class=\"diff\"><summary>" << KindWord(o.Kind) << " " << XmlEscape(ObjectName(o)) << " ("
          << LinesText(o) << ")</summary>\n<table class=\"d\">\n";
        for (const TReportLine& l : o.Lines) {
            const char* cls = l.Kind == TDiffRowKind::rkAdd      ? "add"
                              : l.Kind == TDiffRowKind::rkDelete ? "del"
                              : l.Kind == TDiffRowKind::rkModify ? "mod"
                                                                 : "eq";
            h << "<tr class=\"" << cls << "\"><td class=\"ln ll\">";
            // A zero line number means the row has no line on that side, so that cell stays empty.
            if (l.LeftLine) h << l.LeftLine;
            h << "</td><td class=\"l\">" << MarkedHtml(l.Left, l.Marks.Left) << "</td><td class=\"ln rl\">";
            if (l.RightLine) h << l.RightLine;
            h << "</td><td class=\"r\">" << MarkedHtml(l.Right, l.Marks.Right) << "</td></tr>\n";
        }
        h << "</table></details>\n";
    }

    // The loss section appears only when the check found something, while the headline above
    // appears whenever a check ran.
    if (r.Loss && !r.Loss->Empty())
        h << "<h2>Loss report</h2>\n<pre id=\"loss\">" << XmlEscape(LossReportText(*r.Loss)) << "</pre>\n";
    if (r.Run && !r.Run->Failed.empty()) {
        h << "<h2>Failed entries</h2>\n<table id=\"failures\">\n<tr><th>Kind</th><th>Name</th><th>Server's "
             "message</th></tr>\n";
        for (const TEntryFailure& f : r.Run->Failed)
            h << "<tr><td>" << KindWord(f.Kind) << "</td><td>" << XmlEscape(f.Name) << "</td><td>"
              << XmlEscape(f.ServerError) << "</td></tr>\n";
        h << "</table>\n";
    }
    if (!r.Options.empty()) {
        h << "<h2>Options</h2>\n<table id=\"options\">\n";
        for (const auto& [name, value] : r.Options)
            h << "<tr><th>" << XmlEscape(name) << "</th><td>" << XmlEscape(value) << "</td></tr>\n";
        h << "</table>\n";
    }
    h << "</body>\n</html>\n";
    return h.str();
}

namespace {

// A table cell: no line breaks, and nothing Markdown or HTML would read.
std::string MdCell(const std::string& text) {
    // Line breaks become spaces so the text stays on its table row; < > & become entities, and
    // Markdown punctuation is backslash-escaped, so "a|b_c" becomes "a\|b\_c".
    std::string s;
    for (char c : text) {
        switch (c) {
            case '\n':
            case '\r': s += ' '; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '&': s += "&amp;"; break;
            case '|':
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            // The comma operator appends the backslash and then the character itself.
            case ']': s += '\\', s += c; break;
            default: s += c;
        }
    }
    return s;
}

}  // namespace

std::string ReportMarkdown(const TReport& r, size_t Limit) {
    std::ostringstream m;
    m << "## Quillmere " << r.Command << " report\n\n";
    // The two spaces before the newline make a Markdown line break between Source and Destination.
    m << "Source: " << MdCell(ConnectionText(r.Source)) << "  \nDestination: " << MdCell(ConnectionText(r.Dest))
      << "\n\n| Kind |";
    for (TReportState s : AllStates) m << " " << ReportStateWord(s) << " |";
    m << "\n| --- |";
    // One right-aligned column marker per entry of AllStates, so the header and count columns stay
    // in step.
    for (size_t i = 0; i < std::size(AllStates); ++i) m << " ---: |";
    m << "\n";
    for (TObjectKind k : AllObjectKinds) {
        bool any = false;
        for (const TReportObject& o : r.Objects) any = any || o.Kind == k;
        if (!any) continue;
        m << "| " << KindsWord(k) << " |";
        for (TReportState s : AllStates) m << " " << r.Count(k, s) << " |";
        m << "\n";
    }
    if (r.Run)
        m << "\n**Outcome:** " << OutcomeWord(r.Run->Outcome) << ", " << r.Run->RanCount() << " entries ran, "
          << r.Run->Failed.size() << " failed\n";
    if (r.Loss) m << "\n**Loss check:** " << MdCell(LossHeadline(*r.Loss)) << "\n";

    std::ostringstream rows;
    for (const TReportObject& o : r.Objects) {
        // Equal and NotCompared objects are left out of this table even when Failed is set.
        if (o.State == TReportState::Equal || o.State == TReportState::NotCompared) continue;
        rows << "| " << KindWord(o.Kind) << " | " << MdCell(ObjectName(o)) << " | " << ReportStateWord(o.State)
             << " | " << (o.Ticked ? "yes" : "no") << " | ";
        if (o.State == TReportState::Changed) rows << LinesText(o);
        if (o.Failed) rows << " **failed:** " << MdCell(o.Error);
        rows << " |\n";
    }
    // The table and its heading are written only when at least one object got a row.
    if (!rows.str().empty())
        m << "\n### Objects that differ\n\n| Kind | Object | State | Ticked | Difference |\n| --- | --- | --- | --- | "
             "--- |\n"
          << rows.str();
    if (r.Loss && !r.Loss->Empty()) m << "\n### Loss report\n\n```\n" << LossReportText(*r.Loss) << "```\n";
    if (r.Run && !r.Run->Failed.empty()) {
        m << "\n### Failed entries\n\n";
        for (const TEntryFailure& f : r.Run->Failed)
            m << "- " << KindWord(f.Kind) << " " << MdCell(f.Name) << ": " << MdCell(f.ServerError) << "\n";
    }
    std::string text = m.str();
    // The limit is compared against the byte size of the text.
    if (text.size() <= Limit) return text;
    // Cut at a line end so the note fits, and leave no code block open.
    auto note = [&text](size_t kept) {
        return "\n*The report was cut here: " + std::to_string(text.size() - kept) +
               " more characters were left out; the full report is in the HTML or JSON output.*\n";
    };
    // Reserves 200 bytes for the note and a closing fence, then backs up to the last newline at or
    // before that point so only whole lines are kept. With Limit 65536 the search starts at 65336;
    // a newline at 65300 keeps 65301 bytes. A limit of 200 or less searches from 0.
    size_t keep = Limit > 200 ? Limit - 200 : 0;
    keep = text.rfind('\n', keep);
    // When no newline is found, nothing of the report is kept and only the note is returned.
    keep = keep == std::string::npos ? 0 : keep + 1;
    std::string head = text.substr(0, keep);
    size_t fences = 0;
    // An odd count of ``` means the cut fell inside a code block, so a fence is added before the
    // note.
    for (size_t at = head.find("```"); at != std::string::npos; at = head.find("```", at + 3)) ++fences;
    if (fences % 2) head += "```\n";
    // The note counts the bytes dropped from the full text and does not include the fence that was
    // added.
    return head + note(keep);
}

std::string ReportJUnit(const TReport& r) {
    std::ostringstream x;
    int tests = 0, failures = 0;
    // An object fails when its entry failed in the run, or when it is changed or present on one
    // side only; equal and not-compared objects pass unless their entry failed.
    auto fails = [](const TReportObject& o) {
        return o.Failed || (o.State != TReportState::Equal && o.State != TReportState::NotCompared);
    };
    for (const TReportObject& o : r.Objects) {
        ++tests;
        failures += fails(o);
    }
    // Every object counts as one test; errors is always 0.
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"quillmere " << XmlEscape(r.Command)
      << "\" tests=\"" << tests << "\" failures=\"" << failures << "\" errors=\"0\">\n";
    // One testsuite per kind that has objects; empty kinds are skipped, so suite totals add up to
    // the top-level totals.
    for (TObjectKind k : AllObjectKinds) {
        int kt = 0, kf = 0;
        for (const TReportObject& o : r.Objects)
            if (o.Kind == k) ++kt, kf += fails(o);
        if (!kt) continue;
        x << "  <testsuite name=\"" << KindsWord(k) << "\" tests=\"" << kt << "\" failures=\"" << kf
          << "\" errors=\"0\" skipped=\"0\">\n";
        for (const TReportObject& o : r.Objects) {
            if (o.Kind != k) continue;
            x << "    <testcase classname=\"" << KindsWord(k) << "\" name=\"" << XmlEscape(ObjectName(o)) << "\"";
            // A passing object is written as a self-closed testcase with no failure child.
            if (!fails(o)) {
                x << "/>\n";
                continue;
            }
            std::string message, type;
            // A run failure takes precedence over the state: its type is "failed" and its message
            // is the server's text.
            if (o.Failed) {
                type = "failed";
                message = o.Error;
            } else {
                type = ReportStateWord(o.State);
                message = type;
                if (o.State == TReportState::Changed) message += ": " + LinesText(o);
            }
            x << ">\n      <failure message=\"" << XmlEscape(message) << "\" type=\"" << XmlEscape(type) << "\"/>\n"
              << "    </testcase>\n";
        }
        x << "  </testsuite>\n";
    }
    x << "</testsuites>\n";
    return x.str();
}

}  // namespace qm
