// extract: each record is written to a temporary file in the directory and renamed to its
// stored name only once its size and data CRC check, so that a bad record never replaces a
// file, and a link in the directory is replaced rather than followed.
// Calls: pack/setup_reader, pack/progress, pack/record_names, library/record_name.
#include "pack/extract.h"

#include "library/record_name.h"
#include "pack/cli_error.h"
#include "pack/progress.h"
#include "pack/record_names.h"
#include "pack/setup_reader.h"

#include <ctime>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The record's time stamp as the file's modification time; nothing when it is no valid date.
void SetModificationTime(int descriptor, uint32_t fileTime) {
    const uint32_t time = fileTime & 0xFFFF;
    const uint32_t date = fileTime >> 16;
    struct tm local {};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_sec = static_cast<int>(time & 31) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59)
        return;
    const std::time_t moment = mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) return;
    const struct timespec times[2] = {{moment, 0}, {moment, 0}};
    futimens(descriptor, times);
}

class TemporaryOutput {
  public:
    explicit TemporaryOutput(const std::string& directory) {
        std::string pattern = directory + "/.ostrel-pack.XXXXXX";
        descriptor = mkstemp(pattern.data());
        if (descriptor < 0)
            throw CliError("cannot create a file in '" + directory + "': " + SystemErrorText());
        path = pattern;
    }
    ~TemporaryOutput() {
        if (descriptor >= 0) close(descriptor);
        if (!kept) unlink(path.c_str());
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    int Descriptor() const { return descriptor; }

    void MoveTo(const std::string& finalPath, uint32_t fileTime) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        SetModificationTime(descriptor, fileTime);
        const int closed = close(descriptor);
        descriptor = -1;
        if (closed != 0 || rename(path.c_str(), finalPath.c_str()) != 0)
            throw CliError("cannot write '" + finalPath + "': " + SystemErrorText());
        kept = true;
    }

  private:
    std::string path;
    int descriptor = -1;
    bool kept = false;
};

} // namespace

int RunExtract(const ExtractOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error)
        throw CliError("cannot create the directory '" + options.directory +
                       "': " + error.message());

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
            progress.SetLabel(name);
            try {
                TemporaryOutput output(options.directory);
                if (auto reason = decoder.Decode(setup, record, output.Descriptor(), &progress)) {
                    problems.push_back(RecordLabel(record) + ": " + *reason + "; not written");
                    continue;
                }
                output.MoveTo(options.directory + "/" + name, record.info.fileTime);
                written.push_back(name);
            } catch (const CliError& failure) {
                // A file that cannot be written (a directory of that name, a full disk) costs
                // that record, not the others.
                problems.push_back(RecordLabel(record) + ": " + failure.what());
            }
        }
    }
    if (walk.problem) problems.push_back(*walk.problem);
    for (const std::string& problem : problems)
        std::cerr << "ostrel-pack: " << setup.Path() << ": " << problem << "\n";
    if (!options.quiet)
        std::cout << setup.Path() << ": " << written.size() << " of " << walk.records.size()
                  << " records extracted into " << options.directory << "\n";
    return problems.empty() ? 0 : 1;
}
