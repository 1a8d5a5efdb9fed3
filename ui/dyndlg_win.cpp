// The dynamic dialog's window side: making the dialog from its template,
// the clone control classes, the graphic control, the dialog procedure and
// the control operations of the script commands.
#include "ui/dyndlg.h"

#include "script/host.h"
#include "ui/block.h"
#include "ui/pending.h"
#include "ui/shell.h"
#include "ui/wtext.h"
#include "world/dispatch.h"
#include "world/message.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds and drives one modeless dialog at a time from an in-memory template, with the registry's
// record for each control deciding how its notifications act. Calls run in a fixed order:
// afCreateDialog starts the template, afCreateControl appends to it and fills a record,
// afMakeDialog turns it into a window, and afKillDialog takes everything down. The control
// operations look up record and window by id, so they find nothing before afMakeDialog or once
// teardown starts. User input goes the other way: a notification reaches the dialog procedure,
// which finds the record or the list item and dispatches its message and script.
int gBusy = 0;
// Filled between afCreateDialog and afMakeDialog; its error word gathers append failures until
// ddTemplateFinish reports them.
DlgTemplate gTemplate;
// The fixed global block holding the finished template, kept until afKillDialog.
HGLOBAL gMemory = nullptr;
// Null until afMakeDialog succeeds and again from the start of afKillDialog, while gBusy covers
// the whole span from afCreateDialog on. Code that needs a window must therefore test this one and
// not gBusy.
HWND gDialog = nullptr;
int gRegistered = 0;

// The system classes the clones stand on, with their own procedures.
struct Clone {
    const wchar_t *system;
    const wchar_t *name;
    // Null until registration fills it in; cloneProc forwards every message to it.
    WNDPROC original;
};
// The order is tied to kCloneProcs: entry i is served by cloneProc<i>, so both arrays must change
// together.
Clone gClones[5] = {{L"static", L"cloneStatic", nullptr},
                    {L"button", L"cloneButton", nullptr},
                    {L"edit", L"cloneEdit", nullptr},
                    {L"listbox", L"cloneListBox", nullptr},
                    {L"combobox", L"cloneComboBox", nullptr}};

// wchar_t is 16 bits on Windows, so copying unit by unit keeps the UTF-16 text intact, surrogate
// pairs included.
std::u16string wideForTemplate(const char *text) {
    std::wstring w = toWide(text);
    return std::u16string(w.begin(), w.end());
}

// Kind 0, which kindOf gives for an unknown control, is not a list, so callers can use this single
// test to refuse both wrong kinds and missing controls.
bool isList(int kind) { return kind == CK_LIST || kind == CK_COMBO || kind == CK_EDITCOMBO; }

// The item-data messages of list and combo boxes.
UINT msgCount(int kind) { return kind == CK_LIST ? LB_GETCOUNT : CB_GETCOUNT; }
UINT msgData(int kind) { return kind == CK_LIST ? LB_GETITEMDATA : CB_GETITEMDATA; }

// Frees the CtrlItem records behind a box's entries but leaves the entries in place, so it suits
// only a box that is about to go. Entries with no data are skipped.
void freeItems(HWND control, int kind) {
    LRESULT n = SendMessageW(control, msgCount(kind), 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        LRESULT data = SendMessageW(control, msgData(kind), (WPARAM)i, 0);
        if (data != LB_ERR && data) ctrlItemFree((CtrlItem *)data);
    }
}

// A window procedure gets no argument telling which class it serves, so each clone has its own
// instantiation, with N picking the system procedure to forward to.
template <int N>
LRESULT CALLBACK cloneProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    // The items are freed before the system procedure sees WM_DESTROY, while the box can still be
    // asked for its item data. The record must go last, because its kind tells whether there are
    // items and which messages fetch them.
    if (message == WM_DESTROY) {
        uint32_t id = (uint32_t)GetDlgCtrlID(w);
        CtrlInfo *info = ctrlListFind(id);
        if (info && isList((int)info->kind)) freeItems(w, (int)info->kind);
        ctrlListRemove(id);
    }
    return CallWindowProcW(gClones[N].original, w, message, wParam, lParam);
}

const WNDPROC kCloneProcs[5] = {cloneProc<0>, cloneProc<1>, cloneProc<2>, cloneProc<3>, cloneProc<4>};

