// Progress state and texts of the data update and program upgrade, and the
// upgrade writer.
#include "ui/progress.h"

#include "os/os.h"
#include "support/settings.h"
#include "support/trace.h"
#include "world/message.h"

#include <cstdio>
#include <string>

// Keeps one progress record for two kinds of download and writes the upgrade's files to disk.
// Opening fills the record and calls the shell's hook, updates count it down, and the text helpers
// work only from the numbers passed to them. Separately, upgrade chunks are checked and appended,
// with a tally for each file. The last notice starts the upgrade only if the tallies match the
// announced lengths. A failure blocks later chunks until afResetUpgradeWriter.
const char *const kUpgradeSizeError = "프로그램 업그레이드 오류:크기가 이상";

namespace {

ProgressState s_state{};
ProgressHooks s_hooks{};

// The upgrade writer: the open file, and what this run wrote of each of
// the two files (PATCHRUN.EXE and PATCHRUN.DAT), so that only files that
// arrived whole are started.
struct UpgradeFile {
    bool begun;      // a chunk of it arrived in this run
    uint32_t length; // the length its chunks announce
    uint64_t written;
};
// Number of the file being written; -1 before the first chunk.
int32_t s_fileNumber = -1;
std::FILE *s_file = nullptr;
UpgradeFile s_files[2] = {};
bool s_failed = false;

// Number 0 selects the program's record, any other number the data file's, matching the names in
// upgradePath.
UpgradeFile &upgradeFile(int32_t number) { return s_files[number == 0 ? 0 : 1]; }

// The executable arrived whole in this run, and so did the data file if
// any of it arrived.
bool upgradeComplete() {
    const UpgradeFile &exe = s_files[0], &dat = s_files[1];
    return exe.begun && exe.written == exe.length && (!dat.begun || dat.written == dat.length);
}

void open(int kind, uint32_t items, uint32_t bytes) {
    // The old dialog is closed under its own kind, before the record is overwritten.
    if (s_state.open && s_hooks.closeDialog) s_hooks.closeDialog(s_state.kind);
    s_state = ProgressState{kind, 1, items, items, bytes, bytes, osTickCount()};
    // Called last because the dialog reads the record while it is being created.
    if (s_hooks.openDialog) s_hooks.openDialog(kind);
}

void update(uint32_t bytes, int itemDone) {
    // Stops at 0: with 500 bytes left, a report of 800 must not wrap the unsigned count.
    s_state.left = bytes < s_state.left ? s_state.left - bytes : 0;
    if (itemDone && s_state.itemsLeft) s_state.itemsLeft--;
    if (s_hooks.activity) s_hooks.activity();
}

void close(int kind) {
    // Closing a kind that is not the open one leaves the other's dialog alone.
    if (!s_state.open || s_state.kind != kind) return;
    s_state.open = 0;
    if (s_hooks.closeDialog) s_hooks.closeDialog(kind);
}

std::string upgradePath(int32_t number) {
    std::string dir = iniGetDirectory();
    std::string name = number == 0 ? "PATCHRUN.EXE" : "PATCHRUN.DAT";
    return dir.empty() ? name : dir + OS_PATH_SEP + name;
}

void closeFile() {
    if (s_file) std::fclose(s_file);
    s_file = nullptr;
}

void fail(const char *text, int disconnect) {
    // Set before the exit call, so a chunk or last notice still handled afterwards does nothing.
    s_failed = true;
    closeFile();
    afFatalExit(text, disconnect);
}

} // namespace

const ProgressState *afProgressState(void) { return &s_state; }

ProgressHooks *progressHooks(void) { return &s_hooks; }

void afOpenUpdateProgress(uint32_t items, uint32_t bytes) { open(PROGRESS_UPDATE, items, bytes); }

void afUpdateProgress(uint32_t bytes, int itemDone) { update(bytes, itemDone); }

void afCloseUpdateProgress(void) { close(PROGRESS_UPDATE); }

void afOpenUpgradeProgress(uint32_t items, uint32_t bytes) { open(PROGRESS_UPGRADE, items, bytes); }

void afUpgradeProgress(uint32_t bytes, int itemDone) { update(bytes, itemDone); }

void afCloseUpgradeProgress(void) { close(PROGRESS_UPGRADE); }

int64_t progressRemainingSeconds(uint32_t total, uint32_t left, uint32_t elapsedMs) {
    uint64_t done = left < total ? (uint64_t)total - left : 0;
    if (total == 0 || done < 1024 || elapsedMs < 1500 || done < total / 50) return -1;
    uint64_t doneKb = done / 1024;
    // Works in tenths of a second and rounds up. With 1 MB of 3 MB done after 5100 ms: 51 * 2048 /
    // 1024 = 102 tenths, and (102 + 9) / 10 = 11 seconds.
    return (int64_t)(((uint64_t)(elapsedMs / 100) * (left / 1024) / doneKb + 9) / 10);
}

