// Several jobs compress records ahead of the one that writes them into the setup, in order. A
// job takes its record's history from a walk over the raw bytes of the records before, each
// taken to be compressed; the writer keeps the window as the loader will really have it, and
// when the two part (a record came out stored, or a file changed under the walk), the records
// handed out after it are taken again. So every record goes in compressed on the window that
// one job would have given it.
#include "pack/commands/record_jobs.h"

#include "library/record_header.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/output_file.h"
#include "pack/base/wording.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A job's compressed data waits in memory up to this size, beyond it in a temporary file.
constexpr size_t SPILL_LIMIT = 1 << 20;
// Records compressed ahead of the writer, per job: enough to keep every job busy while one
// record takes long, and a bound on what waits.
constexpr size_t AHEAD_PER_JOB = 2;
constexpr size_t AHEAD_MAX = 32; // below TEMPORARY_FILES_MAX, with the setup's own file

// A record's compressed data until its turn comes.
class SpillSink : public ByteSink {
  public:
    explicit SpillSink(const std::string& beside) : beside(beside) {}

    void Put(const uint8_t* data, size_t size) override {
        if (file == nullptr && memory.size() + size <= SPILL_LIMIT) {
            memory.insert(memory.end(), data, data + size);
            return;
        }
        if (file == nullptr) {
            file = std::make_unique<TemporaryFile>();
            if (!file->Create(OS_CURRENT_DIRECTORY, beside + ".")) throw Failed("make");
        }
        while (size > 0) {
            const ssize_t n = OsWrite(file->Descriptor(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Failed("write");
            data += n;
            size -= static_cast<size_t>(n);
            spilled += static_cast<uint64_t>(n);
        }
    }

    void CopyTo(ByteSink& out) {
        out.Put(memory.data(), memory.size());
        if (file == nullptr) return;
        std::vector<uint8_t> chunk(OutputSink::CHUNK);
        for (uint64_t at = 0; at < spilled;) {
            const ssize_t n =
                OsReadAt(file->Descriptor(), chunk.data(),
                         static_cast<size_t>(std::min<uint64_t>(spilled - at, chunk.size())), at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failed("read");
            out.Put(chunk.data(), static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
        }
    }

  private:
    // what: make, write or read.
    CliError Failed(const char* what) const {
        return CliError(std::string("cannot ") + what + " a temporary file beside " +
                        QuotedPath(beside) + ": " + SystemErrorText());
    }

    std::string beside;
    std::vector<uint8_t> memory;
    std::unique_ptr<TemporaryFile> file;
    uint64_t spilled = 0;
};

// Brings window past input, taken to be compressed, from the file's last window of bytes. Only
// a guess at what the writer will find: a failed read leaves the guess wrong, never the setup.
void PassOver(LoaderWindow& window, const Input& input) {
    if (!window.StartRecord(input.name.c_str(), true)) return;
    const int descriptor = OsOpenRead(input.path);
    if (descriptor < 0) return;
    const uint32_t take = std::min<uint32_t>(input.size, PRESS_WINDOW_SIZE);
    uint8_t tail[PRESS_WINDOW_SIZE];
    uint32_t got = 0;
    while (got < take) {
        const ssize_t n = OsReadAt(descriptor, tail + got, take - got, input.size - take + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    OsClose(descriptor);
    window.Put(input.size - take, tail, got);
}

class Pipeline {
  public:
    Pipeline(const std::vector<Input>& inputs, const RecordJobs& how, Progress& progress)
        : inputs(inputs), how(how), progress(progress), counted(inputs.size(), false),
          ahead(std::min<size_t>(AHEAD_MAX, AHEAD_PER_JOB * how.jobs)) {}

    ~Pipeline() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& job : jobs) job.join();
    }

    RecordsWritten Run(OutputSink& sink) {
        for (unsigned j = 0; j < how.jobs; ++j) jobs.emplace_back([this] { Work(); });
        RecordsWritten written;
        LoaderWindow truth; // the loader's window before the next record
        for (size_t k = 0; k < inputs.size(); ++k) {
            progress.SetLabel(inputs[k].name);
            const std::unique_ptr<Slot> slot = Take(k);
            if (slot->error) std::rethrow_exception(slot->error);
            const Input& input = inputs[k];
            const bool wouldEnter = how.carried && truth.Expands(input.name.c_str(), true);
            bool asTaken = true;
            RecordResult result;
            if (how.carried &&
                std::memcmp(slot->history.Bytes(), truth.Bytes(), PRESS_WINDOW_SIZE) != 0) {
                result = WriteRecord(input, how.level, &truth, sink, nullptr);
                asTaken = false;
            } else {
                result = PlaceRecord(
                    input, slot->read, [&slot](ByteSink& out) { slot->data.CopyTo(out); }, sink);
                if (how.carried && result.method == METHOD_COMPRESSED) truth = slot->after;
                if (how.carried && result.method == METHOD_STORED)
                    truth.StartRecord(input.name.c_str(), false);
            }
            written.totalPacked += result.packedSize;
            if (result.method == METHOD_COMPRESSED) ++written.compressed;
            Committed(k, !asTaken || (wouldEnter && result.method == METHOD_STORED), truth);
        }
        return written;
    }

  private:
    struct Slot {
        explicit Slot(const std::string& beside) : data(beside) {}
        size_t index = 0;
        uint64_t generation = 0;
        std::exception_ptr error;
        LoaderWindow history; // the window the job took
        LoaderWindow after;   // history past the record, compressed
        RecordData read;
        SpillSink data;
    };

    void Work() {
        for (;;) {
            auto slot = std::make_unique<Slot>(how.spillBeside);
            Progress* counting = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] {
                    return stopping || committed == inputs.size() ||
                           (next < inputs.size() && next < committed + ahead);
                });
                if (stopping || committed == inputs.size()) return;
                slot->index = next++;
                slot->generation = generation;
                if (how.carried) {
                    for (; guessAt < slot->index; ++guessAt) PassOver(guess, inputs[guessAt]);
                    slot->history = guess;
                }
                if (!counted[slot->index]) {
                    counted[slot->index] = true;
                    counting = &progress;
                }
            }
            try {
                slot->read = CompressRecord(inputs[slot->index], *how.level,
                                            how.carried ? &slot->history : nullptr, &slot->after,
                                            slot->data, counting);
            } catch (...) {
                slot->error = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            if (slot->generation != generation) continue; // taken again on the truth
            const size_t index = slot->index;
            done[index] = std::move(slot);
            changed.notify_all();
        }
    }

    std::unique_ptr<Slot> Take(size_t k) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this, k] { return done.count(k) != 0; });
        std::unique_ptr<Slot> slot = std::move(done[k]);
        done.erase(k);
        return slot;
    }

    // Record k is in the setup. guessWrong: later jobs guessed its effect on the window wrong,
    // so they take their records again from here, on the truth.
    void Committed(size_t k, bool guessWrong, const LoaderWindow& truth) {
        {
            std::lock_guard<std::mutex> hold(lock);
            committed = k + 1;
            if (guessWrong) {
                ++generation;
                next = k + 1;
                guess = truth;
                guessAt = k + 1;
                done.clear();
            }
        }
        changed.notify_all();
    }

    const std::vector<Input>& inputs;
    const RecordJobs& how;
    Progress& progress;
    std::vector<bool> counted; // the record's bytes are in the progress
    const size_t ahead;
    std::vector<std::thread> jobs;

    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    size_t next = 0;      // the next record a job takes
    size_t committed = 0; // records in the setup
    uint64_t generation = 0;
    LoaderWindow guess; // before record guessAt, every record before taken as compressed
    size_t guessAt = 0;
    std::map<size_t, std::unique_ptr<Slot>> done;
};

} // namespace

RecordsWritten WriteRecords(const std::vector<Input>& inputs, const RecordJobs& how,
                            OutputSink& sink, Progress& progress) {
    if (how.level && how.jobs > 1 && inputs.size() > 1) {
        Pipeline pipeline(inputs, how, progress);
        return pipeline.Run(sink);
    }
    RecordsWritten written;
    LoaderWindow window;
    for (const Input& input : inputs) {
        progress.SetLabel(input.name);
        const RecordResult result =
            WriteRecord(input, how.level, how.carried ? &window : nullptr, sink, &progress);
        written.totalPacked += result.packedSize;
        if (result.method == METHOD_COMPRESSED) ++written.compressed;
    }
    return written;
}
