// The composition root's step for the Windows program: wires the shell's
// own hook tables once the main window exists. Built into the Windows
// program only.
#pragma once

#include <windows.h>

// Fills the shell's hook tables with the program's windows and procedures.
// The start-up calls it right after clientCompose(), once the main window
// and its children exist; the shell's slots then replace the portable
// defaults where both fill the same table.
void clientComposeShell(HWND main, HINSTANCE instance);
