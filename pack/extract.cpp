// extract: each record is written to a temporary file in the directory and renamed to its
// stored name only once its size and data CRC check, so that a bad record never replaces a
// file. Everything goes through one descriptor of the directory and never follows a link in
// it: a link in a record's place is kept, or with --overwrite replaced, never written through.
// Calls: pack/setup_reader, pack/output_file, pack/dos_time, pack/progress, pack/record_names,
// library/record_name.
#include "pack/extract.h"

#include "library/record_name.h"
#include "pack/cli_error.h"
#include "pack/dos_time.h"
#include "pack/output_file.h"
#include "pack/progress.h"
#include "pack/record_names.h"
#include "pack/setup_reader.h"
#include "pack/wording.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t COMPARE_CHUNK = 65536;

class Directory {
  public:
    explicit Directory(const std::string& path) : path(path) {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) throw CliError("cannot create the directory '" + path + "': " + error.message());
        descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            throw CliError("cannot open the directory '" + path + "': " + SystemErrorText());
    }
    ~Directory() { close(descriptor); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int Descriptor() const { return descriptor; }
    // How messages call an entry: 'out/readme.txt'.
    std::string Shown(const std::string& name) const { return "'" + path + "/" + name + "'"; }

  private:
    std::string path;
    int descriptor = -1;
};

// What stands under a record's name before it is extracted.
enum class Existing { Nothing, RegularFile, Directory, Link, Other };

