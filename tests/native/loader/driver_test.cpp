// The driver's record loop over the posix platform layer: real setup files in a scratch folder,
// extracted into a scratch TEMP, with the texts of the boxes that damaged libraries end with.
#include "library/count_slot.h"
#include "loader/driver.h"
#include "runtime/fatal.h"
#include "runtime/files.h"
#include "tests/fixtures/library_writer.h"
#include "tests/fixtures/packed_record.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using fixtures::Bytes;
using fixtures::RecordSpec;
using fixtures::StoredRecord;

namespace {

const std::string PREFIX = ERROR_PREFIX;

Bytes Data(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
}

// A scratch folder with the setup file and an empty TEMP, and the loader state for a run.
class DriverRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = folder.path();
        std::filesystem::create_directories(root / "temp");
        setup = (root / "SETUP.EXE").string();
        temp = (root / "temp").string() + "/";
    }

    // Writes the setup from the records and opens it as the loader's start-up does.
    LoaderState& Prepare(const std::vector<RecordSpec>& records,
                         int32_t count = FILE_COUNT_UNKNOWN) {
        Bytes image = fixtures::PeImage(4096);
        fixtures::AppendRecords(image, records);
        EXPECT_TRUE(fixtures::WriteFileBytes(setup, image));
        return Open(count);
    }

    LoaderState& Open(int32_t count) {
        state = {};
        state.commandLine = "";
        state.expectedFileCount = count;
        state.tempValue = temp.c_str();
        snprintf(state.tempDir, sizeof state.tempDir, "%s", temp.c_str());
        snprintf(state.modulePath, sizeof state.modulePath, "%s", setup.c_str());
        snprintf(state.exeDir, sizeof state.exeDir, "%s/", root.string().c_str());
        state.splashPending = true;
        state.libraryHandle = NO_FILE;
        EXPECT_EQ(EOpenFH(&state.libraryHandle, setup.c_str(), FH_BINARY, 0, nullptr), 0u);
        return state;
    }

    Bytes Temp(const std::string& name) {
        Bytes bytes;
        EXPECT_TRUE(fixtures::ReadFileBytes(temp + name, &bytes)) << name;
        return bytes;
    }

    std::string Box(const std::string& text) { return FatalOutput(FATAL_CAPTION, text); }

    TempFolder folder{"driver"};
    std::filesystem::path root;
    std::string setup;
    std::string temp;
    LoaderState state;
};

TEST_F(DriverRun, ExtractsEveryRecordAndCutsAnOlderLongerFile) {
    const Bytes engine = Data(3000, 1), readme = Data(40, 2), skipped = Data(7, 3);
    ASSERT_TRUE(fixtures::WriteFileBytes(temp + "README.TXT", Data(5000, 9)));
    for (int32_t count : {FILE_COUNT_UNKNOWN, 3}) {
        SCOPED_TRACE(count);
        LoaderState& run =
            Prepare({StoredRecord("W32.EXE", engine), StoredRecord("w16.exe", skipped),
                     StoredRecord("README.TXT", readme)},
                    count);
        EXPECT_EQ(ExtractLibrary(&run), 3u);
        EXPECT_EQ(Temp("KORVEXEC.EXE"), engine);
        EXPECT_EQ(Temp("README.TXT"), readme); // not the 5000 bytes that stood there
        EXPECT_FALSE(std::filesystem::exists(temp + "w16.exe"));
        EXPECT_EQ(std::string(run.engineCommand), temp + "KORVEXEC.EXE -s " + root.string() + "/ ");
        ECloseFH(&run.libraryHandle, setup.c_str(), nullptr);
    }
}

// The outputs this process still holds open in TEMP.
std::vector<std::string> OpenFilesUnder(const std::string& folder) {
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder, 0) == 0) open.push_back(target);
    }
    return open;
}

std::string Numbered(int i) {
    char name[16];
    snprintf(name, sizeof name, "F%d.BIN", i);
    return name;
}

