// ShowSplash over the posix layer: the loads that succeed, and the fatal messages of those that
// do not, with their exact text and exit status 1.
#include "splash/splash.h"
#include "tests/native/splash/bitmap_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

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
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-splash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const std::string& file : written) unlink(file.c_str());
        rmdir(dir.c_str());
    }
    std::string Write(const std::string& name, const TestBitmap& picture) {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(bitmap_writer::SaveFile(path, bitmap_writer::WriteBitmap(picture)));
        written.push_back(path);
        return path;
    }
    static std::string Fatal(const std::string& text) {
        return "^Ostrel Error\n" + EscapeRegex(text) + "\n$";
    }
    std::string dir;
    std::vector<std::string> written;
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
    const std::pair<const char*, TestBitmap> cases[] = {
        {"core8.bmp", Indexed(8, 12)}, {"true.bmp", Indexed(24)}, {"tabled.bmp", tabled},
        {"one.bmp", Indexed(1)},       {"bare.bmp", bare},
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
    std::string path = dir + "/absent.bmp";
    EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                Fatal("Can't open file '" + path + "'"));
}

TEST_F(SplashLoad, DeepImagesWithoutATableHaveNoPalette) {
    for (uint16_t depth : {16, 32}) {
        std::string path = Write("deep" + std::to_string(depth) + ".bmp", Indexed(depth));
        EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                    Fatal("CreatePalette() Failed"))
            << depth;
    }
}

TEST_F(SplashLoad, UnknownHeadersAndBadSizesAreNotLegitimate) {
    TestBitmap wide = Indexed(8);
    wide.width = 0x7FFFFFF0;
    TestBitmap tall = Indexed(24);
    tall.width = 40000;
    tall.height = 40000;
    TestBitmap shortBits = Indexed(8);
    shortBits.sizeImage = 4;
    TestBitmap tooManyColors = Indexed(8);
    tooManyColors.clrUsed = 0x10001;
    TestBitmap rleTooBig = Indexed(8);
    rleTooBig.compression = 1;
    rleTooBig.sizeImage = 0xFFFFFF00;
    TestBitmap negativeWidth = Indexed(8);
    negativeWidth.width = -6;
    const std::pair<const char*, TestBitmap> cases[] = {
        {"v4.bmp", Indexed(8, 108)}, {"v5.bmp", Indexed(8, 124)},     {"wide.bmp", wide},
        {"tall.bmp", tall},          {"short.bmp", shortBits},        {"colors.bmp", tooManyColors},
        {"rle.bmp", rleTooBig},      {"negative.bmp", negativeWidth},
    };
    for (const auto& [name, picture] : cases) {
        std::string path = Write(name, picture);
        EXPECT_EXIT(ShowSplash(path.c_str(), nullptr), ::testing::ExitedWithCode(1),
                    Fatal(path + " is not a Legitimate DIB File!"))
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
