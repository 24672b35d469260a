// The bitmap rules on bytes: header forms, colour counts, sizes and their 32-bit limits, palette
// entries and the index table, read through a reader over memory.
#include "splash/dib.h"
#include "splash/judge.h"
#include "tests/native/splash/bitmap_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using bitmap_writer::TestBitmap;
using bitmap_writer::WriteBitmap;

namespace {

struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    std::vector<uint32_t> readSizes;
};

uint32_t MemoryRead(void* context, void* buffer, uint32_t count) {
    MemoryFile* file = static_cast<MemoryFile*>(context);
    file->readSizes.push_back(count);
    uint32_t available =
        file->position < file->bytes.size() ? uint32_t(file->bytes.size()) - file->position : 0;
    uint32_t done = std::min(count, available);
    if (done) memcpy(buffer, file->bytes.data() + file->position, done);
    file->position += done;
    return done;
}
bool MemorySeek(void* context, uint32_t position) {
    static_cast<MemoryFile*>(context)->position = position;
    return true;
}
uint32_t MemoryTell(void* context) {
    return static_cast<MemoryFile*>(context)->position;
}

ImageReader ReaderOver(MemoryFile* file) {
    return ImageReader{file, MemoryRead, MemorySeek, MemoryTell};
}

// The header block as the loader builds it: the 40-byte header and the 4-byte table.
struct LoadedHeader {
    bool ok = false;
    SplashResult result = SPLASH_OK;
    HeaderLayout layout{};
    std::vector<uint8_t> block;
    uint32_t bitsPosition = 0;
    bool tableComplete = false;
};

LoadedHeader ReadHeaderBlock(const std::vector<uint8_t>& bytes, uint32_t start = 0) {
    MemoryFile file{bytes, start, {}};
    LoadedHeader loaded;
    ImageReader reader = ReaderOver(&file);
    loaded.result = ReadHeaderLayout(reader, &loaded.layout);
    loaded.ok = loaded.result == SPLASH_OK;
    if (!loaded.ok) return loaded;
    loaded.block.assign(INFO_HEADER_BYTES + 4 * loaded.layout.colorCount, 0);
    EncodeBlockHeader(loaded.layout, loaded.block.data());
    loaded.tableComplete =
        ReadColorTable(reader, loaded.layout, loaded.block.data() + INFO_HEADER_BYTES);
    loaded.bitsPosition = file.position;
    return loaded;
}

std::vector<uint32_t> Ramp(uint32_t count) {
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < count; ++i) colors.push_back(i << 16 | (255 - i) << 8 | (i * 7 & 255));
    return colors;
}

InfoHeader Header(int32_t width, int32_t height, uint16_t bitCount, uint32_t clrUsed = 0,
                  uint32_t compression = 0, uint32_t sizeImage = 0) {
    InfoHeader header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    header.biSizeImage = sizeImage;
    header.biClrUsed = clrUsed;
    return header;
}

TEST(SplashDib, ColorCountsFollowDepthUnlessTheHeaderNamesThem) {
    struct Case {
        uint16_t bitCount;
        uint32_t clrUsed;
        uint16_t entries;
    } cases[] = {{1, 0, 2},  {4, 0, 16},  {8, 0, 256}, {24, 0, 0}, {16, 0, 0},
                 {32, 0, 0}, {8, 16, 16}, {24, 5, 5},  {2, 0, 0}};
    for (const Case& c : cases) {
        InfoHeader header = Header(1, 1, c.bitCount, c.clrUsed);
        EXPECT_EQ(CountColorEntries(header), c.entries) << c.bitCount << "/" << c.clrUsed;
        EXPECT_EQ(ColorTableBytes(header), 4 * c.entries);
    }
    CoreHeader core{12, 1, 1, 1, 8};
    EXPECT_EQ(CountColorEntries(core), 256);
    EXPECT_EQ(ColorTableBytes(core), 768);
    core.bcBitCount = 24;
    EXPECT_EQ(CountColorEntries(core), 0);
}

