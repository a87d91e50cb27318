#include "engine/server/sandbox/SandboxValue.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

std::string TSqlError::Format() const {
    return "Msg " + std::to_string(Number) + ", Level " + std::to_string(Level) + ", State " + std::to_string(State) +
           ", Line " + std::to_string(Line) + ": " + Text;
}

namespace {

struct TTypeRow {
    const char* Name;
    TBase Base;
    TCategory Category;
};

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

int128 Pow10(int n) {
    int128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

int DigitCount(int128 n) {
    if (n < 0) n = -n;
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::string Int128Text(int128 n) {
    if (n == 0) return "0";
    const bool neg = n < 0;
    if (neg) n = -n;
    char buf[48];
    int i = 48;
    while (n > 0) {
        buf[--i] = static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    }
    if (neg) buf[--i] = '-';
    return std::string(buf + i, 48 - i);
}

std::string ExactText(int128 n, int scale) {
    const bool neg = n < 0;
    if (neg) n = -n;
    std::string digits = Int128Text(n);
    if (scale > 0) {
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<size_t>(scale - static_cast<int>(digits.size()) + 1), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
    }
    return neg ? "-" + digits : digits;
}

// Rescales with rounding half away from zero.
int128 Rescale(int128 n, int from, int to) {
    if (to >= from) return n * Pow10(to - from);
    const int128 div = Pow10(from - to);
    int128 q = n / div, r = n % div;
    if (r < 0) r = -r;
    if (r * 2 >= div) q += (n < 0 ? -1 : 1);
    return q;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimRightBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

const char* StringTypeWord(const TValue& v) {
    return IsUnicode(v.Type) ? "nvarchar" : "varchar";
}

[[noreturn]] void Overflow(const char* from, const TSqlType& to) {
    throw TSqlError(
        8115, 16, 8,
        std::string("Arithmetic overflow error converting ") + from + " to data type " + TypeName(to.Base) + ".");
}

const char* SourceWord(const TValue& v) {
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: return "expression";
        case TCategory::Exact: return (v.Type == TBase::Money || v.Type == TBase::SmallMoney) ? "money" : "numeric";
        case TCategory::Approx: return "float";
        default: return "expression";
    }
}

void IntRange(TBase b, int64_t& lo, int64_t& hi) {
    switch (b) {
        case TBase::BigInt:
            lo = INT64_MIN;
            hi = INT64_MAX;
            break;
        case TBase::Int:
            lo = INT32_MIN;
            hi = INT32_MAX;
            break;
        case TBase::SmallInt:
            lo = -32768;
            hi = 32767;
            break;
        case TBase::TinyInt:
            lo = 0;
            hi = 255;
            break;
        default:
            lo = INT64_MIN;
            hi = INT64_MAX;
            break;
    }
}

// Parses [+-]digits[.digits]; false when the text is no decimal number.
bool ParseDecimal(std::string_view s, int128& n, int& scale, int& precision) {
    s = Trim(s);
    if (s.empty()) return false;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        ++i;
    }
    n = 0;
    scale = 0;
    precision = 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (precision < 38) {
                n = n * 10 + (c - '0');
                if (n != 0 || point) ++precision;
            } else
                return false;
            if (point) ++scale;
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    if (precision < scale) precision = scale;
    if (precision == 0) precision = 1;
    if (neg) n = -n;
    return true;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

const int64_t kEpoch = DaysFromCivil(1900, 1, 1);

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ReadNumber(std::string_view s, size_t& i, int maxDigits, int& out, int& digits) {
    out = 0;
    digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < maxDigits) {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0;
}

bool ValidDate(int y, int m, int d) {
    if (y < 1753 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int md = kDays[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) md = 29;
    return d <= md;
}

// Time part "hh:mm[:ss[.fff]][AM|PM]" from position i.
bool ParseTime(std::string_view s, size_t& i, int64_t& ticks) {
    int h, mi = 0, sec = 0, nd;
    double frac = 0;
    if (!ReadNumber(s, i, 2, h, nd)) return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadNumber(s, i, 2, mi, nd)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadNumber(s, i, 2, sec, nd)) return false;
            if (i < s.size() && (s[i] == '.' || s[i] == ':')) {
                ++i;
                int f = 0, fd = 0;
                ReadNumber(s, i, 9, f, fd);
                frac = f / std::pow(10.0, fd);
            }
        }
    } else {
        // "12AM" style needs the suffix
        size_t j = i;
        while (j < s.size() && s[j] == ' ') ++j;
        if (j >= s.size() || (AsciiUpper(s[j]) != 'A' && AsciiUpper(s[j]) != 'P')) return false;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i + 1 < s.size() + 1 && i < s.size() && (AsciiUpper(s[i]) == 'A' || AsciiUpper(s[i]) == 'P') &&
        i + 1 < s.size() && AsciiUpper(s[i + 1]) == 'M') {
        const bool pm = AsciiUpper(s[i]) == 'P';
        if (h > 12) return false;
        if (h == 12) h = 0;
        if (pm) h += 12;
        i += 2;
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
    ticks = (static_cast<int64_t>(h) * 3600 + mi * 60 + sec) * 300 + std::llround(frac * 300);
    return true;
}

bool ParseDateTime(std::string_view text, int64_t& result) {
    std::string_view s = Trim(text);
    if (s.empty()) {
        result = 0;
        return true;
    }
    int y = 1900, m = 1, d = 1;
    size_t i = 0;
    int64_t timeTicks = 0;
    int a, ad;
    if (s[0] >= '0' && s[0] <= '9') {
        ReadNumber(s, i, 8, a, ad);
        if (ad == 8 && (i == s.size() || s[i] == ' ' || s[i] == 'T')) {  // yyyymmdd
            y = a / 10000;
            m = a / 100 % 100;
            d = a % 100;
        } else if (ad == 4 && i < s.size() && (s[i] == '-' || s[i] == '/' || s[i] == '.')) {  // yyyy-mm-dd
            const char sep = s[i++];
            int nd;
            y = a;
            if (!ReadNumber(s, i, 2, m, nd) || i >= s.size() || s[i] != sep) return false;
            ++i;
            if (!ReadNumber(s, i, 2, d, nd)) return false;
        } else if (ad <= 2 && i < s.size() && (s[i] == '/' || s[i] == '-' || s[i] == '.')) {  // mm/dd/yyyy
            const char sep = s[i++];
            int nd;
            m = a;
            if (!ReadNumber(s, i, 2, d, nd) || i >= s.size() || s[i] != sep) return false;
            ++i;
            if (!ReadNumber(s, i, 4, y, nd)) return false;
            if (nd == 2) y += y < 50 ? 2000 : 1900;
        } else if (ad <= 2 && i < s.size() && s[i] == ':') {  // time only
            i = 0;
            if (!ParseTime(s, i, timeTicks)) return false;
            if (i != s.size()) return false;
            result = timeTicks;
            return true;
        } else {
            return false;
        }
    } else {
        // "Jan  1 2000 12:00AM"
        if (s.size() < 3) return false;
        m = 0;
        for (int k = 0; k < 12; ++k) {
            std::string up(kMonths[k]);
            for (auto& c : up) c = AsciiUpper(c);
            if (IsWord(s.substr(0, 3), up)) m = k + 1;
        }
        if (m == 0) return false;
        i = 3;
        while (i < s.size() && s[i] != ' ') ++i;
        while (i < s.size() && s[i] == ' ') ++i;
        int nd;
        if (!ReadNumber(s, i, 2, d, nd)) return false;
        while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
        if (!ReadNumber(s, i, 4, y, nd)) return false;
    }
    if (!ValidDate(y, m, d)) return false;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    if (i < s.size()) {
        if (!ParseTime(s, i, timeTicks)) return false;
        while (i < s.size() && s[i] == ' ') ++i;
        if (i != s.size()) return false;
    }
    result = (DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpoch) * TicksPerDay + timeTicks;
    return true;
}

void SplitTicks(int64_t ticks, int64_t& days, int64_t& rem) {
    days = ticks / TicksPerDay;
    rem = ticks % TicksPerDay;
    if (rem < 0) {
        rem += TicksPerDay;
        --days;
    }
}

std::string DateIsoText(int64_t ticks) {
    int64_t days, rem, y;
    unsigned m, d;
    SplitTicks(ticks, days, rem);
    CivilFromDays(days + kEpoch, y, m, d);
    const int64_t secs = rem / 300;
    const int64_t ms = (rem % 300 * 10 + 1) / 3;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60), static_cast<long long>(ms));
    return buf;
}

