// View slots: up to three views, each tying a RenderView to the noid whose
// direct contents it shows and to a view window. The client uses slot 0 for
// the region (noid 0), 512 x 288.
#pragma once

#include "render/frame.h"

#include <cstdint>

#define VIEW_WIDTH 512
#define VIEW_HEIGHT 288
// The colour a view is cleared to.
#define VIEW_CLEAR_COLOR 0xE6

struct ViewSlot {
    RenderView *view;
    uint16_t id;
    uint32_t shown;
};
extern ViewSlot viewSlots[3];
extern uint32_t viewUsedMask;

uint32_t viewCreate(uint16_t width, uint16_t height, uint16_t id);
int viewFind(uint16_t id);
void viewShow(int slot, uint16_t width, uint16_t height);
int viewDestroy(int slot);
void viewClear(int slot);
// The view of a slot, or null.
RenderView *viewOf(int slot);
// The pixels of the slot's display map (what a repaint shows), or null.
const uint8_t *viewDisplayPixels(int slot);

// The renderer's view at the world start (ClientHooks.viewCreate, after
// frameInit started the frame cycle): creates, clears and shows view slot 0.
void renderWorldInit(void);
