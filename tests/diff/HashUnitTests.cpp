/*
 * Checks line hashing and line identity. LineHash is CRC-32 of a line after optional case folding,
 * which also covers Cyrillic and accented Latin letters, and optional removal of spaces and tabs.
 * LinesEqual compares lines under the same options. DistinctLineIds numbers each distinct line of
 * both texts, so lines that share a CRC still get different numbers, which can then go to TDiff
 * and BuildDiffRows.
 */
#include "diff/HashUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/DiffRows.h"
#include "tests/support/CrcTwin.h"

namespace qm {
namespace {

// Empty input hashes to 0, and so does a line of only blanks once blanks are ignored. BufCrc32
// returns 0 for a length of 0 or less, and a shorter length hashes just that prefix.
TEST(HashUnit, IsTheStandardCrc32) {
    // The CRC-32/ISO-HDLC check value.
    EXPECT_EQ(LineHash("123456789", false, false), 0xCBF43926u);
    EXPECT_EQ(BufCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(LineHash("", false, false), 0u);
    EXPECT_EQ(LineHash("", true, true), 0u);
    EXPECT_EQ(LineHash(" \t \t", false, true), 0u);
    EXPECT_EQ(BufCrc32("abc", 0), 0u);
    EXPECT_EQ(BufCrc32("abc", -1), 0u);
    EXPECT_EQ(BufCrc32("abc", 2), LineHash("ab", false, false));
}

// Blanks are removed anywhere in the line, even inside a word, but only space and tab count as
// blanks. Case folding and blank removal work independently.
TEST(HashUnit, OptionsDecideWhichLinesHashAlike) {
    struct TCase {
        std::string Left, Right;
        bool IgnoreCase, IgnoreBlanks;
        bool Alike;
    };
    const TCase Cases[] = {
        {"select a, b", "select a, b", false, false, true},
        {"select a,b", "select  a , b", false, false, false},
        {"select a,b", "select  a , b", false, true, true},
        {"select a,b", " \tselect\ta,b\t ", false, true, true},
        {"sel ect", "select", false, true, true},
        {"select a,b", "select  a , b", true, false, false},
        {"SELECT Name", "select name", false, false, false},
        {"SELECT Name", "select name", true, false, true},
        {"SELECT Name", "select name", false, true, false},
        {"ПРИВЕТ Ёж", "привет ёж", true, false, true},
        {"ПРИВЕТ Ёж", "привет ёж", false, false, false},
        {"ÄÖÜ", "äöü", true, false, true},
        // Blanks other than space and tab stay.
        {"a\vb", "ab", false, true, false},
        {"a\u00A0b", "ab", false, true, false},
        {"Select\t A", "selecta", true, true, true},
        {"Select\t A", "selecta", false, true, false},
        {"Select\t A", "selecta", true, false, false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Left + " | " + c.Right + " case=" + std::to_string(c.IgnoreCase) +
                     " blanks=" + std::to_string(c.IgnoreBlanks));
        EXPECT_EQ(LineHash(c.Left, c.IgnoreCase, c.IgnoreBlanks) == LineHash(c.Right, c.IgnoreCase, c.IgnoreBlanks),
                  c.Alike);
    }
}

TEST(HashUnit, TransformedLineIsWhatIsHashed) {
    // " A b\t" folded and stripped becomes "ab", so its hash equals the plain hash of "ab".
    EXPECT_EQ(LineHash(" A b\t", true, true), LineHash("ab", false, false));
    EXPECT_EQ(LineHash("Ж Я", true, false), LineHash("ж я", false, false));
    // Bytes that are not UTF-8 pass through unchanged.
    EXPECT_EQ(LineHash("A\xFF"
                       "B\xC3",
                       true, false),
              LineHash("a\xFF"
                       "b\xC3",
                       false, false));
}

// Each pair is checked in both argument orders, so LinesEqual must be symmetric.
TEST(HashUnit, LinesEqualFollowsTheOptions) {
    struct TCase {
        std::string Left, Right;
        bool IgnoreCase, IgnoreBlanks;
        bool Equal;
    };
    const TCase Cases[] = {
        {"select a", "select a", false, false, true},   {"select a", "select  a", false, false, false},
        {"select a", "sel ecta\t", false, true, true},  {"select a", "selectb", false, true, false},
        {"select a", "selecta x", false, true, false},  {"SELECT A", "select a", false, false, false},
        {"SELECT A", "select a", true, false, true},    {"SELECT A", "select\ta", true, false, false},
        {"SELECT A", " select\ta", true, true, true},   {"Ёж", "ёЖ", true, false, true},
        {"", " \t ", false, true, true},                {"", " ", false, false, false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Left + " | " + c.Right + " case=" + std::to_string(c.IgnoreCase) +
                     " blanks=" + std::to_string(c.IgnoreBlanks));
        EXPECT_EQ(LinesEqual(c.Left, c.Right, c.IgnoreCase, c.IgnoreBlanks), c.Equal);
        EXPECT_EQ(LinesEqual(c.Right, c.Left, c.IgnoreCase, c.IgnoreBlanks), c.Equal);
        // Equal lines always hash alike.
        if (c.Equal) {
            EXPECT_EQ(LineHash(c.Left, c.IgnoreCase, c.IgnoreBlanks), LineHash(c.Right, c.IgnoreCase, c.IgnoreBlanks));
        }
    }
}

// Numbers are given in order of first appearance, A before B. With only case ignored, B's "select
// a" takes Select a's 1, while "select  A" keeps its doubled blank and gets 3. With both options
// it also becomes 1.
TEST(HashUnit, DistinctLineIdsNumberEachDistinctLine) {
    const std::vector<std::string_view> A = {"GO", "Select a", "", "GO", "select  A"};
    const std::vector<std::string_view> B = {"select a", "GO", "new", "Select a"};
    struct TCase {
        bool IgnoreCase, IgnoreBlanks;
        std::vector<uint32_t> Ids1, Ids2;
    };
    const TCase Cases[] = {
        {false, false, {0, 1, 2, 0, 3}, {4, 0, 5, 1}},
        {true, false, {0, 1, 2, 0, 3}, {1, 0, 4, 1}},
        {false, true, {0, 1, 2, 0, 3}, {4, 0, 5, 1}},
        {true, true, {0, 1, 2, 0, 1}, {1, 0, 3, 1}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE("case=" + std::to_string(c.IgnoreCase) + " blanks=" + std::to_string(c.IgnoreBlanks));
        const TLineIds Ids = DistinctLineIds(A, B, c.IgnoreCase, c.IgnoreBlanks);
        EXPECT_EQ(Ids.Ids1, c.Ids1);
        EXPECT_EQ(Ids.Ids2, c.Ids2);
    }
    const std::vector<uint32_t> TooFew = {1};
    // This overload takes precomputed hashes. TooFew holds one hash for five lines, so the call
    // throws invalid_argument.
    EXPECT_THROW(DistinctLineIds(A, TooFew, B, HashLines(B, false, false), false, false), std::invalid_argument);
}

// Line and Twin differ in text but share a CRC and contain no line break, so each stays one line.
TEST(HashUnit, LinesWithEqualCrcAreStillDifferentLines) {
    const std::string Line = "    [Amount] [decimal] (18, 2) NOT NULL ,";
    const std::string Twin = testing::CrcTwin(Line, "    [Amount] [money] NULL -- ");
    ASSERT_NE(Line, Twin);
    ASSERT_EQ(LineHash(Line, false, false), LineHash(Twin, false, false));
    ASSERT_TRUE(Twin.find('\n') == std::string::npos);

    // One distinct line among many sharing the twin's hash is still told
    // apart, wherever it stands.
    const std::vector<std::string_view> A = {"CREATE TABLE [Orders] (", Line, ")"};
    const std::vector<std::string_view> B = {"CREATE TABLE [Orders] (", Twin, ")", Line};
    const TLineIds Ids = DistinctLineIds(A, B, false, false);
    // Twin gets a new number, 3, while the copy of Line at B's end reuses 1.
    EXPECT_EQ(Ids.Ids1, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Ids.Ids2, (std::vector<uint32_t>{0, 3, 2, 1}));

    // Compared by these numbers, the twin is a changed line, not an equal one.
    TDiff Diff;
    // Only B's first three lines are compared, so Twin faces Line at the second position. With
    // diffs-only rows, that single modify is the whole result.
    ASSERT_TRUE(Diff.CompareHashes(Ids.Ids1, std::span<const uint32_t>(Ids.Ids2).first(3)));
    const std::vector<TDiffRow> Rows =
        BuildDiffRows(A, std::span<const std::string_view>(B).first(3), Diff.Diffs(), true);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0], (TDiffRow{TDiffRowKind::rkModify, Line, 2, Twin, 2}));
}

}  // namespace
}  // namespace qm
