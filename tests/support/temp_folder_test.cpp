// TempFolder on both targets: a fresh folder under the system's temporary directory, gone with
// its contents at the end, and the same folder in a death test's child, which leaves it alone.
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

TEST(TempFolder, IsFreshEachTimeAndGoesWithItsContents) {
    std::string first, second;
    {
        TempFolder one("support");
        TempFolder two("support");
        first = one.path();
        second = two.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(fs::path(first).parent_path(), (fs::temp_directory_path() / "x").parent_path());
        EXPECT_TRUE(fs::is_empty(first));
        fs::create_directory(fs::path(first) / "inner");
        std::ofstream(one.File("inner/file.bin"), std::ios::binary) << "contents";
        EXPECT_EQ(fs::file_size(one.File("inner/file.bin")), 8u);
        EXPECT_EQ(fs::path(one.File("a.bin")), fs::path(first) / "a.bin");
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(TempFolder, ADeathTestChildSharesItAndLeavesItAlone) {
    auto folder = std::make_unique<TempFolder>("support");
    const std::string path = folder->path();
    std::string whole = "^";
    whole.append(Literal(path)).append("$");
    EXPECT_EXIT(
        {
            fprintf(stderr, "%s", folder->path().c_str());
            folder.reset();
            exit(fs::is_directory(path) ? 0 : 2);
        },
        testing::ExitedWithCode(0), whole);
    EXPECT_TRUE(fs::is_directory(path));
    folder.reset();
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
