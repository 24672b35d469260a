// The viewer's arithmetic: keys, scroll requests, ranges and the selection mark.
#include "splash/viewer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SplashViewer, NavigationKeysBecomeScrollRequests) {
    struct Case {
        uint32_t key;
        bool vertical;
        uint32_t down;
    } cases[] = {
        {KEY_PRIOR, true, SCROLL_PAGEUP},    {KEY_NEXT, true, SCROLL_PAGEDOWN},
        {KEY_END, false, SCROLL_PAGEDOWN},   {KEY_HOME, false, SCROLL_PAGEUP},
        {KEY_LEFT, false, SCROLL_LINEUP},    {KEY_UP, true, SCROLL_LINEUP},
        {KEY_RIGHT, false, SCROLL_LINEDOWN}, {KEY_DOWN, true, SCROLL_LINEDOWN},
    };
    for (const Case& c : cases) {
        KeyScroll down = KeyToScroll(c.key, true);
        KeyScroll up = KeyToScroll(c.key, false);
        EXPECT_TRUE(down.scrolls && up.scrolls) << c.key;
        EXPECT_EQ(down.vertical, c.vertical) << c.key;
        EXPECT_EQ(up.vertical, c.vertical) << c.key;
        EXPECT_EQ(down.request, c.down) << c.key;
        EXPECT_EQ(up.request, SCROLL_ENDSCROLL) << c.key;
    }
    for (uint32_t other : {0x0Du, 0x20u, 0x29u, 0x41u})
        EXPECT_FALSE(KeyToScroll(other, true).scrolls);
}

TEST(SplashViewer, ScrollArithmeticClampsToTheRange) {
    struct Case {
        uint32_t request;
        int32_t thumb;
        int32_t delta, position;
    } cases[] = {
        {SCROLL_LINEDOWN, 0, 21, 500},       {SCROLL_LINEUP, 0, -19, 471},
        {SCROLL_PAGEUP, 0, -159, 331},       {SCROLL_PAGEDOWN, 0, 161, 500},
        {SCROLL_THUMBTRACK, 250, -240, 250}, {SCROLL_THUMBPOSITION, 600, 110, 500},
        {SCROLL_ENDSCROLL, 0, 0, 490},       {7, 0, 0, 490},
    };
    for (const Case& c : cases) {
        int32_t delta = ScrollDelta(c.request, 320, c.thumb, 490);
        EXPECT_EQ(delta, c.delta) << c.request;
        EXPECT_EQ(ScrolledPosition(490, delta, 0, 500), c.position) << c.request;
    }
    // Divisions truncate toward zero: a page of 15 gives a line step of 1.
    EXPECT_EQ(ScrollDelta(SCROLL_LINEUP, 15, 0, 0), 1);
    EXPECT_EQ(ScrolledPosition(0, -19, 0, 0), 0) << "the zero extent keeps every position at 0";
    EXPECT_EQ(ScrolledPosition(0, 161, 0, 0), 0);
}

TEST(SplashViewer, RangesFollowTheExtentAndNeverGoNegative) {
    EXPECT_EQ(ScrollMaximum(0, 320), 0);
    EXPECT_EQ(ScrollMaximum(820, 320), 500);
    EXPECT_EQ(ScrollMaximum(320, 320), 0);
    ViewRect client{0, 0, 300, 200};
    ViewRect full = FullClientRect(client, true, false, 17, 16);
    EXPECT_EQ(full.right, 300);
    EXPECT_EQ(full.bottom, 217);
    full = FullClientRect(client, false, true, 17, 16);
    EXPECT_EQ(full.right, 316);
    EXPECT_EQ(full.bottom, 200);
}

TEST(SplashViewer, SelectionLabelShowsTheSizeCentred) {
    ViewRect selection{10, 10, 110, 60};
    char text[SELECTION_LABEL_CHARS];
    EXPECT_EQ(SelectionLabel(selection, text, sizeof text), 6u);
    EXPECT_EQ(std::string(text), "100x50");
    int32_t x, y;
    SelectionLabelOrigin(selection, 42, 16, &x, &y);
    EXPECT_EQ(x, 39);
    EXPECT_EQ(y, 27);
    // Truncation toward zero, also left of the origin.
    SelectionLabelOrigin(ViewRect{-20, -9, 1, 0}, 0, 0, &x, &y);
    EXPECT_EQ(x, -9);
    EXPECT_EQ(y, -4);
    EXPECT_TRUE(ViewRectEmpty(ViewRect{0, 0, 0, 5}));
    EXPECT_TRUE(ViewRectEmpty(ViewRect{0, 5, 5, 5}));
    EXPECT_FALSE(ViewRectEmpty(selection));
}

TEST(SplashViewer, FrameLinesMeetAtTheCorners) {
    ViewRect lines[4];
    SelectionFrameLines(ViewRect{10, 10, 110, 60}, lines);
    auto same = [](ViewRect a, ViewRect b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(lines[0], ViewRect{10, 10, 110, 11}));
    EXPECT_TRUE(same(lines[1], ViewRect{10, 10, 11, 60}));
    EXPECT_TRUE(same(lines[2], ViewRect{109, 10, 110, 60}));
    EXPECT_TRUE(same(lines[3], ViewRect{10, 59, 110, 60}));
}

} // namespace
