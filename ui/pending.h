// Procedures of other parts of the client that the shell calls and that
// are not in this tree yet. pending.cpp gives each a stand-in
// that does the least the shell needs (usually nothing). When a part
// lands, delete its entries here and in
// pending.cpp (the link reports each one twice until then).
#pragma once

#include <windows.h>

#include <cstdint>

// World start-up and shutdown. The stand-in wires the core's hook tables
// and prepares the queues and the timer queue.
int clientInit(void);
void clientShutdown(void);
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

// Connection clock tick (qdclock callback).
int WINAPI ShowConnectTime(const int64_t *now, const int64_t *elapsed);

// Chat pane, chat line, names, chat log, status bar.
int afChatVisibleCount(void);
int afSetChatScroll(int offset);
void afSubmitChatInput(HWND edit, HWND recipients);
void afFreeNameLists(void);
int userLogToggle(int stop);
int userLogIsOpen(void);
void statusBarSetText(const char *text);

// Settings dialogs, address books, paging.
void afShowSystemSettings(void);
void afShowWhisperSettings(void);
void afOpenAvatarBook(void);
void afOpenPlaceBook(void);
void afFreeAddressBooks(void);
void afPageHelpHelper(void);
void afPageOracle(void);
void afPageAllAcolytes(void);
void afPageAllOracles(void);
void afPageAllUsers(void);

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
// Tiles a renderer cel over a rectangle (the graphic control).
void afTileCel(HDC dc, const RECT *rect, uintptr_t cel);
