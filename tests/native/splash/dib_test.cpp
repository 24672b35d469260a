// The bitmap rules on bytes: header forms, colour counts, sizes and their 32-bit limits, palette
// entries and the index table, read through a reader over memory.
#include "splash/dib.h"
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
    HeaderLayout layout{};
    std::vector<uint8_t> block;
    uint32_t bitsPosition = 0;
};

LoadedHeader ReadHeaderBlock(const std::vector<uint8_t>& bytes, uint32_t start = 0) {
    MemoryFile file{bytes, start, {}};
    LoadedHeader loaded;
    ImageReader reader = ReaderOver(&file);
    loaded.ok = ReadHeaderLayout(reader, &loaded.layout);
    if (!loaded.ok) return loaded;
    loaded.block.assign(INFO_HEADER_BYTES + 4 * loaded.layout.colorCount, 0);
    EncodeInfoHeader(loaded.layout.header, loaded.block.data());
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
    for (uint32_t size : {108u, 124u, 64u, 0u}) {
        TestBitmap picture;
        picture.headerSize = size;
        picture.colors = Ramp(256);
        picture.pixels.assign(16, 0);
        EXPECT_FALSE(ReadHeaderBlock(WriteBitmap(picture)).ok) << size;
    }
    std::vector<uint8_t> bytes = WriteBitmap(TestBitmap{});
    EXPECT_FALSE(ReadHeaderBlock(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13)).ok);
    EXPECT_FALSE(ReadHeaderBlock(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 53)).ok);
    // A core-header file still needs 40 bytes from its header on.
    TestBitmap core;
    core.headerSize = 12;
    core.fileHeader = false;
    core.bitCount = 24;
    core.width = core.height = 1;
    core.pixels.assign(4, 0);
    bytes = WriteBitmap(core);
    ASSERT_LT(bytes.size(), 40u);
    EXPECT_FALSE(ReadHeaderBlock(bytes).ok);
    bytes.resize(40, 0);
    EXPECT_TRUE(ReadHeaderBlock(bytes).ok);
}

// Headers whose sizes would wrap 32 bits, or whose bytes would not cover what drawing reads.
TEST(SplashDib, HeadersThatWouldOverflowOrOverreadAreRefused) {
    struct Case {
        const char* what;
        InfoHeader header;
        bool legitimate;
    } cases[] = {
        {"plain 8-bit", Header(10, 10, 8), true},
        {"top-down 8-bit", Header(10, -10, 8), true},
        {"negative width", Header(-10, 10, 8), false},
        {"stride past 32 bits", Header(0x7FFFFFFF, 1, 32), false},
        {"stride x height past 32 bits", Header(65536, 65537, 8), false},
        {"most negative height", Header(1, INT32_MIN, 8), false},
        {"huge bit count", Header(0x7FFFFFFF, 1, 0xFFFF), false},
        {"biSizeImage short of the rows", Header(10, 10, 8, 0, 0, 99), false},
        {"biSizeImage above the rows", Header(10, 10, 8, 0, 0, 4096), true},
        {"run-length biSizeImage small", Header(10, 10, 8, 0, 1, 20), true},
        {"run-length block past 32 bits", Header(10, 10, 8, 0, 1, 0xFFFFFF00), false},
        {"run-length top-down", Header(10, -10, 8, 0, 1, 20), false},
        {"bit fields without room for masks", Header(4, 4, 16, 1, 3, 32), false},
        {"bit fields with masks in the table", Header(4, 4, 16, 3, 3, 32), true},
        {"colour count past 16-bit table bytes", Header(4, 4, 8, 16384), false},
        {"largest colour count", Header(4, 4, 8, 16383), true},
    };
    for (Case& c : cases) {
        FillInHeader(&c.header);
        EXPECT_EQ(HeaderIsLegitimate(c.header), c.legitimate) << c.what;
    }
    // Through the reader too: the refusal comes before any table is read or block sized.
    TestBitmap picture;
    picture.width = 0x10000;
    picture.height = 0x10001;
    picture.pixels.assign(64, 0);
    picture.colors = Ramp(256);
    EXPECT_FALSE(ReadHeaderBlock(WriteBitmap(picture)).ok);
    picture.width = 4;
    picture.height = 4;
    picture.sizeImage = 8;
    EXPECT_FALSE(ReadHeaderBlock(WriteBitmap(picture)).ok);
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

TEST(SplashDib, PaletteComesFromTheTableOrTheFixedTrueColorPalette) {
    std::vector<uint8_t> table(64, 0);
    std::vector<uint32_t> colors = Ramp(16);
    for (uint32_t i = 0; i < 16; ++i) {
        table[4 * i] = uint8_t(colors[i]);
        table[4 * i + 1] = uint8_t(colors[i] >> 8);
        table[4 * i + 2] = uint8_t(colors[i] >> 16);
    }
    InfoHeader four = Header(2, 2, 4);
    FillInHeader(&four);
    ASSERT_EQ(PaletteEntryCount(four), 16);
    for (uint16_t i = 0; i < 16; ++i) {
        PaletteColor entry = PaletteEntryAt(four, table.data(), i);
        EXPECT_EQ(entry.red, uint8_t(colors[i] >> 16));
        EXPECT_EQ(entry.green, uint8_t(colors[i] >> 8));
        EXPECT_EQ(entry.blue, uint8_t(colors[i]));
        EXPECT_EQ(entry.flags, 0);
    }
    // 24-bit with a table: the table's entries.
    InfoHeader tabled = Header(2, 2, 24, 3);
    EXPECT_EQ(PaletteEntryCount(tabled), 3);
    EXPECT_EQ(PaletteEntryAt(tabled, table.data(), 2).red, uint8_t(colors[2] >> 16));
    // 24-bit without: 8 red, 8 green and 4 blue levels, red fastest.
    InfoHeader plain = Header(2, 2, 24);
    ASSERT_EQ(PaletteEntryCount(plain), 256);
    struct Fixed {
        uint16_t index;
        uint8_t red, green, blue;
    } fixed[] = {{0, 0, 0, 0},     {1, 32, 0, 0},  {8, 0, 32, 0},
                 {73, 32, 32, 64}, {64, 0, 0, 64}, {255, 224, 224, 192}};
    for (const Fixed& f : fixed) {
        PaletteColor entry = PaletteEntryAt(plain, nullptr, f.index);
        EXPECT_EQ(entry.red, f.red) << f.index;
        EXPECT_EQ(entry.green, f.green) << f.index;
        EXPECT_EQ(entry.blue, f.blue) << f.index;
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
