#pragma once
// Batches and tokens of T-SQL text. Tokens point into the text; only quoted
// names and string literals carry a decoded copy.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sandbox {

enum class TTok : uint8_t {
    End,
    Word,       // plain identifier or keyword
    Bracketed,  // [name]
    DQuoted,    // "text": a name or a string, as QUOTED_IDENTIFIER decides
    String,     // 'text'
    NString,    // N'text'
    Number,
    Hex,       // 0x...
    Variable,  // @name, @@name
    Symbol,
};

struct TToken {
    TTok Kind = TTok::End;
    uint32_t Pos = 0;  // offset in the whole text
    uint32_t Len = 0;
    int Line = 0;       // line in the whole text, from 1
    std::string Value;  // decoded name or string body
};

// One batch: the text between two "GO" lines.
struct TBatch {
    size_t Begin = 0;
    size_t End = 0;
    int FirstLine = 1;
};

std::vector<TBatch> SplitBatches(std::string_view text);

// The batches of a text one by one, as SplitBatches gives them, each walked
// once. A batch whose first line (blank lines before it aside) begins
// "INSERT INTO ... VALUES (" and whose every other line is blank or begins
// with that same head (rows as a database file holds them) comes with the head.
class TBatchReader {
public:
    // Reads up to `max` bytes at offset `at` of the text into `to`; 0 at its end.
    using TSource = std::function<size_t(char* to, size_t max, uint64_t at)>;
    // A text held whole.
    explicit TBatchReader(std::string_view text) : Window(text), Ended(true) {}
    // A text read piece by piece through a small buffer: a large file is then
    // walked in the cache, without touching a mapping of it page by page.
    explicit TBatchReader(TSource source);
    // The next batch; false after the last.
    bool Next(TBatch& batch);
    // The head shared by every line of the batch Next gave, up to and with
    // ") VALUES ("; empty when its lines are not all such rows.
    std::string_view RowHead() const { return Head; }

private:
    // Makes the text from `pos` on present up to `pos + n` or its end; false
    // when it ends first.
    bool Have(size_t pos, size_t n);
    // The line break ending the line at `pos`, or npos for the last line.
    size_t LineEnd(size_t pos);

    TSource Source;
    std::string Buffer;
    std::string_view Window;  // text[WindowAt, WindowAt + Window.size())
    size_t WindowAt = 0;
    bool Ended = false;  // Window reaches the end of the text
    size_t Pos = 0;      // start of the next line to read
    int Line = 1;        // its number
    size_t BatchBegin = 0;
    int BatchLine = 1;
    bool Done = false;
    std::string Head;
};

// Where a number that starts at text[i] (a digit, or a point before one)
// ends: digits, a point and digits, an exponent.
size_t NumberEnd(std::string_view text, size_t i, size_t end);

// Raises SQL Server's error 103 for a name longer than 128 characters.
void CheckIdentifierLength(std::string_view name, int line);

// Tokens of text[begin, end); the last token is End. Raises TSqlError for an
// unclosed quotation mark or comment, or a name too long.
void Tokenize(std::string_view text, size_t begin, size_t end, int firstLine, std::vector<TToken>& out);

}  // namespace qm::sandbox
