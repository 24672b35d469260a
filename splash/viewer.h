// The viewer's decisions: keys to scroll requests, scroll arithmetic, scroll ranges from the
// extent, and the selection mark's lines and label. The window code carries them out.
#pragma once

#include <cstdint>

// Scroll request codes and virtual keys, with the platform's values.
constexpr uint32_t SCROLL_LINEUP = 0;
constexpr uint32_t SCROLL_LINEDOWN = 1;
constexpr uint32_t SCROLL_PAGEUP = 2;
constexpr uint32_t SCROLL_PAGEDOWN = 3;
constexpr uint32_t SCROLL_THUMBPOSITION = 4;
constexpr uint32_t SCROLL_THUMBTRACK = 5;
constexpr uint32_t SCROLL_ENDSCROLL = 8;

constexpr uint32_t KEY_PRIOR = 0x21;
constexpr uint32_t KEY_NEXT = 0x22;
constexpr uint32_t KEY_END = 0x23;
constexpr uint32_t KEY_HOME = 0x24;
constexpr uint32_t KEY_LEFT = 0x25;
constexpr uint32_t KEY_UP = 0x26;
constexpr uint32_t KEY_RIGHT = 0x27;
constexpr uint32_t KEY_DOWN = 0x28;

struct KeyScroll {
    bool scrolls; // false: the key is not a navigation key
    bool vertical;
    uint32_t request;
};
// The scroll request a key-down (or, for key-ups, the end of scrolling) stands for.
KeyScroll KeyToScroll(uint32_t virtualKey, bool keyDown);

// The change a request asks for; page is the client width or height.
int32_t ScrollDelta(uint32_t request, int32_t page, int32_t thumb, int32_t current);
// current + delta, kept within minimum..maximum.
int32_t ScrolledPosition(int32_t current, int32_t delta, int32_t minimum, int32_t maximum);
// extent - edge, at least 0: the top of a scroll range.
int32_t ScrollMaximum(int32_t extent, int32_t edge);

struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
bool ViewRectEmpty(const ViewRect& rect);
// The client rectangle as it would be without the scroll bars the window has.
ViewRect FullClientRect(const ViewRect& client, bool horizontalBar, bool verticalBar,
                        int32_t horizontalBarHeight, int32_t verticalBarWidth);

// The four one-pixel lines of a selection's frame: top row, left column, right column, bottom
// row, in that order.
void SelectionFrameLines(const ViewRect& selection, ViewRect lines[4]);
constexpr uint32_t SELECTION_LABEL_CHARS = 32; // with the terminator
// "%dx%d" of the selection's width and height; gives the length.
uint32_t SelectionLabel(const ViewRect& selection, char* text, uint32_t size);
// Top-left corner of a label of the given size, centred in the selection.
void SelectionLabelOrigin(const ViewRect& selection, int32_t textWidth, int32_t textHeight,
                          int32_t* x, int32_t* y);