// Every output is whole and closed when the loop ends, and a name met again ends with its second
// record's contents, longer or shorter than the first.
TEST_F(DriverRun, EveryOutputIsWholeAndClosedWhenTheLoopEnds) {
    std::vector<RecordSpec> records = {StoredRecord("w32.exe", Data(10, 1))};
    for (int i = 0; i < 20; ++i)
        records.push_back(StoredRecord(Numbered(i), Data(70000, static_cast<uint8_t>(i))));
    const Bytes shorter = Data(40, 7), longer = Data(90000, 8);
    records.push_back(StoredRecord("TWICE.BIN", longer));
    records.push_back(StoredRecord("TWICE.BIN", shorter));
    records.push_back(StoredRecord("AGAIN.BIN", shorter));
    records.push_back(StoredRecord("AGAIN.BIN", longer));
    LoaderState& run = Prepare(records);
    EXPECT_EQ(ExtractLibrary(&run), records.size());
    EXPECT_EQ(OpenFilesUnder(std::filesystem::canonical(temp).string()),
              std::vector<std::string>{});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Temp(Numbered(i)), Data(70000, static_cast<uint8_t>(i)));
    EXPECT_EQ(Temp("TWICE.BIN"), shorter);
    EXPECT_EQ(Temp("AGAIN.BIN"), longer);
    ECloseFH(&run.libraryHandle, setup.c_str(), nullptr);
}

TEST_F(DriverRun, ARecordedCountStopsTheLoopWithoutReadingFurther) {
    RecordSpec damaged = StoredRecord("B.TXT", Data(10, 4));
    damaged.badHeaderCrc = true;
    LoaderState& run = Prepare({StoredRecord("w32.exe", Data(10, 1)), damaged}, 1);
    EXPECT_EQ(ExtractLibrary(&run), 1u);
    EXPECT_FALSE(std::filesystem::exists(temp + "B.TXT"));
}

using DriverRunDeathTest = DriverRun;

// The two damaged libraries that once passed as whole with the count unknown: each now ends
// with one box before the engine could start.
TEST_F(DriverRunDeathTest, DamageEndsTheRunWithTheCountUnknown) {
    // A stored record whose packed size (10) is not its original size (5): the pre-scan walks by
    // the packed size and finds 4 records, the driver loses its place after 2. Only a recorded
    // count is named as the count expected; the pre-scan's own is none.
    RecordSpec sizes = StoredRecord("B.TXT", Data(10, 4));
    sizes.originalSize = 5;
    sizes.dataCrc = fixtures::Crc16Of(Data(5, 4));
    const std::vector<RecordSpec> shifted = {StoredRecord("w32.exe", Data(10, 1)), sizes,
                                             StoredRecord("C.TXT", Data(6, 5)),
                                             StoredRecord("D.TXT", Data(6, 6))};
    const std::string corrupted = PREFIX + "The file \"" + setup + "\" appears to be corrupted.";
    EXPECT_EXIT(ExtractLibrary(&Prepare(shifted)), ::testing::ExitedWithCode(1),
                Box(corrupted + "\n\nOnly found 2 files."));
    EXPECT_EXIT(ExtractLibrary(&Prepare(shifted, 4)), ::testing::ExitedWithCode(1),
                Box(corrupted + "  Expected 4 files.  Only found 2 files."));

    // One flipped bit in the third of four headers: the pre-scan stops there.
    Bytes image = fixtures::PeImage(4096);
    const std::vector<uint32_t> at = fixtures::AppendRecords(
        image, {StoredRecord("w32.exe", Data(10, 1)), StoredRecord("B.TXT", Data(6, 2)),
                StoredRecord("C.TXT", Data(6, 3)), StoredRecord("D.TXT", Data(6, 4))});
    image[at[2] + 20] ^= 0x10;
    ASSERT_TRUE(fixtures::WriteFileBytes(setup, image));
    EXPECT_EXIT(
        ExtractLibrary(&Open(FILE_COUNT_UNKNOWN)), ::testing::ExitedWithCode(1),
        Box(PREFIX + "The file \"" + setup + "\" appears to be corrupted.\n\nOnly found 2 files."));
    // With the count recorded, the pre-scan names both figures.
    EXPECT_EXIT(ExtractLibrary(&Open(4)), ::testing::ExitedWithCode(1),
                Box(PREFIX + "The file \"" + setup +
                    "\" appears to be corrupted.\n\nExpected 4 files.  Only found 2 files."));
}

