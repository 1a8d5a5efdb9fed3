// windriver: drives and observes another program's windows for the tests.
// One command per run; what it sees goes to stdout as UTF-8 lines.
//
//   windriver wait WIN SECONDS            waits until the window exists
//   windriver gone WIN SECONDS            waits until it no longer exists
//   windriver children WIN                one line per child, in Z (Tab) order:
//                                         id class visible enabled x y w h text
//   windriver text WIN [ID]               the window's (or child's) text
//   windriver check WIN ID                BM_GETCHECK of a child
//   windriver cmd WIN ID                  posts WM_COMMAND ID
//   windriver post WIN MSG WPARAM LPARAM  posts any message (numbers in C syntax)
//   windriver focus WIN ID                gives the child the keyboard focus
//   windriver key WIN VK [repeat]         posts key down and up to the focus
//   windriver settext WIN ID TEXT         sets a child's text (TEXT in UTF-8)
//   windriver client WIN W H              resizes so the client area is W x H
//   windriver close WIN                   posts the system close command
//   windriver pid WIN                     the process id of the window
//   windriver origin WIN                  screen position of its client area: x y
//
// WIN is class:NAME, title:TEXT (a title that begins with TEXT) or a
// window's number in hex. Exit status 0 on success, 1 when the window or
// control is not found, 2 for a usage error.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t *text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? (size_t)n : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
    s.resize(n > 0 ? (size_t)n - 1 : 0);
    return s;
}

std::wstring wide(const char *text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring w(n > 0 ? (size_t)n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &w[0], n);
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}

struct TitleSearch {
    std::wstring prefix;
    HWND found;
};

BOOL CALLBACK byTitle(HWND w, LPARAM lParam) {
    TitleSearch *s = (TitleSearch *)lParam;
    wchar_t title[512];
    GetWindowTextW(w, title, 512);
    if (IsWindowVisible(w) && wcsncmp(title, s->prefix.c_str(), s->prefix.size()) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const char *spec) {
    if (std::strncmp(spec, "class:", 6) == 0) return FindWindowW(wide(spec + 6).c_str(), nullptr);
    if (std::strncmp(spec, "title:", 6) == 0) {
        TitleSearch s = {wide(spec + 6), nullptr};
        EnumWindows(byTitle, (LPARAM)&s);
        return s.found;
    }
    HWND w = (HWND)(uintptr_t)std::strtoull(spec, nullptr, 16);
    return IsWindow(w) ? w : nullptr;
}

std::string textOf(HWND w) {
    wchar_t buffer[4096];
    buffer[0] = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, (LPARAM)buffer, SMTO_ABORTIFHUNG, 3000, nullptr);
    return utf8(buffer);
}

long number(const char *text) { return std::strtol(text, nullptr, 0); }

int children(HWND parent) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[256];
        GetClassNameW(c, cls, 256);
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, parent, (POINT *)&r, 2);
        std::string text = textOf(c);
        for (char &ch : text)
            if (ch == '\n' || ch == '\r') ch = ' ';
        std::printf("%d %s %d %d %ld %ld %ld %ld %s\n", GetDlgCtrlID(c), utf8(cls).c_str(),
                    IsWindowVisible(c) ? 1 : 0, IsWindowEnabled(c) ? 1 : 0, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, text.c_str());
    }
    return 0;
}

int waitFor(const char *spec, double seconds, bool present) {
    DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
    for (;;) {
        bool there = findWindow(spec) != nullptr;
        if (there == present) return 0;
        if ((int32_t)(GetTickCount() - end) > 0) return 1;
        Sleep(100);
    }
}

// Attaches to the window's input queue so that focus can be set there.
bool withInput(HWND w, HWND target) {
    DWORD theirs = GetWindowThreadProcessId(w, nullptr), ours = GetCurrentThreadId();
    AttachThreadInput(ours, theirs, TRUE);
    HWND got = SetFocus(target);
    (void)got;
    AttachThreadInput(ours, theirs, FALSE);
    return true;
}

} // namespace

int run(int argc, char **argv);

// The arguments as UTF-8, taken from the wide command line (main's own
// arguments are in the system's code page).
int main() {
    int argc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) args.push_back(utf8(wargv[i]));
    LocalFree(wargv);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return run(argc, argv.data());
}

int run(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: windriver COMMAND WIN ...\n");
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "wait") return waitFor(argv[2], argc > 3 ? std::atof(argv[3]) : 10, true);
    if (cmd == "gone") return waitFor(argv[2], argc > 3 ? std::atof(argv[3]) : 10, false);
    HWND w = findWindow(argv[2]);
    if (!w) {
        std::fprintf(stderr, "windriver: no window %s\n", argv[2]);
        return 1;
    }
    HWND item = w;
    if ((cmd == "text" || cmd == "check" || cmd == "focus" || cmd == "settext") && argc > 3) {
        item = GetDlgItem(w, (int)number(argv[3]));
        if (!item) {
            std::fprintf(stderr, "windriver: no control %s\n", argv[3]);
            return 1;
        }
    }
    if (cmd == "children") return children(w);
    if (cmd == "text") {
        std::printf("%s\n", textOf(item).c_str());
        return 0;
    }
    if (cmd == "check") {
        std::printf("%ld\n", (long)SendMessageW(item, BM_GETCHECK, 0, 0));
        return 0;
    }
    if (cmd == "cmd" && argc > 3) return PostMessageW(w, WM_COMMAND, (WPARAM)number(argv[3]), 0) ? 0 : 1;
    if (cmd == "post" && argc > 5)
        return PostMessageW(w, (UINT)number(argv[3]), (WPARAM)number(argv[4]), (LPARAM)number(argv[5])) ? 0
                                                                                                        : 1;
    if (cmd == "focus") return withInput(w, item) ? 0 : 1;
    if (cmd == "settext" && argc > 4) {
        std::wstring text = wide(argv[4]);
        SendMessageTimeoutW(item, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, 3000, nullptr);
        return 0;
    }
    if (cmd == "key" && argc > 3) {
        // Posted to the window with the focus in the target's thread.
        GUITHREADINFO gi = {};
        gi.cbSize = sizeof gi;
        GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gi);
        HWND to = gi.hwndFocus ? gi.hwndFocus : w;
        WPARAM vk = (WPARAM)number(argv[3]);
        UINT scan = MapVirtualKeyW((UINT)vk, 0);
        LPARAM down = 1 | (scan << 16);
        if (argc > 4 && std::strcmp(argv[4], "repeat") == 0) down |= 0x40000000;
        PostMessageW(to, WM_KEYDOWN, vk, down);
        PostMessageW(to, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000);
        return 0;
    }
    if (cmd == "client" && argc > 4) {
        RECT c, wr;
        GetClientRect(w, &c);
        GetWindowRect(w, &wr);
        int width = (wr.right - wr.left) - c.right + (int)number(argv[3]);
        int height = (wr.bottom - wr.top) - c.bottom + (int)number(argv[4]);
        SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (cmd == "close") return PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (cmd == "origin") {
        POINT p = {0, 0};
        if (!ClientToScreen(w, &p)) return 1;
        std::printf("%ld %ld\n", (long)p.x, (long)p.y);
        return 0;
    }
    if (cmd == "pid") {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        std::printf("%lu\n", (unsigned long)pid);
        return 0;
    }
    std::fprintf(stderr, "windriver: unknown command %s\n", cmd.c_str());
    return 2;
}
