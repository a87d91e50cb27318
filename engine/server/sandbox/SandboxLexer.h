#pragma once
// Batches and tokens of T-SQL text. Tokens point into the text; only quoted
// names and string literals carry a decoded copy.

#include <cstdint>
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
    explicit TBatchReader(std::string_view text) : Text(text) {}
    // The next batch; false after the last.
    bool Next(TBatch& batch);
    // The head shared by every line of the batch Next gave, up to and with
    // ") VALUES ("; empty when its lines are not all such rows.
    std::string_view RowHead() const { return Head; }

private:
    std::string_view Text;
    size_t Pos = 0;  // start of the next line to read
    int Line = 1;    // its number
    size_t BatchBegin = 0;
    int BatchLine = 1;
    bool Done = false;
    std::string_view Head;
};

// Tokens of text[begin, end); the last token is End. Raises TSqlError for an
// unclosed quotation mark or comment.
void Tokenize(std::string_view text, size_t begin, size_t end, int firstLine, std::vector<TToken>& out);

}  // namespace qm::sandbox
