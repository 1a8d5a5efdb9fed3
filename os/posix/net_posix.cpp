// POSIX side of the socket seam: BSD sockets with WinSock error numbers, and
// a poll loop standing in for the window notifications of WSAAsyncSelect.
#include "os/os.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Turns the seam's socket calls into BSD calls; a failing system call goes through fail(), which
// stores the translated errno for osNetLastError and gives -1. Success does not clear the code, so
// it means something only right after a failure. Notifications are one-shot: osSocketNotifyRead
// enters a socket in a small table, and osNetPollNotifications polls that table, removes each
// ready socket and calls the event procedure. The error code is kept per thread, while the table
// and the procedure are shared by the whole process.
static thread_local int s_lastError = 0;

// errno values and the WinSock numbers that mean the same.
static const struct {
    int posix;
    int winsock;
} s_errors[] = {
    {EINTR, 10004},        {EBADF, 10009},        {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},       {EAGAIN, 10035},          {EINPROGRESS, 10035},
    {EALREADY, 10037},     {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},        {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},        {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
};

// EAGAIN and EINPROGRESS both give 10035, so an empty socket and a connect still under way look
// alike, as in WinSock. An errno missing from the table becomes 10022, the code of EINVAL.
static int winsockCode(int err) {
    for (const auto &e : s_errors)
        if (e.posix == err) return e.winsock;
    return err == 0 ? 0 : 10022;
}

// Call it directly after the failing call, before another library call can change errno.
static int fail(void) {
    s_lastError = winsockCode(errno);
    return -1;
}

int osNetStart(uint16_t *offered) {
    // Writes to a socket the peer has closed must fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    if (offered) *offered = 0x0101;
    return 0;
}

int osNetStop(void) { return 0; }

int osNetLastError(void) { return s_lastError; }

// --- notifications -------------------------------------------------------------

// Sockets that asked for one notification; few are ever open at once.
#define NOTIFY_SLOTS 8
static OsSocket s_notify[NOTIFY_SLOTS] = {OS_INVALID_SOCKET, OS_INVALID_SOCKET, OS_INVALID_SOCKET,
                                          OS_INVALID_SOCKET, OS_INVALID_SOCKET, OS_INVALID_SOCKET,
                                          OS_INVALID_SOCKET, OS_INVALID_SOCKET};
static OsSocketEventProc s_eventProc = nullptr;

// The search goes on past the first free slot because the socket may sit in a later one. With
// slots {-1, 5, ...} and s = 5, slot 0 is noted as free, then slot 1 matches and nothing is added;
// stopping early would enter 5 twice.
int osSocketNotifyRead(OsSocket s) {
    int freeSlot = -1;
    for (int i = 0; i < NOTIFY_SLOTS; i++) {
        if (s_notify[i] == s) return 0;
        if (s_notify[i] == OS_INVALID_SOCKET && freeSlot < 0) freeSlot = i;
    }
    if (freeSlot < 0) {
        s_lastError = 10055;
        return -1;
    }
    s_notify[freeSlot] = s;
    return 0;
}

int osSocketNotifyOff(OsSocket s) {
    for (auto &slot : s_notify)
        if (slot == s) slot = OS_INVALID_SOCKET;
    return 0;
}

void osNetSetNotifyWindow(void *) {}

void osNetSetEventProc(OsSocketEventProc proc) { s_eventProc = proc; }

// Polls a copy of the table, so a socket that the event procedure registers during delivery is
// first looked at in the next call.
int osNetPollNotifications(uint32_t timeoutMs) {
    struct pollfd fds[NOTIFY_SLOTS];
    int count = 0;
    for (OsSocket s : s_notify) {
        if (s == OS_INVALID_SOCKET) continue;
        fds[count].fd = (int)s;
        fds[count].events = POLLIN;
        fds[count].revents = 0;
        count++;
    }
    if (count == 0) {
        // With nothing to watch, poll without descriptors just sleeps, so a caller's loop still
        // waits its time instead of spinning.
        if (timeoutMs) poll(nullptr, 0, (int)timeoutMs);
        return 0;
    }
    if (poll(fds, (nfds_t)count, (int)timeoutMs) <= 0) return 0;
    int delivered = 0;
    for (int i = 0; i < count; i++) {
        if (!fds[i].revents) continue;
        OsSocket s = fds[i].fd;
        // One notification per request, as the window messages come.
        osSocketNotifyOff(s);
        // A close by the peer also arrives as a read event; the receive that follows returns 0 and
        // tells the two apart.
        uint32_t word = OS_NOTIFY_READ;
        if (fds[i].revents & (POLLERR | POLLNVAL)) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt((int)s, SOL_SOCKET, SO_ERROR, &err, &len);
            // SO_ERROR may hold nothing, and the query fails on an invalid descriptor; err is then
            // 0 and a reset is reported. That is 10054 (0x2746), which makes the word 0x27460001.
            word |= (uint32_t)(winsockCode(err ? err : ECONNRESET) & 0xFFFF) << 16;
        }
        // The slot is already free here, so the procedure can ask for the next notification
        // itself; freeing it after the call would wipe that request.
        if (s_eventProc) s_eventProc(s, word);
        delivered++;
    }
    return delivered;
}

