/*
 * Checks TDiff, which compares two sequences of line hashes and keeps a list of TDiffRec records
 * (kind, Pos1, Pos2, Count) in text order. Fixed cases pin down the exact records. Random pairs
 * are checked by replaying the records on A and comparing the number of edited lines with the
 * bound set by the longest common subsequence. Further tests cover the diagonal limit, index
 * checks in GetDiff, reuse of one TDiff, the MessagePump callback, refused reentry, exceptions
 * thrown from the pump, and progress reports throttled through an injected clock.
 */
#include "diff/DiffUnit.h"
#include "diff/HashUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm {

// Prints a record as (kind, Pos1, Pos2, Count) in failure messages. Names is indexed by the kind's
// numeric value, so its order must follow the enum's.
void PrintTo(const TDiffRec& Rec, std::ostream* Out) {
    static const char* const Names[] = {"dkAdd", "dkDelete", "dkModify"};
    *Out << "(" << Names[static_cast<int>(Rec.Kind)] << ", " << Rec.Pos1 << ", " << Rec.Pos2 << ", " << Rec.Count
         << ")";
}

namespace {

using Hashes = std::vector<uint32_t>;
using Records = std::vector<TDiffRec>;

constexpr auto Add = TDiffKind::dkAdd;
constexpr auto Del = TDiffKind::dkDelete;
constexpr auto Mod = TDiffKind::dkModify;

// "a b c" -> one hash per letter.
Hashes Letters(const std::string& Text) {
    Hashes Result;
    std::istringstream In(Text);
    std::string Word;
    while (In >> Word) Result.push_back(static_cast<uint32_t>(Word[0]));
    return Result;
}

// Reads the list through DiffCount and GetDiff by index, which exercises the indexed path rather
// than Diffs().
Records ListOf(const TDiff& Diff) {
    Records Result(static_cast<size_t>(Diff.DiffCount()));
    for (int32_t i = 0; i < Diff.DiffCount(); ++i) Diff.GetDiff(i, Result[static_cast<size_t>(i)]);
    return Result;
}

bool Compare(TDiff& Diff, const Hashes& A, const Hashes& B) {
    return Diff.CompareHashes(A, B);
}

// Longest common subsequence by dynamic programming, keeping only two rows. Row[0] is never
// written, so it stays 0 after each swap. Example: A = a b and B = b c give 1.
int LcsLength(const Hashes& A, const Hashes& B) {
    std::vector<int> Prev(B.size() + 1, 0), Row(B.size() + 1, 0);
    for (size_t i = 1; i <= A.size(); ++i) {
        for (size_t j = 1; j <= B.size(); ++j)
            Row[j] = A[i - 1] == B[j - 1] ? Prev[j - 1] + 1 : std::max(Prev[j], Row[j - 1]);
        std::swap(Prev, Row);
    }
    return Prev[B.size()];
}

// Applies the records to A the way a display walks them, checking along the
// way that they are well formed and in text order. Returns the number of
// deleted plus inserted lines (a modified line counts as one of each).
int ApplyRecords(const Hashes& A, const Hashes& B, const Records& List) {
    Hashes Out;
    size_t Next = 0;  // first A line not yet placed
    int Edited = 0;
    for (const TDiffRec& r : List) {
        EXPECT_GE(r.Count, 1);
        EXPECT_GE(r.Pos1, static_cast<int32_t>(Next)) << "records out of text order";
        // Rejects a malformed record before any iterator arithmetic, so a bad list ends as a
        // failure instead of a read past A.
        if (r.Count < 1 || r.Pos1 < static_cast<int32_t>(Next) || static_cast<size_t>(r.Pos1) > A.size()) return -1;
        Out.insert(Out.end(), A.begin() + static_cast<std::ptrdiff_t>(Next), A.begin() + r.Pos1);
        Next = static_cast<size_t>(r.Pos1);
        if (r.Kind == Del) {
            EXPECT_EQ(r.Pos2, 0);
        } else {
            // Pos2 must be the B line that comes next.
            EXPECT_EQ(r.Pos2, static_cast<int32_t>(Out.size()));
            if (static_cast<size_t>(r.Pos2) + static_cast<size_t>(r.Count) > B.size()) return -1;
            Out.insert(Out.end(), B.begin() + r.Pos2, B.begin() + r.Pos2 + r.Count);
        }
        if (r.Kind != Add) {
            Next += static_cast<size_t>(r.Count);
            if (Next > A.size()) return -1;
        }
        // A modified line counts as one deletion plus one insertion, which matches the length
        // formula in CheckShortestScript.
        Edited += r.Kind == Mod ? 2 * r.Count : r.Count;
    }
    // Lines of A after the last record are unchanged and close the rebuilt text.
    Out.insert(Out.end(), A.begin() + static_cast<std::ptrdiff_t>(Next), A.end());
    EXPECT_EQ(Out, B) << "applying the records to A does not give B";
    return Edited;
}

// Runs are complete: no record simply continues the one before it, and no
// insertion is followed by an unpaired deletion at the same place.
void ExpectRunsFolded(const Records& List) {
    for (size_t i = 1; i < List.size(); ++i) {
        const TDiffRec& p = List[i - 1];
        const TDiffRec& q = List[i];
        bool Continues = false;
        if (p.Kind == q.Kind && p.Kind == Add)
            Continues = p.Pos1 == q.Pos1 && p.Pos2 + p.Count == q.Pos2;
        else if (p.Kind == q.Kind && p.Kind == Del)
            Continues = p.Pos1 + p.Count == q.Pos1;
        else if (p.Kind == q.Kind)
            Continues = p.Pos1 + p.Count == q.Pos1 && p.Pos2 + p.Count == q.Pos2;
        else if (p.Kind == Add && q.Kind == Del)
            Continues = p.Pos1 == q.Pos1;
        EXPECT_FALSE(Continues) << "records " << i - 1 << " and " << i << " should be one run";
    }
}

// The expected lists show that a modify covers as many lines as the two sides share, and the extra
// lines follow as one add or delete. For adds, Pos1 is the A line that the insertion goes before.
TEST(DiffUnit, RecordsFollowTheEditRules) {
    struct TCase {
        const char* A;
        const char* B;
        Records Expected;
    };
    const TCase Cases[] = {
        {"", "", {}},
        {"a b c", "a b c", {}},
        {"", "a b", {{Add, 0, 0, 2}}},
        {"a b", "", {{Del, 0, 0, 2}}},
        {"a", "b", {{Mod, 0, 0, 1}}},
        {"a", "b c", {{Mod, 0, 0, 1}, {Add, 1, 1, 1}}},
        {"a b", "c", {{Mod, 0, 0, 1}, {Del, 1, 0, 1}}},
        {"p q r s t", "p x y z t", {{Mod, 1, 1, 3}}},
        {"p q r s t", "p x t", {{Mod, 1, 1, 1}, {Del, 2, 0, 2}}},
        {"p r t", "p x y z t", {{Mod, 1, 1, 1}, {Add, 2, 2, 2}}},
        {"a b c a b b a", "c b a b a c", {{Mod, 0, 0, 1}, {Del, 2, 0, 1}, {Del, 5, 0, 1}, {Add, 7, 5, 1}}},
        // Deletions followed by insertions after the deleted lines stay apart.
        {"a b", "b c", {{Del, 0, 0, 1}, {Add, 2, 1, 1}}},
        {"a x b", "a b", {{Del, 1, 0, 1}}},
        {"a b", "a x y b", {{Add, 1, 1, 2}}},
    };
    // One TDiff serves every case, so each comparison must fully replace the list left by the one
    // before.
    TDiff Diff;
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::string("A = ") + c.A + ", B = " + c.B);
        const Hashes A = Letters(c.A), B = Letters(c.B);
        ASSERT_TRUE(Compare(Diff, A, B));
        EXPECT_EQ(ListOf(Diff), c.Expected);
    }
}

