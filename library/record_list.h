// Judging a list of record names, in library order, the way the loader will treat them: the
// record rules of library/record_rules and the loader's name rule of library/record_name, applied
// record by record as the driver applies them. The packer words the findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class RecordListFinding {
    // Errors: every run of the setup would fail.
    NoEngineCommand, // no "w32.exe" among the first three counted records, and no "install.dat"
    NoEngineFile,    // no record is written as KORVEXEC.EXE, the file the engine command starts
    RefusedName,     // a name the loader refuses to write
    DuplicateName,   // alike without regard to case to an earlier record's name (other)
    // Warnings: the setup works, but not as its names suggest.
    PassedOver,     // "i.exe" at the front: the library search passes over it, uncounted
    EngineTooLate,  // "w32.exe" at index 3 or later: an ordinary file, not the engine
    SplashNotShown, // "flash.bmp" where it is extracted but not shown
    EngineSkipped,  // "w16.exe" among the first three: passed over, not extracted
    EngineReplaced, // a "korvexec.exe" record writes the engine's file too (engine at other)
};

bool IsRecordListError(RecordListFinding kind);

struct RecordListProblem {
    RecordListFinding kind;
    uint32_t position;  // in the list; the list's length for a finding about the whole list
    uint32_t fileIndex; // as the loader counts: from the first record its search accepts
    uint32_t other;     // DuplicateName, EngineReplaced: the position of the other record
};

// Every finding: those of each record in list order, then EngineReplaced, then the findings
// about the whole list. No flash.bmp is taken to lie beside the executable.
std::vector<RecordListProblem> JudgeRecordList(const std::vector<std::string>& names);
