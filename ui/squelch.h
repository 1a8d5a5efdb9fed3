// The squelch dialogs: adding an avatar to the ignored ones, and removing
// one. Both are built with the dynamic dialog builder.
#pragma once

void afShowSquelchAdd(void);
void afShowSquelchRemove(void);
// The name the squelch-add dialog proposes (the last whisper sender).
void afSetLastWhisperSender(const char *name);
