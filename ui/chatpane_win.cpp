// The "CommList" chat pane window: balloons drawn from the bottom up over a
// dark grey ground, the scroll bar kept in step with the history.
#include "ui/chat_win.h"

#include "ui/chatpane.h"
#include "ui/wtext.h"

#include <vector>

namespace {

// Pixel width of a cp949 prefix in the device context given as context.
int measureGdi(void *context, const char *text, int length) {
    // Paints the chat balloons and ties the scroll bar to the result. On WM_PAINT the window
    // procedure selects the font, and afChatPaint wraps the entries by measuring in that same
    // device context, then draws from the newest at the bottom upwards and records how many fit
    // whole. The scroll bar is updated after that, because its range depends on this count. A bar
    // movement runs the other way: it becomes a number of entries to skip and invalidates the
    // pane. The window's creation and destruction make and free the history.
    if (length <= 0) return 0;
    std::wstring w = toWide(text, length);
    SIZE size = {0, 0};
    if (!w.empty()) GetTextExtentPoint32W(static_cast<HDC>(context), w.c_str(), (int)w.size(), &size);
    return size.cx;
}

void textOut(HDC dc, int x, int y, const char *text, int length) {
    if (length <= 0) return;
    std::wstring w = toWide(text, length);
    if (!w.empty()) TextOutW(dc, x, y, w.c_str(), (int)w.size());
}

COLORREF colorOf(uint8_t index) {
    const ChatWindows *windows = afChatWindows();
    // PALETTEINDEX refers to the palette selected in the device context, so afChatPaint must
    // select it before drawing.
    return windows->paletteColor ? windows->paletteColor(index) : PALETTEINDEX(index);
}

// Draws the lines of one entry from the last up; returns the new y.
int drawEntry(HDC dc, const ChatEntry *entry, int y, int h, int width, int viewOffset, HBRUSH ground) {
    // Room for the two marks and the terminator: 10 bytes of text need 13. Line offsets count from
    // the opening mark, so they apply to this buffer and not to entry->text.
    std::vector<char> buffer((size_t)entry->textLength + 3);
    afChatDisplayText(entry, buffer.data(), (int)buffer.size());
    const char *display = buffer.data();
    int x = entry->x;
    const ChatWindows *windows = afChatWindows();
    if (windows->doubleSize && windows->doubleSize()) x *= 2;
    COLORREF back = colorOf(entry->background);
    SetTextColor(dc, colorOf(entry->foreground));
    HBRUSH brush = CreateSolidBrush(back);
    // The pen has the fill colour, so the balloon shows no separate outline.
    HPEN pen = CreatePen(PS_INSIDEFRAME, 1, back);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    // y is the bottom edge of the next balloon and moves up, so the last line comes first. An
    // entry without lines returns y unchanged.
    for (int i = entry->lineCount - 1; i >= 0; i--) {
        const ChatLine &line = entry->lines[i];
        // 3 pixels of margin on either side of the text, the same 6 that afChatWrap allows for.
        int bw = line.width + 6;
        int left = afChatBalloonLeft(entry->type, x, bw, width, viewOffset);
        // The band reaches 2 pixels above the balloon and covers the gap that afChatPaint leaves
        // between entries. With h 16 and y 100, the band starts at 78, the balloon at 80 and the
        // text at 82; the next y is 80.
        RECT band = {0, y - h - 6, width, y};
        FillRect(dc, &band, ground);
        RoundRect(dc, left, y - h - 4, left + bw, y, 9, 4);
        textOut(dc, left + 3, y - h - 2, display + line.offset, line.length);
        y = y - h - 4;
    }
    // The old objects go back first, because a brush or pen must not be deleted while selected in
    // a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    return y;
}

void updateScrollBar() {
    HWND bar = afChatWindows()->scrollBar;
    if (!bar) return;
    int count = afChatEntryCount(), shown = afChatVisibleCount();
    int minimum = 0, maximum = 0;
    // The bar itself stores the previous maximum and position, from which afChatUpdateScrollBar
    // works out the shift.
    GetScrollRange(bar, SB_CTL, &minimum, &maximum);
    ChatScrollBar state = {IsWindowEnabled(bar), maximum, GetScrollPos(bar, SB_CTL)};
    afChatUpdateScrollBar(&state, count, shown);
    EnableWindow(bar, state.enabled);
    if (state.enabled && state.maximum != maximum) {
        // The range is set before the position, since Windows limits a position to the current
        // range. Only the second call redraws, so the bar is drawn once.
        SetScrollRange(bar, SB_CTL, 0, state.maximum, FALSE);
        SetScrollPos(bar, SB_CTL, state.position, TRUE);
    }
}

} // namespace

