// extract: each record is written to a temporary file in the directory and renamed to its
// stored name only once its size and data CRC check, so that a bad record never replaces a
// file. Everything goes through one descriptor of the directory and never follows a link in
// it: a link in a record's place is kept, or with --overwrite replaced, never written through.
// Several records are extracted at once, in the loader's order of decoding (record_schedule);
// what each came to is reported afterwards, in record order.
#include "pack/commands/extract.h"

#include "library/record_name.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/output_file.h"
#include "pack/base/progress.h"
#include "pack/base/wording.h"
#include "pack/commands/setup_problems.h"
#include "pack/setup/dos_time.h"
#include "pack/setup/record_labels.h"
#include "pack/setup/record_names.h"
#include "pack/setup/record_pool.h"
#include "pack/setup/record_schedule.h"
#include "pack/setup/setup_reader.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t COMPARE_CHUNK = 65536;
static_assert(MAX_JOBS <= TEMPORARY_FILES_MAX, "each job holds a temporary file");

class Directory {
  public:
    explicit Directory(const std::string& path) : path(path) {
        std::error_code error;
        OsMakeDirectories(path, error);
        if (error) throw CliError("cannot create the directory '" + path + "': " + error.message());
        descriptor = OsOpenDirectory(path);
        if (descriptor < 0)
            throw CliError("cannot open the directory '" + path + "': " + SystemErrorText());
    }
    ~Directory() { OsCloseDirectory(descriptor); }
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
    OsStatus entry;
    if (!OsStatusAt(directory.Descriptor(), name, &entry)) {
        if (errno == ENOENT) return Existing::Nothing;
        throw CliError("cannot look at " + directory.Shown(name) + ": " + SystemErrorText());
    }
    if (entry.kind == OsKind::Regular) return Existing::RegularFile;
    if (entry.kind == OsKind::Directory) return Existing::Directory;
    if (entry.kind == OsKind::Link) return Existing::Link;
    return Existing::Other;
}

bool ReadExactly(int descriptor, uint8_t* buffer, size_t size, uint64_t at) {
    for (size_t done = 0; done < size;) {
        const ssize_t got = OsReadAt(descriptor, buffer + done, size - done, at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Whether the regular file under name holds exactly the bytes of the extracted file. Opened
// without following a link, and without waiting, should it have become a FIFO since.
bool SameContent(const Directory& directory, const std::string& name, int extracted) {
    const int existing = OsOpenAtNoFollow(directory.Descriptor(), name);
    if (existing < 0)
        throw CliError(directory.Shown(name) + " is there and cannot be read to compare it (" +
                       SystemErrorText() + "); kept");
    OsStatus mine, theirs;
    bool same = OsStatusOfOpen(existing, &theirs) && OsStatusOfOpen(extracted, &mine) &&
                theirs.kind == OsKind::Regular && theirs.size == mine.size;
    std::vector<uint8_t> a(COMPARE_CHUNK), b(COMPARE_CHUNK);
    for (uint64_t at = 0; same && at < mine.size; at += COMPARE_CHUNK) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(COMPARE_CHUNK, mine.size - at));
        same = ReadExactly(existing, a.data(), length, at) &&
               ReadExactly(extracted, b.data(), length, at) &&
               std::memcmp(a.data(), b.data(), length) == 0;
    }
    OsClose(existing);
    return same;
}

// What a new file gets: its permissions, and the record's time stamp as its modification time
// (nothing when the stamp is no valid date).
struct NewFile {
    unsigned mode;
    std::optional<std::time_t> modified;
};

struct Outcome {
    bool written = false;   // the file holds the record now
    bool identical = false; // because it held it already
    std::string problem;
};

// A name as SameNameIgnoringCase compares it.
std::string FoldedName(std::string name) {
    for (char& c : name) c = FoldNameCase(c);
    return name;
}

// One checked record into the directory, decoded by the schedule's run. When the run says
// Again, nothing was written: the record comes again.
Outcome ExtractRecord(const LibraryRecord& record, const Directory& directory, bool overwrite,
                      const NewFile& file, RecordRun& run, Progress& progress) {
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
    const std::optional<std::string> reason = run.Decode(output.Descriptor(), &progress);
    if (run.Again()) return {};
    if (reason) return {false, false, *reason + "; not written"};
    if (!overwrite && existing == Existing::RegularFile) {
        if (SameContent(directory, name, output.Descriptor())) return {true, true, ""};
        return {false, false, shown + " is there and differs; kept (--overwrite replaces it)"};
    }

    OsSetMode(output.Descriptor(), file.mode);
    if (file.modified) OsSetModifiedTime(output.Descriptor(), *file.modified);
    if (!output.Rename(name, !overwrite)) {
        if (errno == EEXIST)
            return {false, false, shown + " appeared while the record was extracted; kept"};
        throw CliError("cannot write " + shown + ": " + SystemErrorText());
    }
    return {true, false, ""};
}

// The records chosen by name, each name matched once, the first record of that name; all of
// them without names. A name that matches none is a problem.
std::vector<bool> ChooseRecords(const std::vector<LibraryRecord>& records,
                                const std::vector<std::string>& names,
                                std::vector<std::string>& problems) {
    std::vector<bool> chosen(records.size(), names.empty());
    for (const std::string& wanted : names) {
        size_t i = 0;
        while (i < records.size() && !SameNameIgnoringCase(records[i].info.name, wanted)) ++i;
        if (i == records.size())
            problems.push_back("no record is named '" + wanted + "'");
        else
            chosen[i] = true;
    }
    return chosen;
}

// What the schedule decodes: every chosen record whose name the loader would write. A record
// that has the name of an earlier one (without regard to case) waits: whether it may be written
// depends on whether that one was.
std::vector<Pick> PickRecords(const std::vector<LibraryRecord>& records,
                              const std::vector<bool>& chosen, std::vector<Outcome>& outcomes) {
    std::vector<Pick> picks(records.size(), Pick::None);
    std::unordered_set<std::string> firstNames;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& name = records[i].info.name;
        if (!records[i].dataComplete || !chosen[i]) continue; // the walk's problem names it
        if (!IsSafeRecordName(name.c_str())) {
            outcomes[i].problem = "a name that the loader refuses to write; not written";
            continue;
        }
        picks[i] = firstNames.insert(FoldedName(name)).second ? Pick::Any : Pick::InOrder;
    }
    return picks;
}

