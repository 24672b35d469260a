// The press engine as the loader's driver runs it, over a setup's records: the engine's reports
// become exceptions and their numbers say why it stopped. The record data go through a pipe to
// a thread that counts, checks and writes them.
#include "pack/setup/record_decoder.h"

#include "library/crc16.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/progress.h"
#include "pack/setup/loader_failure.h"
#include "pack/setup/record_labels.h"
#include "press/decode/control.h"
#include "press/format.h"
#include "runtime/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <thread>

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
            const ssize_t got = OsRead(source, buffer, sizeof buffer);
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
                const ssize_t n = OsWrite(output, buffer + put, static_cast<size_t>(got - put));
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
    input = OsPlatformHandle(setup.Descriptor());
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

std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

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
    int readEnd = -1;
    FileHandle sink = OsPlatformPipe(&readEnd);
    if (sink == NO_FILE) throw CliError("cannot make a pipe: " + SystemErrorText());
    const std::string writeEnd = "the pipe to the checks";
    drain.source = readEnd;
    std::thread draining([&drain] { drain.Run(); });

    EngineRun run;
    PressForgetReport();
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
    OsClose(readEnd);

    if (run.abandoned) {
        // A report ends a run before the engine closes its input: close it, then start afresh.
        PressCloseAbandonedInput();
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
    PressFillWindow(0xFF);
    Drain drain(-1, nullptr);
    drain.keep = first.size();
    const EngineRun run = Run(record, static_cast<uint32_t>(first.size()), drain);
    return run.abandoned || run.result != 0 || drain.kept != first;
}

void RecordDecoder::PassOver(const LibraryRecord& record) {
    if (record.dataComplete && record.info.method == METHOD_COMPRESSED) Decode(record, -1, nullptr);
}

std::optional<std::string> RecordDecoder::DecodeAside(const LibraryRecord& record, int output,
                                                      Progress* progress) {
    std::vector<uint8_t> window(PRESS_WINDOW_SIZE);
    PressCopyWindow(window.data());
    std::optional<std::string> reason;
    try {
        reason = Decode(record, output, progress);
    } catch (...) {
        PressRestoreWindow(window.data());
        throw;
    }
    PressRestoreWindow(window.data());
    return reason;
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
        PressFillWindow(0);
        drain.keep = std::min<size_t>(info.originalSize, PRESS_WINDOW_SIZE);
    }
    const EngineRun run = Run(record, info.originalSize, drain);
    if (run.abandoned || run.result != 0) {
        // Why the engine stopped depends on the compressed bits alone, never on its window.
        if (info.method == METHOD_STORED) return std::string("stored data cannot be read");
        uint32_t position = dataStart;
        ESeekFH(&position, input, 0, SEEK_FROM_CURRENT, setupPath, nullptr);
        return EngineStopReason(PressLastReport(), position > dataStart ? position - dataStart : 0);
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