// Copies the system class whole, so the window extra bytes that the system procedure counts on
// stay the same size; just the procedure, the instance and the name are replaced. When the class
// can't be read, the clone is not registered.
void afRegisterCloneClass(int i) {
    WNDCLASSW wc;
    if (!GetClassInfoW(nullptr, gClones[i].system, &wc)) return;
    gClones[i].original = wc.lpfnWndProc;
    wc.lpfnWndProc = kCloneProcs[i];
    wc.hInstance = gInstance;
    wc.lpszClassName = gClones[i].name;
    RegisterClassW(&wc);
}

void activate(Message *message, uint32_t scriptFlag, const char *script) {
    if (message) {
        // A copy is dispatched so that the record keeps its own message for the next activation.
        Message *copy = msgCopy(message);
        if (copy) msgDispatch(copy);
    }
    if (scriptFlag && script) scriptEval(script, 0, nullptr);
}

void activateInfo(const CtrlInfo *info) {
    if (info) activate(info->message, info->scriptFlag, info->script);
}

LRESULT CALLBACK GraphicControlProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    CtrlInfo *info = ctrlListFind((uint32_t)GetDlgCtrlID(w));
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint run even without a record, since otherwise the area would
            // stay invalid and WM_PAINT would keep coming.
            HDC dc = BeginPaint(w, &ps);
            RECT r;
            GetClientRect(w, &r);
            if (info) afTileCel(dc, &r, info->image);
            EndPaint(w, &ps);
            return 0;
        }
        // Capturing the mouse brings the button release here even when it happens outside the
        // control, so a press can be abandoned by dragging away.
        case WM_LBUTTONDOWN: SetCapture(w); return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == w) {
                ReleaseCapture();
                RECT r;
                GetClientRect(w, &r);
                // Under capture the coordinates can be negative, and the cast to short restores
                // the sign: a low word of 65531 becomes -5, which PtInRect then rejects.
                POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
                if (PtInRect(&r, p) && info && info->message) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%d,%d", (int)p.x, (int)p.y);
                    // The click position becomes the window text before activation, so a handler
                    // that calls afGetControlValue reads, for example, "12,30".
                    setWindowTextA(w, text);
                    activateInfo(info);
                }
            }
            return 0;
        case WM_DESTROY: ctrlListRemove((uint32_t)GetDlgCtrlID(w)); return 0;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

// Window classes last for the life of the process, so they are registered once, however many
// dialogs follow.
void registerClasses(void) {
    if (gRegistered) return;
    gRegistered = 1;
    for (int i = 0; i < 5; i++) afRegisterCloneClass(i);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = GraphicControlProc;
    wc.hInstance = gInstance;
    wc.lpszClassName = L"GraphicControl";
    RegisterClassW(&wc);
}

HWND control(uint32_t id) { return gDialog ? GetDlgItem(gDialog, (int)id) : nullptr; }

// Gives 0 unless both the record and the window exist, so a nonzero kind also promises that
// control(id) is not null. The operations below rely on this.
int kindOf(uint32_t id) {
    CtrlInfo *info = ctrlListFind(id);
    return (info && control(id)) ? (int)info->kind : 0;
}

// Null stands for an index out of range as well as for an entry without data. LB_ERR and CB_ERR
// are both -1, so one test serves lists and combos.
CtrlItem *itemAt(HWND c, int kind, int32_t index) {
    LRESULT data = SendMessageW(c, msgData(kind), (WPARAM)index, 0);
    return (data == LB_ERR || !data) ? nullptr : (CtrlItem *)data;
}

