/*
 * Splits script text into batches at lines that read GO, then breaks each batch into tokens.
 * TBatchReader pulls the text through a sliding window over a growable buffer, refilled from the
 * source by absolute offset, so a large file need not be held whole. Next returns each batch as an
 * absolute range with its first line. When every non-blank line of a batch shares one "INSERT INTO
 * ... VALUES (" head, Next also records that head in Head and skips rows by a single newline
 * search. Tokenize turns one such range into tokens with absolute positions and lines, ending with
 * an End token. It raises errors for unclosed quotes, unclosed comments and identifiers over 128
 * characters.
 */
#include "engine/server/sandbox/SandboxLexer.h"

#include <cstring>

#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/sandbox/SandboxValue.h"

namespace qm::sandbox {

namespace {

// A line reading "GO", blanks around allowed.
bool IsGoLine(std::string_view line) {
    // Spaces and tabs are trimmed from both ends, and a carriage return only at the end: " go\r"
    // matches, "GO;" does not.
    size_t a = 0, b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
    return b - a == 2 && AsciiUpper(line[a]) == 'G' && AsciiUpper(line[a + 1]) == 'O';
}

}  // namespace

TBatchReader::TBatchReader(TSource source) : Source(std::move(source)) {
    // Starts with a 256 KiB buffer; Have doubles it when a kept tail leaves less than 4096 bytes
    // of room.
    Buffer.resize(256 << 10);
}

// Makes sure bytes [pos, pos+n) lie in the window, refilling as needed, and returns false once the
// source ends short of them. pos must not lie before WindowAt. Each refill moves the buffer's
// contents, so views into the old Window go stale.
bool TBatchReader::Have(size_t pos, size_t n) {
    while (WindowAt + Window.size() < pos + n) {
        if (Ended) return false;
        // keep from `pos` on, then fill the rest; a line longer than the buffer grows it
        const size_t keep = WindowAt + Window.size() - pos;
        if (keep > 0) std::memmove(Buffer.data(), Window.data() + (pos - WindowAt), keep);
        if (keep + 4096 > Buffer.size()) Buffer.resize(Buffer.size() * 2);
        // The source gets the destination, its room and the absolute offset to read from. A return
        // of 0 marks the end.
        const size_t got = Source(Buffer.data() + keep, Buffer.size() - keep, pos + keep);
        Ended = got == 0;
        WindowAt = pos;
        Window = std::string_view(Buffer.data(), keep + got);
    }
    return true;
}

// Returns the absolute position of the next newline at or after pos, or npos if the source ends
// without one. After each refill only the newly read bytes are searched.
size_t TBatchReader::LineEnd(size_t pos) {
    for (size_t from = pos;;) {
        const size_t end = WindowAt + Window.size();
        if (from < end) {
            if (const void* nl = std::memchr(Window.data() + (from - WindowAt), '\n', end - from))
                return WindowAt + static_cast<size_t>(static_cast<const char*>(nl) - Window.data());
        }
        if (!Have(pos, end - pos + 1)) return std::string_view::npos;
        from = end;
    }
}

// Returns false once every batch is out. Head is cleared on each call and set only for a batch
// whose lines all share the INSERT head.
bool TBatchReader::Next(TBatch& batch) {
    Head.clear();
    if (Done) return false;
    constexpr std::string_view kInsert = "INSERT INTO ", kValues = ") VALUES (";
    enum class TRows { Unknown, Same, No } rows = TRows::Unknown;
    std::string head;
    while (true) {
        // a row line goes by its head and one search for its end: it cannot read GO
        if (rows == TRows::Same && Have(Pos, head.size() + 1) &&
            std::memcmp(Window.data() + (Pos - WindowAt), head.data(), head.size()) == 0) {
            const size_t eol = LineEnd(Pos + head.size());
            if (eol == std::string_view::npos) break;
            Pos = eol + 1;
            ++Line;
            continue;
        }
        const size_t eol = LineEnd(Pos);
        const size_t lineEnd = eol == std::string_view::npos ? WindowAt + Window.size() : eol;
        const std::string_view line = Window.substr(Pos - WindowAt, lineEnd - Pos);
        if (IsGoLine(line)) {
            // The batch ends where the GO line begins, so GO itself belongs to no batch. The next
            // batch starts after GO's newline.
            batch = {BatchBegin, Pos, BatchLine};
            if (rows == TRows::Same) Head = std::move(head);
            BatchBegin = lineEnd + (eol == std::string_view::npos ? 0 : 1);
            BatchLine = Line + 1;
            if (eol == std::string_view::npos) {
                Done = true;
            } else {
                Pos = eol + 1;
                ++Line;
            }
            return true;
        }
        // Empty lines and lines holding only a carriage return leave the kind undecided until the
        // first line with text.
        if (rows == TRows::Unknown) {
            // blank lines before the first
            std::string_view first = line;
            while (!first.empty() && first.front() == '\r') first.remove_prefix(1);
            if (!first.empty()) {
                const size_t v = first.find(kValues);
                if (first.starts_with(kInsert) && v != std::string_view::npos) {
                    head = first.substr(0, v + kValues.size());
                    rows = TRows::Same;
                } else {
                    rows = TRows::No;
                }
            }
        } else if (rows == TRows::Same && !line.empty() && line != "\r" && !line.starts_with(head)) {
            rows = TRows::No;
        }
        if (eol == std::string_view::npos) break;
        Pos = eol + 1;
        ++Line;
    }
    Done = true;  // the window now reaches the end
    const size_t size = WindowAt + Window.size();
    // Text ending in "GO\n" leaves BatchBegin at the end, so no empty last batch is returned.
    if (BatchBegin >= size) return false;
    batch = {BatchBegin, size, BatchLine};
    if (rows == TRows::Same) Head = std::move(head);
    return true;
}

// Collects every batch of an in-memory text, in order.
std::vector<TBatch> SplitBatches(std::string_view text) {
    std::vector<TBatch> batches;
    TBatchReader reader(text);
    for (TBatch b; reader.Next(b);) batches.push_back(b);
    return batches;
}

namespace {

bool IsWordStart(unsigned char c) {
    // Bytes of 0x80 and above count as letters, so UTF-8 names form one word. Digits, '$' and '@'
    // may follow a word's first character, but not begin it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool IsWordChar(unsigned char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '@';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void Unclosed(std::string_view rest, int line) {
    // The message quotes the rest of the batch after the opening quote.
    TSqlError e(105, 15, 1, "Unclosed quotation mark before the character string '" + std::string(rest) + "'.");
    e.TextLine = line;
    throw e;
}

}  // namespace

void CheckIdentifierLength(std::string_view name, int line) {
    constexpr size_t kMax = 128;
    // A name of at most 128 bytes has at most 128 characters, so only longer ones are counted.
    if (name.size() <= kMax) return;
    // characters, not bytes: the first byte of each UTF-8 sequence
    size_t chars = 0, cut = name.size();
    for (size_t k = 0; k < name.size(); ++k) {
        // Continuation bytes are skipped, so only lead bytes are counted. A 200-byte name of 100
        // two-byte characters passes. Otherwise the cut falls on the 129th character, and the
        // message shows the first 128.
        if ((static_cast<unsigned char>(name[k]) & 0xC0) == 0x80) continue;
        if (chars == kMax) {
            cut = k;
            break;
        }
        ++chars;
    }
    if (cut == name.size()) return;
    TSqlError e(103, 15, 4,
                "The identifier that starts with '" + std::string(name.substr(0, cut)) +
                    "' is too long. Maximum length is 128.");
    e.TextLine = line;
    throw e;
}

// Reads digits, an optional fraction and an exponent. The exponent is taken only when a digit
// follows it: "2e+" ends after 2, "1.5e+3x" ends before x.
size_t NumberEnd(std::string_view text, size_t i, size_t end) {
    while (i < end && IsDigit(text[i])) ++i;
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && IsDigit(text[i])) ++i;
    }
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < end && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < end && IsDigit(text[j])) {
            i = j;
            while (i < end && IsDigit(text[i])) ++i;
        }
    }
    return i;
}

