// Decimal arithmetic of the embedded server's values: scaled 128-bit
// integers, their texts, ROUND and ISNUMERIC.

#include "engine/server/sandbox/SandboxValueParts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

using namespace valueparts;

namespace valueparts {

// Exact numbers are 128-bit integers paired with a scale, the count of digits after the point:
// 12.34 is 1234 at scale 2. Pow10 and Rescale move a number between scales, ParseDecimal and
// ExactText read and write such pairs, and DigitCount lets Round check a result against the
// value's precision. FloatText and IsNumericText serve approximate numbers and the numeric test of
// texts.
int128 Pow10(int n) {
    int128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// Zero has one digit; a negative number counts the digits of its magnitude.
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
    // Digits fill the buffer from its end; 48 places hold the 39 digits of an int128 and a sign.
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
        // Pads with zeros so one digit stays before the point: 5 at scale 3 becomes "0005", then
        // "0.005".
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
    // Half away from zero on the magnitude: 125 going from scale 2 to 1 gives 13, and -125 gives
    // -13.
    if (r * 2 >= div) q += (n < 0 ? -1 : 1);
    return q;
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
                // Leading zeros before the point are not counted, digits after it always are:
                // "0012.50" gives n 1250, scale 2, precision 4; "0.05" gives precision 2.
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
    // A sign or a point alone is refused.
    if (!digits) return false;
    if (precision < scale) precision = scale;
    if (precision == 0) precision = 1;
    if (neg) n = -n;
    return true;
}

std::string FloatText(double f, bool real) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", real ? 6 : 6, f);
    // SQL Server writes three exponent digits: 1.23457e+008
    std::string s(buf);
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        // e + 2 steps over the sign, which %g always writes after the "e".
        std::string exp = s.substr(e + 2);
        if (exp.size() < 3) exp = std::string(3 - exp.size(), '0') + exp;
        s = s.substr(0, e + 2) + exp;
    }
    return s;
}

}  // namespace valueparts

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
    // The text ended with no exponent; an empty text fails because no flag is set.
    if (i == s.size()) return digits || sign || currency || point;
    // An exponent needs digits before it and at least one digit after its optional sign: "1.5d-3"
    // passes, "1e" and "e5" fail.
    if (!digits || (s[i] != 'e' && s[i] != 'E' && s[i] != 'd' && s[i] != 'D')) return false;
    if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

TValue Round(const TValue& v, int length, bool truncate) {
    if (v.Null) return v;
    TValue r = v;
    switch (CategoryOf(v.Type)) {
        case TCategory::Integer: {
            if (length >= 0) return r;
            // Beyond 18 places the power of ten would not fit in int64; the value becomes 0.
            if (length < -18) {
                r.I = 0;
                return r;
            }
            const int64_t div = static_cast<int64_t>(Pow10(-length));
            int64_t q = v.I / div;
            const int64_t rest = v.I % div;
            // ROUND(1250, -2): q 12, rest 50, 100 >= 100 so q is 13 and the result 1300;
            // truncating gives 1200.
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
            // The scale is kept, so dropped digits come back as zeros: 1.25 at scale 2 rounded to
            // 1 place is 13 * 10 = 130, that is 1.30.
            r.N = (truncate ? v.N / div : Rescale(v.N, v.Scale, length)) * div;
            // 9.5 rounds to 10.0, one digit more than numeric(2, 1) holds: SQL Server refuses.
            if (r.Precision && DigitCount(r.N) > r.Precision)
                Overflow("expression", TSqlType{v.Type, 0, v.Precision, v.Scale});
            return r;
        }
        case TCategory::Approx: {
            // A negative length multiplies by a fraction: length -2 rounds F / 100 and scales
            // back.
            const double m = std::pow(10.0, length);
            const double x = v.F * m;
            r.F = (truncate ? std::trunc(x) : std::round(x)) / m;
            return r;
        }
        default: return r;
    }
}

}  // namespace qm::sandbox