void drawItem(HWND dialog, DRAWITEMSTRUCT *di) {
    // An item id of -1 means the box is empty and there is no entry to draw.
    if (di->itemID == (UINT)-1) return;
    CtrlInfo *info = ctrlListFind(di->CtlID);
    int kind = info ? (int)info->kind : CK_LIST;
    CtrlItem *item = itemAt(di->hwndItem, kind, (int32_t)di->itemID);
    // An entry without a record counts as enabled. A disabled entry is never drawn highlighted,
    // even when selected: it gets the plain window background and gray text.
    bool enabled = !item || item->enabled;
    bool selected = (di->itemState & ODS_SELECTED) != 0;
    COLORREF bg = GetSysColor(enabled && selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    COLORREF fg = GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = CreateSolidBrush(bg);
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    SetBkMode(di->hDC, TRANSPARENT);
    SetTextColor(di->hDC, fg);
    std::string text = item && item->text ? item->text : "";
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits the text at tabs and yields at least one part: "a\tb" gives "a" and "b", "a\t" gives
    // "a" and an empty part, and empty text gives one empty part. ddColumns is then asked for as
    // many columns as there are parts.
    for (;;) {
        size_t tab = text.find('\t', start);
        parts.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    int base = LOWORD(GetDialogBaseUnits());
    RECT ir = di->rcItem;
    std::vector<uint32_t> stops = info ? info->tabStops : std::vector<uint32_t>();
    std::vector<DdColumn> cols = ddColumns(stops, (int)parts.size(), base, ir.right - ir.left);
    for (size_t i = 0; i < parts.size(); i++) {
        std::wstring w = toWide(parts[i].c_str());
        SIZE sz;
        GetTextExtentPoint32W(di->hDC, w.c_str(), (int)w.size(), &sz);
        if (sz.cx > cols[i].width) {
            // The longest prefix that leaves room for "...".
            SIZE dots;
            GetTextExtentPoint32W(di->hDC, L"...", 3, &dots);
            size_t n = w.size();
            while (n > 0) {
                GetTextExtentPoint32W(di->hDC, w.c_str(), (int)n, &sz);
                if (sz.cx + dots.cx <= cols[i].width) break;
                n--;
            }
            w = w.substr(0, n) + L"...";
        }
        TextOutW(di->hDC, ir.left + cols[i].left + 1, ir.top + 2, w.c_str(), (int)w.size());
    }
    // DrawFocusRect inverts pixels, so drawing it twice would erase it. The background is refilled
    // on each call, which leaves exactly one rectangle here.
    if (di->itemState & ODS_FOCUS) DrawFocusRect(di->hDC, &di->rcItem);
    (void)dialog;
}

void onControlCommand(HWND dialog, int id, int code, HWND c) {
    CtrlInfo *info = ctrlListFind((uint32_t)id);
    // Commands without a record are ignored. That includes IDOK and IDCANCEL (1 and 2), which the
    // dialog manager can send for Enter and Esc, because control ids start at 4097.
    if (!info) return;
    int kind = (int)info->kind;
    switch (kind) {
        case CK_LINEEDIT:
        case CK_TEXTEDIT:
            if (code == EN_CHANGE) info->changed = 1;
            // Leaving an edit activates it only if a change was noted, so merely tabbing through
            // does nothing.
            if (code == EN_KILLFOCUS && info->changed) activateInfo(info);
            break;
        case CK_DEFBUTTON:
        case CK_BUTTON:
        case CK_CHECK:
        case CK_RADIO:
        case CK_ESCBUTTON:
            if (code == BN_CLICKED) activateInfo(info);
            break;
        case CK_LIST:
            if (code == LBN_SELCHANGE) {
                CtrlItem *item = itemAt(c, kind, (int32_t)SendMessageW(c, LB_GETCURSEL, 0, 0));
                // A disabled item can still be selected; it just doesn't activate.
                if (item && item->enabled) activate(item->message, item->scriptFlag, item->script);
            } else if (code == LBN_DBLCLK) {
                // A double click on a list acts as a press of the default button: the first child
                // of that kind in window order is activated, and the search ends there.
                for (HWND ch = GetWindow(dialog, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
                    CtrlInfo *d = ctrlListFind((uint32_t)GetDlgCtrlID(ch));
                    if (d && d->kind == CK_DEFBUTTON) {
                        activateInfo(d);
                        break;
                    }
                }
            } else if (code == LBN_SETFOCUS) {
                // Gives a list entered without a selection its first item. LB_SETCURSEL sends no
                // LBN_SELCHANGE, so this does not activate the item.
                if (SendMessageW(c, LB_GETCURSEL, 0, 0) == LB_ERR) SendMessageW(c, LB_SETCURSEL, 0, 0);
            }
            break;
        case CK_COMBO:
        case CK_EDITCOMBO:
            if (code == CBN_SELCHANGE) {
                CtrlItem *item = itemAt(c, kind, (int32_t)SendMessageW(c, CB_GETCURSEL, 0, 0));
                if (item && item->enabled) activate(item->message, item->scriptFlag, item->script);
            } else if (kind == CK_EDITCOMBO && code == CBN_EDITCHANGE) {
                info->changed = 1;
            } else if (kind == CK_EDITCOMBO && code == CBN_KILLFOCUS && info->changed) {
                activateInfo(info);
            }
            break;
    }
}

INT_PTR CALLBACK DynDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            CenterOver(dialog, MainWindow);
            // Paired with blockDialogClosed in WM_DESTROY, so a dialog that gets this far is
            // counted out again when destroyed.
            blockDialogOpened();
            return TRUE;
        case WM_ACTIVATE: SetActiveModeless(LOWORD(wParam) != WA_INACTIVE ? dialog : nullptr); return FALSE;
        case WM_SHOWWINDOW:
            if (wParam) {
                // Taking the focus away and giving it back makes the focused control go through
                // its focus notifications again on showing. A list that was still empty when it
                // first got the focus can so select its first item now.
                HWND focus = GetFocus();
                SetFocus(nullptr);
                if (focus) SetFocus(focus);
            }
            return FALSE;
        case WM_DESTROY: blockDialogClosed(); return FALSE;
        case WM_MEASUREITEM: {
            MEASUREITEMSTRUCT *mi = (MEASUREITEMSTRUCT *)lParam;
            HDC dc = GetDC(dialog);
            HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0));
            SIZE sz;
            GetTextExtentPoint32W(dc, L"X", 1, &sz);
            SelectObject(dc, old);
            ReleaseDC(dialog, dc);
            // The 4 extra pixels match drawItem, which starts the text 2 pixels down: a text
            // height of 16 gives an item height of 20, with 2 pixels above and 2 below.
            mi->itemHeight = (UINT)sz.cy + 4;
            return TRUE;
        }
        case WM_DRAWITEM: drawItem(dialog, (DRAWITEMSTRUCT *)lParam); return TRUE;
        case WM_COMMAND: onControlCommand(dialog, LOWORD(wParam), HIWORD(wParam), (HWND)lParam); return TRUE;
        case WM_KEYDOWN:
        case WM_KEYUP: ActivityNotice(); return FALSE;
    }
    return FALSE;
}

