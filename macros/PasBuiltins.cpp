/*
 * Implements the predeclared routines of the macro language and the name lookup that finds them.
 * Each Bi function receives the executor, the call node and a result value. It evaluates its own
 * arguments through the node's expressions, writes its result into I, S or R, and reports errors
 * through TExec::Fail at the node's position. The kBuiltins table binds each name to parameter
 * codes, a minimum argument count, a result code, the function, a foldable flag and an Extra value
 * that lets one function serve several names. FindBuiltin searches that table without regard to
 * case, and FormatText implements Format for this file and for other callers.
 */
#include "macros/PasBuiltins.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "engine/server/TextHelpers.h"
#include "macros/MacroDialogs.h"

namespace qm::pas {

namespace {

namespace fs = std::filesystem;
using N = const TBuiltinExpr&;

// Each call evaluates argument i again, so each routine reads each argument once and keeps the
// value.
std::string Str(TExec& ex, N n, size_t i) {
    return n.Args[i]->EvalStr(ex);
}
int64_t Int(TExec& ex, N n, size_t i) {
    return n.Args[i]->EvalInt(ex);
}

// Never returns; the error is positioned at the call node.
[[noreturn]] void Fail(N n, int cls, std::string msg) {
    TExec::Fail(n.Pos, cls, std::move(msg));
}

// Accepts leading blanks and tabs, one sign, then decimal digits, or hex after '$' or '0x';
// nothing may follow the digits. For example, "-$80" gives -128, and "12 " fails on the trailing
// blank.
bool ParseInt(const std::string& s, int64_t& out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    const char* begin = s.c_str() + i;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, base);
    // strtoull accepts a sign of its own, so a second sign as in "--5" is refused here. ERANGE
    // refuses values wider than 64 bits.
    if (end == begin || *end != '\0' || errno == ERANGE || *begin == '-' || *begin == '+') return false;
    // A negative number may reach 2^63, so "-9223372036854775808" parses to INT64_MIN.
    if (v > static_cast<unsigned long long>(INT64_MAX) + (neg ? 1 : 0)) return false;
    // Negation is done in unsigned arithmetic, so 2^63 maps to INT64_MIN without signed overflow.
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// Skips leading blanks and tabs, then requires strtod to consume all the remaining text. Empty or
// all-blank input fails.
bool ParseReal(const std::string& s, double& out) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    const char* begin = s.c_str() + b;
    char* end = nullptr;
    out = std::strtod(begin, &end);
    return end != begin && *end == '\0';
}

// ---- strings

void BiLength(TExec& ex, N n, TValue& r) {
    // tmp is the backing storage handed to StrRef, so it must stay alive while the returned
    // reference is used.
    std::string tmp;
    r.I = static_cast<int64_t>(n.Args[0]->StrRef(ex, tmp).size());
}

// Indexes are 1-based. An index below 1 counts as 1, and an omitted count means the rest of the
// string. For example, Copy('abcdef', 3, 10) clips the count to 4 and gives "cdef".
void BiCopy(TExec& ex, N n, TValue& r) {
    std::string tmp;
    const std::string& s = n.Args[0]->StrRef(ex, tmp);
    int64_t index = Int(ex, n, 1);
    int64_t count = n.Args.size() > 2 ? Int(ex, n, 2) : INT64_MAX;
    if (index < 1) index = 1;
    int64_t len = static_cast<int64_t>(s.size());
    // The function returns without assigning, so an index past the end or a count of zero or less
    // yields an empty string.
    if (index > len || count <= 0) return;
    if (count > len - index + 1) count = len - index + 1;
    r.S.assign(s, static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// Serves both Pos and PosEx; the optional third argument is a 1-based start. For example, Pos('c',
// 'abcabc', 4) searches from offset 3, finds offset 5 and returns 6. An empty pattern or an
// out-of-range start returns without setting r.I.
void BiPos(TExec& ex, N n, TValue& r) {
    std::string ta, tb;
    const std::string& sub = n.Args[0]->StrRef(ex, ta);
    const std::string& s = n.Args[1]->StrRef(ex, tb);
    int64_t from = n.Args.size() > 2 ? Int(ex, n, 2) : 1;
    if (sub.empty() || from < 1 || from > static_cast<int64_t>(s.size())) return;
    size_t p = s.find(sub, static_cast<size_t>(from - 1));
    r.I = p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1;
}

// The integer arguments are evaluated before EvalRef, so the string reference is not held across
// other evaluation. BiInsert and BiSetLength follow the same order.
void BiDelete(TExec& ex, N n, TValue&) {
    int64_t index = Int(ex, n, 1), count = Int(ex, n, 2);
    std::string& s = n.Args[0]->EvalRef(ex)->S;
    int64_t len = static_cast<int64_t>(s.size());
    if (index < 1 || index > len || count <= 0) return;
    // The count is clipped to the characters left. For example, deleting 10 characters at 5 from
    // "abcdef" erases 2.
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, len - index + 1)));
}

