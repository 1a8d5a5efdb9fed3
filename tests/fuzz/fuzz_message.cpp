// Message records from received bytes: msgFromWire and the cutting of a
// received block into messages.
#include "world/message.h"
#include "world/msgqueue.h"
#include "support/queue.h"
#include "world/cutesi.h"
#include "world/structcodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    Message *m = msgFromWire(data, (uint32_t)size);
    if (m) {
        uint32_t content = msgContentLength(m);
        uint8_t buffer[16];
        uint32_t word = 0;
        for (uint32_t at = 0; at < content + 8; at += 3) {
            msgRead(m, at, 5, buffer);
            msgReadLong(m, at, &word);
        }
        (void)msgGetNoid(m);
        (void)msgGetNumber(m);
        Message *c = msgCopy(m);
        if (c) msgFree(c);
        msgFree(m);
    }
    // The rest as a sequence of received blocks (the first byte says into
    // how many pieces): frames cut across blocks become multi-part messages.
    msgQueuesFree();
    msgClientQueuesInit();
    msgQueuesInit();
    size_t pieces = size ? data[0] % 5 + 1 : 1;
    size_t at = size ? 1 : 0;
    for (size_t p = 0; p < pieces; p++) {
        size_t left = size - at;
        size_t take = p + 1 == pieces ? left : left / (pieces - p);
        if (take == 0) continue;
        uint8_t *block = static_cast<uint8_t *>(std::malloc(take));
        std::memcpy(block, data + at, take);
        at += take;
        blockSplitMessages(block, (uint32_t)take);
    }
    // Every message taken off the list is read and decoded, across the
    // parts of multi-part ones, as the dispatcher would.
    static CUTESI *layout = cutesiCompile("b u2 kind; b s text; b u1 n; b i4 values, n; b c rest, 9;;");
    while (Message *in = msgQueuePop(msgIncoming)) {
        uint32_t content = msgContentLength(in);
        uint8_t buffer[8];
        for (uint32_t off = 0; off < content; off += 7) msgRead(in, off, 8, buffer);
        if (!(msgGetFlags(in) & MSG_INCOMPLETE)) {
            uint8_t *structure = nullptr;
            uint32_t structureSize = 0;
            if (unpack_message(layout, in, &structure, &structureSize) == 0)
                structFree(nullptr, layout, structure, structureSize, true);
        }
        msgDispose(in);
    }
    msgQueuesFree();
    msgClientQueuesInit();
    msgQueuesInit();
    return 0;
}