// Every result must turn A into B with as few edited lines as the longest
// common subsequence allows.
void CheckShortestScript(TDiff& Diff, const Hashes& A, const Hashes& B) {
    ASSERT_TRUE(Compare(Diff, A, B));
    const Records List = ListOf(Diff);
    const int Edited = ApplyRecords(A, B, List);
    const int Shortest = static_cast<int>(A.size() + B.size()) - 2 * LcsLength(A, B);
    EXPECT_EQ(Edited, Shortest);
    ExpectRunsFolded(List);
}

// Values fall in 0 .. Alphabet - 1, so Alphabet must be at least 1.
Hashes RandomLines(std::mt19937& Rng, size_t Count, uint32_t Alphabet) {
    std::uniform_int_distribution<uint32_t> Pick(0, Alphabet - 1);
    Hashes Result(Count);
    for (auto& h : Result) h = Pick(Rng);
    return Result;
}

// A copy of A with a few lines replaced, inserted and deleted.
Hashes Edit(std::mt19937& Rng, Hashes Text, int Edits, uint32_t Alphabet) {
    std::uniform_int_distribution<uint32_t> Pick(0, Alphabet - 1);
    for (int e = 0; e < Edits; ++e) {
        const auto Where = std::uniform_int_distribution<size_t>(0, Text.size())(Rng);
        switch (Rng() % 3) {
            case 0: Text.insert(Text.begin() + static_cast<std::ptrdiff_t>(Where), Pick(Rng)); break;
            case 1:
                if (Where < Text.size()) Text.erase(Text.begin() + static_cast<std::ptrdiff_t>(Where));
                break;
            default:
                if (Where < Text.size()) Text[Where] = Pick(Rng);
                break;
        }
    }
    return Text;
}

