// create: the loader's bytes with the file-count slot patched, then one record per file in the
// order given. The output is written to a temporary file beside it and renamed at the end, so
// that a failed or interrupted run leaves nothing half-written under the output's name.
#include "pack/commands/create.h"

#include "library/record_header.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/progress.h"
#include "pack/base/wording.h"
#include "pack/commands/create_inputs.h"
#include "pack/commands/execution_level.h"
#include "pack/commands/loader_image.h"
#include "pack/commands/output_path.h"
#include "pack/commands/record_jobs.h"
#include "pack/commands/setup_output.h"
#include "pack/setup/record_names.h"
#include "pack/setup/setup_judge.h"

#include <iostream>
#include <optional>

namespace {

std::optional<PressLevel> EncoderLevel(PackLevel level) {
    switch (level) {
    case PackLevel::Fast:
        return PressLevel::Fast;
    case PackLevel::Normal:
        return PressLevel::Normal;
    case PackLevel::Best:
        return PressLevel::Best;
    case PackLevel::Store:
        break;
    }
    return std::nullopt;
}

// The words for one problem ("the error above says"), else "the 3 " + many ("errors above say").
std::string ManyAbove(size_t count, const std::string& one, const std::string& many) {
    return count == 1 ? one : "the " + std::to_string(count) + " " + many;
}

// The records as the loader will treat them, judged before anything is written: every warning
// and error printed, then a refusal when there is an error (or, with --strict, a warning).
void JudgeRecords(const CreateOptions& options, const std::vector<Input>& inputs,
                  std::vector<std::string> warnings) {
    std::vector<std::string> labels;
    for (const Input& input : inputs)
        labels.push_back(QuotedPath(input.path) + " (\"" + input.name + "\")");
    const SetupJudgement judgement = JudgeSetup(
        NamesOf(inputs), labels, [&inputs](size_t at) { return OsOpenRead(inputs[at].path); });
    for (const std::string& warning : judgement.warnings) warnings.push_back(warning);
    for (const std::string& warning : warnings)
        std::cerr << "ostrel-pack: warning: " << TerminalSafe(warning) << "\n";
    for (const std::string& error : judgement.errors)
        std::cerr << "ostrel-pack: error: " << TerminalSafe(error) << "\n";
    const std::string refused = "not writing " + QuotedPath(options.output) + ": ";
    if (!judgement.errors.empty())
        throw CliError(
            refused + "the setup would fail as " +
            ManyAbove(judgement.errors.size(), "the error above says", "errors above say"));
    if (options.strict && !warnings.empty())
        throw CliError(refused + "--strict treats " +
                       ManyAbove(warnings.size(), "the warning above as an error",
                                 "warnings above as errors"));
}

struct Written {
    uint64_t loaderSize;
    uint64_t setupSize;
    uint64_t totalPacked = 0;
    uint32_t compressed = 0;
};

// The loader, then every record, into the pending output; then the PE checksum over it all.
Written WriteSetup(const CreateOptions& options, const std::vector<Input>& inputs,
                   const Loader& loader, std::optional<uint32_t> slotCount, PendingOutput& output) {
    OutputSink sink(output.Descriptor(), options.output);
    WriteLoader(loader, sink, slotCount);
    Written written{sink.Offset(), 0};
    Progress progress(TotalSize(inputs), options.quiet);
    RecordJobs how;
    how.level = EncoderLevel(options.level);
    how.carried = !options.independentRecords;
    how.jobs = options.jobs;
    how.spillBeside = output.FinalPath();
    const RecordsWritten records = WriteRecords(inputs, how, sink, progress);
    written.totalPacked = records.totalPacked;
    written.compressed = records.compressed;
    sink.Flush();
    written.setupSize = sink.Offset();
    SetSetupChecksum(output.Descriptor(), written.setupSize, loader.image);
    return written;
}

void PrintSummary(const CreateOptions& options, const std::vector<Input>& inputs,
                  const Written& written, uint32_t count) {
    const uint64_t totalOriginal = TotalSize(inputs);
    std::cout << options.output << ": " << Counted(inputs.size(), "record") << " ("
              << written.compressed << " compressed, " << inputs.size() - written.compressed
              << " stored), " << Counted(totalOriginal, "byte") << " packed into "
              << written.totalPacked << " (" << PercentText(written.totalPacked, totalOriginal)
              << "); setup " << Counted(written.setupSize, "byte") << " with a "
              << written.loaderSize << "-byte loader; count slot "
              << (options.noCount
                      ? std::string("left as it was: the setup does not record "
                                    "how many files it holds")
                      : "set to " + std::to_string(count) + ": the setup records that it holds " +
                            Counted(count, "file"))
              << "\n";
}

// Every file that the setup is made from, which -o must not name.
std::vector<ProtectedFile> ProtectedInputs(const CreateOptions& options,
                                           const std::vector<Input>& inputs) {
    std::vector<ProtectedFile> files = {{"the loader", options.loader}};
    for (const Input& input : inputs) files.push_back({"the input", input.path});
    for (const std::string& list : options.lists) files.push_back({"the list", list});
    if (!options.resources.icon.empty()) files.push_back({"the icon", options.resources.icon});
    if (!options.resources.manifest.empty())
        files.push_back({"the manifest", options.resources.manifest});
    return files;
}

} // namespace

int RunCreate(const CreateOptions& options) {
    const std::vector<Input> inputs =
        GatherInputs(RecordSources(options.engine, options.splash, options.files), options.times);
    std::vector<std::string> resourceWarnings;
    ResourceEdits resources = ReadResourceEdits(options.resources, &resourceWarnings);
    const std::vector<ProtectedFile> protectedFiles = ProtectedInputs(options, inputs);
    Loader loader = OpenLoader(options.loader);
    const std::string outputPath = SettleOutputPath(options.output, protectedFiles);
    SettleExecutionLevel(options.resources, inputs, loader.image, &resources, &resourceWarnings);
    loader.image = LoaderForSetup(loader.image, resources, loader.slotOffset,
                                  "the loader " + QuotedPath(options.loader));
    JudgeRecords(options, inputs, resourceWarnings);
    // Records that the library search passes over are not among those the loader counts.
    const std::vector<std::string> names = NamesOf(inputs);
    const auto count = static_cast<uint32_t>(names.size() - PassedOverAtFront(names));

    PendingOutput output(outputPath);
    const std::optional<uint32_t> slotCount =
        options.noCount ? std::nullopt : std::optional<uint32_t>(count);
    const Written written = WriteSetup(options, inputs, loader, slotCount, output);
    SettleOutputPath(options.output, protectedFiles); // still the file it was at the start
    output.Commit();
    if (options.quiet) return 0;
    // A note, not a warning: the same inputs always round the same way, so --strict passes it.
    if (const std::optional<std::string> note = RoundingNote(options.times, inputs))
        std::cerr << "ostrel-pack: note: " << TerminalSafe(*note) << "\n";
    PrintSummary(options, inputs, written, count);
    return 0;
}
