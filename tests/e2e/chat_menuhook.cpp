// chat_menuhook.dll: read inside TESS32.EXE what another process cannot
// read of it under wine, its menu bar. chat_menuprobe.exe sets probeHook
// as a message hook of the client's thread; the hook then runs in the
// client, and on the probe's tagged WM_NULL it sends back, as WM_COPYDATA
// to the probe's window, one UTF-8 line: the seconds the clock has counted,
// the flags of the connection clock's menu item and its text.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

const WPARAM kTag = 0x7E55;
const LPARAM kClockItem = 4613;

typedef int64_t(WINAPI *LapsProc)(void);

void answer(HWND main) {
    HWND probe = FindWindowW(L"TessMenuProbe", nullptr);
    if (!probe) return;
    wchar_t text[64] = L"";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    HMENU menu = GetMenu(main);
    BOOL found = menu && GetMenuItemInfoW(menu, (UINT)kClockItem, FALSE, &info);
    HMODULE clock = GetModuleHandleW(L"qdclock.dll");
    LapsProc laps = clock ? (LapsProc)(void *)GetProcAddress(clock, "QD_timerGetLaps") : nullptr;
    wchar_t line[160];
    swprintf(line, 160, L"%lld %lc%lc %ls", laps ? (long long)laps() : -1LL,
             found && (info.fType & MFT_RIGHTJUSTIFY) ? L'R' : L'-',
             found && (info.fState & MFS_DISABLED) ? L'D' : L'-', found ? text : L"(none)");
    char bytes[480];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, nullptr, nullptr);
    COPYDATASTRUCT data = {1, (DWORD)(n > 0 ? n : 0), bytes};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(probe, WM_COPYDATA, (WPARAM)main, (LPARAM)&data, SMTO_ABORTIFHUNG, 5000, &result);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK probeHook(int code, WPARAM wParam, LPARAM lParam) {
    const MSG *m = reinterpret_cast<const MSG *>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && m->message == WM_NULL && m->wParam == kTag &&
        m->lParam == kClockItem)
        answer(m->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
