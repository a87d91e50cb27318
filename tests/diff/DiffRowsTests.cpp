#include "diff/DiffRows.h"
#include "diff/HashUnit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CrcTwin.h"

namespace qm {

// Lets gtest print rows in failure messages, found by argument-dependent lookup in qm. Names is
// indexed by the kind's numeric value, so its order must follow the enum's.
void PrintTo(const TDiffRow& Row, std::ostream* Out) {
    static const char* const Names[] = {"equal", "add", "delete", "modify"};
    *Out << Names[static_cast<int>(Row.Kind)] << " " << Row.LeftLine << ":'" << Row.LeftText << "' | " << Row.RightLine
         << ":'" << Row.RightText << "'";
}

namespace {

using Rows = std::vector<TDiffRow>;
constexpr auto Eq = TDiffRowKind::rkEqual;
constexpr auto Add = TDiffRowKind::rkAdd;
constexpr auto Del = TDiffRowKind::rkDelete;
constexpr auto Mod = TDiffRowKind::rkModify;

// The whole path a view takes: split, hash, compare, confirm, lay out.
Rows RowsOf(std::string_view Text1, std::string_view Text2, bool ShowDiffsOnly) {
    const auto Lines1 = SplitLines(Text1);
    const auto Lines2 = SplitLines(Text2);
    TDiff Diff;
    EXPECT_TRUE(CompareLines(Diff, Lines1, Lines2, false, false));
    return BuildDiffRows(Lines1, Lines2, Diff.Diffs(), ShowDiffsOnly);
}

// Each row is written as kind, left text, left line, right text, right line. DiffsOnly is the same
// layout with the equal rows dropped.
TEST(DiffRows, SideBySideCases) {
    struct TCase {
        const char* Text1;
        const char* Text2;
        Rows All;
        Rows DiffsOnly;
    };
    const TCase Cases[] = {
        {"a\nb\nc\n", "a\nb\nc\n", {{Eq, "a", 1, "a", 1}, {Eq, "b", 2, "b", 2}, {Eq, "c", 3, "c", 3}}, {}},
        {"a\nb\n",
         "a\nx\nb\n",
         {{Eq, "a", 1, "a", 1}, {Add, "", 0, "x", 2}, {Eq, "b", 2, "b", 3}},
         {{Add, "", 0, "x", 2}}},
        {"a\nb\nc\n",
         "a\nc\n",
         {{Eq, "a", 1, "a", 1}, {Del, "b", 2, "", 0}, {Eq, "c", 3, "c", 2}},
         {{Del, "b", 2, "", 0}}},
        {"p\nq\nt\n",
         "p\nx\ny\nt\n",
         {{Eq, "p", 1, "p", 1}, {Mod, "q", 2, "x", 2}, {Add, "", 0, "y", 3}, {Eq, "t", 3, "t", 4}},
         {{Mod, "q", 2, "x", 2}, {Add, "", 0, "y", 3}}},
        // Runs of every kind with unchanged lines between them: the skipped
        // lines still count on both sides.
        {"k\na\nb\nm\nc\nn\nd\ne\n",
         "k\nx\nm\ny\nz\nn\n",
         {{Eq, "k", 1, "k", 1},
          {Mod, "a", 2, "x", 2},
          {Del, "b", 3, "", 0},
          {Eq, "m", 4, "m", 3},
          {Mod, "c", 5, "y", 4},
          {Add, "", 0, "z", 5},
          {Eq, "n", 6, "n", 6},
          {Del, "d", 7, "", 0},
          {Del, "e", 8, "", 0}},
         {{Mod, "a", 2, "x", 2},
          {Del, "b", 3, "", 0},
          {Mod, "c", 5, "y", 4},
          {Add, "", 0, "z", 5},
          {Del, "d", 7, "", 0},
          {Del, "e", 8, "", 0}}},
        // One side empty: every row is a change.
        {"", "a\nb\n", {{Add, "", 0, "a", 1}, {Add, "", 0, "b", 2}}, {{Add, "", 0, "a", 1}, {Add, "", 0, "b", 2}}},
        {"a\n", "", {{Del, "a", 1, "", 0}}, {{Del, "a", 1, "", 0}}},
    };
    // Each pair is laid out twice, with and without equal rows, so both modes stay in step for the
    // same records.
    for (const TCase& c : Cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.Text1)) + " vs " +
                     ::testing::PrintToString(std::string(c.Text2)));
        EXPECT_EQ(RowsOf(c.Text1, c.Text2, false), c.All);
        EXPECT_EQ(RowsOf(c.Text1, c.Text2, true), c.DiffsOnly);
    }
}

// Lines1 has two lines and Lines2 has one. In order, the bad lists are: a modify of two left lines
// from index 1; a delete starting at index 2; an add of two right lines; a second modify that
// needs a right line at index 1; and a delete of zero lines.
TEST(DiffRows, RecordsPastTheLinesAreRefused) {
    const std::vector<std::string_view> Lines1 = {"a", "b"};
    const std::vector<std::string_view> Lines2 = {"x"};
    const std::vector<TDiffRec> Cases[] = {
        {{TDiffKind::dkModify, 1, 0, 2}},
        {{TDiffKind::dkDelete, 2, 0, 1}},
        {{TDiffKind::dkAdd, 0, 0, 2}},
        {{TDiffKind::dkModify, 0, 0, 1}, {TDiffKind::dkModify, 1, 1, 1}},
        {{TDiffKind::dkDelete, 1, 0, 0}},
        // Unchanged lines left over on the left with none to face them.
        {{TDiffKind::dkAdd, 0, 0, 1}},
    };
    for (const auto& Diffs : Cases) {
        SCOPED_TRACE(::testing::PrintToString(Diffs.size()));
        // BuildDiffRows must throw invalid_argument rather than read outside either vector.
        EXPECT_THROW(BuildDiffRows(Lines1, Lines2, Diffs, false), std::invalid_argument);
    }
    // The same lines with a fitting list lay out.
    const std::vector<TDiffRec> Fits = {{TDiffKind::dkModify, 0, 0, 1}, {TDiffKind::dkDelete, 1, 0, 1}};
    // Modify pairs a with x, and the delete takes b, so every line on both sides is accounted for.
    EXPECT_EQ(BuildDiffRows(Lines1, Lines2, Fits, false), (Rows{{Mod, "a", 1, "x", 1}, {Del, "b", 2, "", 0}}));
}

