// Small bitmaps with the judge's answer for each, shared by the native judge test and the Win32
// test that holds the answers against the real loader.
#pragma once

#include "splash/judge.h"
#include "tests/native/splash/bitmap_writer.h"

#include <functional>
#include <string>
#include <vector>

namespace judge_cases {

using bitmap_writer::TestBitmap;

inline TestBitmap Picture(uint16_t bitCount, int32_t width = 6, int32_t height = 5) {
    TestBitmap picture;
    picture.bitCount = bitCount;
    picture.width = width;
    picture.height = height;
    if (bitCount <= 8) picture.colors.assign(1u << bitCount, 0x336699);
    int32_t rows = height < 0 ? -height : height;
    picture.pixels.assign(bitmap_writer::Stride(width, bitCount) * uint32_t(rows), 0x11);
    return picture;
}

inline TestBitmap With(TestBitmap picture, const std::function<void(TestBitmap&)>& change) {
    change(picture);
    return picture;
}

// A run-length image: each row one run of width pixels of colour 1, then the end of the bitmap.
inline TestBitmap RunLength(uint16_t bitCount, int32_t width, int32_t height) {
    TestBitmap picture = Picture(bitCount, width, height);
    picture.compression = bitCount == 8 ? 1 : 2;
    picture.pixels.clear();
    for (int32_t row = 0; row < height; ++row)
        picture.pixels.insert(picture.pixels.end(), {uint8_t(width), 1, 0, 0});
    picture.pixels.insert(picture.pixels.end(), {0, 1});
    picture.sizeImage = uint32_t(picture.pixels.size());
    return picture;
}

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    SplashResult result;
};

// biPlanes of a file with a file header and an info header.
inline std::vector<uint8_t> Planes(std::vector<uint8_t> bytes, uint16_t planes) {
    bytes[14 + 12] = uint8_t(planes);
    bytes[14 + 13] = uint8_t(planes >> 8);
    return bytes;
}

inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

