// The root whose free space counts for a directory, and the free-space query that takes it.
#include "runtime/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RootCase {
    const char* path;
    const char* root; // null: no root
};

TEST(DiskRootOfPath, GivesTheDriveTheShareOrTheVolume) {
    const RootCase cases[] = {
        // A drive letter in either case, as written; the drive decides even without a '\'.
        {"C:\\TEMP\\", "C:\\"},
        {"c:\\temp", "c:\\"},
        {"C:", "C:\\"},
        {"c:TEMP\\", "c:\\"},
        {"Z:/tmp/", "Z:\\"},
        // A share: its server and share names, whatever follows.
        {"\\\\server\\share\\tmp\\", "\\\\server\\share\\"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\srv\\Share$\\a\\b\\c\\", "\\\\srv\\Share$\\"},
        {"//server/share/tmp/", "\\\\server\\share\\"},
        // The prefixed forms: a drive behind them, a share behind UNC, else a volume or device.
        {"\\\\?\\C:\\tmp\\", "C:\\"},
        {"\\\\?\\d:", "d:\\"},
        {"\\\\.\\C:\\tmp\\", "C:\\"},
        {"\\\\?\\UNC\\server\\share\\tmp\\", "\\\\server\\share\\"},
        {"\\\\?\\unc\\server\\share", "\\\\server\\share\\"},
        {"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\tmp\\",
         "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\"},
        {"\\\\.\\HarddiskVolume2\\tmp", "\\\\.\\HarddiskVolume2\\"},
        // No drive and no share: the current drive.
        {"\\TEMP\\", "\\"},
        {"TEMP\\", "\\"},
        {"", "\\"},
        {"1:\\tmp\\", "\\"},
        // A share needs both names.
        {"\\\\server", nullptr},
        {"\\\\server\\", nullptr},
        {"\\\\server\\\\tmp\\", nullptr},
        {"\\\\\\share\\", nullptr},
        {"\\\\", nullptr},
        {"\\\\?\\", nullptr},
        {"\\\\?\\UNC\\server\\", nullptr},
        {"\\\\?\\UNC", nullptr},
        {"\\\\.\\\\x", nullptr},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.path);
        char root[DISK_ROOT_SIZE];
        root[0] = 'x';
        EXPECT_EQ(DiskRootOfPath(c.path, root, sizeof root), c.root != nullptr);
        EXPECT_STREQ(root, c.root ? c.root : "");
    }
}

TEST(DiskRootOfPath, ARootThatDoesNotFitIsNone) {
    char root[16];
    EXPECT_TRUE(DiskRootOfPath("\\\\abc\\01234567\\x", root, sizeof root)); // 15 characters
    EXPECT_STREQ(root, "\\\\abc\\01234567\\");
    EXPECT_FALSE(DiskRootOfPath("\\\\abc\\012345678\\x", root, sizeof root));
    EXPECT_STREQ(root, "");
    EXPECT_FALSE(DiskRootOfPath("C:\\", root, 3));
    EXPECT_STREQ(root, "");
}

std::string lastRoot;
bool Answer(const char* root, DiskGeometry* geometry) {
    lastRoot = root;
    *geometry = {8, 512, 1000, 2000};
    return true;
}
bool Refuse(const char* root, DiskGeometry*) {
    lastRoot = root;
    return false;
}

TEST(FreeSpace, AsksForTheRootItIsGiven) {
    PlatformSetDiskGeometryHook(Answer);
    const RootCase cases[] = {
        {"c:\\", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"\\", "\\"},
        {"\\\\?\\Volume{x}\\", "\\\\?\\Volume{x}\\"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.path);
        uint32_t free = 0;
        EXPECT_EQ(EGetDiskFreeOfRoot(&free, c.path), 0u);
        EXPECT_EQ(free, 4096000u);
        EXPECT_EQ(lastRoot, c.root);
    }
    uint32_t free = 0;
    EXPECT_EQ(EGetDiskFree(&free, 'e'), 0u); // the letter form builds the drive's root
    EXPECT_EQ(lastRoot, "E:\\");
    PlatformSetDiskGeometryHook(Refuse);
    free = 7;
    EXPECT_EQ(EGetDiskFreeOfRoot(&free, "\\\\server\\share\\"), 1u);
    EXPECT_EQ(free, 7u); // nothing stored
    PlatformSetDiskGeometryHook(nullptr);
}

} // namespace
