// The region view, the chat-mode and toolbar buttons, the bevelled panels,
// the hidden view slot and the toolbar's states.
#include "ui/shell.h"

#include "ui/block.h"
#include "ui/objmenu.h"
#include "ui/pending.h"
#include "ui/requests.h"
#include "ui/uistate.h"
#include "ui/wtext.h"
#include "world/dispatch.h"

#include <cstdio>

namespace {

// Timer id on the view window; restarting it under the same id replaces the running timer, so at
// most one click wait is active.
#define VIEW_CLICK_TIMER 1
// State bits that combine to 0 through 7. The painted state starts at 8, outside that range, so it
// differs from any real state until the first paint.
#define BTN_PRESSED 1
#define BTN_FOCUSED 2
#define BTN_CHECKED 4 // a chat-mode button's check; a toolbar button's disabled

// 1 from a press in the view until the timer or a double-click takes it, so one press is sent
// either as single or as double, not both.
int gClickPending = 0;
// Last accepted press in view units, y upward, already halved in double size. The values stay
// after the click is sent.
int16_t gClickX = 0, gClickY = 0;
// Nonzero only while TrackPopupMenu runs inside UM_TRACKMENU; BlinkMainWindow acts on it.
int gTrackingMenu = 0;
HFONT gItemFont = nullptr, gTitleFont = nullptr;

// Indexed by control id minus CMD_TOOL_FIRST. gToolPainted holds the state last drawn, so
// SetToolState can skip a repaint that would show the same face.
int gToolState[TOOL_COUNT];
int gToolPainted[TOOL_COUNT];
// The last count and size given, used by SetStatusLine when a caller passes 0xFFFFFFFF for one of
// them.
uint32_t gLastCount = 0, gLastSize = 0;

// Window data of a chat-mode button: state at 0, painted state at 4.
int localState(HWND w) { return (int)GetWindowLongW(w, 0); }

// Paints a button from its strip of 29x28 faces, one row per button and one
// column per state; without a strip it only validates the window.
void paintButton(HWND w, HBITMAP strip, int row, int column) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a strip; otherwise the window would stay invalid
    // and WM_PAINT would keep coming.
    HDC dc = BeginPaint(w, &ps);
    if (strip) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, strip);
        // Row 2, column 3 copies from (87, 56) in the strip.
        BitBlt(dc, 0, 0, 29, 28, mem, column * 29, row * 28, SRCCOPY);
        // The strip must leave the memory DC before that DC is deleted; it is shared by the
        // buttons and is not freed here.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    EndPaint(w, &ps);
}

// Returns -1 for an id outside the toolbar, which SetToolState ignores and GetToolState answers
// with 0.
int toolIndex(HWND w) {
    int i = GetDlgCtrlID(w) - CMD_TOOL_FIRST;
    return (i >= 0 && i < TOOL_COUNT) ? i : -1;
}

void setLocalState(HWND w, int state) {
    SetWindowLongW(w, 0, state);
    // Compares with the painted state, not the previous one, so setting the same state twice
    // before a paint still leaves the window invalid. No erase is needed, as the face covers the
    // button.
    if (state != (int)GetWindowLongW(w, 4)) InvalidateRect(w, nullptr, FALSE);
}

// Disabled outranks pressed: state 5 (disabled, pressed) gives column 4 and state 7 gives 5, while
// state 3 (pressed, focused) gives 3.
int toolColumn(int state) {
    int disabled = state & BTN_CHECKED, focused = (state & BTN_FOCUSED) != 0, pressed = state & BTN_PRESSED;
    if (disabled) return focused ? 5 : 4;
    return (pressed ? 1 : 0) + (focused ? 2 : 0);
}

// Activity and mouse moves of every child of the main window.
bool commonInput(HWND w, UINT message, LPARAM lParam) {
    // Keys count as activity and stop here: the callers return 0 at once on true. Mouse moves are
    // only noted, then go on to the window's own handling.
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        ActivityNotice();
        return true;
    }
    if (message == WM_MOUSEMOVE) {
        // The casts through short keep negative coordinates, which occur when a captured mouse is
        // left of or above the window.
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        NoteMousePosition(w, p);
    }
    return false;
}

