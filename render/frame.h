// The frame cycle: a one-shot timer ticks every framePeriod; each tick
// advances every object's chore by a step, moves the objects by the step's
// offsets, places them on the screen with the region's horizon, collects
// what changed into a dirty rectangle, restores the background there, draws
// the bottom layer over it and hands the frame to the display back end.
//
// Layers of the region list: bottom (moved by chores, screen y from the
// horizon, drawn into the work map each frame, hit-tested first), middle
// (scenery: drawn into the background on a full redraw) and top (never
// drawn). Only objects lying directly in a view's region are treated here;
// held objects move and draw with their holders.
#pragma once

#include "render/pixmap.h"
#include "support/timer.h"

#include <cstdint>

struct RenderView {
    PixMapTables *background;
    PixMapTables *work;
    PixMapTables *display;
    Rect clip;
    Rect dirty;
    uint16_t skipCount;
    uint16_t maxSkip;
    uint32_t skipping;
    uint32_t fullRedraw;
};

// Default of [User Preferences] lumetFrameTimeDelay.
#define FRAME_PERIOD_DEFAULT 175u
// Late frames are put this far ahead.
#define FRAME_MIN_AHEAD 20u
// Pause between the two darkening steps of a fade.
#define FADE_STEP_DELAY 50u
// Block bit the tick clears.
#define BLOCK_FRAME_BIT 64u

extern uint32_t framePeriod;
extern uint32_t lastTick;
extern uint16_t fadeCounter;
// The fade switch: the script variable EnableFadeOuts (defined with the
// client's linked variables in commands/).
extern int32_t EnableFadeOuts;
extern uint32_t horizonOffset;

int lumetInitFrames(void);
void lumetShutdown(void);
void lumetFrameTrigger(int immediate);
void lumetFrameTick(void *clientData, uint32_t now);
void lumetSuspend(int suspend, int fade);
void lumetFadeStep(void *clientData, uint32_t now);
void lumetDarkenPixMap(PixMapTables *tables);
RenderView *lumetCreateView(uint16_t width, uint16_t height, int frameMemory);
void lumetDestroyView(RenderView *view);
void lumetUpdateView(int slot, int force, int late);
void lumetSwapBuffers(RenderView *view);
void lumetResetDirty(RenderView *view);
int lumetViewOfObject(const uint8_t *object);
void lumetInvalidateView(const uint8_t *object);
void lumetInvalidateObject(uint8_t *object);
void lumetInvalidate(uint8_t *object, int resort);
void lumetAddDirty(const Rect *rect, RenderView *view);
void lumetSetFrameSkip(int on);
int lumetGetFrameSkip(void);
void lumetInitHorizon(void);
void lumetPlaceObject(uint8_t *object, uint16_t horizon, int withHorizon);
void lumetAnimateObject(uint8_t *object, int slot);
void lumetMoveObjects(int slot);
void lumetCollectDirty(int slot);
void lumetDrawView(int slot, int full);

// Drawing into a view's maps.
void lumetDrawCel(RenderView *view, const PixMapTables *cel, const ColorMap *map, int x, int y, int which,
                  uint16_t drawFlags, const uint8_t *objColors, const ImageInfo *image);
void lumetFillRect(RenderView *view, const Rect *rect, uint8_t color, int which);
void lumetSetClip(RenderView *view, const Rect *rect, int restore);
void lumetGetClip(const RenderView *view, Rect *rect);

// The frame timer (tests look at its schedule).
TimerEntry *lumetFrameTimer(void);
