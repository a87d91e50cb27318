// Dates and times of the embedded server's values: ticks of 1/300 s since
// 1900-01-01, read from and written as SQL Server's texts.

#include "engine/server/sandbox/SandboxValueParts.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/server/sandbox/SandboxText.h"

namespace qm::sandbox {

using namespace valueparts;

namespace {

// Converts between date texts and values counted in 1/300-second ticks whose day part is measured
// from kEpoch. ParseDateTime trims the text, picks a layout from its first character and the digit
// count of its leading number, checks the date with ValidDate and passes any rest to ParseTime.
// The writers go the other way: SplitTicks cuts ticks into days and a time-of-day remainder, and
// CivilFromDays turns the days into year, month and day.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

namespace valueparts {

// Counts 400-year eras of 146097 days, then the year within the era, then the day within a year
// that starts on March 1, so the leap day falls last; mp counts months from March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Floor division: a negative z must land in the era before, which plain truncating division
    // would not give.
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

// Reads up to maxDigits digits and moves i past them; false when there are none. With maxDigits 2
// on "123", out is 12 and i stops on the 3.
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
                // The fraction is scaled by its own digit count: ".5" is 0.5 (150 ticks), ".123"
                // is 0.123 (36.9, rounded to 37 ticks).
                ReadNumber(s, i, 9, f, fd);
                frac = f / std::pow(10.0, fd);
            }
        }
    } else {
        // "12AM" style needs the suffix
        size_t j = i;
        while (j < s.size() && s[j] == ' ') ++j;
        // A bare hour is taken only when an A or P follows, as in "3 PM".
        if (j >= s.size() || (AsciiUpper(s[j]) != 'A' && AsciiUpper(s[j]) != 'P')) return false;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    // With a suffix the hour may not exceed 12; 12 becomes 0 and PM adds 12, so 12AM is 0 and 3PM
    // is 15.
    if (i + 1 < s.size() + 1 && i < s.size() && (AsciiUpper(s[i]) == 'A' || AsciiUpper(s[i]) == 'P') &&
        i + 1 < s.size() && AsciiUpper(s[i + 1]) == 'M') {
        const bool pm = AsciiUpper(s[i]) == 'P';
        if (h > 12) return false;
        if (h == 12) h = 0;
        if (pm) h += 12;
        i += 2;
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
    // Example: 13:30:15.5 gives (13*3600 + 30*60 + 15) * 300 + 150 = 14584650.
    ticks = (static_cast<int64_t>(h) * 3600 + mi * 60 + sec) * 300 + std::llround(frac * 300);
    return true;
}

bool ParseDateTime(std::string_view text, int64_t& result) {
    std::string_view s = Trim(text);
    // Blank text is tick 0, not a failure.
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
        // Eight digits are yyyymmdd: 20240115 splits into 2024, 1 and 15. Four digits with a
        // separator put the year first, one or two digits put the month first, and in both the
        // second separator must repeat the first.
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
            // A two-digit year pivots at 50: 49 becomes 2049, 50 becomes 1950.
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
        // Skips the rest of the month word, so "January" reads as "Jan".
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

// Keeps the remainder non-negative: ticks -1 gives days -1 and rem TicksPerDay - 1, the last tick
// of the day before.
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
    // Ticks within the second become milliseconds as (ticks*10 + 1) / 3: 1 tick is 3 ms, 2 are 7
    // ms, 299 are 997 ms.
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
    // Hour 0 is written as 12AM and hour 12 as 12PM.
    if (h == 0) h = 12;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s %2u %lld %2d:%02d%s", kMonths[m - 1], d, static_cast<long long>(y), h,
                  static_cast<int>(mins % 60), pm ? "PM" : "AM");
    return buf;
}

}  // namespace valueparts

TValue CurrentDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const int64_t days =
        DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)) -
        kEpoch;
    // Milliseconds become ticks rounded to the nearest: 123 ms gives (369 + 5) / 10 = 37.
    const int64_t ticks =
        (static_cast<int64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 300 + (ms * 3 + 5) / 10;
    return TValue::MakeDate(days * TicksPerDay + ticks);
}

// Since blank text parses as tick 0, blank text counts as a date here.
bool IsDateText(std::string_view s) {
    int64_t ticks = 0;
    return ParseDateTime(s, ticks);
}

}  // namespace qm::sandbox