std::string DateStyle0Text(int64_t ticks) {
    int64_t days, rem, y;
    unsigned m, d;
    SplitTicks(ticks, days, rem);
    CivilFromDays(days + kEpoch, y, m, d);
    const int64_t mins = rem / 300 / 60;
    int h = static_cast<int>(mins / 60);
    const bool pm = h >= 12;
    h %= 12;
    if (h == 0) h = 12;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s %2u %lld %2d:%02d%s", kMonths[m - 1], d, static_cast<long long>(y), h,
                  static_cast<int>(mins % 60), pm ? "PM" : "AM");
    return buf;
}

std::string FloatText(double f, bool real) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", real ? 6 : 6, f);
    // SQL Server writes three exponent digits: 1.23457e+008
    std::string s(buf);
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string exp = s.substr(e + 2);
        while (exp.size() < 3) exp.insert(0, "0");
        s = s.substr(0, e + 2) + exp;
    }
    return s;
}

std::string HexText(std::string_view bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s = "0x";
    for (unsigned char c : bytes) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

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

// Text of a value when it becomes a string.
std::string SourceText(const TValue& v) {
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: return std::to_string(v.I);
        case TCategory::Exact:
            if (v.Type == TBase::Money || v.Type == TBase::SmallMoney) return ExactText(Rescale(v.N, v.Scale, 2), 2);
            return ExactText(v.N, v.Scale);
        case TCategory::Approx: return FloatText(v.F, v.Type == TBase::Real);
        case TCategory::Date: return DateStyle0Text(v.I);
        case TCategory::String:
        case TCategory::Binary:
        case TCategory::Guid: return v.S;
    }
    return v.S;
}

