#include "engine/server/scripting/SqlText.h"

#include <vector>

#include "engine/server/TextHelpers.h"

namespace qm {

std::string KindWord(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return "table";
        case TObjectKind::okView: return "view";
        case TObjectKind::okStoredProc: return "procedure";
        case TObjectKind::okUDF: return "function";
    }
    return "";
}

std::string KindHookWord(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return "Table";
        case TObjectKind::okView: return "View";
        case TObjectKind::okStoredProc: return "StoredProc";
        case TObjectKind::okUDF: return "UDF";
    }
    return "";
}

void AppendEscaped(std::string& Out, std::string_view Text, char Quote) {
    for (char c : Text) {
        Out += c;
        if (c == Quote) Out += c;
    }
}

namespace {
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

std::string ReplaceTableName(const std::string& Text, const std::string& OldName, const std::string& NewName,
                             bool FirstOnly) {
    if (OldName.empty()) return Text;
    struct Hit {
        size_t pos, len;
    };
    std::vector<Hit> hits;
    size_t i = 0;
    while (i < Text.size()) {
        size_t len = MatchTextAt(Text, i, OldName);
        if (len > 0) {
            hits.push_back({i, len});
            if (FirstOnly) break;
            i += len;
        } else {
            SkipCodePoint(Text, i);
        }
    }
    std::string result = Text;
    // Last to first, so earlier positions stay valid; delimiters are judged on
    // the input text.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (it->pos == 0 || it->pos + it->len >= Text.size()) continue;
        char before = Text[it->pos - 1];
        char after = Text[it->pos + it->len];
        bool okBefore = before == '\t' || before == ' ' || before == '\'' || before == '[';
        bool okAfter = after == '\t' || after == '\r' || after == ' ' || after == '\'' || after == ']';
        if (okBefore && okAfter) result.replace(it->pos, it->len, NewName);
    }
    return result;
}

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
        const size_t len = startsWord ? MatchTextAt(Script, i, From) : 0;
        const size_t end = i + len;
        if (len > 0 && (end >= Script.size() || !word(Script[end]))) {
            r += close == ']' ? inBrackets : inLiteral;
            i = end;
            continue;
        }
        size_t start = i;
        SkipCodePoint(Script, i);
        r.append(Script, start, i - start);
    }
    return r;
}

}  // namespace qm
