// libFuzzer target: the splash's bitmap parsing and its decisions on sizes, as the splash window
// uses them. An input is a "flash.bmp". The header block, the palette, the image block with its
// pixels, the placement on a few screens and every band plan are worked through in blocks of
// exactly the size the window code allocates, so that ASan sees any access outside them.
#include "splash/dib.h"
#include "splash/judge.h"
#include "splash/layout.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>

using fuzz::Bytes;
using fuzz::Finding;

namespace {

// Blocks above this are treated as an allocation that failed, as GlobalAlloc would.
constexpr uint32_t LARGEST_BLOCK = 1u << 20;

volatile uint32_t readSink;

void CheckPlacement(const InfoHeader& header) {
    const int32_t screens[][2] = {{640, 480}, {1024, 768}, {1, 1}, {3840, 2160}};
    for (const auto& screen : screens) {
        SplashPlacement place = PlaceSplash(header, screen[0], screen[1]);
        if (place.width < 0 || place.height < 0 || place.left < 0 || place.top < 0 ||
            place.left + place.width > screen[0] || place.top + place.height > screen[1])
            Finding("the splash does not fit the screen " + std::to_string(screen[0]) + "x" +
                    std::to_string(screen[1]));
    }
}

// Every band height the window may try, each walked to the end: bands inside the image, in file
// order, covering every row once, each no larger than the image's own pixel bytes.
void CheckBandPlans(const InfoHeader& header) {
    uint32_t stride = 0, pixelBytes = 0;
    if (!RowStride(header, &stride) || !PixelBytes(header, &pixelBytes)) return;
    const int32_t height = int32_t(ImageRows(header) & 0xFFFF);
    int tries = 0;
    for (int32_t bandRows = height; bandRows != 0; bandRows = NextBandHeight(bandRows)) {
        if (++tries > 0x10000 || bandRows < 0 || bandRows > height)
            Finding("band heights run away: " + std::to_string(bandRows));
        if (uint64_t(bandRows) * stride > pixelBytes)
            Finding("a band buffer is larger than the image's pixels");
        BandWalk walk{height, bandRows, IsTopDown(header), 0};
        int32_t top = 0, rows = 0, covered = 0;
        int32_t expectedTop = IsTopDown(header) ? 0 : height;
        while (NextBand(&walk, &top, &rows)) {
            if (rows <= 0 || rows > bandRows || top < 0 || top + rows > height)
                Finding("a band outside the image");
            if (IsTopDown(header) ? top != expectedTop : top + rows != expectedTop)
                Finding("bands out of the file's order");
            expectedTop = IsTopDown(header) ? top + rows : top;
            covered += rows;
        }
        if (covered != height) Finding("the bands do not cover the image");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    MemoryImage image{data, uint32_t(size), 0};
    ImageReader reader = MemoryImageReader(&image);
    HeaderLayout layout;
    if (ReadHeaderLayout(reader, &layout) != SPLASH_OK) return 0;

    // The header block: the header and the colour table, as the window code allocates it.
    Bytes headerBlock(INFO_HEADER_BYTES + 4 * uint32_t(layout.colorCount));
    EncodeBlockHeader(layout, headerBlock.data());
    ReadColorTable(reader, layout, headerBlock.data() + INFO_HEADER_BYTES);
    InfoHeader header;
    if (!HeaderCopyFromBytes(headerBlock.data(), uint32_t(headerBlock.size()), &header))
        Finding("the header block cannot be read back");
    uint8_t* table = headerBlock.data() + INFO_HEADER_BYTES;
    uint32_t colorSum = 0;
    // The loader's own load sequence over the same bytes, as the packer judges a splash.
    colorSum += uint32_t(JudgeSplashBitmap(data, uint32_t(size)));
    const uint32_t bitsOffset = image.position;
    if (header.biBitCount != 24) WritePaletteIndexTable(table, CountColorEntries(header));

    // The image block: header, colour table and biSizeImage bytes of pixels.
    uint32_t blockBytes = 0;
    if (ImageBlockBytes(header, &blockBytes) && blockBytes <= LARGEST_BLOCK) {
        const uint32_t tableEnd = INFO_HEADER_BYTES + ColorTableBytes(header);
        if (tableEnd > blockBytes) Finding("the colour table does not fit the image block");
        Bytes imageBlock(blockBytes);
        memcpy(imageBlock.data(), headerBlock.data(),
               std::min(headerBlock.size(), imageBlock.size()));
        uint8_t* bits = imageBlock.data() + tableEnd;
        ReadInChunks(reader, bits, header.biSizeImage);
        // Drawing rows of pixels reads stride x rows bytes of the block.
        uint32_t pixelBytes = 0;
        if (header.biCompression == COMPRESSION_NONE && PixelBytes(header, &pixelBytes)) {
            if (uint64_t(tableEnd) + pixelBytes > imageBlock.size())
                Finding("drawing would read past the image block");
            for (uint32_t i = 0; i < pixelBytes; i += 4096) colorSum += bits[i];
        }
    }
    image.position = bitsOffset;

    CheckPlacement(header);
    CheckBandPlans(header);
    readSink = colorSum; // keeps the reads
    return 0;
}
