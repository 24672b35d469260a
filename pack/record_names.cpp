// The rules for the names that create gives records, and the warnings about names that the
// loader treats specially. Pure string logic.
// Calls: library/record_name.
#include "pack/record_names.h"

#include "library/record_name.h"

#include <cctype>
#include <cstring>

namespace {

// The characters of an MS-DOS short name, besides letters and digits.
bool IsShortNameChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
        return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

} // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameNameIgnoringCase(a.c_str(), b.c_str());
}

std::optional<std::string> RecordNameProblem(const std::string& name) {
    if (name.empty()) return "a record name cannot be empty";
    if (name.size() > RECORD_NAME_MAX)
        return "record name " + Quoted(name) + " is longer than 12 characters";
    const size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    const bool shape = !stem.empty() && stem.size() <= 8 && extension.size() <= 3 &&
                       (dot == std::string::npos || !extension.empty());
    bool chars = true;
    for (char c : stem) chars = chars && IsShortNameChar(c);
    for (char c : extension) chars = chars && IsShortNameChar(c);
    if (!shape || !chars)
        return "record name " + Quoted(name) +
               " is not an 8.3 name (1-8 letters, digits or !#$%&'()-@^_`{}~, optionally a dot "
               "and 1-3 more)";
    if (!IsSafeRecordName(name.c_str()))
        return "record name " + Quoted(name) + " is refused by the loader (a device name)";
    return std::nullopt;
}

std::vector<NameProblem> RecordNameListProblems(const std::vector<std::string>& names) {
    std::vector<NameProblem> problems;
    for (size_t i = 0; i < names.size(); ++i) {
        if (auto problem = RecordNameProblem(names[i])) {
            problems.push_back({i, *problem});
            continue;
        }
        for (size_t j = 0; j < i; ++j)
            if (SameNameIgnoringCase(names[i], names[j])) {
                problems.push_back({i, "record names " + Quoted(names[j]) + " and " +
                                           Quoted(names[i]) +
                                           " are alike without regard to case (the loader would "
                                           "write both to one file)"});
                break;
            }
    }
    return problems;
}

size_t PassedOverAtFront(const std::vector<std::string>& names) {
    size_t count = 0;
    while (count < names.size() && SameNameIgnoringCase(names[count], "i.exe")) ++count;
    return count;
}

std::vector<std::string> LoaderWarnings(const std::vector<std::string>& names) {
    std::vector<std::string> warnings;
    const size_t first = PassedOverAtFront(names);
    if (first > 0)
        warnings.push_back("the loader's library search passes over " + Quoted(names[0]) +
                           " at the front: it is not extracted and not counted");
    bool engineFound = false;
    for (size_t i = first; i < names.size(); ++i) {
        const size_t index = i - first; // the loader counts from the first record it accepts
        const std::string where = "record " + std::to_string(index) + " " + Quoted(names[i]);
        if (SameNameIgnoringCase(names[i], "install.dat")) engineFound = true;
        if (SameNameIgnoringCase(names[i], "w32.exe")) {
            if (index <= 2)
                engineFound = true;
            else
                warnings.push_back(where + " stands at index 3 or later: the loader treats it "
                                           "as an ordinary file and does not start it");
        }
        if (SameNameIgnoringCase(names[i], "flash.bmp") && index >= 2)
            warnings.push_back(where + " stands at index 2 or later: the loader extracts it "
                                       "but does not show it as the splash");
        if (SameNameIgnoringCase(names[i], "w16.exe") && index <= 2)
            warnings.push_back(where + " stands among the first three: the loader passes over "
                                       "it and does not extract it");
    }
    bool engineWritten = false;
    for (size_t i = first; i < names.size() && i - first <= 2; ++i)
        engineWritten = engineWritten || SameNameIgnoringCase(names[i], "w32.exe");
    for (size_t i = first; i < names.size() && engineWritten; ++i)
        if (SameNameIgnoringCase(names[i], "korvexec.exe"))
            warnings.push_back("record " + std::to_string(i - first) + " " + Quoted(names[i]) +
                               " has the name under which the loader writes \"w32.exe\": one "
                               "replaces the other");
    if (!engineFound)
        warnings.push_back("no record named \"w32.exe\" (among the first three) or "
                           "\"install.dat\": this setup would end with \"Error finding "
                           "installation engine\"");
    return warnings;
}
