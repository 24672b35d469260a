// The rules for the names that create gives records, and the warnings about names that the
// loader treats specially, worded from the library's judgement of the list. Pure string logic.
#include "pack/setup/record_names.h"

#include "library/record_list.h"
#include "library/record_name.h"
#include "library/record_rules.h"

#include <cctype>
#include <cstring>
#include <iterator>

namespace {

// The characters of an MS-DOS short name, besides letters and digits.
bool IsShortNameChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
        return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

} // namespace

std::string QuotedName(const std::string& name) {
    return "\"" + name + "\"";
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameNameIgnoringCase(a.c_str(), b.c_str());
}

std::optional<std::string> RecordNameProblem(const std::string& name) {
    if (name.empty()) return "a record name cannot be empty";
    if (name.size() > RECORD_NAME_MAX)
        return "record name " + QuotedName(name) + " is longer than 12 characters";
    const size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    const bool shape = !stem.empty() && stem.size() <= 8 && extension.size() <= 3 &&
                       (dot == std::string::npos || !extension.empty());
    bool chars = true;
    for (char c : stem) chars = chars && IsShortNameChar(c);
    for (char c : extension) chars = chars && IsShortNameChar(c);
    if (!shape || !chars)
        return "record name " + QuotedName(name) +
               " is not an 8.3 name (1-8 letters, digits or !#$%&'()-@^_`{}~, optionally a dot "
               "and 1-3 more)";
    if (!IsSafeRecordName(name.c_str()))
        return "record name " + QuotedName(name) + " is refused by the loader (a device name)";
    return std::nullopt;
}

std::vector<NameProblem> RecordNameListProblems(const std::vector<std::string>& names) {
    std::vector<NameProblem> problems;
    const std::vector<RecordListProblem> judged = JudgeRecordList(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (auto problem = RecordNameProblem(names[i])) {
            problems.push_back({i, *problem});
            continue;
        }
        for (const RecordListProblem& found : judged)
            if (found.kind == RecordListFinding::DuplicateName && found.position == i) {
                problems.push_back({i, "record names " + QuotedName(names[found.other]) + " and " +
                                           QuotedName(names[i]) +
                                           " are alike without regard to case (the loader would "
                                           "write both to one file)"});
                break;
            }
    }
    return problems;
}

size_t PassedOverAtFront(const std::vector<std::string>& names) {
    size_t count = 0;
    for (const RecordListProblem& found : JudgeRecordList(names))
        if (found.kind == RecordListFinding::PassedOver) ++count;
    return count;
}

std::string FirstRecords(uint32_t lastIndex) {
    static const char* const WORDS[] = {"one", "two", "three", "four", "five", "six"};
    const uint32_t count = lastIndex + 1;
    if (count == 1) return "the first";
    return "the first " +
           (count <= std::size(WORDS) ? std::string(WORDS[count - 1]) : std::to_string(count));
}

std::string FromIndex(uint32_t index) {
    return "index " + std::to_string(index) + " or later";
}

std::vector<std::string> LoaderWarnings(const std::vector<std::string>& names) {
    std::vector<std::string> warnings;
    bool passedOver = false;
    for (const RecordListProblem& found : JudgeRecordList(names)) {
        const std::string where = found.position < names.size()
                                      ? "record " + std::to_string(found.fileIndex) + " " +
                                            QuotedName(names[found.position])
                                      : std::string();
        switch (found.kind) {
        case RecordListFinding::PassedOver:
            if (!passedOver)
                warnings.push_back("the loader's library search passes over " +
                                   QuotedName(names[0]) +
                                   " at the front: it is not extracted and not counted");
            passedOver = true;
            break;
        case RecordListFinding::EngineTooLate:
            warnings.push_back(where + " stands at " + FromIndex(ENGINE_LAST_INDEX + 1) +
                               ": the loader treats it as an ordinary file and does not start it");
            break;
        case RecordListFinding::SplashNotShown:
            if (found.fileIndex > SPLASH_LAST_INDEX)
                warnings.push_back(where + " stands at " + FromIndex(SPLASH_LAST_INDEX + 1) +
                                   ": the loader extracts it but does not show it as the splash");
            break;
        case RecordListFinding::EngineSkipped:
            warnings.push_back(where + " stands among " + FirstRecords(ENGINE_LAST_INDEX) +
                               ": the loader passes over it and does not extract it");
            break;
        case RecordListFinding::EngineReplaced:
            warnings.push_back(where + " has the name under which the loader writes \"w32.exe\": "
                                       "one replaces the other");
            break;
        default:
            // Refused and duplicate names are RecordNameListProblems', a missing engine is an
            // error of the setup's judgement (pack/setup_judge).
            break;
        }
    }
    return warnings;
}
