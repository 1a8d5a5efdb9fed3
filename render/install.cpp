// The renderer's wiring.
#include "render/install.h"

#include "commands/commands.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/view.h"
#include "world/client.h"
#include "world/object.h"
#include "world/graphics.h"
#include "world/region.h"

namespace {
void frameInit(uint32_t periodMs) {
    framePeriod = periodMs ? periodMs : FRAME_PERIOD_DEFAULT;
    lumetInitFrames();
}
void makeView() {
    viewCreate(VIEW_WIDTH, VIEW_HEIGHT, 0);
    viewClear(0);
    afShowView(0, VIEW_WIDTH, VIEW_HEIGHT);
    viewSlots[0].shown = 1;
}
uint16_t hitTest(int16_t x, int16_t y) {
    uint8_t *object = lumetObjectAt(x, y);
    return object ? objNoid(object) : 0xFFFF;
}
} // namespace

void renderInstall(void) {
    ClientHooks *c = clientHooks();
    c->frameInit = frameInit;
    c->viewCreate = makeView;
    c->rendererStop = lumetShutdown;
    c->hitTest = hitTest;
    graphicsInstall();
    renderGraphicsInstall();
    RegionNoticeHooks *h = regionNoticeHooks();
    h->suspendFrames = lumetSuspend;
    h->initHorizon = lumetInitHorizon;
    h->playerFlags = &PlayerFlags;
    h->playerPermLevel = &PlayerPermLevel;
    h->playerPermFlags = &PlayerPermFlags;
    regionNoticesInstall();
}
