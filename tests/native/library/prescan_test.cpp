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
    Bytes image = fixtures::PeImage(LOADER_BYTES);
    fixtures::AppendRecords(image, records);
    image.insert(image.end(), trailer.begin(), trailer.end());
    return image;
}

// The same setup signed after packing: padding, then the certificate table.
Bytes SignedImage(const std::vector<RecordSpec>& records, size_t padding) {
    Bytes image = SetupImage(records);
    fixtures::AppendCertificate(image, padding);
    return image;
}

// Some bytes that are no record header.
Bytes Junk() {
    return fixtures::BytesOf("not a record header at all");
}

struct PassCase {
    const char* what;
    Bytes image;
    int32_t expectedCount;
    const char* directory;
    uint32_t freeBytes;
};

uint32_t Prescan(const TempLibrary& file, int32_t expectedCount, const char* directory,
                 LibraryScan* scan) {
    return PrescanLibrary(file.handle(), MODULE_PATH, LOADER_BYTES, expectedCount, directory, scan);
}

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
        {"count unknown, library of no records", SetupImage({}), FILE_COUNT_UNKNOWN, "C:\\TEMP\\",
         1},
        {"all but the last byte of the drive", SetupImage({Announced("BIG", 0x7FFFFFFE)}),
         FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 0x7FFFFFFF},
    };
    for (size_t padding : {0u, 3u, 7u}) {
        cases.push_back({"count unknown, a signature behind the library",
                         SignedImage({W32(), fixtures::StoredRecord("A", Data(5))}, padding),
                         FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 568326});
        cases.push_back({"recorded count, a signature behind the library",
                         SignedImage({W32(), fixtures::StoredRecord("A", Data(5))}, padding), 2,
                         "C:\\TEMP\\", 568326});
    }
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        InjectedFreeSpace space(c.freeBytes);
        LibraryScan scan;
        EXPECT_EQ(Prescan(file, c.expectedCount, c.directory, &scan), PRESCAN_OK);
        EXPECT_EQ(InjectedFreeSpace::LastLetterAsked(), 'C');
    }
}

// With the count unknown, the walk may stop only at the end of the file or at the certificate
// table (after at most 7 zero bytes); a walk that stops anywhere else has met damage.
TEST(PrescanLibrary, WithTheCountUnknownTheWalkEndsOnlyWhereTheLibraryCanEnd) {
    RecordSpec damaged = fixtures::StoredRecord("B.TXT", Data(10));
    damaged.badHeaderCrc = true;
    RecordSpec shortData = fixtures::StoredRecord("C.TXT", Data(10));
    shortData.packedSize = 6; // the walk lands inside C.TXT's data
    RecordSpec beyondEnd = fixtures::StoredRecord("A", Data(3));
    beyondEnd.packedSize = 100;
    Bytes padded = SignedImage({W32()}, 8);
    Bytes dirtyPadding = SignedImage({W32()}, 3);
    dirtyPadding[dirtyPadding.size() - 24 - 2] = 1;
    Bytes unsignedTrailer = SetupImage({W32()}, Junk());
    // The security directory names a table that does not close the file: no signature counts.
    Bytes notClosing = SignedImage({W32()}, 0);
    notClosing.push_back(0);
    struct EndCase {
        const char* what;
        Bytes image;
        uint32_t result;
        uint32_t count;
    } cases[] = {
        {"the end of the file", SetupImage({W32(), fixtures::StoredRecord("A", Data(3))}),
         PRESCAN_OK, 2},
        {"no records at all", SetupImage({}), PRESCAN_OK, 0},
        {"a header with a bad CRC", SetupImage({fixtures::StoredRecord("A", Data(3)), damaged}),
         PRESCAN_CORRUPTED, 1},
        {"a bad CRC at the last header",
         SetupImage(
             {fixtures::StoredRecord("A", Data(3)), fixtures::StoredRecord("B", Data(3)), damaged}),
         PRESCAN_CORRUPTED, 2},
        {"a packed size that lands inside the data",
         SetupImage({W32(), shortData, fixtures::StoredRecord("D", Data(4))}), PRESCAN_CORRUPTED,
         2},
        {"a packed size beyond the end of the file", SetupImage({beyondEnd}), PRESCAN_CORRUPTED, 1},
        {"other data behind an unsigned library", unsignedTrailer, PRESCAN_CORRUPTED, 1},
        {"eight bytes before the certificate", padded, PRESCAN_CORRUPTED, 1},
        {"padding that is not zero", dirtyPadding, PRESCAN_CORRUPTED, 1},
        {"a certificate that does not close the file", notClosing, PRESCAN_CORRUPTED, 1},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        InjectedFreeSpace space(0x7FFFFFFF);
        LibraryScan scan;
        EXPECT_EQ(Prescan(file, FILE_COUNT_UNKNOWN, "C:\\", &scan), c.result);
        EXPECT_EQ(scan.count, c.count);
    }
}