// Alphabets of 2 to 6 values make many equal lines and so many ties between scripts. Even rounds
// pair unrelated texts, odd rounds an edited copy. The loop stops at the first failing round.
TEST(DiffUnit, SmallRandomPairsGetAShortestScript) {
    std::mt19937 Rng(20240611);
    TDiff Diff;
    for (int Round = 0; Round < 6000; ++Round) {
        const uint32_t Alphabet = 2 + Rng() % 5;
        const Hashes A = RandomLines(Rng, Rng() % 25, Alphabet);
        const Hashes B = Round % 2 == 0 ? RandomLines(Rng, Rng() % 25, Alphabet)
                                        : Edit(Rng, A, 1 + static_cast<int>(Rng() % 6), Alphabet);
        SCOPED_TRACE("round " + std::to_string(Round));
        CheckShortestScript(Diff, A, B);
        if (HasFailure()) break;
    }
}

// 1500 mostly distinct lines, with every 7th to 11th one set to 0, 1 or 2. B gets 5 to 64 random
// edits.
TEST(DiffUnit, LongTextsWithScatteredChangesGetAShortestScript) {
    std::mt19937 Rng(7);
    TDiff Diff;
    for (int Round = 0; Round < 12; ++Round) {
        // Mostly distinct lines with some frequent ones, like blank lines and GO.
        Hashes A = RandomLines(Rng, 1500, 100000);
        for (size_t i = 0; i < A.size(); i += 7 + Rng() % 5) A[i] = Rng() % 3;
        const Hashes B = Edit(Rng, A, 5 + static_cast<int>(Rng() % 60), 100000);
        SCOPED_TRACE("round " + std::to_string(Round));
        CheckShortestScript(Diff, A, B);
    }
}

// TDiff sees only hashes, so two colliding lines count as equal. Keeping them apart is up to the
// hashes the caller passes in, as DistinctLineIds does.
TEST(DiffUnit, LinesWithEqualHashesCountAsEqual) {
    // A known CRC-32 collision.
    const uint32_t h1 = LineHash("plumless", false, false);
    const uint32_t h2 = LineHash("buckeroo", false, false);
    ASSERT_EQ(h1, h2);
    TDiff Diff;
    const Hashes A = {1, h1, 3}, B = {1, h2, 3};
    ASSERT_TRUE(Compare(Diff, A, B));
    EXPECT_EQ(Diff.DiffCount(), 0);
}