// The arguments are the text, the var string and the position. The length limit and the charge are
// applied before the string is touched.
void BiInsert(TExec& ex, N n, TValue&) {
    std::string sub = Str(ex, n, 0);
    int64_t index = Int(ex, n, 2);
    std::string& s = n.Args[1]->EvalRef(ex)->S;
    ex.CheckLength(s.size() + sub.size(), n.Pos);
    ex.Charge(sub.size(), n.Pos);
    // An out-of-range position is clamped into 1..len+1, so the text is prepended or appended
    // instead of failing.
    if (index < 1) index = 1;
    if (index > static_cast<int64_t>(s.size())) index = static_cast<int64_t>(s.size()) + 1;
    s.insert(static_cast<size_t>(index - 1), sub);
}

// A negative length counts as 0. Growing pads with spaces, and only the added characters are
// charged.
void BiSetLength(TExec& ex, N n, TValue&) {
    int64_t len = Int(ex, n, 1);
    if (len < 0) len = 0;
    ex.CheckLength(static_cast<uint64_t>(len), n.Pos);
    std::string& s = n.Args[0]->EvalRef(ex)->S;
    if (static_cast<size_t>(len) > s.size()) ex.Charge(static_cast<size_t>(len) - s.size(), n.Pos);
    s.resize(static_cast<size_t>(len), ' ');
}

void BiUpperCase(TExec& ex, N n, TValue& r) {
    r.S = Str(ex, n, 0);
    // Bytes are converted one at a time with AsciiUpper; AnsiUpperCase maps to this same function.
    for (char& c : r.S) c = AsciiUpper(c);
}

void BiLowerCase(TExec& ex, N n, TValue& r) {
    r.S = Str(ex, n, 0);
    for (char& c : r.S) c = AsciiLower(c);
}

// Extra: 1 trims the left, 2 the right, 3 both; everything up to the space goes.
void BiTrim(TExec& ex, N n, TValue& r) {
    std::string tmp;
    const std::string& s = n.Args[0]->StrRef(ex, tmp);
    size_t b = 0, e = s.size();
    if (n.Extra & 1)
        while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    if (n.Extra & 2)
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    r.S.assign(s, b, e - b);
}

void BiIntToStr(TExec& ex, N n, TValue& r) {
    r.S = std::to_string(Int(ex, n, 0));
}

void BiIntToHex(TExec& ex, N n, TValue& r) {
    char buf[32];
    // The second argument is a minimum digit count with zero padding, clamped to 0..16, so 32
    // bytes always hold the result. For example, IntToHex(255, 4) gives "00FF", and -1 prints as
    // sixteen F digits because the value is cast to unsigned.
    int digits = static_cast<int>(std::clamp<int64_t>(n.Args.size() > 1 ? Int(ex, n, 1) : 0, 0, 16));
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(Int(ex, n, 0)));
    r.S = buf;
}

void BiStrToInt(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    // The error message quotes the rejected text.
    if (!ParseInt(s, r.I)) Fail(n, ecConvertError, "'" + s + "' is not a valid integer value");
}

void BiStrToIntDef(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    // The default argument is evaluated only when parsing fails.
    if (!ParseInt(s, r.I)) r.I = Int(ex, n, 1);
}

void BiFloatToStr(TExec& ex, N n, TValue& r) {
    r.S = FloatToText(n.Args[0]->EvalReal(ex));
}

void BiStrToFloat(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    if (!ParseReal(s, r.R)) Fail(n, ecConvertError, "'" + s + "' is not a valid floating point value");
}

void BiBoolToStr(TExec& ex, N n, TValue& r) {
    // Any nonzero value counts as true. Without a true second argument the result is "-1" or "0".
    bool b = Int(ex, n, 0) != 0;
    bool words = n.Args.size() > 1 && Int(ex, n, 1) != 0;
    r.S = words ? (b ? "True" : "False") : (b ? "-1" : "0");
}

void BiFormat(TExec& ex, N n, TValue& r) {
    // The format string is Args[0]; the values start at index 1.
    r.S = FormatText(n.Pos, Str(ex, n, 0), n.Args, 1, ex);
}

