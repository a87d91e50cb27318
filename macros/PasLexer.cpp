/*
 * Turns macro source text into a token vector that always ends with an Eof token, collecting
 * lexical errors instead of stopping at the first one. Tokenize runs a TLexer over the text, whose
 * loop alternates between skipping blanks and comments and lexing one token stamped with its line
 * and column. Identifiers are matched against a keyword table without regard to case. Numbers and
 * string literals have their own scanners, and an unknown character is reported and dropped.
 * TokenText gives the display name of a token kind for messages.
 */
#include "macros/PasLexer.h"
#include "engine/server/TextHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <unordered_map>

namespace qm::pas {

namespace {

// Keys are lowercase, and lookups lowercase the identifier, so BEGIN and Begin both match.
const std::unordered_map<std::string, TTok>& Keywords() {
    static const std::unordered_map<std::string, TTok> map = {
        {"and", TTok::KwAnd},
        {"array", TTok::KwArray},
        {"begin", TTok::KwBegin},
        {"case", TTok::KwCase},
        {"const", TTok::KwConst},
        {"div", TTok::KwDiv},
        {"do", TTok::KwDo},
        {"downto", TTok::KwDownto},
        {"else", TTok::KwElse},
        {"end", TTok::KwEnd},
        {"except", TTok::KwExcept},
        {"finally", TTok::KwFinally},
        {"for", TTok::KwFor},
        {"function", TTok::KwFunction},
        {"if", TTok::KwIf},
        {"in", TTok::KwIn},
        {"mod", TTok::KwMod},
        {"nil", TTok::KwNil},
        {"not", TTok::KwNot},
        {"of", TTok::KwOf},
        {"or", TTok::KwOr},
        {"packed", TTok::KwPacked},
        {"procedure", TTok::KwProcedure},
        {"program", TTok::KwProgram},
        {"raise", TTok::KwRaise},
        {"record", TTok::KwRecord},
        {"repeat", TTok::KwRepeat},
        {"set", TTok::KwSet},
        {"shl", TTok::KwShl},
        {"shr", TTok::KwShr},
        {"then", TTok::KwThen},
        {"to", TTok::KwTo},
        {"try", TTok::KwTry},
        {"type", TTok::KwType},
        {"until", TTok::KwUntil},
        {"uses", TTok::KwUses},
        {"var", TTok::KwVar},
        {"while", TTok::KwWhile},
        {"with", TTok::KwWith},
        {"xor", TTok::KwXor},
    };
    return map;
}

// Identifiers are ASCII only; a UTF-8 letter is reported as an illegal character.
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Holds references to the text and the error list, so it must not outlive them. Run makes a single
// pass.
class TLexer {
public:
    TLexer(const std::string& text, std::vector<TLexError>& errors) : T(text), Errors(errors) {}

    // Exactly one Eof token closes the vector, placed after any trailing blanks. Characters for
    // which Lex returns false produce no token.
    std::vector<TToken> Run() {
        std::vector<TToken> out;
        for (;;) {
            SkipBlanks();
            TToken tok;
            tok.Pos = Here();
            if (I >= T.size()) {
                tok.Kind = TTok::Eof;
                out.push_back(std::move(tok));
                return out;
            }
            if (Lex(tok)) out.push_back(std::move(tok));
        }
    }

private:
    const std::string& T;
    std::vector<TLexError>& Errors;
    size_t I = 0;
    int Line = 1, Col = 1;

    TPos Here() const { return {Line, Col}; }
    // Returns '\0' past the end, so lookahead never reads out of bounds.
    char At(size_t k = 0) const { return I + k < T.size() ? T[I + k] : '\0'; }

    // Requires I < T.size(). A two-byte UTF-8 letter advances Col by one.
    void Advance() {
        char c = T[I++];
        if (c == '\n') {
            ++Line;
            Col = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++Col;  // columns count characters, not UTF-8 continuation bytes
        }
    }

    // Skips blanks, // line comments, and { } and (* *) comments, which do not nest. "{ a { b } c
    // }" ends at the first '}'. An unterminated comment is reported at its start and consumes the
    // rest of the text.
    void SkipBlanks() {
        for (;;) {
            char c = At();
            // At() also returns '\0' for a real NUL byte, so the end is judged by I. A NUL inside
            // the text reaches Lex as an illegal character.
            if (I >= T.size()) return;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                Advance();
            } else if (c == '/' && At(1) == '/') {
                while (I < T.size() && At() != '\n') Advance();
            } else if (c == '{') {
                TPos start = Here();
                while (I < T.size() && At() != '}') Advance();
                if (I >= T.size())
                    Errors.push_back({start, "Unterminated comment"});
                else
                    Advance();
            } else if (c == '(' && At(1) == '*') {
                TPos start = Here();
                Advance();
                Advance();
                while (I < T.size() && !(At() == '*' && At(1) == ')')) Advance();
                if (I >= T.size()) {
                    Errors.push_back({start, "Unterminated comment"});
                } else {
                    Advance();
                    Advance();
                }
            } else {
                return;
            }
        }
    }

