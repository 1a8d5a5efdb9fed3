// Chores: queues of animation programs per object, and the step runner.
#include "render/chore.h"

#include "render/objgfx.h"
#include "support/trace.h"
#include "world/dispatch.h"
#include "world/graphics.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Animates objects by stepping through queues of chores copied out of their images. raAdvance
// walks an object and what it holds, running each queue until it yields a frame; raEnsureChores
// makes the same walk and gives objects with an empty queue their state's default chore. The step
// index lives in OBJ_WORD136 and the shown frame in OBJ_WORD50, on the object and not in the
// chore. When a queue runs out, the object's noid is noted, and raFlushChoreEnds has to run after
// the pass to tell its waiters.
bool g_inDefault = false;
// Counts the player's default-chore calls since the last explicit chore. g_inDefault keeps a
// default chore, which passes through the same queue call, from resetting the count.
uint16_t g_defaultCounter = 0;

// State bit 2 tells an object's waiters that its chores ran out.
const uint16_t kChoreEndedBit = 0x2;

// The RenderInfo copy takes precedence over the object's own field; setStateIndex writes both to
// keep them equal.
uint16_t stateIndexOf(const uint8_t *object) {
    RenderInfo *info = objRenderInfo(object);
    return info ? info->stateIndex : objGetU16(object, OBJ_STATE_INDEX);
}

void setStateIndex(uint8_t *object, uint16_t index) {
    objSetU16(object, OBJ_STATE_INDEX, index);
    if (RenderInfo *info = objRenderInfo(object)) info->stateIndex = index;
}

// Gives null for an index past the end, so callers may pass one they have not checked.
const uint8_t *stateRecord(const ImageInfo *image, uint32_t index) {
    return image && index < image->stateCount ? image->states[index] : nullptr;
}

bool isPlayer(const uint8_t *object) { return PlayerActor != 0 && objNoid(object) == (uint16_t)PlayerActor; }

// The cast relies on links being the first member of ChoreEntry.
ChoreEntry *headEntry(RenderInfo *info) { return reinterpret_cast<ChoreEntry *>(info->chores.head); }

void freeEntry(ChoreEntry *entry) {
    if (!entry) return;
    raFreeChore(entry->chore);
    std::free(entry);
}

// Walks a cel list's hot spots: fn(held object) for each that exists.
template <typename Fn>
void forEachHeld(uint8_t *object, Fn fn) {
    ImageInfo *image = nullptr;
    const uint8_t *cl = raCelListOf(object, raFacingOf(object), raVariantOf(object), &image);
    if (!cl) return;
    uint32_t n = celListEntries(cl);
    for (uint32_t i = 0; i < n; i++) {
        CelListEntry e = celListEntry(cl, i);
        if (!(e.flags & CEL_ENTRY_HOTSPOT)) continue;
        // The low four flag bits are the slot number, 0 to 15; an empty slot is passed over.
        if (uint8_t *held = objGetContained(object, e.flags & 15)) fn(held);
    }
}

// Steps the held objects first, then this one. A held object's new frame or redraw flag marks its
// holder for redraw, so a change deep inside climbs to the outermost object. If enter refuses, the
// held objects are skipped but this object still steps.
uint16_t advance(uint8_t *object, RenderWalk &stack) {
    RenderInfo *info = objRenderInfo(object);
    // 0xFFFF is turned into frame 0 before stepping, since a step that holds the frame hands the
    // stored value back.
    if (objGetU16(object, OBJ_WORD50) == 0xFFFF) {
        objSetU16(object, OBJ_WORD50, 0);
        if (info) info->flags |= RINFO_REDRAW;
    }
    if (stack.enter(object)) {
        forEachHeld(object, [&](uint8_t *held) {
            uint16_t before = objGetU16(held, OBJ_WORD50);
            uint16_t frame = advance(held, stack);
            objSetU16(held, OBJ_WORD50, frame);
            RenderInfo *heldInfo = objRenderInfo(held);
            if (frame != before && info) info->flags |= RINFO_REDRAW;
            if (heldInfo && (heldInfo->flags & RINFO_REDRAW)) {
                if (info) info->flags |= RINFO_REDRAW;
                // The request has passed to the holder, so it is cleared here.
                heldInfo->flags &= (uint16_t)~RINFO_REDRAW;
            }
        });
        stack.leave();
    }
    return raNextFrame(object);
}

