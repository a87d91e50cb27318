// Conversions between the embedded server's types, one function per target
// category, with SQL Server's errors when a value does not fit.

#include "engine/server/sandbox/SandboxValueParts.h"

#include <charconv>
#include <cmath>

#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

using namespace valueparts;

namespace valueparts {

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

}  // namespace valueparts

namespace {

// bigint, int, smallint, tinyint, bit
TValue ToInteger(const TValue& v, const TSqlType& to, TValue r) {
    const TCategory from = CategoryOf(v.Type);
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
                                std::string("Syntax error converting the ") + StringTypeWord(v) + " value '" + v.S +
                                    "' to a column of data type " + TypeName(to.Base) + ".");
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
                            std::string("Explicit conversion from data type uniqueidentifier to ") + TypeName(to.Base) +
                                " is not allowed.");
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
                                "' overflowed an " + TypeName(to.Base) + " column. Maximum integer value exceeded.");
        Overflow(SourceWord(v), to);
    }
    r.I = i;
    return r;
}

// decimal, numeric, money, smallmoney
TValue ToExactNumber(const TValue& v, const TSqlType& to, TValue r) {
    const int128 n = ToExact(v, to.Scale, to);
    if (DigitCount(n) > to.Precision) Overflow(SourceWord(v), to);
    r.N = n;
    return r;
}

// float, real
TValue ToApprox(const TValue& v, const TSqlType& to, TValue r) {
    const TCategory from = CategoryOf(v.Type);
    double f = 0;
    switch (from) {
        case TCategory::Integer: f = static_cast<double>(v.I); break;
        case TCategory::Exact: f = static_cast<double>(v.N) / std::pow(10.0, v.Scale); break;
        case TCategory::Approx: f = v.F; break;
        case TCategory::Date: f = static_cast<double>(v.I) / TicksPerDay; break;
        case TCategory::String: {
            const std::string_view s = Trim(v.S);
            const auto res = std::from_chars(s.data() + (!s.empty() && s[0] == '+' ? 1 : 0), s.data() + s.size(), f);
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

// datetime, smalldatetime
TValue ToDate(const TValue& v, const TSqlType& to, TValue r) {
    const TCategory from = CategoryOf(v.Type);
    int64_t ticks = 0;
    switch (from) {
        case TCategory::Date: ticks = v.I; break;
        case TCategory::Integer: ticks = v.I * TicksPerDay; break;
        case TCategory::Exact: ticks = static_cast<int64_t>(Rescale(v.N * TicksPerDay, v.Scale, 0)); break;
        case TCategory::Approx: ticks = std::llround(v.F * TicksPerDay); break;
        case TCategory::String:
            if (!ParseDateTime(v.S, ticks)) {
                if (to.Base == TBase::SmallDateTime)
                    throw TSqlError(295, 16, 3, "Syntax error converting character string to smalldatetime data type.");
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

// char, varchar, text and their Unicode kinds
TValue ToString(const TValue& v, const TSqlType& to, bool explicitConvert, TValue r) {
    const TCategory from = CategoryOf(v.Type);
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

// binary, varbinary, image, timestamp
TValue ToBinary(const TValue& v, const TSqlType& to, bool explicitConvert, TValue r) {
    const TCategory from = CategoryOf(v.Type);
    std::string bytes;
    if (from == TCategory::Integer) {
        const int width = v.Type == TBase::BigInt ? 8 : v.Type == TBase::Int ? 4 : v.Type == TBase::SmallInt ? 2 : 1;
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

// uniqueidentifier
TValue ToGuid(const TValue& v, TValue r) {
    const TCategory from = CategoryOf(v.Type);
    if (from == TCategory::Guid) {
        r.S = v.S;
        return r;
    }
    if (from == TCategory::String) {
        const std::string_view s = Trim(v.S);
        std::string_view body = s;
        if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
        if (!IsGuidText(body))
            throw TSqlError(8169, 16, 2, "Syntax error converting from a character string to uniqueidentifier.");
        r.S = UpperAscii(body);
        return r;
    }
    if (from == TCategory::Binary && v.S.size() >= 16) {
        const std::string hex = HexText(v.S.substr(0, 16)).substr(2);
        r.S = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
              hex.substr(20, 12);
        return r;
    }
    throw TSqlError(
        529, 16, 2,
        std::string("Explicit conversion from data type ") + TypeName(v.Type) + " to uniqueidentifier is not allowed.");
}

}  // namespace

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
    switch (CategoryOf(to.Base)) {
        case TCategory::Integer: return ToInteger(v, to, std::move(r));
        case TCategory::Exact: return ToExactNumber(v, to, std::move(r));
        case TCategory::Approx: return ToApprox(v, to, std::move(r));
        case TCategory::Date: return ToDate(v, to, std::move(r));
        case TCategory::String: return ToString(v, to, explicitConvert, std::move(r));
        case TCategory::Binary: return ToBinary(v, to, explicitConvert, std::move(r));
        case TCategory::Guid: return ToGuid(v, std::move(r));
    }
    return r;
}

}  // namespace qm::sandbox
