// Drives CRASHNOTE.EXE from outside, the way the client starts it: the text
// as cp949 bytes on the command line. Finds its dialog, reads the text
// control, checks placement and z-order, presses OK and checks the exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

const int kNoteText = 1001;

std::string programDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\'));
}

struct Found {
    DWORD pid;
    HWND dialog;
};

BOOL CALLBACK findNoteDialog(HWND window, LPARAM param) {
    Found *found = reinterpret_cast<Found *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != found->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[64] = L"", caption[64] = L"";
    GetClassNameW(window, cls, 64);
    GetWindowTextW(window, caption, 64);
    if (wcscmp(cls, L"#32770") == 0 && wcscmp(caption, L"TessalyII") == 0) {
        found->dialog = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring windowText(HWND window) {
    wchar_t buf[2048] = L"";
    SendMessageW(window, WM_GETTEXT, sizeof buf / sizeof buf[0], reinterpret_cast<LPARAM>(buf));
    return buf;
}

BOOL CALLBACK findIconControl(HWND child, LPARAM param) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND *>(param) = child;
        return FALSE;
    }
    return TRUE;
}

// The dialog's static control that shows an icon.
HWND iconControl(HWND dialog) {
    HWND icon = nullptr;
    EnumChildWindows(dialog, findIconControl, reinterpret_cast<LPARAM>(&icon));
    return icon;
}

// Takes a picture of the whole screen into the build tree while running
// under wine, where Unix programs can be started; elsewhere it does nothing.
void takeScreenshot() {
    char build[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("TESS_BINARY_DIR", build, sizeof build) || build[0] != '/') return;
    char command[MAX_PATH + 200];
    snprintf(
        command, sizeof command,
        "/bin/sh -c \"xwd -root -display \\\"$DISPLAY\\\" | /usr/bin/convert xwd:- png:%s/crashnote.png\"",
        build);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        printf("screenshot not taken (error %lu)\n", GetLastError());
        return;
    }
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("screenshot: %s/crashnote.png\n", build);
}

// One run of CRASHNOTE.EXE with a command line of cp949 bytes.
class NoteRun {
public:
    explicit NoteRun(const std::string &commandLine) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = commandLine;
        std::string dir = programDir();
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                                  &pi_) != 0;
    }
    ~NoteRun() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }

    // The visible notice dialog of this process, waiting up to 60 s for it.
    HWND dialog() {
        Found found = {pi_.dwProcessId, nullptr};
        for (int i = 0; i < 600 && !found.dialog; i++) {
            EnumWindows(findNoteDialog, reinterpret_cast<LPARAM>(&found));
            if (!found.dialog) Sleep(100);
        }
        return found.dialog;
    }

    // The exit code once the process ends, or -1 when it does not within 30 s.
    long exitCode() {
        if (WaitForSingleObject(pi_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return (long)code;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION pi_ = {};
};

// Checks the dialog of a run shows `expected`, sits centred and topmost, and
// ends with 0 when OK is pressed.
void checkNote(const std::string &commandLine, const std::wstring &expected, bool screenshot = false) {
    NoteRun run(commandLine);
    ASSERT_TRUE(run.started()) << commandLine;
    HWND dialog = run.dialog();
    ASSERT_NE(nullptr, dialog) << "no dialog captioned TessalyII";

    HWND text = GetDlgItem(dialog, kNoteText);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(expected, windowText(text));

    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) << "not topmost";
    RECT box;
    ASSERT_TRUE(GetWindowRect(dialog, &box));
    int width = box.right - box.left, height = box.bottom - box.top;
    EXPECT_NEAR((GetSystemMetrics(SM_CXSCREEN) - width) / 2, box.left, 1) << "not centred across";
    EXPECT_NEAR((GetSystemMetrics(SM_CYSCREEN) - height) / 2, box.top, 1) << "not centred down";

    HWND ok = GetDlgItem(dialog, IDOK);
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(L"OK", windowText(ok));
    EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongW(ok, GWL_STYLE) & BS_TYPEMASK);
    HWND icon = iconControl(dialog);
    ASSERT_NE(nullptr, icon) << "no icon control";
    EXPECT_NE(0, SendMessageW(icon, STM_GETICON, 0, 0)) << "the icon control shows no icon";

    if (screenshot) {
        Sleep(1000); // let it paint
        takeScreenshot();
    }

    // The notice waits for OK.
    Sleep(300);
    EXPECT_TRUE(IsWindow(dialog));
    PostMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_EQ(0, run.exitCode());
}

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

void setRegistryText(HKEY root, const wchar_t *key, const wchar_t *name, const wchar_t *value) {
    HKEY k;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), (DWORD)(wcslen(value) + 1) * 2);
    RegCloseKey(k);
}

// Wine on a bare X server has neither GulimChe nor a window manager. The
// prefix gets the Hangul font that is installed in GulimChe's place, and
// CRASHNOTE's windows get their frames drawn by wine itself, so that the
// screenshot shows the dialog as it looks on Windows. Nothing is changed
// outside wine.
class WineDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (!underWine()) return;
        setRegistryText(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", L"GulimChe",
                        L"NanumGothicCoding");
        setRegistryText(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\CRASHNOTE.EXE\\X11 Driver",
                        L"Decorated", L"N");
    }
};
::testing::Environment *const wineDisplay = ::testing::AddGlobalTestEnvironment(new WineDisplay);

std::string quoted(const char *name) { return "\"" + programDir() + "\\" + name + "\""; }

TEST(CrashNote, ShowsTheKoreanTextOfItsCommandLine) {
    // Quoted program path, as when the program directory holds blanks.
    checkNote(quoted("CRASHNOTE.EXE") + " 네트워크 오류가 발생했습니다.", L"네트워크 오류가 발생했습니다.",
              /*screenshot=*/true);
}

TEST(CrashNote, TakesEverythingAfterTheProgramName) {
    const struct {
        const char *what;
        std::string line;
        std::wstring text;
    } cases[] = {
        // The client's fatal path: program directory, name and text.
        {"path without quotes", programDir() + "\\CRASHNOTE.EXE 똠방각하 \"인용\" -x /y",
         L"똠방각하 \"인용\" -x /y"},
        // The client's fatal path hands the text over as one quoted argument.
        {"one quoted argument", quoted("CRASHNOTE.EXE") + " \"입력이 \\\"없음\\\" C:\\dir\\\\\"",
         L"입력이 \"없음\" C:\\dir\\"},
        {"quotes inside a longer text stay", quoted("CRASHNOTE.EXE") + " \"가\" 나", L"\"가\" 나"},
        // The client's notices: the bare name, found beside the caller.
        {"bare name", "crashnote.exe 약 1 시간 경과했습니다.", L"약 1 시간 경과했습니다."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        checkNote(c.line, c.text);
    }
}

TEST(CrashNote, WithoutTextShowsTheDefaultText) {
    checkNote(quoted("CRASHNOTE.EXE"), L"TessalyII 정보");
    checkNote(programDir() + "\\CRASHNOTE.EXE   ", L"TessalyII 정보");
}

TEST(CrashNote, KeepsALongTextWhole) {
    std::string text;
    std::wstring wide;
    for (int i = 0; i < 40; i++) {
        text += "오류 ";
        wide += L"오류 ";
    }
    text += "끝";
    wide += L"끝";
    checkNote(quoted("CRASHNOTE.EXE") + " " + text, wide);
}

} // namespace
