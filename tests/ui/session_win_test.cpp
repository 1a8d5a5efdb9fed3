// The session's Win32 side under wine: the update progress dialog's texts
// and lifetime, and the upgrade start that refuses an unsigned program
// unless tess32.ini allows it.
#include "os/os.h"
#include "support/settings.h"
#include "ui/progress.h"
#include "ui/session_win.h"
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

// The bridge entries the world session reaches; nothing of them is used here.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }

namespace {

// Turns code page 949 text into UTF-16 for comparing with window texts. The length -1 makes the
// first call count the terminator as well, so "ab" gives 3 and the last resize cuts the string
// back to 2.
std::wstring widen(const char *text) {
    int n = MultiByteToWideChar(949, 0, text, -1, nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(949, 0, text, -1, &w[0], n);
    w.resize(n - 1);
    return w;
}

std::wstring controlText(HWND dialog, int id) {
    wchar_t text[512] = {0};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

std::wstring windowText(HWND w) {
    wchar_t text[256] = {0};
    GetWindowTextW(w, text, 256);
    return text;
}

// Handles the messages already queued and returns once the queue is empty. PeekMessageW does not
// wait, so a test cannot hang here.
void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Directory of the running test program, without a trailing backslash: C:\t\a.exe gives C:\t.
// Callers add the separator themselves.
std::string programDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

TEST(ProgressDialog, ShowsItsTextsAndCloses) {
    // The clock stands still: the texts must not depend on how fast the
    // machine runs the test.
    osSetClock([]() -> uint32_t { return 100000u; });
    sessionWinInstall(nullptr, nullptr, 0);
    afOpenUpdateProgress(3, 5000);
    // The handle is kept because progressDialogWindow returns null after closing, and IsWindow
    // needs the old value to show that the window is really gone.
    HWND dialog = progressDialogWindow();
    ASSERT_NE(dialog, nullptr);
    pump();
    EXPECT_EQ(windowText(dialog), widen("데이터 Update"));
    EXPECT_EQ(controlText(dialog, 12298), widen("정보 : 3 개의 업데이트 데이터, 합계  5000 바이트입니다."));
    EXPECT_EQ(controlText(dialog, 12301), widen("나머지 3 개"));
    // The first argument counts bytes received and the second finished items: 5000 - 2000 - 1000
    // leaves 2000 bytes, and 3 - 1 leaves 2 items.
    afUpdateProgress(2000, 0);
    afUpdateProgress(1000, 1);
    progressHooks()->refreshDialog(); // what its 1500 ms timer does
    pump();
    EXPECT_EQ(controlText(dialog, 12301), widen("나머지 2 개"));
    EXPECT_EQ(controlText(dialog, 12302), widen("나머지 2000 바이트"));
    // Too early for an estimate: the time is empty.
    EXPECT_EQ(controlText(dialog, 12299), widen("다운로드 종료까지의 시간 "));
    afCloseUpdateProgress();
    // The fixed clock is removed before the last checks, so it does not stay in place for later
    // tests.
    osSetClock(nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(progressDialogWindow(), nullptr);
    *progressHooks() = ProgressHooks{};
}

// Zero minutes keep the dialog open with "12"; a valid value is taken and
// closes it.
TEST(SystemSettingsDialog, RefusesZeroMinutesThenApplies) {
    settingsWinInstall(nullptr, nullptr);
    afPreferences = UserPreferences{};
    afShowSystemSettings();
    HWND dialog = settingsDialogWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(dialog), widen("시스템 환경"));
    EXPECT_EQ(controlText(dialog, 2002), L"12");
    afShowWhisperSettings(); // one settings dialog at a time
    EXPECT_EQ(settingsDialogWindow(), dialog);
    // The field showed "12" already, so it is overwritten first; the "12" seen after the command
    // can then come just from the refusal.
    SetDlgItemTextW(dialog, 2002, L"0");
    CheckRadioButton(dialog, 2003, 2004, 2004); // sound off
    // SendMessageW returns after the dialog has handled the command, so the checks can follow
    // without pump().
    SendMessageW(dialog, WM_COMMAND, 2014, 0);  // "설정"
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(controlText(dialog, 2002), L"12");
    EXPECT_EQ(afPreferences.soundEnabled, 0); // in effect already
    SetDlgItemTextW(dialog, 2002, L"30");
    SendMessageW(dialog, WM_COMMAND, 2014, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(afPreferences.lengthIdleTimeout, 30);
}

// Texts of the refusal boxes. The hook records them here in place of showing a box that would wait
// for a click.
std::vector<std::wstring> g_boxes;

// Gives each test a fresh PATCHRUN.EXE, a copy of the recorder program, in its own directory. The
// recorder's patchrun.log is the evidence of whether, and how, it was started.
class UpgradeStart : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = programDir() + "\\upgrade_test";
        CreateDirectoryA(dir.c_str(), nullptr);
        // An old log would look like a start made by the current test.
        DeleteFileA((dir + "\\patchrun.log").c_str());
        // A recorder started by the test before may still be ending.
        bool copied = false;
        // Up to 100 tries 50 ms apart, about five seconds, since a program file cannot be
        // overwritten while it runs.
        for (int i = 0; i < 100 && !copied; i++) {
            copied = CopyFileA((programDir() + "\\patchrun_recorder.exe").c_str(),
                               (dir + "\\PATCHRUN.EXE").c_str(), FALSE);
            if (!copied) Sleep(50);
        }
        ASSERT_TRUE(copied);
        iniSetDirectory(dir.c_str());
        g_boxes.clear();
        setUpgradeBoxHook([](const wchar_t *text, const wchar_t *) { g_boxes.push_back(text); });
    }
    void TearDown() override {
        // Removes the permission while the ini directory is still the test's own; after
        // iniSetDirectory("") the call would no longer be aimed at the file the tests wrote.
        osWriteProfileString("Upgrade", "AllowUnsigned", nullptr, "tess32.ini");
        setUpgradeBoxHook(nullptr);
        iniSetDirectory("");
    }
    // Polls for about five seconds and returns false if no log text appears. The text is set only
    // on success.
    bool waitForLog(std::wstring *text) {
        for (int i = 0; i < 100; i++) {
            // Sharing for reading alone makes the open fail while the recorder still has the file
            // open for writing, so a half-written log is retried.
            HANDLE f = CreateFileA((dir + "\\patchrun.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                wchar_t buffer[1024] = {0};
                DWORD got = 0;
                // Two bytes are held back so that the zeroed buffer always ends in a wide
                // terminator. An empty file gives got == 0 and counts as not ready.
                ReadFile(f, buffer, sizeof buffer - 2, &got, nullptr);
                CloseHandle(f);
                if (got) {
                    *text = buffer;
                    return true;
                }
            }
            Sleep(50);
        }
        return false;
    }
};

TEST_F(UpgradeStart, UnsignedProgramIsRefusedWithTheBox) {
    std::string exe = dir + "\\PATCHRUN.EXE", dat = dir + "\\PATCHRUN.DAT";
    EXPECT_EQ(afStartUpgradeProgram(exe.c_str(), dat.c_str()), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], widen(kUpgradeRefusedText));
    // The absence of a log proves something only after a wrongly started recorder has had time to
    // write one.
    Sleep(300);
    EXPECT_EQ(GetFileAttributesA((dir + "\\patchrun.log").c_str()), INVALID_FILE_ATTRIBUTES);
    // Refused, it is let go of.
    EXPECT_TRUE(DeleteFileA(exe.c_str()));
}

// Between its check and its start the program cannot be written, renamed,
// deleted or replaced; the program that was checked is the one that runs.
std::vector<std::string> g_replaced;
TEST_F(UpgradeStart, TheCheckedProgramCannotBeSwappedBeforeItStarts) {
    osWriteProfileString("Upgrade", "AllowUnsigned", "1", "tess32.ini");
    std::string exe = dir + "\\PATCHRUN.EXE", dat = dir + "\\PATCHRUN.DAT";
    std::string other = dir + "\\other.exe";
    ASSERT_TRUE(CopyFileA(exe.c_str(), other.c_str(), FALSE));
    g_replaced.clear();
    // Runs while the program is held and tries four ways to tamper with it. Each one that succeeds
    // leaves a word in g_replaced, so an empty list means that all four were blocked.
    setUpgradeHeldHook([](const wchar_t *path) {
        std::wstring p = path, away = p + L".old";
        std::wstring other = p.substr(0, p.find_last_of(L'\\')) + L"\\other.exe";
        // Asks for every sharing mode, so a failure comes from how the program is being held and
        // not from this request.
        HANDLE w =
            CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (w != INVALID_HANDLE_VALUE) {
            g_replaced.push_back("written");
            CloseHandle(w);
        }
        if (DeleteFileW(p.c_str())) g_replaced.push_back("deleted");
        if (MoveFileExW(p.c_str(), away.c_str(), 0)) g_replaced.push_back("renamed");
        // Without MOVEFILE_REPLACE_EXISTING the move would fail merely because the target exists,
        // and the check would prove nothing.
        if (MoveFileExW(other.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING))
            g_replaced.push_back("replaced");
    });
    EXPECT_EQ(afStartUpgradeProgram(exe.c_str(), dat.c_str()), 1);
    // TearDown does not clear this hook, so it has to be done here.
    setUpgradeHeldHook(nullptr);
    EXPECT_TRUE(g_replaced.empty()) << g_replaced[0];
    std::wstring log;
    // The hold must not stop the start itself: the log shows that the program did run.
    EXPECT_TRUE(waitForLog(&log));
    DeleteFileA(other.c_str());
}

TEST_F(UpgradeStart, AllowUnsignedStartsItWithTheDataFileFromTheProgramDirectory) {
    osWriteProfileString("Upgrade", "AllowUnsigned", "1", "tess32.ini");
    std::string exe = dir + "\\PATCHRUN.EXE", dat = dir + "\\PATCHRUN.DAT";
    EXPECT_EQ(afStartUpgradeProgram(exe.c_str(), dat.c_str()), 1);
    EXPECT_TRUE(g_boxes.empty());
    std::wstring log;
    ASSERT_TRUE(waitForLog(&log));
    std::wstring wexe(exe.begin(), exe.end()), wdat(dat.begin(), dat.end());
    // The log's first line is the command line, with both paths in quotes so that spaces in them
    // do not split the arguments.
    EXPECT_EQ(log.substr(0, log.find(L'\n')), L"\"" + wexe + L"\" \"" + wdat + L"\"");
    // The second line is the working directory, expected to be the program's own.
    std::wstring cwd = log.substr(log.find(L'\n') + 1);
    cwd = cwd.substr(0, cwd.find(L'\n'));
    // Compared without regard to case, because Windows paths may differ in case and still name the
    // same directory.
    EXPECT_EQ(CompareStringOrdinal(cwd.c_str(), -1, std::wstring(dir.begin(), dir.end()).c_str(), -1, TRUE),
              CSTR_EQUAL);
}

} // namespace
