// The squelch dialogs: adding an avatar to the ignored ones, and removing
// one. Both are built with the dynamic dialog builder.
#pragma once

#include <cstdint>

void afShowSquelchAdd(void);
void afShowSquelchRemove(void);
// The name the squelch-add dialog proposes (the last whisper sender).
void afSetLastWhisperSender(const char *name);
// The dialog commands 14 to 17 of the squelch dialogs; 1 when handled.
int afSquelchCommand(uint16_t code);