[[noreturn]] void Truncated() {
    throw TSqlError(8152, 16, 9, "String or binary data would be truncated.");
}

int128 ToExact(const TValue& v, int scale, const TSqlType& to) {
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: return static_cast<int128>(v.I) * Pow10(scale);
        case TCategory::Exact: return Rescale(v.N, v.Scale, scale);
        case TCategory::Approx: {
            const double x = std::round(v.F * std::pow(10.0, scale));
            if (!(std::fabs(x) < 1e38)) Overflow("float", to);
            return static_cast<int128>(x);
        }
        case TCategory::Date: {
            // days with the time as a fraction
            return Rescale(static_cast<int128>(v.I) * Pow10(10) / TicksPerDay, 10, scale);
        }
        case TCategory::String: {
            int128 n;
            int sc, pr;
            if (!ParseDecimal(v.S, n, sc, pr)) {
                if (to.Base == TBase::Money || to.Base == TBase::SmallMoney)
                    throw TSqlError(235, 16, 0,
                                    "Cannot convert a char value to money. The char value has incorrect syntax.");
                throw TSqlError(
                    8114, 16, 5,
                    std::string("Error converting data type ") + StringTypeWord(v) + " to " + TypeName(to.Base) + ".");
            }
            return Rescale(n, sc, scale);
        }
        default:
            throw TSqlError(529, 16, 2,
                            std::string("Explicit conversion from data type ") + TypeName(v.Type) + " to " +
                                TypeName(to.Base) + " is not allowed.");
    }
}

}  // namespace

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

std::string TypeText(const TSqlType& t) {
    std::string s = TypeName(t.Base);
    switch (t.Base) {
        case TBase::Char:
        case TBase::VarChar:
        case TBase::NChar:
        case TBase::NVarChar:
        case TBase::Binary:
        case TBase::VarBinary: s += "(" + std::to_string(t.Length) + ")"; break;
        case TBase::Decimal:
        case TBase::Numeric: s += "(" + std::to_string(t.Precision) + "," + std::to_string(t.Scale) + ")"; break;
        default: break;
    }
    return s;
}

