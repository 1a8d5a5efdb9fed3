// Resource ids of CRASHNOTE.EXE, shared by the program and its resource script.
#pragma once

// The program's icon.
#define IDI_CRASHNOTE 2
// The text control of the "SHUTDOWN" dialog.
#define IDC_NOTE_TEXT 1001
