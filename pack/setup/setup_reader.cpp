// Reading a setup executable with the loader's own code: the library readers give results, the
// press engine's reports become exceptions and their numbers say why it stopped. The record data
// go through a pipe to a thread that counts, checks and writes them. Records are independent:
// several threads, each with an engine of its own, can decode them at once.
// Calls: library (find_library, record_header, library_end, crc16), press/decode, runtime/files,
// platform.
#include "pack/setup/setup_reader.h"

#include "library/byte_order.h"
#include "library/crc16.h"
#include "library/find_library.h"
#include "library/library_end.h"
#include "pack/base/cli_error.h"
#include "pack/base/progress.h"
#include "pack/base/wording.h"
#include "pack/setup/count_slot.h"
#include "press/decode/control.h"
#include "press/decode/engine_state.h"
#include "press/decode/input.h"
#include "press/format.h"
#include "runtime/fatal.h"
#include "runtime/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The fatal handler is one for the process: the guards of all threads count together.
std::mutex fatalGuardsChanging;
int fatalGuards = 0;

void ThrowFatalReport(const char*, const char* text, int) {
    throw LoaderFailure(text);
}

std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

} // namespace

FatalReportsThrow::FatalReportsThrow() {
    std::lock_guard<std::mutex> changing(fatalGuardsChanging);
    if (fatalGuards++ == 0) PlatformSetFatalHandler(ThrowFatalReport);
}

FatalReportsThrow::~FatalReportsThrow() {
    std::lock_guard<std::mutex> changing(fatalGuardsChanging);
    if (--fatalGuards == 0) PlatformSetFatalHandler(nullptr);
}

std::string MethodName(uint16_t method) {
    if (method == METHOD_STORED) return "stored";
    if (method == METHOD_COMPRESSED) return "compressed";
    if (method == METHOD_DELETED) return "deleted";
    return "method " + std::to_string(method);
}

std::string RecordLabel(const LibraryRecord& record) {
    return "record " + std::to_string(record.index) + " (\"" + record.info.name + "\")";
}

std::string RecordPlace(const LibraryRecord& record) {
    return "record " + std::to_string(record.index) + " (\"" + EscapedName(record.info.name) +
           "\", at offset " + std::to_string(record.offset) + ")";
}

SetupFile::SetupFile(const std::string& setupPath) : path(setupPath) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw CliError("cannot open '" + path + "': " + SystemErrorText());
    if (!S_ISREG(status.st_mode)) throw CliError("'" + path + "' is not a regular file");
    if (status.st_size > INT32_MAX)
        throw CliError("'" + path + "' is 2 GiB or more: too large for a setup executable");
    size = static_cast<uint32_t>(status.st_size);
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw CliError("cannot open '" + path + "': " + SystemErrorText());
    handle = PlatformOpenFile(path.c_str(), ACCESS_READ, false);
    if (handle == NO_FILE) {
        const std::string reason = SystemErrorText();
        close(descriptor);
        throw CliError("cannot open '" + path + "': " + reason);
    }
}

SetupFile::~SetupFile() {
    PlatformCloseFile(handle);
    close(descriptor);
}

