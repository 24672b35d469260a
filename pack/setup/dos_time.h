// Reading the MS-DOS time stamps of records: the fields as stored, and the moment they name in
// local time, which is how extract sets a file's time and how list shows it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct DosTimeFields {
    unsigned year;
    unsigned month;
    unsigned day;
    unsigned hour;
    unsigned minute;
    unsigned second;
};

// The fields as the stamp holds them, whether or not they make a date (a month 13 stays 13).
DosTimeFields DecodeDosTime(uint32_t fileTime);

// True when the fields name a real day and time of day.
bool IsValidDosTime(uint32_t fileTime);

// The moment that the stamp names in local time; nothing when it is no valid date.
std::optional<std::time_t> DosTimeMoment(uint32_t fileTime);

// ISO 8601 with the local offset of that moment, "1996-10-15T18:58:26+01:00"; nothing when the
// stamp is no valid date.
std::optional<std::string> DosTimeIso8601(uint32_t fileTime);

// "1996-10-15 18:58:26" from a stamp, whether or not it is a valid date (separator between
// date and time given).
std::string DosTimeText(uint32_t fileTime, char separator);
