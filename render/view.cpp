// View slots and the renderer's part of the world start.
#include "render/view.h"

#include "render/display.h"

#include <cstdlib>

// Bit n of viewUsedMask says that entry n is taken, and the entry owns its view from viewCreate
// until viewDestroy frees it. viewOf gives null for a slot that is out of range or empty, which
// lets clearing and pixel lookups skip it.
ViewSlot viewSlots[3] = {};
uint32_t viewUsedMask = 0;

// Takes the lowest free slot and returns the mask, not the slot number; viewFind maps an id to its
// slot. With all three taken, bit 3 is set instead: 7 becomes 15.
uint32_t viewCreate(uint16_t width, uint16_t height, uint16_t id) {
    for (int slot = 0; slot < 3; slot++) {
        if (viewUsedMask & (1u << slot)) continue;
        viewUsedMask |= 1u << slot;
        viewSlots[slot].shown = 0;
        viewSlots[slot].id = id;
        viewSlots[slot].view = lumetCreateView(width, height, 1);
        return viewUsedMask;
    }
    viewUsedMask |= 8u;
    return viewUsedMask;
}

int viewFind(uint16_t id) {
    for (int slot = 0; slot < 3; slot++)
        if ((viewUsedMask & (1u << slot)) && viewSlots[slot].id == id) return slot;
    return -1;
}

RenderView *viewOf(int slot) { return slot >= 0 && slot < 3 ? viewSlots[slot].view : nullptr; }

void viewShow(int slot, uint16_t width, uint16_t height) {
    if (slot < 0 || slot >= 3) return;
    afShowView(slot, width, height);
    viewSlots[slot].shown = 1;
    viewClear(slot);
}

int viewDestroy(int slot) {
    if (slot < 0 || slot >= 3) return 0;
    afHideView(slot);
    lumetDestroyView(viewSlots[slot].view);
    std::free(viewSlots[slot].view);
    // Clearing the entry keeps viewOf from handing out the freed pointer.
    viewSlots[slot] = ViewSlot{};
    viewUsedMask &= ~(1u << slot);
    return 0;
}

void viewClear(int slot) {
    RenderView *v = viewOf(slot);
    if (!v) return;
    lumetFillRect(v, nullptr, VIEW_CLEAR_COLOR, 1);
    lumetFillRect(v, nullptr, VIEW_CLEAR_COLOR, 0);
    v->fullRedraw = 1;
    lumetResetDirty(v);
    // Set after the reset, so that the whole clip rectangle is marked dirty when the buffers are
    // swapped.
    v->dirty = v->clip;
    lumetSwapBuffers(v);
    lumetFillRect(v, nullptr, VIEW_CLEAR_COLOR, 0);
}

const uint8_t *viewDisplayPixels(int slot) {
    RenderView *v = viewOf(slot);
    return v ? v->display->pixMap->pixels : nullptr;
}

const uint8_t *afSlotFrame(int slot) { return afSlotHasFrame(slot) ? viewDisplayPixels(slot) : nullptr; }

// The frame cycle is already set up (ClientHooks.frameInit, with the period
// the world start read) and the fade switch read at program start: this
// only makes the view.
void renderWorldInit(void) {
    // The lines below address slot 0 by number, which holds because viewCreate takes the lowest
    // free slot.
    viewCreate(VIEW_WIDTH, VIEW_HEIGHT, 0);
    viewClear(0);
    afShowView(0, VIEW_WIDTH, VIEW_HEIGHT);
    viewSlots[0].shown = 1;
}
