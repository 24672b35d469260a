// Record time stamps. An MS-DOS time carries no time zone, so a reproducible one must not go
// through the local zone: --mtime's calendar forms are recorded as written, and moments given
// in seconds (@SECONDS, SOURCE_DATE_EPOCH) are turned into UTC.
#include "pack/commands/record_time.h"

#include "pack/base/cli_error.h"

namespace {

std::optional<std::time_t> Seconds(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::time_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

uint32_t UtcDosTime(std::time_t moment) {
    struct tm utc {};
    if (gmtime_r(&moment, &utc) == nullptr) return DosDateTimeOfCalendar(tm{});
    return DosDateTimeOfCalendar(utc);
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DAYS_IN_MONTH[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// --mtime's @SECONDS (digits: what follows the '@'), taken in UTC.
std::optional<uint32_t> SecondsForm(const std::string& digits) {
    const std::optional<std::time_t> seconds = Seconds(digits);
    if (!seconds) return std::nullopt;
    struct tm utc {};
    if (gmtime_r(&*seconds, &utc) == nullptr || utc.tm_year < 80 || utc.tm_year > 207)
        return std::nullopt;
    return DosDateTimeOfCalendar(utc);
}

// YYYY-MM-DD, then " HH:MM" or "THH:MM", then ":SS": the shapes of --mtime's calendar form,
// every field its digits alone (no sign, no blank).
bool HasCalendarShape(const std::string& text) {
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool fits = i == 4 || i == 7     ? c == '-'
                          : i == 10            ? c == ' ' || c == 'T'
                          : i == 13 || i == 16 ? c == ':'
                                               : c >= '0' && c <= '9';
        if (!fits) return false;
    }
    return true;
}

// The number written in text's count digits from at (all digits, as HasCalendarShape found).
int Field(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count && i < text.size(); ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

uint32_t DosDateTimeOfCalendar(const std::tm& calendar) {
    if (calendar.tm_year < 80) return (1u << 5 | 1u) << 16; // 1 January 1980, 00:00:00
    if (calendar.tm_year > 207)
        return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    const uint32_t date = static_cast<uint32_t>((calendar.tm_year - 80) << 9 |
                                                (calendar.tm_mon + 1) << 5 | calendar.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>(calendar.tm_hour << 11 | calendar.tm_min << 5 | calendar.tm_sec / 2);
    return date << 16 | time;
}

std::optional<uint32_t> ParseMtime(const std::string& text) {
    if (!text.empty() && text[0] == '@') return SecondsForm(text.substr(1));
    if (!HasCalendarShape(text)) return std::nullopt;
    const int year = Field(text, 0, 4), month = Field(text, 5, 2), day = Field(text, 8, 2);
    std::tm calendar{};
    calendar.tm_hour = Field(text, 11, 2);
    calendar.tm_min = Field(text, 14, 2);
    calendar.tm_sec = Field(text, 17, 2);
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 ||
        day > DAYS_IN_MONTH[month - 1] + (month == 2 && IsLeap(year)) || calendar.tm_hour > 23 ||
        calendar.tm_min > 59 || calendar.tm_sec > 59)
        return std::nullopt;
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    return DosDateTimeOfCalendar(calendar);
}

RecordTimes RecordTimesFrom(const std::string& mtime, const char* sourceDateEpoch) {
    RecordTimes times;
    if (!mtime.empty()) {
        times.fixed = ParseMtime(mtime);
        if (!times.fixed)
            throw CliError("--mtime '" + mtime +
                           "' is no time: give YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] (or "
                           "YYYY-MM-DDTHH:MM[:SS]) between 1980 and 2107, or @SECONDS since 1970 "
                           "(UTC)");
        return times;
    }
    if (sourceDateEpoch != nullptr && *sourceDateEpoch != 0) {
        times.clamp = Seconds(sourceDateEpoch);
        if (!times.clamp)
            throw CliError("SOURCE_DATE_EPOCH '" + std::string(sourceDateEpoch) +
                           "' is not a whole number of seconds since 1970");
    }
    return times;
}

uint32_t RecordTime(const RecordTimes& times, std::time_t fileTime) {
    if (times.fixed) return *times.fixed;
    if (times.clamp) return UtcDosTime(std::min(fileTime, *times.clamp));
    struct tm local {};
    if (localtime_r(&fileTime, &local) == nullptr) return DosDateTimeOfCalendar(tm{});
    return DosDateTimeOfCalendar(local);
}
