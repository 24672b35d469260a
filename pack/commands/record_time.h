// The time stamps that create writes into its records: the files' local times, or for
// reproducible builds a moment given by --mtime or SOURCE_DATE_EPOCH, independent of the
// machine's time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct RecordTimes {
    std::optional<uint32_t> fixed;    // --mtime: every record gets this MS-DOS time
    std::optional<std::time_t> clamp; // SOURCE_DATE_EPOCH: no record later than this, in UTC
};

// From --mtime (empty when not given) and the value of SOURCE_DATE_EPOCH (null when not set);
// throws CliError for a value that is no time. --mtime wins over the environment.
RecordTimes RecordTimesFrom(const std::string& mtime, const char* sourceDateEpoch);

// The MS-DOS time of a file modified at fileTime: its local time unless times say otherwise.
uint32_t RecordTime(const RecordTimes& times, std::time_t fileTime);

// The MS-DOS time (low 16 bits) and date (high 16 bits) of a calendar time, held to the range
// that the format can show (1980 to 2107).
uint32_t DosDateTimeOfCalendar(const std::tm& calendar);

// --mtime's forms: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] (or with T for the blank), taken as the
// wall-clock time to record, and @SECONDS since 1970, taken in UTC. Nothing when text is none of
// them or lies outside 1980 to 2107.
std::optional<uint32_t> ParseMtime(const std::string& text);
