// Judging a setup's records the way the loader will treat them, before create writes one and
// when test reads one: the record rules (library/record_list) over the names, and the splash
// bitmap that the loader would show through its own load sequence (splash/judge).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SetupJudgement {
    std::vector<std::string> errors;   // every run of the setup would fail
    std::vector<std::string> warnings; // the setup works, but not as its names suggest
};

// names: every record in library order, passed-over "i.exe" records at the front included.
// labels: how messages call each record ('in/logo.bmp' ("flash.bmp"), record 1 (...)).
// openRecord: a readable descriptor of the record at that position, which the judge reads and
// closes, or -1 when its bytes cannot be had (then they are not judged). It is called only for
// the records whose bytes the loader uses: the engine it starts and the splash it shows.
SetupJudgement JudgeSetup(const std::vector<std::string>& names,
                          const std::vector<std::string>& labels,
                          const std::function<int(size_t position)>& openRecord);

// The position of the record that the loader writes to TEMP\KORVEXEC.EXE last, the program it
// starts, or names.size() for none.
size_t EngineFilePosition(const std::vector<std::string>& names);

// The position of the record that the loader shows as the splash, or names.size() for none.
size_t ShownSplashPosition(const std::vector<std::string>& names);
