// Types and values of the embedded server: the type table, value makers,
// comparison, literals and texts.

#include "engine/server/sandbox/SandboxValue.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/sandbox/SandboxValueParts.h"

namespace qm::sandbox {

using namespace valueparts;

namespace {

// One row per TBase value, giving its SQL name and the category that comparison and literal
// writing switch on.
struct TTypeRow {
    const char* Name;
    TBase Base;
    TCategory Category;
};

// Row indexes this table by the numeric value of TBase, so the rows must stay in the same order as
// the enum's members.
constexpr TTypeRow kTypes[] = {
    {"bigint", TBase::BigInt, TCategory::Integer},
    {"int", TBase::Int, TCategory::Integer},
    {"smallint", TBase::SmallInt, TCategory::Integer},
    {"tinyint", TBase::TinyInt, TCategory::Integer},
    {"bit", TBase::Bit, TCategory::Integer},
    {"decimal", TBase::Decimal, TCategory::Exact},
    {"numeric", TBase::Numeric, TCategory::Exact},
    {"money", TBase::Money, TCategory::Exact},
    {"smallmoney", TBase::SmallMoney, TCategory::Exact},
    {"float", TBase::Float, TCategory::Approx},
    {"real", TBase::Real, TCategory::Approx},
    {"datetime", TBase::DateTime, TCategory::Date},
    {"smalldatetime", TBase::SmallDateTime, TCategory::Date},
    {"char", TBase::Char, TCategory::String},
    {"varchar", TBase::VarChar, TCategory::String},
    {"text", TBase::Text, TCategory::String},
    {"nchar", TBase::NChar, TCategory::String},
    {"nvarchar", TBase::NVarChar, TCategory::String},
    {"ntext", TBase::NText, TCategory::String},
    {"binary", TBase::Binary, TCategory::Binary},
    {"varbinary", TBase::VarBinary, TCategory::Binary},
    {"image", TBase::Image, TCategory::Binary},
    {"uniqueidentifier", TBase::UniqueIdentifier, TCategory::Guid},
    {"timestamp", TBase::Timestamp, TCategory::Binary},
    {"sql_variant", TBase::SqlVariant, TCategory::String},
};

const TTypeRow& Row(TBase b) {
    return kTypes[static_cast<size_t>(b)];
}

// Writes s as one or more quoted pieces joined with " + ", and doubles each single quote. "a\r\nb"
// becomes 'a' + CHAR(13) + CHAR(10) + 'b'. An empty text still gives ''. A text of only "\n" gives
// just CHAR(10).
void AppendStringLiteral(std::string& out, std::string_view s, bool unicode) {
    // Line breaks are written as CHAR(13)/CHAR(10) so that no text of a value
    // can ever form a "GO" line of the file.
    bool first = true;
    size_t i = 0;
    auto piece = [&](std::string_view p) {
        if (!first) out += " + ";
        first = false;
        if (unicode) out += 'N';
        out += '\'';
        for (char c : p) {
            if (c == '\'') out += '\'';
            out += c;
        }
        out += '\'';
    };
    while (true) {
        size_t j = i;
        while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
        // An empty piece is written only when the whole text is empty. This keeps at least one
        // operand without adding '' around the line breaks.
        if (j > i || (first && j == s.size())) piece(s.substr(i, j - i));
        if (j == s.size()) break;
        if (!first) out += " + ";
        first = false;
        out += unicode ? "NCHAR(" : "CHAR(";
        out += s[j] == '\r' ? "13)" : "10)";
        i = j + 1;
    }
}

}  // namespace

namespace valueparts {

// Strips only space, tab, CR and LF from both ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Only trailing spaces are removed. Compare uses this so that 'a' and 'a  ' are equal.
std::string_view TrimRightBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Upper-case hex with a 0x prefix; empty input gives "0x".
std::string HexText(std::string_view bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s = "0x";
    for (unsigned char c : bytes) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// Accepts the 36-character 8-4-4-4-12 layout, with dashes at positions 8, 13, 18 and 23 and hex
// digits of either case everywhere else.
bool IsGuidText(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = AsciiUpper(c);
    return r;
}

}  // namespace valueparts

// Builds the "Msg n, Level n, State n, Line n: text" form from the error's fields.
std::string TSqlError::Format() const {
    return "Msg " + std::to_string(Number) + ", Level " + std::to_string(Level) + ", State " + std::to_string(State) +
           ", Line " + std::to_string(Line) + ": " + Text;
}

TCategory CategoryOf(TBase base) {
    return Row(base).Category;
}

bool IsUnicode(TBase b) {
    return b == TBase::NChar || b == TBase::NVarChar || b == TBase::NText;
}

bool IsFixedLength(TBase b) {
    return b == TBase::Char || b == TBase::NChar || b == TBase::Binary;
}

const char* TypeName(TBase base) {
    return Row(base).Name;
}

// "dec" is checked first because it has no row in kTypes. For all other names, the size check
// means a name matches a row only when it has the same byte length.
bool LookupType(std::string_view name, TBase& base) {
    if (SameName(name, "dec")) {  // the synonym SQL Server keeps as decimal
        base = TBase::Decimal;
        return true;
    }
    for (const auto& r : kTypes)
        if (name.size() == std::string_view(r.Name).size() && SameName(name, r.Name)) {
            base = r.Base;
            return true;
        }
    return false;
}

// String and binary types declared without a length get length 1. Decimal and numeric without one
// get (18,0). Money, float and real always get their fixed precision, whatever was declared.
void ApplyTypeDefaults(TSqlType& t, bool explicitLength) {
    switch (t.Base) {
        case TBase::Char:
        case TBase::VarChar:
        case TBase::NChar:
        case TBase::NVarChar:
        case TBase::Binary:
        case TBase::VarBinary:
            if (!explicitLength) t.Length = 1;
            break;
        case TBase::Decimal:
        case TBase::Numeric:
            if (!explicitLength) {
                t.Precision = 18;
                t.Scale = 0;
            }
            break;
        case TBase::Money:
            t.Precision = 19;
            t.Scale = 4;
            break;
        case TBase::SmallMoney:
            t.Precision = 10;
            t.Scale = 4;
            break;
        case TBase::Float: t.Precision = 53; break;
        case TBase::Real: t.Precision = 24; break;
        default: break;
    }
}

// A negative length is shown as "(max)", so varchar with length -1 reads "varchar(max)". Decimal
// and numeric always show both numbers, as in "decimal(18,0)".
std::string TypeText(const TSqlType& t) {
    std::string s = TypeName(t.Base);
    switch (t.Base) {
        case TBase::Char:
        case TBase::VarChar:
        case TBase::NChar:
        case TBase::NVarChar:
        case TBase::Binary:
        case TBase::VarBinary: s += t.Length < 0 ? "(max)" : "(" + std::to_string(t.Length) + ")"; break;
        case TBase::Decimal:
        case TBase::Numeric: s += "(" + std::to_string(t.Precision) + "," + std::to_string(t.Scale) + ")"; break;
        default: break;
    }
    return s;
}

// The physical type name is preferred, and an unknown name becomes sql_variant. For nchar and
// nvarchar the column length is in bytes, so it is halved into characters; -1 and 0 are kept as
// they are.
TSqlType ColumnType(const schema::Column& c) {
    TSqlType t;
    const std::string& name = c.PhysicalDatatype.empty() ? c.Datatype : c.PhysicalDatatype;
    if (!LookupType(name, t.Base)) t.Base = TBase::SqlVariant;
    t.Length = IsUnicode(t.Base) && c.Length > 0 ? c.Length / 2 : c.Length;
    t.Precision = static_cast<uint8_t>(c.NumericPrecision);
    t.Scale = static_cast<uint8_t>(c.NumericScale);
    return t;
}

// The counterpart of ColumnType: nvarchar(10) is stored as length 20, and max stays -1. Precision
// and scale are reset first, so types that don't set them keep 0.
void SetColumnType(schema::Column& c, std::string_view declaredName, const TSqlType& t) {
    c.Datatype = std::string(declaredName);
    c.PhysicalDatatype = TypeName(t.Base);
    c.NumericPrecision = 0;
    c.NumericScale = 0;
    switch (t.Base) {
        case TBase::Char:
        case TBase::VarChar:
        case TBase::Binary:
        case TBase::VarBinary: c.Length = t.Length; break;
        case TBase::NChar:
        case TBase::NVarChar: c.Length = t.Length < 0 ? -1 : t.Length * 2; break;
        case TBase::Text:
        case TBase::NText:
        case TBase::Image: c.Length = 16; break;
        case TBase::Decimal:
        case TBase::Numeric:
            c.NumericPrecision = t.Precision;
            c.NumericScale = t.Scale;
            c.Length = 0;
            break;
        case TBase::Money:
            c.Length = 8;
            c.NumericPrecision = 19;
            c.NumericScale = 4;
            break;
        case TBase::SmallMoney:
            c.Length = 4;
            c.NumericPrecision = 10;
            c.NumericScale = 4;
            break;
        case TBase::BigInt:
            c.Length = 8;
            c.NumericPrecision = 19;
            break;
        case TBase::Int:
            c.Length = 4;
            c.NumericPrecision = 10;
            break;
        case TBase::SmallInt:
            c.Length = 2;
            c.NumericPrecision = 5;
            break;
        case TBase::TinyInt:
            c.Length = 1;
            c.NumericPrecision = 3;
            break;
        case TBase::Bit:
            c.Length = 1;
            c.NumericPrecision = 1;
            break;
        case TBase::Float:
            c.Length = 8;
            c.NumericPrecision = 53;
            break;
        case TBase::Real:
            c.Length = 4;
            c.NumericPrecision = 24;
            break;
        case TBase::DateTime:
            c.Length = 8;
            c.NumericPrecision = 23;
            c.NumericScale = 3;
            break;
        case TBase::SmallDateTime:
            c.Length = 4;
            c.NumericPrecision = 16;
            break;
        case TBase::UniqueIdentifier: c.Length = 16; break;
        case TBase::Timestamp: c.Length = 8; break;
        case TBase::SqlVariant: c.Length = 8016; break;
    }
}

TValue TValue::MakeInt(int64_t i, TBase type) {
    TValue v;
    v.Type = type;
    v.Null = false;
    v.I = i;
    return v;
}

// Precision is the larger of DigitCount(n) and the scale, so a value with more scale than digits,
// such as 0.005 (n = 5, scale 3), still gets a precision of at least 3.
TValue TValue::MakeExact(int128 n, int scale, TBase type) {
    TValue v;
    v.Type = type;
    v.Null = false;
    v.N = n;
    v.Scale = static_cast<uint8_t>(scale);
    v.Precision = static_cast<uint8_t>(std::max(DigitCount(n), scale));
    return v;
}

TValue TValue::MakeFloat(double f) {
    TValue v;
    v.Type = TBase::Float;
    v.Null = false;
    v.F = f;
    return v;
}

TValue TValue::MakeString(std::string s, bool unicode) {
    TValue v;
    v.Type = unicode ? TBase::NVarChar : TBase::VarChar;
    v.Null = false;
    v.S = std::move(s);
    return v;
}

TValue TValue::MakeBinary(std::string bytes) {
    TValue v;
    v.Type = TBase::VarBinary;
    v.Null = false;
    v.S = std::move(bytes);
    return v;
}

TValue TValue::MakeDate(int64_t ticks, TBase type) {
    TValue v;
    v.Type = type;
    v.Null = false;
    v.I = ticks;
    return v;
}

// Categories are checked in a fixed order: date, then approximate, then exact numeric, then guid,
// then binary, and text last. The first category that either side has decides how both sides are
// converted.
int Compare(const TValue& a, const TValue& b) {
    const TCategory ca = CategoryOf(a.Type), cb = CategoryOf(b.Type);
    auto sign = [](auto x) {
        return x < 0 ? -1 : x > 0 ? 1 : 0;
    };
    if (ca == TCategory::Date || cb == TCategory::Date) {
        const TSqlType dt{TBase::DateTime, 0, 0, 0};
        const int64_t x = ca == TCategory::Date ? a.I : Convert(a, dt, false).I;
        const int64_t y = cb == TCategory::Date ? b.I : Convert(b, dt, false).I;
        // Both sides are compared as datetime ticks.
        return sign(x - y);
    }
    if (ca == TCategory::Approx || cb == TCategory::Approx) {
        const TSqlType ft{TBase::Float, 0, 53, 0};
        const double x = ca == TCategory::Approx ? a.F : Convert(a, ft, false).F;
        const double y = cb == TCategory::Approx ? b.F : Convert(b, ft, false).F;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const bool na = ca == TCategory::Integer || ca == TCategory::Exact;
    const bool nb = cb == TCategory::Integer || cb == TCategory::Exact;
    if (na || nb) {
        // Two integers are compared directly, with no rescaling.
        if (ca == TCategory::Integer && cb == TCategory::Integer) return sign(a.I - b.I > 0 ? 1 : a.I < b.I ? -1 : 0);
        // Both sides are scaled to the larger scale. For int 5 against decimal 4.50 (N = 450,
        // scale 2), the values are 500 and 450, so the result is 1.
        const int scale = std::max(ca == TCategory::Exact ? a.Scale : 0, cb == TCategory::Exact ? b.Scale : 0);
        const TSqlType nt{TBase::Numeric, 0, 38, static_cast<uint8_t>(scale)};
        auto exact = [&](const TValue& v, TCategory c) -> int128 {
            if (c == TCategory::Integer) return static_cast<int128>(v.I) * Pow10(scale);
            if (c == TCategory::Exact) return Rescale(v.N, v.Scale, scale);
            if (c == TCategory::String) {
                // a string meets a number: the string must read as that number's type
                const TSqlType target = (na && ca == TCategory::Integer) || (nb && cb == TCategory::Integer)
                                            ? TSqlType{TBase::Int, 0, 0, 0}
                                            : nt;
                const TValue cv = Convert(v, target, false);
                return CategoryOf(cv.Type) == TCategory::Integer ? static_cast<int128>(cv.I) * Pow10(scale) : cv.N;
            }
            // Any other category that meets a number is converted to numeric(38, scale).
            return Convert(v, nt, false).N;
        };
        const int128 x = exact(a, ca), y = exact(b, cb);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ca == TCategory::Guid || cb == TCategory::Guid) {
        const TSqlType gt{TBase::UniqueIdentifier, 0, 0, 0};
        const std::string x = ca == TCategory::Guid ? a.S : Convert(a, gt, false).S;
        const std::string y = cb == TCategory::Guid ? b.S : Convert(b, gt, false).S;
        // GUID texts are folded before comparing, so hex digits of either case compare equal.
        const int c = FoldName(x).compare(FoldName(y));
        return sign(c);
    }
    // Binary values are compared byte by byte, with no trimming.
    if (ca == TCategory::Binary || cb == TCategory::Binary) return sign(a.S.compare(b.S));
    const std::string_view x = TrimRightBlanks(a.S), y = TrimRightBlanks(b.S);
    // SameName is tried first, and folded byte order decides only when the names differ.
    if (SameName(x, y)) return 0;
    return sign(FoldName(x).compare(FoldName(y)));
}

void AppendLiteral(std::string& out, const TValue& v) {
    if (v.Null) {
        out += "NULL";
        return;
    }
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: out += std::to_string(v.I); return;
        case TCategory::Exact: out += ExactText(v.N, v.Scale); return;
        case TCategory::Approx: {
            char buf[40];
            // A real is narrowed to float first, so the literal shows the stored single-precision
            // value. The shortest round-trip scientific form always fits in 40 bytes.
            auto res = std::to_chars(buf, buf + sizeof buf,
                                     v.Type == TBase::Real ? static_cast<double>(static_cast<float>(v.F)) : v.F,
                                     std::chars_format::scientific);
            out.append(buf, res.ptr);
            return;
        }
        case TCategory::Date:
            out += '\'';
            out += DateIsoText(v.I);
            out += '\'';
            return;
        case TCategory::String: AppendStringLiteral(out, v.S, IsUnicode(v.Type)); return;
        case TCategory::Binary: out += HexText(v.S); return;
        case TCategory::Guid:
            out += '\'';
            out += v.S;
            out += '\'';
            return;
    }
}

// Binary values are shown as hex; other values are built by SourceText.
std::string ToText(const TValue& v) {
    if (v.Null) return "NULL";
    if (CategoryOf(v.Type) == TCategory::Binary) return HexText(v.S);
    return SourceText(v);
}

std::string NewGuidText() {
    // One generator is shared by all calls and is seeded once from random_device.
    static std::mt19937_64 rng{std::random_device{}()};
    std::string bytes(16, '\0');
    for (int i = 0; i < 16; i += 8) {
        const uint64_t x = rng();
        for (int k = 0; k < 8; ++k) bytes[static_cast<size_t>(i + k)] = static_cast<char>((x >> (k * 8)) & 0xFF);
    }
    // Sets the version nibble to 4 and the top two variant bits to 10, as for a random UUID,
    // before the 16 bytes are converted to GUID text.
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    TValue b = TValue::MakeBinary(bytes);
    return Convert(b, TSqlType{TBase::UniqueIdentifier, 0, 0, 0}, true).S;
}

}  // namespace qm::sandbox
