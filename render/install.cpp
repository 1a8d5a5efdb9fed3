// The renderer's wiring.
#include "render/install.h"

#include "commands/commands.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "world/graphics.h"
#include "world/region.h"

void renderInstall(void) {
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
