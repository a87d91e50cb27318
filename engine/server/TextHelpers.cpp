#include "engine/server/TextHelpers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "QuillmereVersion.h"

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

std::string DropObjectScript(const std::string& Name, TObjectKind Kind) {
    // The name sits inside brackets that sit inside an N'...' literal, so no
    // name can end either.
    const std::string inLiteral = EscapeBracketLiteral(Name);
    std::string s = "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[";
    s += inLiteral;
    switch (Kind) {
        case TObjectKind::okTable: s += "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"; break;
        case TObjectKind::okView: s += "]') and OBJECTPROPERTY(id, N'IsView') = 1)"; break;
        case TObjectKind::okStoredProc: s += "]') and OBJECTPROPERTY(id, N'IsProcedure') = 1)"; break;
        case TObjectKind::okUDF: s += "]') and xtype in (N'FN', N'IF', N'TF'))"; break;
    }
    s += CRLF;
    s += "drop " + KindWord(Kind) + " [dbo].[" + EscapeIdent(Name) + "]" + CRLF;
    s += std::string("GO") + CRLF + CRLF;
    return s;
}

namespace {

// Next code point of s at i (advances i); invalid bytes stand for themselves.
UChar32 NextCp(std::string_view s, size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    if (c < 0) c = static_cast<unsigned char>(s[i]);
    i = static_cast<size_t>(pos);
    return c;
}

// Length in bytes of a case-insensitive match of Needle at Text[Start], or 0.
size_t MatchAt(std::string_view Text, size_t Start, std::string_view Needle) {
    size_t i = Start, j = 0;
    while (j < Needle.size()) {
        if (i >= Text.size()) return 0;
        UChar32 a = NextCp(Text, i);
        UChar32 b = NextCp(Needle, j);
        if (a != b && u_toupper(a) != u_toupper(b)) return 0;
    }
    return i - Start;
}

// Maps case code point by code point; bytes that are not UTF-8 are kept as
// they are, so such text still compares byte for byte.
std::string MapCase(std::string_view Text, bool Upper) {
    std::string r;
    r.reserve(Text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(Text.data());
    const auto len = static_cast<int32_t>(Text.size());
    int32_t i = 0;
    while (i < len) {
        if (s[i] < 0x80) {
            const char c = static_cast<char>(s[i++]);
            r += Upper ? (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c)
                       : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        const UChar32 m = c < 0 ? c : (Upper ? u_toupper(c) : u_tolower(c));
        if (m == c) {
            r.append(Text.data() + start, static_cast<size_t>(i - start));
            continue;
        }
        char buf[4];
        int32_t n = 0;
        UBool err = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, m, err);
        if (err)
            r.append(Text.data() + start, static_cast<size_t>(i - start));
        else
            r.append(buf, static_cast<size_t>(n));
    }
    return r;
}

}  // namespace

std::string ReplaceTableName(const std::string& Text, const std::string& OldName, const std::string& NewName,
                             bool FirstOnly) {
    if (OldName.empty()) return Text;
    struct Hit {
        size_t pos, len;
    };
    std::vector<Hit> hits;
    size_t i = 0;
    while (i < Text.size()) {
        size_t len = MatchAt(Text, i, OldName);
        if (len > 0) {
            hits.push_back({i, len});
            if (FirstOnly) break;
            i += len;
        } else {
            NextCp(Text, i);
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

std::string RemoveBlanks(const std::string& Text) {
    std::string r;
    r.reserve(Text.size());
    for (char c : Text)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') r += c;
    return r;
}

namespace {
std::string ReplaceAll(const std::string& Text, std::string_view From, std::string_view To) {
    std::string r;
    r.reserve(Text.size());
    size_t i = 0;
    while (true) {
        size_t p = Text.find(From, i);
        if (p == std::string::npos) break;
        r.append(Text, i, p - i);
        r.append(To);
        i = p + From.size();
    }
    r.append(Text, i, std::string::npos);
    return r;
}
}  // namespace

std::string EncodeLineBreaks(const std::string& Text) {
    return ReplaceAll(Text, "\r\n", "|||");
}
std::string DecodeLineBreaks(const std::string& Text) {
    return ReplaceAll(Text, "|||", "\r\n");
}

std::string AddBackslash(const std::string& Path) {
    if (!Path.empty() && (Path.back() == '\\' || Path.back() == '/')) return Path;
    // A POSIX path (the sandbox, a local folder) takes "/"; a server path in
    // Windows form takes "\".
    bool posix = Path.find('/') != std::string::npos && Path.find('\\') == std::string::npos;
    return Path + (posix ? "/" : "\\");
}

std::string Trim(const std::string& Text) {
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
    return Text.substr(b, e - b);
}

bool IsBlank(const std::string& Text) {
    for (char c : Text)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

std::string UpperCase(std::string_view Text) {
    return MapCase(Text, true);
}
std::string LowerCase(std::string_view Text) {
    return MapCase(Text, false);
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() == B.size()) {
        // Most names are ASCII: compare them without building folded copies.
        size_t i = 0;
        for (; i < A.size(); ++i) {
            const auto a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
            if (a >= 0x80 || b >= 0x80) break;
            if (a != b && (a | 0x20) != (b | 0x20)) return false;
            if (a != b && !std::isalpha(a)) return false;
        }
        if (i == A.size()) return true;
    }
    // The same folding as name indexes use, so a lookup and a comparison agree.
    return LowerCase(A) == LowerCase(B);
}

std::string ReplaceAllIgnoreCase(const std::string& Text, const std::string& From, const std::string& To) {
    if (From.empty()) return Text;
    std::string r;
    r.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        size_t len = MatchAt(Text, i, From);
        if (len > 0) {
            r += To;
            i += len;
        } else {
            size_t s = i;
            NextCp(Text, i);
            r.append(Text, s, i - s);
        }
    }
    return r;
}

std::string RenameDatabaseInScript(const std::string& Script, const std::string& From, const std::string& To) {
    if (From.empty()) return Script;
    auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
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
        const size_t len = startsWord ? MatchAt(Script, i, From) : 0;
        const size_t end = i + len;
        if (len > 0 && (end >= Script.size() || !word(Script[end]))) {
            r += close == ']' ? inBrackets : inLiteral;
            i = end;
            continue;
        }
        size_t start = i;
        NextCp(Script, i);
        r.append(Script, start, i - start);
    }
    return r;
}

std::string VersionText(int Major, int Minor, int Build, bool PreRelease) {
    return std::to_string(Major) + "." + std::to_string(Minor) + " " + (PreRelease ? "Beta" : "") + " [build " +
           std::to_string(Build) + "]";
}

std::string VersionText() {
    return VersionText(QUILLMERE_VERSION_MAJOR, QUILLMERE_VERSION_MINOR, QUILLMERE_VERSION_BUILD,
                       QUILLMERE_PRERELEASE != 0);
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

}  // namespace qm
