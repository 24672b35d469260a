// Test support for the press engine: files, record runs and report expectations.
#include "tests/native/press/decode/press_test_support.h"

#include "press/decode/engine_state.h"
#include "runtime/fatal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace press_test {

std::string TempPath(const std::string& stem) {
    static int serial = 0;
    const char* dir = getenv("PRESS_TEST_DIR");
    std::string base = dir != nullptr ? dir : "/tmp";
    char unique[64];
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    snprintf(unique, sizeof unique, "/press-%llx-%d-", static_cast<unsigned long long>(now),
             serial++);
    return base + unique + stem;
}

Bytes ReadWholeFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

InputFile::InputFile(const Bytes& bytes) : path_(TempPath("in")) {
    WriteWholeFile(path_, bytes);
    handle_ = PlatformOpenFile(path_.c_str(), ACCESS_READ, false);
}

InputFile::~InputFile() {
    if (handle_ != NO_FILE) PlatformCloseFile(handle_);
    remove(path_.c_str());
}

OutputFile::OutputFile() : path_(TempPath("out")) {
    WriteWholeFile(path_, {});
    handle_ = PlatformOpenFile(path_.c_str(), ACCESS_WRITE, true);
}

OutputFile::~OutputFile() {
    if (handle_ != NO_FILE) PlatformCloseFile(handle_);
    remove(path_.c_str());
}

Bytes OutputFile::contents() const {
    PlatformFlushFile(handle_);
    return ReadWholeFile(path_);
}

PressRequest SetupRequest(int32_t flags, int32_t level) {
    PressRequest request = PressSetupRequest();
    request.flags = flags;
    request.level = level;
    return request;
}

PressRequest RunRequest(FileHandle input, FileHandle output, int32_t packedSize,
                        int32_t originalSize) {
    return PressRecordRequest(input, output, static_cast<uint32_t>(packedSize),
                              static_cast<uint32_t>(originalSize));
}

PressRequest TeardownRequest() {
    return SetupRequest(PRESS_TEARDOWN, 0);
}

RunResult RunRecord(const Bytes& packed, int32_t originalSize, void (*adjust)(PressRequest*)) {
    InputFile input(packed);
    OutputFile output;
    RunResult run;
    PressRequest request = RunRequest(input.handle(), output.handle(),
                                      static_cast<int32_t>(packed.size()), originalSize);
    request.budgetLeftOut = &run.budgetLeft;
    request.originalLeftOut = &run.originalLeft;
    if (adjust != nullptr) adjust(&request);
    run.result = PressControl(request);
    run.output = output.contents();
    return run;
}

static void PrintNumberedBox(const char* caption, const char* text, int status) {
    fprintf(stderr, "press report %d\n%s\n%s\n", static_cast<int>(PressEngine.lastReport), caption,
            text);
    fflush(stderr);
    PlatformExit(status);
}

void PrintReportNumberOnFatal() {
    PressEngine.lastReport = 0;
    PlatformSetFatalHandler(PrintNumberedBox);
}

std::string EscapeRegex(const std::string& literal) {
    std::string escaped;
    for (char c : literal) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string ReportPattern(int32_t number) {
    return EscapeRegex("press report " + std::to_string(number) + "\n" + FATAL_CAPTION + "\n" +
                       GENERIC_FATAL_TEXT + "\n");
}

std::string GenericFatalPattern() {
    return EscapeRegex(std::string(FATAL_CAPTION) + "\n" + GENERIC_FATAL_TEXT + "\n");
}

} // namespace press_test