// The script language's escaping characters are left out of item names.
void stripSpecials(char *text) {
    // Works in place, as the output never overtakes the input. Going byte by byte does not split
    // cp949 characters, whose second bytes are letters or 0x81 and above and so never equal a
    // stripped character.
    char *out = text;
    for (char *p = text; *p; p++)
        if (!std::strchr("\"$[\\]{}`;", *p)) *out++ = *p;
    *out = 0;
}

int caseInsensitivePrefix(const std::string &text, const char *prefix) {
    // An empty prefix matches any text, and a prefix longer than the text matches none.
    size_t n = std::strlen(prefix);
    return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

std::wstring filterOf(const char *extension) {
    std::wstring ext = toWide(extension ? extension : "");
    std::wstring filter = L"*." + ext;
    // The common dialog expects pairs of label and pattern, each ended by a NUL, with one more NUL
    // after the last. For "txt" that is "*.txt", NUL, "*.txt", NUL, NUL, the pattern serving as
    // its own label.
    filter.push_back(L'\0');
    filter += L"*." + ext;
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

// The common file dialog's record over the directory, proposing
// "name.extension" when a name is given and filtering on the extension.
struct FileDialog {
    wchar_t file[MAX_PATH] = L"";
    std::wstring filter, dir;
    OPENFILENAMEW ofn = {};

    FileDialog(const char *directory, const char *name, const char *extension)
        : filter(filterOf(extension)), dir(toWide(directory ? directory : "")) {
        if (name && name[0]) {
            std::wstring proposed = toWide(name) + L"." + toWide(extension ? extension : "");
            // Copying at most MAX_PATH - 1 units into the zeroed array always leaves a terminating
            // NUL; a longer proposal is cut.
            wcsncpy(file, proposed.c_str(), MAX_PATH - 1);
        }
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = MainWindow;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    }
    // ofn points into this object's own buffer and strings, so a copy would hold pointers into the
    // original.
    FileDialog(const FileDialog &) = delete;
    FileDialog &operator=(const FileDialog &) = delete;
};

} // namespace

int afDialogOpen(void) { return gBusy; }

void *afDialogWindow(void) { return gDialog; }

int16_t afCreateDialog(int16_t width, int16_t height, const char *title, uintptr_t *dialog, uint32_t flags) {
    registerClasses();
    if (gBusy) return DD_EXISTS;
    gBusy = 1;
    // The handle is a mere token, 1; the functions below that take one ignore it, since there is a
    // single dialog. afCreateDialog gives DD_OK even if the template's start failed, and
    // afMakeDialog reports that later.
    if (dialog) *dialog = 1;
    ddTemplateBegin(gTemplate, wideForTemplate, width, height, title, flags);
    return DD_OK;
}

// Takes over the message whatever the outcome: the record stores it, or it is disposed of here.
// The script and text stay the caller's.
int16_t afCreateControl(int kind, uintptr_t, int16_t x, int16_t y, int16_t width, int16_t height,
                        const char *text, uint16_t *id, Message *message, uint32_t scriptFlag,
                        const char *script) {
    uint16_t made = ddTemplateAddControl(gTemplate, kind, x, y, width, height, text);
    if (id) *id = made;
    CtrlInfo *info = made ? ctrlListAdd(made) : nullptr;
    if (!info) {
        // The control cannot keep its message.
        if (message) msgDispose(message);
        return gTemplate.error;
    }
    info->message = message;
    info->scriptFlag = scriptFlag;
    info->script = ddCopyText(script);
    info->kind = (uint32_t)kind;
    // A graphic's text is the number of its image. Base 0 accepts the C notations, so "16" and
    // "0x10" both give 16.
    if (kind == CK_GRAPHIC) info->image = (uintptr_t)std::strtoul(text ? text : "0", nullptr, 0);
    return gTemplate.error;
}

int16_t afMakeDialog(uintptr_t) {
    // Failures return without undoing anything and leave gBusy set, so afKillDialog is needed
    // before another dialog can be created.
    if (!gBusy || ddTemplateFinish(gTemplate) != DD_OK) return DD_NOMEM;
    size_t size = gTemplate.bytes.size();
    // With GMEM_FIXED the handle is itself the pointer, which is why it can be copied into and
    // cast without GlobalLock.
    gMemory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size + 4);
    if (!gMemory) return DD_NOMEM;
    std::memcpy(gMemory, gTemplate.bytes.data(), size);
    // Swapping with an empty vector releases the storage at once, which clear() need not do.
    std::vector<uint8_t>().swap(gTemplate.bytes);
    gDialog = CreateDialogIndirectParamW(gInstance, (LPCDLGTEMPLATEW)gMemory, MainWindow, DynDlgProc, 0);
    if (!gDialog) return DD_NOMEM;
    SetForegroundWindow(gDialog);
    return DD_OK;
}

