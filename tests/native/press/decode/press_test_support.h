// Test support for the press engine: files as input and output handles, one-call record runs
// through PressControl, and the death-test expectations of numbered reports.
#pragma once

#include "platform/platform.h"
#include "press/decode/control.h"

#include <cstdint>
#include <string>
#include <vector>

namespace press_test {

using Bytes = std::vector<uint8_t>;

std::string TempPath(const std::string& stem);
Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// A file holding the given bytes, open for reading; removed with the object.
class InputFile {
  public:
    explicit InputFile(const Bytes& bytes);
    ~InputFile();
    FileHandle handle() const { return handle_; }

  private:
    std::string path_;
    FileHandle handle_;
};

// An empty file open for writing; contents() reads back what was written.
class OutputFile {
  public:
    OutputFile();
    ~OutputFile();
    FileHandle handle() const { return handle_; }
    Bytes contents() const;

  private:
    std::string path_;
    FileHandle handle_;
};

// The driver's three requests.
PressRequest SetupRequest(int32_t flags = PRESS_SETUP | PRESS_EXPAND, int32_t level = 0);
PressRequest RunRequest(FileHandle input, FileHandle output, int32_t packedSize,
                        int32_t originalSize);
PressRequest TeardownRequest();

struct RunResult {
    int32_t result = -1;
    Bytes output;
    int32_t budgetLeft = -1;
    int32_t originalLeft = -1;
};

// Expands one record from packed through the engine, which must be set up; request fields
// other than the handles and sizes may be changed by adjust.
RunResult RunRecord(const Bytes& packed, int32_t originalSize,
                    void (*adjust)(PressRequest*) = nullptr);

// In a death test's child: prints the number of the report in progress before the box text,
// so that the pattern of ReportPattern can tell the numbered reports apart.
void PrintReportNumberOnFatal();

// The stderr of a fatal numbered report: its number (with PrintReportNumberOnFatal), then
// the box's caption and the generic text.
std::string ReportPattern(int32_t number);
// The stderr of the plain fatal box with the generic text.
std::string GenericFatalPattern();
std::string EscapeRegex(const std::string& literal);

} // namespace press_test

// Expects statement to end the process with exit status 1 through numbered report number.
#define EXPECT_PRESS_REPORT(statement, number)                                                     \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            press_test::PrintReportNumberOnFatal();                                                \
            statement;                                                                             \
        },                                                                                         \
        ::testing::ExitedWithCode(1), press_test::ReportPattern(number))