// Whether an earlier record of the same name (without regard to case) was written.
bool EarlierNamesakeWritten(const std::vector<LibraryRecord>& records,
                            const std::vector<Outcome>& outcomes, size_t i) {
    for (size_t earlier = 0; earlier < i; ++earlier)
        if (outcomes[earlier].written &&
            SameNameIgnoringCase(records[earlier].info.name, records[i].info.name))
            return true;
    return false;
}

// The new files' permissions and times, made before the workers start: reading the umask
// changes it, and local times go through the C library's time zone state.
std::vector<NewFile> NewFiles(const std::vector<LibraryRecord>& records,
                              const std::vector<bool>& chosen) {
    std::vector<NewFile> files(records.size(), NewFile{OsNewFileMode(), {}});
    for (size_t i = 0; i < records.size(); ++i)
        if (chosen[i]) files[i].modified = DosTimeMoment(records[i].info.fileTime);
    return files;
}

// "setup.exe: 3 of 4 records extracted into out (1 already there, identical)".
std::string Summary(const SetupFile& setup, const std::vector<Outcome>& outcomes,
                    const ExtractOptions& options) {
    size_t written = 0;
    size_t identical = 0;
    for (const Outcome& outcome : outcomes) {
        written += outcome.written;
        identical += outcome.identical;
    }
    std::string summary = setup.Path() + ": " + std::to_string(written) + " of " +
                          Counted(outcomes.size(), "record") + " extracted into " +
                          options.directory;
    if (identical != 0) summary += " (" + std::to_string(identical) + " already there, identical)";
    return summary;
}

} // namespace

int RunExtract(const ExtractOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    const Directory directory(options.directory);
    const std::vector<LibraryRecord>& records = walk.records;

    std::vector<std::string> problems;
    const std::vector<bool> chosen = ChooseRecords(records, options.names, problems);
    std::vector<Outcome> outcomes(records.size());
    const std::vector<Pick> picks = PickRecords(records, chosen, outcomes);
    const std::vector<NewFile> newFiles = NewFiles(records, chosen);
    uint64_t total = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (chosen[i]) total += records[i].info.originalSize;
    {
        Progress progress(total, options.quiet);
        DecodeInLoaderOrder(setup, records, picks, options.jobs, [&](size_t i, RecordRun& run) {
            if (picks[i] == Pick::InOrder && EarlierNamesakeWritten(records, outcomes, i)) {
                outcomes[i].problem = "an earlier record has the same name without regard to "
                                      "case; not written over it";
                return;
            }
            progress.SetLabel(EscapedName(records[i].info.name));
            try {
                outcomes[i] = ExtractRecord(records[i], directory, options.overwrite, newFiles[i],
                                            run, progress);
            } catch (const CliError& failure) {
                // A file that cannot be written (a full disk, no permission) costs that record,
                // not the others.
                outcomes[i] = {false, false, failure.what()};
            }
        });
    }
    for (size_t i = 0; i < records.size(); ++i)
        if (!outcomes[i].problem.empty())
            problems.push_back(RecordLabel(records[i]) + ": " + outcomes[i].problem);
    if (walk.problem) problems.push_back(walk.problem->text);
    for (const std::string& problem : problems) ReportProblem(setup.Path(), problem);
    if (!options.quiet) std::cout << TerminalSafe(Summary(setup, outcomes, options)) << "\n";
    return problems.empty() ? 0 : 1;
}
