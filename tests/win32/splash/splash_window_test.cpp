// The real splash window under Wine: bitmaps of each depth shown centred and read back from the
// screen, the palette and paint messages, the band path, keys and scrolling, the clipboard
// formats, closing, and the load failures' messages.
#include "platform/platform.h"
#include "runtime/fatal.h"
#include "splash/splash.h"
#include "splash/win32/splash_image.h"
#include "splash/win32/splash_viewer.h"
#include "splash/win32/splash_window.h"
#include "tests/native/splash/bitmap_writer.h"
#include "tests/native/splash/judge_cases.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using bitmap_writer::TestBitmap;

namespace {

std::string testDir;

// Joins texts without operator+, on which GCC 12 warns falsely for short literals.
std::string Concat(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) joined.append(part.data(), part.size());
    return joined;
}

// The four quadrants of every test image, in 0xRRGGBB.
const uint32_t QUADRANT_COLORS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

uint32_t QuadrantOf(int32_t x, int32_t y, int32_t width, int32_t height) {
    return uint32_t(x >= width / 2) + 2 * uint32_t(y >= height / 2);
}

// An image whose quadrants show QUADRANT_COLORS (1-bit images: red and blue, by column half
// crossed with row half).
TestBitmap QuadrantImage(uint16_t bitCount, int32_t width, int32_t height) {
    TestBitmap picture;
    picture.bitCount = bitCount;
    picture.width = width;
    picture.height = height;
    if (bitCount == 24) {
        picture.pixels = bitmap_writer::TrueColorPixels(width, height, [&](int32_t x, int32_t y) {
            return QUADRANT_COLORS[QuadrantOf(x, y, width, height)];
        });
        return picture;
    }
    uint32_t entries = 1u << bitCount;
    for (uint32_t i = 0; i < entries; ++i)
        picture.colors.push_back(i < 4 ? QUADRANT_COLORS[i] : 0x808080);
    if (bitCount == 1) picture.colors = {QUADRANT_COLORS[0], QUADRANT_COLORS[2]};
    picture.pixels =
        bitmap_writer::IndexedPixels(width, height, bitCount, [&](int32_t x, int32_t y) {
            uint32_t quadrant = QuadrantOf(x, y, width, height);
            return bitCount == 1 ? ((quadrant & 1) ^ (quadrant >> 1)) : quadrant;
        });
    return picture;
}

// The same picture stored top row first, with a negative height.
TestBitmap TopDown(const TestBitmap& upright) {
    TestBitmap picture = upright;
    uint32_t stride = bitmap_writer::Stride(upright.width, upright.bitCount);
    picture.height = -upright.height;
    picture.pixels.clear();
    for (int32_t row = upright.height - 1; row >= 0; --row)
        picture.pixels.insert(picture.pixels.end(), upright.pixels.begin() + row * stride,
                              upright.pixels.begin() + (row + 1) * stride);
    return picture;
}

uint32_t ExpectedColor(const TestBitmap& picture, int32_t x, int32_t y) {
    int32_t rows = picture.height < 0 ? -picture.height : picture.height;
    uint32_t quadrant = QuadrantOf(x, y, picture.width, rows);
    if (picture.bitCount == 1) return picture.colors[(quadrant & 1) ^ (quadrant >> 1)];
    return QUADRANT_COLORS[quadrant];
}

uint32_t ToRgb(COLORREF color) {
    return uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | GetBValue(color);
}

std::string WriteImage(const std::string& name, const TestBitmap& picture) {
    std::string path = Concat({testDir, "\\", name});
    EXPECT_TRUE(bitmap_writer::SaveFile(path, bitmap_writer::WriteBitmap(picture)));
    return path;
}

// Lets Wine put what was drawn onto the X screen, without letting a posted quit end anything.
void FlushToScreen() {
    GdiFlush();
    for (int round = 0; round < 5; ++round) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT) DispatchMessageA(&message);
        }
        Sleep(20);
    }
}

uint32_t ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return ToRgb(color);
}

uint32_t WindowPixel(int x, int y) {
    return ToRgb(GetPixel(SplashWindow.windowDC, x, y));
}

void FillWindowBlack() {
    RECT client;
    GetClientRect(SplashWindow.window, &client);
    PatBlt(SplashWindow.windowDC, 0, 0, client.right, client.bottom, BLACKNESS);
}

// Sample points: the centre of each quadrant, and the four corner pixels.
std::vector<POINT> SamplePoints(int32_t width, int32_t height) {
    return {{width / 4, height / 4},
            {3 * width / 4, height / 4},
            {width / 4, 3 * height / 4},
            {3 * width / 4, 3 * height / 4},
            {0, 0},
            {width - 1, 0},
            {0, height - 1},
            {width - 1, height - 1}};
}

// Records what reaches the static control's own procedure, then hands it on.
std::vector<UINT> passedOn;
std::vector<WPARAM> passedOnParams;
WNDPROC staticProc = nullptr;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    passedOn.push_back(message);
    passedOnParams.push_back(wParam);
    return CallWindowProcA(staticProc, window, message, wParam, lParam);
}
void RecordPassedOn() {
    passedOn.clear();
    passedOnParams.clear();
    staticProc = SplashWindow.previousProc;
    SplashWindow.previousProc = RecordingProc;
}
bool WasPassedOn(UINT message) {
    for (UINT seen : passedOn)
        if (seen == message) return true;
    return false;
}

