// The session record, session start and end, the login step, and the
// installation of the session's user-interface procedures into the world
// session's hooks.
#include "ui/session.h"

#include "commands/commands.h"
#include "os/os.h"
#include "support/trace.h"
#include "ui/avatar.h"
#include "ui/bridge.h"
#include "ui/progress.h"
#include "ui/requests.h"
#include "world/client.h"
#include "world/msgqueue.h"
#include "world/session.h"

#include <ctime>

// Keeps the one session record and drives the login around it. afRunLoginStep obtains the record,
// names the server, starts the transport, connects and sends the login request, in that order; a
// failure at any of these steps ends the session. The transport, fetcher and shell are reached
// only through s_hooks, where an unset hook is skipped, except that tlInit and tlConnect then
// count as failed.
ConnectInfo *SessionRecord = nullptr;
int afSessionStarted = 0;

const char *const kLoginFailedText =
    "Lumora99 호스트에의 접속에 실패했습니다.\n다시 접속해 보거나, 시스템 관리자에게 연락하십시오.";

namespace {

SessionHooks s_hooks{};
int s_netStarted = 0;

// Looks the hook up at call time, so a webUninstall filled in after sessionInstall has run is
// still reached.
void webUninstallHook() {
    if (s_hooks.webUninstall) s_hooks.webUninstall();
}

void setIgnoreScope(uint16_t value) { IgnoreScope = (int16_t)value; }

} // namespace

void sessionInstall(void) {
    ClientHooks *c = clientHooks();
    c->clientCommandsInit = clientCommandsInit;
    c->recordWorldEntry = afRecordWorldEntry;
    c->webUninstall = webUninstallHook;
    c->endSession = afEndSession;
    c->sendKeepAlive = afSendKeepAlive;
    c->avatarChoice = afShowAvatarChoice;
    // The login reply's hook is the shell's one avatar-choice hook, the
    // one message 99 reaches too.
    c->avatarChoiceHook = afAvatarChoiceHook;
    c->setIgnoreScope = setIgnoreScope;
    c->openUpdateProgress = afOpenUpdateProgress;
    c->updateProgress = afUpdateProgress;
    c->closeUpdateProgress = afCloseUpdateProgress;
    c->openUpgradeProgress = afOpenUpgradeProgress;
    c->upgradeProgress = afUpgradeProgress;
    c->closeUpgradeProgress = afCloseUpgradeProgress;
    c->receiveUpgradeChunk = afReceiveUpgradeChunk;
    sessionNoticesInstall();
}

SessionHooks *sessionHooks(void) { return &s_hooks; }

void sessionResetHooks(void) { s_hooks = SessionHooks{}; }

int afBeginSession(ConnectInfo *info) {
    if (s_hooks.clearHelpTexts) s_hooks.clearHelpTexts();
    if (s_hooks.rpcSetServer) s_hooks.rpcSetServer(info->profile.serveraddr, info->profile.rpcport);
    // Beginning again with the same record must not destroy it, as it is about to be used.
    if (SessionRecord && SessionRecord != info) connectInfoDestroy(SessionRecord);
    SessionRecord = info;
    // Runs after SessionRecord is set, because the opener reads the world name from there.
    if (s_hooks.rsOpenFetcher) s_hooks.rsOpenFetcher(&info->profile);
    return 0;
}

void afEndSession(void) {
    // The fetcher was opened with this record's world and server, so it is stopped before the
    // record is freed.
    if (s_hooks.rsStopFetcher) s_hooks.rsStopFetcher();
    connectInfoDestroy(SessionRecord);
    SessionRecord = nullptr;
    if (s_hooks.clearHelpTexts) s_hooks.clearHelpTexts();
}

int netStart(void) {
    s_netStarted = 1;
    // The server has to be named before tlInit and tlConnect run; the login step therefore calls
    // netStart first.
    if (SessionRecord && s_hooks.tlSetServer) s_hooks.tlSetServer(&SessionRecord->profile);
    return 0;
}

int netIsStarted(void) { return s_netStarted; }

void netClearStarted(void) { s_netStarted = 0; }

int netConnectAndLogin(void) {
    int rc = s_hooks.tlConnect ? s_hooks.tlConnect() : -1;
    if (rc != 0) {
        tracePrintf(TRACE_STARTUP, "connection to the world server failed: %d\n", rc);
        return -1;
    }
    if (SessionRecord) afSendLoginRequest(SessionRecord->acctname, SessionRecord->onetimepass);
    return 0;
}

void afRecordWorldEntry(void) {
    if (SessionRecord && s_hooks.saveWorldRecord)
        s_hooks.saveWorldRecord(SessionRecord, (int64_t)std::time(nullptr));
}

int afRunLoginStep(const char *launchPath) {
    if (s_hooks.loadAddressBooks) s_hooks.loadAddressBooks();
    afSessionStarted = 1;
    bool ok = false;
    if (connectInfoRun(launchPath) == 0 && SessionRecord) {
        netStart();
        int started = s_hooks.tlInit ? s_hooks.tlInit() : -1;
        // The connection is tried only after the transport has started; otherwise ok stays false
        // and the failure path runs.
        ok = started == 0 && netConnectAndLogin() == 0;
    }
    if (!ok) {
        msgQueuesShutdown();
        netClearStarted();
        // No connection will end this session: its record (with the pass)
        // goes now.
        afEndSession();
        afFatalExit(kLoginFailedText, 0);
    }
    setClientState(CLIENT_QUEUES);
    if (s_hooks.postStarted) s_hooks.postStarted();
    afDisposeLaunchFile(launchPath);
    return ok ? 0 : -1;
}
