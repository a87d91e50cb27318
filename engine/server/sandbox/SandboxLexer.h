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

// Tokens of text[begin, end); the last token is End. Raises TSqlError for an
// unclosed quotation mark or comment.
void Tokenize(std::string_view text, size_t begin, size_t end, int firstLine, std::vector<TToken>& out);

}  // namespace qm::sandbox