// The sizes the splash asks for, and which of them it is given.
std::vector<uint32_t> askedBlocks;
uint32_t refuseAtLeast = 0xFFFFFFFF; // refuse blocks of this size or more
uint32_t refuseExactly = 0;          // and this size
bool RecordingBlockHook(uint32_t bytes) {
    askedBlocks.push_back(bytes);
    return bytes < refuseAtLeast && bytes != refuseExactly;
}

class SplashWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        askedBlocks.clear();
        refuseAtLeast = 0xFFFFFFFF;
        refuseExactly = 0;
        SplashSetBlockHook(RecordingBlockHook);
    }
    void TearDown() override {
        CloseSplash();
        SplashSetBlockHook(nullptr);
        FlushToScreen();
    }
};

// Reads every message box of this process that turns up while it runs, and presses OK.
class BoxReader {
  public:
    BoxReader() : thread([this] { Run(); }) {}
    ~BoxReader() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::vector<std::string> Texts() {
        stop = true;
        if (thread.joinable()) thread.join();
        return texts;
    }

  private:
    void Run() {
        while (!stop) {
            HWND box = FindWindowA("#32770", nullptr);
            DWORD process = 0;
            if (box) GetWindowThreadProcessId(box, &process);
            if (box && process == GetCurrentProcessId() && IsWindowVisible(box)) {
                char text[512] = "";
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                texts.push_back(text);
                SendMessageA(box, WM_COMMAND, IDOK, 0);
                while (IsWindow(box)) Sleep(5);
            }
            Sleep(10);
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::string> texts;
    std::thread thread;
};

TEST_F(SplashWindowTest, EachDepthIsShownCentredOnTheScreen) {
    struct Case {
        uint16_t bitCount;
        bool fileHeader;
        uint32_t headerSize;
        int32_t width, height;
    } cases[] = {
        {1, true, 40, 64, 48},   {1, false, 40, 64, 48},  {4, true, 40, 101, 51},
        {4, false, 40, 101, 51}, {8, true, 40, 80, 60},   {8, false, 40, 80, 60},
        {24, true, 40, 90, 70},  {24, false, 40, 90, 70}, {8, true, 12, 66, 44},
        {8, true, 40, 70, -50}, // top-down
    };
    for (const Case& c : cases) {
        int32_t rows = c.height < 0 ? -c.height : c.height;
        TestBitmap picture = QuadrantImage(c.bitCount, c.width, rows);
        picture.fileHeader = c.fileHeader;
        picture.headerSize = c.headerSize;
        if (c.height < 0) picture = TopDown(picture);
        std::string label = Concat({std::to_string(c.bitCount), "-bit ", std::to_string(c.width),
                                    "x", std::to_string(c.height), c.fileHeader ? " file" : " bare",
                                    c.headerSize == 12 ? " core" : ""});
        std::string path = WriteImage("shown.bmp", picture);
        ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
        HWND window = SplashWindow.window;
        ASSERT_TRUE(IsWindow(window)) << label;
        ASSERT_NE(SplashImage.deviceBitmap, nullptr) << label;
        RECT rect;
        GetWindowRect(window, &rect);
        int left = (ScreenWidth - c.width) / 2, top = (ScreenHeight - rows) / 2;
        EXPECT_EQ(rect.left, left) << label;
        EXPECT_EQ(rect.top, top) << label;
        EXPECT_EQ(rect.right - rect.left, c.width) << label;
        EXPECT_EQ(rect.bottom - rect.top, rows) << label;
        FlushToScreen();
        // Read from the screen, not from the window: just outside it the image does not show.
        EXPECT_NE(ScreenPixel(left - 1, top), ExpectedColor(picture, 0, 0)) << label;
        EXPECT_NE(ScreenPixel(left, top + rows), ExpectedColor(picture, 0, rows - 1)) << label;
        for (POINT p : SamplePoints(c.width, rows)) {
            EXPECT_EQ(ScreenPixel(left + p.x, top + p.y), ExpectedColor(picture, p.x, p.y))
                << label << " at " << p.x << "," << p.y;
        }
        CloseSplash();
        EXPECT_FALSE(IsWindow(window)) << label;
        EXPECT_FALSE(SplashImage.imageLoaded) << label;
        EXPECT_EQ(SplashImage.headerBlock, nullptr) << label;
        EXPECT_EQ(SplashImage.palette, nullptr) << label;
    }
}

// Shows an image and keeps the test's recorder between the window and the static control.
HWND Show(const std::string& name, const TestBitmap& picture) {
    std::string path = WriteImage(name, picture);
    ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
    RecordPassedOn();
    return SplashWindow.window;
}

bool WindowShowsImage(const TestBitmap& picture, int32_t width, int32_t height) {
    for (POINT p : SamplePoints(width, height))
        if (WindowPixel(p.x, p.y) != ExpectedColor(picture, p.x, p.y)) return false;
    return true;
}

bool WindowIsBlack(int32_t width, int32_t height) {
    for (POINT p : SamplePoints(width, height))
        if (WindowPixel(p.x, p.y) != 0) return false;
    return true;
}

TEST_F(SplashWindowTest, WiderThanTheScreenShowsFromTheLeftEdge) {
    TestBitmap picture = QuadrantImage(24, ScreenWidth + 200, 40);
    HWND window = Show("wide.bmp", picture);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, ScreenWidth);
    FlushToScreen();
    int top = (ScreenHeight - 40) / 2;
    EXPECT_EQ(ScreenPixel(10, top + 5), ExpectedColor(picture, 10, 5));
    // The right quadrants begin at (ScreenWidth + 200) / 2, inside the screen.
    int x = (ScreenWidth + 200) / 2 + 10;
    EXPECT_EQ(ScreenPixel(x, top + 30), ExpectedColor(picture, x, 30));
}

TEST_F(SplashWindowTest, PaintAfterTwoRemapsDrawsNothingThenTheNextOneRepaints) {
    TestBitmap picture = QuadrantImage(8, 64, 48);
    HWND window = Show("remap.bmp", picture);
    ASSERT_TRUE(WindowShowsImage(picture, 64, 48));
    FillWindowBlack();
    InvalidateRect(window, nullptr, FALSE);
    SplashWindow.PaletteUpdateCount = 2;
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_TRUE(WindowIsBlack(64, 48)) << "nothing drawn";
    EXPECT_EQ(SplashWindow.PaletteUpdateCount, 0);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE)) << "the whole window invalidated";
    EXPECT_EQ(update.right - update.left, 64);
    EXPECT_EQ(update.bottom - update.top, 48);
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_TRUE(WindowShowsImage(picture, 64, 48));
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    // One remap is not enough to skip a paint.
    FillWindowBlack();
    InvalidateRect(window, nullptr, FALSE);
    SplashWindow.PaletteUpdateCount = 1;
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_TRUE(WindowShowsImage(picture, 64, 48));
    EXPECT_TRUE(WasPassedOn(WM_PAINT));
}

