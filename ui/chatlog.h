// The chat log (a text file chosen by the user to which every chat entry is
// appended), the connection clock shown in the menu bar, and the start of
// the notice program. The dialogs, boxes and menu calls are the shell's
// (chatlog_win.cpp); this part keeps the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// What the chat log and the clock need of the shell; null procedures do
// nothing (no name is chosen, no program runs).
// Filled by ui/chat_win.cpp (afChatInstallWindows, from afChatAttachShell,
// through client/compose_win.cpp).
struct ChatLogProcs {
    // The save dialog (userLogAskName): a new text with the chosen path
    // (free it), or null on cancel.
    char *(*askName)(void);
    // Sets the text of menu-bar item 4613.
    void (*setClockText)(const char *text);
    // Starts a program: the absolute path of its file and the whole command
    // line (the quoted path first).
    void (*runProgram)(const char *path, const char *commandLine);
    // The current time (tests); null: the system's.
    time_t (*now)(void);
};
ChatLogProcs *chatLogProcs(void);
void chatLogResetProcs(void);

// With stop 0 and no log open: asks for a file and starts the log (1 when
// started, 0 when not). Otherwise forgets the log: 2.
int userLogToggle(int stop);
// The chosen path (a new text), or null.
char *userLogAskName(void);
// When a log is open: appends the bytes (1; 0 when the file does not open,
// and the log is forgotten). 0 without a log.
int userLogWrite(const void *data, size_t length);
// The open log's path, or null.
const char *userLogPath(void);
// 1 while a log is open.
int userLogIsOpen(void);

// The header line of a log started at t.
std::string userLogHeader(time_t t);
// The proposed file name "h_YYMMDD.log" for the local time t.
std::string userLogProposedName(time_t t);
// The name with ".LOG" appended unless it ends with it (any case).
std::string userLogWithExtension(const std::string &name);

// One tick of the connection clock with the seconds online: the menu-bar
// text "약 hh:mm", and once per new whole hour a system balloon.
void afConnectTimeTick(int64_t elapsed);
// The hours last announced (reset for a new connection or a test).
void afConnectTimeReset(void);

// Starts the notice program with the text (cut at 110 bytes without
// splitting a character); nothing without a text.
void startCrashNote(const char *text);
// The command line startCrashNote runs from the program directory dir.
std::string crashNoteCommandLine(const char *dir, const char *text);
