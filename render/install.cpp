// The renderer's wiring.
#include "render/install.h"

#include "commands/commands.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/sound.h"
#include "render/view.h"
#include "resources/image.h"
#include "resources/rsglue.h"
#include "resources/rstore.h"
#include "world/client.h"
#include "world/object.h"
#include "world/graphics.h"
#include "world/region.h"

#include <cstdlib>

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
// The external image store converts, decodes and frees through the type
// handlers.
int typeOfOp(int handlerType, const uint8_t *bytes, uint32_t size) {
    return rGetTypeHandler(handlerType)->TypeOf(bytes, size)->type;
}
int swapOp(int type, uint8_t *bytes, uint32_t size) {
    return rGetTypeHandler(type)->Swap(bytes, size) ? 0 : 1;
}
void *decodeOp(int type, uint8_t *bytes, uint32_t size) {
    void *decoded = rGetTypeHandler(type)->Decode(bytes, size);
    if (decoded != bytes) std::free(bytes);
    return decoded;
}
void freeDecodedOp(int type, void *decoded) { rGetTypeHandler(type)->FreeDecoded(decoded); }
ImageInfo *externalImage(void *entry) {
    return static_cast<ImageInfo *>(rsEntryData(static_cast<RStoreRecord *>(entry)));
}

void arrivalSound() { afPlayPendingRegionSound(); }
// The page sound: the sound resource of the preference ESPSoundNo (74).
void pageSound() {
    RegionNoticeHooks *h = regionNoticeHooks();
    int number = h->preference ? h->preference("ESPSoundNo") : 0;
    afPlaySoundResource((uint16_t)(number > 0 ? number : 74), 0);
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
    h->arrivalSound = arrivalSound;
    h->playPageSound = pageSound;
    regionNoticesInstall();
    *rsTypeOps() = RsTypeOps{typeOfOp, swapOp, decodeOp, freeDecodedOp};
    lumetSetExternalImageProc(externalImage);
}
