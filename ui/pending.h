// Procedures of other parts of the client that the shell calls and that
// are not in this tree yet. pending.cpp gives each a stand-in
// that does the least the shell needs (usually nothing). When a part
// lands, delete its entries here and in
// pending.cpp (the link reports each one twice until then).
#pragma once

#include <windows.h>

#include <cstdint>

// The login step of UM_START with wParam 0.
void afRunLoginStep(void);

// Display back end and renderer.
void afCreateMemoryDC(void);
void afDestroyDisplay(void);
void afPaintView(HWND view, HDC dc);
HPALETTE afDisplayPalette(void);

// Sound player.
void afInitSound(HINSTANCE instance);
void afStopSound(void);
void afExitSound(void);

// Desktop links.
int apiDdeInit(void);
void apiDdeUninit(void);
void afInitVennel(HWND main);
void afStopVennelWatch(void);
int afVennelLocked(void);
void afAnswerVennelRequest(HWND main, LPARAM key);
void webOpenURLOnce(const char *url);
// The browser's current address (free with free()), or null.
char *webGetURL(void);

// The connection clock tick, the chat pane, chat line, names, chat log and
// status bar, and helper paging.
#include "ui/chat.h"
#include "ui/chat_win.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"

// Settings dialogs, address books, paging.
void afShowSystemSettings(void);
void afShowWhisperSettings(void);
void afOpenAvatarBook(void);
void afOpenPlaceBook(void);
void afFreeAddressBooks(void);

// Outgoing requests and object queries.
void afSendGotoRegion(uint32_t region);
void afWalkExitRelative(int step);
void afSendTarget(void);
void afSendCoordsReset(void);
void afSendDirection(int direction);
void afSendType(int type);
void afSendViewClick(int16_t x, int16_t y, int kind);
void afSendActivityNotice(void);
// Valid exits by absolute direction, mood and orientation of the avatar.
void afGetValidExits(int exits[4]);
int afGetMood(void);
int afGetOrientation(void);

// The resource-server connection's socket notices.
void tcpSocketEvent(WPARAM socket, LPARAM event);

// Forwarding targets of the bridge, and bridge entries of other parts.
void afLumetDisplayFrame(void *view, int32_t a, int32_t b);
void AddPlace(const char *name, int favourite);
void apiReceive(const char *application, const char *tag, uint32_t length, const uint8_t *bytes);
void apiSendAck(const char *application, int32_t status);
void afUpdateAvatarStatus(void);
void afAvatarChoiceHook(void);
void afDoDialogCommand(uint16_t code);
