// The system-environment dialog ("시스템 환경", commands 5 and 6) and the
// whisper-settings dialog ("귀엣말 환경설정", commands 21 and 22), modeless
// over the main window; their values are applied by ui/settings.cpp.
#include "ui/session_win.h"

#include "commands/commands.h"
#include "render/frame.h"
#include "ui/avatar.h"
#include "ui/dialogcmd.h"
#include "ui/dlgtemplate_win.h"
#include "ui/prefs.h"
#include "ui/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Builds the two dialogs from templates made in memory, fills their controls from the current
// preferences and reads them back as text. Buttons change nothing themselves: settingsProc turns
// them into dialog commands, and the functions that read, reset and close are handed out as hooks
// for those commands. s_system and s_whisper hold the open dialog; at most one is set, because
// both show functions refuse while either is. settingsWinInstall must run first, since it supplies
// the owner window, the instance and the hooks.
enum : WORD {
    IDC_IDLE = 2001,
    IDC_MINUTES,
    IDC_SOUND_ON,
    IDC_SOUND_OFF,
    IDC_FAST,
    IDC_SLOW,
    IDC_LAUNCH_USE,
    IDC_LAUNCH_NOT,
    IDC_FOLLOW_USE,
    IDC_FOLLOW_NOT,
    IDC_AUTO_USE,
    IDC_AUTO_NOT,
    IDC_START_URL,
    IDC_SYSTEM_SET,
    IDC_SYSTEM_CANCEL,
    IDC_ESP_ON,
    IDC_ESP_OFF,
    IDC_ESP_NUMBER,
    IDC_PAGE_NORMAL,
    IDC_PAGE_DIALOG,
    IDC_WHISPER_SET,
    IDC_WHISPER_CANCEL
};

HWND s_main = nullptr;
HINSTANCE s_instance = nullptr;
HWND s_system = nullptr;
HWND s_whisper = nullptr;

// WS_GROUP is left out on purpose: only the first button of a pair adds it, and a group runs until
// the next control that has it. On both buttons it would split the pair, and choosing one would no
// longer clear the other.
const DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;

// Gives the "1" or "0" that the apply functions expect. For a radio pair one button is enough, as
// the other is its opposite.
std::string checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? "1" : "0"; }

// CheckRadioButton clears the whole id range from on to off before checking one, so the two ids
// must stay adjacent in the enum with the first button lower, as IDC_SOUND_ON 2003 and
// IDC_SOUND_OFF 2004 are. An id put between them would be cleared too.
void check(HWND dialog, int on, int off, bool first) { CheckRadioButton(dialog, on, off, first ? on : off); }

INT_PTR CALLBACK settingsProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDC_SYSTEM_SET: afDoDialogCommand(5); return TRUE;
        case IDC_SYSTEM_CANCEL: afDoDialogCommand(6); return TRUE;
        case IDC_WHISPER_SET: afDoDialogCommand(21); return TRUE;
        case IDC_WHISPER_CANCEL: afDoDialogCommand(22); return TRUE;
        // Escape and the close box arrive as IDCANCEL, which no button here uses. Both dialogs
        // share this procedure, so the open one decides which cancel command is issued.
        case IDCANCEL: afDoDialogCommand(s_whisper ? 22 : 6); return TRUE;
    }
    return FALSE;
}

// A pair of browser buttons: "use" starts a new radio group.
void browserPair(dlg::Template &t, short y, WORD use, WORD no) {
    t.item(dlg::BUTTON, kRadio | WS_GROUP, 15, y, 160, 10, use, "웹브라우저를 사용함");
    t.item(dlg::BUTTON, kRadio, 15, (short)(y + 10), 160, 10, no, "웹브라우저를 사용안함");
}