// Shared by both button classes: capture, press state, release.
LRESULT buttonMouse(HWND w, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // Capture keeps moves and the release coming to this button after the mouse leaves its
            // face. SetFocus delivers WM_SETFOCUS before returning, so the focus bit is set before
            // the pressed bit.
            SetCapture(w);
            SetFocus(w);
            SendMessageW(w, UM_BUTTONSTATE, 0, lParam);
            return 0;
        case WM_MOUSEMOVE:
            // Dragging off the face releases it visually and dragging back presses it again, since
            // pressState tests the position each time.
            if (GetCapture() == w) SendMessageW(w, UM_BUTTONSTATE, 0, lParam);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // Without capture the press began elsewhere or was refused, so the release is ignored.
            // Capture goes before the message because UM_BUTTONSTATE with 1 may send WM_COMMAND
            // synchronously, and the parent should not run with the mouse captured.
            if (GetCapture() == w) {
                ReleaseCapture();
                SendMessageW(w, UM_BUTTONSTATE, 1, lParam);
            }
            return 0;
    }
    return 0;
}

// A button's state after UM_BUTTONSTATE: pressed while the mouse is down
// (wParam 0) over its face.
int pressState(int state, WPARAM wParam, LPARAM lParam) {
    int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    int inside = x >= 0 && x < 30 && y >= 0 && y < 29;
    // Only the pressed bit changes: state 2 with wParam 0 at (5, 5) becomes 3, and at (-1, 5)
    // stays 2. With wParam 1 the bit is cleared at any position.
    return (inside && wParam == 0) ? (state | BTN_PRESSED) : (state & ~BTN_PRESSED);
}

// Buttons keep the size of one face.
LRESULT keepButtonSize(LPARAM lParam) {
    MINMAXINFO *mm = (MINMAXINFO *)lParam;
    mm->ptMinTrackSize.x = mm->ptMaxTrackSize.x = 29;
    mm->ptMinTrackSize.y = mm->ptMaxTrackSize.y = 28;
    return 0;
}

} // namespace

// Either pointer may be null. Before the first accepted press both values are 0.
void afGetLastClickPoint(int16_t *x, int16_t *y) {
    if (x) *x = gClickX;
    if (y) *y = gClickY;
}

