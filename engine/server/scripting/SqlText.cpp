/*
 * Quotes and escapes names and literals for T-SQL, renames a table or a database inside script
 * text, and handles GO lines. ReplaceTableName runs a small tokenizer over the text, collects
 * edits for CREATE TABLE, DROP TABLE and object_id(N'...') names that match, then applies them
 * from the back. RenameDatabaseInScript works byte by byte instead, and rewrites only inside
 * bracketed or single-quoted runs. ExecOfText relies on the same GO-line test as HasGoLine.
 */
#include "engine/server/scripting/SqlText.h"

#include <vector>

#include "engine/server/TextHelpers.h"

namespace qm {

// Any kind value outside the four cases gives an empty string.
std::string KindWord(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return "table";
        case TObjectKind::okView: return "view";
        case TObjectKind::okStoredProc: return "procedure";
        case TObjectKind::okUDF: return "function";
    }
    return "";
}

// The capitalised counterpart of KindWord, with the same empty result for other values.
std::string KindHookWord(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return "Table";
        case TObjectKind::okView: return "View";
        case TObjectKind::okStoredProc: return "StoredProc";
        case TObjectKind::okUDF: return "UDF";
    }
    return "";
}

// Each Quote byte is doubled and every other byte is copied as is: with ']' the name "a]b" becomes
// "a]]b".
void AppendEscaped(std::string& Out, std::string_view Text, char Quote) {
    for (char c : Text) {
        Out += c;
        if (c == Quote) Out += c;
    }
}

namespace {
// The reserve is only a lower bound, because doubled quotes can make the result longer.
std::string Enclosed(std::string_view Open, const std::string& Text, char Close) {
    std::string r;
    r.reserve(Text.size() + Open.size() + 1);
    r += Open;
    AppendEscaped(r, Text, Close);
    r += Close;
    return r;
}
}  // namespace

std::string EscapeIdent(const std::string& Name) {
    std::string r;
    AppendEscaped(r, Name, ']');
    return r;
}
std::string EscapeString(const std::string& Text) {
    std::string r;
    AppendEscaped(r, Text, '\'');
    return r;
}
// Brackets are escaped first and single quotes second, so the result fits a bracketed name written
// inside a string literal: "O'N]" becomes "O'N]]" and then "O''N]]".
std::string EscapeBracketLiteral(const std::string& Name) {
    return EscapeString(EscapeIdent(Name));
}
std::string QuoteIdent(const std::string& Name) {
    return Enclosed("[", Name, ']');
}
std::string QuoteString(const std::string& Text) {
    return Enclosed("'", Text, '\'');
}
std::string QuoteNString(const std::string& Text) {
    return Enclosed("N'", Text, '\'');
}

