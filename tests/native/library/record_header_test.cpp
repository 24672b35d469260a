// The record header readers and the CRC-16: the documented example header, damaged and cut
// headers, the order of the readers' tests and their results.
#include "library/crc16.h"
#include "library/record_header.h"
#include "tests/native/library/library_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using fixtures::Bytes;
using librarytest::TempLibrary;

namespace {

// W32.EXE, 568320 bytes, compressed to 199962, 18:58:26 on 15 October 1996.
const Bytes EXAMPLE_HEADER = {0x52, 0x52, 0x01, 0x29, 0x4d, 0x97, 0x4f, 0x21, 0x1a, 0x0d, 0x03,
                              0x00, 0x00, 0xac, 0x08, 0x00, 0xff, 0xff, 0x37, 0xd5, 0x00, 0x00,
                              0x01, 0x00, 0x0b, 0x00, 0x57, 0x33, 0x32, 0x2e, 0x45, 0x58, 0x45,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xbd, 0x87};

uint16_t Crc(const Bytes& bytes, size_t from, size_t to) {
    return fixtures::Crc16Of(bytes.data() + from, to - from);
}

// Sets headerCrc of a changed header so that only the change itself is tested.
Bytes WithFixedCrc(Bytes header) {
    uint16_t crc = Crc(header, 2, 39);
    header[39] = static_cast<uint8_t>(crc >> 8);
    header[40] = static_cast<uint8_t>(crc);
    return header;
}

RecordInfo Sentinel() {
    RecordInfo info;
    std::memset(&info, 0xA5, sizeof info);
    return info;
}

uint32_t Probe(const TempLibrary& file) {
    file.SeekTo(2);
    return ProbeRecordHeader(file.handle());
}

} // namespace

TEST(Crc16, EmptyRunLeavesTheValueAndOneZeroByteGivesE1F0) {
    for (uint16_t start : {uint16_t(0xFFFF), uint16_t(0x1234), uint16_t(0)}) {
        uint16_t crc = start;
        EXPECT_EQ(Crc16Update(&crc, "", 0), 0u);
        EXPECT_EQ(crc, start);
    }
    uint16_t crc = CRC_INIT;
    const uint8_t zero = 0;
    EXPECT_EQ(Crc16Update(&crc, &zero, 1), 0u);
    EXPECT_EQ(crc, 0xE1F0);
    // The catalogued check value of CRC-16/CCITT-FALSE.
    crc = CRC_INIT;
    Crc16Update(&crc, "123456789", 9);
    EXPECT_EQ(crc, 0x29B1);
}

TEST(Crc16, SplitRunsGiveTheWholeRun) {
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    const uint16_t whole = fixtures::Crc16Of(data);
    for (uint32_t split : {0u, 1u, 37u, 255u, 256u, 599u, 600u}) {
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, data.data(), split);
        Crc16Update(&crc, data.data() + split, static_cast<uint32_t>(data.size()) - split);
        EXPECT_EQ(crc, whole) << "split at " << split;
    }
}

// The sliced steps (16 and 8 bytes at a time) against the polynomial computed bit by bit, over
// every length that mixes them with the byte-at-a-time tail.
TEST(Crc16, EveryLengthMatchesTheBitwiseForm) {
    Bytes data(80);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 167 + 91);
    for (uint32_t length = 0; length <= data.size(); ++length) {
        uint32_t expected = CRC_INIT;
        for (uint32_t i = 0; i < length; ++i) {
            expected ^= static_cast<uint32_t>(data[i]) << 8;
            for (int bit = 0; bit < 8; ++bit)
                expected = (expected & 0x8000) ? ((expected << 1) ^ 0x1021) : (expected << 1);
            expected &= 0xFFFF;
        }
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, data.data(), length);
        EXPECT_EQ(crc, expected) << "length " << length;
    }
}

TEST(RecordHeader, TheExampleHeaderReadsIntoEveryField) {
    EXPECT_EQ(Crc(EXAMPLE_HEADER, 2, 39), 0xBD87);
    EXPECT_EQ(Crc(EXAMPLE_HEADER, 2, 41), 0);

    Bytes file = EXAMPLE_HEADER;
    file.push_back(0xEE); // the first data byte
    TempLibrary library(file);
    RecordInfo info = Sentinel();
    ASSERT_EQ(ReadRecordHeader(library.handle(), &info), HEADER_OK);
    EXPECT_EQ(library.Position(), 41u);
    EXPECT_EQ(info.recordType, 1);
    EXPECT_EQ(info.headerLength, 41);
    EXPECT_EQ(info.fileTime, 0x214F974Du);
    EXPECT_EQ(info.packedSize, 199962u);
    EXPECT_EQ(info.originalSize, 568320u);
    EXPECT_EQ(info.reservedA, 0xFFFF);
    EXPECT_EQ(info.dataCrc, 0xD537);
    EXPECT_EQ(info.reservedB, 0);
    EXPECT_EQ(info.reservedC, 1);
    EXPECT_EQ(info.method, METHOD_COMPRESSED);
    EXPECT_STREQ(info.name, "W32.EXE");

    EXPECT_EQ(Probe(library), HEADER_OK);
    EXPECT_EQ(library.Position(), 41u);

    // The writer gives back the same 41 bytes.
    uint8_t encoded[RECORD_HEADER_SIZE];
    EncodeRecordHeader(info, encoded);
    EXPECT_EQ(Bytes(encoded, encoded + RECORD_HEADER_SIZE), EXAMPLE_HEADER);
}

