// The display back end, window side (GDI).
#include "render/display_win.h"

#include "render/display.h"
#include "render/view.h"
#include "support/trace.h"
#include "ui/ids.h"

#include <cstring>

namespace {

// Frames reach the screen here as device-independent bitmaps drawn straight into a view window's
// device context. At start-up afCreateMemoryDC decides the display mode from the screen and
// installs g_gdi, after which the portable half calls in through DisplayBackEnd. Its requests to
// draw and the window's own painting meet in afBlitFramePart, which has afPrepareBlit describe the
// bitmap and then hands it to draw. The palette made in paletteChanged and the cached main window
// are shared by these paths. afCreateMemoryDC must run before afCreatePalette, which goes by the
// mode and passes its colours to the back end.
HDC g_memoryDC = nullptr;
HPALETTE g_palette = nullptr;
HWND g_main = nullptr;

// Returning FALSE ends the enumeration at the first match; without a match the caller's handle
// stays null.
BOOL CALLBACK findMain(HWND w, LPARAM out) {
    if (GetDlgItem(w, ID_VIEW)) {
        *reinterpret_cast<HWND *>(out) = w;
        return FALSE;
    }
    return TRUE;
}

// The main window: the top-level window of this thread that has the view child.
HWND mainWindow() {
    // The cached handle is tested on each use, since the window may have been destroyed; a dead
    // one is dropped and searched for again.
    if (g_main && IsWindow(g_main)) return g_main;
    g_main = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findMain, reinterpret_cast<LPARAM>(&g_main));
    return g_main;
}