void ensure(uint8_t *object, RenderWalk &stack) {
    if (stack.enter(object)) {
        forEachHeld(object, [&](uint8_t *held) { ensure(held, stack); });
        stack.leave();
    }
    RenderInfo *info = objRenderInfo(object);
    // An object without RenderInfo also goes through the call: no chore can be queued for it, but
    // its state index and the player's counter are still brought up to date.
    if (!info || !info->chores.head) raQueueDefaultChore(object);
}

// Objects whose chores ran out in this pass; their waiters hear of it once
// the pass is over, since a waiter may end scripts or free the object.
std::vector<uint16_t> g_ended;

} // namespace

// The steps field is 16 bits wide, hence the limit. Zeroed memory makes each new step a
// CHORE_NOOP.
Chore *raNewChore(uint32_t steps) {
    if (steps > 0xFFFF) return nullptr;
    Chore *c = static_cast<Chore *>(std::calloc(1, choreBytes(steps)));
    if (c) c->steps = (uint16_t)steps;
    return c;
}

Chore *raCopyChore(const Chore *chore, uint32_t extra) {
    // Compared by subtraction so that a huge extra cannot wrap the sum: with 65530 steps, an extra
    // of 5 passes and 6 is refused.
    if (!chore || extra > 0xFFFFu - chore->steps) return nullptr;
    Chore *c = static_cast<Chore *>(std::calloc(1, choreBytes(chore->steps + extra)));
    if (c) std::memcpy(c, chore, choreBytes(chore->steps));
    return c;
}

Chore *raConcatChores(Chore *const *chores, uint32_t count, uint32_t extra) {
    // 64 bits wide, so that many large counts cannot wrap before the check.
    uint64_t total = extra;
    for (uint32_t i = 0; i < count; i++)
        if (chores && chores[i]) total += chores[i]->steps;
    if (total > 0xFFFF) return nullptr;
    // The new head stays zeroed apart from its step count; names, end state and flags of the parts
    // are not carried over.
    Chore *c = raNewChore((uint32_t)total);
    if (!c) return nullptr;
    ChoreStep *out = choreSteps(c);
    for (uint32_t i = 0; i < count; i++) {
        if (!chores || !chores[i]) continue;
        std::memcpy(out, choreSteps(chores[i]), 12 * (size_t)chores[i]->steps);
        out += chores[i]->steps;
    }
    return c;
}

void raFreeChore(Chore *chore) { std::free(chore); }

// Compares all 8 bytes, so name8 needs that many readable bytes, padded as in the image. 0xFFFF
// means not found, which is why the search stops short of that index.
uint16_t raStateIndex(const uint8_t *object, const char *name8) {
    const ImageInfo *image = object ? objImage(object) : nullptr;
    if (!image || !name8) return 0xFFFF;
    for (uint32_t i = 0; i < image->stateCount && i < 0xFFFF; i++)
        if (std::memcmp(image->states[i], name8, 8) == 0) return (uint16_t)i;
    return 0xFFFF;
}

uint16_t raChoreIndex(const uint8_t *object, const char *stateName8, const char *choreName32) {
    if (!object) return 0;
    const ImageInfo *image = objImage(object);
    if (!image || !choreName32) return 0xFFFF;
    uint16_t index = stateName8 ? raStateIndex(object, stateName8) : 0xFFFF;
    // A state name that is null or unknown falls back to the object's current state.
    if (index == 0xFFFF) index = stateIndexOf(object);
    const uint8_t *state = stateRecord(image, index);
    if (!state) return 0xFFFF;
    int16_t n = imgS16(state + 10);
    for (int16_t k = 0; k < n; k++) {
        const uint8_t *entry = state + IMG_STATE_HEAD + IMG_STATE_ENTRY * k;
        if (std::memcmp(entry + 8, choreName32, 32) == 0) return imgU16(entry + 40);
    }
    return 0xFFFF;
}

