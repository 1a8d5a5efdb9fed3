// The dynamic dialog builder: one modeless dialog at a time, built in
// memory from controls appended one by one, over the main window. Every
// operation that takes a dialog accepts any value and acts on the one
// dynamic dialog. Results are the codes of dyndlg_core.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/dyndlg_core.h"

struct Message;

// 1 while a dynamic dialog exists (from afCreateDialog to afKillDialog).
int afDialogOpen(void);

int16_t afCreateDialog(int16_t width, int16_t height, const char *title, uintptr_t *dialog, uint32_t flags);
// The message becomes the control's (freed when the control cannot keep
// it); the script is copied. For kind 12 the text is the image reference.
int16_t afCreateControl(int kind, uintptr_t dialog, int16_t x, int16_t y, int16_t width, int16_t height,
                        const char *text, uint16_t *id, Message *message, uint32_t scriptFlag,
                        const char *script);
int16_t afMakeDialog(uintptr_t dialog);
int16_t afShowDialog(uintptr_t dialog);
int16_t afKillDialog(uintptr_t dialog);
// The window of the dynamic dialog, or null (tests, the script commands).
void *afDialogWindow(void);

int afGetControlKind(uintptr_t dialog, uint32_t id);
// out holds at least 4096 bytes.
int16_t afGetControlValue(uintptr_t dialog, uint32_t id, char *out, size_t size);
int16_t afSetControlValue(uintptr_t dialog, uint32_t id, const char *text);
int16_t afCtrlSetState(uintptr_t dialog, uint32_t id, int state);
int16_t afSetMaxTextLength(uintptr_t dialog, uint32_t id, uint32_t length);
int16_t afSetPasswordEdit(uintptr_t dialog, uint32_t id);

int16_t afSetListCols(uintptr_t dialog, uint32_t id, uint32_t count, const uint32_t *tabStops);
int16_t afAddListItem(uintptr_t dialog, uint32_t id, int32_t *index, const char *text, Message *message,
                      uint32_t scriptFlag, const char *script);
int16_t afDelListItem(uintptr_t dialog, uint32_t id, int32_t index);
int16_t afGetListCount(uintptr_t dialog, uint32_t id, int32_t *count);
// out holds 512 bytes.
int16_t afGetListItemName(uintptr_t dialog, uint32_t id, int32_t index, char *out);
int16_t afSelectListItem(uintptr_t dialog, uint32_t id, int32_t index);
int32_t afGetSelectedListItem(uintptr_t dialog, uint32_t id);
int16_t afEnableListItem(uintptr_t dialog, uint32_t id, int32_t index, int enabled);
int32_t afIsListItemEnabled(uintptr_t dialog, uint32_t id, int32_t index);

int16_t afSaveFileDialog(const char *directory, const char *name, const char *extension, const char *text);
// *text becomes a new zero-filled buffer of the file's size + 1 (free()).
int16_t afLoadFileDialog(const char *directory, const char *name, const char *extension, char **text);
