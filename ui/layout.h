// The main window's layout as plain geometry: given the client size and the
// measured heights, where each child goes and whether it is shown. The
// window code applies the result; the native tests check it directly.
#pragma once

#include <cstdint>

struct LayoutInput {
    int cw, ch;       // client width and height
    int cbH;          // the recipient box's client height (closed)
    int statusH;      // the status window's height while shown, else 0
    int toW;          // width of the text "To:"
    int sbW;          // the system's vertical scroll-bar width
    int viewW, viewH; // the view's own size (512 x 288)
    int toolbarMode;  // 0, 1 or 2
    int espMode;      // 1 while ChatMode is ESP
    int inWorld;
};

struct LayoutRect {
    int x, y, w, h;
    int shown;  // 1 shown, 0 hidden, -1 left as it is
    int placed; // 1 when the rectangle is to be applied
};

// Slots of the result, one per child (or group) the layout touches.
enum LayoutSlot {
    LS_SCROLL,
    LS_PANEL_LEFT,
    LS_PANEL_RIGHT,
    LS_VIEW,
    LS_PANEL_FRAME,
    LS_CHATPANE,
    LS_TOLABEL,
    LS_RECIPIENTS,
    LS_CHATINPUT,
    LS_PANEL_BOTTOM,
    LS_SPEAK,
    LS_THINK,
    LS_ESP,
    LS_TOOLSTATUS,
    LS_TOOL0, // LS_TOOL0 + (id - 5889)
    LS_COUNT = LS_TOOL0 + 22
};

struct LayoutResult {
    int doubleSize;
    int vw, vh;
    int rowH, bottomH, chatH, side;
    LayoutRect r[LS_COUNT];
};

// Computes the layout; outside the world only hides the bottom children.
void layoutCompute(const LayoutInput &in, LayoutResult &out);

// The minimum tracking width and height of the main window.
int layoutMinTrackWidth(int frameW, int toolbarMode);
int layoutMinTrackHeight(int frameH, int menuH, int captionH);