bool PaletteDevice() {
    HDC screen = GetDC(nullptr);
    bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    ReleaseDC(nullptr, screen);
    return palette;
}

TEST_F(SplashWindowTest, PaletteChangedByTheWindowItselfChangesNothing) {
    HWND window = Show("changed.bmp", QuadrantImage(8, 64, 48));
    SplashWindow.PaletteUpdateCount = 1;
    SendMessageA(window, WM_PALETTECHANGED, WPARAM(window), 0);
    EXPECT_EQ(SplashWindow.PaletteUpdateCount, 1);
    EXPECT_TRUE(WasPassedOn(WM_PALETTECHANGED));
    // From another window the palette is realised again; only a palette device remaps colours.
    SendMessageA(window, WM_PALETTECHANGED, WPARAM(PlatformMainWindow()), 0);
    if (!PaletteDevice()) {
        EXPECT_EQ(SplashWindow.PaletteUpdateCount, 1);
    }
    // Not loaded: nothing is realised at all.
    SplashImage.imageLoaded = false;
    SplashWindow.PaletteUpdateCount = 0;
    SendMessageA(window, WM_PALETTECHANGED, WPARAM(PlatformMainWindow()), 0);
    EXPECT_EQ(SplashWindow.PaletteUpdateCount, 0);
    SplashImage.imageLoaded = true;
}

TEST_F(SplashWindowTest, QueryNewPaletteAndActivationAnswerWithoutTheStaticControl) {
    HWND window = Show("query.bmp", QuadrantImage(8, 64, 48));
    RECT update;
    // A true-colour screen has no palette to change: the answer is 0 and nothing is repainted.
    LRESULT expected = PaletteDevice() ? -1 : 0;
    LRESULT query = SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0);
    if (expected >= 0) {
        EXPECT_EQ(query, expected);
    }
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE) != 0, query == 1);
    LRESULT active = SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
    if (expected >= 0) {
        EXPECT_EQ(active, expected);
    }
    EXPECT_FALSE(WasPassedOn(WM_QUERYNEWPALETTE));
    EXPECT_FALSE(WasPassedOn(WM_ACTIVATE));
    SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(WasPassedOn(WM_ACTIVATE)) << "deactivation goes on to the static control";
    SplashImage.imageLoaded = false;
    EXPECT_EQ(SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0), 0);
    EXPECT_EQ(SendMessageA(window, WM_ACTIVATE, WA_CLICKACTIVE, 0), 0);
    SplashImage.imageLoaded = true;
}

TEST_F(SplashWindowTest, OtherMessagesGoToTheDefaultProcedure) {
    HWND window = Show("default.bmp", QuadrantImage(4, 32, 32));
    SendMessageA(window, WM_SETTEXT, 0, LPARAM("other"));
    SendMessageA(window, WM_COMMAND, 0, 0);
    EXPECT_FALSE(WasPassedOn(WM_SETTEXT));
    EXPECT_TRUE(WasPassedOn(WM_COMMAND));
}

uint32_t Stride(const TestBitmap& picture) {
    return bitmap_writer::Stride(picture.width, picture.bitCount);
}

