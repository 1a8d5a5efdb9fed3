// The display back end, window side: the memory device context, the
// logical palette, and the copy of an 8-bit frame into a view window with
// one device-independent-bitmap call, in palette, true-colour or 16-colour
// mode, 1:1 or doubled. The main window's shell calls these.
#pragma once

#include "render/pixmap.h"

#include <windows.h>

#include <cstdint>

// At start-up: decides the display mode from the screen, makes the memory
// device context and installs the window side of the display.
void afCreateMemoryDC(void);
// At shutdown: the default palette back, the context and the palette gone.
void afDestroyDisplay(void);
// The logical palette (palette mode), or null.
HPALETTE afDisplayPalette(void);
// Paints a view window: black until its slot has a frame, else the frame.
void afPaintView(HWND view, HDC dc);
// Draws the slot's frame at (0, 0) of the device context.
void afBlitFrame(HDC dc, int slot, const uint8_t *frame);
// Draws only `part` of the slot's frame (frame coordinates, rows from the
// bottom) at its place; the whole frame when part is null or not inside it.
void afBlitFramePart(HDC dc, int slot, const uint8_t *frame, const Rect *part);
// Repeats an 8-bit picture of tileWidth x tileHeight over the rectangle.
void afTileBlit(HDC dc, int left, int top, int right, int bottom, const uint8_t *pixels, int tileWidth,
                int tileHeight);
// The main window whose children 6, 7 and 8 are the views (found by the
// first view painted when not set).
void afSetDisplayMainWindow(HWND main);
