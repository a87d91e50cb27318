/*
 * Cuts text into lines and gives each line a CRC-32 hash, optionally after removing spaces and
 * tabs and lower-casing UTF-8 with ICU. LineHash, NormalizedLine and LinesEqual apply the same two
 * steps in the same order: blanks are removed before case is folded. As a result, lines that
 * LinesEqual calls equal get the same hash. DistinctLineIds builds on that rule. It uses the hash
 * as a table key and the text comparison to tell colliding lines apart, giving each distinct line
 * one number shared by both texts.
 */
#include "diff/HashUnit.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qm {

namespace {

uint32_t Crc32(const void* Data, size_t Length) {
    // Nothing to hash yields 0 without calling zlib; an empty view may carry a null pointer.
    if (Data == nullptr || Length == 0) return 0;
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(Data), Length));
}

// Lower-cases UTF-8 text code point by code point; bytes that are not valid
// UTF-8 are kept as they are so that such lines still compare byte for byte.
void FoldCase(std::string_view Text, std::string& Out) {
    // Callers reuse Out, so it is emptied first. Folding can change the byte length, so the
    // reserve is only a starting size.
    Out.clear();
    Out.reserve(Text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(Text.data());
    const auto Length = static_cast<int32_t>(Text.size());
    int32_t i = 0;
    while (i < Length) {
        // ASCII takes a fast path where only A to Z change.
        if (s[i] < 0x80) {
            const char c = static_cast<char>(s[i++]);
            Out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
            continue;
        }
        const int32_t Start = i;
        UChar32 c;
        // U8_NEXT decodes one code point and advances i. On a malformed sequence it yields a
        // negative c, with i already past the rejected bytes, which are then copied unchanged.
        U8_NEXT(s, i, Length, c);
        if (c < 0) {
            Out.append(Text.data() + Start, static_cast<size_t>(i - Start));
            continue;
        }
        // u_tolower maps one code point to one code point with no context; the lower form may
        // still need a different number of UTF-8 bytes.
        const UChar32 Lower = u_tolower(c);
        uint8_t Buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(Buf, n, Lower);  // a mapped code point is always valid
        Out.append(reinterpret_cast<const char*>(Buf), static_cast<size_t>(n));
    }
}

// Calls Visit with each line of Text as SplitLines cuts it.
template <typename TVisit>
void ForEachLine(std::string_view Text, TVisit&& Visit) {
    const char* p = Text.data();
    const char* const End = p + Text.size();
    // A final LF opens no empty last line, and an empty text gives no lines; "a", LF, LF, "b"
    // gives "a", "" and "b".
    while (p < End) {
        const auto* Lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(End - p)));
        const char* LineEnd = Lf != nullptr ? Lf : End;
        const char* Next = Lf != nullptr ? Lf + 1 : End;
        // Only a CR right before an LF is dropped, so "a", CR, LF, "b" gives "a" and "b"; a CR
        // followed by anything else, or at the end of text, stays in the line.
        if (Lf != nullptr && LineEnd > p && LineEnd[-1] == '\r') --LineEnd;
        Visit(std::string_view(p, static_cast<size_t>(LineEnd - p)));
        p = Next;
    }
}

size_t LineCountBound(std::string_view Text) {
    // One more than the LF count bounds the number of lines; it is used only to reserve.
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) + 1;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view Text) {
    std::vector<std::string_view> Lines;
    Lines.reserve(LineCountBound(Text));
    // The views point into Text and stay valid only while its storage does.
    ForEachLine(Text, [&Lines](std::string_view Line) { Lines.push_back(Line); });
    return Lines;
}

std::vector<uint32_t> HashLines(std::span<const std::string_view> Lines, bool IgnoreCase, bool IgnoreBlanks) {
    std::vector<uint32_t> Hashes;
    Hashes.reserve(Lines.size());
    for (const std::string_view Line : Lines) Hashes.push_back(LineHash(Line, IgnoreCase, IgnoreBlanks));
    return Hashes;
}