// Flag bit 1 replaces every match and bit 2 ignores case. For example, StringReplace('aXbxc', 'x',
// '-', 3) gives "a-b-c", while flags 2 give "a-bxc". An empty pattern returns the input unchanged.
void BiStringReplace(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0), from = Str(ex, n, 1), to = Str(ex, n, 2);
    int64_t flags = Int(ex, n, 3);
    bool all = flags & 1, ignoreCase = flags & 2;
    if (from.empty()) {
        r.S = std::move(s);
        return;
    }
    // Case folding is done on copies, so matches are found in the folded text but the output keeps
    // the original bytes. This works because ASCII folding keeps every offset the same.
    std::string hay = s, needle = from;
    if (ignoreCase) {
        for (char& c : hay) c = AsciiUpper(c);
        for (char& c : needle) c = AsciiUpper(c);
    }
    size_t start = 0;
    for (;;) {
        size_t p = hay.find(needle, start);
        if (p == std::string::npos) break;
        ex.CheckLength(r.S.size() + (p - start) + to.size(), n.Pos);
        r.S.append(s, start, p - start);
        r.S += to;
        // The search resumes after the match, so inserted text is never rescanned; replacing "a"
        // with "aa" ends.
        start = p + needle.size();
        if (!all) break;
    }
    r.S.append(s, start, std::string::npos);
}

// Each quote is doubled and the whole text is wrapped in quotes, so it's becomes 'it''s'.
void BiQuotedStr(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.S.reserve(s.size() + 2);
    r.S += '\'';
    for (char c : s) {
        r.S += c;
        if (c == '\'') r.S += '\'';
    }
    r.S += '\'';
}

void BiOrd(TExec& ex, N n, TValue& r) {
    // Ordinal values are already held in I, so Ord passes the integer through.
    r.I = Int(ex, n, 0);
}

void BiChr(TExec& ex, N n, TValue& r) {
    int64_t c = Int(ex, n, 0);
    // Values outside 0..255 are refused before they reach the char result.
    if (c < 0 || c > 255) Fail(n, ecRangeError, "Chr(" + std::to_string(c) + ") is out of range 0..255");
    r.I = c;
}

// Extra: +1 Inc / Succ, -1 Dec / Pred.
void BiIncDec(TExec& ex, N n, TValue&) {
    int64_t delta = n.Args.size() > 1 ? Int(ex, n, 1) : 1;
    TValue* v = n.Args[0]->EvalRef(ex);
    // n.Extra is +1 or -1 from the table. The sum is taken in uint64_t, so overflow wraps instead
    // of being signed overflow. For example, Dec(x, 5) adds -5.
    v->I = static_cast<int64_t>(static_cast<uint64_t>(v->I) + static_cast<uint64_t>(n.Extra * delta));
}

void BiSuccPred(TExec& ex, N n, TValue& r) {
    // Adds Extra, +1 or -1, to the ordinal value.
    r.I = Int(ex, n, 0) + n.Extra;
}
void BiOdd(TExec& ex, N n, TValue& r) {
    // Masking works for negatives in two's complement, so -3 is odd.
    r.I = (Int(ex, n, 0) & 1) != 0;
}

void BiAbs(TExec& ex, N n, TValue& r) {
    // The node's result type, copied from the first argument's numeric kind, chooses between the
    // real and the integer path.
    if (n.Type->Kind == TKind::Real)
        r.R = std::fabs(n.Args[0]->EvalReal(ex));
    else {
        int64_t v = Int(ex, n, 0);
        // Negation goes through uint64_t to avoid signed overflow.
        r.I = v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
    }
}

void BiSqrt(TExec& ex, N n, TValue& r) {
    double v = n.Args[0]->EvalReal(ex);
    if (v < 0) Fail(n, ecException, "Invalid floating point operation");
    r.R = std::sqrt(v);
}

void RealToInt(N n, double v, int64_t& out) {
    // The bounds lie inside the int64_t range, and the negated comparison also rejects NaN.
    if (!(v >= -9.2e18 && v <= 9.2e18)) Fail(n, ecRangeError, "Floating point value out of integer range");
    out = static_cast<int64_t>(v);
}
void BiTrunc(TExec& ex, N n, TValue& r) {
    RealToInt(n, std::trunc(n.Args[0]->EvalReal(ex)), r.I);
}
// Pascal's Round goes to the even neighbour on a tie.
void BiRound(TExec& ex, N n, TValue& r) {
    // nearbyint follows the current rounding mode; under the default mode 2.5 gives 2 and 3.5
    // gives 4.
    RealToInt(n, std::nearbyint(n.Args[0]->EvalReal(ex)), r.I);
}

// Compares ASCII-uppercased copies. With Extra set (SameText) the result is 1 or 0; otherwise it
// is -1, 0 or 1.
void BiCompareText(TExec& ex, N n, TValue& r) {
    std::string a = Str(ex, n, 0), b = Str(ex, n, 1);
    for (char& c : a) c = AsciiUpper(c);
    for (char& c : b) c = AsciiUpper(c);
    int c = a.compare(b);
    r.I = n.Extra ? (c == 0) : (c < 0 ? -1 : c > 0 ? 1 : 0);
}

