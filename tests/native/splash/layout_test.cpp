// Window placement and the band plan of drawing an image straight from its file.
#include "splash/layout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

InfoHeader Sized(int32_t width, int32_t height) {
    InfoHeader header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = 8;
    return header;
}

TEST(SplashLayout, WindowIsCentredRoundedDownAndCappedAtTheScreen) {
    struct Case {
        int32_t width, height, screenWidth, screenHeight;
        SplashPlacement expected;
    } cases[] = {
        {640, 480, 1024, 768, {192, 144, 640, 480}},
        {101, 100, 1024, 768, {461, 334, 101, 100}},
        {2000, 100, 1024, 768, {0, 334, 1024, 100}},
        {100, 768, 1024, 768, {462, 0, 100, 768}},
        {1024, 5000, 1024, 768, {0, 0, 1024, 768}},
        {300, -200, 1024, 768, {362, 284, 300, 200}},       // top-down: the rows' count
        {0x10064, 0x10032, 1024, 768, {462, 359, 100, 50}}, // low 16 bits only
    };
    for (const Case& c : cases) {
        SplashPlacement p = PlaceSplash(Sized(c.width, c.height), c.screenWidth, c.screenHeight);
        EXPECT_EQ(p.left, c.expected.left) << c.width << "x" << c.height;
        EXPECT_EQ(p.top, c.expected.top) << c.width << "x" << c.height;
        EXPECT_EQ(p.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(p.height, c.expected.height) << c.width << "x" << c.height;
    }
}

std::vector<int32_t> Attempts(int32_t height) {
    std::vector<int32_t> tried;
    for (int32_t b = height; b != 0; b = NextBandHeight(b)) tried.push_back(b);
    return tried;
}

TEST(SplashLayout, BandHeightsStepDownBy20WhileAtLeast50) {
    EXPECT_EQ(Attempts(120), (std::vector<int32_t>{120, 100, 80, 60}));
    EXPECT_EQ(Attempts(30), (std::vector<int32_t>{30}));
    EXPECT_EQ(Attempts(70), (std::vector<int32_t>{70, 50}));
    EXPECT_EQ(Attempts(69), (std::vector<int32_t>{69}));
    EXPECT_EQ(Attempts(1), (std::vector<int32_t>{1}));
}

std::vector<std::pair<int32_t, int32_t>> Walk(int32_t height, int32_t band, bool topDown) {
    BandWalk walk{height, band, topDown, 0};
    std::vector<std::pair<int32_t, int32_t>> bands;
    int32_t top, rows;
    while (NextBand(&walk, &top, &rows)) bands.push_back({top, rows});
    return bands;
}

TEST(SplashLayout, BandsGoUpFromTheBottomForBottomUpImages) {
    using Bands = std::vector<std::pair<int32_t, int32_t>>;
    // A 100-line image in 60-line bands: rows 40..99 first (the file's first 60 rows), then 0..39.
    EXPECT_EQ(Walk(100, 60, false), (Bands{{40, 60}, {0, 40}}));
    EXPECT_EQ(Walk(120, 120, false), (Bands{{0, 120}}));
    EXPECT_EQ(Walk(130, 50, false), (Bands{{80, 50}, {30, 50}, {0, 30}}));
    // Top-down files store the top row first.
    EXPECT_EQ(Walk(100, 60, true), (Bands{{0, 60}, {60, 40}}));
    EXPECT_EQ(Walk(0, 60, false), Bands{});
}

} // namespace