inline std::vector<Case> Cases() {
    using bitmap_writer::WriteBitmap;
    std::vector<uint8_t> eight = WriteBitmap(Picture(8));
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(200, 0);
    TestBitmap unpadded = Picture(8, 101, 10);
    unpadded.sizeImage = 1010;
    return {
        {"8-bit", eight, SPLASH_OK},
        {"1-bit", WriteBitmap(Picture(1)), SPLASH_OK},
        {"4-bit", WriteBitmap(Picture(4)), SPLASH_OK},
        {"24-bit", WriteBitmap(Picture(24)), SPLASH_OK},
        {"8-bit top-down", WriteBitmap(Picture(8, 6, -5)), SPLASH_OK},
        {"core header", WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.headerSize = 12; })),
         SPLASH_OK},
        {"no file header",
         WriteBitmap(With(Picture(4), [](TestBitmap& p) { p.fileHeader = false; })), SPLASH_OK},
        {"RLE8", WriteBitmap(RunLength(8, 6, 5)), SPLASH_OK},
        {"RLE4", WriteBitmap(RunLength(4, 6, 5)), SPLASH_OK},
        {"biSizeImage without the row padding", WriteBitmap(unpadded), SPLASH_OK},
        // Nothing to see, but nothing refused either.
        {"no width", WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.width = 0; })), SPLASH_OK},
        {"no rows", WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.height = 0; })), SPLASH_OK},
        {"two planes", Planes(WriteBitmap(Picture(8)), 2), SPLASH_OK},
        {"24-bit naming 65536 colours",
         WriteBitmap(With(Picture(24), [](TestBitmap& p) { p.clrUsed = 0x10000; })), SPLASH_OK},
        {"8-bit naming 65536 + 16 colours: 16",
         WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.clrUsed = 0x10010; })), SPLASH_OK},
        {"16-bit bit fields with masks in a table",
         WriteBitmap(With(Picture(16),
                          [](TestBitmap& p) {
                              p.compression = 3;
                              p.clrUsed = 3;
                              p.colors = {0xF800, 0x07E0, 0x001F};
                          })),
         SPLASH_OK},

        {"empty", {}, SPLASH_HEADERS_SHORT},
        {"inside the file header", Cut(eight, 10), SPLASH_HEADERS_SHORT},
        {"inside the info header", Cut(eight, 30), SPLASH_HEADERS_SHORT},
        {"a PNG", png, SPLASH_NOT_A_BITMAP},
        {"V4 header (108 bytes)",
         WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.headerSize = 108; })),
         SPLASH_HEADER_SIZE},
        {"V5 header (124 bytes)",
         WriteBitmap(With(Picture(24), [](TestBitmap& p) { p.headerSize = 124; })),
         SPLASH_HEADER_SIZE},
        {"stride x rows past 32 bits",
         WriteBitmap(With(Picture(8),
                          [](TestBitmap& p) {
                              p.width = 0x10000;
                              p.height = 0x10001;
                          })),
         SPLASH_SIZE_UNKNOWN},
        {"negative width", WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.width = -6; })),
         SPLASH_SIZE_UNKNOWN},
        {"colour table past 16-bit bytes",
         WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.clrUsed = 0x4000; })),
         SPLASH_SIZE_UNKNOWN},
        {"bit fields without room for masks",
         WriteBitmap(With(Picture(16),
                          [](TestBitmap& p) {
                              p.compression = 3;
                              p.clrUsed = 1;
                              p.colors = {0xF800};
                          })),
         SPLASH_LAYOUT_REFUSED},
        {"bit fields with two entries, no room for masks",
         WriteBitmap(With(Picture(32),
                          [](TestBitmap& p) {
                              p.compression = 3;
                              p.clrUsed = 2;
                              p.colors = {0xFF0000, 0x00FF00};
                          })),
         SPLASH_LAYOUT_REFUSED},
        // Run-length data has no top-down form: the device bitmap is refused.
        {"RLE8 top-down",
         WriteBitmap(With(RunLength(8, 6, 5), [](TestBitmap& p) { p.height = -5; })),
         SPLASH_BITMAP_REFUSED},
        {"RLE4 top-down",
         WriteBitmap(With(RunLength(4, 6, 5), [](TestBitmap& p) { p.height = -5; })),
         SPLASH_BITMAP_REFUSED},
        // 65536 in a 16-bit count is no colours at all.
        {"8-bit naming 65536 colours",
         WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.clrUsed = 0x10000; })),
         SPLASH_NO_PALETTE},
        {"16-bit", WriteBitmap(Picture(16)), SPLASH_NO_PALETTE},
        {"32-bit", WriteBitmap(Picture(32)), SPLASH_NO_PALETTE},
        {"16-bit bit fields",
         WriteBitmap(With(Picture(16), [](TestBitmap& p) { p.compression = 3; })),
         SPLASH_NO_PALETTE},
        {"32-bit bit fields",
         WriteBitmap(With(Picture(32), [](TestBitmap& p) { p.compression = 3; })),
         SPLASH_NO_PALETTE},
        {"2-bit without a table", WriteBitmap(Picture(2)), SPLASH_NO_PALETTE},
        {"RLE8 of a 24-bit image",
         WriteBitmap(With(RunLength(8, 6, 5), [](TestBitmap& p) { p.bitCount = 24; })),
         SPLASH_BITMAP_REFUSED},
        {"RLE4 of an 8-bit image",
         WriteBitmap(With(RunLength(4, 6, 5),
                          [](TestBitmap& p) {
                              p.bitCount = 8;
                              p.colors.assign(256, 0);
                          })),
         SPLASH_BITMAP_REFUSED},
        {"JPEG inside",
         WriteBitmap(With(Picture(8),
                          [](TestBitmap& p) {
                              p.compression = 4;
                              p.sizeImage = uint32_t(p.pixels.size());
                          })),
         SPLASH_BITMAP_REFUSED},
        {"2-bit with a table", WriteBitmap(With(Picture(2), [](TestBitmap& p) { p.clrUsed = 4; })),
         SPLASH_BITMAP_REFUSED},
        {"no planes", Planes(WriteBitmap(Picture(8)), 0), SPLASH_BITMAP_REFUSED},

        {"pixels cut short", Cut(eight, eight.size() - 1), SPLASH_FILE_SHORT},
        {"colour table cut short", Cut(eight, 14 + 40 + 100), SPLASH_FILE_SHORT},
        {"unpadded size and rows really missing", Cut(WriteBitmap(unpadded), 14 + 40 + 1024 + 1010),
         SPLASH_FILE_SHORT},
        {"bits offset past the end",
         WriteBitmap(With(Picture(8),
                          [](TestBitmap& p) {
                              p.gapBeforeBits = 0;
                              p.pixels.clear();
                          })),
         SPLASH_FILE_SHORT},
        {"RLE data cut short", Cut(WriteBitmap(RunLength(8, 6, 5)), 14 + 40 + 1024 + 10),
         SPLASH_FILE_SHORT},
        {"run-length data too large for one block",
         WriteBitmap(
             With(RunLength(8, 6, 5), [](TestBitmap& p) { p.sizeImage = JUDGE_BLOCK_LIMIT; })),
         SPLASH_RLE_NOT_LOADED},
    };
}

inline std::string EscapeRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The loader's box for each refusal in the table.
inline std::string LoaderText(SplashResult result, const std::string& path) {
    switch (result) {
    case SPLASH_NO_PALETTE:
        return "CreatePalette() Failed";
    case SPLASH_RLE_NOT_LOADED:
        return "Could not load RLE!";
    case SPLASH_BITMAP_REFUSED:
        return "Could not create bitmap!";
    default:
        return path + " is not a Legitimate DIB File!";
    }
}

} // namespace judge_cases
