// The launch file: the short ini text the service's web page hands the
// client as its one argument (connect, teleport or open a page), its reader,
// the connect record it fills, and the helpers WinMain uses before any
// window exists.
//
// The launch file is outside input: every value is bounds-checked, a value
// longer than its field is an error (never cut), and the file is at most
// 4096 bytes. It holds a one-time pass, so it is deleted once it has been
// read as a launch file (unless [special] saveivfile is "true"), and the
// connect record is wiped before it is freed.
#pragma once

#include <cstdint>

// The servers of a session: the world server (loginport) and the resource
// server (rpcport) on one host.
struct ServerProfile {
    char serveraddr[64];
    uint32_t loginport;
    uint32_t rpcport;
};

// The connect record read from [Connect Info] (one per session).
struct ConnectInfo {
    char worldname[64];
    char username[32];
    char acctname[256];
    char avatarname[32];
    char onetimepass[16];
    int32_t loginregion; // -1 when absent
    ServerProfile profile;
    uint32_t reserved1; // 0 when the session starts
    uint32_t reserved2;
};
static_assert(sizeof(ServerProfile) == 72, "ServerProfile keeps its layout");
static_assert(sizeof(ConnectInfo) == 484, "ConnectInfo keeps its layout");

// A launch file read whole: its length, its text (zero-terminated) and a
// copy of its path.
struct LaunchFile {
    uint32_t length;
    char *text;
    char *path;
};

#define LAUNCH_MAX_BYTES 4096u
#define LAUNCH_MAX_PATH 279u

// Results of the reader.
enum {
    LAUNCH_OK = 0,
    LAUNCH_NO_KEY = 2,     // key longer than 254 characters, or not found
    LAUNCH_NO_SECTION = 3, // the bracketed section is not in the text
    LAUNCH_TOO_LONG = 4    // the value is longer than the field's maximum
};

// Codes of afReadLaunchFile.
enum {
    LAUNCH_READ_OK = 0,
    LAUNCH_NOT_LOADED = 2,  // the file cannot be read
    LAUNCH_NO_TYPE = 3,     // [Message] messagetype cannot be read
    LAUNCH_BAD_CONNECT = 4, // unknown messagetype, or a required key is missing, too long or out of range
    LAUNCH_NO_MEMORY = 5
};

// Reads the file at path (surrounding double quotes removed) into file.
// 0 when read whole; 1 when the path is missing or longer than 279
// characters, the file cannot be opened, is longer than 4096 bytes or is
// read short (file is then left empty).
int connectInfoLoad(LaunchFile *file, const char *path);
void connectInfoFree(LaunchFile *file);

// Finds key in the bracketed section of the raw text: the section is the
// first occurrence of its name and ends at the next "[" or the end of the
// text; the key is the first "key=" in it that follows a line feed or
// carriage return (names with case, no blanks); the value runs to the line's
// end. Copies the value (at most max bytes, then a zero) into buffer, which
// holds max + 1 bytes. LAUNCH_OK, LAUNCH_NO_KEY, LAUNCH_NO_SECTION or
// LAUNCH_TOO_LONG (buffer then empty).
int connectInfoGetString(const LaunchFile *file, const char *section, const char *key, char *buffer,
                         uint32_t max);
// The value (at most 15 characters) as a decimal number; the reader's code
// on failure, LAUNCH_TOO_LONG when it is not a number.
int connectInfoGetInt(const LaunchFile *file, const char *section, const char *key, int32_t *number);

// Loads the launch file and acts on its messagetype: Connect makes the
// connect record and starts the session, Teleport sends the go-to-region
// request, OpenURL asks the web browser to show [Message] messagedata. The
// loaded text is freed. LAUNCH_READ_OK or a code.
int afReadLaunchFile(const char *path);
// 0 when afReadLaunchFile gave 0, else -1.
int connectInfoRun(const char *path);
int afReadConnectInfo(const LaunchFile *file);
int afLaunchTeleport(const LaunchFile *file);
int afLaunchOpenURL(const LaunchFile *file);
// 1 when the last afReadLaunchFile found a known messagetype.
int afLaunchFileRecognized(void);

// Deletes the launch file at path when it is a launch file (it loads and
// its messagetype is Connect, Teleport or OpenURL) and its [special]
// saveivfile is not "true" (without regard to case). A file that does not
// load or parse is never deleted. A path without separator names the file
// in the program directory (the settings files' directory), as for the
// helpers below. 1 when deleted.
int afDisposeLaunchFile(const char *path);

// WinMain's helpers; they read the file through the profile functions
// (names without regard to case), a path without separator being taken in
// the program directory. An empty or null path reads as a file without
// any of the keys (and is never deleted).
enum { WORLD_TITLE_CLASS = 0, WORLD_TITLE_CAPTION = 1 };
// [Connect Info] worldname: 0 with "Lumora99" when empty; else 1 with the
// name (class form) or "Lumora99 - name" (caption form), cut to size - 1.
int GetWorldTitle(const char *path, uint32_t size, char *buffer, int form);
// 1 when [Message] messagetype is "teleport" in any case.
int IsTeleportRequest(const char *path);
// [Connect Info] loginregion (0 when absent); disposes of the launch file
// as afDisposeLaunchFile does.
int32_t GetLoginRegion(const char *path);

// Wipes and frees a connect record.
void connectInfoDestroy(ConnectInfo *info);