    // Returns false when no token was produced; the error has already been recorded.
    bool Lex(TToken& tok) {
        char c = At();
        if (IsIdentStart(c)) {
            size_t start = I;
            while (IsIdentStart(At()) || IsDigit(At())) Advance();
            tok.Text = T.substr(start, I - start);
            auto it = Keywords().find(AsciiLowerCase(tok.Text));
            tok.Kind = it == Keywords().end() ? TTok::Ident : it->second;
            return true;
        }
        // '$' starts a number only when a hex digit follows; a bare '$' is illegal.
        if (IsDigit(c) || (c == '$' && IsHex(At(1)))) return LexNumber(tok);
        if (c == '\'' || c == '#') return LexString(tok);
        // The first character is consumed before the switch, so At() there looks at the second
        // character of two-character operators.
        Advance();
        auto one = [&](TTok k) {
            tok.Kind = k;
            return true;
        };
        switch (c) {
            case '+': return one(TTok::Plus);
            case '-': return one(TTok::Minus);
            case '*': return one(TTok::Star);
            case '/': return one(TTok::Slash);
            case '=': return one(TTok::Eq);
            case ';': return one(TTok::Semi);
            case ',': return one(TTok::Comma);
            case '(': return one(TTok::LParen);
            case ')': return one(TTok::RParen);
            case '[': return one(TTok::LBracket);
            case ']': return one(TTok::RBracket);
            case '^': return one(TTok::Caret);
            case '@': return one(TTok::At);
            case '<':
                if (At() == '>') {
                    Advance();
                    return one(TTok::Ne);
                }
                if (At() == '=') {
                    Advance();
                    return one(TTok::Le);
                }
                return one(TTok::Lt);
            case '>':
                if (At() == '=') {
                    Advance();
                    return one(TTok::Ge);
                }
                return one(TTok::Gt);
            case ':':
                if (At() == '=') {
                    Advance();
                    return one(TTok::Assign);
                }
                return one(TTok::Colon);
            case '.':
                if (At() == '.') {
                    Advance();
                    return one(TTok::DotDot);
                }
                return one(TTok::Dot);
            default: break;
        }
        std::string shown(1, c);
        // Take the whole UTF-8 sequence so the message shows a readable character.
        while (I < T.size() && (static_cast<unsigned char>(At()) & 0xC0) == 0x80) {
            shown += At();
            Advance();
        }
        Errors.push_back({tok.Pos, "Illegal character '" + shown + "'"});
        return false;
    }

    // "$FF" gives 255. Hex text is read as unsigned and cast, so "$FFFFFFFFFFFFFFFF" becomes -1;
    // only more than 64 bits is reported.
    bool LexNumber(TToken& tok) {
        size_t start = I;
        if (At() == '$') {
            Advance();
            while (IsHex(At())) Advance();
            tok.Kind = TTok::IntLit;
            errno = 0;
            tok.Int = static_cast<int64_t>(std::strtoull(T.c_str() + start + 1, nullptr, 16));
            if (errno == ERANGE) Errors.push_back({tok.Pos, "Integer constant too large"});
            return true;
        }
        while (IsDigit(At())) Advance();
        bool real = false;
        // A dot must be followed by a digit, so "1..5" lexes as 1, DotDot, 5.
        if (At() == '.' && IsDigit(At(1))) {
            real = true;
            Advance();
            while (IsDigit(At())) Advance();
        }
        // An exponent needs digits, so "2e" lexes as integer 2 followed by the identifier e.
        if ((At() == 'e' || At() == 'E') && (IsDigit(At(1)) || ((At(1) == '+' || At(1) == '-') && IsDigit(At(2))))) {
            real = true;
            Advance();
            if (At() == '+' || At() == '-') Advance();
            while (IsDigit(At())) Advance();
        }
        std::string text = T.substr(start, I - start);
        if (real) {
            tok.Kind = TTok::RealLit;
            tok.Real = std::strtod(text.c_str(), nullptr);
        } else {
            tok.Kind = TTok::IntLit;
            errno = 0;
            tok.Int = std::strtoll(text.c_str(), nullptr, 10);
            // On overflow, strtoll's clamped value is kept along with the error.
            if (errno == ERANGE) Errors.push_back({tok.Pos, "Integer constant too large"});
        }
        return true;
    }

