// create: the loader's bytes with the file-count slot patched, then one record per file in the
// order given. The output is written to a temporary file beside it and renamed at the end, so
// that a failed or interrupted run leaves nothing half-written under the output's name.
// Calls: pack/record_names, pack/setup_judge, pack/count_slot, pack/output_file, pack/progress,
// press/encode, library.
#include "pack/commands/create.h"

#include "library/crc16.h"
#include "library/record_header.h"
#include "pack/base/cli_error.h"
#include "pack/setup/count_slot.h"
#include "pack/base/output_file.h"
#include "pack/base/progress.h"
#include "pack/setup/record_names.h"
#include "pack/setup/setup_judge.h"
#include "pack/commands/setup_resources.h"
#include "pack/base/wording.h"
#include "press/encode/encode.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t IO_CHUNK = 65536;
// The loader's free-space check needs more free bytes than the total, and it sees at most
// 0x7FFFFFFF: a larger total could never be extracted.
constexpr uint64_t TOTAL_ORIGINAL_MAX = 0x7FFFFFFE;
constexpr uint64_t FILE_SIZE_LIMIT = 0x80000000; // 2 GiB: refused from here on

struct Input {
    std::string path;
    std::string name;
    uint32_t size;
    uint32_t fileTime;
};

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Buffered writes to the output descriptor, with the file offset kept alongside.
class OutputSink : public ByteSink {
  public:
    OutputSink(int descriptor, const std::string& path) : descriptor(descriptor), path(path) {}

    void Put(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const size_t n = std::min(size, IO_CHUNK - filled);
            std::memcpy(buffer + filled, data, n);
            filled += n;
            data += n;
            size -= n;
            offset += n;
            if (filled == IO_CHUNK) Flush();
        }
    }

    void Flush() {
        for (size_t put = 0; put < filled;) {
            const ssize_t n = write(descriptor, buffer + put, filled - put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw CliError("cannot write " + Quoted(path) + ": " + SystemErrorText());
            put += static_cast<size_t>(n);
        }
        filled = 0;
    }

    // Drops everything from position on, to write it again.
    void CutBackTo(uint64_t position) {
        Flush();
        if (lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0 ||
            ftruncate(descriptor, static_cast<off_t>(position)) != 0)
            throw CliError("cannot rewind " + Quoted(path) + ": " + SystemErrorText());
        offset = position;
    }

    void WriteAt(uint64_t position, const uint8_t* data, size_t size) {
        Flush();
        if (pwrite(descriptor, data, size, static_cast<off_t>(position)) !=
            static_cast<ssize_t>(size))
            throw CliError("cannot write " + Quoted(path) + ": " + SystemErrorText());
    }

    uint64_t Offset() const { return offset; }

  private:
    int descriptor;
    std::string path;
    uint8_t buffer[IO_CHUNK];
    size_t filled = 0;
    uint64_t offset = 0;
};

// The temporary output beside the final one; removed unless Commit renames it into place.
class PendingOutput {
  public:
    explicit PendingOutput(const std::string& finalPath) : finalPath(finalPath) {
        if (!file.Create(AT_FDCWD, finalPath + "."))
            throw CliError("cannot create " + Quoted(finalPath) + ": " + SystemErrorText());
    }

    int Descriptor() const { return file.Descriptor(); }

    void Commit() {
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(file.Descriptor(), 0666 & ~mask) != 0 || !file.Rename(finalPath))
            throw CliError("cannot write " + Quoted(finalPath) + ": " + SystemErrorText());
    }

  private:
    std::string finalPath;
    TemporaryFile file;
};