// A 40-byte header and a colour table of 256 entries (RGB or 16-bit indices).
struct BitmapInfo256 {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

void fillInfo(const DibRequest &r, BitmapInfo256 *info) {
    std::memset(info, 0, sizeof *info);
    BITMAPINFOHEADER &h = info->header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = r.width;
    h.biHeight = r.height; // positive: memory row 0 is the bottom row
    h.biPlanes = 1;
    h.biBitCount = (WORD)r.bitCount;
    h.biCompression = BI_RGB;
    h.biClrUsed = (DWORD)r.colorsUsed;
    h.biClrImportant = (DWORD)r.colorsUsed;
    // With DIB_PAL_COLORS, GDI reads the table as 16-bit indices, so 256 of them fill only the
    // first 512 bytes. An RGB table takes four bytes a colour: 64 bytes for 16 colours, 1024 for
    // 256.
    if (r.paletteIndices)
        std::memcpy(info->colors, r.indices, sizeof r.indices);
    else
        std::memcpy(info->colors, r.rgb, sizeof(RGBQUAD) * (size_t)r.colorsUsed);
}

// Draws the request at (x, y); with `part`, only those rows and columns of
// the picture (inside it), at their own place.
void draw(HDC dc, int x, int y, const DibRequest &r, const Rect *part = nullptr) {
    BitmapInfo256 info;
    fillInfo(r, &info);
    UINT usage = r.paletteIndices ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    HPALETTE old = nullptr;
    // The palette must be selected and realized before the bitmap call, because 16-bit table
    // indices refer to the palette selected in dc.
    if (r.mode == DISPLAY_PALETTE && g_palette) {
        old = SelectPalette(dc, g_palette, FALSE);
        RealizePalette(dc);
    }
    const BITMAPINFO *bmi = reinterpret_cast<const BITMAPINFO *>(&info);
    // Picture rows count from the bottom; the device's from the top.
    int left = part ? part->left : 0, bottom = part ? part->bottom : 0;
    int w = part ? part->right - part->left : r.width, h = part ? part->top - part->bottom : r.height;
    // For a picture 200 high and a part from bottom 50 to top 80, h is 30 and fromTop is 200 - 80
    // = 120.
    int fromTop = r.height - (bottom + h);
    if (r.destWidth != r.width || r.destHeight != r.height) {
        SetStretchBltMode(dc, COLORONCOLOR);
        // Whole-number scales, 2 when doubled, keep a partial draw exactly on the pixels a whole
        // draw would have used.
        int sx = r.destWidth / r.width, sy = r.destHeight / r.height;
        StretchDIBits(dc, x + left * sx, y + fromTop * sy, w * sx, h * sy, left, bottom, w, h, r.bits, bmi,
                      usage, SRCCOPY);
    } else {
        // All scan lines are offered, from 0 to the full height, because r.bits points at the
        // whole bitmap; left and bottom pick the part out of it.
        SetDIBitsToDevice(dc, x + left, y + fromTop, (DWORD)w, (DWORD)h, left, bottom, 0, (UINT)r.height,
                          r.bits, bmi, usage);
    }
    if (old) SelectPalette(dc, old, FALSE);
    if (r.mode == DISPLAY_16_COLOR) WinLog("End Transfer:");
}

// Doubled when the view window has room for twice the frame.
void updateDoubleSize(HWND view, int slot) {
    // Both directions must fit: a 300 x 200 frame needs a client area of at least 600 x 400. The
    // flag keeps its value when the window or the slot's size is missing.
    RECT rc;
    int w = 0, h = 0;
    afSlotSize(slot, &w, &h);
    if (view && GetClientRect(view, &rc) && w > 0 && h > 0)
        afSetDoubleSize(rc.right - rc.left >= 2 * w && rc.bottom - rc.top >= 2 * h);
}

class GdiDisplay : public DisplayBackEnd {
public:
    void showView(int slot, int show) override {
        HWND main = mainWindow();
        if (!main) return;
        int cmd = show ? SW_SHOW : SW_HIDE;
        if (HWND view = GetDlgItem(main, ID_VIEW + slot)) ShowWindow(view, cmd);
        if (slot == 0) {
            if (HWND pane = GetDlgItem(main, ID_CHATPANE)) ShowWindow(pane, cmd);
            if (HWND bar = GetDlgItem(main, ID_CHATSCROLL)) ShowWindow(bar, cmd);
        }
        // SendMessageW returns only after the window has handled the message, so the layout has
        // run by the time showView returns.
        SendMessageW(main, UM_LAYOUT, 0, 0);
    }
    int displayFrame(int slot, const uint8_t *frame) override { return show(slot, frame, nullptr); }
    int displayFramePart(int slot, const uint8_t *frame, const Rect &part) override {
        return show(slot, frame, &part);
    }
    void measureView(int slot) override { updateDoubleSize(viewWindow(slot), slot); }
    // The result tells whether the window and its device context were there, not whether anything
    // was drawn. GetDC is paired with ReleaseDC on the one path that obtains a context.
    int show(int slot, const uint8_t *frame, const Rect *part) {
        HWND view = viewWindow(slot);
        if (!view) return 0;
        HDC dc = GetDC(view);
        if (!dc) return 0;
        afBlitFramePart(dc, slot, frame, part);
        ReleaseDC(view, dc);
        return 1;
    }
    static HWND viewWindow(int slot) {
        HWND main = mainWindow();
        return main ? GetDlgItem(main, ID_VIEW + slot) : nullptr;
    }
    void paletteChanged(const PaletteEntry *entries) override {
        // LOGPALETTE declares room for a single entry, so this struct repeats its layout with
        // space for all 256.
        struct {
            WORD version, count;
            PALETTEENTRY entries[256];
        } logical;
        logical.version = 0x300;
        logical.count = 256;
        for (int i = 0; i < 256; i++)
            logical.entries[i] =
                PALETTEENTRY{entries[i].red, entries[i].green, entries[i].blue, entries[i].flags};
        HPALETTE made = CreatePalette(reinterpret_cast<LOGPALETTE *>(&logical));
        // The old palette is deleted only once the new one exists; on failure the display keeps
        // what it had.
        if (!made) return;
        if (g_palette) DeleteObject(g_palette);
        g_palette = made;
    }
};
GdiDisplay g_gdi;

// The display mode of the screen: palette when it is a palette device of
// 256 entries with 20 static colours, 16 colours when it reports 16, else
// true colour.
void decideMode(HDC screen) {
    if ((GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(screen, SIZEPALETTE) == 256 &&
        GetDeviceCaps(screen, NUMRESERVED) == 20) {
        PALETTEENTRY system[256];
        std::memset(system, 0, sizeof system);
        GetSystemPaletteEntries(screen, 0, 256, system);
        PaletteEntry statics[20];
        for (int i = 0; i < 20; i++) {
            // Entries 0-9 come straight across; from i = 10 the index jumps to 246, and i = 19
            // gives 255.
            const PALETTEENTRY &e = system[i < 10 ? i : 236 + i];
            statics[i] = PaletteEntry{e.peRed, e.peGreen, e.peBlue, 0};
        }
        afSetSystemStatics(statics);
        afSetDisplayMode(DISPLAY_PALETTE);
    } else if (GetDeviceCaps(screen, NUMCOLORS) == 16) {
        afSetDisplayMode(DISPLAY_16_COLOR);
    } else {
        afSetDisplayMode(DISPLAY_TRUE_COLOR);
    }
}

} // namespace

void afSetDisplayMainWindow(HWND main) { g_main = main; }

void afCreateMemoryDC(void) {
    HDC screen = GetDC(nullptr);
    decideMode(screen);
    if (!g_memoryDC) g_memoryDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    afSetDisplayBackEnd(&g_gdi);
}

void afDestroyDisplay(void) {
    if (g_memoryDC) {
        // A palette cannot be deleted while a device context has it selected, so the stock one
        // goes in first.
        if (afDisplayMode() == DISPLAY_PALETTE)
            SelectPalette(g_memoryDC, (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
        DeleteDC(g_memoryDC);
        g_memoryDC = nullptr;
    }
    if (g_palette) {
        DeleteObject(g_palette);
        g_palette = nullptr;
    }
    afSetDisplayBackEnd(nullptr);
}

HPALETTE afDisplayPalette(void) { return g_palette; }

void afBlitFrame(HDC dc, int slot, const uint8_t *frame) { afBlitFramePart(dc, slot, frame, nullptr); }

void afBlitFramePart(HDC dc, int slot, const uint8_t *frame, const Rect *part) {
    DibRequest r;
    if (!dc || !afPrepareBlit(slot, frame, &r)) return;
    // draw does no clamping of its own, so a part that is empty or reaches outside the picture
    // turns into a whole draw.
    if (part && (part->left < 0 || part->bottom < 0 || part->right > r.width || part->top > r.height ||
                 rectIsEmpty(part)))
        part = nullptr;
    draw(dc, 0, 0, r, part);
}

void afPaintView(HWND view, HDC dc) {
    int slot = GetDlgCtrlID(view) - ID_VIEW;
    // The first view painted can supply the main window, sparing mainWindow its search.
    if (!g_main && view) g_main = GetParent(view);
    const uint8_t *frame = slot >= 0 && slot < 3 ? afSlotFrame(slot) : nullptr;
    if (!frame) {
        RECT r;
        GetClientRect(view, &r);
        FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
        return;
    }
    // This comes before the blit because afPrepareBlit takes the destination size from the
    // double-size flag.
    updateDoubleSize(view, slot);
    afBlitFrame(dc, slot, frame);
}

void afTileBlit(HDC dc, int left, int top, int right, int bottom, const uint8_t *pixels, int tileWidth,
                int tileHeight) {
    DibRequest r;
    // Sizes of zero or less are refused because the loops step by them and would never end.
    if (!dc || tileWidth <= 0 || tileHeight <= 0 || !afPrepareBits(pixels, tileWidth, tileHeight, 0, &r))
        return;
    // A tile is drawn in full wherever it starts inside the rectangle: width 100 with 64-wide
    // tiles draws at 0 and 64, reaching 128.
    for (int y = top; y < bottom; y += tileHeight)
        for (int x = left; x < right; x += tileWidth) draw(dc, x, y, r);
}
