// The splash judge over a table of small bitmaps: each way the loader refuses one, with the same
// result the load itself gives, and the files it shows.
#include "splash/judge.h"
#include "splash/splash.h"
#include "tests/native/splash/bitmap_writer.h"
#include "tests/native/splash/judge_cases.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using bitmap_writer::TestBitmap;
using judge_cases::Case;
using judge_cases::Cases;
using judge_cases::Picture;

namespace {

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

TEST(SplashJudge, AgreesWithTheLoadItself) {
    TempFolder folder("judge");
    std::string path = folder.File("flash.bmp");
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
                        "^Ostrel Error\n" +
                            judge_cases::EscapeRegex(judge_cases::LoaderText(c.result, path)) +
                            "\n$")
                << c.what;
        }
    }
}

} // namespace