class InputFile {
  public:
    // name: how messages call the file.
    explicit InputFile(const std::string& path, const std::string& name = "")
        : name(name.empty() ? Quoted(path) : name) {
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) throw CliError("cannot open " + this->name + ": " + SystemErrorText());
    }
    ~InputFile() { close(descriptor); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int Descriptor() const { return descriptor; }

    // Reads the whole file in chunks, handing each to take; gives the byte count.
    template <class Take> uint64_t ReadAll(Take take) {
        uint8_t buffer[IO_CHUNK];
        uint64_t total = 0;
        for (;;) {
            const ssize_t got = read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw CliError("cannot read " + name + ": " + SystemErrorText());
            if (got == 0) return total;
            take(buffer, static_cast<size_t>(got));
            total += static_cast<uint64_t>(got);
        }
    }

  private:
    std::string name;
    int descriptor;
};

std::vector<Input> GatherInputs(const std::vector<std::pair<std::string, std::string>>& sources,
                                const RecordTimes& times) {
    std::vector<Input> inputs;
    uint64_t total = 0;
    for (const auto& [path, name] : sources) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            throw CliError("cannot open " + Quoted(path) + ": " + SystemErrorText());
        if (!S_ISREG(status.st_mode)) throw CliError(Quoted(path) + " is not a regular file");
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        if (size >= FILE_SIZE_LIMIT)
            throw CliError(Quoted(path) + " is 2 GiB or more (" + std::to_string(size) +
                           " bytes): a record holds less than 2 GiB");
        total += size;
        inputs.push_back(
            {path, name, static_cast<uint32_t>(size), RecordTime(times, status.st_mtime)});
    }
    if (total > TOTAL_ORIGINAL_MAX)
        throw CliError("the files add up to " + std::to_string(total) +
                       " bytes: the loader's free-space check cannot pass above " +
                       std::to_string(TOTAL_ORIGINAL_MAX));
    std::vector<std::string> names;
    for (const Input& input : inputs) names.push_back(input.name);
    const std::vector<NameProblem> problems = RecordNameListProblems(names);
    if (!problems.empty())
        throw CliError(Quoted(inputs[problems[0].index].path) + ": " + problems[0].text +
                       "; give the file another name with FILE=NAME");
    return inputs;
}

// The loader, checked before anything is written: a regular file with the slot exactly once.
struct Loader {
    std::unique_ptr<InputFile> file;
    uint64_t slotOffset;
    ByteVector image; // what goes into the setup: the file's bytes, resources replaced
};

Loader OpenLoader(const std::string& path) {
    const std::string name = "the loader " + Quoted(path);
    Loader loader{std::make_unique<InputFile>(path, name), 0, {}};
    struct stat status;
    if (fstat(loader.file->Descriptor(), &status) != 0)
        throw CliError("cannot read " + name + ": " + SystemErrorText());
    if (!S_ISREG(status.st_mode)) throw CliError(name + " is not a regular file");
    std::vector<uint64_t> slots;
    try {
        slots =
            FindInitialCountSlots(loader.file->Descriptor(), static_cast<uint64_t>(status.st_size));
    } catch (const CliError& error) {
        throw CliError(name + ": " + error.what());
    }
    if (slots.size() != 1)
        throw CliError(name + ": the file-count slot \"" + FILE_COUNT_SLOT_INITIAL.text + "\" is " +
                       (slots.empty() ? std::string("not found")
                                      : "found " + std::to_string(slots.size()) + " times") +
                       " (it must be there exactly once)");
    loader.slotOffset = slots[0];
    loader.file->ReadAll([&loader](const uint8_t* data, size_t size) {
        loader.image.insert(loader.image.end(), data, data + size);
    });
    return loader;
}

// The loader's bytes, the slot patched unless told otherwise.
void WriteLoader(Loader& loader, OutputSink& sink, std::optional<uint32_t> count) {
    const uint64_t start = sink.Offset();
    sink.Put(loader.image.data(), loader.image.size());
    if (count) {
        const std::string text = CountSlotText(*count);
        sink.WriteAt(start + loader.slotOffset, reinterpret_cast<const uint8_t*>(text.data()),
                     text.size());
    }
}

