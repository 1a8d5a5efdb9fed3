// The dynamic dialog builder's portable half: the in-memory dialog template,
// the registry of controls (CtrlList of CtrlInfo), the per-item records, the
// text helpers and the column layout of list items. The window half
// (dyndlg_win.cpp) makes and drives the dialog from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Message;

// Result codes of the builder's operations.
enum : int16_t {
    DD_OK = 0,
    DD_EXISTS = -1,    // a dialog already exists
    DD_NOMEM = -2,     // memory exhausted, or the template grew too large
    DD_NOCTRL = -3,    // no such control, or the control is of the wrong kind
    DD_REFUSED = -4,   // the list or combo refused the operation
    DD_CANCELLED = -5, // the user cancelled the file dialog
    DD_FILE = -6,      // the file could not be created, written, opened or measured
    DD_TEXT = -7       // no text, or a text or file longer than 32768 bytes or empty
};

// Control kinds.
enum {
    CK_STATIC = 1,
    CK_GROUP,
    CK_LINEEDIT,
    CK_TEXTEDIT,
    CK_DEFBUTTON,
    CK_BUTTON,
    CK_CHECK,
    CK_RADIO,
    CK_LIST,
    CK_COMBO,
    CK_EDITCOMBO,
    CK_GRAPHIC,
    CK_ESCBUTTON
};

#define DD_FIRST_ID 4097
#define DD_MAX_CONTROLS 100
#define DD_TEMPLATE_MAX 65535u
#define DD_TEXT_MAX 32768u

// The class and window style of each kind (1..13); null class for others.
const char *ddKindClass(int kind);
uint32_t ddKindStyle(int kind);

// Converts cp949 text to UTF-16 for the template (the window half gives the
// system's conversion; tests give their own).
typedef std::u16string (*DdWideProc)(const char *text);

struct DlgTemplate {
    std::vector<uint8_t> bytes;
    int16_t error = 0;      // set once an append failed; every later append is skipped
    size_t countOffset = 0; // where the control count goes
    uint16_t controls = 0;
    DdWideProc wide = nullptr;
};

// Starts a template: style by flags (bit 0 modal frame, bit 1 caption), the
// size in dialog units, the title (empty: none), point size 10 and the
// font "바탕체".
void ddTemplateBegin(DlgTemplate &t, DdWideProc wide, int16_t width, int16_t height, const char *title,
                     uint32_t flags);
// Appends one control item on a 4-byte boundary; its id is 4097 + the
// controls appended before. Gives the id, or 0 once the error word is set.
uint16_t ddTemplateAddControl(DlgTemplate &t, int kind, int16_t x, int16_t y, int16_t w, int16_t h,
                              const char *text);
// Writes the control count; DD_OK, or DD_NOMEM when the build failed.
int16_t ddTemplateFinish(DlgTemplate &t);

// One control's record: properties 1 to 8.
struct CtrlInfo {
    uint32_t id = 0;
    std::vector<uint32_t> tabStops; // properties 1 and 2
    uint32_t changed = 0;           // 3
    Message *message = nullptr;     // 4, owned
    uint32_t scriptFlag = 0;        // 5
    char *script = nullptr;         // 6, owned (malloc)
    uint32_t kind = 0;              // 7
    uintptr_t image = 0;            // 8, kind 12 only
};

// The item data of list and combo items.
struct CtrlItem {
    Message *message = nullptr; // owned
    uint32_t scriptFlag = 0;
    char *script = nullptr; // owned (malloc)
    uint32_t enabled = 1;
    char *text = nullptr; // owned (malloc)
};

// The registry: at most 100 records, looked up by control id.
CtrlInfo *ctrlListAdd(uint32_t id); // null when full or out of memory
CtrlInfo *ctrlListFind(uint32_t id);
// Removes the record and frees it with what it owns.
void ctrlListRemove(uint32_t id);
// Frees every record (the dialog ends, even when it was never made).
void ctrlListClear(void);
int ctrlListCount(void);
// A property by number (1..8), 0 for other numbers.
uintptr_t ctrlInfoProperty(const CtrlInfo *info, int property);

CtrlItem *ctrlItemNew(Message *message, uint32_t scriptFlag, const char *script, const char *text);
void ctrlItemFree(CtrlItem *item);
// A malloc'd copy of the text (free()); null for null text or no memory.
char *ddCopyText(const char *text);

// Copies up to a NUL, length bytes or a full output, leaving out bytes 1 to
// 31 except CR, and 127; a NUL is added when there is room. Bytes written.
size_t afStripControls(char *out, size_t outSize, const char *text, size_t length);
// Copies likewise, writing CR LF for each CR (the pair only when both fit).
size_t afExpandNewlines(char *out, size_t outSize, const char *text, size_t length);

// The columns of an item's text: for column i, its left edge and width in
// pixels (width -1: the last column, as wide as the item allows), given the
// tab stops, the horizontal dialog base unit and the item's width.
struct DdColumn {
    int left, width;
};
std::vector<DdColumn> ddColumns(const std::vector<uint32_t> &tabStops, int columns, int baseUnit,
                                int itemWidth);
// The column stop (in dialog units) before the 70 % rule: stop i.
int ddColumnStop(const std::vector<uint32_t> &tabStops, int i);
