// The user-interface block state (see block.h).
#include "ui/block.h"

#include "support/trace.h"
#include "world/message.h"
#include "world/msgqueue.h"

namespace {

// Keeps the block bits in gState and reports a cursor whenever the combined state differs from
// gApplied, the state last reported. Setting and clearing bits both go through afSetBlockState;
// dialogs are counted so that they share one bit.
uint16_t gState = 0;
uint32_t gApplied = 0xFFFE; // never a state, so the first change applies
int gDialogs = 0;
BlockCursorProc gCursorHook = nullptr;

} // namespace

// The first match wins: 0x0005 gives the request cursor, and 0x0022 gives the arrow although
// 0x0002 alone gives the wait cursor.
BlockCursor blockCursorFor(uint32_t state) {
    if (state & BLOCK_REQUEST) return CURSOR_REQUEST;
    if (state & BLOCK_REGION) return CURSOR_REGION;
    if (state & BLOCK_SCRIPT) return CURSOR_BLOCKED;
    if ((state & BLOCK_DIALOG) || state == 0) return CURSOR_ARROW;
    return CURSOR_WAIT;
}

void blockSetCursorHook(BlockCursorProc proc) { gCursorHook = proc; }

void afSetBlockState(uint32_t state) {
    if (state == gApplied) return;
    gApplied = state;
    WinLog("afSetBlockState: fBlockNow %4.4X", (unsigned)state);
    if (gCursorHook) gCursorHook(blockCursorFor(state));
}

void afSetBlock(uint32_t bits) {
    gState = (uint16_t)(gState | bits);
    afSetBlockState(gState);
}

void afClearBlock(uint32_t bits) {
    gState = (uint16_t)(gState & ~bits);
    afSetBlockState(gState);
}

uint32_t afTestBlock(uint32_t bits) { return gState & bits; }

uint32_t afGetBlock(void) { return gState; }

void blockDialogOpened(void) {
    if (gDialogs++ == 0) afSetBlock(BLOCK_DIALOG);
}

void blockDialogClosed(void) {
    // A surplus close is ignored, so the count cannot go negative.
    if (gDialogs > 0 && --gDialogs == 0) afClearBlock(BLOCK_DIALOG);
}

void afSendWaiting(Message *message) {
    if (!message) return;
    // On failure the message is disposed of here and the bit stays unset.
    if (!msgLocal || msgQueueAppend(msgLocal, message) != 1) {
        msgDispose(message);
        return;
    }
    afSetBlock(BLOCK_LOCAL);
}

void blockReset(void) {
    gState = 0;
    gApplied = 0xFFFE;
    gDialogs = 0;
}