TSqlType ColumnType(const schema::Column& c) {
    TSqlType t;
    const std::string& name = c.PhysicalDatatype.empty() ? c.Datatype : c.PhysicalDatatype;
    if (!LookupType(name, t.Base)) t.Base = TBase::SqlVariant;
    t.Length = IsUnicode(t.Base) ? c.Length / 2 : c.Length;
    t.Precision = static_cast<uint8_t>(c.NumericPrecision);
    t.Scale = static_cast<uint8_t>(c.NumericScale);
    return t;
}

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
        case TBase::NVarChar: c.Length = t.Length * 2; break;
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

TValue Convert(const TValue& v, const TSqlType& to, bool explicitConvert) {
    TValue r;
    r.Type = to.Base;
    if (to.Base == TBase::Decimal || to.Base == TBase::Numeric || to.Base == TBase::Money ||
        to.Base == TBase::SmallMoney) {
        r.Scale = to.Scale;
        r.Precision = to.Precision;
    }
    if (v.Null) return r;
    r.Null = false;
    if (to.Base == TBase::SqlVariant) return v;
    const TCategory from = CategoryOf(v.Type);
    switch (CategoryOf(to.Base)) {
        case TCategory::Integer: {
            int64_t i = 0;
            switch (from) {
                case TCategory::Integer: i = v.I; break;
                case TCategory::Exact: {
                    const int128 q = v.N / Pow10(v.Scale);
                    if (q > INT64_MAX || q < INT64_MIN) Overflow(SourceWord(v), to);
                    i = static_cast<int64_t>(q);
                    break;
                }
                case TCategory::Approx:
                    if (!(std::fabs(v.F) < 9.2e18)) Overflow("float", to);
                    i = static_cast<int64_t>(std::trunc(v.F));
                    break;
                case TCategory::Date: {
                    int64_t days, rem;
                    SplitTicks(v.I, days, rem);
                    i = days + (rem * 2 >= TicksPerDay ? 1 : 0);
                    break;
                }
                case TCategory::String: {
                    const std::string_view s = Trim(v.S);
                    if (s.empty()) {
                        i = 0;
                        break;
                    }
                    size_t k = 0;
                    if (s[0] == '+' || s[0] == '-') ++k;
                    bool ok = k < s.size();
                    for (size_t j = k; j < s.size(); ++j)
                        if (s[j] < '0' || s[j] > '9') ok = false;
                    if (!ok)
                        throw TSqlError(245, 16, 1,
                                        std::string("Syntax error converting the ") + StringTypeWord(v) + " value '" +
                                            v.S + "' to a column of data type " + TypeName(to.Base) + ".");
                    const auto res = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), i);
                    if (res.ec != std::errc())
                        throw TSqlError(248, 16, 1,
                                        std::string("The conversion of the ") + StringTypeWord(v) + " value '" + v.S +
                                            "' overflowed an " + TypeName(to.Base) +
                                            " column. Maximum integer value exceeded.");
                    break;
                }
                case TCategory::Binary: {
                    for (unsigned char c : v.S) i = (i << 8) | c;
                    break;
                }
                case TCategory::Guid:
                    throw TSqlError(529, 16, 2,
                                    std::string("Explicit conversion from data type uniqueidentifier to ") +
                                        TypeName(to.Base) + " is not allowed.");
            }
            if (to.Base == TBase::Bit) {
                r.I = i != 0 ? 1 : 0;
                return r;
            }
            int64_t lo, hi;
            IntRange(to.Base, lo, hi);
            if (i < lo || i > hi) {
                if (from == TCategory::String)
                    throw TSqlError(248, 16, 1,
                                    std::string("The conversion of the ") + StringTypeWord(v) + " value '" + v.S +
                                        "' overflowed an " + TypeName(to.Base) +
                                        " column. Maximum integer value exceeded.");
                Overflow(SourceWord(v), to);
            }
            r.I = i;
            return r;
        }
        case TCategory::Exact: {
            const int128 n = ToExact(v, to.Scale, to);
            if (DigitCount(n) > to.Precision - to.Scale + to.Scale && n != 0) Overflow(SourceWord(v), to);
            if (DigitCount(n) > to.Precision) Overflow(SourceWord(v), to);
            r.N = n;
            return r;
        }
        case TCategory::Approx: {
            double f = 0;
            switch (from) {
                case TCategory::Integer: f = static_cast<double>(v.I); break;
                case TCategory::Exact: f = static_cast<double>(v.N) / std::pow(10.0, v.Scale); break;
                case TCategory::Approx: f = v.F; break;
                case TCategory::Date: f = static_cast<double>(v.I) / TicksPerDay; break;
                case TCategory::String: {
                    const std::string_view s = Trim(v.S);
                    const auto res =
                        std::from_chars(s.data() + (!s.empty() && s[0] == '+' ? 1 : 0), s.data() + s.size(), f);
                    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
                        throw TSqlError(8114, 16, 5,
                                        std::string("Error converting data type ") + StringTypeWord(v) + " to float.");
                    break;
                }
                default:
                    throw TSqlError(529, 16, 2,
                                    std::string("Explicit conversion from data type ") + TypeName(v.Type) + " to " +
                                        TypeName(to.Base) + " is not allowed.");
            }
            if (to.Base == TBase::Real) f = static_cast<double>(static_cast<float>(f));
            r.F = f;
            return r;
        }
        case TCategory::Date: {
            int64_t ticks = 0;
            switch (from) {
                case TCategory::Date: ticks = v.I; break;
                case TCategory::Integer: ticks = v.I * TicksPerDay; break;
                case TCategory::Exact: ticks = static_cast<int64_t>(Rescale(v.N * TicksPerDay, v.Scale, 0)); break;
                case TCategory::Approx: ticks = std::llround(v.F * TicksPerDay); break;
                case TCategory::String:
                    if (!ParseDateTime(v.S, ticks)) {
                        if (to.Base == TBase::SmallDateTime)
                            throw TSqlError(295, 16, 3,
                                            "Syntax error converting character string to smalldatetime data type.");
                        throw TSqlError(241, 16, 1, "Syntax error converting datetime from character string.");
                    }
                    break;
                default:
                    throw TSqlError(529, 16, 2,
                                    std::string("Explicit conversion from data type ") + TypeName(v.Type) + " to " +
                                        TypeName(to.Base) + " is not allowed.");
            }
            const int64_t minTicks = (DaysFromCivil(1753, 1, 1) - kEpoch) * TicksPerDay;
            const int64_t maxTicks = (DaysFromCivil(10000, 1, 1) - kEpoch) * TicksPerDay - 1;
            if (to.Base == TBase::SmallDateTime) {
                const int64_t perMinute = 300 * 60;
                int64_t days, rem;
                SplitTicks(ticks, days, rem);
                ticks = days * TicksPerDay + (rem + perMinute / 2 - 150) / perMinute * perMinute;
                if (ticks < 0 || ticks >= (DaysFromCivil(2079, 6, 7) - kEpoch) * TicksPerDay)
                    throw TSqlError(298, 16, 1,
                                    "The conversion from datetime data type to smalldatetime data type resulted in a "
                                    "smalldatetime overflow error.");
            } else if (ticks < minTicks || ticks > maxTicks) {
                throw TSqlError(242, 16, 3,
                                "The conversion of a char data type to a datetime data type resulted in an "
                                "out-of-range datetime value.");
            }
            r.I = ticks;
            return r;
        }
        case TCategory::String: {
            std::string text = SourceText(v);
            if (from == TCategory::Guid) text = UpperAscii(text);
            const bool limited = to.Base != TBase::Text && to.Base != TBase::NText && to.Length > 0;
            if (limited && CharCount(text) > static_cast<size_t>(to.Length)) {
                if (!explicitConvert) {
                    const std::string_view kept = TrimRightBlanks(text);
                    if (CharCount(kept) > static_cast<size_t>(to.Length) || from != TCategory::String) Truncated();
                    text = std::string(CharPrefix(text, static_cast<size_t>(to.Length)));
                } else if (from == TCategory::Integer) {
                    if (IsUnicode(to.Base)) Overflow("expression", to);
                    text = "*";
                } else if (from == TCategory::Exact || from == TCategory::Approx) {
                    Overflow(SourceWord(v), to);
                } else {
                    text = std::string(CharPrefix(text, static_cast<size_t>(to.Length)));
                }
            }
            if (IsFixedLength(to.Base)) {
                const size_t n = CharCount(text);
                if (n < static_cast<size_t>(to.Length)) text.append(static_cast<size_t>(to.Length) - n, ' ');
            }
            r.S = std::move(text);
            return r;
        }
        case TCategory::Binary: {
            std::string bytes;
            if (from == TCategory::Integer) {
                const int width = v.Type == TBase::BigInt     ? 8
                                  : v.Type == TBase::Int      ? 4
                                  : v.Type == TBase::SmallInt ? 2
                                                              : 1;
                for (int k = width - 1; k >= 0; --k) bytes += static_cast<char>((v.I >> (k * 8)) & 0xFF);
            } else if (from == TCategory::String || from == TCategory::Binary || from == TCategory::Guid) {
                bytes = v.S;
            } else {
                throw TSqlError(529, 16, 2,
                                std::string("Explicit conversion from data type ") + TypeName(v.Type) + " to " +
                                    TypeName(to.Base) + " is not allowed.");
            }
            const int32_t len = to.Base == TBase::Timestamp ? 8 : to.Length;
            const bool limited = to.Base != TBase::Image && len > 0;
            if (limited && bytes.size() > static_cast<size_t>(len)) {
                if (!explicitConvert) Truncated();
                bytes.resize(static_cast<size_t>(len));
            }
            if ((to.Base == TBase::Binary || to.Base == TBase::Timestamp) && bytes.size() < static_cast<size_t>(len))
                bytes.append(static_cast<size_t>(len) - bytes.size(), '\0');
            r.S = std::move(bytes);
            return r;
        }
        case TCategory::Guid: {
            if (from == TCategory::Guid) {
                r.S = v.S;
                return r;
            }
            if (from == TCategory::String) {
                const std::string_view s = Trim(v.S);
                std::string_view body = s;
                if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
                if (!IsGuidText(body))
                    throw TSqlError(8169, 16, 2,
                                    "Syntax error converting from a character string to uniqueidentifier.");
                r.S = UpperAscii(body);
                return r;
            }
            if (from == TCategory::Binary && v.S.size() >= 16) {
                const std::string hex = HexText(v.S.substr(0, 16)).substr(2);
                r.S = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
                      "-" + hex.substr(20, 12);
                return r;
            }
            throw TSqlError(529, 16, 2,
                            std::string("Explicit conversion from data type ") + TypeName(v.Type) +
                                " to uniqueidentifier is not allowed.");
        }
    }
    return r;
}