struct RecordResult {
    uint32_t packedSize;
    uint16_t method;
};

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

// One record: a placeholder header, the data, then the header written over the placeholder.
RecordResult WriteRecord(const Input& input, PackLevel level, OutputSink& sink,
                         Progress& progress) {
    const uint64_t recordStart = sink.Offset();
    const uint8_t placeholder[RECORD_HEADER_SIZE] = {};
    sink.Put(placeholder, sizeof placeholder);
    const uint64_t dataStart = sink.Offset();

    uint16_t crc = CRC_INIT;
    uint16_t method = METHOD_STORED;
    uint64_t read = 0;
    const auto changed = [&input] {
        return CliError(Quoted(input.path) + " changed while it was packed");
    };
    if (auto encoderLevel = EncoderLevel(level)) {
        CheckBlockWriter checked(sink);
        PressEncoder encoder(*encoderLevel, checked);
        read = InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
            Crc16Update(&crc, data, static_cast<uint32_t>(size));
            encoder.Write(data, size);
            progress.Add(size);
        });
        encoder.Finish();
        checked.Finish();
        if (sink.Offset() - dataStart < read)
            method = METHOD_COMPRESSED;
        else
            sink.CutBackTo(dataStart); // not smaller: store the file's bytes instead
    }
    if (method == METHOD_STORED) {
        uint16_t storedCrc = CRC_INIT;
        const bool again = level != PackLevel::Store;
        const uint64_t stored =
            InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
                Crc16Update(&storedCrc, data, static_cast<uint32_t>(size));
                sink.Put(data, size);
                if (!again) progress.Add(size);
            });
        if (again && (stored != read || storedCrc != crc)) throw changed();
        read = stored;
        crc = storedCrc;
    }
    if (read != input.size) throw changed();
    if (sink.Offset() > INT32_MAX)
        throw CliError("the setup would be 2 GiB or more with " + Quoted(input.path) +
                       ": the loader's file offsets are 32-bit signed");

    RecordInfo info{};
    info.fileTime = input.fileTime;
    info.packedSize = static_cast<uint32_t>(sink.Offset() - dataStart);
    info.originalSize = input.size;
    info.reservedA = 0xFFFF;
    info.dataCrc = crc;
    info.reservedB = 0;
    info.reservedC = 1;
    info.method = method;
    std::strncpy(info.name, input.name.c_str(), sizeof info.name - 1);
    uint8_t header[RECORD_HEADER_SIZE];
    EncodeRecordHeader(info, header);
    sink.WriteAt(recordStart, header, sizeof header);
    return {info.packedSize, method};
}

} // namespace

std::pair<std::string, std::string> SplitFileArgument(const std::string& argument) {
    const size_t equals = argument.rfind('=');
    if (equals != std::string::npos)
        return {argument.substr(0, equals), argument.substr(equals + 1)};
    const size_t slash = argument.find_last_of('/');
    return {argument, slash == std::string::npos ? argument : argument.substr(slash + 1)};
}

std::vector<std::pair<std::string, std::string>> RecordSources(const CreateOptions& options) {
    std::vector<std::pair<std::string, std::string>> sources;
    if (!options.engine.empty()) sources.emplace_back(options.engine, "w32.exe");
    if (!options.splash.empty()) sources.emplace_back(options.splash, "flash.bmp");
    for (const std::string& argument : options.files) {
        sources.push_back(SplitFileArgument(argument));
        if (sources.back().first.empty())
            throw CliError("no file before the '=' in " + Quoted(argument));
    }
    return sources;
}

uint32_t DosDateTime(std::time_t moment) {
    return RecordTime(RecordTimes{}, moment);
}

