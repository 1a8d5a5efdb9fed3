// The user-interface block state: why the client is busy, tested by every
// part that starts actions and by the idle pass; each change chooses the
// mouse cursor, which the shell applies through a hook.
#pragma once

#include <cstdint>

struct Message;

#define BLOCK_REQUEST 0x0001u  // a script's request waits for its reply
#define BLOCK_LOCAL 0x0002u    // a method call waits on the local queue
#define BLOCK_REGION 0x0004u   // start-up or a region change
#define BLOCK_SCRIPT 0x0008u   // a script blocked the user
#define BLOCK_DIALOG 0x0020u   // a dialog of the client is shown
#define BLOCK_UNDRAWN 0x0040u  // the new region is not yet drawn
#define BLOCK_BUILDING 0x0080u // the new region's objects are being built

// The cursor a block state shows.
enum BlockCursor {
    CURSOR_ARROW,
    CURSOR_WAIT,
    CURSOR_REQUEST, // resource 15395
    CURSOR_REGION,  // resource 15398
    CURSOR_BLOCKED  // resource 15399
};

BlockCursor blockCursorFor(uint32_t state);

// The shell's cursor hook: makes the cursor current and shows it at once
// when the mouse is over one of the client's windows. Default: nothing.
// Set by ui/winmain.cpp before the main window exists.
typedef void (*BlockCursorProc)(BlockCursor cursor);
void blockSetCursorHook(BlockCursorProc proc);

void afSetBlock(uint32_t bits);
void afClearBlock(uint32_t bits);
uint32_t afTestBlock(uint32_t bits);
uint32_t afGetBlock(void);
// Applies the cursor of the state unless it is the state last applied.
void afSetBlockState(uint32_t state);

// The dialog bit is shared by the About box, the idle warning and the
// dynamic dialog: each open one holds it, and it clears with the last.
void blockDialogOpened(void);
void blockDialogClosed(void);

// Appends the message to the local queue (taking it over) and sets the
// local-queue bit.
void afSendWaiting(Message *message);

// Back to the start state (tests).
void blockReset(void);
