// create's inputs, checked by what the format and the loader can hold: a record's 32-bit sizes,
// the loader's free-space check and its rules for names.
#include "pack/commands/create_inputs.h"

#include "library/record_rules.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/setup/record_names.h"
#include "runtime/files.h"

#include <iostream>
#include <optional>

namespace {

// The loader's free-space check needs more free bytes than the total, and it sees at most
// FREE_SPACE_MAX: a larger total could never be extracted.
constexpr uint64_t TOTAL_ORIGINAL_MAX = FREE_SPACE_MAX - 1;
constexpr uint64_t FILE_SIZE_LIMIT = 0x80000000; // 2 GiB: refused from here on

// The input that path is, or nothing with the reason added to problems.
std::optional<Input> CheckedInput(const std::string& path, const std::string& name,
                                  const RecordTimes& times, std::vector<std::string>& problems) {
    if (path.empty()) {
        problems.push_back("no file before the '=' in " + QuotedPath("=" + name));
        return std::nullopt;
    }
    OsStatus status;
    if (!OsStatusOf(path, true, &status)) {
        problems.push_back("cannot open " + QuotedPath(path) + ": " + SystemErrorText());
        return std::nullopt;
    }
    if (status.kind != OsKind::Regular) {
        problems.push_back(QuotedPath(path) + " is not a regular file");
        return std::nullopt;
    }
    const uint64_t size = status.size;
    if (size >= FILE_SIZE_LIMIT) {
        problems.push_back(QuotedPath(path) + " is 2 GiB or more (" + std::to_string(size) +
                           " bytes): a record holds less than 2 GiB");
        return std::nullopt;
    }
    return Input{path, name, static_cast<uint32_t>(size), RecordTime(times, status.modified)};
}

void CheckTotal(const std::vector<Input>& inputs) {
    const uint64_t total = TotalSize(inputs);
    if (total > TOTAL_ORIGINAL_MAX)
        throw CliError("the files add up to " + std::to_string(total) +
                       " bytes: the loader's free-space check cannot pass above " +
                       std::to_string(TOTAL_ORIGINAL_MAX));
}

void CheckNames(const std::vector<std::pair<std::string, std::string>>& sources,
                std::vector<std::string>& problems) {
    std::vector<std::string> names;
    for (const auto& source : sources) names.push_back(source.second);
    for (const NameProblem& problem : RecordNameListProblems(names))
        problems.push_back(QuotedPath(sources[problem.index].first) + ": " + problem.text +
                           "; give the file another name with FILE=NAME");
}

// One problem is the message; more are printed one a line first, so that a long list is
// mended in one go.
void RefuseProblems(const std::vector<std::string>& problems) {
    if (problems.size() == 1) throw CliError(problems[0]);
    for (const std::string& problem : problems)
        std::cerr << "ostrel-pack: error: " << TerminalSafe(problem) << "\n";
    throw CliError("the " + std::to_string(problems.size()) +
                   " errors above name inputs that cannot be packed; nothing was written");
}

} // namespace

std::vector<std::string> NamesOf(const std::vector<Input>& inputs) {
    std::vector<std::string> names;
    for (const Input& input : inputs) names.push_back(input.name);
    return names;
}

uint64_t TotalSize(const std::vector<Input>& inputs) {
    uint64_t total = 0;
    for (const Input& input : inputs) total += input.size;
    return total;
}

std::pair<std::string, std::string> SplitFileArgument(const std::string& argument) {
    const size_t equals = argument.rfind('=');
    if (equals != std::string::npos)
        return {argument.substr(0, equals), argument.substr(equals + 1)};
    const size_t slash = argument.find_last_of(OS_PATH_SEPARATORS);
    return {argument, slash == std::string::npos ? argument : argument.substr(slash + 1)};
}

std::vector<std::pair<std::string, std::string>>
RecordSources(const std::string& engine, const std::string& splash,
              const std::vector<std::string>& files) {
    std::vector<std::pair<std::string, std::string>> sources;
    if (!engine.empty()) sources.emplace_back(engine, ENGINE_RECORD_NAME);
    if (!splash.empty()) sources.emplace_back(splash, SPLASH_NAME);
    for (const std::string& argument : files) sources.push_back(SplitFileArgument(argument));
    return sources;
}

std::vector<Input> GatherInputs(const std::vector<std::pair<std::string, std::string>>& sources,
                                const RecordTimes& times) {
    std::vector<Input> inputs;
    std::vector<std::string> problems;
    for (const auto& [path, name] : sources)
        if (std::optional<Input> input = CheckedInput(path, name, times, problems))
            inputs.push_back(*input);
    CheckNames(sources, problems);
    if (!problems.empty()) RefuseProblems(problems);
    CheckTotal(inputs);
    return inputs;
}

std::optional<std::string> RoundingNote(const RecordTimes& times,
                                        const std::vector<Input>& inputs) {
    const std::optional<uint32_t> given = GivenTime(times);
    if (!times.roundingNote || !given) return std::nullopt;
    for (const Input& input : inputs)
        if (input.fileTime == *given) return times.roundingNote;
    return std::nullopt;
}
