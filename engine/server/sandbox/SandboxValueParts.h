#pragma once
// Helpers the value files share: decimal and date arithmetic, texts of values
// and the errors of failed conversions. Only the sandbox's value files include
// this.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/server/sandbox/SandboxValue.h"

namespace qm::sandbox::valueparts {

constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Day 0 of datetime values.
inline constexpr int64_t kEpoch = DaysFromCivil(1900, 1, 1);

int128 Pow10(int n);
int DigitCount(int128 n);
std::string Int128Text(int128 n);
std::string ExactText(int128 n, int scale);
// Rescales with rounding half away from zero.
int128 Rescale(int128 n, int from, int to);
std::string_view Trim(std::string_view s);
std::string_view TrimRightBlanks(std::string_view s);
const char* StringTypeWord(const TValue& v);
[[noreturn]] void Overflow(const char* from, const TSqlType& to);
const char* SourceWord(const TValue& v);
void IntRange(TBase b, int64_t& lo, int64_t& hi);
// Parses [+-]digits[.digits]; false when the text is no decimal number.
bool ParseDecimal(std::string_view s, int128& n, int& scale, int& precision);
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
bool ReadNumber(std::string_view s, size_t& i, int maxDigits, int& out, int& digits);
bool ValidDate(int y, int m, int d);
// Time part "hh:mm[:ss[.fff]][AM|PM]" from position i.
bool ParseTime(std::string_view s, size_t& i, int64_t& ticks);
bool ParseDateTime(std::string_view text, int64_t& result);
void SplitTicks(int64_t ticks, int64_t& days, int64_t& rem);
std::string DateIsoText(int64_t ticks);
std::string DateStyle0Text(int64_t ticks);
std::string FloatText(double f, bool real);
std::string HexText(std::string_view bytes);
bool IsGuidText(std::string_view s);
std::string UpperAscii(std::string_view s);
// Text of a value when it becomes a string.
std::string SourceText(const TValue& v);
[[noreturn]] void Truncated();
int128 ToExact(const TValue& v, int scale, const TSqlType& to);

}  // namespace qm::sandbox::valueparts