void afChatPaint(HWND pane, HDC dc, int viewOffset) {
    RECT client;
    GetClientRect(pane, &client);
    int width = client.right, height = client.bottom;
    // Must come before drawing, which uses the stored lines, and needs the caller's font already
    // selected in dc.
    afChatWrapAll(width, measureGdi, dc);
    HPALETTE palette = afChatWindows()->palette ? afChatWindows()->palette() : nullptr;
    HPALETTE oldPalette = nullptr;
    if (palette) {
        oldPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    SetBkMode(dc, TRANSPARENT);
    SIZE x = {0, 0};
    GetTextExtentPoint32W(dc, L"X", 1, &x);
    int h = x.cy;
    HBRUSH ground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    int y = height, skip = afChatScroll(), shown = 0;
    Queue *history = afChatHistory();
    for (QueueElement *e = history ? history->head : nullptr; e; e = e->next) {
        // Stops once the next entry would start well above the top edge: with h 16, at y -76 or
        // less.
        if (y + 4 * h + 12 < 1) break;
        if (skip > 0) {
            skip--;
            continue;
        }
        const ChatEntry *entry = reinterpret_cast<const ChatEntry *>(e);
        y = drawEntry(dc, entry, y, h, width, viewOffset, ground);
        // y is now the entry's top edge, so an entry cut off by the pane's top is drawn but not
        // counted.
        if (y >= 0) shown++;
        y -= 2;
    }
    // Nothing erases the background beforehand, so the area above the oldest drawn balloon is
    // filled here; with no history that is the whole pane.
    if (y >= 1) {
        RECT rest = {0, 0, width, y};
        FillRect(dc, &rest, ground);
    }
    if (palette) SelectPalette(dc, oldPalette, FALSE);
    afChatSetVisibleCount(shown);
}

void afChatScrollBarMoved(int position) {
    HWND bar = afChatWindows()->scrollBar;
    int minimum = 0, maximum = 0;
    // Without a bar the maximum stays 0, which forces the position and the scroll offset to 0.
    if (bar) GetScrollRange(bar, SB_CTL, &minimum, &maximum);
    if (position < 0) position = 0;
    if (position > maximum) position = maximum;
    if (bar) SetScrollPos(bar, SB_CTL, position, TRUE);
    // The bar counts from the top and the scroll offset from the bottom: maximum 11 and position 8
    // skip the 3 newest entries. An unchanged offset causes no repaint.
    if (afSetChatScroll(maximum - position) && afChatWindows()->pane)
        InvalidateRect(afChatWindows()->pane, nullptr, FALSE);
}

ATOM afChatRegisterClass(HINSTANCE instance) {
    // Zeroed, so the class has no background brush; the painting code supplies the ground.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CommListWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = CHAT_PANE_CLASS;
    return RegisterClassW(&wc);
}

LRESULT CALLBACK CommListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: afChatInit(); return 0;
        case WM_DESTROY: afChatFree(); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT viewRect = {0, 0, 0, 0}, paneRect = {0, 0, 0, 0};
            const ChatWindows *windows = afChatWindows();
            GetWindowRect(window, &paneRect);
            if (windows->view)
                GetWindowRect(windows->view, &viewRect);
            else
                viewRect = paneRect;
            // Selected before afChatPaint because both the wrapping and the line height are
            // measured with it.
            HGDIOBJ oldFont = windows->font ? SelectObject(dc, windows->font) : nullptr;
            // Speaker positions are relative to the view, so its distance from the pane is added:
            // a view at 110 and a pane at 100 give 10. Without a view the offset is 0.
            afChatPaint(window, dc, viewRect.left - paneRect.left);
            if (oldFont) SelectObject(dc, oldFont);
            EndPaint(window, &ps);
            updateScrollBar();
            return 0;
        }
        // Returning 1 tells Windows that the background is done, which avoids a flash of erased
        // ground; the whole pane is marked for painting instead.
        case WM_ERASEBKGND: InvalidateRect(window, nullptr, FALSE); return 1;
        case WM_KEYDOWN:
        case WM_KEYUP:
            // Reports the key and then leaves the switch, so default handling still takes place.
            if (afChatWindows()->activity) afChatWindows()->activity();
            break;
        case WM_MOUSEMOVE:
            if (afChatWindows()->mouseMoved) afChatWindows()->mouseMoved(window, lParam);
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