LRESULT CALLBACK ViewWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonInput(w, message, lParam)) return 0;
    switch (message) {
        case WM_CREATE: {
            int height = SystemFontHeight(w);
            gItemFont = CreateChatFont(height);
            gTitleFont = CreateChatFont(height);
            return 0;
        }
        case WM_DESTROY:
            // Both fonts belong to this window. Clearing the handles afterwards lets
            // WM_MEASUREITEM fall back to the system font instead of using a deleted one.
            if (gItemFont) DeleteObject(gItemFont);
            if (gTitleFont) DeleteObject(gTitleFont);
            gItemFont = gTitleFont = nullptr;
            return 0;
        case WM_LBUTTONDOWN: {
            // A blocked press is dropped before anything is recorded, so the last click point and
            // a pending click stay as they were.
            if (afTestBlock(0xFFFFu)) return 0;
            RECT r;
            GetClientRect(w, &r);
            // y counts upward from the view's bottom row.
            int x = (short)LOWORD(lParam), y = r.bottom - 1 - (short)HIWORD(lParam);
            // Two window pixels make one view unit. In a client area 200 high, a press at y 0
            // gives 199 from the bottom, then 99.
            if (gMain.doubleSize) {
                x /= 2;
                y /= 2;
            }
            gClickX = (int16_t)x;
            gClickY = (int16_t)y;
            // The click is held for the double-click time, since a second press may still turn it
            // into a double. A press that arrives as another WM_LBUTTONDOWN meanwhile overwrites
            // the point and restarts the wait, and the earlier click is not sent.
            gClickPending = 1;
            SetTimer(w, VIEW_CLICK_TIMER, GetDoubleClickTime(), nullptr);
            return 0;
        }
        case WM_TIMER:
            // Windows timers repeat, so this makes it a single shot. After a double-click the
            // timer still fires once and finds nothing pending.
            KillTimer(w, VIEW_CLICK_TIMER);
            if (gClickPending) {
                // Cleared before the send, so messages handled during it cannot send the same
                // click again.
                gClickPending = 0;
                afSendViewClick(gClickX, gClickY, 0, 0, 0);
            }
            return 0;
        // Arrives in place of the second WM_LBUTTONDOWN because the class is registered with
        // CS_DBLCLKS. The point sent is that of the first press.
        case WM_LBUTTONDBLCLK:
            if (gClickPending) {
                gClickPending = 0;
                afSendViewClick(gClickX, gClickY, 1, 0, 0);
            }
            return 0;
        // wParam is the menu and lParam a screen point. The recipient selection is saved before
        // the focus moves and restored after it returns; changing that order would put the focus
        // change outside the pair.
        case UM_TRACKMENU: {
            SaveRecipientSelection(0);
            HWND had = SetFocus(w);
            gTrackingMenu = 1;
            POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            // Returns only when the menu closes. Meanwhile this window measures and draws the
            // items; the chosen command is posted and reaches WM_COMMAND afterwards.
            TrackPopupMenu((HMENU)wParam, TPM_LEFTALIGN, p.x, p.y, 0, w, nullptr);
            gTrackingMenu = 0;
            if (had) SetFocus(had);
            SaveRecipientSelection(1);
            return 0;
        }
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id >= CMD_OBJMENU_TITLE && id <= CMD_OBJMENU_LAST) afDoObjectMenuCommand(id);
            return 0;
        }
        case WM_MEASUREITEM: {
            MEASUREITEMSTRUCT *mi = (MEASUREITEMSTRUCT *)lParam;
            // An item's data is a pointer to its text, read here and at every draw, so the text
            // must outlive the menu.
            const char *text = (const char *)mi->itemData;
            std::wstring wide = toWide(text ? text : "");
            HDC dc = GetDC(w);
            // Titles and ordinary items are both measured with the title font, which works because
            // both fonts are created from the same height.
            HGDIOBJ old = SelectObject(dc, gTitleFont ? (HGDIOBJ)gTitleFont : GetStockObject(SYSTEM_FONT));
            SIZE sz = {0, 0};
            GetTextExtentPoint32W(dc, wide.c_str(), (int)wide.size(), &sz);
            SelectObject(dc, old);
            ReleaseDC(w, dc);
            // The 4 extra pixels are a 2-pixel margin on each side, matching the offsets used in
            // WM_DRAWITEM: text of 80 by 13 gives an item of 84 by 17.
            mi->itemWidth = sz.cx + 4;
            mi->itemHeight = sz.cy + 4;
            return TRUE;
        }
        case WM_DRAWITEM: {
            DRAWITEMSTRUCT *di = (DRAWITEMSTRUCT *)lParam;
            if (di->CtlType != ODT_MENU) return FALSE;
            HDC dc = di->hDC;
            RECT r = di->rcItem;
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
            bool title = di->itemID == CMD_OBJMENU_TITLE;
            HGDIOBJ oldFont = SelectObject(dc, title ? gTitleFont : gItemFont);
            // The title gets a black frame around the grey from the selected pen and brush; other
            // items are filled without one.
            if (title)
                Rectangle(dc, r.left, r.top, r.right, r.bottom);
            else
                FillRect(dc, &r, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            std::string text = di->itemData ? (const char *)di->itemData : "";
            size_t tab = text.find('\t');
            // Text before the tab goes to the left edge and text after it to the right. Without a
            // tab, substr takes the whole text.
            std::wstring left = toWide(text.substr(0, tab).c_str());
            TextOutW(dc, r.left + 2, r.top + 2, left.c_str(), (int)left.size());
            if (tab != std::string::npos) {
                std::wstring right = toWide(text.substr(tab + 1).c_str());
                RECT rr = r;
                rr.right -= 2;
                DrawTextW(dc, right.c_str(), (int)right.size(), &rr, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
            }
            // The background was just repainted, so the inversion starts from plain colours on
            // each draw. A selected title gets only a dotted frame, setting it apart from the
            // commands.
            if (di->itemState & ODS_SELECTED) {
                if (title) {
                    DrawFocusRect(dc, &r);
                } else {
                    RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
                    InvertRect(dc, &inner);
                }
            }
            // The DC is lent by the system for this draw, so its original objects go back before
            // returning.
            SelectObject(dc, oldFont);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            afPaintView(w, dc);
            EndPaint(w, &ps);
            return 0;
        }
        // Returning 1 reports the background as erased, so the class's grey brush does not flash
        // before afPaintView draws.
        case WM_ERASEBKGND: InvalidateRect(w, nullptr, FALSE); return 1;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

// State lives in the window's 8 extra bytes, so each button keeps its own. Mouse handling goes
// through buttonMouse, which sends UM_BUTTONSTATE back here.
LRESULT CALLBACK LocalButtonWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonInput(w, message, lParam)) return 0;
    switch (message) {
        case WM_CREATE:
            SetWindowLongW(w, 0, 0);
            SetWindowLongW(w, 4, 8);
            return 0;
        case WM_SETFOCUS: setLocalState(w, localState(w) | BTN_FOCUSED); return 0;
        case WM_KILLFOCUS: setLocalState(w, localState(w) & ~BTN_FOCUSED); return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: return buttonMouse(w, message, wParam, lParam);
        case UM_BUTTONSTATE:
            setLocalState(w, pressState(localState(w), wParam, lParam));
            // Sent after the pressed bit is cleared. The high word of wParam is 0, so the parent
            // sees an ordinary click notification.
            if (wParam == 1) SendMessageW(GetParent(w), WM_COMMAND, (WPARAM)GetDlgCtrlID(w), (LPARAM)w);
            return 0;
        case BM_GETCHECK: return (localState(w) & BTN_CHECKED) ? 1 : 0;
        // The check changes only through this message; a click does not toggle it, so the parent
        // must set it.
        case BM_SETCHECK:
            setLocalState(w, wParam ? (localState(w) | BTN_CHECKED) : (localState(w) & ~BTN_CHECKED));
            return 0;
        case WM_GETMINMAXINFO: return keepButtonSize(lParam);
        case WM_PAINT: {
            int state = localState(w);
            // Pressed, focused and checked add 1, 2 and 4: a pressed, checked button uses column
            // 5. The row is the id's distance from CMD_SPEAK.
            int column =
                (state & BTN_PRESSED ? 1 : 0) + (state & BTN_FOCUSED ? 2 : 0) + (state & BTN_CHECKED ? 4 : 0);
            paintButton(w, gMain.localBitmap, GetDlgCtrlID(w) - CMD_SPEAK, column);
            SetWindowLongW(w, 4, state);
            return 0;
        }
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

// An index out of range is ignored, so window procedures can pass toolIndex's -1 unchecked. The
// state is stored even when the button's window does not exist yet.
void SetToolState(int i, int state) {
    if (i < 0 || i >= TOOL_COUNT) return;
    gToolState[i] = state;
    if (state != gToolPainted[i] && gMain.tools[i]) InvalidateRect(gMain.tools[i], nullptr, FALSE);
}

int GetToolState(int i) { return (i >= 0 && i < TOOL_COUNT) ? gToolState[i] : 0; }

LRESULT CALLBACK ToolButtonWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonInput(w, message, lParam)) return 0;
    int i = toolIndex(w);
    switch (message) {
        case WM_CREATE:
            if (i >= 0) {
                gToolState[i] = 0;
                gToolPainted[i] = 8;
            }
            return 0;
        case WM_SETFOCUS: SetToolState(i, GetToolState(i) | BTN_FOCUSED); return 0;
        case WM_KILLFOCUS: SetToolState(i, GetToolState(i) & ~BTN_FOCUSED); return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // Disabled is only a state bit; the window itself still receives input. Refusing the
            // press here means no capture, so buttonMouse ignores the matching release too.
            if (GetToolState(i) & BTN_CHECKED) return 0;
            return buttonMouse(w, message, wParam, lParam);
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: return buttonMouse(w, message, wParam, lParam);
        case UM_BUTTONSTATE: {
            SetToolState(i, pressState(GetToolState(i), wParam, lParam));
            // A negative coordinate turns into a huge unsigned value, -1 into 4294967295, so a
            // single comparison rejects both sides. A release dragged off the button therefore
            // sends no command.
            unsigned ux = (unsigned)(short)LOWORD(lParam), uy = (unsigned)(short)HIWORD(lParam);
            if (wParam == 1 && ux <= 29 && uy <= 28)
                SendMessageW(GetParent(w), WM_COMMAND, (WPARAM)GetDlgCtrlID(w), (LPARAM)w);
            return 0;
        }
        case WM_GETMINMAXINFO: return keepButtonSize(lParam);
        case WM_PAINT:
            if (i < 0 || !gMain.toolBitmap) {
                // Only validates the window. The painted state is left alone, since no face was
                // drawn.
                paintButton(w, nullptr, 0, 0);
                return 0;
            }
            // For actor 15, button 5893 takes its faces from the next row of the strip.
            paintButton(w, gMain.toolBitmap, i + ((i == 5893 - CMD_TOOL_FIRST && PlayerActor == 15) ? 1 : 0),
                        toolColumn(gToolState[i]));
            gToolPainted[i] = gToolState[i];
            return 0;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK PitControlWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonInput(w, message, lParam)) return 0;
    switch (message) {
        // Mouse input passes through to the window of this thread lying beneath, so a panel over
        // other controls does not block them.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            RECT r;
            GetClientRect(w, &r);
            int cw = r.right, ch = r.bottom;
            HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH), grey = (HBRUSH)GetStockObject(GRAY_BRUSH),
                   light = (HBRUSH)GetStockObject(LTGRAY_BRUSH), white = (HBRUSH)GetStockObject(WHITE_BRUSH);
            auto fill = [&](HBRUSH b, int x, int y, int fw, int fh) {
                // Drops strips that have no area, as in a very small panel: with a width of 5, cw
                // - 6 is -1.
                if (fw <= 0 || fh <= 0) return;
                HGDIOBJ old = SelectObject(dc, b);
                PatBlt(dc, x, y, fw, fh, PATCOPY);
                SelectObject(dc, old);
            };
            // A black outline, then two rings dark at the top and left and white at the bottom and
            // right, which makes the panel look sunken. A panel of 100 by 40 keeps a face of 94 by
            // 34 at (3, 3).
            fill(black, 0, 0, cw, 1);
            fill(black, 0, ch - 1, cw, 1);
            fill(black, 0, 1, 1, ch - 2);
            fill(black, cw - 1, 1, 1, ch - 2);
            fill(black, 1, 1, 1, 1);
            fill(black, 2, 2, 1, 1);
            fill(grey, 2, 1, cw - 4, 1);
            fill(grey, 3, 2, cw - 6, 1);
            fill(grey, 1, 2, 1, ch - 4);
            fill(grey, 2, 3, 1, ch - 6);
            fill(grey, cw - 2, ch - 2, 1, 1);
            fill(grey, cw - 3, ch - 3, 1, 1);
            // Light pixels soften the two corners where the dark and the white edges meet.
            fill(light, 1, ch - 2, 1, 1);
            fill(light, 2, ch - 3, 1, 1);
            fill(light, cw - 2, 1, 1, 1);
            fill(light, cw - 3, 2, 1, 1);
            fill(light, 3, 3, cw - 6, ch - 6);
            fill(white, 2, ch - 2, cw - 4, 1);
            fill(white, 3, ch - 3, cw - 6, 1);
            fill(white, cw - 2, 2, 1, ch - 4);
            fill(white, cw - 3, 3, 1, ch - 6);
            EndPaint(w, &ps);
            return 0;
        }
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