// --- calls -----------------------------------------------------------------------

OsSocket osSocketOpen(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        fail();
        return OS_INVALID_SOCKET;
    }
    return fd;
}

// The table entry goes first because the system reuses descriptor numbers: a stale entry would
// watch whatever is opened next under the same number.
int osSocketClose(OsSocket s) {
    osSocketNotifyOff(s);
    return close((int)s) == 0 ? 0 : fail();
}

int osParseDotted(const char *text, uint32_t *address) {
    struct in_addr a;
    if (!text || inet_pton(AF_INET, text, &a) != 1) return 0;
    if (address) *address = a.s_addr;
    return 1;
}

int osLookupHost(const char *name, uint32_t *address) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    if (!name || getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) {
        // getaddrinfo returns its own codes and need not set errno, so fail() would not fit here.
        s_lastError = OS_EHOSTNOTFOUND;
        return -1;
    }
    *address = reinterpret_cast<struct sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return 0;
}

int osSocketConnect(OsSocket s, uint32_t address, uint16_t port) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // Only the port is converted; the address comes in network byte order already.
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    if (connect((int)s, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0) {
        int one = 1;
        // Small sends then leave at once instead of being held back to be joined with later ones.
        // The result is ignored, as the connection works without the option.
        setsockopt((int)s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return 0;
    }
    return fail();
}

int osSocketSetNonBlocking(OsSocket s, int on) {
    int flags = fcntl((int)s, F_GETFL, 0);
    if (flags < 0) return fail();
    // Changes the one bit and keeps the descriptor's other flags.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl((int)s, F_SETFL, flags) == 0 ? 0 : fail();
}

long osSocketBytesWaiting(OsSocket s) {
    int n = 0;
    if (ioctl((int)s, FIONREAD, &n) != 0) return fail();
    return n;
}

long osSocketRecv(OsSocket s, void *buffer, size_t count) {
    ssize_t n = recv((int)s, buffer, count, 0);
    return n >= 0 ? (long)n : fail();
}

long osSocketSend(OsSocket s, const void *bytes, size_t count) {
    // The flag suppresses SIGPIPE for this call, so a broken connection shows up as EPIPE,
    // reported as 10054 like a reset. The count returned may be less than asked for.
    ssize_t n = send((int)s, bytes, count, MSG_NOSIGNAL);
    return n >= 0 ? (long)n : fail();
}

int osSocketWait(OsSocket s, int writable, uint32_t timeoutMs) {
    struct pollfd fd;
    fd.fd = (int)s;
    fd.events = writable ? POLLOUT : POLLIN;
    fd.revents = 0;
    int n = poll(&fd, 1, (int)timeoutMs);
    if (n < 0) return fail();
    if (n == 0) return 0;
    // poll does not fail for a bad descriptor but flags it, leaving errno unset, so the code is
    // stored by hand. Errors and hang-ups count as ready; the next send or receive reports them.
    if (fd.revents & POLLNVAL) {
        s_lastError = 10038;
        return -1;
    }
    return 1;
}

int osSocketPoll(OsSocket s, int *readable, int *writable) {
    struct pollfd fd;
    fd.fd = (int)s;
    fd.events = POLLIN | POLLOUT;
    fd.revents = 0;
    *readable = *writable = 0;
    // A result of 0 needs no case of its own: revents stays 0 and both flags come out 0.
    int n = poll(&fd, 1, 0);
    if (n < 0) return fail();
    if (fd.revents & POLLNVAL) {
        s_lastError = 10038;
        return -1;
    }
    *readable = (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    *writable = (fd.revents & POLLOUT) != 0;
    return 0;
}

// There is no waitable here, so the reset and close below have nothing to act on.
void *osSocketWakeOpen(OsSocket) { return nullptr; }

void osSocketWakeReset(OsSocket, void *) {}

void osSocketWakeClose(OsSocket, void *) {}
