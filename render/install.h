// The renderer's wiring, for the composition root: the display state's
// procedures, the image cook, the region's frame trigger and the region
// notices' frame-cycle and player hooks.
#pragma once

// Fills every table the renderer serves (graphicsProcs(), the image cook
// procedures, the region hooks, the region notice hooks) and installs the
// region notices in the dispatcher, and the renderer's slots of the
// client's start-up hooks (frame period, view 0, stop, hit test), and the
// way from an external store entry to the image it draws (rsEntryData).
// The store's own type operations are the store glue's (rsInstall).
void renderInstall(void);