    // 'it''s'#13#10'next' is one literal.
    bool LexString(TToken& tok) {
        // Adjacent quoted pieces and #codes with no blanks between them join into one token. The
        // token is returned even after an error.
        tok.Kind = TTok::StrLit;
        for (;;) {
            if (At() == '\'') {
                TPos start = Here();
                Advance();
                for (;;) {
                    // A quoted piece may not span lines.
                    if (I >= T.size() || At() == '\n' || At() == '\r') {
                        Errors.push_back({start, "Unterminated string"});
                        return true;
                    }
                    if (At() == '\'') {
                        if (At(1) == '\'') {
                            tok.Text += '\'';
                            Advance();
                            Advance();
                            continue;
                        }
                        Advance();
                        break;
                    }
                    tok.Text += At();
                    Advance();
                }
            } else if (At() == '#') {
                TPos start = Here();
                Advance();
                // A code of -1 means no digits followed '#', which is reported as invalid.
                int64_t code = -1;
                if (At() == '$' && IsHex(At(1))) {
                    Advance();
                    size_t s = I;
                    while (IsHex(At())) Advance();
                    code = std::strtoll(T.substr(s, I - s).c_str(), nullptr, 16);
                } else if (IsDigit(At())) {
                    size_t s = I;
                    while (IsDigit(At())) Advance();
                    // More than six decimal digits are forced out of range instead of being
                    // parsed.
                    code = I - s > 6 ? 1 << 30 : std::strtoll(T.substr(s, I - s).c_str(), nullptr, 10);
                }
                // Each code from 0 to 255 adds one byte, so #13#10 adds CR LF.
                if (code < 0 || code > 255) {
                    Errors.push_back({start, "Invalid character code"});
                } else {
                    tok.Text += static_cast<char>(code);
                }
            } else {
                // Any other character ends the literal, so 'a' 'b' with a space between them are
                // two tokens.
                return true;
            }
        }
    }
};

}  // namespace

std::vector<TToken> Tokenize(const std::string& text, std::vector<TLexError>& errors) {
    return TLexer(text, errors).Run();
}

// Gives the name used in parser messages; "?" covers values outside the enumeration.
const char* TokenText(TTok t) {
    switch (t) {
        case TTok::Eof: return "end of file";
        case TTok::Ident: return "identifier";
        case TTok::IntLit: return "integer constant";
        case TTok::RealLit: return "real constant";
        case TTok::StrLit: return "string constant";
        case TTok::Plus: return "'+'";
        case TTok::Minus: return "'-'";
        case TTok::Star: return "'*'";
        case TTok::Slash: return "'/'";
        case TTok::Eq: return "'='";
        case TTok::Ne: return "'<>'";
        case TTok::Lt: return "'<'";
        case TTok::Le: return "'<='";
        case TTok::Gt: return "'>'";
        case TTok::Ge: return "'>='";
        case TTok::Assign: return "':='";
        case TTok::Colon: return "':'";
        case TTok::Semi: return "';'";
        case TTok::Comma: return "','";
        case TTok::Dot: return "'.'";
        case TTok::DotDot: return "'..'";
        case TTok::LParen: return "'('";
        case TTok::RParen: return "')'";
        case TTok::LBracket: return "'['";
        case TTok::RBracket: return "']'";
        case TTok::Caret: return "'^'";
        case TTok::At: return "'@'";
        case TTok::KwAnd: return "'and'";
        case TTok::KwArray: return "'array'";
        case TTok::KwBegin: return "'begin'";
        case TTok::KwCase: return "'case'";
        case TTok::KwConst: return "'const'";
        case TTok::KwDiv: return "'div'";
        case TTok::KwDo: return "'do'";
        case TTok::KwDownto: return "'downto'";
        case TTok::KwElse: return "'else'";
        case TTok::KwEnd: return "'end'";
        case TTok::KwExcept: return "'except'";
        case TTok::KwFinally: return "'finally'";
        case TTok::KwFor: return "'for'";
        case TTok::KwFunction: return "'function'";
        case TTok::KwIf: return "'if'";
        case TTok::KwIn: return "'in'";
        case TTok::KwMod: return "'mod'";
        case TTok::KwNil: return "'nil'";
        case TTok::KwNot: return "'not'";
        case TTok::KwOf: return "'of'";
        case TTok::KwOr: return "'or'";
        case TTok::KwPacked: return "'packed'";
        case TTok::KwProcedure: return "'procedure'";
        case TTok::KwProgram: return "'program'";
        case TTok::KwRaise: return "'raise'";
        case TTok::KwRecord: return "'record'";
        case TTok::KwRepeat: return "'repeat'";
        case TTok::KwSet: return "'set'";
        case TTok::KwShl: return "'shl'";
        case TTok::KwShr: return "'shr'";
        case TTok::KwThen: return "'then'";
        case TTok::KwTo: return "'to'";
        case TTok::KwTry: return "'try'";
        case TTok::KwType: return "'type'";
        case TTok::KwUntil: return "'until'";
        case TTok::KwUses: return "'uses'";
        case TTok::KwVar: return "'var'";
        case TTok::KwWhile: return "'while'";
        case TTok::KwWith: return "'with'";
        case TTok::KwXor: return "'xor'";
        case TTok::Invalid: return "invalid token";
    }
    return "?";
}

}  // namespace qm::pas