TEST(RecordHeader, AnySingleBitChangeInBytes4To40IsRefused) {
    for (size_t at = 4; at < RECORD_HEADER_SIZE; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            Bytes header = EXAMPLE_HEADER;
            header[at] ^= static_cast<uint8_t>(1 << bit);
            TempLibrary library(header);
            EXPECT_EQ(Probe(library), HEADER_NONE);
            library.SeekTo(0);
            RecordInfo info = Sentinel();
            EXPECT_EQ(ReadRecordHeader(library.handle(), &info), HEADER_BAD_CRC);
        }
    }
}

// Results that come back, with where each reader leaves the file.
struct ReturnedCase {
    const char* what;
    Bytes file;
    uint32_t probe;
    uint32_t probeStopsAt;
    uint32_t reader;
    uint32_t readerStopsAt;
};

TEST(RecordHeader, ResultsAndWhereTheReadsStop) {
    Bytes length28 = EXAMPLE_HEADER;
    length28[3] = 0x28;
    Bytes badSignature = WithFixedCrc(EXAMPLE_HEADER);
    badSignature[1] = 'X';
    const Bytes cut20(EXAMPLE_HEADER.begin(), EXAMPLE_HEADER.begin() + 22);
    Bytes type2 = EXAMPLE_HEADER;
    type2[2] = 2;
    type2 = WithFixedCrc(type2);
    Bytes type2BadCrc = type2;
    type2BadCrc[20] ^= 0x40;
    const ReturnedCase cases[] = {
        {"valid", EXAMPLE_HEADER, HEADER_OK, 41, HEADER_OK, 41},
        {"length byte 0x28", length28, HEADER_NONE, 4, HEADER_NONE, 4},
        {"signature not RR (the probe does not look)", badSignature, HEADER_OK, 41, HEADER_NONE, 4},
        {"only the signature", Bytes{'R', 'R'}, HEADER_END, 2, HEADER_END, 2},
        {"signature and type", Bytes{'R', 'R', 1}, HEADER_END, 3, HEADER_END, 3},
        {"20 bytes after the signature", cut20, HEADER_END, 22, HEADER_CUT_SHORT, 22},
        {"type 2 (the type decides before the CRC)", type2, HEADER_NONE, 41, HEADER_UNKNOWN_TYPE,
         41},
        {"type 2 and a bad CRC", type2BadCrc, HEADER_NONE, 41, HEADER_UNKNOWN_TYPE, 41},
    };
    for (const ReturnedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary library(c.file);
        EXPECT_EQ(Probe(library), c.probe);
        EXPECT_EQ(library.Position(), c.probeStopsAt);
        library.SeekTo(0);
        RecordInfo info = Sentinel();
        EXPECT_EQ(ReadRecordHeader(library.handle(), &info), c.reader);
        EXPECT_EQ(library.Position(), c.readerStopsAt);
    }
}

TEST(RecordHeader, ARefusedHeaderStillShowsItsTypeAndLength) {
    Bytes header = EXAMPLE_HEADER;
    header[3] = 0x28;
    TempLibrary library(header);
    RecordInfo info = Sentinel();
    const RecordInfo before = info;
    ASSERT_EQ(ReadRecordHeader(library.handle(), &info), HEADER_NONE);
    EXPECT_EQ(info.recordType, 1);
    EXPECT_EQ(info.headerLength, 0x28);
    // The other fields keep what they held.
    EXPECT_EQ(info.packedSize, before.packedSize);
    EXPECT_EQ(info.method, before.method);
    EXPECT_EQ(std::memcmp(info.name, before.name, sizeof info.name), 0);
}

TEST(RecordHeader, ExactEndOfTheFileIsTheEndOfTheLibrary) {
    TempLibrary library(EXAMPLE_HEADER);
    library.SeekTo(41);
    RecordInfo info = Sentinel();
    EXPECT_EQ(ReadRecordHeader(library.handle(), &info), HEADER_END);
    EXPECT_EQ(ProbeRecordHeader(library.handle()), HEADER_END);
}

TEST(RecordHeader, NameFieldIsCutAtItsFirstZeroAndAlwaysTerminated) {
    struct NameCase {
        std::string field;
        const char* name;
    };
    const NameCase cases[] = {
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"}, // all 13 bytes, no zero in the field
        {std::string("AB\0CD", 5), "AB"},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        fixtures::RecordSpec spec = fixtures::StoredRecord(c.field, fixtures::BytesOf("x"));
        TempLibrary library(fixtures::BuildRecord(spec));
        RecordInfo info = Sentinel();
        ASSERT_EQ(ReadRecordHeader(library.handle(), &info), HEADER_OK);
        EXPECT_STREQ(info.name, c.name);
    }
}
