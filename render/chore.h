// Chores: short programs of steps that animate one object. Each step shows
// a frame, holds the current one or jumps within the chore, and moves the
// object by its offsets. Every object with graphics keeps a queue of private
// chore copies; the frame cycle runs the head chore by one shown frame a
// tick, and an empty queue takes its state's default chore again.
#pragma once

#include "support/queue.h"

#include <cstddef>
#include <cstdint>

struct ImageInfo;

// Step operations.
enum : uint16_t { CHORE_NOOP = 0, CHORE_PLAY = 1, CHORE_LOOP = 2, CHORE_RESTART = 3 };

struct ChoreStep {
    uint16_t op, arg;
    int16_t opt[4]; // x, y, z offsets and one unused
};

// A chore: a 76-byte head, then steps x 12 bytes, in one block (the layout of
// the chores inside images).
struct Chore {
    char name[32];
    char endChore[32];
    char endState[8];
    uint16_t steps;
    uint16_t flags;
};
static_assert(sizeof(Chore) == 76, "chore head");
inline ChoreStep *choreSteps(Chore *c) {
    return reinterpret_cast<ChoreStep *>(reinterpret_cast<uint8_t *>(c) + 76);
}
inline size_t choreBytes(uint32_t steps) { return 76 + 12 * (size_t)steps; }

// One entry of an object's chore queue; it owns its chore.
struct ChoreEntry {
    QueueElement links;
    Chore *chore;
};

Chore *raNewChore(uint32_t steps);
// A copy with room for extra more steps (steps keeps the copied count).
Chore *raCopyChore(const Chore *chore, uint32_t extra);
// One chore of all steps of the given ones (null entries skipped) and
// extra NOOP steps; null when the total passes 65535 steps.
Chore *raConcatChores(Chore *const *chores, uint32_t count, uint32_t extra);
void raFreeChore(Chore *chore);

uint16_t raStateIndex(const uint8_t *object, const char *name8);
uint16_t raChoreIndex(const uint8_t *object, const char *stateName8, const char *choreName32);
Chore *raGetChore(const uint8_t *object, uint32_t number);
int raQueueThisChore(uint8_t *object, const Chore *chore, int front);
int raQueueChoreIndex(uint8_t *object, uint32_t number, int front);
int raQueueNamedChore(uint8_t *object, const char *stateName8, const char *choreName32, int front);
void raQueueDefaultChore(uint8_t *object);
void raDequeueChore(uint8_t *object);
void raClearChores(uint8_t *object);
// The step the next tick runs (the index clamped to the last step and
// written back), or null without a queued chore.
const ChoreStep *raCurrentStep(uint8_t *object);
uint16_t raNextFrame(uint8_t *object);
uint16_t raAdvance(uint8_t *object);
void raEnsureChores(uint8_t *object);
// Tells the waiters of objects whose chores ran out since the last call
// (state bit 2); the frame cycle calls it after each pass.
void raFlushChoreEnds(void);
// Resets the avatar's default-chore counter (tests, region change).
void raResetDefaultCounter(void);