void BiCompareStr(TExec& ex, N n, TValue& r) {
    int c = Str(ex, n, 0).compare(Str(ex, n, 1));
    // std::string::compare may return any magnitude, so only its sign is kept.
    r.I = c < 0 ? -1 : c > 0 ? 1 : 0;
}

void BiStringOfChar(TExec& ex, N n, TValue& r) {
    // A count of zero or less gives an empty string. The character is narrowed to its low byte.
    int64_t c = Int(ex, n, 0), count = Int(ex, n, 1);
    if (count > 0) ex.CheckLength(static_cast<uint64_t>(count), n.Pos);
    if (count > 0) r.S.assign(static_cast<size_t>(count), static_cast<char>(c));
}

// Extra: 1 for WriteLn.
void BiWrite(TExec& ex, N n, TValue&) {
    // Each argument is converted with its own static type. The output limit is checked and charged
    // piece by piece, and the closing newline is checked but not charged.
    for (TExpr* a : n.Args) {
        TValue v;
        a->EvalValue(ex, v);
        const std::string text = ValueToText(a->Type, v);
        ex.CheckLength(ex.Output.size() + text.size(), n.Pos);
        ex.Charge(text.size(), n.Pos);
        ex.Output += text;
    }
    if (n.Extra) {
        ex.CheckLength(ex.Output.size() + 1, n.Pos);
        ex.Output += '\n';
    }
}

// ---- files. Names and paths are taken as the macro gives them.

[[noreturn]] void FileFail(N n, const std::string& what, const std::string& name) {
    Fail(n, ecInOutError, "Cannot " + what + " file '" + name + "'");
}

void BiSaveStringToFile(TExec& ex, N n, TValue&) {
    std::string name = Str(ex, n, 0), text = Str(ex, n, 1);
    // Extra 1 (AppendStringToFile) appends; otherwise the file is truncated. Binary mode writes
    // the bytes without newline translation.
    std::ofstream f(name, n.Extra ? std::ios::binary | std::ios::app : std::ios::binary | std::ios::trunc);
    if (!f) FileFail(n, "write", name);
    f << text;
    f.close();
    // close flushes the stream, so write errors that show only at flush are caught by checking
    // again here.
    if (!f) FileFail(n, "write", name);
}

void BiLoadStringFromFile(TExec& ex, N n, TValue& r) {
    std::string name = Str(ex, n, 0);
    std::error_code ec;
    // Directories are refused up front instead of relying on the open to fail.
    if (fs::is_directory(name, ec)) FileFail(n, "read", name);
    std::ifstream f(name, std::ios::binary);
    if (!f) FileFail(n, "read", name);
    // Read in pieces: a device or a pipe has no size to check first.
    char piece[1 << 16];
    // A partial last piece sets failbit but still has gcount above 0, so it is kept. For example,
    // 70000 bytes arrive as 65536 and then 4464, and the next read returns 0 and ends the loop.
    while (f.read(piece, sizeof piece) || f.gcount() > 0) {
        const auto got = static_cast<size_t>(f.gcount());
        ex.CheckLength(r.S.size() + got, n.Pos);
        r.S.append(piece, got);
    }
    // bad marks a real read error, unlike the fail and eof bits that every read to the end sets.
    if (f.bad()) FileFail(n, "read", name);
}

void BiFileExists(TExec& ex, N n, TValue& r) {
    std::error_code ec;
    fs::file_status st = fs::status(Str(ex, n, 0), ec);
    // Extra 0 (FileExists) accepts anything that exists and is not a directory; Extra 1
    // (DirectoryExists) accepts only directories. A status error gives false.
    r.I = !ec && fs::exists(st) && (n.Extra ? fs::is_directory(st) : !fs::is_directory(st));
}

void BiDeleteFile(TExec& ex, N n, TValue& r) {
    std::string name = Str(ex, n, 0);
    std::error_code ec;
    // Directories are excluded because fs::remove would also delete an empty directory. A missing
    // file gives false.
    r.I = !fs::is_directory(name, ec) && fs::remove(name, ec) && !ec;
}

void BiRenameFile(TExec& ex, N n, TValue& r) {
    std::string from = Str(ex, n, 0), to = Str(ex, n, 1);
    std::error_code ec;
    if (fs::exists(to, ec)) return;  // never replace an existing file
    fs::rename(from, to, ec);
    r.I = !ec;
}

// Changes the process-wide working directory, which every later relative path depends on. ChDir
// raises on failure, while SetCurrentDir returns a boolean.
void BiChDir(TExec& ex, N n, TValue&) {
    std::string dir = Str(ex, n, 0);
    std::error_code ec;
    fs::current_path(dir, ec);
    if (ec) Fail(n, ecInOutError, "Cannot change to directory '" + dir + "'");
}

