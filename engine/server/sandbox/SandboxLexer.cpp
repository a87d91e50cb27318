#include "engine/server/sandbox/SandboxLexer.h"

#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/sandbox/SandboxValue.h"

namespace qm::sandbox {

std::vector<TBatch> SplitBatches(std::string_view text) {
    std::vector<TBatch> batches;
    size_t batchBegin = 0;
    int batchLine = 1, line = 1;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        const size_t lineEnd = eol == std::string_view::npos ? text.size() : eol;
        // a line reading "GO", blanks around allowed
        size_t a = pos, b = lineEnd;
        while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
        while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
        if (b - a == 2 && AsciiUpper(text[a]) == 'G' && AsciiUpper(text[a + 1]) == 'O') {
            batches.push_back({batchBegin, pos, batchLine});
            batchBegin = eol == std::string_view::npos ? text.size() : eol + 1;
            batchLine = line + 1;
        }
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
        ++line;
    }
    if (batchBegin < text.size()) batches.push_back({batchBegin, text.size(), batchLine});
    return batches;
}

namespace {

bool IsWordStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c >= 0x80;
}
bool IsWordChar(unsigned char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '@';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void Unclosed(std::string_view rest, int line) {
    TSqlError e(105, 15, 1, "Unclosed quotation mark before the character string '" + std::string(rest) + "'.");
    e.TextLine = line;
    throw e;
}

}  // namespace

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
        if (c == '0' && i + 1 < end && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;
            while (i < end && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
            push(TTok::Hex, start, startLine);
            continue;
        }
        if (IsDigit(c) || (c == '.' && i + 1 < end && IsDigit(text[i + 1]))) {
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
            push(TTok::Number, start, startLine);
            continue;
        }
        if (c == '@') {
            ++i;
            while (i < end && IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
            push(TTok::Variable, start, startLine);
            continue;
        }
        if (IsWordStart(static_cast<unsigned char>(c))) {
            while (i < end && IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
            push(TTok::Word, start, startLine);
            continue;
        }
        // symbols, two characters first
        if (i + 1 < end) {
            const char d = text[i + 1];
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
    TToken e;
    e.Kind = TTok::End;
    e.Pos = static_cast<uint32_t>(end);
    e.Line = line;
    out.push_back(std::move(e));
}

}  // namespace qm::sandbox
