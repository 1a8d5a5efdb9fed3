// The renderer's wiring.
#include "render/install.h"

#include "commands/commands.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/sound.h"
#include "render/view.h"
#include "resources/rsglue.h"
#include "world/client.h"
#include "world/object.h"
#include "world/graphics.h"
#include "world/region.h"

namespace {
void frameInit(uint32_t periodMs) {
    // A period of 0 selects FRAME_PERIOD_DEFAULT, and the choice is stored before lumetInitFrames
    // is called.
    framePeriod = periodMs ? periodMs : FRAME_PERIOD_DEFAULT;
    lumetInitFrames();
}
// The image of an external store entry, for drawing.
ImageInfo *externalImage(void *entry) {
    return static_cast<ImageInfo *>(rsEntryData(static_cast<RStoreRecord *>(entry)));
}

void arrivalSound() { afPlayPendingRegionSound(); }
// The page sound: the sound resource of the preference ESPSoundNo (74).
void pageSound() {
    RegionNoticeHooks *h = regionNoticeHooks();
    int number = h->preference ? h->preference("ESPSoundNo") : 0;
    // Without a preference procedure, or when it answers zero or less, resource 74 plays. A larger
    // number is cut to 16 bits.
    afPlaySoundResource((uint16_t)(number > 0 ? number : 74), 0);
}
uint16_t hitTest(int16_t x, int16_t y) {
    uint8_t *object = lumetObjectAt(x, y);
    // 0xFFFF tells the client that no object lies under the point.
    return object ? objNoid(object) : 0xFFFF;
}
} // namespace

void renderInstall(void) {
    ClientHooks *c = clientHooks();
    c->frameInit = frameInit;
    c->viewCreate = renderWorldInit;
    c->rendererStop = lumetShutdown;
    c->hitTest = hitTest;
    graphicsInstall();
    renderGraphicsInstall();
    RegionNoticeHooks *h = regionNoticeHooks();
    h->suspendFrames = lumetSuspend;
    h->initHorizon = lumetInitHorizon;
    // The tables get the addresses of the player variables, not their values, so later changes
    // show through without another call here.
    h->playerFlags = &PlayerFlags;
    h->playerPermLevel = &PlayerPermLevel;
    h->playerPermFlags = &PlayerPermFlags;
    h->arrivalSound = arrivalSound;
    h->playPageSound = pageSound;
    // The notice hooks above are filled before the notices go live, so a notice does not meet a
    // slot that is still unset.
    regionNoticesInstall();
    lumetSetExternalImageProc(externalImage);
}