TEST(DiffRows, LinesWithEqualCrcNeverFaceEachOtherAsEqual) {
    const std::string Line = "\t[Amount] [decimal] (18, 2) NOT NULL ,";
    const std::string Twin = qm::testing::CrcTwin(Line, "\t[Amount] [money] NULL -- ");
    // The premise of the test: both lines must hash alike, or the cases below prove nothing.
    ASSERT_EQ(LineHash(Line, false, false), LineHash(Twin, false, false));
    const std::string_view L = Line, T = Twin;
    struct TCase {
        const char* Name;
        std::vector<std::string_view> Lines1, Lines2;
        // When Expected is empty, only the checks below run: each equal row has identical text,
        // and UnchangedLinesEqual holds.
        Rows Expected;  // empty: only checked for equal rows that differ
    };
    const TCase Cases[] = {
        {"in place of each other", {"h", L, "t"}, {"h", T, "t"}, {{Eq, "h", 1, "h", 1}, {Mod, L, 2, T, 2}, {Eq, "t", 3, "t", 3}}},
        // The hashes alone would match the twin with the line before its copy.
        {"before a true copy", {L, "x"}, {T, L, "x"}, {{Add, "", 0, T, 1}, {Eq, L, 1, L, 2}, {Eq, "x", 2, "x", 3}}},
        {"crossed", {L, "x", "y"}, {"x", "y", T}, {}},
        {"twin and copy crossed", {T, "x", L}, {L, "x", T}, {}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TDiff Diff;
        ASSERT_TRUE(CompareLines(Diff, c.Lines1, c.Lines2, false, false));
        const Rows Got = BuildDiffRows(c.Lines1, c.Lines2, Diff.Diffs(), false);
        if (!c.Expected.empty()) {
            EXPECT_EQ(Got, c.Expected);
        }
        // Equal rows must carry byte-identical text on both sides, whatever the hashes said.
        for (const TDiffRow& Row : Got) {
            if (Row.Kind == Eq) {
                EXPECT_EQ(Row.LeftText, Row.RightText);
            }
        }
        // UnchangedLinesEqual walks the same records and compares the texts of every line they
        // leave unchanged.
        EXPECT_TRUE(UnchangedLinesEqual(c.Lines1, c.Lines2, Diff.Diffs(), false, false));
    }
}

// The first lines differ both in case and by a doubled blank, so they count as equal only when
// both options are set. The modify record covers old and new.
TEST(DiffRows, UnchangedLinesAreComparedUnderTheOptions) {
    const std::vector<std::string_view> Lines1 = {"Select  a", "from t", "old"};
    const std::vector<std::string_view> Lines2 = {"select a", "from t", "new"};
    const std::vector<TDiffRec> Diffs = {{TDiffKind::dkModify, 2, 2, 1}};
    struct TCase {
        bool IgnoreCase, IgnoreBlanks, Equal;
    };
    for (const TCase& c : {TCase{false, false, false}, TCase{true, false, false}, TCase{false, true, false},
                           TCase{true, true, true}}) {
        SCOPED_TRACE("case=" + std::to_string(c.IgnoreCase) + " blanks=" + std::to_string(c.IgnoreBlanks));
        EXPECT_EQ(UnchangedLinesEqual(Lines1, Lines2, Diffs, c.IgnoreCase, c.IgnoreBlanks), c.Equal);
    }
    // A list that leaves lines unfaced is no confirmation.
    EXPECT_FALSE(UnchangedLinesEqual(Lines1, Lines2, {}, true, true));
    // After deleting the left's third line, the right's "new" has nothing left to face, so the
    // list cannot confirm equality.
    const std::vector<TDiffRec> Short = {{TDiffKind::dkDelete, 2, 0, 1}};
    EXPECT_FALSE(UnchangedLinesEqual(Lines1, Lines2, Short, true, true));
}

// CR LF ends a line just as LF does. A lone CR stays inside the line. A final line break adds no
// empty line, while "\n\n" gives two empty lines.
TEST(SplitLines, LineBreaks) {
    struct TCase {
        std::string_view Text;
        std::vector<std::string_view> Lines;
    };
    const TCase Cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\rb\r\n\r\n", {"a\rb", ""}},
        {"a\n\r", {"a", "\r"}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.Text)));
        const auto Lines = SplitLines(c.Text);
        EXPECT_EQ(Lines, c.Lines);
        // HashTextLines must give the same hashes as splitting first and then calling HashLines.
        EXPECT_EQ(HashTextLines(c.Text, true, true), HashLines(Lines, true, true));
        // The overload with an output vector replaces its contents with the split lines, so the
        // stale entry must be gone.
        std::vector<std::string_view> Kept = {"stale"};
        EXPECT_EQ(HashTextLines(c.Text, true, false, Kept), HashLines(Lines, true, false));
        EXPECT_EQ(Kept, c.Lines);
    }
}

}  // namespace
}  // namespace qm
