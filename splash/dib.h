// The splash bitmap's format as plain computation on bytes: headers in both forms, colour counts,
// sizes with their 32-bit limits, palette entries and the palette-index table.
// Calls: library/byte_order (the platform files read through an ImageReader).
#pragma once

#include "library/byte_order.h"

#include <cstdint>

constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t CORE_HEADER_BYTES = 12;
constexpr uint16_t BITMAP_FILE_TYPE = 0x4D42; // "BM"
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_RLE8 = 1;
constexpr uint32_t COMPRESSION_RLE4 = 2;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;
constexpr uint16_t PALETTE_VERSION = 0x300;
constexpr uint16_t TRUE_COLOR_PALETTE_ENTRIES = 256;
// Colour-table bytes are a 16-bit count: more entries than this cannot be described.
constexpr uint32_t MAX_COLOR_ENTRIES = 0xFFFF / 4;
constexpr uint32_t READ_CHUNK_BYTES = 32768;

// Why a bitmap is not shown, in the order the load meets the reasons. The loader turns each into
// its box (splash/load); the packer judges a file by the same results before it ships it.
enum SplashResult : uint32_t {
    SPLASH_OK = 0,
    SPLASH_CANT_OPEN,        // the file cannot be opened
    SPLASH_HEADERS_SHORT,    // the file ends inside its file header or its 40 header bytes
    SPLASH_NOT_A_BITMAP,     // no "BM" file header, and no image header of 12 or 40 bytes
    SPLASH_HEADER_SIZE,      // a "BM" file whose image header is another size (108, 124: V4, V5)
    SPLASH_SIZE_UNKNOWN,     // stride, rows, colour table or block do not fit their widths
    SPLASH_LAYOUT_REFUSED,   // bit fields without room for their masks, run-length rows top-down
    SPLASH_NO_HEADER_MEMORY, // the header block cannot be had
    SPLASH_NO_PALETTE,       // no colour table and not 24-bit: 16- and 32-bit images among them
    SPLASH_PALETTE_REFUSED,  // the palette record or the platform's palette cannot be had
    SPLASH_RLE_NOT_LOADED,   // a compressed image whose whole block cannot be had
    SPLASH_BITMAP_REFUSED,   // no device bitmap: a compression, depth or size the platform refuses
    SPLASH_FILE_SHORT, // shown, but the file ends before its colours or pixels do (judged only)
};

constexpr char NOT_LEGITIMATE_FORMAT[] = "%s is not a Legitimate DIB File!";
constexpr char CANT_OPEN_FORMAT[] = "Can't open file '%s'";
constexpr char PALETTE_FAILED_TEXT[] = "CreatePalette() Failed";
constexpr char RLE_FAILED_TEXT[] = "Could not load RLE!";
constexpr char BITMAP_FAILED_TEXT[] = "Could not create bitmap!";

struct FileHeader {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};

struct InfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct CoreHeader {
    uint32_t bcSize;
    uint16_t bcWidth;
    uint16_t bcHeight;
    uint16_t bcPlanes;
    uint16_t bcBitCount;
};

FileHeader DecodeFileHeader(const uint8_t* bytes); // FILE_HEADER_BYTES
InfoHeader DecodeInfoHeader(const uint8_t* bytes); // INFO_HEADER_BYTES
CoreHeader DecodeCoreHeader(const uint8_t* bytes); // CORE_HEADER_BYTES
void EncodeInfoHeader(const InfoHeader& header, uint8_t* bytes);

// Entries implied by a bit count: 2, 16, 256, else 0.
uint16_t ColorEntriesForDepth(uint16_t bitCount);
uint16_t CountColorEntries(const InfoHeader& header); // biClrUsed when not 0, cut to 16 bits
uint16_t CountColorEntries(const CoreHeader& header);
uint16_t ColorTableBytes(const InfoHeader& header); // 4-byte entries
uint16_t ColorTableBytes(const CoreHeader& header); // 3-byte entries

