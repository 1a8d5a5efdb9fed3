// The display's window side under GDI: a frame drawn into a device
// context, 1:1 and doubled, and the view painted black before its first
// frame.
#include "render/display.h"
#include "render/display_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

// A 32-bit top-down DIB section in a memory DC: pixel(x, y) with y from the top.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    uint32_t *bits = nullptr;
    int w, h;
    Canvas(int width, int height) : w(width), h(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        void *p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t *>(p);
        old = (HBITMAP)SelectObject(dc, bitmap);
        for (int i = 0; i < w * h; i++) bits[i] = 0x123456;
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t pixel(int x, int y) {
        GdiFlush();
        return bits[y * w + x] & 0xFFFFFF;
    }
};

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class DisplayWin : public ::testing::Test {
public:
    void SetUp() override {
        afCreateMemoryDC();
        map = colorMapCreate(239);
        afCreatePalette(map);
        // An 8 x 4 frame: bottom row grey with one black pixel, top row red.
        std::memset(frame, 229, sizeof frame);
        frame[1] = 0;
        for (int x = 0; x < 8; x++) frame[3 * 8 + x] = 2;
        afShowView(0, 8, 4);
    }
    void TearDown() override {
        afDestroyDisplay();
        afResetDisplay();
        afSetDoubleSize(0);
        colorMapFree(map);
    }
    ColorMap *map = nullptr;
    uint8_t frame[8 * 4];
};

} // namespace

TEST_F(DisplayWin, FramesAreDrawnInTheScreensColours) {
    if (afDisplayMode() != DISPLAY_TRUE_COLOR) GTEST_SKIP() << "not a true-colour screen";
    Canvas c(16, 8);
    afBlitFrame(c.dc, 0, frame);
    EXPECT_EQ(c.pixel(0, 0), 0xFF0000u); // the frame's top row
    EXPECT_EQ(c.pixel(7, 0), 0xFF0000u);
    EXPECT_EQ(c.pixel(0, 3), 0x7F7F7Fu); // its bottom row
    EXPECT_EQ(c.pixel(1, 3), 0x000000u);
    EXPECT_EQ(c.pixel(8, 0), 0x123456u); // outside the frame: untouched
}

TEST_F(DisplayWin, DoubleSizeShowsEachPixelAsABlock) {
    if (afDisplayMode() != DISPLAY_TRUE_COLOR) GTEST_SKIP() << "not a true-colour screen";
    Canvas c(16, 8);
    afSetDoubleSize(1);
    afBlitFrame(c.dc, 0, frame);
    EXPECT_EQ(c.pixel(15, 0), 0xFF0000u);
    EXPECT_EQ(c.pixel(15, 1), 0xFF0000u);
    for (int dy = 6; dy < 8; dy++)
        for (int dx = 2; dx < 4; dx++) EXPECT_EQ(c.pixel(dx, dy), 0u) << dx << "," << dy;
    EXPECT_EQ(c.pixel(4, 7), 0x7F7F7Fu);
}

TEST_F(DisplayWin, TilesRepeatOverTheRectangle) {
    if (afDisplayMode() != DISPLAY_TRUE_COLOR) GTEST_SKIP() << "not a true-colour screen";
    Canvas c(16, 8);
    // A 4 x 2 tile: bottom row grey, top row red (rows 4 bytes apart).
    const uint8_t tile[8] = {229, 229, 229, 229, 2, 2, 2, 2};
    afTileBlit(c.dc, 1, 1, 10, 5, tile, 4, 2);
    EXPECT_EQ(c.pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(c.pixel(5, 2), 0x7F7F7Fu);
    EXPECT_EQ(c.pixel(9, 3), 0xFF0000u);
    EXPECT_EQ(c.pixel(12, 4), 0x7F7F7Fu); // the last tile starts before the right edge and runs past it
    EXPECT_EQ(c.pixel(0, 0), 0x123456u);
    EXPECT_EQ(c.pixel(2, 6), 0x123456u);
}

TEST_F(DisplayWin, AViewIsBlackBeforeItsFirstFrame) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RenderTestWindow";
    RegisterClassW(&wc);
    HWND main = CreateWindowW(L"RenderTestWindow", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                              nullptr, wc.hInstance, nullptr);
    HWND view = CreateWindowW(L"RenderTestWindow", L"", WS_CHILD, 0, 0, 16, 8, main, (HMENU)(INT_PTR)6,
                              wc.hInstance, nullptr);
    ASSERT_NE(view, nullptr);
    Canvas c(16, 8);
    afPaintView(view, c.dc);
    EXPECT_EQ(c.pixel(0, 0), 0u);
    EXPECT_EQ(c.pixel(15, 7), 0u);
    DestroyWindow(main);
}

// A part of the frame lands at its own place, 1:1 and doubled, and leaves
// the rest of the device untouched (the rest of the view keeps the frame
// drawn before).
TEST_F(DisplayWin, APartOfTheFrameIsDrawnAtItsPlaceOnly) {
    if (afDisplayMode() != DISPLAY_TRUE_COLOR) GTEST_SKIP() << "not a true-colour screen";
    struct Case {
        Rect part;            // frame rows from the bottom
        int x, y;             // a device pixel (1:1) inside the part
        uint32_t colour;      // its colour
        int outX, outY;       // a device pixel (1:1) outside the part
    } cases[] = {
        {Rect{4, 2, 3, 5}, 2, 0, 0xFF0000u, 1, 0},   // part of the top row
        {Rect{4, 2, 3, 5}, 4, 0, 0xFF0000u, 2, 1},
        {Rect{1, 0, 0, 2}, 1, 3, 0x000000u, 2, 3},   // the bottom row's first pixels
        {Rect{1, 0, 0, 2}, 0, 3, 0x7F7F7Fu, 0, 2},
        {Rect{3, 6, 1, 8}, 7, 1, 0x7F7F7Fu, 7, 0},   // middle rows at the right edge
        {Rect{3, 6, 1, 8}, 6, 2, 0x7F7F7Fu, 6, 3},
    };
    for (int doubled = 0; doubled < 2; doubled++) {
        afSetDoubleSize(doubled);
        int s = doubled + 1;
        for (const Case &k : cases) {
            Canvas c(16, 8);
            afBlitFramePart(c.dc, 0, frame, &k.part);
            for (int dy = 0; dy < s; dy++)
                for (int dx = 0; dx < s; dx++) {
                    EXPECT_EQ(c.pixel(k.x * s + dx, k.y * s + dy), k.colour) << doubled << " " << k.x << "," << k.y;
                    EXPECT_EQ(c.pixel(k.outX * s + dx, k.outY * s + dy), 0x123456u)
                        << doubled << " " << k.outX << "," << k.outY;
                }
        }
    }
}
