// The rules for the names that create gives records, and the warnings about names that the
// loader treats specially ("w32.exe", "install.dat", "flash.bmp", "w16.exe", "i.exe").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t RECORD_NAME_MAX = 12; // 8.3: eight, a dot, three

// Why name cannot be a record's name, or nothing when it can.
std::optional<std::string> RecordNameProblem(const std::string& name);

struct NameProblem {
    size_t index; // of the name that has it
    std::string text;
};

// Every problem of a list of names: each name's own, and names alike without regard to case.
std::vector<NameProblem> RecordNameListProblems(const std::vector<std::string>& names);

// A name as messages give it: "w32.exe".
std::string QuotedName(const std::string& name);

// Where a special name counts, in words from its last index (library/record_rules):
// FirstRecords(2) is "the first three", FromIndex(3) is "index 3 or later".
std::string FirstRecords(uint32_t lastIndex);
std::string FromIndex(uint32_t index);

// What the loader would do with these names, in order, that the user had better know.
std::vector<std::string> LoaderWarnings(const std::vector<std::string>& names);

// How many records at the front the library search passes over ("i.exe" records).
size_t PassedOverAtFront(const std::vector<std::string>& names);

bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Why Windows can make the files of two record names one file although the loader's ASCII
// comparison tells them apart, or nothing: equal under the case folding of code page 1252, 850
// or 437 (the bytes are the loader's ANSI names), or one a short 8.3 name that Windows or Wine
// may give the other, a long name.
std::optional<std::string> WindowsNameClash(const std::string& a, const std::string& b);
