// test: every record decoded through the loader's code in the loader's order, then the records
// judged by the rules the loader applies, the splash and the engine by the bytes the loader
// would extract, and the names by create's rules.
// Problems go to standard error, one line each, in record order.
#include "pack/commands/test.h"

#include "library/record_name.h"
#include "pack/base/os/os.h"
#include "pack/base/progress.h"
#include "pack/base/wording.h"
#include "pack/commands/setup_problems.h"
#include "pack/setup/record_labels.h"
#include "pack/setup/record_names.h"
#include "pack/setup/record_schedule.h"
#include "pack/setup/setup_judge.h"
#include "pack/setup/setup_reader.h"

#include <iostream>

namespace {

// Why each complete record would not extract, in record order.
std::vector<std::string> DecodeProblems(const SetupFile& setup, const LibraryWalk& walk,
                                        unsigned jobs, bool quiet) {
    const std::vector<LibraryRecord>& records = walk.records;
    uint64_t total = 0;
    std::vector<Pick> picks;
    for (const LibraryRecord& record : records) {
        total += record.info.originalSize;
        // A record cut short is the walk's problem, which names it.
        picks.push_back(record.dataComplete ? Pick::Any : Pick::None);
    }
    std::vector<std::optional<std::string>> reasons(records.size());
    Progress progress(total, quiet);
    DecodeInLoaderOrder(setup, records, picks, jobs, [&](size_t i, RecordRun& run) {
        progress.SetLabel(EscapedName(records[i].info.name));
        reasons[i] = run.Decode(-1, &progress);
    });
    progress.Clear();
    std::vector<std::string> problems;
    for (size_t i = 0; i < records.size(); ++i)
        if (reasons[i]) problems.push_back(RecordPlace(records[i]) + ": " + *reasons[i]);
    return problems;
}

// A descriptor of a record's bytes as the loader extracts them, or -1 when the record does not
// extract (a problem of its own).
int ExtractedRecord(const SetupFile& setup, const std::vector<LibraryRecord>& records,
                    size_t position) {
    if (!records[position].dataComplete) return -1;
    const int memory = OsAnonymousFile();
    if (memory < 0) return -1;
    std::vector<Pick> picks(records.size(), Pick::None);
    picks[position] = Pick::InOrder;
    std::optional<std::string> reason;
    DecodeInLoaderOrder(setup, records, picks, 1,
                        [&](size_t, RecordRun& run) { reason = run.Decode(memory, nullptr); });
    if (!reason) return memory;
    OsClose(memory);
    return -1;
}

// The records as the loader will treat them. A library read only in part would draw findings
// (no engine, for one) that are the walk's problem in other words.
SetupJudgement JudgeRecords(const SetupFile& setup, const LibraryWalk& walk) {
    if (walk.problem) return {};
    std::vector<std::string> names;
    std::vector<std::string> labels;
    for (const LibraryRecord& record : walk.records) {
        names.push_back(record.info.name);
        labels.push_back(RecordPlace(record));
    }
    SetupJudgement judgement = JudgeSetup(names, labels, [&](size_t position) {
        return ExtractedRecord(setup, walk.records, position);
    });
    // Another writer's names, by create's rules; a name the loader refuses is an error already.
    for (size_t i = 0; i < names.size(); ++i)
        if (IsSafeRecordName(names[i].c_str()))
            if (const std::optional<std::string> problem = RecordNameProblem(names[i]))
                judgement.warnings.push_back(labels[i] + ": " + *problem +
                                             ", which create refuses: Windows may store or "
                                             "match such a name otherwise than it is written");
    return judgement;
}

} // namespace

int RunTest(const TestOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    std::vector<std::string> problems = DecodeProblems(setup, walk, options.jobs, options.quiet);
    const SetupJudgement judgement = JudgeRecords(setup, walk);
    problems.insert(problems.end(), judgement.errors.begin(), judgement.errors.end());
    for (const std::string& warning : judgement.warnings) ReportWarning(setup.Path(), warning);
    if (walk.problem) problems.push_back(walk.problem->text);

    for (const std::string& problem : problems) ReportProblem(setup.Path(), problem);
    if (!problems.empty()) return 1;
    if (!options.quiet)
        std::cout << TerminalSafe(setup.Path()) << ": " << Counted(walk.records.size(), "record")
                  << " OK\n";
    return 0;
}
