// Several records at once: threads that take the records in order, each with a decoder of its
// own, and how many of them extract and test use.
#pragma once

#include "pack/setup/record_decoder.h"

#include <cstddef>
#include <functional>

// How many records extract and test work on at once when not told: one per processor, at most
// DEFAULT_JOBS_MAX. MAX_JOBS bounds what they may be told.
constexpr unsigned DEFAULT_JOBS_MAX = 8;
constexpr unsigned MAX_JOBS = 32;
unsigned DefaultJobs();

// Calls work(decoder, item) for every item below count, taken in order by `jobs` threads at once,
// each with a decoder of its own; with one job, on this thread, one item after the other. An
// exception ends the taking of further items; once every thread has stopped, the exception of the
// earliest item is thrown again.
void ForEachRecord(const SetupFile& setup, size_t count, unsigned jobs,
                   const std::function<void(RecordDecoder&, size_t)>& work);
