// The shell entries of the bridge that the windows implement, as no-ops,
// for tests that link the portable user-interface code without windows.
#include "ui/bridge.h"

void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) {
    *x = 0;
    *y = 0;
}
