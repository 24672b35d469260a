// The viewer's arithmetic: keys, scrolling, scroll ranges and the selection mark.
#include "splash/viewer.h"

#include "platform/platform.h"

KeyScroll KeyToScroll(uint32_t virtualKey, bool keyDown) {
    struct KeyRule {
        uint32_t key;
        bool vertical;
        uint32_t request;
    };
    static const KeyRule rules[] = {
        {KEY_PRIOR, true, SCROLL_PAGEUP},    {KEY_NEXT, true, SCROLL_PAGEDOWN},
        {KEY_END, false, SCROLL_PAGEDOWN},   {KEY_HOME, false, SCROLL_PAGEUP},
        {KEY_LEFT, false, SCROLL_LINEUP},    {KEY_UP, true, SCROLL_LINEUP},
        {KEY_RIGHT, false, SCROLL_LINEDOWN}, {KEY_DOWN, true, SCROLL_LINEDOWN},
    };
    for (const KeyRule& rule : rules) {
        if (rule.key == virtualKey)
            return KeyScroll{true, rule.vertical, keyDown ? rule.request : SCROLL_ENDSCROLL};
    }
    return KeyScroll{false, false, SCROLL_ENDSCROLL};
}

int32_t ScrollDelta(uint32_t request, int32_t page, int32_t thumb, int32_t current) {
    switch (request) {
    case SCROLL_LINEUP:
        return 1 - page / 16;
    case SCROLL_LINEDOWN:
        return page / 16 + 1;
    case SCROLL_PAGEUP:
        return 1 - page / 2;
    case SCROLL_PAGEDOWN:
        return page / 2 + 1;
    case SCROLL_THUMBPOSITION:
    case SCROLL_THUMBTRACK:
        return thumb - current;
    default:
        return 0;
    }
}

int32_t ScrolledPosition(int32_t current, int32_t delta, int32_t minimum, int32_t maximum) {
    int64_t position = int64_t(current) + delta;
    if (position < minimum) position = minimum;
    if (position > maximum) position = maximum;
    return int32_t(position);
}

int32_t ScrollMaximum(int32_t extent, int32_t edge) {
    int64_t maximum = int64_t(extent) - edge;
    return maximum > 0 ? int32_t(maximum) : 0;
}

bool ViewRectEmpty(const ViewRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

ViewRect FullClientRect(const ViewRect& client, bool horizontalBar, bool verticalBar,
                        int32_t horizontalBarHeight, int32_t verticalBarWidth) {
    ViewRect full = client;
    if (horizontalBar) full.bottom += horizontalBarHeight;
    if (verticalBar) full.right += verticalBarWidth;
    return full;
}

void SelectionFrameLines(const ViewRect& s, ViewRect lines[4]) {
    lines[0] = ViewRect{s.left, s.top, s.right, s.top + 1};
    lines[1] = ViewRect{s.left, s.top, s.left + 1, s.bottom};
    lines[2] = ViewRect{s.right - 1, s.top, s.right, s.bottom};
    lines[3] = ViewRect{s.left, s.bottom - 1, s.right, s.bottom};
}

uint32_t SelectionLabel(const ViewRect& selection, char* text, uint32_t size) {
    return PlatformFormat(text, size, "%dx%d", selection.right - selection.left,
                          selection.bottom - selection.top);
}

void SelectionLabelOrigin(const ViewRect& selection, int32_t textWidth, int32_t textHeight,
                          int32_t* x, int32_t* y) {
    *x = (selection.left + selection.right - textWidth) / 2;
    *y = (selection.top + selection.bottom - textHeight) / 2;
}