// An output that cannot be finished (here /dev/null, which has no length to set) is the one box:
// the later record that would fail is never read.
TEST_F(DriverRunDeathTest, AFailedFinishIsTheOnlyBoxAndComesBeforeLaterFailures) {
    std::filesystem::create_symlink("/dev/null", temp + "NULL.BIN");
    RecordSpec deleted = StoredRecord("C.TXT", Data(6, 3));
    deleted.method = METHOD_DELETED;
    // Anchored: nothing but this box.
    std::string box = "^";
    box += Box(PREFIX + "Unable to set the length of file \"" + temp + "NULL.BIN\".");
    box += "$";
    for (bool laterFailure : {false, true}) {
        SCOPED_TRACE(laterFailure);
        std::vector<RecordSpec> records = {StoredRecord("w32.exe", Data(10, 1)),
                                           StoredRecord("NULL.BIN", Data(100000, 2))};
        if (laterFailure) records.push_back(deleted);
        EXPECT_EXIT(ExtractLibrary(&Prepare(records)), ::testing::ExitedWithCode(1), box);
    }
}

// One flipped bit in the header where the library must begin (at the image's end, or right
// after "i.exe" records) once let the search start at a later record, or inside a stored setup,
// and the run end with exit 0. The pre-scan now reads that header and gives its box.
TEST_F(DriverRunDeathTest, ADamagedHeaderWhereTheLibraryBeginsIsTheBox) {
    const RecordSpec engine = StoredRecord("w32.exe", Data(10, 1));
    const RecordSpec text = StoredRecord("B.TXT", Data(6, 2));
    Bytes inner = fixtures::PeImage(4096);
    fixtures::AppendRecords(inner, {engine});
    const std::string corrupted = PREFIX + "The file \"" + setup + "\" appears to be corrupted.";
    struct FlipCase {
        const char* what;
        std::vector<RecordSpec> records;
        size_t record; // whose header gets the flip
        size_t at;     // the byte in the header
        uint8_t bit;
        int32_t count;
        std::string box;
    };
    const FlipCase cases[] = {
        {"first header",
         {engine, text},
         0,
         20,
         0x10,
         FILE_COUNT_UNKNOWN,
         corrupted + "\n\nOnly found 0 files."},
        {"first header, count recorded",
         {engine, text},
         0,
         30,
         0x01,
         2,
         corrupted + "\n\nExpected 2 files.  Only found 0 files."},
        {"header after i.exe",
         {StoredRecord("i.exe", Data(50, 3)), engine, text},
         1,
         12,
         0x04,
         FILE_COUNT_UNKNOWN,
         corrupted + "\n\nOnly found 0 files."},
        {"stored setup first",
         {StoredRecord("INNER.EXE", inner), text},
         0,
         27,
         0x20,
         FILE_COUNT_UNKNOWN,
         corrupted + "\n\nOnly found 0 files."},
        // The type is read before the CRC: type 1 became 3.
        {"first header's type",
         {engine, text},
         0,
         2,
         0x02,
         FILE_COUNT_UNKNOWN,
         "Corrupted library file - Unknown record type 3.  This compressed file is unreadable "
         "beyond this point.\nOperation aborted.\n"},
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = fixtures::PeImage(4096);
        const std::vector<uint32_t> at = fixtures::AppendRecords(image, c.records);
        image[at[c.record] + c.at] ^= c.bit;
        ASSERT_TRUE(fixtures::WriteFileBytes(setup, image));
        EXPECT_EXIT(ExtractLibrary(&Open(c.count)), ::testing::ExitedWithCode(1), Box(c.box));
    }
}

