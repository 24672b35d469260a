// libFuzzer target: the press engine through PressControl, with the requests the loader's driver
// makes (setup, one run per compressed record, teardown), its input and output as files.
//
// An input is a 4-byte frame and the record's data:
//   byte 0, bit 0: the data are a raw lh5 stream; the check bytes are computed and inserted, so
//                  that mutations reach the decoder instead of failing the block check;
//   byte 0, bit 1: the record runs again under the same setup, as a library's next record does:
//                  with the window kept (its history may differ, its success may not), then
//                  with the window cleared (the same bytes as the first run);
//   byte 0, bits 2-7: 16 x that many bytes of the data lie behind the record (the next record,
//                  for the engine), so its packed size is shorter than the data;
//   bytes 1-3: the original size, little-endian, cut to 15 bits.
// A run must never read past its packed size, must write exactly the original size when it
// succeeds, and must end in the engine's one report when it does not.
#include "press/decode/control.h"
#include "press/decode/engine_state.h"
#include "press/decode/input.h"
#include "runtime/fatal.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>

using fuzz::Bytes;
using fuzz::Finding;

namespace {

constexpr uint8_t RAW_STREAM = 1;
constexpr uint8_t RUN_AGAIN = 2;
constexpr uint32_t ORIGINAL_SIZE_MASK = 0x7FFF;
constexpr size_t TRAILER_BYTES = 4200; // more than a buffer: a read past the record shows

struct RunOutcome {
    bool reported = false;
    Bytes output;
};

RunOutcome RunRecord(const Bytes& file, uint32_t packedSize, uint32_t originalSize) {
    fuzz::MemoryFile input(file);
    fuzz::MemoryFile output;
    RunOutcome outcome;
    int32_t result = 0;
    try {
        result = PressControl(
            PressRecordRequest(input.handle(), output.handle(), packedSize, originalSize));
    } catch (const fuzz::FatalStop& stop) {
        if (stop.text != GENERIC_FATAL_TEXT)
            Finding("a run ended with another report: " + stop.caption + ": " + stop.text);
        outcome.reported = true;
        // The report ended the run before the engine closed its input, as the loader's exit does.
        PressInputClose();
    }
    if (input.Position() > packedSize)
        Finding("read " + std::to_string(input.Position()) + " bytes of a record of " +
                std::to_string(packedSize));
    outcome.output = output.Contents();
    if (outcome.reported) return outcome;
    // The driver does not look at the result: a failed run must have been reported.
    if (result != 0) Finding("a run gave " + std::to_string(result) + " without a report");
    if (outcome.output.size() != originalSize)
        Finding("a run wrote " + std::to_string(outcome.output.size()) + " bytes of " +
                std::to_string(originalSize));
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = data[0];
    const uint32_t originalSize =
        (data[1] | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) & ORIGINAL_SIZE_MASK;
    Bytes file(data + 4, data + size);
    if (flags & RAW_STREAM) file = fixtures::MakeCheckedStream(file);
    const size_t behind = std::min<size_t>(size_t(flags >> 2) * 16, file.size());
    const uint32_t packedSize = uint32_t(file.size() - behind);
    file.insert(file.end(), TRAILER_BYTES, 0x5A);

    fuzz::FatalReportsThrow fatalReports;
    PressControl(PressSetupRequest());
    RunOutcome first = RunRecord(file, packedSize, originalSize);
    if ((flags & RUN_AGAIN) && !first.reported) {
        // Only the window carries over from one record to the next.
        if (RunRecord(file, packedSize, originalSize).reported)
            Finding("a record that expanded once was refused the second time");
        memset(PressEngine.window, 0, PRESS_WINDOW_SIZE);
        if (RunRecord(file, packedSize, originalSize).output != first.output)
            Finding("a record expanded differently from a cleared window");
    }
    PressControl(PressTeardownRequest());
    return 0;
}