// Adds only the shared activity and mouse notices to the default handling.
LRESULT CALLBACK ContentsWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonInput(w, message, lParam)) return 0;
    return DefWindowProcW(w, message, wParam, lParam);
}

// The current mood's button is disabled so it cannot be chosen again; actor 15 has all four
// disabled. The focus bit is kept.
void UpdateMoodButtons(int mood) {
    int ghost = PlayerActor == 15;
    for (int m = 0; m < 4; m++) {
        int i = 5895 - CMD_TOOL_FIRST + m;
        int state = GetToolState(i);
        if (ghost || m == mood)
            state |= BTN_CHECKED | BTN_PRESSED;
        else
            state &= ~(BTN_CHECKED | BTN_PRESSED);
        SetToolState(i, state);
    }
}

// Recomputes the whole toolbar. Each button starts disabled and is released only if its case
// enables it, so an id without a case stays disabled; the focus bit survives.
void UpdateToolButtons(const int exits[4], int mood, int orientation) {
    int ghost = PlayerActor == 15;
    int special = -1; // evaluated once per update
    for (int i = 0; i < TOOL_COUNT; i++) {
        int id = CMD_TOOL_FIRST + i;
        int state = GetToolState(i) | BTN_PRESSED | BTN_CHECKED;
        int enable = 0;
        // The mask keeps o within 0 to 3, so each exit index below stays within the array. With
        // orientation 1, ids 5889 to 5892 read exits 0, 1, 3 and 2.
        int o = orientation & 3;
        switch (id) {
            case 5889: enable = exits[(o + 3) % 4]; break;
            case 5890: enable = exits[o % 4]; break;
            case 5891: enable = exits[(o + 2) % 4]; break;
            case 5892: enable = exits[(o + 1) % 4]; break;
            case 5893:
            case 5894:
            case 5909: enable = 1; break;
            case 5899:
            case 5910: enable = !ghost; break;
            default:
                if (id >= 5900 && id <= 5908) {
                    // Asked only when the first of ids 5900 to 5908 comes up, then reused while
                    // the answer is not negative. A special container enables these buttons even
                    // for actor 15.
                    if (special < 0) special = afInSpecialContainer();
                    enable = special || !ghost;
                }
                break;
        }
        if (enable) state &= ~(BTN_PRESSED | BTN_CHECKED);
        gToolState[i] = state;
        // Repaints with erase whether or not the state changed, unlike SetToolState.
        if (gMain.tools[i]) InvalidateRect(gMain.tools[i], nullptr, TRUE);
    }
    // Must come last: the loop has left the mood buttons, ids 5895 to 5898, disabled, and this
    // gives them their real state.
    UpdateMoodButtons(mood);
}

