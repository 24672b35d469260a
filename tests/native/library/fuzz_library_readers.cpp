// libFuzzer entry: the search and the pre-scan over an arbitrary image, under ASan and UBSan.
// Built only by Clang (-DOSTREL_LIBRARY_FUZZER=ON with CXX=clang++); run it with a corpus of
// ostrel-fixture outputs, e.g. fuzz_library_readers -max_len=40000 corpus/.
#include "tests/native/library/hostile_input.h"

#include "library/prescan.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t counts[] = {FILE_COUNT_UNKNOWN, 0, 1, 2, 5};
    fixtures::Bytes image(data, data + size);
    librarytest::ReaderOutcome outcome = librarytest::RunReaders(image, counts[size % 5]);
    // Any other ending is a fault of the readers.
    if (outcome.fatal && !librarytest::IsKnownReaderReport(outcome.text)) std::abort();
    return 0;
}
