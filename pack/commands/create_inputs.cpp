// create's inputs, checked by what the format and the loader can hold: a record's 32-bit sizes,
// the loader's free-space check and its rules for names.
#include "pack/commands/create_inputs.h"

#include "library/record_rules.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/setup/record_names.h"
#include "runtime/files.h"

namespace {

// The loader's free-space check needs more free bytes than the total, and it sees at most
// FREE_SPACE_MAX: a larger total could never be extracted.
constexpr uint64_t TOTAL_ORIGINAL_MAX = FREE_SPACE_MAX - 1;
constexpr uint64_t FILE_SIZE_LIMIT = 0x80000000; // 2 GiB: refused from here on

Input CheckedInput(const std::string& path, const std::string& name, const RecordTimes& times) {
    OsStatus status;
    if (!OsStatusOf(path, true, &status))
        throw CliError("cannot open " + QuotedPath(path) + ": " + SystemErrorText());
    if (status.kind != OsKind::Regular) throw CliError(QuotedPath(path) + " is not a regular file");
    const uint64_t size = status.size;
    if (size >= FILE_SIZE_LIMIT)
        throw CliError(QuotedPath(path) + " is 2 GiB or more (" + std::to_string(size) +
                       " bytes): a record holds less than 2 GiB");
    return {path, name, static_cast<uint32_t>(size), RecordTime(times, status.modified)};
}

void CheckTotal(const std::vector<Input>& inputs) {
    const uint64_t total = TotalSize(inputs);
    if (total > TOTAL_ORIGINAL_MAX)
        throw CliError("the files add up to " + std::to_string(total) +
                       " bytes: the loader's free-space check cannot pass above " +
                       std::to_string(TOTAL_ORIGINAL_MAX));
}

void CheckNames(const std::vector<Input>& inputs) {
    const std::vector<NameProblem> problems = RecordNameListProblems(NamesOf(inputs));
    if (!problems.empty())
        throw CliError(QuotedPath(inputs[problems[0].index].path) + ": " + problems[0].text +
                       "; give the file another name with FILE=NAME");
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
    for (const std::string& argument : files) {
        sources.push_back(SplitFileArgument(argument));
        if (sources.back().first.empty())
            throw CliError("no file before the '=' in " + QuotedPath(argument));
    }
    return sources;
}

std::vector<Input> GatherInputs(const std::vector<std::pair<std::string, std::string>>& sources,
                                const RecordTimes& times) {
    std::vector<Input> inputs;
    for (const auto& [path, name] : sources) inputs.push_back(CheckedInput(path, name, times));
    CheckTotal(inputs);
    CheckNames(inputs);
    return inputs;
}
