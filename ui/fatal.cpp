// The one fatal path: the crash-notice program shows the reason, and the
// main window's destruction runs the ordinary shutdown.
#include "ui/shell.h"

#include "os/os.h"
#include "world/msgqueue.h"

#include <cstring>
#include <string>

namespace {

void fatalExit(const char *text, int disconnect) {
    if (text) {
        // At most 1024 bytes in all, without splitting a double-byte character.
        std::string note(text, strnlen(text, 1000));
        size_t k = 0, keep = 0;
        while (k < note.size()) {
            unsigned char b = (unsigned char)note[k];
            size_t step = (b >= 0x81 && b <= 0xFE && k + 1 < note.size()) ? 2 : 1;
            if (b >= 0x81 && b <= 0xFE && k + 1 >= note.size()) break;
            k += step;
            keep = k;
        }
        note.resize(keep);
        osStartProgram("CRASHNOTE.EXE", note.c_str());
    }
    if (disconnect && msgPumpHooks()->tlDisconnect) msgPumpHooks()->tlDisconnect();
    if (MainWindow) DestroyWindow(MainWindow);
}

} // namespace

// Installed by the start-up as the core's fatal-exit hook.
void shellInstallFatalExit(void) { osSetFatalExitHook(fatalExit); }