TEST(SplashDib, RowsArePaddedToFourBytesAndSizesStayWithin32Bits) {
    struct Case {
        int32_t width, height;
        uint16_t bitCount;
        bool fits;
        uint32_t stride, bytes;
    } cases[] = {
        {1, 1, 1, true, 4, 4},
        {33, 2, 1, true, 8, 16},
        {9, 3, 4, true, 8, 24},
        {3, 5, 24, true, 12, 60},
        {101, 1, 8, true, 104, 104},
        {100, -10, 8, true, 100, 1000}, // top-down: the height's size counts
        {0x7FFFFFFF, 1, 32, false, 0, 0},
        {65536, 65536, 8, false, 0, 0},
        {1, INT32_MIN, 8, false, 0, 0},
        {0x3FFFFFFF, 1, 32, true, 0xFFFFFFFC, 0xFFFFFFFC},
    };
    for (const Case& c : cases) {
        InfoHeader header = Header(c.width, c.height, c.bitCount);
        uint32_t stride = 0, bytes = 0;
        bool fits = RowStride(header, &stride) && PixelBytes(header, &bytes);
        EXPECT_EQ(fits, c.fits) << c.width << "x" << c.height;
        if (c.fits) {
            EXPECT_EQ(stride, c.stride);
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    uint32_t stride;
    EXPECT_FALSE(RowStride(Header(-1, 1, 8), &stride));
}

TEST(SplashDib, FileWithoutFileHeaderIsReadFromItsFirstByteBitsAfterTable) {
    TestBitmap picture;
    picture.fileHeader = false;
    picture.bitCount = 4;
    picture.colors = Ramp(16);
    picture.pixels.assign(16, 0x12);
    std::vector<uint8_t> bytes = WriteBitmap(picture);
    LoadedHeader loaded = ReadHeaderBlock(bytes);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.layout.bitsOffset, 0u);
    EXPECT_EQ(loaded.bitsPosition, 40u + 64u);
    EXPECT_EQ(loaded.layout.header.biSizeImage, 16u);
    EXPECT_EQ(loaded.layout.header.biClrUsed, 16u);
    EXPECT_EQ(0, memcmp(loaded.block.data() + 40, bytes.data() + 40, 64));
}

// A count whose low 16 bits are 0 names no colours: only a count of 0 stands for the depth's.
// No table is read, the block holds none and reads back so, and the palette step refuses the
// image.
TEST(SplashDib, ColorCountWithLowBitsZeroNamesNoColors) {
    for (uint16_t bitCount : {4, 8}) {
        for (uint32_t clrUsed : {0x10000u, 0x003A0000u}) {
            SCOPED_TRACE(std::to_string(bitCount) + "/" + std::to_string(clrUsed));
            TestBitmap picture;
            picture.bitCount = bitCount;
            picture.colors = Ramp(bitCount == 4 ? 16 : 256);
            picture.pixels.assign(32, 0x12);
            picture.clrUsed = clrUsed;
            picture.zeroOffBits = true; // the bits would follow what the table read took
            LoadedHeader loaded = ReadHeaderBlock(WriteBitmap(picture));
            ASSERT_TRUE(loaded.ok);
            EXPECT_EQ(loaded.layout.header.biClrUsed, clrUsed);
            EXPECT_EQ(loaded.layout.colorCount, 0u);
            EXPECT_EQ(PaletteEntryCount(loaded.layout.header), 0u);
            EXPECT_EQ(loaded.block.size(), 40u);
            InfoHeader copy;
            ASSERT_TRUE(HeaderCopyFromBytes(loaded.block.data(), 40, &copy));
            EXPECT_EQ(CountColorEntries(copy), 0u) << "read back from the block";
            EXPECT_EQ(loaded.bitsPosition, 14u + 40u);
        }
    }
    // Any other count keeps its low 16 bits, in the block too.
    TestBitmap picture;
    picture.colors = Ramp(256);
    picture.pixels.assign(16, 1);
    picture.clrUsed = 0x10010;
    LoadedHeader loaded = ReadHeaderBlock(WriteBitmap(picture));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.layout.colorCount, 16u);
    EXPECT_EQ(loaded.block.size(), 40u + 64u);
    EXPECT_EQ(DecodeInfoHeader(loaded.block.data()).biClrUsed, 16u);
    // A 24-bit image naming 65536: none, and 0 in the block, where the platform reads no table.
    picture.bitCount = 24;
    picture.colors.clear();
    picture.pixels.assign(64, 1);
    picture.clrUsed = 0x10000;
    loaded = ReadHeaderBlock(WriteBitmap(picture));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.block.size(), 40u);
    EXPECT_EQ(DecodeInfoHeader(loaded.block.data()).biClrUsed, 0u);
}

