// The pre-scan: the walk with and without a recorded count, its end at data behind the library,
// the wide total, and the free-space check with the drive injected through the platform layer.
#include "library/prescan.h"
#include "runtime/fatal.h"
#include "tests/native/library/library_test_support.h"

#include <gtest/gtest.h>

using fixtures::Bytes;
using fixtures::RecordSpec;
using librarytest::InjectedFreeSpace;
using librarytest::PrefixedFatalPattern;
using librarytest::TempLibrary;

namespace {

const char MODULE_PATH[] = "D:\\SETUP\\SETUP.EXE";
constexpr uint32_t LOADER_BYTES = 3000;

Bytes Data(size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// A record that announces sizes without carrying the data, for large totals.
RecordSpec Announced(const char* name, uint32_t originalSize) {
    RecordSpec spec = fixtures::StoredRecord(name, {});
    spec.originalSize = originalSize;
    return spec;
}

// The example record: W32.EXE, 568320 bytes compressed to 199962.
RecordSpec W32() {
    return fixtures::CompressedRecord("W32.EXE", Data(199962), 568320);
}

// A loader image followed by the records and then trailing bytes.
Bytes SetupImage(const std::vector<RecordSpec>& records, const Bytes& trailer = {}) {
    Bytes image(LOADER_BYTES, 0x90);
    fixtures::AppendRecords(image, records);
    image.insert(image.end(), trailer.begin(), trailer.end());
    return image;
}

// What a signing tool leaves behind the last record: padding to 8 bytes, then the certificate
// table (WIN_CERTIFICATE: length, revision 0x0200, type 0x0002, PKCS#7 data).
Bytes SignatureTrailer(size_t padding) {
    Bytes trailer(padding, 0);
    const Bytes certificate = {0x28, 0x0A, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x30, 0x82, 0x0A,
                               0x1C, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
    trailer.insert(trailer.end(), certificate.begin(), certificate.end());
    return trailer;
}

struct PassCase {
    const char* what;
    Bytes image;
    int32_t expectedCount;
    const char* directory;
    uint32_t freeBytes;
};

} // namespace

TEST(PrescanLibrary, PassesWhenTheDriveHasMoreThanTheTotal) {
    RecordSpec damaged = fixtures::StoredRecord("B.TXT", Data(10));
    damaged.badHeaderCrc = true;
    std::vector<PassCase> cases = {
        {"count unknown, one room byte more", SetupImage({W32()}), FILE_COUNT_UNKNOWN, "C:\\TEMP\\",
         568321},
        {"count 0 reads no header", Bytes(LOADER_BYTES, 'R'), 0, "C:\\TEMP\\", 1},
        {"negative count reads no header", Bytes(LOADER_BYTES, 'R'), -5, "C:\\TEMP\\", 1},
        {"count 1 for 2 records: the second is never read",
         SetupImage({fixtures::StoredRecord("A.TXT", Data(10)), damaged}), 1, "C:\\TEMP\\", 11},
        {"count 2 for 2 records", SetupImage({W32(), fixtures::StoredRecord("A", Data(1))}), 2,
         "C:\\TEMP\\", 568322},
        {"count unknown, a header with a bad CRC ends the library",
         SetupImage({fixtures::StoredRecord("A.TXT", Data(10)), damaged}), FILE_COUNT_UNKNOWN,
         "C:\\TEMP\\", 11},
        {"count unknown, library of no records", SetupImage({}), FILE_COUNT_UNKNOWN, "C:\\TEMP\\",
         1},
        {"all but the last byte of the drive", SetupImage({Announced("BIG", 0x7FFFFFFE)}),
         FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 0x7FFFFFFF},
    };
    for (size_t padding : {0u, 3u, 7u}) {
        cases.push_back(
            {"count unknown, a signature behind the library",
             SetupImage({W32(), fixtures::StoredRecord("A", Data(5))}, SignatureTrailer(padding)),
             FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 568326});
    }
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        InjectedFreeSpace space(c.freeBytes);
        PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, c.expectedCount, c.directory);
        EXPECT_EQ(InjectedFreeSpace::LastLetterAsked(), 'C');
    }
}

TEST(PrescanLibrary, AsksForTheUpperCaseDriveAndPassesAboveTheClamp) {
    TempLibrary file(SetupImage({Announced("BIG", 2147483646u)}));
    // 64 x 512 x 0xFFFFFFFF bytes free: far more than 2147483647, delivered clamped.
    InjectedFreeSpace space(64, 512, 0xFFFFFFFF);
    PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, FILE_COUNT_UNKNOWN, "e:\\tmp\\");
    EXPECT_EQ(InjectedFreeSpace::LastLetterAsked(), 'E');
}

