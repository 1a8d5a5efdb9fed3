// Region notices: messages to noid 0 about the region as a whole. The change
// to a new region (100 or 145, then 101 with the new contents), pages and
// text lines between users, system texts and warnings, and outside
// applications' data are handled here; every other number goes to the
// region object's class method.
//
// What a notice does in the user interface goes through RegionNoticeHooks,
// filled by the shell (null procedures do nothing), so the notices run and
// are tested without it.
#pragma once

#include <cstdint>

struct Message;
struct RegionList;

// Region notice numbers handled in code.
enum : uint16_t {
    MSG_REGION_RELEASE = 52,
    MSG_REGION_SYSTEM_TEXT = 70,
    MSG_REGION_NEW_CV = 100,
    MSG_REGION_HERE_IS = 101,
    MSG_REGION_PAGE = 110,
    MSG_REGION_TEXT_LINE = 111,
    MSG_REGION_APP_ACK = 115,
    MSG_REGION_APP_DATA = 116,
    MSG_REGION_NEW_CV2 = 145,
    MSG_REGION_WARNING = 146
};

// Layout of the payload of 101.
#define REGION_HERE_IS_HEAD 112u
// The unpacked contents vector is refused above this many times its packed
// length, and above REGION_CONTENTS_MAX bytes.
#define REGION_CONTENTS_RATIO 64u
#define REGION_CONTENTS_MAX (16u * 1024u * 1024u)

// Filled by render/install.cpp (renderInstall) and ui/chatline.cpp
// (chatInstall) through client/compose.cpp, then by
// ui/chat_shell_win.cpp (afChatAttachShell), ui/winmain.cpp
// (shellInstallHooks) and ui/session_shell_win.cpp (sessionShellInstall)
// through client/compose_win.cpp.
struct RegionNoticeHooks {
    // The renderer's frame cycle: suspend (with or without fading) and
    // resume; the horizon of the region class.
    void (*suspendFrames)(int suspend, int fade);
    void (*initHorizon)(void);
    // The script block count of block/unblock, set back to 0.
    void (*resetBlockCount)(void);
    // The linked player variables that 101 sets (PlayerActor is the
    // dispatcher's own).
    int32_t *playerFlags, *playerPermLevel, *playerPermFlags;
    void (*setSessionState)(int state); // 1 in a region change
    void (*setUserState)(int state);    // 1 busy, 0 idle
    // Closes an open dynamic dialog (built-in ones directly, script ones by
    // "dialogKill <n>").
    void (*closeDialog)(void);
    // Hides and shows the main window when the view's popup menu is open.
    void (*dropPopupMenu)(void);
    // The three help texts of 101, in the order given (64, 32, 0).
    void (*helpTexts)(const char *first, const char *second, const char *third);
    void (*refillWhisperTargets)(void);
    void (*addPartner)(const char *name, int flag);
    // A balloon: speaker 0xFFFF with a sender name, or a system one (name null).
    void (*balloon)(uint16_t speaker, const char *name, const char *text, int kind);
    // A notice window through the crash-notice program.
    void (*noticeWindow)(const char *text);
    void (*playPageSound)(void);
    // Plays the arrival sound when a script armed it (and disarms it).
    void (*arrivalSound)(void);
    void (*restoreFromSibling)(void);
    void (*startConnectionClock)(void);
    // Sends the ready notice (noid 10, 24); default: queues it for the server.
    void (*sendReady)(void);
    void (*apiReceive)(uint32_t tag, const char *sender, uint32_t length, const uint8_t *data);
    void (*apiAck)(uint32_t tag, uint16_t status);
    // A preference of [User Preferences] (ESPSoundEnabled, PageDialogEnabled).
    int (*preference)(const char *key);
    // The own avatar's name, or null.
    const char *(*ownName)(void);
    // Evaluates a script line ("pageAlert", "eraseQuip", "dialogKill 3").
    void (*evalLine)(const char *line);
    // 1 when the global array "Ignored" has an element of that name.
    int (*ignored)(const char *sender);
};
RegionNoticeHooks *regionNoticeHooks(void);
void regionResetNoticeHooks(void);

// Handles a message to noid 0 and releases it; 1, or the delivery's result.
int msgRegionNotice(uint16_t noid, uint16_t number, Message *message);
// Reads the payload of 101 into the player variables and the new list; 0
// for an incomplete message, else 1.
int regionHereIs(Message *message, RegionList *newList);

// The names of the last pager and the last whisperer ("" for none).
const char *regionLastPager(void);
const char *regionLastWhisperer(void);
// Time of the last region change (the clock's value).
uint32_t regionChangeTime(void);
// Starts a new run (first region, first horizon) for tests and reconnects.
void regionNoticesReset(void);

// Puts msgRegionNotice into the dispatcher's hooks.
void regionNoticesInstall(void);
