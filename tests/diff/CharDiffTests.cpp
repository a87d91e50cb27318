/*
 * Checks CharDiff, which marks the differing stretches of two lines on each side, optionally
 * ignoring case or blanks, by printing each side with its marks in brackets and comparing the
 * text. Checks Utf16Ranges, which turns byte stretches of a UTF-8 line into UTF-16 positions, cuts
 * stretches at the end of the line and drops empty ones.
 */
#include "diff/CharDiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// The line with each marked stretch in brackets.
std::string Bracketed(std::string_view Line, const std::vector<TCharRange>& Ranges) {
    std::string Out;
    size_t At = 0;
    // Stretches must come in order, must not overlap and must not be empty; the text between them
    // is copied unchanged and each stretch is wrapped in brackets.
    for (const TCharRange& R : Ranges) {
        EXPECT_GE(static_cast<size_t>(R.Start), At) << "stretches overlap or are out of order";
        EXPECT_GT(R.Length, 0);
        Out.append(Line.substr(At, static_cast<size_t>(R.Start) - At));
        Out += '[';
        Out.append(Line.substr(static_cast<size_t>(R.Start), static_cast<size_t>(R.Length)));
        Out += ']';
        At = static_cast<size_t>(R.Start + R.Length);
    }
    // std::min keeps substr from throwing when the last stretch reaches past the end of the line.
    Out.append(Line.substr(std::min(At, Line.size())));
    return Out;
}

TEST(CharDiff, MarksTheChangedParts) {
    struct TCase {
        const char* Name;
        std::string Line1, Line2;
        bool IgnoreCase, IgnoreBlanks;
        std::string Marked1, Marked2;  // empty: no marks on that side
    };
    const TCase Cases[] = {
        {"changed digits", "\t[Code] [varchar] (50) NULL ,", "\t[Code] [varchar] (20) NULL ,", false, false,
         "\t[Code] [varchar] ([50]) NULL ,", "\t[Code] [varchar] ([20]) NULL ,"},
        {"inserted word", "a b", "a x b", false, false, "", "a [x] b"},
        {"deleted word", "SELECT Id, Name FROM t", "SELECT Id FROM t", false, false, "SELECT Id[, Name] FROM t", ""},
        // Changed words with blanks between them make one stretch.
        {"words joined over blanks", "\t[Total] int NULL", "\t[Total] bigint NOT NULL", false, false,
         "\t[Total] [int] NULL", "\t[Total] [bigint NOT] NULL"},
        {"not over other characters", "\t[Total] [int] NULL", "\t[Total] [bigint] NOT NULL", false, false,
         "\t[Total] [[int]] NULL", "\t[Total] [[bigint]] [NOT] NULL"},
        {"identical", "GO", "GO", false, false, "", ""},
        {"nothing shared", "GO", "END", false, false, "", ""},
        {"little shared", "SELECT a FROM t", "drop view v ;", false, false, "", ""},
        // Only the blanks changed: they are what is marked, unless ignored.
        {"indentation", "\tRETURN @x", "    RETURN @x", false, false, "[\t]RETURN @x", "[    ]RETURN @x"},
        {"blanks ignored", "a  b,c", "a b, d", false, true, "a  b,[c]", "a b, [d]"},
        {"blanks counted", "a  b,c", "a b, d", false, false, "a[  ]b,[c]", "a[ ]b, [d]"},
        {"case folded", "SELECT a FROM t", "select b from t", true, false, "SELECT [a] FROM t", "select [b] from t"},
        {"case counted", "SELECT a FROM t", "select b from t", false, false, "", ""},
        {"equal under the options", "Select  A", "select a", true, true, "", ""},
        {"non-ASCII words", "SET @n = N'Ёжик'", "SET @n = N'Ёлка'", false, false, "SET @n = N'[Ёжик]'",
         "SET @n = N'[Ёлка]'"},
    };
    // A side without marks is compared as "", so the "nothing shared" and "little shared" cases
    // expect no marks on either side even though the lines differ.
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TCharMarks Marks = CharDiff(c.Line1, c.Line2, c.IgnoreCase, c.IgnoreBlanks);
        EXPECT_EQ(Marks.Left.empty() ? "" : Bracketed(c.Line1, Marks.Left), c.Marked1);
        EXPECT_EQ(Marks.Right.empty() ? "" : Bracketed(c.Line2, Marks.Right), c.Marked2);
    }
}

TEST(CharDiff, ByteStretchesBecomeUtf16Positions) {
    // "Ж" is two bytes and one UTF-16 unit, "😀" four bytes and two units.
    const std::string Line = "aЖb😀c";
    // Bytes: a at 0, Ж at 1–2, b at 3, 😀 at 4–7, c at 8. Units: a 0, Ж 1, b 2, 😀 3–4, c 5. The
    // byte stretch {1,7} from Ж through 😀 becomes {1,4}.
    const std::vector<TCharRange> Bytes = {{0, 1}, {1, 2}, {3, 1}, {4, 4}, {8, 1}, {1, 7}};
    const std::vector<TCharRange> Units = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 1}, {1, 4}};
    EXPECT_EQ(Utf16Ranges(Line, Bytes), Units);
    // Stretches past the end are cut to it; empty ones are dropped.
    const std::vector<TCharRange> Outside = {{8, 5}, {9, 2}, {2, 0}};
    // {8,5} starts on c and is cut to {5,1}; {9,2} starts at the end of the line and {2,0} is
    // empty, so both are dropped.
    EXPECT_EQ(Utf16Ranges(Line, Outside), (std::vector<TCharRange>{{5, 1}}));
}

}  // namespace
}  // namespace qm
