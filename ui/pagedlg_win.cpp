// The page dialog: a small modeless dialog, built in memory, in which the
// user writes the text of a page to a helper or a helper group.
#include "ui/chat_win.h"

#include "support/text.h"
#include "ui/bridge.h"
#include "ui/chat.h"
#include "ui/wtext.h"

#include <cstring>

#include <string>
#include <vector>

namespace {

// Control ids of the dialog; the send button carries the dialog command.
enum { ID_PAGE_TEXT = 101, ID_PAGE_EDIT = 102, ID_PAGE_CANCEL = 13 };

HWND s_dialog = nullptr;
int s_command = 0;

// The source with its "Helper" replaced by the name, whole.
std::string strReplaceName(const char *source, const char *name) {
    std::vector<char> out(std::strlen(source) + std::strlen(name) + 1);
    strReplace(source, "Helper", name, out.data(), out.size() - 1);
    return out.data();
}

// A growing in-memory dialog template.
struct Template {
    std::vector<WORD> words;
    void align(size_t bytes) {
        while ((words.size() * 2) % bytes) words.push_back(0);
    }
    void dword(DWORD v) {
        words.push_back(LOWORD(v));
        words.push_back(HIWORD(v));
    }
    void text(const std::wstring &s) {
        for (wchar_t c : s) words.push_back((WORD)c);
        words.push_back(0);
    }
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
              const std::wstring &title) {
        align(4);
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (short v : {x, y, cx, cy}) words.push_back((WORD)v);
        words.push_back(id);
        words.push_back(0xFFFF);
        words.push_back(cls);
        text(title);
        words.push_back(0);
    }
};

void closeDialog() {
    if (s_dialog) DestroyWindow(s_dialog);
    s_dialog = nullptr;
    s_command = 0;
    const ChatWindows *w = afChatWindows();
    if (w->setModeless) w->setModeless(nullptr);
}

INT_PTR CALLBACK pageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // 255 characters, as the chat input; the text is read and sent
            // whole (up to CHAT_INPUT_BYTES bytes in cp949).
            SendDlgItemMessageW(dialog, ID_PAGE_EDIT, EM_LIMITTEXT, CHAT_INPUT_MAX, 0);
            return TRUE;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id == IDOK) id = s_command;
            if (id == IDCANCEL) id = ID_PAGE_CANCEL;
            // The buttons carry dialog commands, which reach the dialog
            // again through the dispatcher (afPageDialogCommand).
            if (id == s_command || id == ID_PAGE_CANCEL) {
                afDoDialogCommand((uint16_t)id);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

} // namespace

void afShowPageDialog(const char *name, int command) {
    if (s_dialog || !name) return;
    std::string title = strReplaceName("Page Helper", name);
    std::string prefill = strReplaceName("Helper paged from the Help menu.", name);
    Template t;
    t.dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    t.dword(0);
    t.words.push_back(4);
    for (short v : {0, 0, 180, 58}) t.words.push_back((WORD)v);
    t.words.push_back(0); // no menu
    t.words.push_back(0); // the standard class
    t.text(toWide(title.c_str(), (int)title.size()));
    t.words.push_back(9);
    t.text(L"GulimChe");
    t.item(SS_LEFT, 5, 5, 170, 10, ID_PAGE_TEXT, 0x0082, L"송신문 입력:");
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 5, 20, 170, 13, ID_PAGE_EDIT, 0x0081,
           toWide(prefill.c_str(), (int)prefill.size()));
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 34, 39, 50, 14, (WORD)command, 0x0080, L"송신");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 107, 39, 50, 14, ID_PAGE_CANCEL, 0x0080, L"취소");
    t.align(4);
    s_command = command;
    const ChatWindows *w = afChatWindows();
    s_dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                          reinterpret_cast<LPCDLGTEMPLATEW>(t.words.data()), w->main,
                                          pageDialogProc, 0);
    if (!s_dialog) {
        s_command = 0;
        return;
    }
    ShowWindow(s_dialog, SW_SHOW);
    if (w->setModeless) w->setModeless(s_dialog);
}

void afPageDialogCommand(int command) {
    if (!s_dialog) return;
    if (command != ID_PAGE_CANCEL) {
        std::string text = windowTextA(GetDlgItem(s_dialog, ID_PAGE_EDIT), std::string::npos);
        const char *target = afPageDialogTarget(command);
        if (target) afSendHelperPage(target, text.c_str());
    }
    closeDialog();
}

HWND afPageDialog(void) { return s_dialog; }