// Image block refused: the image stays loaded and is drawn from "flash.bmp" band by band.
TEST_F(SplashWindowTest, BandPathDrawsFromTheFileWhenNoImageBlockCouldBeHad) {
    for (int32_t height : {100, -100}) {
        TestBitmap picture = QuadrantImage(8, 64, 100);
        if (height < 0) picture = TopDown(picture);
        uint32_t stride = Stride(picture);
        refuseExactly = 40 + 1024 + 100 * stride; // the whole image block
        refuseAtLeast = 61 * stride;              // bands of more than 60 lines
        askedBlocks.clear();
        HWND window = Show("flash.bmp", picture);
        ASSERT_TRUE(SplashImage.imageLoaded);
        EXPECT_EQ(SplashImage.imageBlock, nullptr);
        EXPECT_EQ(SplashImage.deviceBitmap, nullptr);
        EXPECT_TRUE(SplashImage.paletteIndexMode);
        EXPECT_TRUE(WindowShowsImage(picture, 64, 100)) << height;
        askedBlocks.clear();
        FillWindowBlack();
        InvalidateRect(window, nullptr, FALSE);
        SendMessageA(window, WM_PAINT, 0, 0);
        EXPECT_EQ(askedBlocks, (std::vector<uint32_t>{100 * stride, 80 * stride, 60 * stride}));
        EXPECT_TRUE(WindowShowsImage(picture, 64, 100)) << height;
        FlushToScreen();
        int left = (ScreenWidth - 64) / 2, top = (ScreenHeight - 100) / 2;
        EXPECT_EQ(ScreenPixel(left + 48, top + 75), ExpectedColor(picture, 48, 75)) << height;

        // Only the top is to be painted: the bands below it stay as they were.
        FillWindowBlack();
        RECT topRows = {0, 0, 64, 10};
        InvalidateRect(window, &topRows, FALSE);
        SendMessageA(window, WM_PAINT, 0, 0);
        EXPECT_EQ(WindowPixel(16, 5), ExpectedColor(picture, 16, 5)) << height;
        EXPECT_EQ(WindowPixel(48, 5), ExpectedColor(picture, 48, 5)) << height;
        EXPECT_EQ(WindowPixel(16, 75), 0u) << height;
        EXPECT_EQ(WindowPixel(48, 99), 0u) << height;
        CloseSplash();
        EXPECT_FALSE(IsWindow(window));
    }
}

TEST_F(SplashWindowTest, BandPathWithoutMemoryTriesFourHeightsThenBeepsOrWarns) {
    TestBitmap picture = QuadrantImage(24, 40, 120);
    uint32_t stride = Stride(picture);
    refuseAtLeast = 50 * stride; // no band of 50 lines or more, and no whole image
    HWND window;
    {
        // The first paint already finds no memory; it warns when the new window has the focus.
        BoxReader boxes;
        window = Show("flash.bmp", picture);
        std::vector<std::string> texts = boxes.Texts();
        if (!texts.empty()) {
            EXPECT_EQ(texts, (std::vector<std::string>{"No memory available!"}));
        }
    }
    ASSERT_TRUE(SplashImage.imageLoaded);
    EXPECT_EQ(SplashImage.imageBlock, nullptr);
    askedBlocks.clear();

    // Without the focus: a beep, no box.
    SetFocus(nullptr);
    ASSERT_NE(GetFocus(), window);
    {
        BoxReader boxes;
        InvalidateRect(window, nullptr, FALSE);
        SendMessageA(window, WM_PAINT, 0, 0);
        Sleep(100);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    EXPECT_EQ(askedBlocks,
              (std::vector<uint32_t>{120 * stride, 100 * stride, 80 * stride, 60 * stride}));
    // With the focus: the warning, and the window counts as painted.
    SetFocus(window);
    ASSERT_EQ(GetFocus(), window);
    std::vector<std::string> texts;
    {
        BoxReader boxes;
        askedBlocks.clear();
        HDC dc = GetDC(window);
        PaintBandsFromFile(window, dc);
        ReleaseDC(window, dc);
        texts = boxes.Texts();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"No memory available!"}));
    EXPECT_EQ(askedBlocks.size(), 4u);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
}

TEST_F(SplashWindowTest, BandPathTriesAShortImageOnce) {
    TestBitmap picture = QuadrantImage(24, 40, 30);
    refuseAtLeast = 1; // nothing at all beyond the header block, which is allocated first
    std::string path = WriteImage("flash.bmp", picture);
    refuseAtLeast = 0xFFFFFFFF;
    refuseExactly = 40 + 30 * Stride(picture);
    ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
    refuseAtLeast = 1;
    askedBlocks.clear();
    SetFocus(nullptr);
    HDC dc = GetDC(SplashWindow.window);
    PaintBandsFromFile(SplashWindow.window, dc);
    ReleaseDC(SplashWindow.window, dc);
    EXPECT_EQ(askedBlocks, (std::vector<uint32_t>{30 * Stride(picture)}));
}

TEST_F(SplashWindowTest, ImageBlockHasFullSizeWithZerosWhereTheFileEnds) {
    TestBitmap picture = QuadrantImage(8, 16, 4);
    picture.sizeImage = 64 + 100; // more than the 64 bytes of rows the file holds
    std::string path = WriteImage("long.bmp", picture);
    HGLOBAL block = LoadImageBlock(path.c_str());
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(GlobalSize(block), 40u + 1024 + 164);
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_EQ(0, memcmp(bytes + 40 + 1024, picture.pixels.data(), 64));
    int nonZero = 0;
    for (int i = 0; i < 100; ++i) nonZero += bytes[40 + 1024 + 64 + i] != 0;
    EXPECT_EQ(nonZero, 0);
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(LoadImageBlock(Concat({testDir, "\\absent.bmp"}).c_str()), nullptr);
}

