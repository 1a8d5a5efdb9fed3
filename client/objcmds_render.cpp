// The object commands' view of the renderer: the enclosing region object,
// invalidation of objects and views, and the statistics of decoded images.
#include "client/compose.h"

#include "commands/commands.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/view.h"
#include "resources/image.h"

namespace {

void invalidateView(uint8_t *object) { lumetInvalidateView(object); }

void redrawSlotView(int slot) {
    if (RenderView *view = viewOf(slot)) view->fullRedraw = 1;
}

int imageCelStats(const uint8_t *object, long *cels, long *bytes) {
    const ImageInfo *image = objImage(object);
    if (!image) return 0;
    *cels = (long)image->celCount;
    if (!image->cels || !image->celSizes) {
        *bytes = -1;
        return 1;
    }
    long sum = 0;
    for (uint32_t i = 0; i < image->celCount; i++) sum += (long)image->celSizes[i];
    *bytes = sum;
    return 1;
}

} // namespace

void objectCommandsRenderInstall(void) {
    ObjectCommandProcs *p = objectCommandProcs();
    p->containerOfClass = lumetContainerOfClass;
    p->invalidateObject = lumetInvalidateObject;
    p->invalidateView = invalidateView;
    p->redrawSlotView = redrawSlotView;
    p->imageCelStats = imageCelStats;
}