int Compare(const TValue& a, const TValue& b) {
    const TCategory ca = CategoryOf(a.Type), cb = CategoryOf(b.Type);
    auto sign = [](auto x) {
        return x < 0 ? -1 : x > 0 ? 1 : 0;
    };
    if (ca == TCategory::Date || cb == TCategory::Date) {
        const TSqlType dt{TBase::DateTime, 0, 0, 0};
        const int64_t x = ca == TCategory::Date ? a.I : Convert(a, dt, false).I;
        const int64_t y = cb == TCategory::Date ? b.I : Convert(b, dt, false).I;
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
        if (ca == TCategory::Integer && cb == TCategory::Integer) return sign(a.I - b.I > 0 ? 1 : a.I < b.I ? -1 : 0);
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
            return Convert(v, nt, false).N;
        };
        const int128 x = exact(a, ca), y = exact(b, cb);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ca == TCategory::Guid || cb == TCategory::Guid) {
        const TSqlType gt{TBase::UniqueIdentifier, 0, 0, 0};
        const std::string x = ca == TCategory::Guid ? a.S : Convert(a, gt, false).S;
        const std::string y = cb == TCategory::Guid ? b.S : Convert(b, gt, false).S;
        const int c = FoldName(x).compare(FoldName(y));
        return sign(c);
    }
    if (ca == TCategory::Binary || cb == TCategory::Binary) return sign(a.S.compare(b.S));
    const std::string_view x = TrimRightBlanks(a.S), y = TrimRightBlanks(b.S);
    if (SameName(x, y)) return 0;
    return sign(FoldName(x).compare(FoldName(y)));
}

