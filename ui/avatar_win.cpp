// The avatar dialogs: the choice list ("로그인", 186 x 92) and the name
// entry ("로그인", 130 x 58), modeless over the main window; their buttons
// carry the dialog commands 1 to 4.
#include "ui/session_win.h"

#include "ui/avatar.h"
#include "ui/dlgtemplate_win.h"
#include "ui/dialogcmd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the two avatar dialogs from in-memory templates and reads back what the user picked or
// typed. avatarWinInstall must run first: it stores the owner window and instance and fills both
// hook tables, one for showing and closing, the other for fetching the entry. Button presses leave
// through afDoDialogCommand. s_dialog holds the single dialog that can exist at a time, and
// s_enabled runs parallel to the rows of its list box.
enum : int {
    IDC_AVATAR_LIST = 1000,
    IDC_CHOOSE = 1001,
    IDC_NAME_SET = 1002,
    IDC_CANCEL = 1003,
    IDC_NEW = 1004,
    IDC_NAME_EDIT = 1010
};

HWND s_main = nullptr;
HINSTANCE s_instance = nullptr;
HWND s_dialog = nullptr;
std::vector<int> s_enabled; // per list item
std::string s_prefill;

INT_PTR CALLBACK avatarProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_CHOOSE: afDoDialogCommand(1); return TRUE;
                case IDC_NAME_SET: afDoDialogCommand(2); return TRUE;
                case IDC_CANCEL:
                // IDCANCEL comes from the default dialog handling of the caption's close box, so
                // closing the window counts as cancelling.
                case IDCANCEL: afDoDialogCommand(3); return TRUE;
                case IDC_NEW: afDoDialogCommand(4); return TRUE;
                case IDC_AVATAR_LIST:
                    // Other list notifications are consumed without action. LBS_NOTIFY in the
                    // template is what makes the box report double clicks.
                    if (HIWORD(wParam) == LBN_DBLCLK) afDoDialogCommand(1);
                    return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

HWND create(const dlg::Template &t) {
    // A dialog still open is destroyed first, so its handle is not lost when s_dialog is
    // overwritten. If creation fails, s_dialog becomes null.
    if (s_dialog) DestroyWindow(s_dialog);
    s_dialog = CreateDialogIndirectParamW(s_instance, t.get(), s_main, avatarProc, 0);
    return s_dialog;
}

void showChoice(const AvatarChoiceList *list) {
    dlg::Template t(186, 92, "로그인", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // Without LBS_SORT the rows keep the order in which they are added, which the index into
    // s_enabled depends on.
    t.item(dlg::LISTBOX, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 5, 20, 120, 65, IDC_AVATAR_LIST,
           "");
    t.item(dlg::STATIC, SS_LEFT, 5, 5, 115, 10, 0xFFFF, "아바타 선택");
    t.item(dlg::BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 130, 6, 50, 14, IDC_CHOOSE, "선택");
    t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 130, 23, 50, 14, IDC_CANCEL, "취소");
    if (list->newButton)
        t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP | (list->newEnabled ? 0 : WS_DISABLED), 130, 70, 50,
               14, IDC_NEW, "신규(&N)");
    HWND dialog = create(t);
    if (!dialog) return;
    HWND box = GetDlgItem(dialog, IDC_AVATAR_LIST);
    s_enabled.clear();
    for (int i = 0; i < list->count; i++) {
        // A name may fill all 32 bytes with no terminator, so the copy has a 33rd byte for it.
        char name[33];
        std::memcpy(name, list->names[i], 32);
        name[32] = 0;
        SendMessageW(box, LB_ADDSTRING, 0, (LPARAM)toWide(name).c_str());
        s_enabled.push_back(list->enabled[i]);
    }
    // With selected at -1 no row is highlighted, and selectedAvatar reports nothing until the user
    // picks one.
    if (list->selected >= 0) SendMessageW(box, LB_SETCURSEL, (WPARAM)list->selected, 0);
}

void showNameEntry(const char *prefill) {
    dlg::Template t(130, 58, "로그인", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.item(dlg::STATIC, SS_LEFT, 5, 5, 120, 10, 0xFFFF, "아바타명을 입력하십시오.:");
    // Reads at most 31 bytes, so an unterminated prefill is cut; null gives an empty field.
    s_prefill.assign(prefill ? prefill : "", prefill ? strnlen(prefill, 31) : 0);
    t.item(dlg::EDIT, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 5, 20, 120, 13, IDC_NAME_EDIT,
           s_prefill.c_str());
    t.item(dlg::BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 39, 50, 14, IDC_NAME_SET, "설정");
    t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 64, 39, 50, 14, IDC_CANCEL, "취소");
    HWND dialog = create(t);
    // EM_LIMITTEXT restricts what the user enters, not text already in the field.
    if (dialog) SendDlgItemMessageW(dialog, IDC_NAME_EDIT, EM_LIMITTEXT, 31, 0);
}

void closeDialog() {
    if (s_dialog) DestroyWindow(s_dialog);
    s_dialog = nullptr;
    s_enabled.clear();
}

// Returns 0 and leaves both outputs untouched when there is no dialog, no list box (as in the name
// entry) or no selected row.
int selectedAvatar(char *out, size_t size, int *enabled) {
    if (!s_dialog) return 0;
    HWND box = GetDlgItem(s_dialog, IDC_AVATAR_LIST);
    LRESULT i = box ? SendMessageW(box, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (i == LB_ERR || (size_t)i >= s_enabled.size()) return 0;
    LRESULT n = SendMessageW(box, LB_GETTEXTLEN, (WPARAM)i, 0);
    if (n == LB_ERR || n > 64) return 0;
    // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra element.
    std::wstring w((size_t)n + 1, L'\0');
    SendMessageW(box, LB_GETTEXT, (WPARAM)i, (LPARAM)&w[0]);
    std::string name = fromWide(w.c_str());
    std::snprintf(out, size, "%s", name.c_str());
    *enabled = s_enabled[(size_t)i];
    return 1;
}

// Unlike selectedAvatar, this writes its output even with no dialog open: an empty string.
void typedName(char *out, size_t size) {
    std::string name = s_dialog ? itemTextA(s_dialog, IDC_NAME_EDIT, 63) : std::string();
    std::snprintf(out, size, "%s", name.c_str());
}

} // namespace

HWND avatarDialogWindow(void) { return s_dialog; }

void avatarWinInstall(HWND mainWindow, HINSTANCE instance) {
    s_main = mainWindow;
    s_instance = instance ? instance : GetModuleHandleW(nullptr);
    AvatarDialogHooks *a = avatarDialogHooks();
    a->showChoice = showChoice;
    a->showNameEntry = showNameEntry;
    a->closeDialog = closeDialog;
    DialogCommandHooks *d = dialogCommandHooks();
    d->selectedAvatar = selectedAvatar;
    d->typedName = typedName;
}