namespace {

// Why a header could not be read, in words.
std::string HeaderProblem(uint32_t result, const RecordInfo& info) {
    if (result == HEADER_END || result == HEADER_CUT_SHORT)
        return "bad header: cut short by the end of the file";
    if (result == HEADER_UNKNOWN_TYPE)
        return "bad header: unknown record type " + std::to_string(info.recordType);
    if (result == HEADER_BAD_CRC) return "bad header: header CRC mismatch";
    return "bad header: no record header where the library goes on (it ends only at the end of "
           "the file or at the certificate table of a signed setup)";
}

std::string Place(uint32_t index, uint32_t offset) {
    return "record " + std::to_string(index) + " (at offset " + std::to_string(offset) + ")";
}

// What the loader would make of a recorded count that does not match the records.
std::optional<WalkProblem> CountProblem(const CountSlot& slot, const LibraryWalk& walk) {
    const size_t records = walk.records.size();
    if (slot.count == records) return std::nullopt;
    const std::string says = "the setup records that it holds " + Counted(slot.count, "file") +
                             ", but the library holds " + Counted(records, "record");
    if (slot.count > records) {
        uint64_t end = static_cast<uint64_t>(walk.libraryStart);
        if (!walk.records.empty()) {
            const LibraryRecord& last = walk.records.back();
            end = uint64_t{last.offset} + RECORD_HEADER_SIZE + last.info.packedSize;
        }
        const uint32_t index = static_cast<uint32_t>(records);
        const uint32_t offset = static_cast<uint32_t>(end);
        return WalkProblem{Place(index, offset) + ": missing: " + says + ", ending at offset " +
                               std::to_string(end) + ": the loader would look for record " +
                               std::to_string(records) +
                               " there and stop with \"appears to be corrupted\"",
                           index, offset};
    }
    const size_t left = records - slot.count;
    const LibraryRecord& first = walk.records[slot.count];
    return WalkProblem{says + ": the loader would not extract " +
                           (left == 1 ? RecordPlace(first)
                                      : "the " + std::to_string(left) + " records from " +
                                            RecordPlace(first) + " on"),
                       first.index, first.offset};
}

} // namespace

std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize) {
    const auto readAt = [descriptor, fileSize](uint8_t* buffer, uint32_t size, uint64_t at) {
        return at + size <= fileSize && pread(descriptor, buffer, size, static_cast<off_t>(at)) ==
                                            static_cast<ssize_t>(size);
    };
    uint8_t dos[64];
    if (!readAt(dos, sizeof dos, 0) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const uint32_t peOffset = ReadLe32(dos + 0x3C);
    uint8_t fileHeader[24];
    if (!readAt(fileHeader, sizeof fileHeader, peOffset) ||
        std::memcmp(fileHeader, "PE\0\0", 4) != 0)
        return std::nullopt;
    const uint16_t sections = ReadLe16(fileHeader + 6);
    const uint32_t symbolTable = ReadLe32(fileHeader + 12);
    if (symbolTable != 0) return std::nullopt; // COFF symbols follow the sections
    const uint64_t table = uint64_t{peOffset} + sizeof fileHeader + ReadLe16(fileHeader + 20);
    uint64_t end = table + 40ull * sections;
    for (uint16_t i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!readAt(section, sizeof section, table + 40ull * i)) return std::nullopt;
        const uint32_t rawSize = ReadLe32(section + 16);
        const uint32_t rawStart = ReadLe32(section + 20);
        if (rawSize != 0) end = std::max(end, uint64_t{rawStart} + rawSize);
    }
    if (end > fileSize) return std::nullopt;
    return static_cast<uint32_t>(end);
}

