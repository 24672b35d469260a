// The rules for the names that create gives records, and the warnings about names that the
// loader treats specially, worded from the library's judgement of the list. Pure string logic.
#include "pack/setup/record_names.h"

#include "library/record_list.h"
#include "library/record_name.h"
#include "library/record_rules.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// The characters of an MS-DOS short name, besides letters and digits.
bool IsShortNameChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
        return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// What a short name may hold: 8.3 shape in characters that need no alias.
bool IsShortName(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3 ||
        (dot != std::string::npos && extension.empty()))
        return false;
    for (char c : stem + extension)
        if (!IsShortNameChar(c)) return false;
    return true;
}

// Lower-case letters and their capitals in the code pages whose names Windows compares folded:
// the ANSI code page 1252 and the OEM code pages 850 and 437, beyond ASCII.
struct CodePageCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
};
const std::vector<CodePageCase>& CodePageCases() {
    static const std::vector<CodePageCase> cases = {
        {"1252",
         {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xE0, 0xC0}, {0xE1, 0xC1}, {0xE2, 0xC2},
          {0xE3, 0xC3}, {0xE4, 0xC4}, {0xE5, 0xC5}, {0xE6, 0xC6}, {0xE7, 0xC7}, {0xE8, 0xC8},
          {0xE9, 0xC9}, {0xEA, 0xCA}, {0xEB, 0xCB}, {0xEC, 0xCC}, {0xED, 0xCD}, {0xEE, 0xCE},
          {0xEF, 0xCF}, {0xF0, 0xD0}, {0xF1, 0xD1}, {0xF2, 0xD2}, {0xF3, 0xD3}, {0xF4, 0xD4},
          {0xF5, 0xD5}, {0xF6, 0xD6}, {0xF8, 0xD8}, {0xF9, 0xD9}, {0xFA, 0xDA}, {0xFB, 0xDB},
          {0xFC, 0xDC}, {0xFD, 0xDD}, {0xFE, 0xDE}, {0xFF, 0x9F}}},
        {"850", {{0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
                 {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
                 {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
                 {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
                 {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xD5, 0x49}, {0xE4, 0xE5}, {0xE7, 0xE8},
                 {0xEC, 0xED}}},
        {"437",
         {{0x81, 0x9A},
          {0x82, 0x90},
          {0x84, 0x8E},
          {0x86, 0x8F},
          {0x87, 0x80},
          {0x91, 0x92},
          {0x94, 0x99},
          {0xA4, 0xA5},
          {0xE5, 0xE4},
          {0xED, 0xE8}}},
    };
    return cases;
}

std::string FoldedIn(const CodePageCase& page, const std::string& name) {
    std::string folded;
    for (char c : name) {
        auto byte = static_cast<uint8_t>(FoldNameCase(c));
        for (const auto& [lower, upper] : page.pairs)
            if (byte == lower) byte = upper;
        folded.push_back(static_cast<char>(byte));
    }
    return folded;
}

// A long name's stem and extension as Windows starts its short names from them: capitals, no
// blanks, no dots but the last, '_' for the characters a short name cannot hold.
std::pair<std::string, std::string> ShortNameParts(const std::string& name) {
    std::string clean;
    for (char c : name)
        if (c != ' ') clean.push_back(c && std::strchr("+,;=[]", c) ? '_' : FoldNameCase(c));
    const size_t start = clean.find_first_not_of('.');
    clean = start == std::string::npos ? "" : clean.substr(start);
    const size_t dot = clean.rfind('.');
    std::string stem;
    for (char c : clean.substr(0, dot))
        if (c != '.') stem.push_back(c);
    return {stem, dot == std::string::npos ? "" : clean.substr(dot + 1, 3)};
}

// Whether alias may be the short name of long: its stem up to a '~' begins long's stem (or, as
// Windows' hashed form after four namesakes, two of its characters then four hex digits), and
// its extension is long's first three characters of extension. What follows the '~' (Windows'
// number, Wine's hash) depends on the folder, so any text there counts.
bool MayBeShortNameOf(const std::string& alias, const std::string& longName) {
    if (!IsShortName(alias) || IsShortName(longName)) return false;
    std::string folded;
    for (char c : alias) folded.push_back(FoldNameCase(c));
    const size_t dot = folded.find('.');
    const std::string stem = folded.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : folded.substr(dot + 1);
    const size_t tilde = stem.find('~');
    const auto [longStem, longExtension] = ShortNameParts(longName);
    if (tilde == 0 || tilde == std::string::npos || extension != longExtension) return false;
    const std::string before = stem.substr(0, tilde);
    if (longStem.compare(0, before.size(), before) == 0) return true;
    return before.size() == 6 && longStem.compare(0, 2, before, 0, 2) == 0 &&
           before.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
}

} // namespace

std::optional<std::string> WindowsNameClash(const std::string& a, const std::string& b) {
    if (SameNameIgnoringCase(a, b)) return std::nullopt; // the loader's own comparison
    for (const CodePageCase& page : CodePageCases())
        if (FoldedIn(page, a) == FoldedIn(page, b))
            return "the same name without regard to case in code page " + std::string(page.name);
    if (MayBeShortNameOf(a, b) || MayBeShortNameOf(b, a)) {
        const bool aShort = IsShortName(a);
        return QuotedName(aShort ? a : b) + " may be the short 8.3 name that Windows gives " +
               QuotedName(aShort ? b : a);
    }
    return std::nullopt;
}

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
