// Starting a downloaded upgrade program: only when Windows accepts its
// Authenticode signature, or the user allowed unsigned upgrades in
// tess32.ini ([Upgrade] AllowUnsigned=1). The program is started by its
// absolute path (quoted), never looked up on the search path.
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

bool signatureAccepted(const std::wstring &path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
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

int afStartUpgradeProgram(const char *exePath, const char *datPath) {
    std::wstring exe = toWide(exePath), dat = toWide(datPath);
    bool allowUnsigned = osGetProfileInt("Upgrade", "AllowUnsigned", 0, "tess32.ini") == 1;
    if (!allowUnsigned && !signatureAccepted(exe)) {
        tracePrintf(TRACE_STARTUP, "upgrade: signature not accepted, not started\n");
        showRefusal();
        return 0;
    }
    std::wstring dir = toWide(iniGetDirectory());
    std::wstring command = L"\"" + exe + L"\" \"" + dat + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}
