// libFuzzer target: the library search and the pre-scan over an arbitrary executable image, as
// the loader runs them, with the recorded count chosen by the input's length (unknown, 0, 1, 2
// or 5). Any ending but one of the readers' own reports is a finding.
#include "tests/native/library/hostile_input.h"

#include "library/prescan.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t counts[] = {FILE_COUNT_UNKNOWN, 0, 1, 2, 5};
    fixtures::Bytes image(data, data + size);
    librarytest::ReaderOutcome outcome = librarytest::RunReaders(image, counts[size % 5]);
    if (outcome.fatal && !librarytest::IsKnownReaderReport(outcome.text))
        fuzz::Finding("the readers ended with " + outcome.caption + ": " + outcome.text);
    return 0;
}