// Writers that leave the row padding out of biSizeImage: 101 pixels of 8 bits take 104 bytes a
// row, and the top row, last in the file, lies past the 1010 bytes named.
TEST_F(SplashWindowTest, ImageWhoseSizeLeavesOutThePaddingIsShownWhole) {
    TestBitmap picture = QuadrantImage(8, 101, 10);
    picture.sizeImage = 1010;
    Show("unpadded.bmp", picture);
    ASSERT_NE(SplashImage.deviceBitmap, nullptr);
    InfoHeader header;
    ASSERT_TRUE(GetHeaderCopy(SplashImage.imageBlock, &header));
    EXPECT_EQ(header.biSizeImage, 1040u);
    for (POINT p : SamplePoints(101, 10))
        EXPECT_EQ(WindowPixel(p.x, p.y), ExpectedColor(picture, p.x, p.y)) << p.x << "," << p.y;
}

// 65536 colours in a 16-bit count are none: the fixed palette, and no table read.
TEST_F(SplashWindowTest, TrueColorImageNamingSixtyFiveThousandColorsGetsTheFixedPalette) {
    TestBitmap picture = QuadrantImage(24, 40, 30);
    picture.clrUsed = 0x10000;
    Show("manycolors.bmp", picture);
    ASSERT_NE(SplashImage.deviceBitmap, nullptr);
    EXPECT_FALSE(SplashImage.paletteIndexMode);
    std::vector<PALETTEENTRY> entries(300);
    UINT count = GetPaletteEntries(SplashImage.palette, 0, 300, entries.data());
    ASSERT_EQ(count, 256u);
    EXPECT_EQ(entries[255].peRed, 224);
    EXPECT_EQ(entries[255].peBlue, 192);
    EXPECT_EQ(GlobalSize(SplashImage.headerBlock), 40u) << "no colour table";
    EXPECT_TRUE(WindowShowsImage(picture, 40, 30));
}

// A block that no 32-bit process can have: the rows are still drawn, in bands from the file.
TEST_F(SplashWindowTest, ImageBlockNoProcessCanHaveIsDrawnInBands) {
    TestBitmap picture = QuadrantImage(8, 64, 48);
    picture.sizeImage = 0xF0000000;
    Show("huge.bmp", picture);
    EXPECT_TRUE(SplashImage.imageLoaded);
    EXPECT_EQ(SplashImage.imageBlock, nullptr);
    EXPECT_TRUE(WindowShowsImage(picture, 64, 48));
}

std::string ExecutableDir() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    while (length > 0 && path[length - 1] != '\\') --length;
    return std::string(path, length);
}

// A splash unpacked into TEMP and drawn in bands reads that very file, not some other
// "flash.bmp" that a search for the bare name finds first (the program's own folder).
TEST_F(SplashWindowTest, BandPathReopensTheFileTheImageCameFrom) {
    TestBitmap picture = QuadrantImage(8, 64, 60);
    TestBitmap decoy = picture;
    std::fill(decoy.pixels.begin(), decoy.pixels.end(), 3); // yellow all over
    std::string besideExe = Concat({ExecutableDir(), "flash.bmp"});
    std::string inCurrentDir = Concat({testDir, "\\flash.bmp"});
    ASSERT_TRUE(bitmap_writer::SaveFile(besideExe, bitmap_writer::WriteBitmap(decoy)));
    ASSERT_TRUE(bitmap_writer::SaveFile(inCurrentDir, bitmap_writer::WriteBitmap(decoy)));
    char previousDir[MAX_PATH];
    GetCurrentDirectoryA(sizeof previousDir, previousDir);
    SetCurrentDirectoryA(testDir.c_str());
    std::string temp = Concat({testDir, "\\temp"});
    CreateDirectoryA(temp.c_str(), nullptr);
    std::string path = Concat({temp, "\\flash.bmp"});
    ASSERT_TRUE(bitmap_writer::SaveFile(path, bitmap_writer::WriteBitmap(picture)));
    refuseExactly = 40 + 1024 + 60 * Stride(picture); // the whole image block
    ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
    EXPECT_EQ(SplashImage.imageBlock, nullptr);
    EXPECT_STREQ(SplashImage.imageFileName, path.c_str());
    EXPECT_TRUE(WindowShowsImage(picture, 64, 60)) << "drawn from " << SplashImage.imageFileName;
    CloseSplash();
    SetCurrentDirectoryA(previousDir);
    DeleteFileA(besideExe.c_str());
    DeleteFileA(inCurrentDir.c_str());
}

TEST_F(SplashWindowTest, KeysAndScrollingLeaveThePositionsAtZero) {
    TestBitmap picture = QuadrantImage(8, 64, 48);
    HWND window = Show("keys.bmp", picture);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 48));
    int minimum = -1, maximum = -1;
    GetScrollRange(window, SB_VERT, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    GetScrollRange(window, SB_HORZ, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    struct Key {
        UINT key;
        UINT scroll;
        WPARAM request;
    } keys[] = {{VK_PRIOR, WM_VSCROLL, SB_PAGEUP},   {VK_NEXT, WM_VSCROLL, SB_PAGEDOWN},
                {VK_END, WM_HSCROLL, SB_PAGEDOWN},   {VK_HOME, WM_HSCROLL, SB_PAGEUP},
                {VK_LEFT, WM_HSCROLL, SB_LINEUP},    {VK_UP, WM_VSCROLL, SB_LINEUP},
                {VK_RIGHT, WM_HSCROLL, SB_LINEDOWN}, {VK_DOWN, WM_VSCROLL, SB_LINEDOWN}};
    for (const Key& k : keys) {
        for (bool down : {true, false}) {
            SendMessageA(window, down ? WM_KEYDOWN : WM_KEYUP, k.key, 0);
            MSG posted;
            ASSERT_TRUE(PeekMessageA(&posted, window, 0, 0, PM_REMOVE)) << k.key;
            EXPECT_EQ(posted.message, k.scroll) << k.key;
            EXPECT_EQ(posted.wParam, down ? k.request : WPARAM(SB_ENDSCROLL)) << k.key;
            EXPECT_EQ(posted.lParam, 0) << k.key;
            DispatchMessageA(&posted);
            EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
            EXPECT_EQ(GetScrollPos(window, SB_VERT), 0);
        }
    }
    SendMessageA(window, WM_KEYDOWN, 'A', 0);
    MSG none;
    EXPECT_FALSE(PeekMessageA(&none, window, WM_HSCROLL, WM_VSCROLL, PM_REMOVE));
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 250), 0);
    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), 0);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 0);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
    EXPECT_TRUE(WindowShowsImage(picture, 64, 48)) << "nothing scrolled";
    EXPECT_TRUE(WasPassedOn(WM_KEYDOWN));
    EXPECT_TRUE(WasPassedOn(WM_VSCROLL));
}

