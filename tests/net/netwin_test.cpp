// The WinSock layer and the connection dialog under wine, against the
// stand-in world server that run_netwin_test.sh starts (its port in
// TESS_WORLDSRV_PORT). A driver hook watches the dialogs from outside:
// it finds the dialog and the boxes by caption, reads their texts and
// presses their buttons.
#include "net/netwin.h"
#include "os/os.h"
#include "net/rpc.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_fatal;

void recordFatal(const char *text, int disconnect) {
    g_fatal.push_back(text ? text : "");
    if (disconnect) tlDisconnect();
}

// What the driver saw.
struct Seen {
    std::wstring state, host;
    std::vector<std::wstring> boxes; // caption|text
    bool dialog = false;
    bool closed = false;
};

std::wstring itemText(HWND window, int id) {
    wchar_t buf[256] = {0};
    GetDlgItemTextW(window, id, buf, 255);
    return buf;
}

std::wstring caption(HWND window) {
    wchar_t buf[128] = {0};
    GetWindowTextW(window, buf, 127);
    return buf;
}

// The driver: a hook on the thread's window procedures that looks at each
// dialog once it has set itself up (WM_INITDIALOG returned), reads its
// texts, and presses its buttons by posting clicks, as a user would. The
// dialog's own start message is queued before the click, so a cancel
// always lands while the lookup is under way.
struct Driver {
    static Driver *current;
    Seen seen;
    bool cancel = false;
    HHOOK hook = nullptr;
    HWND dialog = nullptr;

    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const CWPRETSTRUCT *r = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
        Driver *d = current;
        if (code == HC_ACTION && d && r->message == WM_INITDIALOG) {
            std::wstring c = caption(r->hwnd);
            if (c == L"접속 정보") {
                d->seen.dialog = true;
                d->dialog = r->hwnd;
                d->seen.state = itemText(r->hwnd, IDC_CONNECT_STATE);
                d->seen.host = itemText(r->hwnd, IDC_CONNECT_HOST);
                if (d->cancel) PostMessageW(GetDlgItem(r->hwnd, IDC_CONNECT_CANCEL), BM_CLICK, 0, 0);
            } else if (c == L"A Connection Error Has Occurred" || c == L"Winsock 오류") {
                d->seen.boxes.push_back(c + L"|" + itemText(r->hwnd, 0xFFFF));
                PostMessageW(r->hwnd, WM_COMMAND, IDOK, 0);
            }
        }
        if (code == HC_ACTION && d && r->message == WM_DESTROY && r->hwnd == d->dialog) d->seen.closed = true;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void start(bool pressCancel) {
        cancel = pressCancel;
        current = this;
        hook = SetWindowsHookExW(WH_CALLWNDPROCRET, watch, nullptr, GetCurrentThreadId());
    }
    void finish() {
        if (hook) UnhookWindowsHookEx(hook);
        hook = nullptr;
        current = nullptr;
    }
    ~Driver() { finish(); }
};
Driver *Driver::current = nullptr;

int serverPort() {
    const char *p = std::getenv("TESS_WORLDSRV_PORT");
    return p ? std::atoi(p) : 0;
}

class NetWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fatal.clear();
        osSetFatalExitHook(recordFatal);
        netWin32Install();
        msgClientQueuesInit();
        msgQueuesInit();
        tlInstall();
        ASSERT_NE(0, serverPort());
    }
    void TearDown() override {
        tlDisconnect();
        tlShutdown();
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
        osSetFatalExitHook(nullptr);
    }

    // One frame out and, from the echoing server, back in.
    void echoOneFrame() {
        Message *m = msgNew(5);
        msgSetNoid(m, 10);
        msgSetNumber(m, 33);
        msgAppend(m, "hello", 5);
        ASSERT_EQ(1, msgSend(m));
        for (int i = 0; i < 500 && msgQueueCount(msgIncoming) == 0; i++) {
            msgSendNext();
            Sleep(5);
        }
        ASSERT_EQ(1u, msgQueueCount(msgIncoming));
        Message *back = msgQueuePop(msgIncoming);
        EXPECT_EQ(33, msgGetNumber(back));
        EXPECT_EQ(5u, msgGetLength(back));
        msgDispose(back);
    }
};

// Whether the machine resolves the name at all (a bare root without a hosts
// file does not know "localhost").
bool nameResolves(const char *host) {
    if (osNetStart(nullptr) != 0) return false;
    uint32_t address = 0;
    bool ok = osLookupHost(host, &address) == 0;
    osNetStop();
    return ok;
}

TEST_F(NetWinTest, ConnectsByDottedAddressAndByNameThroughTheDialog) {
    const char *lastHost = "";
    for (const char *host : {"127.0.0.1", "localhost"}) {
        if (std::strcmp(host, "localhost") == 0 && !nameResolves(host)) {
            std::printf(
                "note: this machine does not resolve localhost; the connection by name is not tried\n");
            continue;
        }
        lastHost = host;
        Driver driver;
        driver.start(false);
        tlSetServer(host, (uint32_t)serverPort());
        ASSERT_EQ(0, tlInit());
        ASSERT_EQ(0, tlConnect()) << host;
        driver.finish();
        EXPECT_TRUE(driver.seen.dialog) << host;
        EXPECT_EQ(L"접속 중", driver.seen.state);
        std::wstring wideHost(host, host + std::strlen(host));
        EXPECT_EQ(wideHost, driver.seen.host);
        EXPECT_TRUE(driver.seen.boxes.empty());
        // The dialog closed by itself and the connection carries frames.
        EXPECT_TRUE(driver.seen.closed);
        echoOneFrame();
        EXPECT_TRUE(g_fatal.empty());
        tlDisconnect();
        tlShutdown();
    }
    // The settings are written back at the stop.
    char value[64];
    osGetProfileString(TL_SETTINGS_SECTION, "Server", "", value, sizeof value, TL_SETTINGS_FILE);
    EXPECT_STREQ(lastHost, value);
    osGetProfileString(TL_SETTINGS_SECTION, "Port", "", value, sizeof value, TL_SETTINGS_FILE);
    EXPECT_EQ(std::to_string(serverPort()), value);
}