LibraryWalk SetupFile::Walk() {
    // The readers give their results back; only a failed seek in them still reports.
    FatalReportsThrow guard;
    LibraryWalk walk;
    LibraryLocation location;
    uint32_t located = LOCATE_NOT_FOUND;
    try {
        located = LocateLibrary(handle, path.c_str(), &location);
    } catch (const LoaderFailure&) {
        throw CliError("cannot seek in '" + path + "': " + SystemErrorText());
    }
    // The packer puts the library where the loader's image ends. The loader stops at a damaged
    // header there, or behind "i.exe" records there (LOCATE_DAMAGED_START), as record 0; the
    // record that its search accepts further on is still read, so that the rest can be listed.
    // A search that finds nothing may still have passed over a damaged first header.
    const std::optional<uint32_t> peEnd = PeImageEnd(descriptor, size);
    std::optional<uint32_t> imageEnd = peEnd;
    const bool damagedAtStart = located == LOCATE_DAMAGED_START;
    if (damagedAtStart) {
        imageEnd = static_cast<uint32_t>(location.start);
        located = LOCATE_FOUND;
        location.start = location.elsewhere;
    }
    const auto firstHeaderProblem = [&]() -> std::optional<WalkProblem> {
        if (!imageEnd) return std::nullopt;
        if (!damagedAtStart && located == LOCATE_FOUND &&
            location.start <= static_cast<int32_t>(*imageEnd))
            return std::nullopt;
        if (located != LOCATE_FOUND) {
            // No library at all: a setup whose library is lost holds the loader's count slot,
            // and one cut where the image ends has it recorded; the loader alone has neither.
            const std::optional<CountSlot> slot = FindCountSlot(static_cast<int32_t>(*imageEnd));
            if (!slot || (*imageEnd >= size && !slot->recorded)) return std::nullopt;
        }
        RecordInfo info{};
        uint32_t result = HEADER_END;
        if (ESeekFH(nullptr, handle, *imageEnd, SEEK_FROM_START, path.c_str(), nullptr) == 0)
            result = ReadRecordHeader(handle, &info);
        if (result == HEADER_OK) return std::nullopt; // a record the search passes over
        if (*imageEnd >= size)
            return WalkProblem{Place(0, *imageEnd) +
                                   ": missing: the file ends where the loader's image ends and "
                                   "the library should start",
                               0, *imageEnd};
        const std::string rule = imageEnd == peEnd
                                     ? "the library starts where the loader's image ends"
                                     : "the record after \"i.exe\" records follows them directly";
        return WalkProblem{Place(0, *imageEnd) + ": " + HeaderProblem(result, info) + " (" + rule +
                               ")",
                           0, *imageEnd};
    };
    std::optional<WalkProblem> damagedStart;
    try {
        damagedStart = firstHeaderProblem();
    } catch (const LoaderFailure&) {
        throw CliError("cannot seek in '" + path + "': " + SystemErrorText());
    }
    switch (located) {
    case LOCATE_FOUND:
        break;
    case LOCATE_READ_FAILED:
        throw CliError("cannot read '" + path + "' at offset " +
                       std::to_string(location.failedRead.reached) + ": " + SystemErrorText());
    case LOCATE_NO_MEMORY:
        throw CliError("out of memory while searching '" + path + "' for its library");
    case LOCATE_BAD_HEADER:
        throw CliError("'" + path + "': the header at offset " + std::to_string(location.start) +
                       " changed while it was read");
    default:
        if (damagedStart) {
            walk.libraryStart = static_cast<int32_t>(*imageEnd);
            walk.problem = damagedStart;
            return walk;
        }
        throw CliError("'" + path + "': no library found: not a setup executable");
    }
    walk.libraryStart = location.start;

    // The loader's walk stops after a recorded count; without one, only where the library
    // may end (library/library_end).
    const std::optional<CountSlot> slot = FindCountSlot(walk.libraryStart);
    const bool counted = slot && slot->recorded;
    uint32_t position = static_cast<uint32_t>(walk.libraryStart);
    for (uint32_t index = 0;; ++index) {
        LibraryRecord record{index, position, {}};
        const std::string where = Place(index, position);
        if (ESeekFH(nullptr, handle, position, SEEK_FROM_START, path.c_str(), nullptr) != 0) {
            walk.problem =
                WalkProblem{where + ": cannot seek there: " + SystemErrorText(), index, position};
            break;
        }
        const uint32_t result = ReadRecordHeader(handle, &record.info);
        if (result != HEADER_OK) {
            // The loader reads no header after a recorded count, and it reads every one before
            // it; without a count, it stops only where the library may end.
            const bool unread = counted && index >= slot->count;
            const bool whole = result != HEADER_CUT_SHORT && result != HEADER_UNKNOWN_TYPE;
            if (unread || (!counted && whole && IsLibraryEnd(handle, position))) {
                walk.trailingBytes = size - position; // a signature, for example
                break;
            }
            if (counted && result == HEADER_END && position >= size)
                break; // the count's problem below says what is missing
            walk.problem =
                WalkProblem{where + ": " + HeaderProblem(result, record.info), index, position};
            break;
        }
        const uint64_t end =
            uint64_t{position} + RECORD_HEADER_SIZE + uint64_t{record.info.packedSize};
        record.dataComplete = end <= size;
        walk.records.push_back(record);
        if (!record.dataComplete) {
            walk.problem =
                WalkProblem{RecordPlace(record) + ": data cut short by the end of the file (" +
                                std::to_string(record.info.packedSize) + " bytes of data, " +
                                std::to_string(size - position - RECORD_HEADER_SIZE) + " there)",
                            index, position};
            break;
        }
        position = static_cast<uint32_t>(end);
    }
    // A damaged first header is the more useful fact: the count disagrees because of it.
    if (damagedStart)
        walk.problem = damagedStart;
    else if (!walk.problem && counted)
        walk.problem = CountProblem(*slot, walk);
    return walk;
}