void showSystem() {
    if (s_system || s_whisper || afAvatarChoiceOpen()) return;
    bool frames = EnableFrameSkip != 0;
    // Top of the browser group. The animation group starts at 72 and is 27 high, so with a gap of
    // 5 the next one starts at 104; without it the browser group takes its place at 72. The last
    // group ends at t0 + 158, that is 262 of 268 or 230 of 233 units, so a new row must change t0
    // or the offsets and both heights.
    short t0 = frames ? 104 : 72;
    dlg::Template t(190, frames ? 268 : 233, "시스템 환경");
    // Captions and frames carry the id 0xFFFF because nothing reads or sets them later.
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, 5, 115, 30, 0xFFFF, "무입력 감시 시간(&I)");
    t.item(dlg::BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10, 17, 40, 10, IDC_IDLE, "유효(&E)");
    t.item(dlg::EDIT, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP, 58, 16, 25, 13, IDC_MINUTES, "");
    t.item(dlg::STATIC, SS_LEFT, 88, 17, 30, 10, 0xFFFF, "분(&M)");
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, 40, 115, 27, 0xFFFF, "사운드");
    t.item(dlg::BUTTON, kRadio | WS_GROUP, 10, 52, 39, 10, IDC_SOUND_ON, "ON(&O)");
    t.item(dlg::BUTTON, kRadio, 54, 52, 39, 10, IDC_SOUND_OFF, "OFF(&F)");
    if (frames) {
        t.item(dlg::BUTTON, BS_GROUPBOX, 5, 72, 115, 27, 0xFFFF, "애니메이션");
        t.item(dlg::BUTTON, kRadio | WS_GROUP, 10, 84, 39, 10, IDC_FAST, "빠르게(&A)");
        t.item(dlg::BUTTON, kRadio, 54, 84, 51, 10, IDC_SLOW, "느리게(&S)");
    }
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, t0, 180, 115, 0xFFFF, "웹브라우저 관련");
    t.item(dlg::STATIC, SS_LEFT, 10, (short)(t0 + 10), 170, 10, 0xFFFF, "URL를 표시할 때");
    // Each block takes 35 units: the label at t0 + 10, its buttons at t0 + 20 and t0 + 30, then
    // the next label at t0 + 45.
    browserPair(t, (short)(t0 + 20), IDC_LAUNCH_USE, IDC_LAUNCH_NOT);
    t.item(dlg::STATIC, SS_LEFT, 10, (short)(t0 + 45), 170, 10, 0xFFFF, "WebTour 기능 이용시, 항상");
    browserPair(t, (short)(t0 + 55), IDC_FOLLOW_USE, IDC_FOLLOW_NOT);
    t.item(dlg::STATIC, SS_LEFT, 10, (short)(t0 + 80), 170, 10, 0xFFFF, "월드를 기동할 때");
    browserPair(t, (short)(t0 + 90), IDC_AUTO_USE, IDC_AUTO_NOT);
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, (short)(t0 + 120), 180, 38, 0xFFFF, "시작 URL");
    t.item(dlg::STATIC, SS_LEFT, 10, (short)(t0 + 130), 170, 10, 0xFFFF, "기본 URL:");
    // WS_GROUP here ends the last radio pair; without it the edit would belong to that group.
    t.item(dlg::EDIT, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 10, (short)(t0 + 141), 170, 13,
           IDC_START_URL, "");
    // Added last although it stands at the top right: the tab order follows the order of the
    // items, so the settings come before the buttons.
    t.item(dlg::BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 145, 5, 40, 14, IDC_SYSTEM_SET, "설정");
    t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 145, 24, 40, 14, IDC_SYSTEM_CANCEL, "취소");
    s_system = CreateDialogIndirectParamW(s_instance, t.get(), s_main, settingsProc, 0);
    if (!s_system) return;
    // Filled here and not in WM_INITDIALOG, because that message arrives while s_system is still
    // null.
    CheckDlgButton(s_system, IDC_IDLE, afPreferences.enableIdleTimeout ? BST_CHECKED : BST_UNCHECKED);
    char minutes[16];
    std::snprintf(minutes, sizeof minutes, "%lu", (unsigned long)(uint32_t)afPreferences.lengthIdleTimeout);
    setItemTextA(s_system, IDC_MINUTES, minutes);
    // Five digits are enough for 65535 but still admit 99999, so the range itself is checked when
    // the values are applied.
    SendDlgItemMessageW(s_system, IDC_MINUTES, EM_LIMITTEXT, 5, 0);
    check(s_system, IDC_SOUND_ON, IDC_SOUND_OFF, afPreferences.soundEnabled != 0);
    // These buttons exist only when frame skipping is offered. They show the state now in effect,
    // not a stored preference.
    if (frames) check(s_system, IDC_FAST, IDC_SLOW, lumetGetFrameSkip() != 0);
    check(s_system, IDC_LAUNCH_USE, IDC_LAUNCH_NOT, afReadPreference("LaunchURLForeground", 0) != 0);
    check(s_system, IDC_FOLLOW_USE, IDC_FOLLOW_NOT, afReadPreference("WebFollowForeground", 0) != 0);
    check(s_system, IDC_AUTO_USE, IDC_AUTO_NOT, afReadPreference("AutoURLForeground", 0) != 0);
    char *url = afReadStartupURL();
    setItemTextA(s_system, IDC_START_URL, url ? url : "");
    // The URL text belongs to the caller; a null one was shown as empty and may be freed as well.
    std::free(url);
}

