// Progress of the data update and of the program upgrade (one state, one
// dialog at a time), its texts (remaining time, percentage, bar width), and
// the upgrade writer that stores PATCHRUN.EXE and PATCHRUN.DAT in the
// program directory and starts the upgrade at the end.
//
// The dialogs themselves are the shell's (ui/progress_win.cpp); they reach
// this state through afProgressState and the text helpers. Arithmetic is
// 64-bit: sizes are the server's 32-bit values.
#pragma once

#include <cstddef>
#include <cstdint>

struct Message;

enum { PROGRESS_UPDATE = 0, PROGRESS_UPGRADE = 1 };

struct ProgressState {
    int kind; // PROGRESS_UPDATE or PROGRESS_UPGRADE
    int open; // a dialog is shown
    uint32_t items;
    uint32_t itemsLeft;
    uint32_t total; // bytes
    uint32_t left;  // bytes
    uint32_t start; // tick count at the opening
};
const ProgressState *afProgressState(void);

// The shell's side: the dialog (kind), its refresh, the activity notice to
// the main window (UM_ACTIVITY) and the start of the upgrade program.
struct ProgressHooks {
    void (*openDialog)(int kind);
    void (*refreshDialog)(void);
    void (*closeDialog)(int kind);
    void (*activity)(void);
    // Starts exe with dat when its signature is accepted (or unsigned
    // programs are allowed); 1 when started.
    int (*runUpgrade)(const char *exePath, const char *datPath);
};
ProgressHooks *progressHooks(void);

void afOpenUpdateProgress(uint32_t items, uint32_t bytes);
void afUpdateProgress(uint32_t bytes, int itemDone);
void afCloseUpdateProgress(void);
void afOpenUpgradeProgress(uint32_t items, uint32_t bytes);
void afUpgradeProgress(uint32_t bytes, int itemDone);
void afCloseUpgradeProgress(void);

// The remaining time as shown: empty before 1024 bytes, 1.5 s or 2 % are
// done (and for a total of 0); "    %2d:%2.2ld" under an hour, else
// "%3d:%2.2d:%2.2ld".
void progressTimeText(char *out, size_t size, uint32_t total, uint32_t left, uint32_t elapsedMs);
// The remaining seconds by the estimate, or -1 when none is shown.
int64_t progressRemainingSeconds(uint32_t total, uint32_t left, uint32_t elapsedMs);
// "%lu%%" of done x 100 / total; 100 for a total of 0.
uint32_t progressPercent(uint32_t total, uint32_t left);
// The filled width of a bar of inner width innerWidth.
int32_t progressBarWidth(uint32_t total, uint32_t left, int32_t innerWidth);

// The upgrade writer: one chunk of session notice 8 (last 0) or the end of
// the download (last 1: the file is closed and the upgrade started). A chunk
// is taken only when 16 + its length fits the payload, its offset equals
// the bytes written so far, it announces the file's length as the file's
// first chunk did and it ends within that length; otherwise the client
// ends with "프로그램 업그레이드 오류:크기가 이상".
void afReceiveUpgradeChunk(const Message *message, int last);
// Starts PATCHRUN.EXE with PATCHRUN.DAT and ends the client, when this run
// wrote PATCHRUN.EXE to its announced length (and PATCHRUN.DAT too, if any
// of it arrived). Otherwise nothing is started and the client ends with
// "프로그램 업그레이드 오류:크기가 이상".
void afRunUpgrade(void);
// Closes an open upgrade file and forgets the writer's state (tests).
void afResetUpgradeWriter(void);

extern const char *const kUpgradeSizeError;
