// The tests' library writer and ostrel-fixture: what they write must be what the readers see,
// damage included, and the count slot is patched only where it is unambiguous.
#include "library/find_library.h"
#include "library/record_header.h"
#include "tests/native/library/library_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using fixtures::Bytes;
using fixtures::RecordSpec;
using fixtures::SlotPatch;
using librarytest::TempLibrary;

TEST(LibraryWriter, DamageOptionsReachTheReaders) {
    RecordSpec good = fixtures::StoredRecord("A.TXT", fixtures::BytesOf("hello"));
    RecordSpec badCrc = good;
    badCrc.badHeaderCrc = true;
    RecordSpec length40 = good;
    length40.headerLength = 40;
    struct Case {
        const RecordSpec* spec;
        uint32_t probe;
        uint32_t reader;
    };
    for (const Case& c :
         {Case{&good, HEADER_OK, HEADER_OK}, Case{&badCrc, HEADER_NONE, HEADER_BAD_CRC},
          Case{&length40, HEADER_NONE, HEADER_NONE}}) {
        TempLibrary file(fixtures::BuildRecord(*c.spec));
        file.SeekTo(2);
        EXPECT_EQ(ProbeRecordHeader(file.handle()), c.probe);
        file.SeekTo(0);
        RecordInfo info{};
        EXPECT_EQ(ReadRecordHeader(file.handle(), &info), c.reader);
        if (c.reader == HEADER_OK) {
            EXPECT_EQ(info.packedSize, 5u);
            EXPECT_EQ(info.originalSize, 5u);
            EXPECT_EQ(info.dataCrc, fixtures::Crc16Of(fixtures::BytesOf("hello")));
            EXPECT_EQ(info.reservedA, 0xFFFF);
            EXPECT_EQ(info.reservedC, 1);
        }
    }
}

TEST(LibraryWriter, CountSlotIsPatchedOnlyWhenItOccursOnce) {
    const std::string slot(fixtures::FILE_COUNT_SLOT, fixtures::FILE_COUNT_SLOT_BYTES);
    Bytes once = fixtures::BytesOf("MZ" + slot + "tail");
    ASSERT_EQ(fixtures::PatchFileCountSlot(once, "42"), SlotPatch::OK);
    EXPECT_EQ(once, fixtures::BytesOf("MZ42" + std::string(9, '\0') + "tail"));

    Bytes none = fixtures::BytesOf("MZ0123456789x"); // no terminator behind the digits
    EXPECT_EQ(fixtures::PatchFileCountSlot(none, "1"), SlotPatch::NOT_FOUND);
    Bytes twice = fixtures::BytesOf(slot + slot);
    EXPECT_EQ(fixtures::PatchFileCountSlot(twice, "1"), SlotPatch::NOT_UNIQUE);
    Bytes longText = fixtures::BytesOf(slot);
    EXPECT_EQ(fixtures::PatchFileCountSlot(longText, "12345678901"), SlotPatch::TEXT_TOO_LONG);
}

TEST(OstrelFixture, WritesASetupThatTheSearchFinds) {
    const TempFolder folder("fixture");
    const std::string loader = folder.File("loader.bin");
    const std::string data = folder.File("data.bin");
    const std::string setup = folder.File("setup.bin");
    const std::string slot(fixtures::FILE_COUNT_SLOT, fixtures::FILE_COUNT_SLOT_BYTES);
    ASSERT_TRUE(fixtures::WriteFileBytes(loader, fixtures::BytesOf("MZ..RR.." + slot + "end")));
    ASSERT_TRUE(fixtures::WriteFileBytes(data, fixtures::BytesOf("0123456789")));
    const std::string command = std::string(OSTREL_FIXTURE_TOOL) + " " + setup + " --loader " +
                                loader + " --stored i.exe=" + data + " --text RRxx --bad-crc" +
                                " --stored BAD=" + data + " --stored W32.EXE=" + data +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    Bytes image;
    ASSERT_TRUE(fixtures::ReadFileBytes(setup, &image));
    const std::vector<size_t> slots = fixtures::FindFileCountSlots(image);
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(image[8], '3'); // three records, the count at the slot's place
    EXPECT_EQ(image[9], 0);

    TempLibrary file(image);
    LibraryLocation location;
    // Behind the passed-over i.exe, the stray pair and the damaged header: W32.EXE.
    ASSERT_EQ(LocateLibrary(file.handle(), setup.c_str(), &location), LOCATE_FOUND);
    EXPECT_STREQ(location.first.name, "W32.EXE");
    EXPECT_EQ(location.start, static_cast<int32_t>(image.size() - 41 - 10));

    // A loader without the slot is refused.
    const std::string refused = std::string(OSTREL_FIXTURE_TOOL) + " " + setup + " --loader " +
                                data + " --stored A=" + data + " 2> /dev/null";
    EXPECT_NE(std::system(refused.c_str()), 0);
}