namespace {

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

std::string ToText(const TValue& v) {
    if (v.Null) return "NULL";
    if (CategoryOf(v.Type) == TCategory::Binary) return HexText(v.S);
    return SourceText(v);
}

TValue CurrentDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const int64_t days =
        DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)) -
        kEpoch;
    const int64_t ticks =
        (static_cast<int64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 300 + (ms * 3 + 5) / 10;
    return TValue::MakeDate(days * TicksPerDay + ticks);
}

std::string NewGuidText() {
    static std::mt19937_64 rng{std::random_device{}()};
    std::string bytes(16, '\0');
    for (int i = 0; i < 16; i += 8) {
        const uint64_t x = rng();
        for (int k = 0; k < 8; ++k) bytes[static_cast<size_t>(i + k)] = static_cast<char>((x >> (k * 8)) & 0xFF);
    }
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    TValue b = TValue::MakeBinary(bytes);
    return Convert(b, TSqlType{TBase::UniqueIdentifier, 0, 0, 0}, true).S;
}

bool IsNumericText(std::string_view s) {
    // What converts to one of int, numeric, money or float: blanks around, a sign
    // and a currency sign, digits with commas, a point, an exponent (e or d).
    // A sign, "$" or "." alone count too, as they convert to money 0.
    s = Trim(s);
    size_t i = 0;
    bool sign = false, currency = false;
    for (; i < s.size(); ++i) {
        if ((s[i] == '+' || s[i] == '-') && !sign)
            sign = true;
        else if (s[i] == '$' && !currency)
            currency = true;
        else
            break;
    }
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == ',' && !point && digits)
            continue;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (i == s.size()) return digits || sign || currency || point;
    if (!digits || (s[i] != 'e' && s[i] != 'E' && s[i] != 'd' && s[i] != 'D')) return false;
    if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool IsDateText(std::string_view s) {
    int64_t ticks = 0;
    return ParseDateTime(s, ticks);
}