int16_t afShowDialog(uintptr_t) {
    if (gDialog) ShowWindow(gDialog, SW_SHOW);
    return DD_OK;
}

// Destroying the window must come before ctrlListClear, because the clone procedures need the
// records to find and free list items. It also works at any stage of building, and when no dialog
// exists.
int16_t afKillDialog(uintptr_t) {
    if (gDialog) {
        HWND d = gDialog;
        gDialog = nullptr;
        // gDialog is cleared first so that lookups during destruction fail.
        DestroyWindow(d);
    }
    // Records of a dialog that was never made have no windows to free them.
    ctrlListClear();
    if (gMemory) GlobalFree(gMemory);
    gMemory = nullptr;
    gTemplate = DlgTemplate();
    // Cleared last, so an afCreateDialog call made during the teardown still gets DD_EXISTS.
    gBusy = 0;
    return DD_OK;
}

int afGetControlKind(uintptr_t, uint32_t id) { return kindOf(id); }

int16_t afGetControlValue(uintptr_t, uint32_t id, char *out, size_t size) {
    int kind = kindOf(id);
    HWND c = control(id);
    // An unknown control still gives DD_OK and leaves the buffer untouched, so callers should
    // initialize it.
    if (!kind || !out || size == 0) return DD_OK;
    switch (kind) {
        case CK_STATIC:
        case CK_GROUP:
        case CK_LINEEDIT:
        case CK_DEFBUTTON:
        case CK_BUTTON:
        case CK_EDITCOMBO:
        case CK_GRAPHIC:
        case CK_ESCBUTTON: {
            // The limit keeps a byte for the NUL copied along: a size of 100 asks for at most 99
            // bytes, and a size of 2000 for 511.
            std::string text = windowTextA(c, (size < 512 ? size : 512) - 1);
            std::memcpy(out, text.c_str(), text.size() + 1);
            break;
        }
        case CK_TEXTEDIT: {
            std::string text = windowTextA(c, 4095);
            afStripControls(out, size < 4096 ? size : 4096, text.c_str(), text.size());
            // afStripControls adds a NUL only when there is room, so the last usable byte is
            // forced to 0.
            out[(size < 4096 ? size : 4096) - 1] = 0;
            break;
        }
        case CK_CHECK:
        case CK_RADIO:
            std::snprintf(out, size, "%s", SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0");
            break;
        case CK_LIST:
        case CK_COMBO: {
            UINT get = kind == CK_LIST ? LB_GETCURSEL : CB_GETCURSEL;
            LRESULT sel = SendMessageW(c, get, 0, 0);
            // With nothing selected, the first item's text is given; an empty box gives an empty
            // string.
            CtrlItem *item = itemAt(c, kind, sel == LB_ERR ? 0 : (int32_t)sel);
            std::snprintf(out, size < 512 ? size : 512, "%s", item && item->text ? item->text : "");
            break;
        }
    }
    return DD_OK;
}

int16_t afSetControlValue(uintptr_t, uint32_t id, const char *text) {
    int kind = kindOf(id);
    HWND c = control(id);
    if (!text) text = "";
    switch (kind) {
        case CK_GRAPHIC: return DD_NOCTRL;
        case CK_TEXTEDIT: {
            std::vector<char> expanded(4096);
            afExpandNewlines(expanded.data(), expanded.size(), text, std::strlen(text));
            // The expansion may fill the buffer without adding a NUL, so the last byte is set to 0
            // and longer text is cut.
            expanded.back() = 0;
            setWindowTextA(c, expanded.data());
            break;
        }
        case CK_CHECK:
        case CK_RADIO: SendMessageW(c, BM_SETCHECK, (WPARAM)std::strtol(text, nullptr, 10), 0); break;
        case CK_LIST:
        case CK_COMBO: {
            LRESULT n = SendMessageW(c, msgCount(kind), 0, 0);
            // Selects the first item that starts with the text, ignoring case: "ba" picks "Banana"
            // if it comes before "Bar". Without a match the selection stays, and selecting this
            // way sends no change notification, so nothing is activated.
            for (LRESULT i = 0; i < n; i++) {
                CtrlItem *item = itemAt(c, kind, (int32_t)i);
                if (item && item->text && caseInsensitivePrefix(item->text, text)) {
                    SendMessageW(c, kind == CK_LIST ? LB_SETCURSEL : CB_SETCURSEL, (WPARAM)i, 0);
                    break;
                }
            }
            break;
        }
        case 0: break;
        default: setWindowTextA(c, text); break;
    }
    return DD_OK;
}

int16_t afCtrlSetState(uintptr_t, uint32_t id, int state) {
    int kind = kindOf(id);
    HWND c = control(id);
    if (!kind) return DD_NOCTRL;
    // Edits are made read-only instead of disabled, so their text can still be selected and
    // scrolled.
    bool edit = kind == CK_LINEEDIT || kind == CK_TEXTEDIT;
    switch (state) {
        case 1: ShowWindow(c, SW_HIDE); break;
        case 2: ShowWindow(c, SW_SHOW); break;
        case 3:
            if (edit)
                SendMessageW(c, EM_SETREADONLY, TRUE, 0);
            else
                EnableWindow(c, FALSE);
            break;
        case 4:
            if (edit)
                SendMessageW(c, EM_SETREADONLY, FALSE, 0);
            else
                EnableWindow(c, TRUE);
            break;
    }
    return DD_OK;
}

int16_t afSetMaxTextLength(uintptr_t, uint32_t id, uint32_t length) {
    int kind = kindOf(id);
    HWND c = control(id);
    // The limit applies to what the user types, not to text set by afSetControlValue. A length of
    // 0 means the control's largest limit.
    if (kind == CK_LINEEDIT || kind == CK_TEXTEDIT)
        SendMessageW(c, EM_LIMITTEXT, length, 0);
    else if (kind == CK_EDITCOMBO)
        SendMessageW(c, CB_LIMITTEXT, length, 0);
    else
        return DD_NOCTRL;
    return DD_OK;
}

int16_t afSetPasswordEdit(uintptr_t, uint32_t id) {
    int kind = kindOf(id);
    if (kind != CK_LINEEDIT && kind != CK_TEXTEDIT) return DD_NOCTRL;
    SendMessageW(control(id), EM_SETPASSWORDCHAR, '*', 0);
    InvalidateRect(control(id), nullptr, TRUE);
    return DD_OK;
}

int16_t afSetListCols(uintptr_t, uint32_t id, uint32_t count, const uint32_t *tabStops) {
    // Looks up the record alone, so columns can be set before the window exists. An unknown id is
    // silently accepted, and a null tabStops clears the stops whatever the count.
    CtrlInfo *info = ctrlListFind(id);
    if (!info) return DD_OK;
    info->tabStops.assign(tabStops ? tabStops : nullptr, tabStops ? tabStops + count : nullptr);
    return DD_OK;
}

// Owns the message from the call on: every failure disposes of it, directly or with the item.
int16_t afAddListItem(uintptr_t, uint32_t id, int32_t *index, const char *text, Message *message,
                      uint32_t scriptFlag, const char *script) {
    int kind = kindOf(id);
    if (!isList(kind)) {
        if (message) msgDispose(message);
        return DD_NOCTRL;
    }
    CtrlItem *item = ctrlItemNew(message, scriptFlag, script, text);
    if (!item) {
        if (message) msgDispose(message);
        return DD_NOMEM;
    }
    HWND c = control(id);
    std::wstring w = toWide(text ? text : "");
    int32_t at = index ? *index : 0;
    // Position 0 means add, not insert at the front, and a null index does the same. The place
    // actually taken is written back through index.
    UINT add = kind == CK_LIST ? (at == 0 ? LB_ADDSTRING : LB_INSERTSTRING)
                               : (at == 0 ? CB_ADDSTRING : CB_INSERTSTRING);
    LRESULT pos = SendMessageW(c, add, at == 0 ? 0 : (WPARAM)at, (LPARAM)w.c_str());
    if (pos < 0) {
        ctrlItemFree(item);
        return DD_REFUSED;
    }
    SendMessageW(c, kind == CK_LIST ? LB_SETITEMDATA : CB_SETITEMDATA, (WPARAM)pos, (LPARAM)item);
    if (index) *index = (int32_t)pos;
    return DD_OK;
}

int16_t afDelListItem(uintptr_t, uint32_t id, int32_t index) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    HWND c = control(id);
    // The data must be read before the deletion, after which the index means another item. The
    // record is freed last, so the box never holds an entry pointing at freed memory.
    LRESULT data = SendMessageW(c, msgData(kind), (WPARAM)index, 0);
    if (data == LB_ERR) return DD_REFUSED;
    if (SendMessageW(c, kind == CK_LIST ? LB_DELETESTRING : CB_DELETESTRING, (WPARAM)index, 0) < 0)
        return DD_REFUSED;
    ctrlItemFree((CtrlItem *)data);
    return DD_OK;
}