TEST(DiffUnit, IgnoreOptionsReachTheComparison) {
    const std::vector<std::string> Left = {"CREATE TABLE t (", "  id int,", "  Name varchar(10)", ")"};
    const std::vector<std::string> Right = {"create table t (", "\tid int,", "  name  varchar(10)", ")"};
    struct TCase {
        bool IgnoreCase, IgnoreBlanks;
        Records Expected;
    };
    const TCase Cases[] = {
        {false, false, {{Mod, 0, 0, 3}}},
        {true, false, {{Mod, 1, 1, 2}}},
        {false, true, {{Mod, 0, 0, 1}, {Mod, 2, 2, 1}}},
        {true, true, {}},
    };
    TDiff Diff;
    for (const TCase& c : Cases) {
        SCOPED_TRACE("case=" + std::to_string(c.IgnoreCase) + " blanks=" + std::to_string(c.IgnoreBlanks));
        Hashes A, B;
        for (const auto& Line : Left) A.push_back(LineHash(Line, c.IgnoreCase, c.IgnoreBlanks));
        for (const auto& Line : Right) B.push_back(LineHash(Line, c.IgnoreCase, c.IgnoreBlanks));
        ASSERT_TRUE(Compare(Diff, A, B));
        EXPECT_EQ(ListOf(Diff), c.Expected);
    }
}

// Valid indexes run from 0 to DiffCount() - 1. Anything outside, including index 0 of an empty
// list, throws out_of_range.
TEST(DiffUnit, GetDiffRejectsIndexOutsideTheList) {
    TDiff Diff;
    ASSERT_TRUE(Compare(Diff, Letters("a b"), Letters("c")));
    ASSERT_EQ(Diff.DiffCount(), 2);
    TDiffRec Rec;
    EXPECT_NO_THROW(Diff.GetDiff(1, Rec));
    EXPECT_EQ(Rec, (TDiffRec{Del, 1, 0, 1}));
    EXPECT_THROW(Diff.GetDiff(2, Rec), std::out_of_range);
    EXPECT_THROW(Diff.GetDiff(-1, Rec), std::out_of_range);
    ASSERT_TRUE(Compare(Diff, Letters("a"), Letters("a")));
    EXPECT_THROW(Diff.GetDiff(0, Rec), std::out_of_range);
}

TEST(DiffUnit, NewComparisonReplacesThePreviousList) {
    TDiff Diff;
    ASSERT_TRUE(Compare(Diff, Letters("a b c"), Letters("x y z q")));
    ASSERT_TRUE(Compare(Diff, Letters("a"), Letters("b")));
    EXPECT_EQ(ListOf(Diff), (Records{{Mod, 0, 0, 1}}));
}

TEST(DiffUnit, EmptyTextNeedsNoStorage) {
    TDiff Diff;
    const Hashes A = Letters("a b");
    ASSERT_TRUE(Compare(Diff, A, Letters("c")));
    ASSERT_TRUE(Diff.CompareHashes({}, A));
    EXPECT_EQ(ListOf(Diff), (Records{{Add, 0, 0, 2}}));
    ASSERT_TRUE(Diff.CompareHashes(A, {}));
    EXPECT_EQ(ListOf(Diff), (Records{{Del, 0, 0, 2}}));
    // The list is also readable as a span.
    EXPECT_EQ(Records(Diff.Diffs().begin(), Diff.Diffs().end()), (Records{{Del, 0, 0, 2}}));
}

TEST(DiffUnit, TooManyLinesForTheDiagonalLimitFailCleanly) {
    // More than 0xFFFFF lines against one: the length difference has no slot
    // in the search vectors.
    const Hashes A(1100000, 1), B = {2};
    TDiff Diff;
    ASSERT_TRUE(Compare(Diff, Letters("a"), Letters("b")));
    // Failure returns false and leaves an empty list rather than the record from the comparison
    // before.
    EXPECT_FALSE(Compare(Diff, A, B));
    EXPECT_EQ(Diff.DiffCount(), 0);
    // A large difference that fits is still found.
    const Hashes C(1100000, 1);
    Hashes D = C;
    D[500000] = 2;
    ASSERT_TRUE(Compare(Diff, C, D));
    EXPECT_EQ(ListOf(Diff), (Records{{Mod, 500000, 500000, 1}}));
}