TEST(SplashDib, FileHeaderOffsetSkipsWhatLiesBeforeTheBits) {
    TestBitmap picture;
    picture.bitCount = 1;
    picture.colors = {0x000000, 0xFFFFFF};
    picture.gapBeforeBits = 10;
    picture.pixels.assign(16, 0x80);
    std::vector<uint8_t> bytes = WriteBitmap(picture);
    // Started part-way into a file, as a bitmap after other data would be.
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.begin(), 7, uint8_t(0x55));
    LoadedHeader loaded = ReadHeaderBlock(padded, 7);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.bitsPosition, 7u + 14 + 40 + 8 + 10);
    EXPECT_EQ(padded[loaded.bitsPosition], 0x80);

    picture.gapBeforeBits = 0;
    picture.zeroOffBits = true;
    loaded = ReadHeaderBlock(WriteBitmap(picture));
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.bitsPosition, 14u + 40 + 8);
}

TEST(SplashDib, CoreHeaderEightBitIsWidenedAndConverted) {
    TestBitmap picture;
    picture.headerSize = 12;
    picture.width = 5;
    picture.height = 3;
    picture.colors = Ramp(256);
    picture.pixels.assign(24, 7);
    std::vector<uint8_t> bytes = WriteBitmap(picture);
    LoadedHeader loaded = ReadHeaderBlock(bytes);
    ASSERT_TRUE(loaded.ok);
    InfoHeader header = DecodeInfoHeader(loaded.block.data());
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 5);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biClrUsed, 256u);
    EXPECT_EQ(header.biClrImportant, 256u);
    EXPECT_EQ(header.biSizeImage, 24u);
    ASSERT_EQ(loaded.block.size(), 40u + 1024);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* entry = &loaded.block[40 + 4 * i];
        uint32_t color = picture.colors[i];
        EXPECT_EQ(entry[0], uint8_t(color));
        EXPECT_EQ(entry[1], uint8_t(color >> 8));
        EXPECT_EQ(entry[2], uint8_t(color >> 16));
        EXPECT_EQ(entry[3], 0);
    }
    // The bits follow the 3-byte table, behind the 12-byte header.
    EXPECT_EQ(loaded.bitsPosition, 14u + 12 + 768);
}

