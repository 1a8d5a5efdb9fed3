// Transport throughput: frame reassembly from a byte stream cut at random
// points, and small messages sent through the fragment queue on loopback.
#include "net/socklayer.h"
#include "net/transport.h"
#include "world/msgqueue.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

static void quietFatal(const char *, int) {}

// The bytes "on the socket": an in-memory stream in place of the socket calls.
static std::vector<uint8_t> s_stream;
static size_t s_streamPos = 0;
static long memWaiting(OsSocket) { return (long)(s_stream.size() - s_streamPos); }
static long memRecv(OsSocket, void *buffer, size_t count) {
    size_t n = std::min(count, s_stream.size() - s_streamPos);
    std::memcpy(buffer, s_stream.data() + s_streamPos, n);
    s_streamPos += n;
    return (long)n;
}
static long memSend(OsSocket, const void *, size_t count) { return (long)count; }
static int memPoll(OsSocket, int *readable, int *writable) {
    *readable = s_streamPos < s_stream.size();
    *writable = 1;
    return 0;
}
static int memWait(OsSocket, int, uint32_t) { return 1; }
static int memError(void) { return 0; }
static const TlSocketIo s_memIo = {memWaiting, memRecv, memSend, memPoll, memWait, memError};

// 100-byte frames (8-byte header, 92 payload bytes) read back through
// tlDoRcv with a random count "waiting" each step (the stream cut at random
// points), each completed frame cut into a message by blockSplitMessages and
// disposed.
static void BM_FrameReassembly(benchmark::State &state) {
    osSetFatalExitHook(quietFatal);
    msgClientQueuesInit();
    msgQueuesInit();
    tlSetSocketIo(&s_memIo);
    const int frames = 1000;
    s_stream.assign(frames * 100, 0);
    for (int i = 0; i < frames; i++) {
        uint8_t *f = &s_stream[i * 100];
        f[0] = 0, f[1] = 20, f[2] = 0, f[3] = 7, f[4] = 0, f[5] = 0, f[6] = 0, f[7] = 92;
        std::memset(f + 8, i & 0xFF, 92);
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<long> cut(1, 300);
    for (auto _ : state) {
        s_streamPos = 0;
        int got = 0;
        while (got < frames) {
            uint8_t *frame = nullptr;
            long n = tlDoRcv(cut(random), &frame);
            if (n > 0) {
                blockSplitMessages(frame, (uint32_t)n);
                msgDispose(msgQueuePop(msgIncoming));
                got++;
            } else if (n < 0) {
                state.SkipWithError("read failed");
                break;
            }
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s_stream.size());
    tlSetSocketIo(nullptr);
    tlReset();
    msgQueuesFree();
}
BENCHMARK(BM_FrameReassembly);

// A connected transport whose loopback peer reads and drops everything.
struct LoopbackPeer {
    int listener = -1;
    std::thread drain;

    void start() {
        osSetFatalExitHook(quietFatal);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
        listen(listener, 1);
        drain = std::thread([this] {
            int c = accept(listener, nullptr, nullptr);
            char buf[65536];
            while (read(c, buf, sizeof buf) > 0) {}
            close(c);
        });
        // The stop writes the server settings: keep them out of the tree.
        osSetProfileDir("/tmp");
        msgClientQueuesInit();
        msgQueuesInit();
        tlInstall();
        tlSetServer("127.0.0.1", ntohs(sa.sin_port));
        tlInit();
        tlConnect();
    }

    void stop() {
        tlDisconnect();
        tlShutdown();
        drain.join();
        close(listener);
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
    }
};

static Message *smallMessage(void) {
    Message *m = msgNew(16);
    msgSetNoid(m, 20);
    msgSetNumber(m, 71);
    msgAppend(m, "0123456789abcdef", 16);
    return m;
}

// 10,000 small messages queued with msgSend, then idle passes of the send
// path (msgSendNext, which moves one message a pass to the fragment queue)
// until all are out.
static void BM_SendQueuedSmallMessages(benchmark::State &state) {
    LoopbackPeer peer;
    peer.start();
    const int count = 10000;
    for (auto _ : state) {
        for (int i = 0; i < count; i++) msgSend(smallMessage());
        while (msgOutputPending()) msgSendNext();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
    peer.stop();
}
BENCHMARK(BM_SendQueuedSmallMessages)->Unit(benchmark::kMillisecond);

// 10,000 small messages in wire form queued straight on the fragment queue,
// then transport passes until all are out: what a pass does with fragments
// waiting together (msgSendNext hands the transport one a pass).
static void BM_SendQueuedFragments(benchmark::State &state) {
    LoopbackPeer peer;
    peer.start();
    const int count = 10000;
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            Message *m = smallMessage();
            msgSetWireOrder(m, 1);
            tlQueueFragment(msgGetBuffer(m), (uint16_t)msgGetWireSize(m), m);
        }
        while (tlOutputPending()) tlPump();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
    peer.stop();
}
BENCHMARK(BM_SendQueuedFragments)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
