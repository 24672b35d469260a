// Random damage to setup images: the search and the pre-scan must end (with a result or one of
// their reports) and never read outside a buffer. Run under the sanitizers to see the latter.
#include "tests/native/library/hostile_input.h"

#include "library/find_library.h"
#include "library/prescan.h"
#include "runtime/fatal.h"

#include <gtest/gtest.h>

#include <random>

using fixtures::Bytes;
using fixtures::RecordSpec;

namespace {

// A loader-sized image with stray pairs, then an i.exe record, two files and a trailer, placed
// so that the library starts right before the first chunk boundary.
Bytes BaseImage(std::mt19937& random) {
    Bytes image(30700);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random() % 64 + 0x20);
    for (size_t at : {100u, 5000u, 30698u}) image[at] = image[at + 1] = 'R';
    Bytes data(300);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    fixtures::AppendRecords(image, {fixtures::StoredRecord("i.exe", data),
                                    fixtures::StoredRecord("A.TXT", data),
                                    fixtures::CompressedRecord("W32.EXE", data, 5000)});
    image.insert(image.end(), {'R', 'R', 0, 0, 'R'});
    return image;
}

// Headers with hostile field values and a CRC that checks, so that the damage gets past it.
RecordSpec HostileRecord(std::mt19937& random) {
    const uint32_t sizes[] = {0, 1, 40, 41, 42, 0x7FFFFFFF, 0x80000000, 0xFFFFFFD6, 0xFFFFFFFF};
    RecordSpec spec = fixtures::StoredRecord(random() % 2 ? "i.exe" : "X", Bytes(random() % 60));
    spec.packedSize = sizes[random() % std::size(sizes)];
    spec.originalSize = sizes[random() % std::size(sizes)];
    if (random() % 8 == 0) spec.recordType = static_cast<uint8_t>(random());
    if (random() % 8 == 0) spec.headerLength = static_cast<uint8_t>(random());
    return spec;
}

void Damage(Bytes& image, std::mt19937& random) {
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes && !image.empty(); ++i) {
        const size_t at = random() % image.size();
        switch (random() % 5) {
        case 0:
            image[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            image[at] = 'R';
            break;
        case 2:
            image.resize(at);
            break;
        case 3: {
            Bytes record = fixtures::BuildRecord(HostileRecord(random));
            image.insert(image.begin() + static_cast<std::ptrdiff_t>(at), record.begin(),
                         record.end());
            break;
        }
        default: {
            // Overwrite a header in place, keeping its CRC valid.
            Bytes header = fixtures::BuildHeader(HostileRecord(random));
            for (size_t k = 0; k < header.size() && at + k < image.size(); ++k)
                image[at + k] = header[k];
            break;
        }
        }
    }
}

} // namespace

TEST(HostileInput, DamagedImagesEndWithAResultOrAKnownReport) {
    std::mt19937 random(20261218);
    const int32_t counts[] = {FILE_COUNT_UNKNOWN, 0, 1, 2, 3, 1000, -1};
    int stopped = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes image = BaseImage(random);
        Damage(image, random);
        const int32_t count = counts[random() % std::size(counts)];
        librarytest::ReaderOutcome outcome = librarytest::RunReaders(image, count);
        if (!outcome.fatal && outcome.located == LOCATE_FOUND && outcome.prescanned == PRESCAN_OK)
            continue;
        ++stopped;
        if (!outcome.fatal) continue;
        EXPECT_EQ(outcome.caption, FATAL_CAPTION) << "round " << round;
        EXPECT_TRUE(librarytest::IsKnownReaderReport(outcome.text))
            << "round " << round << ": " << outcome.text;
    }
    // Both endings occur, so the damage reaches the stops as well as the passes.
    EXPECT_GT(stopped, 100);
    EXPECT_LT(stopped, 2900);
}
