// The main window's layout geometry (see layout.h).
#include "ui/layout.h"

#include <cstring>

namespace {

void place(LayoutRect &r, int x, int y, int w, int h, int shown) {
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.shown = shown;
    r.placed = 1;
}

void hide(LayoutRect &r) { r.shown = 0; }

} // namespace

void layoutCompute(const LayoutInput &in, LayoutResult &out) {
    std::memset(&out, 0, sizeof out);
    // -1 with placed still 0 marks a slot the window code leaves alone unless it is set below.
    for (LayoutRect &r : out.r) r.shown = -1;
    const int cw = in.cw, ch = in.ch;

    if (!in.inWorld) {
        // Relies on the slot order: everything from the label on is hidden. The scroll bar, view
        // and chat pane stay as they are.
        for (int s = LS_TOLABEL; s < LS_COUNT; s++) hide(out.r[s]);
        hide(out.r[LS_PANEL_LEFT]);
        hide(out.r[LS_PANEL_RIGHT]);
        hide(out.r[LS_PANEL_FRAME]);
        return;
    }

    int W = in.viewW, H = in.viewH;
    // Doubling needs twice the view's width and more than a third of its height left over: at 512
    // x 288, cw from 1024 and ch from 673.
    out.doubleSize = (cw >= 2 * W && ch - 2 * H > H / 3) ? 1 : 0;
    out.vw = out.doubleSize ? 2 * W : W;
    out.vh = out.doubleSize ? 2 * H : H;
    const int vw = out.vw, vh = out.vh;

    const int cbH = in.cbH;
    out.rowH = cbH < 28 ? 28 : cbH;
    const int rowH = out.rowH;
    const bool toolbar = in.toolbarMode == 1 || in.toolbarMode == 2;
    // With statusH 20 and cbH 24, rowH is 28 and bottomH is 56, or 84 with a toolbar.
    out.bottomH = in.statusH + (toolbar ? 2 * rowH : rowH) + 8;
    const int bottomH = out.bottomH;
    // What is left above the view: ch 600, bottomH 84 and vh 288 give 226.
    out.chatH = (int16_t)(ch - bottomH - vh - 2);
    const int chatH = out.chatH;
    out.side = (cw - vw) / 2;
    const int side = out.side;

    place(out.r[LS_SCROLL], cw - in.sbW, 0, in.sbW, chatH, -1);
    place(out.r[LS_PANEL_LEFT], 0, chatH, side - 3, vh + 4, 1);
    // Takes the remainder, so an odd cw - vw leaves no uncovered column at the edge.
    place(out.r[LS_PANEL_RIGHT], side + vw + 3, chatH, cw - vw - side - 3, vh + 4, 1);
    place(out.r[LS_VIEW], side, chatH, vw, vh, -1);
    place(out.r[LS_PANEL_FRAME], side - 4, chatH - 4, vw + 8, vh + 8, 1);
    place(out.r[LS_CHATPANE], 0, 0, cw - in.sbW, chatH, -1);

    const int y0 = ch - cbH - in.statusH - 5;
    if (in.espMode) {
        place(out.r[LS_TOLABEL], 4, ch - cbH - in.statusH - 2, in.toW, cbH - 4, 1);
        // The height includes the drop-down list, not just the closed box.
        place(out.r[LS_RECIPIENTS], in.toW + 6, y0, 5 * rowH, 6 * bottomH, 1);
        // Ends at cw - 95 for every label width, as the other form does, two pixels before Speak.
        place(out.r[LS_CHATINPUT], in.toW + 5 * rowH + 14, y0, cw - 103 - in.toW - 5 * rowH - 6, cbH, 1);
    } else {
        place(out.r[LS_CHATINPUT], 8, y0, cw - 103, cbH, 1);
        hide(out.r[LS_TOLABEL]);
        hide(out.r[LS_RECIPIENTS]);
    }

    place(out.r[LS_PANEL_BOTTOM], -1, ch - bottomH, cw + 2, bottomH + 1, 1);
    const int pitTop = ch - bottomH + 1;

    const int by = ch - cbH - in.statusH - 6;
    place(out.r[LS_SPEAK], cw - 93, by, 29, 28, 1);
    place(out.r[LS_THINK], cw - 64, by, 29, 28, 1);
    place(out.r[LS_ESP], cw - 35, by, 29, 28, 1);

    // Movement (5889..5893) and facing/posture (5905..5910) buttons.
    static const int moveX[5] = {4, 33, 62, 91, 120};
    for (int i = 0; i < 5; i++) {
        LayoutRect &r = out.r[LS_TOOL0 + i];
        if (toolbar)
            place(r, moveX[i], pitTop + 2, 29, 28, 1);
        else
            hide(r);
    }
    hide(out.r[LS_TOOL0 + 5]); // 5894 is never placed
    for (int i = 0; i < 6; i++) {
        LayoutRect &r = out.r[LS_TOOL0 + 16 + i];
        if (toolbar)
            place(r, cw - 180 + 29 * i, pitTop + 2, 29, 28, 1);
        else
            hide(r);
    }

    // The text fills the gap from the movement buttons to cw - 180, where the facing buttons
    // start.
    if (in.toolbarMode == 1)
        place(out.r[LS_TOOLSTATUS], 149, pitTop + 8, cw - 329, 20, 1);
    else
        hide(out.r[LS_TOOLSTATUS]);

    // Roughly centres the ten buttons in that gap: cw 829 gives half 100 and start 249; a narrow
    // window pins them at 149.
    int half = (cw - 629) / 2;
    if (half < 0) half = 0;
    const int start = 149 + half;
    for (int i = 0; i < 10; i++) {
        LayoutRect &r = out.r[LS_TOOL0 + 6 + i];
        if (in.toolbarMode == 2)
            place(r, start + 29 * i + (i >= 4 ? 12 : 0), pitTop + 2, 29, 28, 1);
        else
            hide(r);
    }
}

int layoutMinTrackWidth(int frameW, int toolbarMode) {
    int base = toolbarMode == 2 ? 642 : toolbarMode == 1 ? 592 : 512;
    return 2 * frameW + base;
}

int layoutMinTrackHeight(int frameH, int menuH, int captionH) { return frameH + menuH + captionH + 432; }
