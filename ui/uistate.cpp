// Function-key slots, the session state and the state queries (see
// uistate.h).
#include "ui/uistate.h"

#include "script/host.h"
#include "ui/block.h"
#include "world/dispatch.h"
#include "world/message.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Keeps one prepared message per function key and the in-world flag, and answers two questions
// about the world by evaluating short scripts. A slot owns its message until it is replaced or
// freed, and pressing a key sends a copy, so the same key works again and again.
UiShellHooks gHooks = {nullptr, nullptr};
Message *gSlots[FUNKEY_SLOTS] = {};
int gInWorld = 0;

// The decimal value of a script's result, or -1 when it fails.
long evalNumber(const char *script) {
    char *result = nullptr;
    int code = scriptEval(script, 0, &result);
    long value = -1;
    // A failed script gives -1 and an empty result 0, so neither caller takes a failure for class
    // 53 or for a positive count.
    if (code == 0) value = result ? std::strtol(result, nullptr, 10) : 0;
    std::free(result);
    return value;
}

} // namespace

UiShellHooks *uiShellHooks(void) { return &gHooks; }

void afSetFunctionKey(int key, Message *message) {
    if (key < 2 || key > 20) {
        if (message) msgDispose(message);
        return;
    }
    if (gSlots[key - 2]) msgDispose(gSlots[key - 2]);
    // Key 2 goes to slot 0 and key 20 to slot 18. A null message empties the slot.
    gSlots[key - 2] = message;
}

void afDoFunctionKey(int slot) {
    if (slot < 0 || slot >= FUNKEY_SLOTS) return;
    if (slot > 4 && afInSpecialContainer()) return;
    if (gSlots[slot]) {
        Message *copy = msgCopy(gSlots[slot]);
        if (copy) {
            // Filled in on the copy only, so the stored message keeps 0xFFFF and follows
            // PlayerActor at each press.
            if (msgGetNoid(copy) == 0xFFFF) msgSetNoid(copy, (uint16_t)PlayerActor);
            afSendWaiting(copy);
        }
    }
    // Runs for an empty slot too.
    if (slot <= 3 && gHooks.updateMoodButtons) gHooks.updateMoodButtons(slot);
}

const Message *afFunctionKeyMessage(int slot) {
    return (slot >= 0 && slot < FUNKEY_SLOTS) ? gSlots[slot] : nullptr;
}

void afFreeFunctionKeys(void) {
    for (Message *&m : gSlots) {
        if (m) msgDispose(m);
        m = nullptr;
    }
}

int afInSpecialContainer(void) {
    char script[80];
    std::snprintf(script, sizeof script, "@obj [@obj %d container_noid] classNumber", (int)PlayerActor);
    return evalNumber(script) == 53 ? 1 : 0;
}

int afCountSquelched(void) {
    long n = evalNumber("if {[info exists Ignored]} {array size Ignored} else {expr 0}");
    return n > 0 ? (int)n : 0;
}

void afSetSessionState(int state) {
    // Reduced to 0 or 1 first, so going from 1 to 5 is no change and refreshes nothing.
    state = state ? 1 : 0;
    if (state == gInWorld) return;
    gInWorld = state;
    if (gHooks.refreshMenu) gHooks.refreshMenu();
}

int afGetSessionState(void) { return gInWorld; }
