// The splash bitmap's format: header parsing, colour counts, sizes, palette entries, index table.
#include "splash/dib.h"

FileHeader DecodeFileHeader(const uint8_t* bytes) {
    FileHeader header;
    header.bfType = ReadLe16(bytes);
    header.bfSize = ReadLe32(bytes + 2);
    header.bfReserved1 = ReadLe16(bytes + 6);
    header.bfReserved2 = ReadLe16(bytes + 8);
    header.bfOffBits = ReadLe32(bytes + 10);
    return header;
}

InfoHeader DecodeInfoHeader(const uint8_t* bytes) {
    InfoHeader header;
    header.biSize = ReadLe32(bytes);
    header.biWidth = int32_t(ReadLe32(bytes + 4));
    header.biHeight = int32_t(ReadLe32(bytes + 8));
    header.biPlanes = ReadLe16(bytes + 12);
    header.biBitCount = ReadLe16(bytes + 14);
    header.biCompression = ReadLe32(bytes + 16);
    header.biSizeImage = ReadLe32(bytes + 20);
    header.biXPelsPerMeter = int32_t(ReadLe32(bytes + 24));
    header.biYPelsPerMeter = int32_t(ReadLe32(bytes + 28));
    header.biClrUsed = ReadLe32(bytes + 32);
    header.biClrImportant = ReadLe32(bytes + 36);
    return header;
}

CoreHeader DecodeCoreHeader(const uint8_t* bytes) {
    CoreHeader header;
    header.bcSize = ReadLe32(bytes);
    header.bcWidth = ReadLe16(bytes + 4);
    header.bcHeight = ReadLe16(bytes + 6);
    header.bcPlanes = ReadLe16(bytes + 8);
    header.bcBitCount = ReadLe16(bytes + 10);
    return header;
}

void EncodeInfoHeader(const InfoHeader& header, uint8_t* bytes) {
    WriteLe32(bytes, header.biSize);
    WriteLe32(bytes + 4, uint32_t(header.biWidth));
    WriteLe32(bytes + 8, uint32_t(header.biHeight));
    WriteLe16(bytes + 12, header.biPlanes);
    WriteLe16(bytes + 14, header.biBitCount);
    WriteLe32(bytes + 16, header.biCompression);
    WriteLe32(bytes + 20, header.biSizeImage);
    WriteLe32(bytes + 24, uint32_t(header.biXPelsPerMeter));
    WriteLe32(bytes + 28, uint32_t(header.biYPelsPerMeter));
    WriteLe32(bytes + 32, header.biClrUsed);
    WriteLe32(bytes + 36, header.biClrImportant);
}