int16_t afGetListCount(uintptr_t, uint32_t id, int32_t *count) {
    int kind = kindOf(id);
    if (isList(kind) && count) *count = (int32_t)SendMessageW(control(id), msgCount(kind), 0, 0);
    return DD_OK;
}

int16_t afGetListItemName(uintptr_t, uint32_t id, int32_t index, char *out) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    CtrlItem *item = itemAt(control(id), kind, index);
    if (!item) return DD_REFUSED;
    // The caller's buffer must hold 512 bytes, as no size is passed.
    std::snprintf(out, 512, "%s", item->text ? item->text : "");
    stripSpecials(out);
    return DD_OK;
}

int16_t afSelectListItem(uintptr_t, uint32_t id, int32_t index) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    HWND c = control(id);
    // Selecting the first item of an empty list counts as done, although LB_SETCURSEL would refuse
    // it.
    if (kind == CK_LIST && index == 0 && SendMessageW(c, LB_GETCOUNT, 0, 0) == 0) return DD_OK;
    LRESULT r = SendMessageW(c, kind == CK_LIST ? LB_SETCURSEL : CB_SETCURSEL, (WPARAM)index, 0);
    return r < 0 ? DD_REFUSED : DD_OK;
}

int32_t afGetSelectedListItem(uintptr_t, uint32_t id) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    LRESULT sel = SendMessageW(control(id), kind == CK_LIST ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
    // With no selection, lists and plain combos report 0, just as if the first item were chosen,
    // while an edit combo gives DD_REFUSED because its text may match no item.
    if (sel < 0) return kind == CK_EDITCOMBO ? DD_REFUSED : 0;
    return (int32_t)sel;
}