std::optional<CountSlot> SetupFile::FindCountSlot(int32_t libraryStart) {
    const std::vector<uint64_t> found =
        FindCountSlotCandidates(descriptor, static_cast<uint64_t>(libraryStart));
    if (found.size() != 1) return std::nullopt;
    char text[COUNT_SLOT_DIGITS];
    if (pread(descriptor, text, sizeof text, static_cast<off_t>(found[0])) !=
        static_cast<ssize_t>(sizeof text))
        return std::nullopt;
    CountSlot slot;
    slot.offset = found[0];
    slot.text.assign(text, sizeof text);
    slot.recorded = slot.text != COUNT_SLOT_INITIAL;
    slot.count = CountSlotValue(slot.text);
    return slot;
}

// Everything that leaves the engine through the pipe: counted, checked, and written on.
struct RecordDecoder::Drain {
    Drain(int output, Progress* progress) : output(output), progress(progress) {}

    int source = -1;
    int output;
    Progress* progress;
    size_t keep = 0; // the first bytes to keep in kept
    std::vector<uint8_t> kept;
    uint16_t crc = CRC_INIT;
    uint64_t bytes = 0;
    int readError = 0;
    int writeError = 0;

    void Run() {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = read(source, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) readError = errno;
            if (got <= 0) return;
            Crc16Update(&crc, buffer, static_cast<uint32_t>(got));
            if (kept.size() < keep)
                kept.insert(kept.end(), buffer,
                            buffer + std::min(keep - kept.size(), static_cast<size_t>(got)));
            bytes += static_cast<uint64_t>(got);
            // After a failed write, keep reading so that the engine never blocks on the pipe.
            for (ssize_t put = 0; output >= 0 && writeError == 0 && put < got;) {
                const ssize_t n = write(output, buffer + put, static_cast<size_t>(got - put));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0)
                    writeError = errno;
                else
                    put += n;
            }
            if (progress) progress->Add(static_cast<uint64_t>(got));
        }
    }
};

RecordDecoder::RecordDecoder(const SetupFile& setup) : path(setup.Path()) {
    // A new open file of the same file (not a new open of the path), so that its position is
    // this decoder's alone.
    const std::string same = "/dev/fd/" + std::to_string(setup.Descriptor());
    input = PlatformOpenFile(same.c_str(), ACCESS_READ, false);
    if (input == NO_FILE) throw CliError("cannot open '" + path + "': " + SystemErrorText());
    FatalReportsThrow guard;
    try {
        Setup();
    } catch (...) {
        PlatformCloseFile(input);
        throw;
    }
}

RecordDecoder::~RecordDecoder() {
    FatalReportsThrow guard;
    try {
        Teardown();
    } catch (const LoaderFailure&) {
        // Nothing is left to report to at this point.
    }
    PlatformCloseFile(input);
}

// The driver's setup call: 4096-byte input buffer, checked blocks, a failed check abandons.
void RecordDecoder::Setup() {
    PressControl(PressSetupRequest());
}

void RecordDecoder::Teardown() {
    PressControl(PressTeardownRequest());
}