TEST_F(NetWinTest, CancelDuringTheLookupEndsWithMinusTwo) {
    Driver driver;
    driver.start(true);
    tlSetServer("tess-no-such-host.invalid", (uint32_t)serverPort());
    ASSERT_EQ(0, tlInit());
    EXPECT_EQ(-2, tlConnect());
    driver.finish();
    EXPECT_TRUE(driver.seen.dialog);
    EXPECT_TRUE(driver.seen.closed);
    EXPECT_TRUE(driver.seen.boxes.empty());
    EXPECT_TRUE(g_fatal.empty());
    EXPECT_FALSE(tlSocketState()->created);
    EXPECT_EQ(-2, tlPump());
}

TEST_F(NetWinTest, RefusedConnectionShowsTheErrorBoxThenTheFatalPath) {
    // A port with no listener: bound once, then closed.
    ASSERT_EQ(0, osNetStart(nullptr));
    OsSocket probe = osSocketOpen();
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind((SOCKET)probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    int len = sizeof sa;
    getsockname((SOCKET)probe, reinterpret_cast<sockaddr *>(&sa), &len);
    osSocketClose(probe);
    osNetStop();

    Driver driver;
    driver.start(false);
    tlSetServer("127.0.0.1", ntohs(sa.sin_port));
    ASSERT_EQ(0, tlInit());
    EXPECT_EQ(-2, tlConnect());
    driver.finish();
    ASSERT_EQ(1u, driver.seen.boxes.size());
    EXPECT_EQ(L"A Connection Error Has Occurred|TCP error - Lumora99 서버가 정지되었습니다. - code 10061",
              driver.seen.boxes[0]);
    ASSERT_EQ(1u, g_fatal.size());
    EXPECT_EQ(std::string(TL_NETWORK_ERROR), g_fatal[0]);
}

} // namespace

namespace {

// The main window's part in the resource-server connection: it forwards
// UM_SOCKET to the connection.
LRESULT CALLBACK forwardingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_SOCKET) {
        tcpSocketEvent(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Done {
    bool done = false;
    int status = -1;
};

void fetchDone(void *context, RpcFetch *, int status) {
    Done *d = static_cast<Done *>(context);
    d->done = true;
    d->status = status;
}

TEST(RpcWin, FetchesCompleteThroughWindowNotifications) {
    const char *p = std::getenv("TESS_RESSRV_PORT");
    ASSERT_NE(nullptr, p);
    g_fatal.clear();
    osSetFatalExitHook(recordFatal);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = forwardingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NetTestMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowW(L"NetTestMain", L"", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, main);
    tlSetWindow(main, wc.hInstance);
    ASSERT_EQ(0, osNetStart(nullptr));
    std::string want(100000, '\0');
    for (size_t i = 0; i < want.size(); i++) want[i] = (char)((i * 13 + 5) & 0xFF);
    for (const char *name : {"a.img", "b.img"}) {
        RpcFetch f;
        Done d;
        ASSERT_EQ(0, f.start("127.0.0.1", (uint16_t)std::atoi(p), name, &d, fetchDone));
        DWORD end = GetTickCount() + 10000;
        while (!d.done && GetTickCount() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        ASSERT_TRUE(d.done) << name;
        EXPECT_EQ(RPC_FETCH_OK, d.status) << name;
        ASSERT_EQ(100000u, f.header.size);
        EXPECT_TRUE(want == std::string(reinterpret_cast<char *>(f.data), 100000)) << name;
        f.close();
    }
    EXPECT_TRUE(g_fatal.empty());
    osNetStop();
    tlSetWindow(nullptr, nullptr);
    DestroyWindow(main);
    osSetFatalExitHook(nullptr);
}

} // namespace

namespace {

// The settings dialog, driven as a user would: shown with the current
// server, edited, confirmed.
struct SettingsDriver {
    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        const CWPRETSTRUCT *r = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
        if (code == HC_ACTION && r->message == WM_INITDIALOG && GetDlgItem(r->hwnd, IDC_SERVER_PORT)) {
            shownHost = itemText(r->hwnd, IDC_SERVER_HOST);
            SetDlgItemTextW(r->hwnd, IDC_SERVER_HOST, L"서버.example");
            SetDlgItemTextW(r->hwnd, IDC_SERVER_PORT, L"not a number");
            PostMessageW(r->hwnd, WM_COMMAND, IDOK, 0);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static std::wstring shownHost;
};
std::wstring SettingsDriver::shownHost;

TEST(NetWinSettings, TheSettingsDialogStoresHostAndPort) {
    tlStoreServer("old.host", 8025);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, SettingsDriver::watch, nullptr, GetCurrentThreadId());
    EXPECT_EQ(1, tlServerSettingsDialog());
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(L"old.host", SettingsDriver::shownHost);
    EXPECT_STREQ("서버.example", tlServerHost());
    EXPECT_EQ(0, tlServerPort());
}

} // namespace