void Tokenize(std::string_view text, size_t begin, size_t end, int firstLine, std::vector<TToken>& out) {
    out.clear();
    // Room for every token at once: moving a long batch's tokens as the
    // vector grows costs more than its parse. Rows of a database file come
    // to a token per four characters or more.
    out.reserve((end - begin) / 3 + 8);
    size_t i = begin;
    int line = firstLine;
    auto push = [&](TTok kind, size_t start, int startLine) {
        TToken t;
        t.Kind = kind;
        t.Pos = static_cast<uint32_t>(start);
        t.Len = static_cast<uint32_t>(i - start);
        t.Line = startLine;
        out.push_back(std::move(t));
    };
    // A quoted run closed by `close`, doubled closers standing for one.
    auto quoted = [&](char close, size_t bodyStart, std::string& value) {
        size_t j = bodyStart;
        while (true) {
            if (j >= end) Unclosed(text.substr(bodyStart, end - bodyStart), line);
            if (text[j] == close) {
                if (j + 1 < end && text[j + 1] == close) {
                    value += close;
                    j += 2;
                    continue;
                }
                break;
            }
            if (text[j] == '\n') ++line;
            value += text[j];
            ++j;
        }
        i = j + 1;
    };
    while (i < end) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // The newline is left for the loop, so the line count stays right.
        if (c == '-' && i + 1 < end && text[i + 1] == '-') {
            while (i < end && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < end && text[i + 1] == '*') {
            int depth = 0;
            const int startLine = line;
            do {
                if (i + 1 < end && text[i] == '/' && text[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (i + 1 < end && text[i] == '*' && text[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else {
                    if (text[i] == '\n') ++line;
                    ++i;
                }
            } while (depth > 0 && i < end);
            if (depth > 0) {
                TSqlError e(113, 15, 1, "Missing end comment mark '*/'.");
                e.TextLine = startLine;
                throw e;
            }
            continue;
        }
        const size_t start = i;
        const int startLine = line;
        // Checked before words, so N followed by a quote starts a Unicode string, not the word N.
        if ((c == 'N' || c == 'n') && i + 1 < end && text[i + 1] == '\'') {
            std::string v;
            quoted('\'', i + 2, v);
            push(TTok::NString, start, startLine);
            out.back().Value = std::move(v);
            continue;
        }
        if (c == '\'') {
            std::string v;
            quoted('\'', i + 1, v);
            push(TTok::String, start, startLine);
            out.back().Value = std::move(v);
            continue;
        }
        if (c == '[') {
            std::string v;
            quoted(']', i + 1, v);
            // The length is checked on the unescaped name, without the brackets.
            CheckIdentifierLength(v, startLine);
            push(TTok::Bracketed, start, startLine);
            out.back().Value = std::move(v);
            continue;
        }
        if (c == '"') {
            std::string v;
            quoted('"', i + 1, v);
            push(TTok::DQuoted, start, startLine);
            out.back().Value = std::move(v);
            continue;
        }
        // "0x" with no digits after it is still a Hex token, two characters long.
        if (c == '0' && i + 1 < end && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;
            while (i < end && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
            push(TTok::Hex, start, startLine);
            continue;
        }
        // A number may begin with a dot, as in ".5".
        if (IsDigit(c) || (c == '.' && i + 1 < end && IsDigit(text[i + 1]))) {
            i = NumberEnd(text, i, end);
            push(TTok::Number, start, startLine);
            continue;
        }
        if (c == '@') {
            // '@' is a word character, so "@@ROWCOUNT" is one Variable token.
            ++i;
            while (i < end && IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
            push(TTok::Variable, start, startLine);
            continue;
        }
        if (IsWordStart(static_cast<unsigned char>(c))) {
            while (i < end && IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
            CheckIdentifierLength(text.substr(start, i - start), startLine);
            push(TTok::Word, start, startLine);
            continue;
        }
        // symbols, two characters first
        if (i + 1 < end) {
            const char d = text[i + 1];
            // Pairs are <=, <>, >=, !=, !< and !>. Any other character, known or not, becomes a
            // one-character Symbol.
            if ((c == '<' && (d == '=' || d == '>')) || (c == '>' && d == '=') ||
                (c == '!' && (d == '=' || d == '<' || d == '>'))) {
                i += 2;
                push(TTok::Symbol, start, startLine);
                continue;
            }
        }
        ++i;
        push(TTok::Symbol, start, startLine);
    }
    // The End token sits at end with the last line reached, so the parser always has a final token
    // to stop on.
    TToken e;
    e.Kind = TTok::End;
    e.Pos = static_cast<uint32_t>(end);
    e.Line = line;
    out.push_back(std::move(e));
}

}  // namespace qm::sandbox