std::vector<uint32_t> HashTextLines(std::string_view Text, bool IgnoreCase, bool IgnoreBlanks) {
    std::vector<uint32_t> Hashes;
    Hashes.reserve(LineCountBound(Text));
    ForEachLine(Text, [&](std::string_view Line) { Hashes.push_back(LineHash(Line, IgnoreCase, IgnoreBlanks)); });
    return Hashes;
}

std::vector<uint32_t> HashTextLines(std::string_view Text, bool IgnoreCase, bool IgnoreBlanks,
                                    std::vector<std::string_view>& Lines) {
    std::vector<uint32_t> Hashes;
    const size_t Bound = LineCountBound(Text);
    Hashes.reserve(Bound);
    Lines.clear();
    Lines.reserve(Bound);
    ForEachLine(Text, [&](std::string_view Line) {
        Lines.push_back(Line);
        Hashes.push_back(LineHash(Line, IgnoreCase, IgnoreBlanks));
    });
    return Hashes;
}

uint32_t BufCrc32(const void* Data, int32_t Length) {
    // A zero or negative length hashes to 0.
    return Length <= 0 ? 0 : Crc32(Data, static_cast<size_t>(Length));
}

namespace {

// Equal after removing spaces and tabs, without copying.
bool EqualWithoutBlanks(std::string_view A, std::string_view B) {
    // Walks both lines at once, skipping blanks on each side, so no stripped copies are made.
    size_t i = 0, j = 0;
    for (;;) {
        while (i < A.size() && (A[i] == ' ' || A[i] == '\t')) ++i;
        while (j < B.size() && (B[j] == ' ' || B[j] == '\t')) ++j;
        // Once either side runs out after its blanks, the lines are equal only if the other has
        // run out too: "a b" against "ab" plus a tab ends with both exhausted and equal.
        if (i == A.size() || j == B.size()) return i == A.size() && j == B.size();
        if (A[i++] != B[j++]) return false;
    }
}

void RemoveBlanks(std::string_view Line, std::string& Out) {
    Out.clear();
    Out.reserve(Line.size());
    for (const char c : Line)
        if (c != ' ' && c != '\t') Out.push_back(c);
}

}  // namespace

std::string NormalizedLine(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks) {
    std::string Stripped, Folded;
    if (IgnoreBlanks) {
        RemoveBlanks(Line, Stripped);
        // Line now views Stripped, so the result must be copied out before Stripped is destroyed.
        Line = Stripped;
    }
    if (!IgnoreCase) return std::string(Line);
    FoldCase(Line, Folded);
    return Folded;
}

bool LinesEqual(std::string_view Line1, std::string_view Line2, bool IgnoreCase, bool IgnoreBlanks) {
    // Without case folding no buffers are needed; blanks are skipped in place.
    if (!IgnoreCase) return IgnoreBlanks ? EqualWithoutBlanks(Line1, Line2) : Line1 == Line2;
    // Per-thread buffers spare repeated calls an allocation; RemoveBlanks and FoldCase clear them
    // before writing.
    thread_local std::string Stripped1, Stripped2, Folded1, Folded2;
    if (IgnoreBlanks) {
        RemoveBlanks(Line1, Stripped1);
        RemoveBlanks(Line2, Stripped2);
        Line1 = Stripped1;
        Line2 = Stripped2;
    }
    FoldCase(Line1, Folded1);
    FoldCase(Line2, Folded2);
    return Folded1 == Folded2;
}