TEST(SplashDib, HeadersOfOtherSizesOrTooShortAreRefused) {
    for (bool fileHeader : {true, false}) {
        for (uint32_t size : {108u, 124u, 64u, 0u}) {
            TestBitmap picture;
            picture.headerSize = size;
            picture.fileHeader = fileHeader;
            picture.colors = Ramp(256);
            picture.pixels.assign(16, 0);
            // Without "BM" nothing says that the file is a bitmap at all.
            EXPECT_EQ(ReadHeaderBlock(WriteBitmap(picture)).result,
                      fileHeader ? SPLASH_HEADER_SIZE : SPLASH_NOT_A_BITMAP)
                << size;
        }
    }
    std::vector<uint8_t> bytes = WriteBitmap(TestBitmap{});
    EXPECT_EQ(ReadHeaderBlock(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13)).result,
              SPLASH_HEADERS_SHORT);
    EXPECT_EQ(ReadHeaderBlock(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 53)).result,
              SPLASH_HEADERS_SHORT);
    // A core-header file still needs 40 bytes from its header on.
    TestBitmap core;
    core.headerSize = 12;
    core.fileHeader = false;
    core.bitCount = 24;
    core.width = core.height = 1;
    core.pixels.assign(4, 0);
    bytes = WriteBitmap(core);
    ASSERT_LT(bytes.size(), 40u);
    EXPECT_EQ(ReadHeaderBlock(bytes).result, SPLASH_HEADERS_SHORT);
    bytes.resize(40, 0);
    EXPECT_TRUE(ReadHeaderBlock(bytes).ok);
}

// Headers whose sizes would wrap their widths, or whose bytes would not cover what drawing reads.
// An image without a palette passes on to the palette step unless its size is unknown.
TEST(SplashDib, HeadersThatWouldOverflowOrOverreadAreRefused) {
    struct Case {
        const char* what;
        InfoHeader header;
        SplashResult result;
    } cases[] = {
        {"plain 8-bit", Header(10, 10, 8), SPLASH_OK},
        {"top-down 8-bit", Header(10, -10, 8), SPLASH_OK},
        {"negative width", Header(-10, 10, 8), SPLASH_SIZE_UNKNOWN},
        {"stride past 32 bits", Header(0x7FFFFFFF, 1, 32), SPLASH_SIZE_UNKNOWN},
        {"stride x height past 32 bits", Header(65536, 65537, 8), SPLASH_SIZE_UNKNOWN},
        {"most negative height", Header(1, INT32_MIN, 8), SPLASH_SIZE_UNKNOWN},
        {"huge bit count", Header(0x7FFFFFFF, 1, 0xFFFF), SPLASH_SIZE_UNKNOWN},
        {"16-bit past 32 bits", Header(65536, 65537, 16), SPLASH_SIZE_UNKNOWN},
        {"biSizeImage short of the rows", Header(10, 10, 8, 0, 0, 99), SPLASH_OK},
        {"biSizeImage above the rows", Header(10, 10, 8, 0, 0, 4096), SPLASH_OK},
        {"block past 32 bits", Header(10, 10, 8, 0, 0, 0xFFFFFF00), SPLASH_SIZE_UNKNOWN},
        {"run-length biSizeImage small", Header(10, 10, 8, 0, 1, 20), SPLASH_OK},
        {"run-length block past 32 bits", Header(10, 10, 8, 0, 1, 0xFFFFFF00), SPLASH_SIZE_UNKNOWN},
        {"run-length top-down: the bitmap step's", Header(10, -10, 8, 0, 1, 20), SPLASH_OK},
        {"bit fields without room for masks", Header(4, 4, 16, 1, 3, 32), SPLASH_LAYOUT_REFUSED},
        {"bit fields with masks in the table", Header(4, 4, 16, 3, 3, 32), SPLASH_OK},
        {"bit fields on 24 bits, no table", Header(4, 4, 24, 0, 3), SPLASH_LAYOUT_REFUSED},
        {"16-bit bit fields, no table: the palette step's", Header(4, 4, 16, 0, 3), SPLASH_OK},
        {"32-bit bit fields, no table: the palette step's", Header(4, 4, 32, 0, 3), SPLASH_OK},
        {"32-bit run-length top-down, no table", Header(4, -4, 32, 0, 1, 8), SPLASH_OK},
        {"colour count past 16-bit table bytes", Header(4, 4, 8, 16384), SPLASH_SIZE_UNKNOWN},
        {"largest colour count", Header(4, 4, 8, 16383), SPLASH_OK},
        {"colour count cut to 16 bits", Header(4, 4, 24, 65536), SPLASH_OK},
    };
    for (Case& c : cases) {
        FillInHeader(&c.header);
        EXPECT_EQ(CheckHeader(c.header), c.result) << c.what;
    }
    // Through the reader too: the refusal comes before any table is read or block sized.
    TestBitmap picture;
    picture.width = 0x10000;
    picture.height = 0x10001;
    picture.pixels.assign(64, 0);
    picture.colors = Ramp(256);
    EXPECT_EQ(ReadHeaderBlock(WriteBitmap(picture)).result, SPLASH_SIZE_UNKNOWN);
}