Chore *raGetChore(const uint8_t *object, uint32_t number) {
    const ImageInfo *image = object ? objImage(object) : nullptr;
    if (!image || number >= image->choreCount) return nullptr;
    const uint8_t *record = image->chores[number];
    // The record is laid out like Chore, with steps at offset 32 + 32 + 8 = 72, so head and steps
    // can be copied in one go. The caller frees the copy.
    uint16_t steps = imgU16(record + 72);
    Chore *c = static_cast<Chore *>(std::malloc(choreBytes(steps)));
    if (c) std::memcpy(c, record, choreBytes(steps));
    return c;
}

// Queues a private copy, so the caller keeps ownership of chore. The player's wait bit and counter
// are updated whether or not the chore could be queued.
int raQueueThisChore(uint8_t *object, const Chore *chore, int front) {
    if (!object) return 0;
    int result = 0;
    RenderInfo *info = objRenderInfo(object);
    if (info && chore) {
        ChoreEntry *entry = static_cast<ChoreEntry *>(std::calloc(1, sizeof(ChoreEntry)));
        Chore *copy = entry ? raCopyChore(chore, 0) : nullptr;
        if (copy) {
            entry->chore = copy;
            result = front ? qPrepend(&info->chores, &entry->links) : qAppend(&info->chores, &entry->links);
        } else {
            // entry may be null here, which free accepts.
            std::free(entry);
        }
    }
    if (isPlayer(object) && !g_inDefault) {
        uint32_t state = objGetU32(object, OBJ_STATE);
        if (!(state & USER_WAIT_BIT)) tracePrintf(TRACE_STARTUP, "USER_WAIT_BIT set by raQueueThisChore");
        objSetU32(object, OBJ_STATE, state | USER_WAIT_BIT);
        g_defaultCounter = 0;
    }
    return result;
}

int raQueueChoreIndex(uint8_t *object, uint32_t number, int front) {
    Chore *c = raGetChore(object, number);
    if (!c) return 0;
    int result = raQueueThisChore(object, c, front);
    raFreeChore(c);
    return result;
}

int raQueueNamedChore(uint8_t *object, const char *stateName8, const char *choreName32, int front) {
    uint16_t number = raChoreIndex(object, stateName8, choreName32);
    return number == 0xFFFF ? 0 : raQueueChoreIndex(object, number, front);
}

void raQueueDefaultChore(uint8_t *object) {
    if (!object) return;
    // Raised around the queue call so that the player's default chore neither sets USER_WAIT_BIT
    // nor resets the counter.
    g_inDefault = true;
    const ImageInfo *image = objImage(object);
    if (image) {
        uint16_t index = stateIndexOf(object);
        if (index == 0xFFFF) {
            index = 0;
            setStateIndex(object, 0);
        }
        const uint8_t *state = stateRecord(image, index);
        // The state's first entry is its default chore, with the chore number at byte 40 of the
        // entry, as raChoreIndex reads it.
        if (state && imgS16(state + 10) > 0)
            raQueueChoreIndex(object, imgU16(state + IMG_STATE_HEAD + 40), 1);
    }
    g_inDefault = false;
    if (isPlayer(object)) {
        // After an explicit chore has set the counter to 0, three calls raise it to 3 and the
        // fourth clears the wait bit.
        if (g_defaultCounter > 2) {
            uint32_t state = objGetU32(object, OBJ_STATE);
            if (state & USER_WAIT_BIT)
                tracePrintf(TRACE_STARTUP, "USER_WAIT_BIT cleared by raQueueDefaultChore");
            objSetU32(object, OBJ_STATE, state & ~USER_WAIT_BIT);
        } else {
            g_defaultCounter++;
        }
    }
}

void raDequeueChore(uint8_t *object) {
    RenderInfo *info = object ? objRenderInfo(object) : nullptr;
    // OBJ_WORD136 is left alone here; raNextFrame starts its own step over at 0 after this call.
    if (info) freeEntry(reinterpret_cast<ChoreEntry *>(qDequeue(&info->chores)));
}

void raClearChores(uint8_t *object) {
    RenderInfo *info = object ? objRenderInfo(object) : nullptr;
    if (!info) return;
    while (QueueElement *e = qDequeue(&info->chores)) freeEntry(reinterpret_cast<ChoreEntry *>(e));
}

