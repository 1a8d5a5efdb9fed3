// The avatar choice after the login reply and the avatar dialogs' commands.
#include "ui/avatar.h"

#include "os/os.h"
#include "ui/requests.h"
#include "ui/session.h"

#include <cstring>

namespace {

// Turns a login reply into an immediate login, a name entry, a choice list or a fatal end, then
// carries out the commands of the dialog that was opened. Each hook is tested before its call, so
// the decisions also run with none installed. s_open follows the dialog: it is set just before a
// show hook runs and cleared by closeChoice.
AvatarDialogHooks s_hooks{};
bool s_open = false;

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. Mask 5
// marks slots 0 and 2.
bool loggedIn(uint32_t mask, uint32_t slot) { return slot < 32 && (mask >> slot & 1u) != 0; }

void closeChoice() {
    if (s_open && s_hooks.closeDialog) s_hooks.closeDialog();
    s_open = false;
}

} // namespace

AvatarDialogHooks *avatarDialogHooks(void) { return &s_hooks; }

int afAvatarChoiceOpen(void) { return s_open ? 1 : 0; }

void afShowAvatarChoice(uint16_t newAvatar, uint32_t avatars, uint32_t slots, const char names[8][32],
                        uint32_t mask) {
    if (slots > 8) slots = 8;
    if (s_hooks.closeSystemSettings) s_hooks.closeSystemSettings();
    if (SessionRecord) {
        afLoginRegion = SessionRecord->loginregion;
        const char *wanted = SessionRecord->avatarname;
        if (wanted[0]) {
            for (uint32_t i = 0; i < slots; i++) {
                // A wanted avatar that is already logged in does not match, so the ordinary choice
                // below still runs.
                if (std::strncmp(names[i], wanted, 32) == 0 && !loggedIn(mask, i)) {
                    afSendAvatarLogin(wanted);
                    return;
                }
            }
        }
    }
    if (slots == 0) {
        s_open = true;
        if (s_hooks.showNameEntry) s_hooks.showNameEntry(names[0]);
        return;
    }
    if (avatars == 0) {
        if (newAvatar)
            afSendAvatarLogin("");
        else
            afFatalExit("아바타를 작성하지 않으면 로그인할 수 없습니다.", 0);
        return;
    }
    // A single avatar needs no list unless another could be created: with newAvatar set, 1 slot
    // logs in directly but 4 slots show the list.
    if (avatars == 1 && (!newAvatar || slots == 1)) {
        for (uint32_t i = 0; i < slots; i++) {
            if (!names[i][0]) continue;
            if (loggedIn(mask, i))
                afFatalExit("이미 로그인되었습니다.", 0);
            else
                afSendAvatarLogin(names[i]);
            return;
        }
        afFatalExit("시스템 오류:아바타 일람 생성 실패", 0);
        return;
    }
    AvatarChoiceList list{};
    list.selected = -1;
    for (uint32_t i = 0; i < slots; i++) {
        // Skipping empty slots makes item and slot numbers differ: "A", "", "B" become items 0 and
        // 1, while the mask is still tested with slot 2.
        if (!names[i][0]) continue;
        std::memcpy(list.names[list.count], names[i], 32);
        list.enabled[list.count] = !loggedIn(mask, i);
        if (list.selected < 0 && list.enabled[list.count]) list.selected = list.count;
        list.count++;
    }
    list.newButton = newAvatar != 0;
    list.newEnabled = newAvatar && avatars < slots;
    s_open = true;
    if (s_hooks.showChoice) s_hooks.showChoice(&list);
}

int afAvatarDialogCommand(uint16_t command, const char *text, int enabled) {
    switch (command) {
        case 1:
            // Counts as handled, but nothing is sent and the dialog stays open for another pick.
            if (!text || !text[0] || !enabled) return 1;
            afSendAvatarLogin(text);
            closeChoice();
            return 1;
        case 2:
            afSendAvatarLogin(text ? text : "");
            closeChoice();
            return 1;
        case 3:
            closeChoice();
            afFatalExit("로그인이 취소되었습니다.", 0);
            return 1;
        case 4:
            closeChoice();
            afSendAvatarLogin("");
            return 1;
        default: return 0;
    }
}