namespace {

// A token of T-SQL text, as far as finding table names needs it.
struct TToken {
    // A Word is an unquoted run of word bytes, Bracketed is [..], Quoted is "..", and Literal is
    // '..' with its N or n prefix included in the span. Other is any single remaining byte, such
    // as '.' or '('.
    enum Kind { Word, Bracketed, Quoted, Literal, Other } K;
    size_t Pos, Len;
};

// Bytes of 0x80 and above count as word bytes, so a multi-byte UTF-8 name stays in one Word token.
bool IsWordByte(char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a run opened at Pos and closed by Close, where a doubled Close
// stands for itself; the text's end when it is never closed.
size_t QuotedEnd(std::string_view Text, size_t Pos, char Close) {
    // Scanning starts after the opener. Tracing "[a]]b]" from 0 with ']': the pair at 2 and 3 is
    // skipped, and the ']' at 5 returns 6.
    for (size_t i = Pos + 1; i < Text.size(); ++i) {
        if (Text[i] != Close) continue;
        if (i + 1 < Text.size() && Text[i + 1] == Close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return Text.size();
}

// The tokens of Text; blanks and comments are left out.
std::vector<TToken> Tokens(std::string_view Text) {
    std::vector<TToken> out;
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '-' && i + 1 < Text.size() && Text[i + 1] == '-') {
            const size_t e = Text.find('\n', i);
            i = e == std::string_view::npos ? Text.size() : e;
        } else if (c == '/' && i + 1 < Text.size() && Text[i + 1] == '*') {
            const size_t e = Text.find("*/", i + 2);
            i = e == std::string_view::npos ? Text.size() : e + 2;
        } else if (c == '[') {
            const size_t e = QuotedEnd(Text, i, ']');
            out.push_back({TToken::Bracketed, i, e - i});
            i = e;
        } else if (c == '"') {
            const size_t e = QuotedEnd(Text, i, '"');
            out.push_back({TToken::Quoted, i, e - i});
            i = e;
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < Text.size() && Text[i + 1] == '\'')) {
            const size_t open = c == '\'' ? i : i + 1;
            const size_t e = QuotedEnd(Text, open, '\'');
            out.push_back({TToken::Literal, i, e - i});
            i = e;
        } else if (IsWordByte(c)) {
            size_t e = i;
            while (e < Text.size() && IsWordByte(Text[e])) ++e;
            out.push_back({TToken::Word, i, e - i});
            i = e;
        } else {
            // LastPart and ReplaceTableName look for the '.' and '(' bytes that end up here.
            out.push_back({TToken::Other, i, 1});
            ++i;
        }
    }
    return out;
}

// The text of a quoted run without its quotes, the doubled closer made single.
std::string Unquote(std::string_view Run, size_t Open, char Close) {
    std::string r;
    // An unclosed run, one that does not end with Close, keeps every byte up to its end.
    const size_t end = Run.size() > Open && Run.back() == Close ? Run.size() - 1 : Run.size();
    for (size_t i = Open + 1; i < end; ++i) {
        r += Run[i];
        if (Run[i] == Close && i + 1 < end && Run[i + 1] == Close) ++i;
    }
    return r;
}

// The name a name token stands for.
std::string PartName(std::string_view Text, const TToken& t) {
    const std::string_view run = Text.substr(t.Pos, t.Len);
    if (t.K == TToken::Bracketed) return Unquote(run, 0, ']');
    if (t.K == TToken::Quoted) return Unquote(run, 0, '"');
    return std::string(run);
}

// Literals and Other tokens never count as parts of a name.
bool IsNamePart(const TToken& t) {
    return t.K == TToken::Word || t.K == TToken::Bracketed || t.K == TToken::Quoted;
}

// The last part of the multi-part name that starts at token I ("owner.name",
// "[db].[owner].[name]", "name"); I itself when the name has one part.
size_t LastPart(std::string_view Text, const std::vector<TToken>& t, size_t I) {
    while (I + 2 < t.size() && t[I + 1].K == TToken::Other && Text[t[I + 1].Pos] == '.' && IsNamePart(t[I + 2])) I += 2;
    return I;
}

// Only Word tokens can match, so "[CREATE]" is never taken as the keyword.
bool IsKeyword(std::string_view Text, const TToken& t, std::string_view Word) {
    return t.K == TToken::Word && SameAsciiText(Text.substr(t.Pos, t.Len), Word);
}

struct TEdit {
    size_t Pos, Len;
    std::string With;
};

// The argument of object_id(N'...') with the table renamed, or nothing when
// the literal does not name OldName.
bool RenameInLiteral(std::string_view Text, const TToken& lit, const std::string& OldName, const std::string& NewName,
                     TEdit& Edit) {
    const std::string_view run = Text.substr(lit.Pos, lit.Len);
    // The quote sits at 1 when the run starts with the N prefix.
    const size_t open = run[0] == '\'' ? 0 : 1;
    const std::string inner = Unquote(run, open, '\'');
    // The literal's content is tokenized again, so "[dbo].[Old]" splits into its name parts.
    const auto t = Tokens(inner);
    if (t.empty() || !IsNamePart(t[0])) return false;
    const size_t last = LastPart(inner, t, 0);
    // The whole literal must be one name whose last part equals OldName under SameText; anything
    // after that name rejects it.
    if (last + 1 != t.size() || !SameText(PartName(inner, t[last]), OldName)) return false;
    // The owner prefix is kept as written and only the last part is replaced. The prefix is then
    // re-quoted with the N kept: N'[dbo].[Old]' becomes N'[dbo].[New]'.
    const std::string renamed = inner.substr(0, t[last].Pos) + QuoteIdent(NewName);
    Edit = {lit.Pos, lit.Len, std::string(run.substr(0, open)) + QuoteString(renamed)};
    return true;
}

}  // namespace