uint16_t ColorEntriesForDepth(uint16_t bitCount) {
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

uint16_t CountColorEntries(const InfoHeader& header) {
    if (header.biClrUsed != 0) return uint16_t(header.biClrUsed);
    return ColorEntriesForDepth(header.biBitCount);
}

uint16_t CountColorEntries(const CoreHeader& header) {
    return ColorEntriesForDepth(header.bcBitCount);
}

uint16_t ColorTableBytes(const InfoHeader& header) {
    return uint16_t(CountColorEntries(header) * 4);
}

uint16_t ColorTableBytes(const CoreHeader& header) {
    return uint16_t(CountColorEntries(header) * 3);
}

uint32_t ImageRows(const InfoHeader& header) {
    // Negated in unsigned arithmetic, so that the most negative height has a value too.
    return header.biHeight < 0 ? 0u - uint32_t(header.biHeight) : uint32_t(header.biHeight);
}

bool IsTopDown(const InfoHeader& header) {
    return header.biHeight < 0;
}

bool RowStride(const InfoHeader& header, uint32_t* stride) {
    if (header.biWidth < 0) return false;
    uint64_t bits = uint64_t(header.biBitCount) * uint64_t(header.biWidth);
    uint64_t bytes = (bits + 31) / 32 * 4;
    if (bytes > 0xFFFFFFFFu) return false;
    *stride = uint32_t(bytes);
    return true;
}

bool PixelBytes(const InfoHeader& header, uint32_t* bytes) {
    uint32_t stride;
    if (!RowStride(header, &stride)) return false;
    uint64_t total = uint64_t(stride) * ImageRows(header);
    if (total > 0xFFFFFFFFu) return false;
    *bytes = uint32_t(total);
    return true;
}

bool ImageBlockBytes(const InfoHeader& header, uint32_t* bytes) {
    uint64_t total = uint64_t(INFO_HEADER_BYTES) + ColorTableBytes(header) + header.biSizeImage;
    if (total > 0xFFFFFFFFu) return false;
    *bytes = uint32_t(total);
    return true;
}

InfoHeader ConvertCoreHeader(const CoreHeader& core, uint16_t colorCount) {
    InfoHeader header{};
    header.biSize = INFO_HEADER_BYTES;
    header.biWidth = core.bcWidth;
    header.biHeight = core.bcHeight;
    header.biPlanes = core.bcPlanes;
    header.biBitCount = core.bcBitCount;
    header.biClrUsed = colorCount;
    header.biClrImportant = colorCount;
    return header;
}

bool HasRowsOfPixels(const InfoHeader& header) {
    return header.biCompression == COMPRESSION_NONE ||
           header.biCompression == COMPRESSION_BITFIELDS;
}

void FillInHeader(InfoHeader* header) {
    uint32_t bytes;
    if (PixelBytes(*header, &bytes) &&
        (header->biSizeImage == 0 || (HasRowsOfPixels(*header) && header->biSizeImage < bytes)))
        header->biSizeImage = bytes;
    // Only a zero count stands for the depth's own; any other keeps its value, whose low 16 bits
    // are the count (so 65536 names no colours at all).
    if (header->biClrUsed == 0) header->biClrUsed = ColorEntriesForDepth(header->biBitCount);
}

SplashResult CheckHeader(const InfoHeader& header) {
    uint32_t bytes;
    if (!PixelBytes(header, &bytes) || CountColorEntries(header) > MAX_COLOR_ENTRIES ||
        !ImageBlockBytes(header, &bytes))
        return SPLASH_SIZE_UNKNOWN;
    // Nothing is drawn from an image that has no palette: the palette step refuses it next.
    if (PaletteEntryCount(header) == 0) return SPLASH_OK;
    // The three colour masks are read from where the colour table lies.
    if (header.biCompression == COMPRESSION_BITFIELDS && ColorTableBytes(header) < 12)
        return SPLASH_LAYOUT_REFUSED;
    return SPLASH_OK;
}

bool BitmapCallDraws(const InfoHeader& header) {
    // An image without width or rows is taken (and shows nothing); one without planes is not.
    if (header.biPlanes == 0) return false;
    uint16_t depth = header.biBitCount;
    switch (header.biCompression) {
    case COMPRESSION_NONE:
        return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    case COMPRESSION_BITFIELDS:
        return depth == 16 || depth == 32;
    case COMPRESSION_RLE8:
        return depth == 8 && !IsTopDown(header);
    case COMPRESSION_RLE4:
        return depth == 4 && !IsTopDown(header);
    default:
        return false;
    }
}

bool HeaderCopyFromBytes(const uint8_t* block, uint32_t blockBytes, InfoHeader* header) {
    if (block == nullptr || blockBytes < INFO_HEADER_BYTES) return false;
    *header = DecodeInfoHeader(block);
    if (header->biSize == INFO_HEADER_BYTES) FillInHeader(header);
    return true;
}

SplashResult ReadHeaderLayout(const ImageReader& reader, HeaderLayout* layout) {
    uint8_t bytes[INFO_HEADER_BYTES];
    layout->imageStart = reader.tell(reader.context);
    if (reader.read(reader.context, bytes, FILE_HEADER_BYTES) != FILE_HEADER_BYTES)
        return SPLASH_HEADERS_SHORT;
    FileHeader file = DecodeFileHeader(bytes);
    bool fileHeader = file.bfType == BITMAP_FILE_TYPE;
    layout->bitsOffset = file.bfOffBits;
    if (!fileHeader) {
        layout->bitsOffset = 0;
        if (!reader.seek(reader.context, layout->imageStart)) return SPLASH_HEADERS_SHORT;
    }
    uint32_t headerStart = reader.tell(reader.context);
    if (reader.read(reader.context, bytes, INFO_HEADER_BYTES) != INFO_HEADER_BYTES)
        return SPLASH_HEADERS_SHORT;
    InfoHeader header = DecodeInfoHeader(bytes);
    layout->coreTable = header.biSize == CORE_HEADER_BYTES;
    if (layout->coreTable) {
        CoreHeader core = DecodeCoreHeader(bytes);
        layout->colorCount = CountColorEntries(core);
        header = ConvertCoreHeader(core, layout->colorCount);
        // The colour table starts right behind the 12-byte header.
        if (!reader.seek(reader.context, headerStart + CORE_HEADER_BYTES))
            return SPLASH_HEADERS_SHORT;
    } else if (header.biSize != INFO_HEADER_BYTES) {
        return fileHeader ? SPLASH_HEADER_SIZE : SPLASH_NOT_A_BITMAP;
    }
    FillInHeader(&header);
    layout->colorCount = CountColorEntries(header);
    layout->header = header;
    return CheckHeader(header);
}

void EncodeBlockHeader(const HeaderLayout& layout, uint8_t* bytes) {
    // Read back, by this code or the platform's calls, 0 is the depth's own count: where the
    // depth has one, a count whose 16 bits are 0 stays as it was (such an image has no palette
    // and is never drawn).
    InfoHeader header = layout.header;
    if (layout.colorCount != 0 || ColorEntriesForDepth(header.biBitCount) == 0)
        header.biClrUsed = layout.colorCount;
    EncodeInfoHeader(header, bytes);
}

bool ReadColorTable(const ImageReader& reader, const HeaderLayout& layout, uint8_t* table) {
    uint32_t count = layout.colorCount;
    bool complete = true;
    if (count > 0) {
        uint32_t bytes = (layout.coreTable ? 3 : 4) * count;
        complete = reader.read(reader.context, table, bytes) == bytes;
        // Core entries are widened from the last one down, so that none is overwritten before
        // it moves.
        for (uint32_t i = count; layout.coreTable && i-- > 0;) {
            uint8_t blue = table[3 * i], green = table[3 * i + 1], red = table[3 * i + 2];
            table[4 * i] = blue;
            table[4 * i + 1] = green;
            table[4 * i + 2] = red;
            table[4 * i + 3] = 0;
        }
    }
    if (layout.bitsOffset != 0) reader.seek(reader.context, layout.imageStart + layout.bitsOffset);
    return complete;
}

uint32_t ReadInChunks(const ImageReader& reader, uint8_t* destination, uint32_t count) {
    uint32_t remaining = count;
    while (remaining > READ_CHUNK_BYTES) {
        if (reader.read(reader.context, destination, READ_CHUNK_BYTES) != READ_CHUNK_BYTES)
            return 0;
        destination += READ_CHUNK_BYTES;
        remaining -= READ_CHUNK_BYTES;
    }
    return reader.read(reader.context, destination, remaining) == remaining ? count : 0;
}

uint16_t PaletteEntryCount(const InfoHeader& header) {
    uint16_t count = CountColorEntries(header);
    if (count == 0 && header.biBitCount == 24) return TRUE_COLOR_PALETTE_ENTRIES;
    return count;
}

void WritePaletteRecord(const InfoHeader& header, const uint8_t* table, uint16_t count,
                        uint8_t* record) {
    WriteLe16(record, PALETTE_VERSION);
    WriteLe16(record + 2, count);
    bool fixed = CountColorEntries(header) == 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = record + PALETTE_RECORD_HEADER_BYTES + 4 * i;
        if (fixed) {
            // 8 red levels changing fastest, then 8 green, then 4 blue.
            entry[0] = uint8_t(i % 8 * 32);
            entry[1] = uint8_t(i / 8 % 8 * 32);
            entry[2] = uint8_t(i / 64 * 64);
        } else {
            // The colour table holds blue, green, red.
            entry[0] = table[4 * i + 2];
            entry[1] = table[4 * i + 1];
            entry[2] = table[4 * i];
        }
    }
}

void WritePaletteIndexTable(uint8_t* table, uint16_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteLe16(table + 2 * i, uint16_t(i));
}
