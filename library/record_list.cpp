// Judging a list of record names the way the loader will treat them, record by record.
#include "library/record_list.h"

#include "library/record_name.h"
#include "library/record_rules.h"

bool IsRecordListError(RecordListFinding kind) {
    return kind == RecordListFinding::NoEngineCommand || kind == RecordListFinding::NoEngineFile ||
           kind == RecordListFinding::RefusedName || kind == RecordListFinding::DuplicateName;
}

std::vector<RecordListProblem> JudgeRecordList(const std::vector<std::string>& names) {
    std::vector<RecordListProblem> found;
    const uint32_t count = static_cast<uint32_t>(names.size());
    // The library search passes over "i.exe" records at the front; the loader counts from the
    // first record it accepts.
    uint32_t front = 0;
    while (front < count && SameNameIgnoringCase(names[front].c_str(), PASSED_OVER_NAME)) {
        found.push_back({RecordListFinding::PassedOver, front, 0, 0});
        ++front;
    }

    bool splashPending = true;
    bool engineCommand = false;
    bool engineFile = false;
    std::vector<uint32_t> engines;         // positions of records written as the engine
    std::vector<uint32_t> engineNamesakes; // plain records whose name is the engine's file
    for (uint32_t position = front; position < count; ++position) {
        const char* name = names[position].c_str();
        const uint32_t fileIndex = position - front;
        const RecordRule rule = ClassifyRecord(name, fileIndex, splashPending);
        for (uint32_t earlier = 0; earlier < position; ++earlier)
            if (SameNameIgnoringCase(names[earlier].c_str(), name)) {
                found.push_back({RecordListFinding::DuplicateName, position, fileIndex, earlier});
                break;
            }
        if (rule == RecordRule::SkipData) {
            found.push_back({RecordListFinding::EngineSkipped, position, fileIndex, 0});
            continue;
        }
        if (!IsSafeRecordName(name))
            found.push_back({RecordListFinding::RefusedName, position, fileIndex, 0});
        if (rule == RecordRule::Engine) {
            engineCommand = true;
            engines.push_back(position);
        }
        if (rule == RecordRule::InstallData) engineCommand = true;
        if (rule == RecordRule::Splash) splashPending = false;
        if (rule == RecordRule::Plain && SameNameIgnoringCase(name, ENGINE_RECORD_NAME))
            found.push_back({RecordListFinding::EngineTooLate, position, fileIndex, 0});
        if (rule == RecordRule::Plain && SameNameIgnoringCase(name, SPLASH_NAME))
            found.push_back({RecordListFinding::SplashNotShown, position, fileIndex, 0});
        if (SameNameIgnoringCase(RecordOutputName(rule, name), ENGINE_NAME)) {
            engineFile = true;
            if (rule == RecordRule::Plain) engineNamesakes.push_back(position);
        }
    }
    for (uint32_t namesake : engineNamesakes)
        if (!engines.empty())
            found.push_back(
                {RecordListFinding::EngineReplaced, namesake, namesake - front, engines[0]});

    if (!engineCommand)
        found.push_back({RecordListFinding::NoEngineCommand, count, 0, 0});
    else if (!engineFile)
        found.push_back({RecordListFinding::NoEngineFile, count, 0, 0});
    return found;
}
