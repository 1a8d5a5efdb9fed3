// The squelch dialogs (see squelch.h), built with the dynamic dialog
// builder; their buttons carry the dialog commands 14 to 17.
#include "ui/squelch.h"

#include "script/host.h"
#include "tcl/tcl.h"
#include "ui/block.h"
#include "ui/dyndlg.h"
#include "world/dispatch.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/region.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The dialog's controls: the name field (add) or the list (remove).
uint16_t gField = 0;
// Tells which dialog gField belongs to. It can outlast its dialog when that is closed from
// elsewhere, so it is only trusted together with afDialogOpen.
enum { SQUELCH_NONE, SQUELCH_ADD, SQUELCH_REMOVE } gOpen = SQUELCH_NONE;

// A client-local command message that carries a dialog command.
Message *dialogCommand(uint16_t code) {
    Message *m = msgNew(2);
    if (!m) return nullptr;
    msgSetNoid(m, NOID_CLIENT);
    msgSetNumber(m, 0xF002); // the client's own dialog-command message
    uint8_t bytes[2];
    // The code is copied in the machine's own byte order: 14 becomes the bytes 14, 0 on a
    // little-endian machine.
    std::memcpy(bytes, &code, 2);
    msgAppend(m, bytes, 2);
    return m;
}

// Method call 99 to the own avatar with "name" and "ignore".
void sendIgnore(const char *name, const char *ignore) {
    Tcl_Interp *scratch = scriptCloneInterp();
    if (!scratch) return;
    // Name and value alternate, so the count passed is 4 for two pairs: "name" with the avatar,
    // "ignore" with "1" to add or "0" to remove.
    char *words[4] = {(char *)"name", (char *)name, (char *)"ignore", (char *)ignore};
    Message *m = msgBuildFromPairsByNumber(scratch, 99, 4, words);
    // The interpreter serves only to build the message, and it is deleted before the null check so
    // that a failed build does not leak it.
    Tcl_DeleteInterp(scratch, 1);
    if (!m) return;
    msgSetNoid(m, (uint16_t)PlayerActor);
    afSendWaiting(m);
}

void closeSquelch(void) {
    afKillDialog(1);
    gOpen = SQUELCH_NONE;
}

// The element names of the script array Ignored, in the array's order.
std::string ignoredNames(void) {
    char *result = nullptr;
    // The existence test makes an array that was never set give an empty list instead of a script
    // error.
    int code = scriptEval("if {[info exists Ignored]} {array names Ignored} else {list}", 0, &result);
    std::string names = (code == TCL_OK && result) ? result : "";
    std::free(result);
    return names;
}

} // namespace

void afShowSquelchAdd(void) {
    // Either squelch dialog blocks both, as they share gField and gOpen. A leftover gOpen alone
    // does not block.
    if (gOpen != SQUELCH_NONE && afDialogOpen()) return;
    uintptr_t d;
    if (afCreateDialog(200, 45, "스크레치 추가", &d, 3) != DD_OK) return;
    uint16_t id;
    afCreateControl(CK_STATIC, d, 10, 6, 60, 10, "대상 아바타:", &id, nullptr, 0, nullptr);
    // Only this control's id is kept, since command 14 reads the name through it; the ids of the
    // label and buttons are dropped.
    afCreateControl(CK_LINEEDIT, d, 75, 5, 110, 13, regionLastWhisperer(), &gField, nullptr, 0, nullptr);
    afCreateControl(CK_DEFBUTTON, d, 120, 25, 40, 14, "추가", &id, dialogCommand(14), 0, nullptr);
    afCreateControl(CK_BUTTON, d, 40, 25, 40, 14, "취소", &id, dialogCommand(15), 0, nullptr);
    if (afMakeDialog(d) != DD_OK) {
        afKillDialog(d);
        return;
    }
    // Set only once the dialog is made, so a failed attempt does not claim the commands.
    gOpen = SQUELCH_ADD;
    afShowDialog(d);
}

void afShowSquelchRemove(void) {
    if (gOpen != SQUELCH_NONE && afDialogOpen()) return;
    uintptr_t d;
    if (afCreateDialog(160, 145, "스크레치 정지", &d, 3) != DD_OK) return;
    uint16_t id;
    afCreateControl(CK_LIST, d, 10, 10, 140, 105, "", &gField, nullptr, 0, nullptr);
    afCreateControl(CK_DEFBUTTON, d, 80, 125, 60, 14, "삭제", &id, dialogCommand(16), 0, nullptr);
    afCreateControl(CK_BUTTON, d, 20, 125, 40, 14, "취소", &id, dialogCommand(17), 0, nullptr);
    if (afMakeDialog(d) != DD_OK) {
        afKillDialog(d);
        return;
    }
    int argc = 0;
    char **argv = nullptr;
    std::string names = ignoredNames();
    // The names form a Tcl list, so they are split by its rules and not at spaces: "{Red Fox} Bob"
    // gives two entries, "Red Fox" and "Bob".
    if (Tcl_SplitList(nullptr, names.c_str(), &argc, &argv) == TCL_OK) {
        for (int i = 0; i < argc; i++) {
            int32_t index = 0;
            afAddListItem(d, gField, &index, argv[i], nullptr, 0, nullptr);
        }
        std::free(argv);
    }
    afSelectListItem(d, gField, 0);
    gOpen = SQUELCH_REMOVE;
    afShowDialog(d);
}

int afSquelchCommand(uint16_t code) {
    // Must come before the tests below; otherwise a late command would act on a dialog that is
    // gone.
    if (!afDialogOpen()) gOpen = SQUELCH_NONE; // closed from elsewhere
    // The code must fit the open dialog: 16 while the add dialog is open falls through and returns
    // 0.
    if (gOpen == SQUELCH_ADD && (code == 14 || code == 15)) {
        if (code == 14) {
            char name[512];
            afGetControlValue(1, gField, name, sizeof name);
            // An empty name sends nothing, but the dialog still closes.
            if (name[0]) sendIgnore(name, "1");
        }
        closeSquelch();
        return 1;
    }
    if (gOpen == SQUELCH_REMOVE && (code == 16 || code == 17)) {
        if (code == 16) {
            int32_t sel = afGetSelectedListItem(1, gField);
            char name[512];
            // Without a selection (a negative index), or with a disabled entry, nothing is sent
            // and the dialog just closes.
            if (sel >= 0 && afIsListItemEnabled(1, gField, sel) == 1 &&
                afGetListItemName(1, gField, sel, name) == DD_OK) {
                sendIgnore(name, "0");
                afDelListItem(1, gField, sel);
                afSelectListItem(1, gField, sel > 0 ? sel - 1 : 0);
            }
        }
        closeSquelch();
        return 1;
    }
    return 0;
}