TLineIds DistinctLineIds(std::span<const std::string_view> Lines1, std::span<const uint32_t> Hashes1,
                         std::span<const std::string_view> Lines2, std::span<const uint32_t> Hashes2, bool IgnoreCase,
                         bool IgnoreBlanks) {
    // Each line must have its hash at the same index.
    if (Lines1.size() != Hashes1.size() || Lines2.size() != Hashes2.size())
        throw std::invalid_argument("DistinctLineIds: a hash for every line");
    const size_t Total = Lines1.size() + Lines2.size();
    // Each number is stored plus one in a uint32_t, where 0 marks a free slot, so the line total
    // must stay below 0xFFFFFFFF.
    if (Total >= 0xFFFFFFFFu) throw std::length_error("DistinctLineIds: too many lines");

    // Open addressing over the hashes; a slot holds a hash and the number of
    // one distinct line with it (plus one, 0 marks a free slot). Lines that
    // share a hash but not their text take slots of their own.
    struct TSlot {
        uint32_t Hash;
        uint32_t IdPlus1;
    };
    // A power-of-two table at least twice the line count is never more than half full, so linear
    // probing always reaches a free slot.
    const size_t Capacity = std::bit_ceil(std::max<size_t>(16, 2 * Total));
    // Shift keeps the top log2(Capacity) bits of the 64-bit product. For Total 10: Capacity is
    // bit_ceil(20) = 32, countr_zero gives 5, Shift is 59, and the start slot lies in 0 .. 31.
    const int Shift = 64 - std::countr_zero(Capacity);
    std::vector<TSlot> Slots(Capacity, TSlot{0, 0});
    std::vector<std::string_view> Texts;  // the first line seen of each number
    Texts.reserve(Total / 2 + 16);
    const bool Plain = !IgnoreCase && !IgnoreBlanks;

    auto IdOf = [&](std::string_view Line, uint32_t Hash) {
        size_t i = static_cast<size_t>((static_cast<uint64_t>(Hash) * 0x9E3779B97F4A7C15ull) >> Shift);
        // The mask wraps the probe to slot 0, which works because Capacity is a power of two.
        for (;; i = (i + 1) & (Capacity - 1)) {
            TSlot& S = Slots[i];
            if (S.IdPlus1 == 0) {
                S.Hash = Hash;
                S.IdPlus1 = static_cast<uint32_t>(Texts.size() + 1);
                Texts.push_back(Line);
                return S.IdPlus1 - 1;
            }
            // The same hash with a different text is a collision; probing goes on, so such lines
            // get numbers of their own.
            if (S.Hash != Hash) continue;
            const std::string_view Known = Texts[S.IdPlus1 - 1];
            if (Plain ? Known == Line : LinesEqual(Known, Line, IgnoreCase, IgnoreBlanks)) return S.IdPlus1 - 1;
        }
    };

    TLineIds Ids;
    Ids.Ids1.resize(Lines1.size());
    Ids.Ids2.resize(Lines2.size());
    // Lines1 is numbered first, so numbers follow first appearance. A line of Lines2 with an equal
    // hash and equal text reuses the earlier number.
    for (size_t i = 0; i < Lines1.size(); ++i) Ids.Ids1[i] = IdOf(Lines1[i], Hashes1[i]);
    for (size_t j = 0; j < Lines2.size(); ++j) Ids.Ids2[j] = IdOf(Lines2[j], Hashes2[j]);
    return Ids;
}

TLineIds DistinctLineIds(std::span<const std::string_view> Lines1, std::span<const std::string_view> Lines2,
                         bool IgnoreCase, bool IgnoreBlanks) {
    return DistinctLineIds(Lines1, HashLines(Lines1, IgnoreCase, IgnoreBlanks), Lines2,
                           HashLines(Lines2, IgnoreCase, IgnoreBlanks), IgnoreCase, IgnoreBlanks);
}

uint32_t LineHash(std::string_view Line, bool IgnoreCase, bool IgnoreBlanks) {
    // With no options the raw bytes are hashed directly, with no copy.
    if (!IgnoreCase && !IgnoreBlanks) return Crc32(Line.data(), Line.size());

    // Hashing runs once per line of both texts; reuse the buffers.
    thread_local std::string Stripped;
    thread_local std::string Folded;
    std::string_view Text = Line;
    // Blanks go before case is folded, the same order NormalizedLine and LinesEqual use, which
    // keeps hashes consistent with LinesEqual.
    if (IgnoreBlanks) {
        Stripped.clear();
        Stripped.reserve(Line.size());
        for (const char c : Line)
            if (c != ' ' && c != '\t') Stripped.push_back(c);
        Text = Stripped;
    }
    if (IgnoreCase) {
        FoldCase(Text, Folded);
        Text = Folded;
    }
    return Crc32(Text.data(), Text.size());
}

}  // namespace qm
