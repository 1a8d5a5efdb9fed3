// chat_menuprobe: what the whole-program chat test cannot read from
// outside TESS32.EXE under wine.
//
//   chat_menuprobe clock CLASS       the connection clock's menu item of the
//                                    window of that class, read inside the
//                                    client (chat_menuhook.dll beside this
//                                    program): "SECONDS FLAGS TEXT", SECONDS
//                                    the clock's count, FLAGS R (right
//                                    aligned) and D (disabled) or -
//   chat_menuprobe style CLASS ID    the style of a child window, in hex
//
// Output is UTF-8. Exit status 0 on success, 1 when the window or the
// answer is missing, 2 for a usage error.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gAnswer;
bool gAnswered = false;

LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const COPYDATASTRUCT *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (data->dwData == 1 && data->lpData && data->cbData > 0) {
            gAnswer.assign(static_cast<const char *>(data->lpData), data->cbData - 1); // UTF-8, NUL-ended
            gAnswered = true;
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int clockItem(HWND target) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, n);
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"chat_menuhook.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    HOOKPROC hook = module ? (HOOKPROC)(void *)GetProcAddress(module, "probeHook") : nullptr;
    if (!hook) {
        std::fprintf(stderr, "chat_menuprobe: cannot load chat_menuhook.dll beside it\n");
        return 1;
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = probeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessMenuProbe";
    RegisterClassW(&wc);
    HWND probe = CreateWindowExW(0, L"TessMenuProbe", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    DWORD thread = GetWindowThreadProcessId(target, nullptr);
    HHOOK installed = probe && thread ? SetWindowsHookExW(WH_GETMESSAGE, hook, module, thread) : nullptr;
    if (!installed) {
        std::fprintf(stderr, "chat_menuprobe: no hook (%lu)\n", GetLastError());
        return 1;
    }
    DWORD start = GetTickCount();
    DWORD posted = 0;
    while (!gAnswered && GetTickCount() - start < 10000) {
        // Again now and then: the first may come before the module is in.
        if (!posted || GetTickCount() - posted > 1000) {
            PostMessageW(target, WM_NULL, 0x7E55, 4613);
            posted = GetTickCount();
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    UnhookWindowsHookEx(installed);
    DestroyWindow(probe);
    if (!gAnswered) return 1;
    std::printf("%s\n", gAnswer.c_str());
    return 0;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) {
        std::fprintf(stderr, "usage: chat_menuprobe clock CLASS | style CLASS ID\n");
        return 2;
    }
    std::wstring command = argv[1];
    HWND target = FindWindowW(argv[2], nullptr);
    if (!target) return 1;
    if (command == L"clock") return clockItem(target);
    if (command == L"style" && argc >= 4) {
        HWND child = GetDlgItem(target, _wtoi(argv[3]));
        if (!child) return 1;
        std::printf("%08lx\n", (unsigned long)GetWindowLongW(child, GWL_STYLE));
        return 0;
    }
    std::fprintf(stderr, "usage: chat_menuprobe clock CLASS | style CLASS ID\n");
    return 2;
}
