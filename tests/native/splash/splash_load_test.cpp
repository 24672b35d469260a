// ShowSplash over the posix layer: the loads that succeed, and the fatal messages of those that
// do not, with their exact text and exit status 1.
#include "splash/splash.h"
#include "tests/native/splash/bitmap_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

using bitmap_writer::TestBitmap;

namespace {

std::string EscapeRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

class SplashLoad : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const TestBitmap& picture) {
        std::string path = folder.File(name);
        EXPECT_TRUE(bitmap_writer::SaveFile(path, bitmap_writer::WriteBitmap(picture)));
        return path;
    }
    static std::string Fatal(const std::string& text) {
        return "^Ostrel Error\n" + EscapeRegex(text) + "\n$";
    }
    TempFolder folder{"splash"};
};

TestBitmap Indexed(uint16_t bitCount, uint32_t headerSize = 40) {
    TestBitmap picture;
    picture.headerSize = headerSize;
    picture.bitCount = bitCount;
    picture.width = 6;
    picture.height = 5;
    picture.colors.assign(bitCount <= 8 ? 1u << bitCount : 0, 0x336699);
    picture.pixels.assign(bitmap_writer::Stride(6, bitCount) * 5, 0);
    return picture;
}

TEST_F(SplashLoad, ReadableBitmapsLoadAndClose) {
    TestBitmap tabled = Indexed(24);
    tabled.clrUsed = 2;
    tabled.colors = {0xFF0000, 0x00FF00};
    TestBitmap bare = Indexed(4);
    bare.fileHeader = false;
    // biSizeImage without the row padding (101 pixels of 8 bits: 104-byte rows).
    TestBitmap unpadded = Indexed(8);
    unpadded.width = 101;
    unpadded.height = 10;
    unpadded.sizeImage = 1010;
    unpadded.pixels.assign(1040, 1);
    TestBitmap shortSize = Indexed(8);
    shortSize.sizeImage = 4;
    // 65536 colours are none in 16 bits: the fixed palette; 65537 are one.
    TestBitmap manyColors = Indexed(24);
    manyColors.clrUsed = 0x10000;
    TestBitmap wrappedColors = Indexed(8);
    wrappedColors.clrUsed = 0x10001;
    wrappedColors.colors = {0x102030};
    TestBitmap deepTabled = Indexed(16);
    deepTabled.clrUsed = 3;
    deepTabled.compression = 3;
    deepTabled.colors = {0xF800, 0x07E0, 0x001F}; // 5-6-5 masks where the table lies
    const std::pair<const char*, TestBitmap> cases[] = {
        {"core8.bmp", Indexed(8, 12)},
        {"true.bmp", Indexed(24)},
        {"tabled.bmp", tabled},
        {"one.bmp", Indexed(1)},
        {"bare.bmp", bare},
        {"unpadded.bmp", unpadded},
        {"shortsize.bmp", shortSize},
        {"manycolors.bmp", manyColors},
        {"wrapped.bmp", wrappedColors},
        {"deep16masks.bmp", deepTabled},
    };
    for (const auto& [name, picture] : cases) {
        std::string path = Write(name, picture);
        EXPECT_EXIT(
            {
                ShowSplash(path.c_str(), nullptr);
                CloseSplash();
                CloseSplash();
                fprintf(stderr, "loaded");
                exit(0);
            },
            ::testing::ExitedWithCode(0), "^loaded$")
            << name;
    }
}

TEST_F(SplashLoad, CloseWithoutShowDoesNothing) {
    EXPECT_EXIT(
        {
            CloseSplash();
            fprintf(stderr, "still here");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^still here$");
}

TEST_F(SplashLoad, MissingFileCannotBeOpened) {
    std::string path = folder.File("absent.bmp");
    EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                Fatal("Can't open file '" + path + "'"));
}

// 16- and 32-bit images without a colour table, bit fields among them (the usual form of such
// files), even where their masks would have no room.
TEST_F(SplashLoad, DeepImagesWithoutATableHaveNoPalette) {
    for (uint16_t depth : {16, 32}) {
        for (uint32_t compression : {0u, 3u}) {
            TestBitmap picture = Indexed(depth);
            picture.compression = compression;
            std::string name =
                "deep" + std::to_string(depth) + "-" + std::to_string(compression) + ".bmp";
            std::string path = Write(name, picture);
            EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                        Fatal("CreatePalette() Failed"))
                << name;
        }
    }
    // Only a size that cannot be computed comes first.
    TestBitmap huge = Indexed(32);
    huge.compression = 3;
    huge.width = 0x10000;
    huge.height = 0x10000;
    std::string path = Write("deephuge.bmp", huge);
    EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                Fatal(path + " is not a Legitimate DIB File!"));
}

TEST_F(SplashLoad, UnknownHeadersAndBadSizesAreNotLegitimate) {
    TestBitmap wide = Indexed(8);
    wide.width = 0x7FFFFFF0;
    TestBitmap tall = Indexed(24);
    tall.width = 40000;
    tall.height = 40000;
    TestBitmap tooManyColors = Indexed(8);
    tooManyColors.clrUsed = 0x4000;
    TestBitmap rleTooBig = Indexed(8);
    rleTooBig.compression = 1;
    rleTooBig.sizeImage = 0xFFFFFF00;
    TestBitmap negativeWidth = Indexed(8);
    negativeWidth.width = -6;
    TestBitmap masksMissing = Indexed(16);
    masksMissing.compression = 3;
    masksMissing.clrUsed = 2;
    masksMissing.colors = {0xF800, 0x07E0};
    const std::pair<const char*, TestBitmap> cases[] = {
        {"v4.bmp", Indexed(8, 108)},
        {"v5.bmp", Indexed(8, 124)},
        {"wide.bmp", wide},
        {"tall.bmp", tall},
        {"colors.bmp", tooManyColors},
        {"rle.bmp", rleTooBig},
        {"negative.bmp", negativeWidth},
        {"masks.bmp", masksMissing},
    };
    for (const auto& [name, picture] : cases) {
        std::string path = Write(name, picture);
        EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                    Fatal(path + " is not a Legitimate DIB File!"))
            << name;
    }
}

// What the platform's bitmap call does not take fails where the device bitmap is made.
TEST_F(SplashLoad, FormatsTheBitmapCallRefusesCannotBeDrawn) {
    TestBitmap rle24 = Indexed(24);
    rle24.compression = 1;
    rle24.sizeImage = 8;
    TestBitmap rle4on8 = Indexed(8);
    rle4on8.compression = 2;
    rle4on8.sizeImage = 8;
    TestBitmap jpeg = Indexed(8);
    jpeg.compression = 4;
    jpeg.sizeImage = 8;
    TestBitmap twoBits = Indexed(2);
    twoBits.clrUsed = 4;
    twoBits.colors = {0, 0x404040, 0x808080, 0xFFFFFF};
    const std::pair<const char*, TestBitmap> cases[] = {
        {"rle24.bmp", rle24}, {"rle4on8.bmp", rle4on8}, {"jpeg.bmp", jpeg}, {"two.bmp", twoBits}};
    for (const auto& [name, picture] : cases) {
        std::string path = Write(name, picture);
        EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                    Fatal("Could not create bitmap!"))
            << name;
    }
}

TEST_F(SplashLoad, TopDownBitmapsLoad) {
    TestBitmap picture = Indexed(8);
    picture.height = -5;
    std::string path = Write("topdown.bmp", picture);
    EXPECT_EXIT(
        {
            ShowSplash(path.c_str(), nullptr);
            fprintf(stderr, "loaded");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^loaded$");
}

} // namespace
