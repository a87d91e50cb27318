#pragma once
// Tokens of the macro language: case-insensitive keywords, // { } (* *) comments,
// 'quoted' strings glued to #nn character codes.

#include <string>
#include <vector>

#include "macros/PasTypes.h"

namespace qm::pas {

enum class TTok {
    Eof,
    Ident,
    IntLit,
    RealLit,
    StrLit,
    // symbols
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Assign,
    Colon,
    Semi,
    Comma,
    Dot,
    DotDot,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Caret,
    At,
    // keywords
    KwAnd,
    KwArray,
    KwBegin,
    KwCase,
    KwConst,
    KwDiv,
    KwDo,
    KwDownto,
    KwElse,
    KwEnd,
    KwExcept,
    KwFinally,
    KwFor,
    KwFunction,
    KwIf,
    KwIn,
    KwMod,
    KwNil,
    KwNot,
    KwOf,
    KwOr,
    KwPacked,
    KwProcedure,
    KwProgram,
    KwRaise,
    KwRecord,
    KwRepeat,
    KwSet,
    KwShl,
    KwShr,
    KwThen,
    KwTo,
    KwTry,
    KwType,
    KwUntil,
    KwUses,
    KwVar,
    KwWhile,
    KwWith,
    KwXor,
    Invalid,
};

struct TToken {
    TTok Kind = TTok::Eof;
    TPos Pos;
    std::string Text;  // identifier as written, string literal value, or the bad character
    int64_t Int = 0;
    double Real = 0;
};

struct TLexError {
    TPos Pos;
    std::string Message;
};

// Splits the whole text at once; lexical errors are collected, the offending
// text is skipped.
std::vector<TToken> Tokenize(const std::string& text, std::vector<TLexError>& errors);
const char* TokenText(TTok t);

}  // namespace qm::pas