void showWhisper() {
    if (s_system || s_whisper || afAvatarChoiceOpen()) return;
    dlg::Template t(190, 75, "귀엣말 환경설정");
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, 5, 128, 27, 0xFFFF, "귀엣말 도착음");
    t.item(dlg::BUTTON, kRadio | WS_GROUP, 10, 17, 39, 10, IDC_ESP_ON, "유효(&O)");
    t.item(dlg::EDIT, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP, 54, 16, 25, 13, IDC_ESP_NUMBER,
           "");
    t.item(dlg::BUTTON, kRadio, 89, 17, 39, 10, IDC_ESP_OFF, "무효(&F)");
    t.item(dlg::BUTTON, BS_GROUPBOX, 5, 37, 115, 27, 0xFFFF, "동보 통지 방법");
    t.item(dlg::BUTTON, kRadio | WS_GROUP, 10, 49, 39, 10, IDC_PAGE_NORMAL, "보통(&B)");
    t.item(dlg::BUTTON, kRadio, 54, 49, 64, 10, IDC_PAGE_DIALOG, "대화상자(&D)");
    t.item(dlg::BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 145, 31, 40, 14, IDC_WHISPER_SET, "설정");
    t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 145, 50, 40, 14, IDC_WHISPER_CANCEL, "취소");
    s_whisper = CreateDialogIndirectParamW(s_instance, t.get(), s_main, settingsProc, 0);
    if (!s_whisper) return;
    check(s_whisper, IDC_ESP_ON, IDC_ESP_OFF, afPreferences.espSoundEnabled != 0);
    // The first button is the normal notice, so the test is reversed: pageDialogEnabled 0 checks
    // IDC_PAGE_NORMAL, while readWhisper asks for IDC_PAGE_DIALOG.
    check(s_whisper, IDC_PAGE_NORMAL, IDC_PAGE_DIALOG, afPreferences.pageDialogEnabled == 0);
    char number[16];
    std::snprintf(number, sizeof number, "%lu", (unsigned long)(uint32_t)afPreferences.espSoundNo);
    setItemTextA(s_whisper, IDC_ESP_NUMBER, number);
}

int readSystem(SystemSettingsValues *v) {
    // Returns 0 and leaves the values untouched when the dialog is not open.
    if (!s_system) return 0;
    v->idleChecked = checked(s_system, IDC_IDLE);
    v->soundOn = checked(s_system, IDC_SOUND_ON);
    // Asks the dialog, not EnableFrameSkip, so the answer matches the buttons it was built with
    // even if the flag has changed since.
    v->frameSkipOffered = GetDlgItem(s_system, IDC_FAST) != nullptr;
    v->fastOn = v->frameSkipOffered ? checked(s_system, IDC_FAST) : "0";
    v->minutes = itemTextA(s_system, IDC_MINUTES, 511);
    v->launchUseBrowser = checked(s_system, IDC_LAUNCH_USE);
    v->followUseBrowser = checked(s_system, IDC_FOLLOW_USE);
    v->autoUseBrowser = checked(s_system, IDC_AUTO_USE);
    v->startURL = itemTextA(s_system, IDC_START_URL, 511);
    return 1;
}

void resetMinutes() {
    if (s_system) SetDlgItemTextW(s_system, IDC_MINUTES, L"12");
}

void closeSystem() {
    if (s_system) DestroyWindow(s_system);
    // Clearing the handle is what lets either dialog open again. Calling this with no dialog open
    // does nothing, which the avatar dialog's hook relies on as well.
    s_system = nullptr;
}

int readWhisper(WhisperSettingsValues *v) {
    if (!s_whisper) return 0;
    v->soundOn = checked(s_whisper, IDC_ESP_ON);
    v->dialogOn = checked(s_whisper, IDC_PAGE_DIALOG);
    v->soundNumber = itemTextA(s_whisper, IDC_ESP_NUMBER, 511);
    return 1;
}

void closeWhisper() {
    if (s_whisper) DestroyWindow(s_whisper);
    s_whisper = nullptr;
}

} // namespace

void afShowSystemSettings(void) { showSystem(); }

void afShowWhisperSettings(void) { showWhisper(); }

// Gives whichever dialog is open, or null when neither is.
HWND settingsDialogWindow(void) { return s_system ? s_system : s_whisper; }

void settingsWinInstall(HWND mainWindow, HINSTANCE instance) {
    s_main = mainWindow;
    // A null instance falls back to the module of the running program.
    s_instance = instance ? instance : GetModuleHandleW(nullptr);
    DialogCommandHooks *d = dialogCommandHooks();
    d->readSystemSettings = readSystem;
    d->resetMinutes = resetMinutes;
    d->closeSystemSettings = closeSystem;
    d->readWhisperSettings = readWhisper;
    d->closeWhisperSettings = closeWhisper;
    avatarDialogHooks()->closeSystemSettings = closeSystem;
}