TValue Round(const TValue& v, int length, bool truncate) {
    if (v.Null) return v;
    TValue r = v;
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: {
            if (length >= 0) return r;
            if (length < -18) {
                r.I = 0;
                return r;
            }
            const int64_t div = static_cast<int64_t>(Pow10(-length));
            int64_t q = v.I / div;
            const int64_t rest = v.I % div;
            if (!truncate && (rest < 0 ? -rest : rest) * 2 >= div) q += v.I < 0 ? -1 : 1;
            r.I = q * div;
            return r;
        }
        case TCategory::Exact: {
            if (length >= v.Scale) return r;
            if (v.Scale - length > 38) {
                r.N = 0;
                return r;
            }
            const int128 div = Pow10(v.Scale - length);
            r.N = (truncate ? v.N / div : Rescale(v.N, v.Scale, length)) * div;
            // 9.5 rounds to 10.0, one digit more than numeric(2, 1) holds: SQL Server refuses.
            if (r.Precision && DigitCount(r.N) > r.Precision)
                Overflow("expression", TSqlType{v.Type, 0, v.Precision, v.Scale});
            return r;
        }
        case TCategory::Approx: {
            const double m = std::pow(10.0, length);
            const double x = v.F * m;
            r.F = (truncate ? std::trunc(x) : std::round(x)) / m;
            return r;
        }
        default: return r;
    }
}

}  // namespace qm::sandbox
