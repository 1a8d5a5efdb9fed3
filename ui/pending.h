// Procedures of other parts of the client that the shell calls and that
// are not in this tree yet. pending.cpp gives each a stand-in
// that does the least the shell needs (usually nothing). When a part
// lands, delete its entries here and in
// pending.cpp (the link reports each one twice until then).
#pragma once

#include <windows.h>

#include <cstdint>

// Display back end (render/display_win.h).
#include "render/display_win.h"

// Sound player.
#include "render/sound_win.h"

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
void afOpenAvatarBook(void);
void afOpenPlaceBook(void);
void afFreeAddressBooks(void);

// Forwarding targets of the bridge, and bridge entries of other parts.
void afLumetDisplayFrame(void *view, int32_t a, int32_t b);
void AddPlace(const char *name, int favourite);
void apiReceive(const char *application, const char *tag, uint32_t length, const uint8_t *bytes);
void apiSendAck(const char *application, int32_t status);
void afUpdateAvatarStatus(void);
void afAvatarChoiceHook(void);
// Tiles a renderer cel over a rectangle (the dynamic dialogs' graphic
// control).
void afTileCel(HDC dc, const RECT *rect, uintptr_t cel);
