// The sound player's Windows side: the hidden "AutoMix" window that takes
// the device's done notices, and the waveOut player behind it.
#pragma once

#include "render/sound.h"

#include <windows.h>

// Registers the window class, creates the hidden window and the player.
void afInitSound(HINSTANCE instance);
// Destroys the window and the player.
void afExitSound(void);