namespace {

// Why the engine stopped, from the number of its report (its box would show one generic text
// for all of them). dataRead: how far into the record's data it had read.
std::string EngineStopReason(int32_t report, uint32_t dataRead) {
    switch (report) {
    case PRESS_ERR_CHECK_FATAL:
    case PRESS_ERR_CHECK:
        // The engine reads one check block at a time and checks it before use.
        return "block CRC mismatch in block " +
               std::to_string(dataRead == 0 ? 0 : (dataRead - 1) / PRESS_CHECK_BLOCK_SIZE);
    case PRESS_ERR_SHORT_READ:
        return "compressed data cannot be read";
    case PRESS_ERR_ONE_BYTE_BLOCK:
        return "the last check block is shorter than its check bytes";
    case PRESS_ERR_PAST_END:
        return "the compressed stream runs past the record's data";
    default:
        return "corrupt compressed data (the press engine refused the stream, error " +
               std::to_string(report) + ")";
    }
}

} // namespace

// The engine's output goes to a pipe, through a platform handle, as it writes the loader's
// output files.
RecordDecoder::EngineRun RecordDecoder::Run(const LibraryRecord& record, uint32_t originalSize,
                                            Drain& drain) {
    const RecordInfo& info = record.info;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw CliError("cannot make a pipe: " + SystemErrorText());
    const std::string writeEnd = "/dev/fd/" + std::to_string(pipeEnds[1]);
    FileHandle sink = PlatformOpenFile(writeEnd.c_str(), ACCESS_WRITE, false);
    close(pipeEnds[1]);
    if (sink == NO_FILE) {
        close(pipeEnds[0]);
        throw CliError("cannot open a pipe: " + SystemErrorText());
    }
    drain.source = pipeEnds[0];
    std::thread draining([&drain] { drain.Run(); });

    EngineRun run;
    PressEngine.lastReport = 0;
    try {
        if (info.method == METHOD_COMPRESSED) {
            run.result =
                PressControl(PressRecordRequest(input, sink, info.packedSize, originalSize));
        } else {
            run.result = static_cast<int32_t>(ECopyFHLen(nullptr, input, path.c_str(), sink,
                                                         writeEnd.c_str(), originalSize, nullptr));
        }
    } catch (const LoaderFailure&) {
        run.abandoned = true;
    }
    PlatformCloseFile(sink);
    draining.join();
    close(pipeEnds[0]);

    if (run.abandoned) {
        // A report ends a run before the engine closes its input: close it, then start afresh.
        PressInputClose();
        Teardown();
        Setup();
    }
    if (drain.writeError != 0) {
        errno = drain.writeError;
        throw CliError("cannot write the output of " + RecordLabel(record) + ": " +
                       SystemErrorText());
    }
    if (drain.readError != 0) {
        errno = drain.readError;
        throw CliError("cannot read from the engine's pipe: " + SystemErrorText());
    }
    return run;
}

// The engine reads its window only where a match reaches back, and a match in the first window
// of a record that reaches before the record's start copies what the records before left there.
// So the record's output depends on them exactly when its first window comes out otherwise from
// a window of other bytes. first: those bytes, expanded from a clear window.
bool RecordDecoder::FirstWindowDiffers(const LibraryRecord& record,
                                       const std::vector<uint8_t>& first) {
    if (first.empty()) return false;
    const uint32_t dataStart = record.offset + RECORD_HEADER_SIZE;
    if (ESeekFH(nullptr, input, dataStart, SEEK_FROM_START, path.c_str(), nullptr) != 0)
        return true;
    std::memset(PressEngine.window, 0xFF, PRESS_WINDOW_SIZE);
    Drain drain(-1, nullptr);
    drain.keep = first.size();
    const EngineRun run = Run(record, static_cast<uint32_t>(first.size()), drain);
    return run.abandoned || run.result != 0 || drain.kept != first;
}

void RecordDecoder::PassOver(const LibraryRecord& record) {
    if (record.dataComplete && record.info.method == METHOD_COMPRESSED) Decode(record, -1, nullptr);
}

