// Stand-ins for the procedures of pending.h (see there).
#include "ui/pending.h"

#include "os/os.h"
#include "support/timer.h"
#include "ui/block.h"
#include "ui/shell.h"
#include "client/compose.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/graphics.h"
#include "world/msgqueue.h"
#include "world/structcodec.h"
#include "world/structdict.h"

#include <commctrl.h>

// Each stand-in is an ordinary definition, so that a part landing beside it
// fails the link loudly until its stand-in here is deleted.
#define WEAK

WEAK int apiDdeInit(void) { return 0; }
WEAK void apiDdeUninit(void) {}
WEAK void afInitVennel(HWND) {}
WEAK void afStopVennelWatch(void) {}
WEAK int afVennelLocked(void) { return 0; }
WEAK void afAnswerVennelRequest(HWND, LPARAM) {}
WEAK void webOpenURLOnce(const char *) {}
WEAK char *webGetURL(void) { return nullptr; }

WEAK void afOpenAvatarBook(void) {}
WEAK void afOpenPlaceBook(void) {}
WEAK void afFreeAddressBooks(void) {}

WEAK void afLumetDisplayFrame(void *, int32_t, int32_t) {}
WEAK void AddPlace(const char *, int) {}
WEAK void apiReceive(const char *, const char *, uint32_t, const uint8_t *) {}
WEAK void apiSendAck(const char *, int32_t) {}
WEAK void afUpdateAvatarStatus(void) {}
WEAK void afAvatarChoiceHook(void) {}
WEAK void afTileCel(HDC dc, const RECT *rect, uintptr_t) {
    FillRect(dc, rect, (HBRUSH)GetStockObject(GRAY_BRUSH));
}