TEST_F(SplashWindowTest, ScrollRequestsMoveWithinAnExtentWhenThereIsOne) {
    HWND window = Show("extent.bmp", QuadrantImage(8, 64, 48));
    ScrollExtent = ScrollExtentState{1000, 1000};
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 48));
    RECT client;
    GetClientRect(window, &client);
    int minimum = -1, maximum = -1;
    GetScrollRange(window, SB_VERT, &minimum, &maximum);
    EXPECT_EQ(maximum, 1000 - client.bottom);
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), client.bottom / 2 + 1);
    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 250), 0);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 250);
    SendMessageA(window, WM_HSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 250 + 1 - client.right / 16);
    ScrollExtent = ScrollExtentState{0, 0};
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 48));
    GetScrollRange(window, SB_VERT, &minimum, &maximum);
    EXPECT_EQ(maximum, 0);
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette) {
    WORD count = 0;
    GetObjectA(palette, sizeof count, &count);
    std::vector<PALETTEENTRY> entries(count);
    if (count) GetPaletteEntries(palette, 0, count, entries.data());
    return entries;
}

bool SameEntries(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen ||
            a[i].peBlue != b[i].peBlue || a[i].peFlags != b[i].peFlags)
            return false;
    return true;
}

uint32_t BitmapPixel(HBITMAP bitmap, int x, int y) {
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    COLORREF color = GetPixel(memory, x, y);
    SelectObject(memory, previous);
    DeleteDC(memory);
    return ToRgb(color);
}

TEST_F(SplashWindowTest, RenderAllFormatsGivesDibThenBitmapThenPalette) {
    TestBitmap picture = QuadrantImage(8, 64, 48);
    HWND window = Show("clip.bmp", picture);
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    SendMessageA(window, WM_RENDERALLFORMATS, 0, 0);
    std::vector<WPARAM> rendered;
    for (size_t i = 0; i < passedOn.size(); ++i)
        if (passedOn[i] == WM_RENDERFORMAT) rendered.push_back(passedOnParams[i]);
    EXPECT_EQ(rendered, (std::vector<WPARAM>{CF_DIB, CF_BITMAP, CF_PALETTE}));

    HPALETTE palette = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
    ASSERT_NE(palette, nullptr);
    EXPECT_NE(palette, SplashImage.palette);
    std::vector<PALETTEENTRY> entries = EntriesOf(palette);
    EXPECT_EQ(entries.size(), 256u);
    EXPECT_TRUE(SameEntries(entries, EntriesOf(SplashImage.palette)));
    EXPECT_EQ(entries[1].peGreen, 0xFF);
    EXPECT_EQ(entries[3].peRed, 0xFF);
    EXPECT_EQ(GetObjectType(SplashImage.palette), DWORD(OBJ_PAL)) << "the image keeps its own";

    HGLOBAL dib = GetClipboardData(CF_DIB);
    ASSERT_NE(dib, nullptr);
    const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(dib));
    std::vector<uint8_t> file = bitmap_writer::WriteBitmap(picture);
    // The image block: the file without its file header, colours and pixels as in the file.
    EXPECT_EQ(GlobalSize(dib), file.size() - 14);
    EXPECT_EQ(0, memcmp(block + 40, file.data() + 14 + 40, file.size() - 14 - 40));
    GlobalUnlock(dib);

    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_NE(bitmap, SplashImage.deviceBitmap);
    BITMAP info;
    GetObjectA(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 64);
    EXPECT_EQ(info.bmHeight, 48);
    EXPECT_EQ(BitmapPixel(bitmap, 50, 40), ExpectedColor(picture, 50, 40));
    CloseClipboard();
}