std::optional<std::string> RecordDecoder::Decode(const LibraryRecord& record, int output,
                                                 Progress* progress, bool* readsHistory) {
    FatalReportsThrow guard;
    if (readsHistory) *readsHistory = false;
    const RecordInfo& info = record.info;
    if (info.method == METHOD_DELETED) return std::string("marked for deletion (method 9)");
    if (info.method != METHOD_STORED && info.method != METHOD_COMPRESSED)
        return "unknown method " + std::to_string(info.method);
    if (info.method == METHOD_STORED && info.packedSize != info.originalSize)
        return "stored record whose packed size " + std::to_string(info.packedSize) +
               " differs from its original size " + std::to_string(info.originalSize);
    if (info.originalSize > INT32_MAX)
        return "original size " + std::to_string(info.originalSize) + " is 2 GiB or more";

    const uint32_t dataStart = record.offset + RECORD_HEADER_SIZE;
    const char* setupPath = path.c_str();
    if (ESeekFH(nullptr, input, dataStart, SEEK_FROM_START, setupPath, nullptr) != 0)
        return "cannot seek to the record's data: " + SystemErrorText();

    const bool alone = readsHistory != nullptr && info.method == METHOD_COMPRESSED;
    Drain drain(output, progress);
    if (alone) {
        std::memset(PressEngine.window, 0, PRESS_WINDOW_SIZE);
        drain.keep = std::min<size_t>(info.originalSize, PRESS_WINDOW_SIZE);
    }
    const EngineRun run = Run(record, info.originalSize, drain);
    if (run.abandoned || run.result != 0) {
        // Why the engine stopped depends on the compressed bits alone, never on its window.
        if (info.method == METHOD_STORED) return std::string("stored data cannot be read");
        uint32_t position = dataStart;
        ESeekFH(&position, input, 0, SEEK_FROM_CURRENT, setupPath, nullptr);
        return EngineStopReason(PressEngine.lastReport,
                                position > dataStart ? position - dataStart : 0);
    }
    uint32_t position = 0;
    const bool positionKnown =
        ESeekFH(&position, input, 0, SEEK_FROM_CURRENT, setupPath, nullptr) == 0;
    if (alone && FirstWindowDiffers(record, drain.kept)) {
        *readsHistory = true;
        return std::nullopt;
    }
    if (drain.bytes != info.originalSize)
        return "expanded to " + std::to_string(drain.bytes) + " bytes, the header says " +
               std::to_string(info.originalSize);
    if (positionKnown && position != dataStart + info.packedSize)
        return "the engine stopped at offset " + std::to_string(position) +
               ", not at the record's end " + std::to_string(dataStart + info.packedSize) +
               " (the loader would lose its place)";
    if (drain.crc != info.dataCrc)
        return "data CRC mismatch (header " + Hex16(info.dataCrc) + ", data " + Hex16(drain.crc) +
               ")";
    return std::nullopt;
}

unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors, 1u, DEFAULT_JOBS_MAX);
}

void ForEachRecord(const SetupFile& setup, size_t count, unsigned jobs,
                   const std::function<void(RecordDecoder&, size_t)>& work) {
    std::mutex taking;
    size_t next = 0;
    // The exception of the earliest item; a decoder that cannot be made counts as item 0's.
    size_t failedItem = SIZE_MAX;
    std::exception_ptr failure;
    const auto fail = [&](size_t item) {
        std::lock_guard<std::mutex> lock(taking);
        if (item < failedItem) {
            failedItem = item;
            failure = std::current_exception();
        }
        next = count; // take nothing more
    };
    const auto takeItems = [&] {
        try {
            RecordDecoder decoder(setup);
            for (;;) {
                size_t item;
                {
                    std::lock_guard<std::mutex> lock(taking);
                    if (next >= count) return;
                    item = next++;
                }
                try {
                    work(decoder, item);
                } catch (...) {
                    fail(item);
                }
            }
        } catch (...) {
            fail(0);
        }
    };
    if (count == 0) return;
    const size_t threads = std::min<size_t>(std::max(jobs, 1u), count);
    if (threads == 1) {
        takeItems();
    } else {
        std::vector<std::thread> workers;
        try {
            for (size_t i = 0; i < threads; ++i) workers.emplace_back(takeItems);
        } catch (const std::system_error&) {
            // No more threads to be had: those that started take every item.
            if (workers.empty()) takeItems();
        }
        for (std::thread& worker : workers) worker.join();
    }
    if (failure) std::rethrow_exception(failure);
}
