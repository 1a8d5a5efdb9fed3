// The program's wiring of the session: the session and client hooks filled
// with the transport, the resource-server client, the image fetcher, the
// renderer's world start, the shell's preferences and session state, and
// the progress dialogs.
#include "ui/session_win.h"

#include "net/rpc.h"
#include "net/transport.h"
#include "net/socklayer.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/view.h"
#include "resources/rsglue.h"
#include "ui/bridge.h"
#include "ui/chat.h"
#include "ui/ids.h"
#include "ui/prefs.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/uistate.h"
#include "world/client.h"
#include "world/region.h"

#include <cstdlib>
#include <string>

namespace {

HWND s_main = nullptr;
HINSTANCE s_instance = nullptr;

void setServer(const ServerProfile *p) { tlSetServer(p->serveraddr, p->loginport); }

int startTransport() {
    tlSetWindow(s_main, s_instance);
    return tlInit();
}

void openFetcher(const ServerProfile *p) {
    rsOpenFetcher(SessionRecord ? SessionRecord->worldname : "", p->serveraddr, (uint16_t)p->rpcport);
}

// The fetcher's queue and received size in the status bar (-1 keeps one).
void fetchStatus(int32_t queued, int32_t size) { afSetStatusLine((uint32_t)queued, (uint32_t)size); }
void invalidateView(uint8_t *object) { lumetInvalidateView(object); }

void postStarted() {
    if (s_main) PostMessageW(s_main, UM_START, 1, 0);
}

void showMain() {
    if (s_main) ShowWindow(s_main, SW_SHOW);
}

void systemSummary(uint32_t *platform, uint32_t *processor, uint32_t *arch, uint32_t *width, uint32_t *bits) {
    *platform = 2; // every system this program runs on is of the NT family
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    *processor = si.dwProcessorType;
    *arch = si.wProcessorArchitecture;
    if (*processor != 386 && *processor != 486 && *processor != 586) *processor = 0;
    HDC dc = GetDC(nullptr);
    *width = (uint32_t)GetDeviceCaps(dc, HORZRES);
    *bits = (uint32_t)GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
}

void writePreference(const char *key, int32_t value) { afWritePreference(key, value); }

std::string readStartupURL() {
    char *url = afReadStartupURL();
    std::string text = url ? url : "";
    std::free(url);
    return text;
}

void writeBrowserSetting(const char *key, const char *text) { afWriteBrowserSetting(key, text); }

} // namespace

void sessionShellInstall(HWND mainWindow, HINSTANCE instance) {
    s_main = mainWindow;
    s_instance = instance;
    sessionInstall();
    SessionHooks *s = sessionHooks();
    s->rpcSetServer = rpcSetServer;
    s->rsOpenFetcher = openFetcher;
    s->rsStopFetcher = rsStopFetcher;
    RsShellHooks *fetch = rsShellHooks();
    fetch->statusLine = fetchStatus;
    fetch->invalidateObject = lumetInvalidateObject;
    fetch->invalidateView = invalidateView;
    s->tlSetServer = setServer;
    s->tlInit = startTransport;
    s->tlConnect = tlConnect;
    s->postStarted = postStarted;
    s->systemSummary = systemSummary;
    ClientHooks *c = clientHooks();
    c->refreshWhisperTargets = afRefreshWhisperTargets;
    c->readPreference = afReadPreference;
    c->showMainWindow = showMain;
    c->setSessionState = afSetSessionState;
    // A new region announced puts the user in the world (the in-world layout).
    regionNoticeHooks()->setSessionState = afSetSessionState;
    SettingsHooks *p = settingsHooks();
    p->readPreference = afReadPreference;
    p->writePreference = writePreference;
    p->setIdleTimeout = afSetIdleTimeout;
    p->setFrameSkip = lumetSetFrameSkip;
    p->readStartupURL = readStartupURL;
    p->writeBrowserSetting = writeBrowserSetting;
    sessionWinInstall(mainWindow, instance, UM_ACTIVITY);
    avatarWinInstall(mainWindow, instance);
    settingsWinInstall(mainWindow, instance);
    afLoadPreferences();
    tlSetDisconnectHook(clientOnDisconnect);
}