const ChoreStep *raCurrentStep(uint8_t *object) {
    RenderInfo *info = object ? objRenderInfo(object) : nullptr;
    ChoreEntry *head = info ? headEntry(info) : nullptr;
    if (!head || !head->chore->steps) return nullptr;
    uint16_t step = objGetU16(object, OBJ_WORD136);
    if (step >= head->chore->steps) {
        step = (uint16_t)(head->chore->steps - 1);
        objSetU16(object, OBJ_WORD136, step);
    }
    return &choreSteps(head->chore)[step];
}

// Runs steps until one yields a frame, going on to the next chore in the same call when one ends
// without showing any. If the queue is or becomes empty with no frame chosen, the state index is
// returned as the frame.
uint16_t raNextFrame(uint8_t *object) {
    RenderInfo *info = object ? objRenderInfo(object) : nullptr;
    if (!info || !info->chores.head) return object ? stateIndexOf(object) : 0;
    uint32_t step = objGetU16(object, OBJ_WORD136);
    int32_t chosen = -1;
    Chore *running = nullptr;
    uint32_t ran = 0;
    while (chosen < 0 && info->chores.head) {
        Chore *c = headEntry(info)->chore;
        // The step allowance is per chore, so a new head starts the count again.
        if (c != running) running = c, ran = 0;
        bool ended = c->steps == 0;
        if (!ended) {
            if (step >= c->steps) step = c->steps - 1u;
            // A chore of only jumps would never show a frame: after a step
            // count's worth of steps it keeps the frame shown.
            if (++ran > (uint32_t)c->steps + 1) {
                // With 3 steps, the fifth step tried in one call stops here before it runs.
                chosen = objGetU16(object, OBJ_WORD50);
                break;
            }
            const ChoreStep &s = choreSteps(c)[step];
            switch (s.op) {
                case CHORE_PLAY: chosen = s.arg, step++; break;
                // Goes on at the step after arg: an arg of 2 leads to step 3, which in a chore of
                // 3 steps ends it.
                case CHORE_LOOP: step = s.arg + 1u; break;
                case CHORE_RESTART: step = 0; break;
                // CHORE_NOOP and unknown operations hold the shown frame for one tick.
                default: chosen = objGetU16(object, OBJ_WORD50), step++; break;
            }
            // Tested after the step, so a chore ends in the same call that shows its last frame,
            // and that frame is still returned.
            ended = step >= c->steps;
        }
        if (ended) {
            // endState has to be read before the dequeue frees the chore. A name that is not found
            // stores 0xFFFF, which raQueueDefaultChore later turns into state 0.
            setStateIndex(object, raStateIndex(object, c->endState));
            raDequeueChore(object);
            step = 0;
            if (!info->chores.head) {
                // The bit is set on the object at once, while the waiters are told only in
                // raFlushChoreEnds.
                objSetU32(object, OBJ_STATE, objGetU32(object, OBJ_STATE) | kChoreEndedBit);
                g_ended.push_back(objNoid(object));
            }
        }
    }
    objSetU16(object, OBJ_WORD136, (uint16_t)step);
    return chosen < 0 ? stateIndexOf(object) : (uint16_t)chosen;
}

// Frames of held objects are stored in OBJ_WORD50 during the walk; the outer object's frame is
// only returned.
uint16_t raAdvance(uint8_t *object) {
    if (!object) return 0;
    RenderWalk stack;
    return advance(object, stack);
}

void raEnsureChores(uint8_t *object) {
    if (!object) return;
    RenderWalk stack;
    ensure(object, stack);
}

void raResetDefaultCounter(void) { g_defaultCounter = 0; }

void raFlushChoreEnds(void) {
    std::vector<uint16_t> ended;
    // Taken out first, so ends noted while waiters run wait for the next flush and cannot disturb
    // the loop.
    ended.swap(g_ended);
    // Each noid is looked up again, because an earlier waiter may have freed the object.
    for (uint16_t noid : ended)
        if (uint8_t *object = regionFindObject(noid)) objSetStateBits(object, kChoreEndedBit);
}
