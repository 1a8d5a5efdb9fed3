// Wires the chat into the program's main window: its children, font, chat
// mode, view size and palette, and the procedures of the other parts that
// the chat line calls (function keys, the local queue, the renderer's
// colour map).
#include "ui/chat_win.h"

#include "render/pixmap.h"
#include "timer/qdclock.h"
#include "ui/block.h"
#include "ui/chat.h"
#include "ui/pending.h"
#include "ui/shell.h"
#include "ui/uistate.h"
#include "ui/chatlog.h"
#include "world/region.h"

namespace {

int doubleSize() { return gMain.doubleSize; }
int chatMode() { return gMain.chatMode < 0 ? CHAT_SPEAK : gMain.chatMode; }
HPALETTE palette() { return gPaletteMode ? afDisplayPalette() : nullptr; }
void activity() { ActivityNotice(); }
void setModeless(HWND dialog) { SetActiveModeless(dialog); }
void mouseMoved(HWND window, LPARAM position) {
    POINT p = {(short)LOWORD(position), (short)HIWORD(position)};
    NoteMousePosition(window, p);
}

// The renderer's colour map: its count and palette indexes.
int colorMap(uint8_t *indexes, int max) {
    if (!colorTranslation) return -1;
    int count = colorTranslation->count;
    for (int i = 0; i < count && i < max && i < 256; i++) indexes[i] = colorTranslation->entries[i];
    return count;
}

// The connection clock starts at the first region of the run.
void startConnectionClock() {
    afConnectTimeReset();
    QD_timerStart(1000);
}

} // namespace

void afChatAttachShell(HWND main) {
    ChatWindows w = {};
    w.main = main;
    w.input = gMain.child[ID_CHATINPUT];
    w.recipient = gMain.child[ID_RECIPIENTS];
    w.pane = gMain.child[ID_CHATPANE];
    w.view = gMain.child[ID_VIEW];
    w.scrollBar = gMain.child[ID_CHATSCROLL];
    w.font = gMain.chatFont;
    w.doubleSize = doubleSize;
    w.chatMode = chatMode;
    w.palette = palette;
    w.activity = activity;
    w.mouseMoved = mouseMoved;
    w.setModeless = setModeless;
    afChatInstallWindows(&w);
    ChatShellProcs *shell = chatShellProcs();
    shell->doFunctionKey = afDoFunctionKey;
    shell->sendWaiting = afSendWaiting;
    shell->colorMap = colorMap;
    regionNoticeHooks()->startConnectionClock = startConnectionClock;
    afFillWhisperTargets();
}
