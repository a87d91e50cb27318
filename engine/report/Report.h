#pragma once
// A report of a comparison or a run that a person can read or a CI system can
// parse: built once from what the session knows, written in several formats.
// Holds no password: a connection is its server, database or snapshot file.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diff/CharDiff.h"
#include "diff/DiffRows.h"
#include "engine/session/RunContext.h"

namespace qm {

class TSyncSession;

enum class TReportState { Equal, Changed, OnlyInSource, OnlyInDest, NotCompared };

// "equal", "changed", "only in source", "only in destination", "not compared".
const char* ReportStateWord(TReportState State);

struct TReportConnection {
    std::string Server;
    std::string Database;
    std::string SnapshotFile;  // set when the side is a snapshot file
};

// One row of a side-by-side difference; marks are byte stretches of the texts.
struct TReportLine {
    TDiffRowKind Kind = TDiffRowKind::rkEqual;
    int32_t LeftLine = 0, RightLine = 0;
    std::string Left, Right;
    TCharMarks Marks;
};

struct TReportObject {
    TObjectKind Kind = TObjectKind::okTable;
    std::string Source, Dest;  // empty on the side that lacks it
    TReportState State = TReportState::Equal;
    bool Ticked = false;
    std::vector<TReportLine> Lines;  // changed objects: their scripts side by side
    // Lines only in the source's script, only in the destination's, changed.
    int SourceLines = 0, DestLines = 0, ChangedLines = 0;
    bool Failed = false;  // its entry failed in the run
    std::string Error;    // the server's text of that failure
    const std::string& Name() const { return Source.empty() ? Dest : Source; }
};

struct TReport {
    std::string Command;    // "compare", "script", "sync", "dry run"
    std::string Generated;  // the time the report was made
    TReportConnection Source, Dest;
    std::vector<std::pair<std::string, std::string>> Options;  // what shaped the comparison
    std::vector<TReportObject> Objects;                        // in kind order, then row order
    std::optional<TLossReport> Loss;                           // set when the check ran
    std::optional<TRunReport> Run;                             // set after a run
    // Objects of a kind in a state.
    int Count(TObjectKind Kind, TReportState State) const;
    int Count(TReportState State) const;
};

// The side-by-side rows of two scripts, with the changed characters marked.
std::vector<TReportLine> ReportLines(const std::string& Left, const std::string& Right, bool IgnoreCase,
                                     bool IgnoreBlanks);

// The report of the session's last comparison: its switched-on kinds' rows,
// and for each changed row its two scripts' difference.
TReport BuildReport(TSyncSession& Session, const std::string& Command);
// Marks the objects whose entries failed in Run and keeps the run's outcome.
void AddRun(TReport& Report, const TRunReport& Run);

enum class TReportFormat { Html, Markdown, JUnit };

// The format a file name's extension names (.html/.htm, .md, .xml); nullopt
// for any other.
std::optional<TReportFormat> ReportFormatOfFile(const std::string& FileName);
// "html", "md"/"markdown", "junit"/"xml".
std::optional<TReportFormat> ReportFormatOfName(const std::string& Name);

// GitHub's limit on a comment.
inline constexpr size_t MarkdownLimit = 65536;

std::string ReportHtml(const TReport& Report);
// Cut below Limit characters with a line saying how much was left out.
std::string ReportMarkdown(const TReport& Report, size_t Limit = MarkdownLimit);
std::string ReportJUnit(const TReport& Report);
std::string ReportText(const TReport& Report, TReportFormat Format);

// Text for HTML and XML: & < > " ' as entities.
std::string XmlEscape(std::string_view Text);

}  // namespace qm
