// The squelch dialogs: adding an avatar to the ignored ones (proposing the
// sender of the last incoming page, as the region notices keep it), and
// removing one. Both are built with the dynamic dialog builder.
#pragma once

#include <cstdint>

void afShowSquelchAdd(void);
void afShowSquelchRemove(void);
// The dialog commands 14 to 17 of the squelch dialogs; 1 when handled.
int afSquelchCommand(uint16_t code);