namespace {

struct FailCase {
    const char* what;
    Bytes image;
    int32_t expectedCount;
    const char* directory;
    uint32_t freeBytes;
    std::string message; // after ERROR_PREFIX
};

std::string Corrupted(uint32_t expected, uint32_t found) {
    return "The file \"D:\\SETUP\\SETUP.EXE\" appears to be corrupted.\n\nExpected " +
           std::to_string(expected) + " files.  Only found " + std::to_string(found) + " files.";
}

std::string DriveShort(char letter, uint32_t freeK, uint64_t neededK) {
    return std::string("Drive ") + letter + ": only has " + std::to_string(freeK) +
           "K bytes free.  At least " + std::to_string(neededK) + "K bytes are needed.";
}

} // namespace

using PrescanLibraryDeathTest = ::testing::Test;

TEST(PrescanLibraryDeathTest, FailsWithTheExactMessage) {
    RecordSpec damaged = fixtures::StoredRecord("B.TXT", Data(10));
    damaged.badHeaderCrc = true;
    const std::vector<FailCase> cases = {
        {"equal amounts fail", SetupImage({W32()}), FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 568320,
         DriveShort('C', 555, 555)},
        {"the letter as TEMP has it", SetupImage({W32()}), FILE_COUNT_UNKNOWN, "c:\\temp\\", 1000,
         DriveShort('c', 0, 555)},
        {"count 0 and a full drive", SetupImage({W32()}), 0, "C:\\", 0, DriveShort('C', 0, 0)},
        {"count 3 for 2 records", SetupImage({W32(), fixtures::StoredRecord("A", Data(1))}), 3,
         "C:\\", 0x7FFFFFFF, Corrupted(3, 2)},
        {"recorded count, a bad header CRC", SetupImage({W32(), damaged}), 2, "C:\\", 0x7FFFFFFF,
         Corrupted(2, 1)},
        {"recorded count, data that is no header", SetupImage({W32()}, SignatureTrailer(0)), 2,
         "C:\\", 0x7FFFFFFF, Corrupted(2, 1)},
        // Without the wide total, 0xFFFFFFFF + 2 would wrap to 1 and pass.
        {"a total above 4 GiB",
         SetupImage({Announced("A", 0xFFFFFFFF), fixtures::StoredRecord("B", Data(2))}),
         FILE_COUNT_UNKNOWN, "C:\\", 1000, DriveShort('C', 0, (0xFFFFFFFFull + 2) / 1024)},
        {"8 GiB at the clamped drive",
         SetupImage({Announced("A", 0xFFFFFFFF), Announced("B", 0xFFFFFFFF)}), 2, "C:\\",
         0x7FFFFFFF, DriveShort('C', 2097151, 8388607)},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                TempLibrary file(c.image);
                InjectedFreeSpace space(c.freeBytes);
                PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, c.expectedCount,
                               c.directory);
            },
            ::testing::ExitedWithCode(1), PrefixedFatalPattern(c.message));
    }
}

TEST(PrescanLibraryDeathTest, CutAndUnknownHeadersEndTheRunInTheReader) {
    // The second header is cut short by the end of the file, or has type 7.
    Bytes cut = SetupImage({fixtures::StoredRecord("A", Data(4))});
    const Bytes second = fixtures::BuildHeader(fixtures::StoredRecord("B", Data(4)));
    cut.insert(cut.end(), second.begin(), second.begin() + 30);
    RecordSpec typeSeven = fixtures::StoredRecord("B", Data(4));
    typeSeven.recordType = 7;
    const Bytes unknown = SetupImage({fixtures::StoredRecord("A", Data(4)), typeSeven});
    EXPECT_EXIT(
        {
            TempLibrary file(cut);
            InjectedFreeSpace space(0x7FFFFFFF);
            PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, FILE_COUNT_UNKNOWN, "C:\\");
        },
        ::testing::ExitedWithCode(1),
        PrefixedFatalPattern("\nUnable to read file\nCorrupted file - The End Of File marker was "
                             "encountered before it should have (the file is probably severely "
                             "damaged)\n\nOperation aborted.\n\n"));
    EXPECT_EXIT(
        {
            TempLibrary file(unknown);
            InjectedFreeSpace space(0x7FFFFFFF);
            PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, FILE_COUNT_UNKNOWN, "C:\\");
        },
        ::testing::ExitedWithCode(1),
        librarytest::FatalPattern("Corrupted library file - Unknown record type 7.  This "
                                  "compressed file is unreadable beyond this point.\nOperation "
                                  "aborted.\n"));
}