// Number 2400 disables the buttons with ids 5900 to 5908; any other number enables them.
void SetGestureButtons(int number) {
    for (int id = 5900; id <= 5908; id++) {
        int i = id - CMD_TOOL_FIRST;
        int state = GetToolState(i);
        state = number == 2400 ? (state | BTN_CHECKED) : (state & ~BTN_CHECKED);
        SetToolState(i, state);
    }
}

void SetStatusLine(uint32_t count, uint32_t size) {
    // An unchanged count leaves the line as it is. To update the size alone, pass 0xFFFFFFFF as
    // the count.
    if (count == gLastCount) return;
    char text[100] = "";
    if (count == 0) {
        gLastCount = 0;
    } else {
        uint32_t c = count, s = size;
        // 0xFFFFFFFF in one argument means keep the last value: after (5, 1000), a call with
        // (0xFFFFFFFF, 800) shows 5 and 800.
        if (size == 0xFFFFFFFFu) {
            s = gLastSize;
            gLastCount = count;
        } else if (count == 0xFFFFFFFFu) {
            c = gLastCount;
            gLastSize = size;
        } else {
            gLastCount = count;
            gLastSize = size;
        }
        std::snprintf(text, sizeof text, "나머지 %d개(현재 크기 %lu바이트)", (int)c, (unsigned long)s);
    }
    // A count of 0 leaves the text empty, which clears both places.
    if (gMain.toolStatus) setWindowTextA(gMain.toolStatus, text);
    statusBarSetText(text);
}

void RefocusChatInput(void) {
    ActivityNotice();
    // A set keyboardPress holds back the focus change for one call; the flag is then cleared.
    if (!gMain.keyboardPress && MainWindow) SetFocus(GetDlgItem(MainWindow, ID_CHATINPUT));
    gMain.keyboardPress = 0;
}

void BlinkMainWindow(void) {
    // Serves as the region hook dropPopupMenu. It can run while TrackPopupMenu is still waiting,
    // and without a tracked menu the window is not touched, which avoids needless flicker.
    if (!gTrackingMenu || !MainWindow) return;
    ShowWindow(MainWindow, SW_HIDE);
    ShowWindow(MainWindow, SW_SHOW);
}
