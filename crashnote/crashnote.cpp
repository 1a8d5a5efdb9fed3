// CRASHNOTE.EXE: shows one text in a small topmost dialog until OK is
// pressed. The client starts it with the text as the whole rest of its
// command line, for the reason it ended or for a notice while it runs.
#include <windows.h>

#include <string>

#include "crashnote/resource.h"

namespace {

// The text after the program name: everything after the name as it stands,
// without quoting rules or options. The name ends at its closing quote when
// it is quoted, else at the first blank; the blanks after it separate it
// from the text.
const char *textAfterProgramName(const char *line) {
    const char *p = line;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        if (*p == '"') p++;
    } else {
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// The client hands its text over as one quoted argument: when the text is
// exactly that, the quotes and escapes come off (a quote inside is \",
// backslashes before a quote are doubled); any other text is taken as it
// stands.
std::string unquoteWhole(const char *text) {
    if (*text != '"') return text;
    std::string out;
    const char *p = text + 1;
    for (;;) {
        size_t slashes = 0;
        while (*p == '\\') {
            slashes++;
            p++;
        }
        if (*p == '"') {
            out.append(slashes / 2, '\\');
            if (slashes % 2) {
                out += '"';
                p++;
                continue;
            }
            // The closing quote must end the text.
            const char *rest = p + 1;
            while (*rest == ' ' || *rest == '\t') rest++;
            return *rest ? std::string(text) : out;
        }
        out.append(slashes, '\\');
        if (!*p) return text; // no closing quote
        out += *p++;
    }
}

// The client's texts are cp949 whatever the system's code page; the code
// page of the system is the fallback should cp949 be unavailable.
std::wstring fromCp949(const char *text) {
    UINT page = 949;
    int n = MultiByteToWideChar(page, 0, text, -1, nullptr, 0);
    if (n <= 0) {
        page = CP_ACP;
        n = MultiByteToWideChar(page, 0, text, -1, nullptr, 0);
    }
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(page, 0, text, -1, &wide[0], n);
    wide.resize((size_t)n - 1);
    return wide;
}

INT_PTR CALLBACK noteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const wchar_t *text = reinterpret_cast<const wchar_t *>(lParam);
            if (text && *text) SetDlgItemTextW(dialog, IDC_NOTE_TEXT, text);
            RECT box;
            GetWindowRect(dialog, &box);
            int width = box.right - box.left, height = box.bottom - box.top;
            int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
            int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
            SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, 1);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

} // namespace

// lpCmdLine is not used: GetCommandLineA gives the whole line, quoted
// program names included, from which the text is taken.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::wstring text = fromCp949(unquoteWhole(textAfterProgramName(GetCommandLineA())).c_str());
    DialogBoxParamW(instance, L"SHUTDOWN", nullptr, noteDialogProc, reinterpret_cast<LPARAM>(text.c_str()));
    return 0;
}
