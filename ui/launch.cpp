// The launch file's own raw-text reader, the connect record it fills, the
// actions of its three messagetypes, and WinMain's helpers.
#include "ui/launch.h"

#include "os/os.h"
#include "support/settings.h"
#include "support/trace.h"
#include "support/wipe.h"
#include "ui/requests.h"
#include "ui/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

const char kProgramName[] = "Lumora99";

// Outlives the read: afReadLaunchFile clears it on entry and sets it once the messagetype is
// known, and afLaunchFileRecognized reports it afterwards.
bool s_recognized = false;

// The path with a leading and then a trailing double quote removed.
std::string unquote(const char *path) {
    std::string p = path;
    // Each end loses at most one quote, and a lone quote becomes the empty path because the second
    // test sees the shortened text.
    if (!p.empty() && p.front() == '"') p.erase(0, 1);
    if (!p.empty() && p.back() == '"') p.pop_back();
    return p;
}

// The path the profile functions and the deletion read: one without a
// separator lies in the program directory (the settings files' directory,
// which the start-up sets to it before any of these runs). Empty for no
// path.
std::string profilePath(const char *path) {
    std::string p = unquote(path ? path : "");
    if (p.empty()) return p;
    if (p.find(OS_PATH_SEP) == std::string::npos && p.find('/') == std::string::npos) {
        std::string dir = iniGetDirectory();
        if (!dir.empty()) p = dir + OS_PATH_SEP + p;
    }
    return p;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly. The shared
// terminator ends the loop, and a shorter string fails at its own zero.
bool equalsNoCase(const char *a, const char *b) {
    for (;; a++, b++) {
        char ca = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// Case counts here, so "connect" is unknown, while IsTeleportRequest accepts any case.
bool knownType(const char *type) {
    return std::strcmp(type, "Connect") == 0 || std::strcmp(type, "Teleport") == 0 ||
           std::strcmp(type, "OpenURL") == 0;
}

// Reads a required text field; false when it is missing or too long.
bool readField(const LaunchFile *file, const char *key, char *out, uint32_t max) {
    return connectInfoGetString(file, "[Connect Info]", key, out, max) == LAUNCH_OK;
}

// Takes 1..65535; on failure *port keeps its old value.
bool readPort(const LaunchFile *file, const char *key, uint32_t *port) {
    int32_t n = 0;
    if (connectInfoGetInt(file, "[Connect Info]", key, &n) != LAUNCH_OK) return false;
    if (n < 1 || n > 65535) return false;
    *port = (uint32_t)n;
    return true;
}

} // namespace

int connectInfoLoad(LaunchFile *file, const char *path) {
    if (!file) return 1;
    // Cleared before the first check, so a record from a failed load can still go to
    // connectInfoFree.
    file->length = 0;
    file->text = nullptr;
    file->path = nullptr;
    // The length is measured with the quotes still on.
    if (!path || std::strlen(path) > LAUNCH_MAX_PATH) return 1;
    std::string p = unquote(path);
    std::FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return 1;
    // Stays -1 when the seek fails, which the range test below turns into a failed load.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || (unsigned long)size > LAUNCH_MAX_BYTES || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 1;
    }
    // The extra zeroed byte terminates the text, and keeps the request above zero bytes for an
    // empty file.
    char *text = static_cast<char *>(std::calloc((size_t)size + 1, 1));
    char *copy = static_cast<char *>(std::malloc(p.size() + 1));
    if (!text || !copy || std::fread(text, 1, (size_t)size, f) != (size_t)size) {
        // A short read may already have brought in part of the pass, so the buffer is wiped before
        // it is freed.
        if (text) secureWipe(text, (size_t)size);
        std::free(text);
        std::free(copy);
        std::fclose(f);
        return 1;
    }
    std::fclose(f);
    std::memcpy(copy, p.c_str(), p.size() + 1);
    // From here the two buffers belong to file until connectInfoFree.
    file->length = (uint32_t)size;
    file->text = text;
    file->path = copy;
    return 0;
}

void connectInfoFree(LaunchFile *file) {
    if (!file) return;
    // The text holds the one-time pass.
    if (file->text) secureWipe(file->text, file->length);
    std::free(file->text);
    std::free(file->path);
    file->text = nullptr;
    file->path = nullptr;
    file->length = 0;
}

int connectInfoGetString(const LaunchFile *file, const char *section, const char *key, char *buffer,
                         uint32_t max) {
    // Emptied first, so every failing return leaves an empty string.
    if (buffer) buffer[0] = 0;
    if (!key || std::strlen(key) > 254) return LAUNCH_NO_KEY;
    if (!file || !file->text || !section || !*section) return LAUNCH_NO_SECTION;
    std::string_view text(file->text, file->length);
    size_t start = text.find(section);
    if (start == std::string_view::npos) return LAUNCH_NO_SECTION;
    // The section ends at the next "[" behind its own opening bracket.
    size_t end = text.find('[', start + 1);
    if (end == std::string_view::npos) end = text.size();
    // Cut only at the end, so offsets found in text stay valid in body and body[at - 1] can be
    // read.
    std::string_view body = text.substr(0, end);
    std::string pattern = std::string(key) + "=";
    size_t at = start;
    for (;;) {
        at = body.find(pattern, at);
        if (at == std::string_view::npos) return LAUNCH_NO_KEY;
        // A match inside a longer name is skipped: looking for "name=" passes over "worldname="
        // because the byte before it is a 'd'.
        if (at > start && (body[at - 1] == '\n' || body[at - 1] == '\r')) break;
        at++;
    }
    size_t value = at + pattern.size();
    size_t stop = body.find_first_of("\r\n", value);
    if (stop == std::string_view::npos) stop = body.size();
    size_t n = stop - value;
    if (n > max) return LAUNCH_TOO_LONG;
    if (buffer) {
        std::memcpy(buffer, body.data() + value, n);
        buffer[n] = 0;
    }
    return LAUNCH_OK;
}

int connectInfoGetInt(const LaunchFile *file, const char *section, const char *key, int32_t *number) {
    char value[16];
    int rc = connectInfoGetString(file, section, key, value, 15);
    if (rc != LAUNCH_OK) return rc;
    char *end = nullptr;
    long n = std::strtol(value, &end, 10);
    // The first test rejects an empty value, the second trailing text such as "12x".
    if (end == value || *end != 0) return LAUNCH_TOO_LONG;
    if (n < INT32_MIN || n > INT32_MAX) return LAUNCH_TOO_LONG;
    if (number) *number = (int32_t)n;
    return LAUNCH_OK;
}

void connectInfoDestroy(ConnectInfo *info) {
    if (!info) return;
    // The wipe must come before delete, which would otherwise give the memory back with the pass
    // still in it.
    secureWipe(info, sizeof *info);
    delete info;
}

int afReadConnectInfo(const LaunchFile *file) {
    // Value-initialised, so bytes that no reader fills are zero. Once allocated, the record is
    // destroyed on both failing paths and otherwise handed to afBeginSession, whose result becomes
    // this function's.
    ConnectInfo *info = new (std::nothrow) ConnectInfo();
    if (!info) return LAUNCH_NO_MEMORY;
    if (!readField(file, "worldname", info->worldname, 63) ||
        !readField(file, "serveraddr", info->profile.serveraddr, 63) ||
        !readPort(file, "loginport", &info->profile.loginport) ||
        !readPort(file, "rpcport", &info->profile.rpcport)) {
        connectInfoDestroy(info);
        return LAUNCH_BAD_CONNECT;
    }
    // An optional field that is missing or too long is left empty and reading goes on; the
    // required ones above and the pass below end the attempt instead.
    if (!readField(file, "username", info->username, 31)) info->username[0] = 0;
    if (!readField(file, "acctname", info->acctname, 255)) info->acctname[0] = 0;
    if (connectInfoGetInt(file, "[Connect Info]", "loginregion", &info->loginregion) != LAUNCH_OK)
        info->loginregion = -1;
    if (!readField(file, "avatarname", info->avatarname, 31)) info->avatarname[0] = 0;
    if (!readField(file, "onetimepass", info->onetimepass, 15)) {
        connectInfoDestroy(info);
        return LAUNCH_BAD_CONNECT;
    }
    info->reserved1 = 0;
    return afBeginSession(info);
}

int afLaunchTeleport(const LaunchFile *file) {
    int32_t region = 0;
    int rc = connectInfoGetInt(file, "[Connect Info]", "loginregion", &region);
    if (rc != LAUNCH_OK) return rc;
    afSendGotoRegion((uint32_t)region);
    return 0;
}

int afLaunchOpenURL(const LaunchFile *file) {
    char url[256];
    int rc = connectInfoGetString(file, "[Message]", "messagedata", url, 255);
    if (rc != LAUNCH_OK) return rc;
    SessionHooks *h = sessionHooks();
    // Without a web hook the request counts as done and gives 0.
    return h->webOpenURL ? h->webOpenURL(url, -1, 3) : 0;
}

int afReadLaunchFile(const char *path) {
    s_recognized = false;
    // The same file that the title, the teleport test and the deletion read:
    // a bare name is the program directory's.
    std::string name = profilePath(path);
    LaunchFile file;
    if (name.empty() || connectInfoLoad(&file, name.c_str()) != 0) return LAUNCH_NOT_LOADED;
    char type[16];
    int rc;
    // A messagetype over 15 characters fails here with LAUNCH_NO_TYPE, not as an unknown type
    // below.
    if (connectInfoGetString(&file, "[Message]", "messagetype", type, 15) != LAUNCH_OK) {
        rc = LAUNCH_NO_TYPE;
    } else if (!knownType(type)) {
        rc = LAUNCH_BAD_CONNECT;
    } else {
        // Set before the action runs, so a Connect file with a bad port still counts as recognized
        // though the read fails.
        s_recognized = true;
        if (std::strcmp(type, "Connect") == 0)
            rc = afReadConnectInfo(&file);
        else if (std::strcmp(type, "Teleport") == 0)
            rc = afLaunchTeleport(&file);
        else
            rc = afLaunchOpenURL(&file);
    }
    // Reached from each branch above, so the text is wiped whatever the action returned.
    connectInfoFree(&file);
    tracePrintf(TRACE_STARTUP, "launch file read: %d\n", rc);
    return rc;
}

int connectInfoRun(const char *path) { return afReadLaunchFile(path) == 0 ? 0 : -1; }

int afLaunchFileRecognized(void) { return s_recognized ? 1 : 0; }

int afDisposeLaunchFile(const char *path) {
    // The file the profile functions read is the one checked and deleted.
    std::string name = profilePath(path);
    if (name.empty()) return 0;
    LaunchFile file;
    if (connectInfoLoad(&file, name.c_str()) != 0) return 0;
    char type[16];
    bool launch =
        connectInfoGetString(&file, "[Message]", "messagetype", type, 15) == LAUNCH_OK && knownType(type);
    connectInfoFree(&file);
    if (!launch) return 0;
    char keep[20];
    // The default "false" makes a file without the key one that is deleted.
    osGetProfileString("special", "saveivfile", "false", keep, sizeof keep, name.c_str());
    if (equalsNoCase(keep, "true")) return 0;
    return std::remove(name.c_str()) == 0 ? 1 : 0;
}

int GetWorldTitle(const char *path, uint32_t size, char *buffer, int form) {
    // Without room for even the terminator nothing is written.
    if (!buffer || size == 0) return 0;
    char name[100] = "";
    std::string file = profilePath(path);
    if (!file.empty()) osGetProfileString("Connect Info", "worldname", "", name, sizeof name, file.c_str());
    // An empty path and a missing key both leave name empty and give the bare program name.
    if (!name[0]) {
        std::snprintf(buffer, size, "%s", kProgramName);
        return 0;
    }
    if (form == WORLD_TITLE_CAPTION)
        std::snprintf(buffer, size, "%s - %s", kProgramName, name);
    else
        std::snprintf(buffer, size, "%s", name);
    return 1;
}

int IsTeleportRequest(const char *path) {
    std::string file = profilePath(path);
    if (file.empty()) return 0;
    char type[50];
    osGetProfileString("Message", "messagetype", "", type, sizeof type, file.c_str());
    return equalsNoCase(type, "teleport") ? 1 : 0;
}

int32_t GetLoginRegion(const char *path) {
    std::string file = profilePath(path);
    if (file.empty()) return 0;
    char value[16];
    osGetProfileString("Connect Info", "loginregion", "", value, sizeof value, file.c_str());
    // 0 when absent; -1 when the text is not a region number (trailing text,
    // a sign, or past 0x7FFFFFFF), which would otherwise be clamped into a
    // region nobody asked for.
    int32_t region = 0;
    if (value[0]) {
        char *end = nullptr;
        unsigned long long v = std::strtoull(value, &end, 10);
        // The first character must be a digit because strtoull itself accepts blanks and a sign:
        // "7" gives 7, while "7x", "-7" and "2147483648" give -1.
        region = (value[0] >= '0' && value[0] <= '9' && *end == 0 && v <= 0x7FFFFFFFull) ? (int32_t)v : -1;
    }
    // Last, since the file may be gone afterwards; the region is returned whether or not it was
    // deleted.
    afDisposeLaunchFile(path);
    return region;
}