// Writers that leave the row padding out of biSizeImage: the rows still count in full.
TEST(SplashDib, ImageSizeIsNeverShortOfTheRowsOfAnUncompressedImage) {
    struct Case {
        int32_t width, height;
        uint16_t bitCount;
        uint32_t compression, sizeImage, filled;
    } cases[] = {
        {101, 10, 8, 0, 1010, 1040}, {101, 10, 8, 0, 0, 1040},     {101, 10, 8, 0, 5000, 5000},
        {5, 3, 24, 0, 45, 48},       {4, 4, 16, 3, 16, 32},        {101, 10, 8, 1, 300, 300},
        {101, 10, 8, 1, 0, 1040},    {101, -10, 8, 0, 1010, 1040},
    };
    for (const Case& c : cases) {
        InfoHeader header = Header(c.width, c.height, c.bitCount, 0, c.compression, c.sizeImage);
        FillInHeader(&header);
        EXPECT_EQ(header.biSizeImage, c.filled) << c.width << "x" << c.height << "/" << c.sizeImage;
    }
    // A 24-bit image that names 65536 colours has none: the count is 16 bits wide.
    InfoHeader many = Header(2, 2, 24, 65536);
    FillInHeader(&many);
    EXPECT_EQ(CountColorEntries(many), 0);
    EXPECT_EQ(ColorTableBytes(many), 0);
    EXPECT_EQ(PaletteEntryCount(many), 256);
    InfoHeader wrapped = Header(2, 2, 8, 65536 + 16);
    FillInHeader(&wrapped);
    EXPECT_EQ(CountColorEntries(wrapped), 16);
}

TEST(SplashDib, HeaderCopyFillsInWithoutChangingTheBlock) {
    InfoHeader header = Header(9, 3, 4);
    std::vector<uint8_t> block(40 + 64, 0xAB);
    EncodeInfoHeader(header, block.data());
    std::vector<uint8_t> before = block;
    InfoHeader copy;
    ASSERT_TRUE(HeaderCopyFromBytes(block.data(), uint32_t(block.size()), &copy));
    EXPECT_EQ(copy.biSizeImage, 24u);
    EXPECT_EQ(copy.biClrUsed, 16u);
    EXPECT_EQ(block, before);
    EXPECT_FALSE(HeaderCopyFromBytes(nullptr, 0, &copy));
    EXPECT_FALSE(HeaderCopyFromBytes(block.data(), 39, &copy));
}

// The palette record: version 0x300, the count, then red, green, blue and 0 per entry.
std::vector<uint8_t> Record(const InfoHeader& header, const uint8_t* table) {
    uint16_t count = PaletteEntryCount(header);
    std::vector<uint8_t> record(PALETTE_RECORD_HEADER_BYTES + 4 * count, 0);
    WritePaletteRecord(header, table, count, record.data());
    EXPECT_EQ(ReadLe16(record.data()), 0x300);
    EXPECT_EQ(ReadLe16(record.data() + 2), count);
    return record;
}