std::string ReplaceTableName(const std::string& Text, const std::string& OldName, const std::string& NewName,
                             bool FirstOnly) {
    if (OldName.empty()) return Text;
    const auto t = Tokens(Text);
    std::vector<TEdit> edits;
    // With FirstOnly set, the loop stops as soon as one edit has been collected.
    for (size_t i = 0; i < t.size() && !(FirstOnly && !edits.empty()); ++i) {
        // CREATE TABLE name / DROP TABLE name: the statement's own table.
        if (i + 2 < t.size() && (IsKeyword(Text, t[i], "CREATE") || IsKeyword(Text, t[i], "DROP")) &&
            IsKeyword(Text, t[i + 1], "TABLE") && IsNamePart(t[i + 2])) {
            const size_t last = LastPart(Text, t, i + 2);
            if (SameText(PartName(Text, t[last]), OldName))
                edits.push_back({t[last].Pos, t[last].Len, QuoteIdent(NewName)});
            // Jumping to the name's last part keeps its parts from being scanned again.
            i = last;
            continue;
        }
        // object_id(N'[owner].[name]') of an existence test.
        if (i + 2 < t.size() && IsKeyword(Text, t[i], "object_id") && Text[t[i + 1].Pos] == '(' &&
            t[i + 2].K == TToken::Literal) {
            // A literal that does not name exactly OldName leaves the text unchanged.
            TEdit e;
            if (RenameInLiteral(Text, t[i + 2], OldName, NewName, e)) edits.push_back(std::move(e));
            // Skips past the '(' and the literal.
            i += 2;
        }
    }
    std::string result = Text;
    // Last to first, so earlier positions stay valid.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) result.replace(it->Pos, it->Len, it->With);
    return result;
}

// Outside brackets and single quotes nothing is changed, so bare words and double-quoted names
// keep From. The replacement is escaped to suit the run it lands in.
std::string RenameDatabaseInScript(const std::string& Script, const std::string& From, const std::string& To) {
    if (From.empty()) return Script;
    auto word = [](char c) {
        return IsAsciiAlnum(c);
    };
    const std::string inBrackets = EscapeIdent(To), inLiteral = EscapeString(To);
    std::string r;
    r.reserve(Script.size());
    char close = 0;  // ']' or '\'' while inside a quoted run
    size_t i = 0;
    while (i < Script.size()) {
        const char c = Script[i];
        if (close == 0) {
            if (c == '[')
                close = ']';
            else if (c == '\'')
                close = '\'';
            r += c;
            ++i;
            continue;
        }
        if (c == close) {
            // A doubled closer stays inside the quoted run.
            if (i + 1 < Script.size() && Script[i + 1] == close) {
                r.append(2, c);
                i += 2;
                continue;
            }
            close = 0;
            r += c;
            ++i;
            continue;
        }
        // Not the tail of a longer name: "Sales_Data" holds "Sales" but not "Data".
        const bool startsWord = i == 0 || !(word(Script[i - 1]) || Script[i - 1] == '_');
        // A length of zero means From does not start here.
        const size_t len = startsWord ? MatchTextAt(Script, i, From) : 0;
        const size_t end = i + len;
        // The match must not run on into an ASCII letter or digit, so "Sales2" does not match
        // "Sales".
        if (len > 0 && (end >= Script.size() || !word(Script[end]))) {
            r += close == ']' ? inBrackets : inLiteral;
            i = end;
            continue;
        }
        size_t start = i;
        // A whole code point is copied, so a multi-byte character is never split by a later match
        // attempt.
        SkipCodePoint(Script, i);
        r.append(Script, start, i - start);
    }
    return r;
}

namespace {

// The line starting at Pos (up to the next CR or LF), blanks trimmed, begins
// with the word GO.
bool GoLineAt(std::string_view Text, size_t Pos) {
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
    // GO must be followed by the end of the text or a byte that is not a word byte. "GO", "GO 5"
    // and "GO--x" match, but "GOTO" does not.
    if (Pos + 2 > Text.size() || AsciiUpper(Text[Pos]) != 'G' || AsciiUpper(Text[Pos + 1]) != 'O') return false;
    return Pos + 2 == Text.size() || !IsWordByte(Text[Pos + 2]);
}

}  // namespace

bool HasGoLine(std::string_view Text) {
    // A line is tested after each CR and each LF, so a CRLF pair also tests an empty line, which
    // is harmless.
    if (GoLineAt(Text, 0)) return true;
    for (size_t i = 0; i < Text.size(); ++i)
        if ((Text[i] == '\r' || Text[i] == '\n') && GoLineAt(Text, i + 1)) return true;
    return false;
}

// Before any line that starts with GO, the literal is closed and a new one is concatenated, so
// that line now begins with "' + N'" and no longer with GO. Tracing "a\nGO\nb" gives EXEC (N'a\n'
// + N'GO\nb').
std::string ExecOfText(std::string_view Text) {
    std::string out;
    // The extra space is an estimate for doubled quotes and splices.
    out.reserve(Text.size() + Text.size() / 32 + 16);
    out += "EXEC (N'";
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        out += c;
        if (c == '\'') out += '\'';
        if ((c == '\r' || c == '\n') && GoLineAt(Text, i + 1)) out += "' + N'";
    }
    out += "')";
    return out;
}

}  // namespace qm