void BiSetCurrentDir(TExec& ex, N n, TValue& r) {
    std::error_code ec;
    fs::current_path(Str(ex, n, 0), ec);
    r.I = !ec;
}

void BiCreateDir(TExec& ex, N n, TValue& r) {
    std::error_code ec;
    // create_directory returns false for an existing directory and does not create parents, so
    // either case gives false.
    r.I = fs::create_directory(Str(ex, n, 0), ec) && !ec;
}

void BiRemoveDir(TExec& ex, N n, TValue& r) {
    std::string dir = Str(ex, n, 0);
    std::error_code ec;
    // fs::remove fails on a non-empty directory, so only empty directories are removed.
    r.I = fs::is_directory(dir, ec) && fs::remove(dir, ec) && !ec;
}

void BiGetCurrentDir(TExec&, N, TValue& r) {
    std::error_code ec;
    // On error, current_path returns an empty path, giving "".
    r.S = fs::current_path(ec).string();
}

// Macros written on Windows use '\'; both separators are honoured.
bool IsDelim(char c) {
    return c == '/' || c == '\\';
}

// Returns the length of a drive prefix. "C:x" gives 2. "\\srv\sh\a" stops at the delimiter after
// the share and gives 7, that is "\\srv\sh". A UNC name without that delimiter counts as all
// drive.
size_t DriveLength(const std::string& s) {
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return 2;
    if (s.size() >= 2 && IsDelim(s[0]) && IsDelim(s[1])) {  // \\server\share
        size_t p = 2, parts = 0;
        while (p < s.size()) {
            if (IsDelim(s[p]) && ++parts == 2) break;
            ++p;
        }
        return p;
    }
    return 0;
}

size_t LastDelim(const std::string& s) {  // index after the last delimiter or drive colon
    for (size_t i = s.size(); i > 0; --i)
        if (IsDelim(s[i - 1]) || (i == 2 && s[1] == ':')) return i;
    return 0;
}

void BiExtractFileDrive(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.S = s.substr(0, DriveLength(s));
}
void BiExtractFilePath(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    // The path keeps its trailing delimiter, as in "/a/".
    r.S = s.substr(0, LastDelim(s));
}
void BiExtractFileDir(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    size_t p = LastDelim(s);
    // Keep the delimiter of a root ("/", "C:\").
    if (p > 0 && IsDelim(s[p - 1]) && p - 1 > DriveLength(s)) --p;
    r.S = s.substr(0, p);
}
void BiExtractFileName(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.S = s.substr(LastDelim(s));
}
size_t ExtStart(const std::string& s) {
    size_t from = LastDelim(s);
    size_t dot = s.rfind('.');
    // Only a dot after the last delimiter counts, so "a.b/c" has no extension and "dir/x.tar.gz"
    // gives ".gz". A name that starts with a dot is all extension.
    return dot == std::string::npos || dot < from ? s.size() : dot;
}
void BiExtractFileExt(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.S = s.substr(ExtStart(s));
}
void BiChangeFileExt(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    // The new extension is appended exactly as given, so it must include its dot.
    r.S = s.substr(0, ExtStart(s)) + Str(ex, n, 1);
}

// The name is tried as given first. Each non-empty piece of dirs, split at ';' or ':', is then
// tried in order, with '/' added unless the piece already ends in a delimiter. The first regular
// file found wins; otherwise r.S stays empty.
void BiFileSearch(TExec& ex, N n, TValue& r) {
    std::string name = Str(ex, n, 0), dirs = Str(ex, n, 1);
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) {
        r.S = name;
        return;
    }
    size_t start = 0;
    // Using <= visits the piece after the last separator, so "a;b" tries both "a" and "b".
    while (start <= dirs.size()) {
        size_t end = dirs.find_first_of(";:", start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string path = dir + (IsDelim(dir.back()) ? "" : "/") + name;
            if (fs::is_regular_file(path, ec)) {
                r.S = path;
                return;
            }
        }
        start = end + 1;
    }
}

// ---- dialogs

TMacroDialogs& Dialogs(TExec& ex, N n) {
    // Raises when the executor has no dialog object attached.
    if (!ex.Dialogs) Fail(n, ecDialogError, "Dialogs are not available here");
    return *ex.Dialogs;
}

// Converts a TMacroDialogError into a macro error at the call position, and returns whatever f
// returns, so void lambdas also work.
template <class F>
auto AskDialog(TExec& ex, N n, F&& f) {
    try {
        return f(Dialogs(ex, n));
    } catch (const TMacroDialogError& e) {
        Fail(n, ecDialogError, e.what());
    }
}