// An extracted file that differs from its record's CRC-16 is the one box, named, after its data
// and before the next record: a stored record with one byte flipped, or (its blocks all sound)
// a compressed one whose recorded CRC is not that of what it expands to.
TEST_F(DriverRunDeathTest, AFileThatFailsItsRecordedCrcIsTheOnlyBox) {
    const Bytes data = Data(70000, 5);
    RecordSpec flipped = StoredRecord("B.TXT", data);
    flipped.dataCrc = fixtures::Crc16Of(data);
    flipped.data[40000] ^= 0x01;
    RecordSpec compressed = fixtures::PackedRecord("B.TXT", data);
    compressed.dataCrc = static_cast<uint16_t>(*compressed.dataCrc ^ 0x0100);
    RecordSpec deleted = StoredRecord("C.TXT", Data(6, 3));
    deleted.method = METHOD_DELETED;
    for (const RecordSpec& damaged : {flipped, compressed}) {
        SCOPED_TRACE(damaged.method);
        std::string box = "^";
        box += Box(PREFIX + "The extracted file \"" + temp + "B.TXT\" does not match its " +
                   "recorded CRC.  The file \"" + setup + "\" appears to be corrupted.");
        box += "$";
        EXPECT_EXIT(ExtractLibrary(&Prepare({StoredRecord("w32.exe", Data(10, 1)), damaged,
                                             StoredRecord("D.TXT", Data(6, 4)), deleted})),
                    ::testing::ExitedWithCode(1), box);
        EXPECT_FALSE(std::filesystem::exists(temp + "D.TXT"));
    }
    // The same records whole pass.
    LoaderState& run =
        Prepare({StoredRecord("w32.exe", Data(10, 1)), fixtures::PackedRecord("B.TXT", data),
                 StoredRecord("D.TXT", Data(6, 4))});
    EXPECT_EQ(ExtractLibrary(&run), 3u);
    EXPECT_EQ(Temp("B.TXT"), data);
    ECloseFH(&run.libraryHandle, setup.c_str(), nullptr);
}

TEST_F(DriverRunDeathTest, TheReadersStopsKeepTheirBoxes) {
    RecordSpec typeSeven = StoredRecord("B.TXT", Data(6, 2));
    typeSeven.recordType = 7;
    EXPECT_EXIT(ExtractLibrary(&Prepare({StoredRecord("w32.exe", Data(10, 1)), typeSeven})),
                ::testing::ExitedWithCode(1),
                Box("Corrupted library file - Unknown record type 7.  This compressed file is "
                    "unreadable beyond this point.\nOperation aborted.\n"));

    Bytes image = fixtures::PeImage(4096);
    fixtures::AppendRecords(image, {StoredRecord("w32.exe", Data(10, 1))});
    const Bytes second = fixtures::BuildHeader(StoredRecord("B.TXT", Data(6, 2)));
    image.insert(image.end(), second.begin(), second.begin() + 30);
    ASSERT_TRUE(fixtures::WriteFileBytes(setup, image));
    EXPECT_EXIT(ExtractLibrary(&Open(FILE_COUNT_UNKNOWN)), ::testing::ExitedWithCode(1),
                Box(PREFIX + "\nUnable to read file\nCorrupted file - The End Of File marker was "
                             "encountered before it should have (the file is probably severely "
                             "damaged)\n\nOperation aborted.\n\n"));

    ASSERT_TRUE(fixtures::WriteFileBytes(setup, fixtures::PeImage(4096)));
    EXPECT_EXIT(ExtractLibrary(&Open(FILE_COUNT_UNKNOWN)), ::testing::ExitedWithCode(1),
                Box(PREFIX + "Error reading input file \"" + setup +
                    "\".  Unable to find any files to self-extract."));
}

} // namespace
