// The splash judge over a table of small bitmaps: each way the loader refuses one, with the same
// result the load itself gives, and the files it shows.
#include "splash/judge.h"
#include "splash/splash.h"
#include "tests/native/splash/bitmap_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using bitmap_writer::TestBitmap;

namespace {

TestBitmap Picture(uint16_t bitCount, int32_t width = 6, int32_t height = 5) {
    TestBitmap picture;
    picture.bitCount = bitCount;
    picture.width = width;
    picture.height = height;
    if (bitCount <= 8) picture.colors.assign(1u << bitCount, 0x336699);
    int32_t rows = height < 0 ? -height : height;
    picture.pixels.assign(bitmap_writer::Stride(width, bitCount) * uint32_t(rows), 0x11);
    return picture;
}

TestBitmap With(TestBitmap picture, const std::function<void(TestBitmap&)>& change) {
    change(picture);
    return picture;
}

// A run-length image: each row one run of width pixels of colour 1, then the end of the bitmap.
TestBitmap RunLength(uint16_t bitCount, int32_t width, int32_t height) {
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

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

std::vector<Case> Cases() {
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
        {"24-bit naming 65536 colours",
         WriteBitmap(With(Picture(24), [](TestBitmap& p) { p.clrUsed = 0x10000; })), SPLASH_OK},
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
        {"RLE8 top-down",
         WriteBitmap(With(RunLength(8, 6, 5), [](TestBitmap& p) { p.height = -5; })),
         SPLASH_LAYOUT_REFUSED},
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
        {"no width", WriteBitmap(With(Picture(8), [](TestBitmap& p) { p.width = 0; })),
         SPLASH_BITMAP_REFUSED},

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

TEST(SplashJudge, TellsWhyTheLoaderWouldNotShowABitmap) {
    for (const Case& c : Cases()) {
        EXPECT_EQ(JudgeSplashBitmap(c.bytes.data(), uint32_t(c.bytes.size())), c.result) << c.what;
    }
}

// A file of size bytes: head, then zeros.
struct SparseFile {
    std::vector<uint8_t> head;
    uint32_t size;
    uint32_t position;
};
uint32_t ReadSparse(void* context, void* buffer, uint32_t count) {
    SparseFile* file = static_cast<SparseFile*>(context);
    uint32_t left = file->position < file->size ? file->size - file->position : 0;
    uint32_t done = count < left ? count : left;
    for (uint32_t i = 0; i < done; ++i) {
        uint32_t at = file->position + i;
        static_cast<uint8_t*>(buffer)[i] = at < file->head.size() ? file->head[at] : 0;
    }
    file->position += done;
    return done;
}
bool SeekSparse(void* context, uint32_t position) {
    static_cast<SparseFile*>(context)->position = position;
    return true;
}
uint32_t TellSparse(void* context) {
    return static_cast<SparseFile*>(context)->position;
}

// The judge reads through any reader, from where the bitmap starts: here one inside a larger
// file, as a record inside a setup is.
TEST(SplashJudge, ReadsFromWhereTheReaderStands) {
    std::vector<uint8_t> bitmap = bitmap_writer::WriteBitmap(Picture(8));
    SparseFile file{std::vector<uint8_t>(1000 + bitmap.size(), 0x5A), 0, 1000};
    std::copy(bitmap.begin(), bitmap.end(), file.head.begin() + 1000);
    file.size = uint32_t(file.head.size());
    ImageReader reader{&file, ReadSparse, SeekSparse, TellSparse};
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_OK);
    file.size -= 1;
    file.position = 1000;
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_FILE_SHORT);
    file.position = 0; // not a bitmap from there
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_NOT_A_BITMAP);
}

// Rows too many for one block are drawn in bands from the file: they must be there.
TEST(SplashJudge, AnImageTooLargeForOneBlockIsJudgedByItsRows) {
    TestBitmap picture = Picture(8, 8192, 8200); // 8192 x 8200 bytes of rows, past the limit
    picture.pixels.clear();
    SparseFile file{bitmap_writer::WriteBitmap(picture), 0, 0};
    uint32_t bitsOffset = uint32_t(file.head.size());
    file.size = bitsOffset + 8192u * 8200u;
    ASSERT_GT(file.size, JUDGE_BLOCK_LIMIT);
    ImageReader reader{&file, ReadSparse, SeekSparse, TellSparse};
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_OK);
    file.size -= 1;
    file.position = 0;
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_FILE_SHORT);
    // ...and drawable by the band call.
    picture.compression = 4;
    file.head = bitmap_writer::WriteBitmap(picture);
    file.size = bitsOffset + 8192u * 8200u;
    file.position = 0;
    EXPECT_EQ(JudgeSplashBitmap(reader), SPLASH_RLE_NOT_LOADED) << "compressed: no bands";
}

std::string EscapeRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The loader's box for each refusal: the judge's answer is the load's own.
std::string LoaderText(SplashResult result, const std::string& path) {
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

TEST(SplashJudge, AgreesWithTheLoadItself) {
    char pattern[] = "/tmp/ostrel-judge-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/flash.bmp";
    for (const Case& c : Cases()) {
        // Blocks past the judge's limit are not refused here: the posix load has no such limit.
        if (c.result == SPLASH_RLE_NOT_LOADED) continue;
        ASSERT_TRUE(bitmap_writer::SaveFile(path, c.bytes));
        if (c.result == SPLASH_OK || c.result == SPLASH_FILE_SHORT) {
            EXPECT_EXIT(
                {
                    ShowSplash(path.c_str(), nullptr);
                    fprintf(stderr, "shown");
                    exit(0);
                },
                ::testing::ExitedWithCode(0), "^shown$")
                << c.what;
        } else {
            EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                        "^Ostrel Error\n" + EscapeRegex(LoaderText(c.result, path)) + "\n$")
                << c.what;
        }
    }
    unlink(path.c_str());
    rmdir(pattern);
}

} // namespace
