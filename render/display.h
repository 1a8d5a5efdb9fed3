// The display back end, portable half: the built-in palette, the colour
// translation for the display mode, the fade's shade tables, the 16-colour
// dither, frame memory, and the description of the one device-independent
// bitmap call that shows a frame. The window side (GDI, the view windows)
// sits behind DisplayBackEnd; the Win32 build installs its own (see
// render/display_win.h), native tests a recorder.
#pragma once

#include "render/pixmap.h"

#include <cstdint>
#include <vector>

// Display modes, decided once at start-up.
enum { DISPLAY_TRUE_COLOR = 0, DISPLAY_PALETTE = 1, DISPLAY_16_COLOR = 2 };
void afSetDisplayMode(int mode);
int afDisplayMode(void);
// The double-size flag set by the main window's layout.
void afSetDoubleSize(int on);
int afDoubleSize(void);

// One entry of the logical palette; flags 0x04 is "no collapse".
struct PaletteEntry {
    uint8_t red, green, blue, flags;
};
#define PALETTE_NO_COLLAPSE 0x04u

// Built-in colour k (0 to 235) as red, green, blue.
void afBuiltInColor(int k, uint8_t rgb[3]);
// The 16-colour palette.
extern const uint8_t afVgaPalette[16][3];

// Palette mode: the system's 20 static colours (entries 0-9 and 246-255).
void afSetSystemStatics(const PaletteEntry statics[20]);
// Fills the logical palette and map (the 239-entry colorTranslation) for
// the display mode; in palette mode the back end then makes its palette.
void afCreatePalette(ColorMap *map);
const PaletteEntry *afLogicalPalette(void);
// Shade tables A and B of the fade (palette index to palette index).
void afBuildFadeTables(const ColorMap *map);
extern uint8_t afShadeA[256], afShadeB[256];
// The logical palette as a bitmap colour table (blue, green, red, 0).
void afPaletteToRGB(uint8_t table[256][4]);
// The 2 x 2 pattern of 16-colour indices shown for a palette index of the
// true-colour layout: left and right of an even row, then of an odd row.
const uint8_t *afDitherPattern(uint8_t index);
// Dithers an 8-bit frame (rows in memory order) into a 4-bit one of the
// same size, two pixels a byte (high nibble left); outRowBytes apart.
void afDitherFrame(const uint8_t *frame, int width, int height, int rowBytes, uint8_t *out, int outRowBytes);

// Frame memory: rowBytes x height bytes (rows are rowBytes apart).
uint8_t *afAllocFrameBits(uint16_t width, uint16_t height, PixMap *map);
void afFreeFrameBits(uint8_t *pixels, uint8_t *block);

// Everything one frame's bitmap call needs.
struct DibRequest {
    int mode;
    int width, height;   // of the bitmap (height positive: bottom-up)
    int bitCount;        // 8, or 4 in 16-colour mode
    int colorsUsed;      // 256 or 16
    bool paletteIndices; // colour table of 16-bit palette indices
    uint16_t indices[256];
    uint8_t rgb[256][4]; // blue, green, red, 0 (RGB tables)
    const uint8_t *bits; // the bitmap's rows in memory order
    int rowBytes;
    int destWidth, destHeight;     // twice the size when doubled
    std::vector<uint8_t> dithered; // the 4-bit rows in 16-colour mode
};
// Describes the bitmap call for 8-bit bits of width x height (rows in
// memory order, rowBytes apart), doubled or not; 0 for none.
int afPrepareBits(const uint8_t *bits, int width, int height, int doubled, DibRequest *request);
// The same for a frame of the slot, at the slot's frame size and the
// double-size flag; 0 when the slot has no frame size.
int afPrepareBlit(int slot, const uint8_t *frame, DibRequest *request);

// The window side of the display.
class DisplayBackEnd {
public:
    virtual ~DisplayBackEnd() {}
    // Shows or hides the slot's view window (slot 0 with its neighbours)
    // and has the main window lay itself out.
    virtual void showView(int slot, int show) = 0;
    // Draws the slot's frame now; 0 when its window no longer exists.
    virtual int displayFrame(int slot, const uint8_t *frame) = 0;
    // Draws only the part of the frame that changed (frame coordinates,
    // inside the frame); by default the whole frame.
    virtual int displayFramePart(int slot, const uint8_t *frame, const Rect &) {
        return displayFrame(slot, frame);
    }
    // Brings the double-size flag up to date with the slot's view window
    // (afSetDoubleSize) before a frame goes to the screen; a change makes
    // that frame go whole.
    virtual void measureView(int) {}
    // Palette mode: the logical palette was filled.
    virtual void paletteChanged(const PaletteEntry *) {}
};
// Installs the back end (null: none; frames are then dropped silently).
void afSetDisplayBackEnd(DisplayBackEnd *backEnd);

#define VIEW_SLOTS 3
void afShowView(int slot, uint16_t width, uint16_t height);
void afHideView(int slot);
void afSetWorldTitle(const char *title);
// Marks the slot as having a frame and shows the display map: only the
// dirty rectangle (clamped to the slot's frame), or the whole map for the
// slot's first frame, a rectangle covering it all, or a change between 1:1
// and doubled; nothing when the clamped rectangle is empty.
void afLumetDisplayFrame(PixMapTables *display, const Rect *rect, int slot);
// Shows the whole display map (a fade step darkened all of it).
void afLumetRedisplay(PixMapTables *display, const Rect *rect, int slot);
void afErrorHook(void);
// The pixels of the slot's display map once a frame was shown (null
// before the first) and the slot's frame size.
const uint8_t *afSlotFrame(int slot);
int afSlotHasFrame(int slot);
void afSlotSize(int slot, int *width, int *height);
// Frame maps keep frame memory's row order.
struct DisplayInfo {
    int bottomUp;
};
void afInitDisplayInfo(DisplayInfo *info);
// Forgets slot frames (shutdown, tests).
void afResetDisplay(void);
