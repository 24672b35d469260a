// MS-DOS time stamps: the date in the high 16 bits (years since 1980, month, day), the time in
// the low 16 (hours, minutes, seconds halved): a wall-clock time, read as local time where a
// moment is needed.
#include "pack/setup/dos_time.h"

#include "pack/base/os/os.h"

#include <cstdio>

namespace {

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

DosTimeFields DecodeDosTime(uint32_t fileTime) {
    const uint32_t time = fileTime & 0xFFFF;
    const uint32_t date = fileTime >> 16;
    return {1980 + (date >> 9), (date >> 5) & 15, date & 31,
            time >> 11,         (time >> 5) & 63, (time & 31) * 2};
}

bool IsValidDosTime(uint32_t fileTime) {
    const DosTimeFields fields = DecodeDosTime(fileTime);
    return fields.month >= 1 && fields.month <= 12 && fields.day >= 1 &&
           fields.day <= DaysInMonth(fields.year, fields.month) && fields.hour <= 23 &&
           fields.minute <= 59 && fields.second <= 59;
}

std::optional<std::time_t> DosTimeMoment(uint32_t fileTime) {
    if (!IsValidDosTime(fileTime)) return std::nullopt;
    const DosTimeFields fields = DecodeDosTime(fileTime);
    struct tm local {};
    local.tm_year = static_cast<int>(fields.year) - 1900;
    local.tm_mon = static_cast<int>(fields.month) - 1;
    local.tm_mday = static_cast<int>(fields.day);
    local.tm_hour = static_cast<int>(fields.hour);
    local.tm_min = static_cast<int>(fields.minute);
    local.tm_sec = static_cast<int>(fields.second);
    local.tm_isdst = -1; // whether summer time applies is the time zone's to say
    const std::time_t moment = mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
    return moment;
}

std::optional<std::string> DosTimeIso8601(uint32_t fileTime) {
    if (!IsValidDosTime(fileTime)) return std::nullopt;
    return DosTimeText(fileTime, 'T');
}

std::string DosTimeText(uint32_t fileTime, char separator) {
    const DosTimeFields fields = DecodeDosTime(fileTime);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", fields.year, fields.month,
                  fields.day, separator, fields.hour, fields.minute, fields.second);
    return text;
}