int16_t afEnableListItem(uintptr_t, uint32_t id, int32_t index, int enabled) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    CtrlItem *item = itemAt(control(id), kind, index);
    if (!item) return DD_REFUSED;
    item->enabled = enabled ? 1 : 0;
    // The box knows nothing of the flag in its item data, so it must be told to repaint for the
    // gray text to appear or go.
    InvalidateRect(control(id), nullptr, TRUE);
    return DD_OK;
}

int32_t afIsListItemEnabled(uintptr_t, uint32_t id, int32_t index) {
    int kind = kindOf(id);
    if (!isList(kind)) return DD_NOCTRL;
    CtrlItem *item = itemAt(control(id), kind, index);
    // The answer shares its range with the error codes, so test for 1 and not for nonzero:
    // DD_REFUSED is -4.
    return item ? (int32_t)item->enabled : DD_REFUSED;
}

int16_t afSaveFileDialog(const char *directory, const char *name, const char *extension, const char *text) {
    if (!text || std::strlen(text) > DD_TEXT_MAX) return DD_TEXT;
    FileDialog d(directory, name, extension);
    // Must outlive the dialog call, because the record keeps just a pointer to its characters.
    std::wstring ext = toWide(extension ? extension : "");
    d.ofn.lpstrDefExt = ext.c_str();
    d.ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&d.ofn)) return DD_CANCELLED;
    HANDLE f = CreateFileW(d.file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return DD_FILE;
    DWORD n = (DWORD)std::strlen(text), written = 0;
    BOOL ok = WriteFile(f, text, n, &written, nullptr);
    CloseHandle(f);
    // A short write counts as a failure even if WriteFile reports success.
    return (ok && written == n) ? DD_OK : DD_FILE;
}