void BiShowMessage(TExec& ex, N n, TValue&) {
    // The argument is evaluated before AskDialog, so its errors are reported before the dialog
    // availability check.
    std::string s = Str(ex, n, 0);
    AskDialog(ex, n, [&](TMacroDialogs& d) { d.ShowMessage(s); });
}
void BiErrorDlg(TExec& ex, N n, TValue&) {
    std::string s = Str(ex, n, 0);
    AskDialog(ex, n, [&](TMacroDialogs& d) { d.ErrorDlg(s); });
}
void BiInformationDlg(TExec& ex, N n, TValue&) {
    std::string s = Str(ex, n, 0);
    AskDialog(ex, n, [&](TMacroDialogs& d) { d.InformationDlg(s); });
}
void BiQuestionDlg(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.I = AskDialog(ex, n, [&](TMacroDialogs& d) { return d.QuestionDlg(s); });
}
void BiOkCancelDlg(TExec& ex, N n, TValue& r) {
    std::string s = Str(ex, n, 0);
    r.I = AskDialog(ex, n, [&](TMacroDialogs& d) { return d.OkCancelDlg(s); });
}
void BiInputBox(TExec& ex, N n, TValue& r) {
    std::string caption = Str(ex, n, 0), prompt = Str(ex, n, 1), def = Str(ex, n, 2);
    r.S = AskDialog(ex, n, [&](TMacroDialogs& d) { return d.InputBox(caption, prompt, def); });
}

void BiCreateOleObject(TExec& ex, N n, TValue&) {
    // Always raises; the argument is evaluated only to name it in the message.
    Fail(n, ecOleError, "COM automation is not available on this platform (CreateOleObject('" + Str(ex, n, 0) + "'))");
}

// Columns are name, parameter codes, minimum arguments, result code, function, foldable flag and
// Extra. Codes beyond the minimum are optional; for example, Copy "SII" with a minimum of 2 makes
// the count optional.
const TBuiltinDef kBuiltins[] = {
    {"Length", "S", 1, 'I', BiLength, true, 0},
    {"Copy", "SII", 2, 'S', BiCopy, true, 0},
    {"Pos", "SS", 2, 'I', BiPos, true, 0},
    {"PosEx", "SSI", 2, 'I', BiPos, true, 0},
    {"Delete", "sII", 3, '-', BiDelete, false, 0},
    {"Insert", "SsI", 3, '-', BiInsert, false, 0},
    {"SetLength", "sI", 2, '-', BiSetLength, false, 0},
    {"UpperCase", "S", 1, 'S', BiUpperCase, true, 0},
    {"LowerCase", "S", 1, 'S', BiLowerCase, true, 0},
    {"AnsiUpperCase", "S", 1, 'S', BiUpperCase, true, 0},
    {"AnsiLowerCase", "S", 1, 'S', BiLowerCase, true, 0},
    {"Trim", "S", 1, 'S', BiTrim, true, 3},
    {"TrimLeft", "S", 1, 'S', BiTrim, true, 1},
    {"TrimRight", "S", 1, 'S', BiTrim, true, 2},
    {"IntToStr", "I", 1, 'S', BiIntToStr, true, 0},
    {"IntToHex", "II", 1, 'S', BiIntToHex, true, 0},
    {"StrToInt", "S", 1, 'I', BiStrToInt, true, 0},
    {"StrToIntDef", "SI", 2, 'I', BiStrToIntDef, true, 0},
    {"FloatToStr", "R", 1, 'S', BiFloatToStr, true, 0},
    {"StrToFloat", "S", 1, 'R', BiStrToFloat, true, 0},
    {"BoolToStr", "BB", 1, 'S', BiBoolToStr, true, 0},
    {"Format", "SA", 1, 'S', BiFormat, true, 0},
    {"StringReplace", "SSSF", 4, 'S', BiStringReplace, true, 0},
    {"QuotedStr", "S", 1, 'S', BiQuotedStr, true, 0},
    {"CompareText", "SS", 2, 'I', BiCompareText, true, 0},
    {"SameText", "SS", 2, 'B', BiCompareText, true, 1},
    {"CompareStr", "SS", 2, 'I', BiCompareStr, true, 0},
    {"StringOfChar", "CI", 2, 'S', BiStringOfChar, true, 0},
    {"Chr", "I", 1, 'C', BiChr, true, 0},
    {"Ord", "O", 1, 'I', BiOrd, true, 0},
    {"Succ", "O", 1, 'T', BiSuccPred, true, 1},
    {"Pred", "O", 1, 'T', BiSuccPred, true, -1},
    {"Odd", "I", 1, 'B', BiOdd, true, 0},
    {"Inc", "oI", 1, '-', BiIncDec, false, 1},
    {"Dec", "oI", 1, '-', BiIncDec, false, -1},
    {"Abs", "N", 1, 'N', BiAbs, true, 0},
    {"Sqrt", "R", 1, 'R', BiSqrt, true, 0},
    {"Trunc", "R", 1, 'I', BiTrunc, true, 0},
    {"Round", "R", 1, 'I', BiRound, true, 0},
    {"Write", "*", 0, '-', BiWrite, false, 0},
    {"WriteLn", "*", 0, '-', BiWrite, false, 1},
    {"SaveStringToFile", "SS", 2, '-', BiSaveStringToFile, false, 0},
    {"AppendStringToFile", "SS", 2, '-', BiSaveStringToFile, false, 1},
    {"LoadStringFromFile", "S", 1, 'S', BiLoadStringFromFile, false, 0},
    {"FileExists", "S", 1, 'B', BiFileExists, false, 0},
    {"DirectoryExists", "S", 1, 'B', BiFileExists, false, 1},
    {"DeleteFile", "S", 1, 'B', BiDeleteFile, false, 0},
    {"RenameFile", "SS", 2, 'B', BiRenameFile, false, 0},
    {"ChDir", "S", 1, '-', BiChDir, false, 0},
    {"CreateDir", "S", 1, 'B', BiCreateDir, false, 0},
    {"RemoveDir", "S", 1, 'B', BiRemoveDir, false, 0},
    {"GetCurrentDir", "", 0, 'S', BiGetCurrentDir, false, 0},
    {"SetCurrentDir", "S", 1, 'B', BiSetCurrentDir, false, 0},
    {"FileSearch", "SS", 2, 'S', BiFileSearch, false, 0},
    {"ExtractFileDrive", "S", 1, 'S', BiExtractFileDrive, true, 0},
    {"ExtractFileDir", "S", 1, 'S', BiExtractFileDir, true, 0},
    {"ExtractFileName", "S", 1, 'S', BiExtractFileName, true, 0},
    {"ExtractFilePath", "S", 1, 'S', BiExtractFilePath, true, 0},
    {"ExtractFileExt", "S", 1, 'S', BiExtractFileExt, true, 0},
    {"ChangeFileExt", "SS", 2, 'S', BiChangeFileExt, true, 0},
    {"ShowMessage", "S", 1, '-', BiShowMessage, false, 0},
    {"InputBox", "SSS", 3, 'S', BiInputBox, false, 0},
    {"ErrorDlg", "S", 1, '-', BiErrorDlg, false, 0},
    {"InformationDlg", "S", 1, '-', BiInformationDlg, false, 0},
    {"QuestionDlg", "S", 1, 'B', BiQuestionDlg, false, 0},
    {"OkCancelDlg", "S", 1, 'B', BiOkCancelDlg, false, 0},
    {"CreateOleObject", "S", 1, 'V', BiCreateOleObject, false, 0},
};