// A fresh TDiff per case counts MessagePump calls during one comparison. The expected counts are
// given by the cases.
TEST(DiffUnit, MessagePumpRunsOncePerStage) {
    struct TCase {
        const char* A;
        const char* B;
        int Stages;
    };
    const TCase Cases[] = {
        {"a b", "a b", 0},  // nothing to search
        {"a", "", 0},       // one side empty after stripping
        {"a", "b", 1},
        {"a b c", "x y z", 3},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::string(c.A) + " | " + c.B);
        TDiff Diff;
        int Calls = 0;
        Diff.MessagePump = [&Calls] {
            ++Calls;
        };
        ASSERT_TRUE(Compare(Diff, Letters(c.A), Letters(c.B)));
        EXPECT_EQ(Calls, c.Stages);
    }
}

// The nested comparison started from inside the pump must return false, and the outer comparison
// must still finish with its own records.
TEST(DiffUnit, ComparisonStartedFromThePumpIsRefused) {
    TDiff Diff;
    const Hashes Inner1 = Letters("a"), Inner2 = Letters("b");
    int Refused = 0;
    Diff.MessagePump = [&] {
        if (!Compare(Diff, Inner1, Inner2)) ++Refused;
    };
    ASSERT_TRUE(Compare(Diff, Letters("p q r s t"), Letters("p x t")));
    EXPECT_GT(Refused, 0);
    EXPECT_EQ(ListOf(Diff), (Records{{Mod, 1, 1, 1}, {Del, 2, 0, 2}}));
}

// The exception passes out of CompareHashes. Afterwards the list is empty, and the same object
// takes a new comparison normally.
TEST(DiffUnit, ExceptionFromThePumpLeavesAnIdleEmptyDiff) {
    TDiff Diff;
    ASSERT_TRUE(Compare(Diff, Letters("a"), Letters("b")));
    Diff.MessagePump = [] {
        throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(Compare(Diff, Letters("a b c"), Letters("x y z")), std::runtime_error);
    EXPECT_EQ(Diff.DiffCount(), 0);
    Diff.MessagePump = [] {
    };
    ASSERT_TRUE(Compare(Diff, Letters("a b"), Letters("c")));
    EXPECT_EQ(ListOf(Diff), (Records{{Mod, 0, 0, 1}, {Del, 1, 0, 1}}));
}

TEST(DiffUnit, ProgressIsReportedAtMostOnceASecond) {
    // Three stages of a little over a second each. The frontiers are 0 / 3
    // before the first stage, 1 / 2 before the second, and crossed (2 / 1)
    // before the third, which becomes the crossing time.
    auto Clock = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // The constructor takes the clock function that TDiff reads time from.
    TDiff Diff([&Clock] { return Clock; });
    std::vector<int32_t> Reports;
    Diff.MessagePump = [&Clock] {
        Clock += std::chrono::milliseconds(1010);
    };
    // OnDiffProgress receives the sending TDiff and a percentage, and the sender must be this
    // object.
    Diff.OnDiffProgress = [&](TDiff& Sender, int32_t Percent) {
        EXPECT_EQ(&Sender, &Diff);
        Reports.push_back(Percent);
    };
    ASSERT_TRUE(Compare(Diff, Letters("a b c"), Letters("x y z")));
    EXPECT_EQ(Reports, (std::vector<int32_t>{0, 30, 46}));

    // Stages of 0.6 s: only the second is a second after the start, and the
    // third is too close to it.
    Reports.clear();
    Diff.MessagePump = [&Clock] {
        Clock += std::chrono::milliseconds(600);
    };
    ASSERT_TRUE(Compare(Diff, Letters("a b c"), Letters("x y z")));
    EXPECT_EQ(Reports, (std::vector<int32_t>{30}));
}

}  // namespace
}  // namespace qm