void progressTimeText(char *out, size_t size, uint32_t total, uint32_t left, uint32_t elapsedMs) {
    if (!out || !size) return;
    out[0] = 0;
    int64_t s = progressRemainingSeconds(total, left, elapsedMs);
    if (s < 0) return;
    // Both forms are nine characters wide: 3599 gives "    59:59", 3600 gives "  1:00:00".
    if (s < 3600)
        std::snprintf(out, size, "    %2d:%2.2ld", (int)(s / 60), (long)(s % 60));
    else
        std::snprintf(out, size, "%3d:%2.2d:%2.2ld", (int)(s / 3600), (int)(s / 60 % 60), (long)(s % 60));
}

uint32_t progressPercent(uint32_t total, uint32_t left) {
    if (total == 0) return 100;
    uint64_t done = left < total ? (uint64_t)total - left : 0;
    // Rounds down, so 100 appears only when nothing is left; 999 of 1000 bytes give 99.
    return (uint32_t)(done * 100 / total);
}

int32_t progressBarWidth(uint32_t total, uint32_t left, int32_t innerWidth) {
    if (innerWidth <= 0) return 0;
    if (total == 0) return innerWidth;
    uint64_t done = left < total ? (uint64_t)total - left : 0;
    return (int32_t)(done * (uint64_t)innerWidth / total);
}

void afReceiveUpgradeChunk(const Message *message, int last) {
    if (last) {
        closeFile();
        if (!s_failed) afRunUpgrade();
        return;
    }
    if (s_failed || !message) return;
    uint32_t number = 0, fileLength = 0, offset = 0, n = 0;
    uint32_t length = msgContentLength(message);
    // The content starts with four 32-bit values (file number, file length, offset, chunk length)
    // and the bytes follow at 16. The sum is 64-bit so that a huge n cannot wrap and pass.
    if (!msgReadLong(message, 0, &number) || !msgReadLong(message, 4, &fileLength) ||
        !msgReadLong(message, 8, &offset) || !msgReadLong(message, 12, &n) || 16 + (uint64_t)n > length) {
        fail(kUpgradeSizeError, 1);
        return;
    }
    // A changed number, or no open file, starts that file from nothing: its tally is reset and
    // "wb" empties what was on disk.
    if ((int32_t)number != s_fileNumber || !s_file) {
        closeFile();
        s_fileNumber = (int32_t)number;
        upgradeFile(s_fileNumber) = UpgradeFile{true, fileLength, 0};
        s_file = std::fopen(upgradePath(s_fileNumber).c_str(), "wb");
        if (!s_file) {
            fail("시스템 오류:Upgrade 파일 생성 실패", 0);
            return;
        }
    }
    // With 400 of 1000 bytes written, the next chunk must give offset 400 and length 1000 and hold
    // at most 600 bytes.
    UpgradeFile &file = upgradeFile(s_fileNumber);
    // Each chunk continues the file where the last one ended, and none
    // reaches past the length the file was announced with.
    if (offset != file.written || fileLength != file.length || file.written + n > file.length) {
        fail(kUpgradeSizeError, 1);
        return;
    }
    std::string buffer(n, '\0');
    if (n && !msgRead(message, 16, n, &buffer[0])) {
        fail(kUpgradeSizeError, 1);
        return;
    }
    // The flush makes a full disk show up here, before the chunk is counted as written.
    if (std::fwrite(buffer.data(), 1, n, s_file) != n || std::fflush(s_file) != 0) {
        fail("디스크 용량이 부족하여 업그레이드할 수 없습니다.", 0);
        return;
    }
    file.written += n;
}

void afRunUpgrade(void) {
    // The last bytes must be on disk and the handle released before the program is started.
    closeFile();
    // A PATCHRUN.EXE left from an earlier run, or one that arrived short,
    // is never started.
    if (!upgradeComplete()) {
        tracePrintf(TRACE_STARTUP, "upgrade: the files did not arrive whole, not started\n");
        fail(kUpgradeSizeError, 1);
        return;
    }
    std::string exe = upgradePath(0), dat = upgradePath(1);
    tracePrintf(TRACE_STARTUP, "upgrade: starting %s\n", exe.c_str());
    if (s_hooks.runUpgrade) s_hooks.runUpgrade(exe.c_str(), dat.c_str());
    // The hook's result is not used; the client ends either way.
    afFatalExit("", 1);
}

void afResetUpgradeWriter(void) {
    closeFile();
    s_fileNumber = -1;
    s_files[0] = s_files[1] = UpgradeFile{};
    s_failed = false;
}
