// Sound resources: the cooked type-3 resource of a number (sound 4 when
// that one is missing) played through the AIFF reader.
#include "render/sound.h"

#include "resources/rm.h"

namespace {

struct PendingSound {
    int armed;
    uint16_t number;
    int32_t value;
} g_pending = {};

} // namespace

void afPendRegionSound(uint16_t number, int32_t value) { g_pending = PendingSound{1, number, value}; }

int afPlayPendingRegionSound(void) {
    if (!g_pending.armed) return 0;
    PendingSound sound = g_pending;
    g_pending = PendingSound{};
    afPlaySoundResource(sound.number, sound.value);
    return 1;
}

void afPlaySoundResource(uint16_t number, int32_t value) {
    if (number == 0) return;
    rmHandle *h = rm_get_locked(ResourceKey{RM_COOKED_BIT | 0x00030000u | number, RM_ANY_VERSION});
    if (!h && number != 4) h = rm_get_locked(ResourceKey{RM_COOKED_BIT | 0x00030004u, RM_ANY_VERSION});
    if (!h) return;
    // The AIFF data begins at the resource's third byte.
    if (h->data && h->loadedSize > 2)
        afPlayAiff(static_cast<const uint8_t *>(h->data) + 2, h->loadedSize - 2, value, 0);
    rm_unlock_release(h);
}