TEST_F(SplashWindowTest, RenderingCutsToTheSelectionAndNeedsALoadedImage) {
    TestBitmap picture = QuadrantImage(24, 64, 48);
    Show("cut.bmp", picture);
    SplashImage.selection = RECT{24, 16, 44, 36};
    HBITMAP cut = static_cast<HBITMAP>(RenderForClipboard(CF_BITMAP));
    ASSERT_NE(cut, nullptr);
    BITMAP info;
    GetObjectA(cut, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 20);
    EXPECT_EQ(info.bmHeight, 20);
    EXPECT_EQ(BitmapPixel(cut, 0, 0), ExpectedColor(picture, 24, 16));
    EXPECT_EQ(BitmapPixel(cut, 19, 19), ExpectedColor(picture, 43, 35));
    DeleteObject(cut);
    HGLOBAL dib = static_cast<HGLOBAL>(RenderForClipboard(CF_DIB));
    ASSERT_NE(dib, nullptr);
    InfoHeader header;
    ASSERT_TRUE(GetHeaderCopy(dib, &header));
    EXPECT_EQ(header.biWidth, 20);
    EXPECT_EQ(header.biHeight, 20);
    EXPECT_GE(GlobalSize(dib), 40u + header.biSizeImage);
    GlobalFree(dib);
    EXPECT_EQ(RenderForClipboard(CF_TEXT), nullptr);
    SplashImage.imageLoaded = false;
    EXPECT_EQ(RenderForClipboard(CF_PALETTE), nullptr);
    EXPECT_EQ(RenderForClipboard(CF_BITMAP), nullptr);
    SplashImage.imageLoaded = true;
    SetRectEmpty(&SplashImage.selection);
}

TEST_F(SplashWindowTest, SelectionMarkInvertsItsFrameAndLabelAndUndoesItself) {
    TestBitmap picture = QuadrantImage(24, 128, 80);
    HWND window = Show("select.bmp", picture);
    SplashImage.selection = RECT{10, 10, 110, 60};
    HDC dc = SplashWindow.windowDC;
    std::vector<uint32_t> before;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) before.push_back(WindowPixel(x, y));
    DrawSelectionMark(dc);
    auto pixel = [&](int x, int y) { return WindowPixel(x, y); };
    auto old = [&](int x, int y) { return before[size_t(y) * 128 + x]; };
    EXPECT_EQ(pixel(10, 10), old(10, 10)) << "corners are inverted twice";
    EXPECT_EQ(pixel(109, 59), old(109, 59));
    EXPECT_EQ(pixel(50, 10), old(50, 10) ^ 0xFFFFFF);
    EXPECT_EQ(pixel(10, 30), old(10, 30) ^ 0xFFFFFF);
    EXPECT_EQ(pixel(109, 30), old(109, 30) ^ 0xFFFFFF);
    EXPECT_EQ(pixel(50, 59), old(50, 59) ^ 0xFFFFFF);
    EXPECT_EQ(pixel(50, 60), old(50, 60)) << "the frame stays inside the rectangle";
    // The label "100x50" inverts some pixels around the centre and none far from it.
    SIZE size;
    GetTextExtentPoint32A(dc, "100x50", 6, &size);
    int labelLeft = (120 - size.cx) / 2, labelTop = (70 - size.cy) / 2;
    int inverted = 0;
    for (int y = 11; y < 59; ++y)
        for (int x = 11; x < 109; ++x) {
            bool inLabel = x >= labelLeft && x < labelLeft + size.cx && y >= labelTop &&
                           y < labelTop + size.cy;
            if (pixel(x, y) != old(x, y)) {
                EXPECT_TRUE(inLabel) << x << "," << y;
                EXPECT_EQ(pixel(x, y), old(x, y) ^ 0xFFFFFF);
                ++inverted;
            }
        }
    EXPECT_GT(inverted, 20);
    DrawSelectionMark(dc);
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) differing += pixel(x, y) != old(x, y);
    EXPECT_EQ(differing, 0);
    // A paint draws the mark too.
    InvalidateRect(window, nullptr, FALSE);
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_EQ(pixel(50, 10), old(50, 10) ^ 0xFFFFFF);
    SetRectEmpty(&SplashImage.selection);
}

TEST_F(SplashWindowTest, CloseAfterShowDestroysTheWindowAndFreesTheImage) {
    HWND window = Show("close.bmp", QuadrantImage(4, 32, 32));
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    CloseSplash();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SplashWindow.window, nullptr);
    EXPECT_EQ(SplashWindow.windowDC, nullptr);
    EXPECT_EQ(SplashImage.headerBlock, nullptr);
    EXPECT_EQ(SplashImage.imageBlock, nullptr);
    EXPECT_EQ(SplashImage.deviceBitmap, nullptr);
    EXPECT_FALSE(SplashImage.imageLoaded);
    // A quit left in the queue ends the next message box by itself (seen under Wine: a box
    // after CloseSplash returned within 2 s, untouched).
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "no quit left behind for the next message box";
    CloseSplash();
}

TEST_F(SplashWindowTest, DestructionFreesTheImageAndPostsQuit) {
    HWND window = Show("destroy.bmp", QuadrantImage(8, 32, 32));
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // As when a fatal error destroys the main window, which owns the splash.
    DestroyWindow(window);
    EXPECT_FALSE(SplashImage.imageLoaded);
    EXPECT_EQ(SplashImage.palette, nullptr);
    EXPECT_EQ(SplashImage.deviceBitmap, nullptr);
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_TRUE(WasPassedOn(WM_DESTROY));
    SplashWindow.window = nullptr;
    SplashWindow.windowDC = nullptr;
}