int RunCreate(const CreateOptions& options) {
    const std::vector<Input> inputs = GatherInputs(RecordSources(options), options.times);
    std::vector<std::string> resourceWarnings;
    const ResourceEdits resources = ReadResourceEdits(options.resources, &resourceWarnings);
    std::vector<std::string> names;
    uint64_t totalOriginal = 0;
    for (const Input& input : inputs) {
        names.push_back(input.name);
        totalOriginal += input.size;
    }
    Loader loader = OpenLoader(options.loader);
    std::vector<ProtectedFile> protectedFiles = {{"the loader", options.loader}};
    for (const Input& input : inputs) protectedFiles.push_back({"the input", input.path});
    const std::string outputPath = SettleOutputPath(options.output, protectedFiles);
    loader.image = LoaderForSetup(loader.image, resources, loader.slotOffset,
                                  "the loader " + Quoted(options.loader));
    // The records as the loader will treat them, judged before anything is written.
    std::vector<std::string> labels;
    for (const Input& input : inputs)
        labels.push_back(Quoted(input.path) + " (\"" + input.name + "\")");
    const SetupJudgement judgement = JudgeSetup(names, labels, [&inputs](size_t position) {
        return open(inputs[position].path.c_str(), O_RDONLY | O_CLOEXEC);
    });
    std::vector<std::string> warnings = resourceWarnings;
    for (const std::string& warning : judgement.warnings) warnings.push_back(warning);
    for (const std::string& warning : warnings)
        std::cerr << "ostrel-pack: warning: " << TerminalSafe(warning) << "\n";
    for (const std::string& error : judgement.errors)
        std::cerr << "ostrel-pack: error: " << TerminalSafe(error) << "\n";
    if (!judgement.errors.empty())
        throw CliError("not writing " + Quoted(options.output) + ": " +
                       (judgement.errors.size() == 1
                            ? std::string("the setup would fail as the error above says")
                            : "the setup would fail as the " +
                                  std::to_string(judgement.errors.size()) + " errors above say"));
    if (options.strict && !warnings.empty())
        throw CliError("not writing " + Quoted(options.output) + ": --strict treats " +
                       (warnings.size() == 1 ? std::string("the warning above as an error")
                                             : "the " + std::to_string(warnings.size()) +
                                                   " warnings above as errors"));
    // Records that the library search passes over are not among those the loader counts.
    const uint32_t count = static_cast<uint32_t>(names.size() - PassedOverAtFront(names));

    PendingOutput output(outputPath);
    OutputSink sink(output.Descriptor(), options.output);
    std::optional<uint32_t> slotCount;
    if (!options.noCount) slotCount = count;
    WriteLoader(loader, sink, slotCount);
    const uint64_t loaderSize = sink.Offset();

    Progress progress(totalOriginal, options.quiet);
    uint64_t totalPacked = 0;
    uint32_t compressed = 0;
    for (const Input& input : inputs) {
        progress.SetLabel(input.name);
        const RecordResult result = WriteRecord(input, options.level, sink, progress);
        totalPacked += result.packedSize;
        if (result.method == METHOD_COMPRESSED) ++compressed;
    }
    sink.Flush();
    SetSetupChecksum(output.Descriptor(), sink.Offset(), loader.image);
    SettleOutputPath(options.output, protectedFiles); // still the file it was at the start
    output.Commit();
    progress.Clear();

    if (!options.quiet) {
        std::cout << options.output << ": " << Counted(inputs.size(), "record") << " ("
                  << compressed << " compressed, " << inputs.size() - compressed << " stored), "
                  << Counted(totalOriginal, "byte") << " packed into " << totalPacked << " ("
                  << PercentText(totalPacked, totalOriginal) << "); setup "
                  << Counted(sink.Offset(), "byte") << " with a " << loaderSize
                  << "-byte loader; count slot "
                  << (options.noCount
                          ? std::string("left as it was: the setup does not record "
                                        "how many files it holds")
                          : "set to " + std::to_string(count) +
                                ": the setup records that it holds " + Counted(count, "file"))
                  << "\n";
    }
    return 0;
}
