// Starting a downloaded upgrade program: only when Windows accepts its
// Authenticode signature, or the user allowed unsigned upgrades in
// tess32.ini ([Upgrade] AllowUnsigned=1). The program is started by its
// absolute path (quoted), never looked up on the search path, and it is
// held open against writing, renaming and deleting from before the check
// until its process has started, so the file that was checked is the file
// that runs.
#include "ui/session_win.h"

#include "os/os.h"
#include "support/settings.h"
#include "support/trace.h"
#include "ui/wtext.h"

#include <softpub.h>
#include <wintrust.h>

#include <string>

const char *const kUpgradeRefusedText =
    "업그레이드 프로그램의 서명을 확인할 수 없어 업그레이드를 시작하지 않았습니다.\n"
    "서비스의 웹 페이지에서 프로그램을 다시 설치하십시오.";
const char *const kUpgradeRefusedCaption = "프로그램 변경";

namespace {

UpgradeBoxProc s_box = nullptr;
UpgradeHeldProc s_held = nullptr;

// Opens the program for reading with read sharing only: while the handle
// is open nobody can write it, rename it or delete it.
HANDLE holdProgram(const std::wstring &path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool signatureAccepted(const std::wstring &path, HANDLE held) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    file.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result == ERROR_SUCCESS;
}

void showRefusal() {
    std::wstring text = toWide(kUpgradeRefusedText), caption = toWide(kUpgradeRefusedCaption);
    if (s_box)
        s_box(text.c_str(), caption.c_str());
    else
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace

void setUpgradeBoxHook(UpgradeBoxProc proc) { s_box = proc; }

void setUpgradeHeldHook(UpgradeHeldProc proc) { s_held = proc; }

int afStartUpgradeProgram(const char *exePath, const char *datPath) {
    std::wstring exe = toWide(exePath), dat = toWide(datPath);
    HANDLE held = holdProgram(exe);
    if (held == INVALID_HANDLE_VALUE) {
        tracePrintf(TRACE_STARTUP, "upgrade: the program cannot be opened, not started\n");
        showRefusal();
        return 0;
    }
    bool allowUnsigned = osGetProfileInt("Upgrade", "AllowUnsigned", 0, "tess32.ini") == 1;
    if (!allowUnsigned && !signatureAccepted(exe, held)) {
        CloseHandle(held);
        tracePrintf(TRACE_STARTUP, "upgrade: signature not accepted, not started\n");
        showRefusal();
        return 0;
    }
    if (s_held) s_held(exe.c_str());
    std::wstring dir = toWide(iniGetDirectory());
    std::wstring command = L"\"" + exe + L"\" \"" + dat + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // The running image is kept from being changed by the system itself.
    CloseHandle(held);
    if (!started) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}