TEST(SplashDib, PaletteComesFromTheTableOrTheFixedTrueColorPalette) {
    std::vector<uint8_t> table(64, 0);
    std::vector<uint32_t> colors = Ramp(16);
    for (uint32_t i = 0; i < 16; ++i) {
        table[4 * i] = uint8_t(colors[i]);
        table[4 * i + 1] = uint8_t(colors[i] >> 8);
        table[4 * i + 2] = uint8_t(colors[i] >> 16);
        table[4 * i + 3] = 0x77; // the reserved byte never reaches the palette
    }
    InfoHeader four = Header(2, 2, 4);
    FillInHeader(&four);
    std::vector<uint8_t> record = Record(four, table.data());
    ASSERT_EQ(record.size(), 4u + 64);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t* entry = &record[4 + 4 * i];
        EXPECT_EQ(entry[0], uint8_t(colors[i] >> 16)) << i;
        EXPECT_EQ(entry[1], uint8_t(colors[i] >> 8)) << i;
        EXPECT_EQ(entry[2], uint8_t(colors[i])) << i;
        EXPECT_EQ(entry[3], 0) << i;
    }
    // 24-bit with a table: the table's entries.
    record = Record(Header(2, 2, 24, 3), table.data());
    ASSERT_EQ(record.size(), 4u + 12);
    EXPECT_EQ(record[4 + 8], uint8_t(colors[2] >> 16));
    // 24-bit without: 8 red, 8 green and 4 blue levels, red fastest.
    record = Record(Header(2, 2, 24), nullptr);
    ASSERT_EQ(record.size(), 4u + 1024);
    struct Fixed {
        uint16_t index;
        uint8_t red, green, blue;
    } fixed[] = {{0, 0, 0, 0},     {1, 32, 0, 0},  {8, 0, 32, 0},
                 {73, 32, 32, 64}, {64, 0, 0, 64}, {255, 224, 224, 192}};
    for (const Fixed& f : fixed) {
        const uint8_t* entry = &record[4 + 4 * f.index];
        EXPECT_EQ(entry[0], f.red) << f.index;
        EXPECT_EQ(entry[1], f.green) << f.index;
        EXPECT_EQ(entry[2], f.blue) << f.index;
        EXPECT_EQ(entry[3], 0) << f.index;
    }
    for (uint16_t depth : {16, 32, 0}) EXPECT_EQ(PaletteEntryCount(Header(2, 2, depth)), 0);
}

TEST(SplashDib, IndexTableOverwritesTheFirstHalfOfAFourBitTable) {
    TestBitmap picture;
    picture.bitCount = 4;
    picture.colors = Ramp(16);
    picture.pixels.assign(16, 0);
    LoadedHeader loaded = ReadHeaderBlock(WriteBitmap(picture));
    ASSERT_TRUE(loaded.ok);
    std::vector<uint8_t> colorsBefore = loaded.block;
    uint8_t* table = loaded.block.data() + 40;
    WritePaletteIndexTable(table, loaded.layout.colorCount);
    for (uint16_t i = 0; i < 16; ++i) EXPECT_EQ(ReadLe16(table + 2 * i), i);
    EXPECT_EQ(0, memcmp(table + 32, colorsBefore.data() + 40 + 32, 32))
        << "entries 8 to 15 keep their colours";
}

TEST(SplashDib, ReadInChunksReadsAtMost32768BytesPerCall) {
    MemoryFile file;
    file.bytes.resize(70000);
    for (size_t i = 0; i < file.bytes.size(); ++i) file.bytes[i] = uint8_t(i * 13);
    std::vector<uint8_t> out(70000, 0);
    ImageReader reader = ReaderOver(&file);
    EXPECT_EQ(ReadInChunks(reader, out.data(), 70000), 70000u);
    EXPECT_EQ(file.readSizes, (std::vector<uint32_t>{32768, 32768, 4464}));
    EXPECT_EQ(out, file.bytes);

    file.position = 0;
    file.readSizes.clear();
    file.bytes.resize(40000);
    EXPECT_EQ(ReadInChunks(reader, out.data(), 70000), 0u);
    file.position = 0;
    file.bytes.resize(10);
    EXPECT_EQ(ReadInChunks(reader, out.data(), 70000), 0u) << "short first chunk";
}

} // namespace