// ---- Format

struct TFmtItem {
    bool Left = false;
    int Width = -1, Prec = -1;
    char Conv = 0;
};

// Width counts bytes. For example, "ab" at width 5 becomes "   ab", or "ab   " when Left is set.
std::string Pad(std::string s, const TFmtItem& f) {
    if (f.Width > 0 && static_cast<int>(s.size()) < f.Width) {
        std::string pad(static_cast<size_t>(f.Width) - s.size(), ' ');
        s = f.Left ? s + pad : pad + s;
    }
    return s;
}

// Puts a comma before every third digit from the right of the integer part, keeping the sign and
// the fraction. For example, "-1234567.50" becomes "-1,234,567.50".
std::string GroupThousands(const std::string& digits) {
    size_t dot = digits.find('.');
    std::string intPart = digits.substr(0, dot), rest = dot == std::string::npos ? "" : digits.substr(dot);
    bool neg = !intPart.empty() && intPart[0] == '-';
    if (neg) intPart.erase(0, 1);
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        if (i && (intPart.size() - i) % 3 == 0) out += ',';
        out += intPart[i];
    }
    return (neg ? "-" : "") + out + rest;
}

}  // namespace

// Each item has the form %[index:][-][width][.prec]conv. Values are taken from args starting at
// first, and an index moves that cursor.
std::string FormatText(TPos pos, const std::string& fmt, const std::vector<TExpr*>& args, size_t first, TExec& ex) {
    std::string out;
    size_t next = first;
    // TExec::Fail does not return, so every call to bad ends the formatting.
    auto bad = [&](const std::string& item) {
        TExec::Fail(pos, ecConvertError, "Format '" + item + "' invalid or incompatible with argument");
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            continue;
        }
        TFmtItem f;
        // Reads a digit run, capped at 100000 so a huge width cannot overflow int, and returns -1
        // when there are no digits.
        auto number = [&]() {
            int v = 0;
            bool any = false;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                v = std::min(v * 10 + (fmt[i++] - '0'), 100000);
                any = true;
            }
            return any ? v : -1;
        };
        int n = number();
        // The cursor moves to the given index and later items continue from it. For example,
        // Format('%1:s %0:s %s', ['a','b']) gives "b a b".
        if (i < fmt.size() && fmt[i] == ':') {  // %1:s selects the argument
            ++i;
            next = first + static_cast<size_t>(std::max(n, 0));
            n = -1;
        }
        // A '-' is recognized only when no width digits came before it.
        if (n < 0 && i < fmt.size() && fmt[i] == '-') {
            f.Left = true;
            ++i;
        }
        // Digits not followed by ':' were the width.
        f.Width = n >= 0 ? n : number();
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            f.Prec = number();
        }
        // A specification cut off by the end of the format is an error.
        if (i >= fmt.size()) bad(fmt.substr(start));
        f.Conv = AsciiLower(fmt[i]);
        std::string item = fmt.substr(start, i - start + 1);
        if (next >= args.size()) bad(item);
        TExpr* a = args[next++];
        TKind k = a->Type->Kind;
        TValue v;
        a->EvalValue(ex, v);
        // A Variant is checked by its runtime tag. An unassigned one counts as a string, so %s
        // prints it and numeric conversions reject it.
        if (k == TKind::Variant) {
            k = v.Tag;
            if (k == TKind::Void) k = TKind::String;
        }
        char buf[512];
        switch (f.Conv) {
            case 'd':
            case 'u':
            case 'x': {
                // Precision is the minimum digit count, defaulting to 1 and capped at 64. 'x'
                // prints negative values as their 64-bit unsigned form.
                if (k != TKind::Integer) bad(item);
                if (f.Conv == 'x')
                    std::snprintf(buf, sizeof buf, "%.*llX", std::min(f.Prec < 0 ? 1 : f.Prec, 64),
                                  static_cast<unsigned long long>(v.I));
                else if (f.Conv == 'u')
                    std::snprintf(buf, sizeof buf, "%.*llu", std::min(f.Prec < 0 ? 1 : f.Prec, 64),
                                  static_cast<unsigned long long>(v.I));
                else
                    std::snprintf(buf, sizeof buf, "%.*lld", std::min(f.Prec < 0 ? 1 : f.Prec, 64),
                                  static_cast<long long>(v.I));
                out += Pad(buf, f);
                break;
            }
            case 'f':
            case 'e':
            case 'g':
            case 'n':
            case 'm': {
                double d;
                // Integers are also accepted and converted to double.
                if (k == TKind::Real)
                    d = v.R;
                else if (k == TKind::Integer)
                    d = static_cast<double>(v.I);
                else
                    bad(item);
                // The default precision is 15 for 'g' and 2 otherwise, capped at 60. 'n' and 'm'
                // are printed like 'f' and then grouped; for example, %n of 1234.5 gives
                // "1,234.50".
                int prec = std::min(f.Prec < 0 ? (f.Conv == 'g' ? 15 : 2) : f.Prec, 60);
                if (f.Conv == 'e')
                    std::snprintf(buf, sizeof buf, "%.*E", prec, d);
                else if (f.Conv == 'g')
                    std::snprintf(buf, sizeof buf, "%.*G", prec, d);
                else
                    std::snprintf(buf, sizeof buf, "%.*f", prec, d);
                std::string s = buf;
                if (f.Conv == 'n' || f.Conv == 'm') s = GroupThousands(s);
                out += Pad(s, f);
                break;
            }
            case 's': {
                // When the runtime kind differs from the static type, as for a Variant, the
                // Variant type's text conversion is used. Precision truncates the text to that
                // many bytes.
                std::string s = ValueToText(k == a->Type->Kind ? a->Type : &Builtin().Variant, v);
                if (f.Prec >= 0 && static_cast<size_t>(f.Prec) < s.size()) s.resize(static_cast<size_t>(f.Prec));
                out += Pad(s, f);
                break;
            }
            default: bad(item);
        }
    }
    return out;
}

// Names are matched without regard to case, so "writeln" finds WriteLn; unknown names give
// nullptr. The map is built from kBuiltins once, on first use.
const TBuiltinDef* FindBuiltin(std::string_view name) {
    static const std::unordered_map<std::string, const TBuiltinDef*> map = [] {
        std::unordered_map<std::string, const TBuiltinDef*> m;
        for (const TBuiltinDef& s : kBuiltins) m[AsciiLowerCase(s.Name)] = &s;
        return m;
    }();
    auto it = map.find(AsciiLowerCase(name));
    return it == map.end() ? nullptr : it->second;
}

}  // namespace qm::pas