TEST(PrescanLibrary, ARecordedCountStopsAtTheFirstHeaderMissingBeforeIt) {
    RecordSpec damaged = fixtures::StoredRecord("B.TXT", Data(10));
    damaged.badHeaderCrc = true;
    struct CountCase {
        const char* what;
        Bytes image;
        int32_t expectedCount;
        uint32_t count;
    } cases[] = {
        {"count 3 for 2 records", SetupImage({W32(), fixtures::StoredRecord("A", Data(1))}), 3, 2},
        {"a bad header CRC", SetupImage({W32(), damaged}), 2, 1},
        {"data that is no header", SetupImage({W32()}, Junk()), 2, 1},
        {"the certificate where a record should be", SignedImage({W32()}, 0), 2, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        InjectedFreeSpace space(0x7FFFFFFF);
        LibraryScan scan;
        EXPECT_EQ(Prescan(file, c.expectedCount, "C:\\", &scan), PRESCAN_CORRUPTED);
        EXPECT_EQ(scan.count, c.count);
    }
}

TEST(PrescanLibrary, AsksForTheUpperCaseDriveAndPassesAboveTheClamp) {
    TempLibrary file(SetupImage({Announced("BIG", 2147483646u)}));
    // 64 x 512 x 0xFFFFFFFF bytes free: far more than 2147483647, delivered clamped.
    InjectedFreeSpace space(64, 512, 0xFFFFFFFF);
    LibraryScan scan;
    EXPECT_EQ(Prescan(file, FILE_COUNT_UNKNOWN, "e:\\tmp\\", &scan), PRESCAN_OK);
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

std::string DriveShort(char letter, uint32_t freeK, uint64_t neededK) {
    return std::string("Drive ") + letter + ": only has " + std::to_string(freeK) +
           "K bytes free.  At least " + std::to_string(neededK) + "K bytes are needed.";
}

} // namespace

using PrescanLibraryDeathTest = ::testing::Test;

TEST(PrescanLibraryDeathTest, ADriveWithoutRoomEndsTheRunWithTheExactMessage) {
    const std::vector<FailCase> cases = {
        {"equal amounts fail", SetupImage({W32()}), FILE_COUNT_UNKNOWN, "C:\\TEMP\\", 568320,
         DriveShort('C', 555, 555)},
        {"the letter as TEMP has it", SetupImage({W32()}), FILE_COUNT_UNKNOWN, "c:\\temp\\", 1000,
         DriveShort('c', 0, 555)},
        {"count 0 and a full drive", SetupImage({W32()}), 0, "C:\\", 0, DriveShort('C', 0, 0)},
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
                LibraryScan scan;
                Prescan(file, c.expectedCount, c.directory, &scan);
            },
            ::testing::ExitedWithCode(1), PrefixedFatalPattern(c.message));
    }
}

TEST(PrescanLibrary, CutAndUnknownHeadersComeBackAsTheReaderGaveThem) {
    // The second header is cut short by the end of the file, or has type 7.
    Bytes cut = SetupImage({fixtures::StoredRecord("A", Data(4))});
    const Bytes second = fixtures::BuildHeader(fixtures::StoredRecord("B", Data(4)));
    cut.insert(cut.end(), second.begin(), second.begin() + 30);
    RecordSpec typeSeven = fixtures::StoredRecord("B", Data(4));
    typeSeven.recordType = 7;
    const Bytes unknown = SetupImage({fixtures::StoredRecord("A", Data(4)), typeSeven});
    for (int32_t count : {FILE_COUNT_UNKNOWN, 2}) {
        for (const auto& [image, header] :
             {std::pair{cut, HEADER_CUT_SHORT}, std::pair{unknown, HEADER_UNKNOWN_TYPE}}) {
            TempLibrary file(image);
            InjectedFreeSpace space(0x7FFFFFFF);
            LibraryScan scan;
            EXPECT_EQ(Prescan(file, count, "C:\\", &scan), PRESCAN_BAD_HEADER);
            EXPECT_EQ(scan.header, header);
            EXPECT_EQ(scan.count, 1u);
        }
    }
    TempLibrary file(unknown);
    LibraryScan scan;
    InjectedFreeSpace space(0x7FFFFFFF);
    Prescan(file, 2, "C:\\", &scan);
    EXPECT_EQ(scan.info.recordType, 7);
}