Existing LookAt(const Directory& directory, const std::string& name) {
    struct stat entry;
    if (fstatat(directory.Descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Existing::Nothing;
        throw CliError("cannot look at " + directory.Shown(name) + ": " + SystemErrorText());
    }
    if (S_ISREG(entry.st_mode)) return Existing::RegularFile;
    if (S_ISDIR(entry.st_mode)) return Existing::Directory;
    if (S_ISLNK(entry.st_mode)) return Existing::Link;
    return Existing::Other;
}

bool ReadExactly(int descriptor, uint8_t* buffer, size_t size, uint64_t at) {
    for (size_t done = 0; done < size;) {
        const ssize_t got =
            pread(descriptor, buffer + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Whether the regular file under name holds exactly the bytes of the extracted file. Opened
// without following a link, and without waiting, should it have become a FIFO since.
bool SameContent(const Directory& directory, const std::string& name, int extracted) {
    const int existing = openat(directory.Descriptor(), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
        throw CliError(directory.Shown(name) + " is there and cannot be read to compare it (" +
                       SystemErrorText() + "); kept");
    struct stat mine, theirs;
    bool same = fstat(existing, &theirs) == 0 && fstat(extracted, &mine) == 0 &&
                S_ISREG(theirs.st_mode) && theirs.st_size == mine.st_size;
    std::vector<uint8_t> a(COMPARE_CHUNK), b(COMPARE_CHUNK);
    for (uint64_t at = 0; same && at < static_cast<uint64_t>(mine.st_size); at += COMPARE_CHUNK) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(COMPARE_CHUNK, mine.st_size - at));
        same = ReadExactly(existing, a.data(), length, at) &&
               ReadExactly(extracted, b.data(), length, at) &&
               std::memcmp(a.data(), b.data(), length) == 0;
    }
    close(existing);
    return same;
}

// The record's time stamp as the file's modification time; nothing when it is no valid date.
void SetModificationTime(int descriptor, uint32_t fileTime) {
    const std::optional<std::time_t> moment = DosTimeMoment(fileTime);
    if (!moment) return;
    const struct timespec times[2] = {{*moment, 0}, {*moment, 0}};
    futimens(descriptor, times);
}

struct Outcome {
    bool written = false;   // the file holds the record now
    bool identical = false; // because it held it already
    std::string problem;
};

// One checked record into the directory.
Outcome ExtractRecord(SetupFile& setup, const LibraryRecord& record, const Directory& directory,
                      bool overwrite, RecordDecoder& decoder, Progress& progress) {
    const std::string name = record.info.name;
    const std::string shown = directory.Shown(name);
    const Existing existing = LookAt(directory, name);
    if (existing == Existing::Directory)
        return {false, false, shown + " is a directory; not written"};
    if (!overwrite && existing == Existing::Link)
        return {false, false,
                shown + " is a symbolic link; kept (--overwrite replaces the link itself, never "
                        "what it points to)"};
    if (!overwrite && existing == Existing::Other)
        return {false, false,
                shown + " is there and is not a regular file; kept (--overwrite replaces it)"};

    TemporaryFile output;
    if (!output.Create(directory.Descriptor(), ".ostrel-pack."))
        throw CliError("cannot create a file beside " + shown + ": " + SystemErrorText());
    if (auto reason = decoder.Decode(setup, record, output.Descriptor(), &progress))
        return {false, false, *reason + "; not written"};
    if (!overwrite && existing == Existing::RegularFile) {
        if (SameContent(directory, name, output.Descriptor())) return {true, true, ""};
        return {false, false, shown + " is there and differs; kept (--overwrite replaces it)"};
    }

    const mode_t mask = umask(0);
    umask(mask);
    fchmod(output.Descriptor(), 0666 & ~mask);
    SetModificationTime(output.Descriptor(), record.info.fileTime);
    if (!output.Rename(name, !overwrite)) {
        if (errno == EEXIST)
            return {false, false, shown + " appeared while the record was extracted; kept"};
        throw CliError("cannot write " + shown + ": " + SystemErrorText());
    }
    return {true, false, ""};
}

} // namespace

int RunExtract(const ExtractOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    const Directory directory(options.directory);

    // The records chosen by name, each name matched once, the first record of that name.
    std::vector<bool> chosen(walk.records.size(), options.names.empty());
    std::vector<std::string> problems;
    for (const std::string& wanted : options.names) {
        size_t i = 0;
        while (i < walk.records.size() && !SameNameIgnoringCase(walk.records[i].info.name, wanted))
            ++i;
        if (i == walk.records.size())
            problems.push_back("no record is named '" + wanted + "'");
        else
            chosen[i] = true;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < walk.records.size(); ++i)
        if (chosen[i]) total += walk.records[i].info.originalSize;
    std::vector<std::string> written;
    size_t identical = 0;
    {
        RecordDecoder decoder;
        Progress progress(total, options.quiet);
        for (const LibraryRecord& record : walk.records) {
            if (!record.dataComplete) continue; // the walk's problem names it
            if (!chosen[&record - walk.records.data()]) continue;
            const std::string name = record.info.name;
            if (!IsSafeRecordName(name.c_str())) {
                problems.push_back(RecordLabel(record) +
                                   ": a name that the loader refuses to write; not written");
                continue;
            }
            bool duplicate = false;
            for (const std::string& earlier : written)
                duplicate = duplicate || SameNameIgnoringCase(earlier, name);
            if (duplicate) {
                problems.push_back(RecordLabel(record) +
                                   ": an earlier record has the same name without regard to "
                                   "case; not written over it");
                continue;
            }
            progress.SetLabel(EscapedName(name));
            try {
                const Outcome outcome =
                    ExtractRecord(setup, record, directory, options.overwrite, decoder, progress);
                if (!outcome.problem.empty())
                    problems.push_back(RecordLabel(record) + ": " + outcome.problem);
                if (outcome.written) written.push_back(name);
                if (outcome.identical) ++identical;
            } catch (const CliError& failure) {
                // A file that cannot be written (a full disk, no permission) costs that record,
                // not the others.
                problems.push_back(RecordLabel(record) + ": " + failure.what());
            }
        }
    }
    if (walk.problem) problems.push_back(walk.problem->text);
    for (const std::string& problem : problems)
        std::cerr << "ostrel-pack: " << TerminalSafe(setup.Path() + ": " + problem) << "\n";
    if (!options.quiet) {
        std::string summary = setup.Path() + ": " + std::to_string(written.size()) + " of " +
                              Counted(walk.records.size(), "record") + " extracted into " +
                              options.directory;
        if (identical != 0)
            summary += " (" + std::to_string(identical) + " already there, identical)";
        std::cout << TerminalSafe(summary) << "\n";
    }
    return problems.empty() ? 0 : 1;
}
