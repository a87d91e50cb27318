/*
 * Marks which parts of two differing lines changed, token by token, and converts those marks to
 * UTF-16 offsets. Each line is split into tokens, and each token text gets a number that is shared
 * by equal text, so TDiff can compare the two number sequences. The changed tokens are then joined
 * into byte ranges for each line. No marks are returned when too little of the two lines is
 * shared. Utf16Ranges converts the byte ranges to UTF-16 units of the same line.
 */
#include "diff/CharDiff.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "diff/DiffUnit.h"
#include "diff/HashUnit.h"

namespace qm {

namespace {

// Start and Length are byte offsets into the line; Blank marks a run of spaces and tabs.
struct TToken {
    int32_t Start = 0;
    int32_t Length = 0;
    bool Blank = false;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Bytes from 0x80 up count as word bytes, so a multibyte UTF-8 character is never split across
// tokens.
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

// For example, "a_b(x, y)" gives seven tokens: "a_b", "(", "x", ",", " ", "y", ")".
std::vector<TToken> Tokens(std::string_view Line) {
    std::vector<TToken> Out;
    const auto n = static_cast<int32_t>(Line.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t Start = i;
        const auto c = static_cast<unsigned char>(Line[static_cast<size_t>(i)]);
        if (IsBlank(static_cast<char>(c))) {
            while (i < n && IsBlank(Line[static_cast<size_t>(i)])) ++i;
            Out.push_back({Start, i - Start, true});
        } else if (IsWordByte(c)) {
            while (i < n && IsWordByte(static_cast<unsigned char>(Line[static_cast<size_t>(i)]))) ++i;
            Out.push_back({Start, i - Start, false});
        } else {
            Out.push_back({Start, 1, false});
            ++i;
        }
    }
    return Out;
}

// Joins changed tokens into stretches (see CharDiff).
std::vector<TCharRange> Stretches(const std::vector<TToken>& Toks, const std::vector<uint8_t>& Changed) {
    std::vector<TCharRange> Out;
    const size_t n = Toks.size();
    size_t i = 0;
    while (i < n) {
        if (!Changed[i]) {
            ++i;
            continue;
        }
        // A group: changed tokens with only blanks between them.
        const size_t First = i;
        size_t Last = i;
        size_t j = i + 1;
        // A group runs on over changed tokens and blanks and ends at the first unchanged non-blank
        // token; Last is the last changed token in it.
        while (j < n && (Changed[j] || Toks[j].Blank)) {
            if (Changed[j]) Last = j;
            ++j;
        }
        i = Last + 1;
        // Blanks at either end of the group are trimmed, so a changed " b" is marked from "b".
        size_t From = First, To = Last;
        while (From < To && Toks[From].Blank) ++From;
        while (To > From && Toks[To].Blank) --To;
        if (Toks[From].Blank && From != First) From = First;  // only blanks: keep them all
        if (Toks[To].Blank && To != Last) To = Last;
        const int32_t Start = Toks[From].Start;
        Out.push_back({Start, Toks[To].Start + Toks[To].Length - Start});
    }
    return Out;
}

}  // namespace

TCharMarks CharDiff(std::string_view Line1, std::string_view Line2, bool IgnoreCase, bool IgnoreBlanks) {
    TCharMarks Marks;
    // Equal lines under the options get empty marks.
    if (LinesEqual(Line1, Line2, IgnoreCase, IgnoreBlanks)) return Marks;

    const std::vector<TToken> Toks1 = Tokens(Line1);
    const std::vector<TToken> Toks2 = Tokens(Line2);
    // Token numbers, equal for equal tokens under the options; blanks left
    // out of the comparison when they are ignored.
    std::unordered_map<std::string_view, uint32_t> Numbers;
    Numbers.reserve(Toks1.size() + Toks2.size());
    // A deque keeps existing elements in place as it grows, so the string_view keys in Numbers
    // stay valid.
    std::deque<std::string> Folded;  // keys of folded tokens
    auto Sequence = [&](std::string_view Line, const std::vector<TToken>& Toks, std::vector<uint32_t>& Ids,
                        std::vector<size_t>& Where) {
        Ids.reserve(Toks.size());
        Where.reserve(Toks.size());
        for (size_t t = 0; t < Toks.size(); ++t) {
            // Skipped blanks get no number, so the diff never marks them; they can only fall
            // inside a stretch.
            if (IgnoreBlanks && Toks[t].Blank) continue;
            std::string_view Key = Line.substr(static_cast<size_t>(Toks[t].Start), static_cast<size_t>(Toks[t].Length));
            if (IgnoreCase && !Toks[t].Blank) Key = Folded.emplace_back(NormalizedLine(Key, true, false));
            // A new key takes the next free number, and a repeated key keeps its first one.
            const auto [It, _] = Numbers.try_emplace(Key, static_cast<uint32_t>(Numbers.size()));
            Ids.push_back(It->second);
            // Where maps each sequence position back to its token index, because skipped blanks
            // make the two differ.
            Where.push_back(t);
        }
    };
    std::vector<uint32_t> Ids1, Ids2;
    std::vector<size_t> Where1, Where2;
    Sequence(Line1, Toks1, Ids1, Where1);
    Sequence(Line2, Toks2, Ids2, Where2);

    TDiff Diff;
    if (!Diff.CompareHashes(Ids1, Ids2)) return Marks;
    std::vector<uint8_t> Changed1(Toks1.size(), 0), Changed2(Toks2.size(), 0);
    for (const TDiffRec& Rec : Diff.Diffs()) {
        // An add marks only the right line, a delete only the left, and any other kind marks both.
        const bool Left = Rec.Kind != TDiffKind::dkAdd;
        const bool Right = Rec.Kind != TDiffKind::dkDelete;
        for (int32_t k = 0; k < Rec.Count; ++k) {
            if (Left) Changed1[Where1[static_cast<size_t>(Rec.Pos1 + k)]] = 1;
            if (Right) Changed2[Where2[static_cast<size_t>(Rec.Pos2 + k)]] = 1;
        }
    }

    // How much of the two lines is kept, blanks not counted.
    int64_t Shared = 0, Total = 0;
    auto Count = [&](const std::vector<TToken>& Toks, const std::vector<uint8_t>& Changed) {
        for (size_t t = 0; t < Toks.size(); ++t) {
            if (Toks[t].Blank) continue;
            Total += Toks[t].Length;
            if (!Changed[t]) Shared += Toks[t].Length;
        }
    };
    Count(Toks1, Changed1);
    Count(Toks2, Changed2);
    // The comparison stays in integers: with Total 40 and Shared 10, a threshold of 50 would test
    // 1000 < 2000 and return no marks.
    if (Total == 0 || Shared * 100 < Total * CharMarksMinSharedPercent) return Marks;

    Marks.Left = Stretches(Toks1, Changed1);
    Marks.Right = Stretches(Toks2, Changed2);
    return Marks;
}

std::vector<TCharRange> Utf16Ranges(std::string_view Line, std::span<const TCharRange> ByteRanges) {
    // UTF-16 units before each byte position: a lead byte of four starts a
    // surrogate pair, continuation bytes add nothing.
    std::vector<int32_t> Before(Line.size() + 1, 0);
    int32_t Units = 0;
    for (size_t i = 0; i < Line.size(); ++i) {
        Before[i] = Units;
        const auto c = static_cast<unsigned char>(Line[i]);
        // Before[i] counts the units ahead of byte i; "é" has two bytes and adds one unit, while a
        // four-byte character adds two.
        if ((c & 0xC0) != 0x80) Units += c >= 0xF0 ? 2 : 1;
    }
    Before[Line.size()] = Units;
    std::vector<TCharRange> Out;
    Out.reserve(ByteRanges.size());
    for (const TCharRange& R : ByteRanges) {
        // Ranges are clipped to the line, and any range left empty is dropped.
        const auto From = static_cast<size_t>(std::max(0, R.Start));
        const auto To = std::min(Line.size(), static_cast<size_t>(std::max(0, R.Start + R.Length)));
        if (To <= From) continue;
        Out.push_back({Before[From], Before[To] - Before[From]});
    }
    return Out;
}

}  // namespace qm