TEST(SplashCloseAlone, CloseWithoutShowDoesNothing) {
    // A fresh process: nothing was shown in it.
    EXPECT_EXIT(
        {
            CloseSplash();
            MSG quit;
            bool posted = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            fprintf(stderr, posted ? "quit" : "nothing");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^nothing$");
}

// The failure messages, through a fatal handler that prints them instead of showing a box.
void PrintFatal(const char* caption, const char* text, int status) {
    fprintf(stderr, "%s|%s", caption, text);
    fflush(stderr);
    ExitProcess(UINT(status));
}

std::string EscapeRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void ExpectLoadFails(const std::string& path, const std::string& text) {
    EXPECT_EXIT(
        {
            PlatformSetFatalHandler(PrintFatal);
            ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
        },
        ::testing::ExitedWithCode(1),
        Concat({"^", EscapeRegex(Concat({"Ostrel Error|", text})), "$"}))
        << path;
}

TEST(SplashLoadFailure, EachFailureHasItsMessage) {
    std::string missing = Concat({testDir, "\\absent.bmp"});
    ExpectLoadFails(missing, Concat({"Can't open file '", missing, "'"}));
    for (uint32_t size : {108u, 124u}) {
        TestBitmap picture = QuadrantImage(8, 16, 16);
        picture.headerSize = size;
        std::string path = WriteImage(Concat({"v", std::to_string(size), ".bmp"}), picture);
        ExpectLoadFails(path, Concat({path, " is not a Legitimate DIB File!"}));
    }
    TestBitmap huge = QuadrantImage(8, 16, 16);
    huge.width = 0x10000;
    huge.height = 0x10001;
    std::string path = WriteImage("huge.bmp", huge);
    ExpectLoadFails(path, Concat({path, " is not a Legitimate DIB File!"}));
    // 16 and 32 bits without a colour table: plain or with bit fields, the palette step refuses.
    for (uint16_t depth : {16, 32}) {
        for (uint32_t compression : {0u, 3u}) {
            TestBitmap deep;
            deep.bitCount = depth;
            deep.compression = compression;
            deep.width = deep.height = 8;
            deep.pixels.assign(bitmap_writer::Stride(8, depth) * 8, 0x40);
            path = WriteImage(
                Concat({"deep", std::to_string(depth), "-", std::to_string(compression), ".bmp"}),
                deep);
            ExpectLoadFails(path, "CreatePalette() Failed");
        }
    }
}

// Every bitmap of the judge's table, through the real loader: the judge's answer is the
// loader's. Shown ones are shown; the others end with the box of the judge's reason. (The judge's
// block limit is a guess at a 32-bit process's memory, not a rule of the load: left out.)
bool Shown(SplashResult result) {
    return result == SPLASH_OK || result == SPLASH_FILE_SHORT;
}

TEST(SplashJudge, BitmapsTheJudgeLetsPassAreShown) {
    std::string path = Concat({testDir, "\\judged.bmp"});
    for (const judge_cases::Case& c : judge_cases::Cases()) {
        if (!Shown(c.result)) continue;
        ASSERT_TRUE(bitmap_writer::SaveFile(path, c.bytes));
        // The load is what the judge answers for; the window adds nothing to it.
        LoadSplashImage(path.c_str());
        EXPECT_TRUE(SplashImage.imageLoaded) << c.what;
        EXPECT_NE(SplashImage.deviceBitmap, nullptr) << c.what;
        FreeSplashImage();
    }
}

TEST(SplashJudge, BitmapsTheJudgeRefusesEndWithItsReason) {
    // Death tests run the test again up to theirs: nothing but the writes before them.
    int index = 0;
    for (const judge_cases::Case& c : judge_cases::Cases()) {
        if (Shown(c.result) || c.result == SPLASH_RLE_NOT_LOADED) continue;
        std::string path = Concat({testDir, "\\judged-", std::to_string(index++), ".bmp"});
        ASSERT_TRUE(bitmap_writer::SaveFile(path, c.bytes));
        SCOPED_TRACE(c.what);
        ExpectLoadFails(path, judge_cases::LoaderText(c.result, path));
    }
}

// The header block (1064 bytes) is given; the whole image block is not.
bool RefuseLargeBlocks(uint32_t bytes) {
    return bytes <= 40 + 1024;
}

TEST(SplashLoadFailure, CompressedImageWithoutItsBlockCannotBeDrawn) {
    TestBitmap rle = QuadrantImage(8, 64, 48);
    rle.compression = 1; // BI_RLE8: rows of 64 pixels of colour 1, then the end of the bitmap
    rle.pixels.clear();
    for (int row = 0; row < 48; ++row) rle.pixels.insert(rle.pixels.end(), {64, 1, 0, 0});
    rle.pixels.insert(rle.pixels.end(), {0, 1});
    rle.sizeImage = uint32_t(rle.pixels.size());
    std::string path = WriteImage("rle.bmp", rle);
    EXPECT_EXIT(
        {
            PlatformSetFatalHandler(PrintFatal);
            SplashSetBlockHook(RefuseLargeBlocks);
            ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
        },
        ::testing::ExitedWithCode(1),
        Concat({"^", EscapeRegex("Ostrel Error|Could not load RLE!"), "$"}));
    // With its block, the same image is shown.
    ShowSplash(path.c_str(), GetModuleHandleA(nullptr));
    ASSERT_NE(SplashImage.deviceBitmap, nullptr);
    EXPECT_EQ(WindowPixel(10, 10), ExpectedColor(rle, 40, 0)) << "colour 1 everywhere";
    CloseSplash();
}
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // One folder for the whole program: a death test's child, which runs main again, finds it.
    TempFolder folder("splash");
    testDir = folder.path();
    PlatformCreateMainWindow(GetModuleHandleA(nullptr));
    PlatformScreenSize(&ScreenWidth, &ScreenHeight);
    return RUN_ALL_TESTS();
}