// Rows in the image, whichever way they are stored (a negative height means top row first).
uint32_t ImageRows(const InfoHeader& header);
bool IsTopDown(const InfoHeader& header);
// ((bitCount x width + 31) / 32) x 4, computed wide; false when it does not fit 32 bits.
bool RowStride(const InfoHeader& header, uint32_t* stride);
// Stride x rows; false when it does not fit 32 bits.
bool PixelBytes(const InfoHeader& header, uint32_t* bytes);
// Uncompressed rows (plain or with bit fields), as opposed to run-length data.
bool HasRowsOfPixels(const InfoHeader& header);
// 40 + the colour table + biSizeImage, the size of an image block; false when it overflows.
bool ImageBlockBytes(const InfoHeader& header, uint32_t* bytes);

// The core header as a 40-byte one, with colorCount as biClrUsed and biClrImportant.
InfoHeader ConvertCoreHeader(const CoreHeader& core, uint16_t colorCount);
// biSizeImage: the pixel bytes when 0, and never fewer than the rows of an uncompressed image
// (writers that leave the row padding out of it are common). biClrUsed: the 16-bit colour count,
// so that nothing reads a table larger than the one the block holds.
void FillInHeader(InfoHeader* header);
// A filled-in header whose sizes can be computed and whose bytes cover what drawing reads:
// SPLASH_OK, SPLASH_SIZE_UNKNOWN or SPLASH_LAYOUT_REFUSED. An image without a palette to make is
// left to the palette step, which refuses it, unless its sizes cannot be computed.
SplashResult CheckHeader(const InfoHeader& header);
// What the platform's bitmap calls draw (as seen of them under Wine): 1, 4, 8 and 24 bits
// uncompressed, 16 and 32 bits plain or with bit fields, run-length data of 8 (RLE8) or 4 (RLE4)
// bits stored bottom row first, and a plane count other than 0.
bool BitmapCallDraws(const InfoHeader& header);
// The first 40 bytes of a block, filled in when it is a 40-byte header. False when the block is
// missing or too short.
bool HeaderCopyFromBytes(const uint8_t* block, uint32_t blockBytes, InfoHeader* header);

// A file positioned where an image starts. The platform supplies the calls; tests use memory.
struct ImageReader {
    void* context;
    uint32_t (*read)(void* context, void* buffer, uint32_t count); // bytes read
    bool (*seek)(void* context, uint32_t position);                // from the file's start
    uint32_t (*tell)(void* context);
};

// What the headers say: enough to allocate a header block and read its colour table.
struct HeaderLayout {
    InfoHeader header; // 40-byte form, filled in
    uint16_t colorCount;
    bool coreTable;      // 3-byte entries on disk
    uint32_t imageStart; // file position of the file header, or of the image header
    uint32_t bitsOffset; // bfOffBits, 0 when the bits follow the colour table
};
// Reads the optional file header and the image header. On success the file is positioned at
// the colour table. Otherwise the reason: short headers, other header sizes, CheckHeader's.
SplashResult ReadHeaderLayout(const ImageReader& reader, HeaderLayout* layout);
// Reads the colour table into table (4 x colorCount bytes, zero-filled by the caller), widening
// core entries, and positions the file at the first pixel byte. Short reads leave zeros; false
// tells of one.
bool ReadColorTable(const ImageReader& reader, const HeaderLayout& layout, uint8_t* table);
// Gives count when every byte was read, else 0; reads at most READ_CHUNK_BYTES per call.
uint32_t ReadInChunks(const ImageReader& reader, uint8_t* destination, uint32_t count);

// Entries of the image's palette: the colour-table count, 256 for a 24-bit image without a
// table, 0 when there is no palette to make.
uint16_t PaletteEntryCount(const InfoHeader& header);
// The palette record in the platform's layout: version and entry count (16 bits each, little-
// endian), then red, green, blue and flags (0) of each entry. The entries come from the 4-byte
// colour table, or for a 24-bit image without one from the fixed 8-8-4 palette. record holds
// PALETTE_RECORD_HEADER_BYTES + 4 x count bytes, zero-filled by the caller.
constexpr uint32_t PALETTE_RECORD_HEADER_BYTES = 4;
void WritePaletteRecord(const InfoHeader& header, const uint8_t* table, uint16_t count,
                        uint8_t* record);
// Overwrites the table's first 2 x count bytes with the 16-bit indices 0..count - 1.
void WritePaletteIndexTable(uint8_t* table, uint16_t count);