int16_t afLoadFileDialog(const char *directory, const char *name, const char *extension, char **text) {
    FileDialog d(directory, name, extension);
    d.ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetOpenFileNameW(&d.ofn)) return DD_CANCELLED;
    HANDLE f = CreateFileW(d.file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return DD_FILE;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f, &size)) {
        CloseHandle(f);
        return DD_FILE;
    }
    // Checked before allocating and reading; the bound also keeps the later casts to size_t and
    // DWORD from losing bits.
    if (size.QuadPart == 0 || size.QuadPart > DD_TEXT_MAX) {
        CloseHandle(f);
        return DD_TEXT;
    }
    // The extra zeroed byte ends the text with a NUL, since the file's bytes carry none of their
    // own.
    char *buffer = (char *)std::calloc((size_t)size.QuadPart + 1, 1);
    if (!buffer) {
        CloseHandle(f);
        return DD_NOMEM;
    }
    DWORD got = 0;
    BOOL ok = ReadFile(f, buffer, (DWORD)size.QuadPart, &got, nullptr);
    CloseHandle(f);
    if (!ok || got != (DWORD)size.QuadPart) {
        std::free(buffer);
        return DD_FILE;
    }
    // On success the caller owns the buffer and releases it with free(). On failure *text is left
    // as it was.
    if (text)
        *text = buffer;
    else
        std::free(buffer);
    return DD_OK;
}
