/*
 * Checks messages from their bytes up to the queues that carry them. The first tests build single
 * messages by hand and cover growth, bounded reads, byte order, borrowing from received bytes,
 * multi-part content and copying. The Blocks tests then feed whole received blocks through
 * blockSplitMessages, pop the results from msgIncoming and watch msgBlockQueue to see how long a
 * block lives. A block must outlast the messages that point into it, so those tests dispose
 * messages in a chosen order and count blocks after each step. File writes and thread variable
 * names close the set.
 */
#include "world/message.h"
#include "world/msgqueue.h"

#include "support/bytes.h"
#include "support/file.h"
#include "support/registry.h"

#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Its address differs between runs (address randomisation) and names
// private temporary directories.
int s_unique;

using Bytes = std::vector<uint8_t>;

// Builds a frame as it arrives: noid, number and payload length, all big-endian, then the payload.
// The length leaves out the 8 header bytes, so a 4-byte payload gives a 12-byte frame that says 4.
Bytes frame(uint16_t noid, uint16_t number, const Bytes &payload) {
    Bytes f(8 + payload.size());
    storeU16BE(f.data(), noid);
    storeU16BE(f.data() + 2, number);
    storeU32BE(f.data() + 4, (uint32_t)payload.size());
    std::copy(payload.begin(), payload.end(), f.begin() + 8);
    return f;
}

// The copy must come from malloc, since blockSplitMessages keeps the block and it is released
// along with the messages that use it. A caller that passes the copy to msgFromWire instead still
// has to free it.
uint8_t *mallocCopy(const Bytes &b) {
    uint8_t *p = static_cast<uint8_t *>(std::malloc(b.size()));
    std::memcpy(p, b.data(), b.size());
    return p;
}

// Sized by msgContentLength, not msgGetLength: the header's length can promise more than arrived,
// and for a multi-part message it covers the part table and not the content.
Bytes readAll(const Message *m) {
    Bytes out(msgContentLength(m));
    if (!out.empty()) {
        EXPECT_EQ(msgRead(m, 0, (uint32_t)out.size(), out.data()), 1);
    }
    return out;
}

// A secret message grows by a copy (the old block is wiped before it is
// freed) instead of realloc: both ways keep the header and the bytes.
TEST(Message, AppendGrowsTheCapacityAndZeroFillsTheRest) {
    for (uint16_t flags : {uint16_t(0), uint16_t(MSG_SECRET)}) {
        SCOPED_TRACE(flags);
        // Room for 4 bytes: "abc" fits, and the ten digits that follow force the buffer to grow.
        Message *m = msgNew(4);
        ASSERT_NE(m, nullptr);
        msgSetFlags(m, flags);
        msgSetNoid(m, 10);
        msgSetNumber(m, 11);
        EXPECT_EQ(msgGetLength(m), 0u);
        EXPECT_EQ(msgAppend(m, "abc", 3), 1);
        const char ten[] = "0123456789";
        EXPECT_EQ(msgAppend(m, ten, 10), 1);
        // The new capacity is the old length, 8 spare bytes and the appended size, which makes 21.
        // Bytes 13 to 20 are the spare ones and must read as zero.
        EXPECT_EQ(m->capacity, 3u + 8u + 10u);
        EXPECT_EQ(msgGetLength(m), 13u);
        EXPECT_EQ(msgGetNoid(m), 10u);
        EXPECT_EQ(msgGetNumber(m), 11u);
        for (uint32_t i = 13; i < 21; ++i) EXPECT_EQ(m->data[i], 0) << i;
        EXPECT_EQ(std::string((char *)m->data, 13), "abc0123456789");
        // An append of no bytes, or from a null source, is refused with 0 and not treated as a
        // harmless success.
        EXPECT_EQ(msgAppend(m, ten, 0), 0);
        EXPECT_EQ(msgAppend(m, nullptr, 3), 0);
        msgFree(m);
    }
}

TEST(Message, ReadsAreBoundedByTheContent) {
    Message *m = msgNew(8);
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    msgAppend(m, bytes, 4);
    uint8_t out[4];
    uint16_t s = 0;
    uint32_t l = 0;
    // Numbers are read big-endian from any offset, odd ones included: bytes 1 and 2 give 0x3456.
    EXPECT_EQ(msgReadShort(m, 1, &s), 1);
    EXPECT_EQ(s, 0x3456);
    EXPECT_EQ(msgReadLong(m, 0, &l), 1);
    EXPECT_EQ(l, 0x12345678u);
    EXPECT_EQ(msgRead(m, 4, 0, out), 0); // offset equal to the length
    EXPECT_EQ(msgRead(m, 3, 2, out), 0);
    // Even from offset 0 the largest 32-bit size must fail the bounds check, or the copy would run
    // far past the 4-byte buffer.
    EXPECT_EQ(msgRead(m, 0, 0xFFFFFFFFu, out), 0);
    // Four bytes from offset 1 would end at 5, one past the content.
    EXPECT_EQ(msgReadLong(m, 1, &l), 0);
    msgFree(m);
}

// Callers may pass null without checking: identifiers come back as 0xFFFF, lengths and flags as 0,
// and freeing or disposing null does nothing.
TEST(Message, MissingMessagesGiveNeutralValues) {
    EXPECT_EQ(msgGetNoid(nullptr), 0xFFFF);
    EXPECT_EQ(msgGetNumber(nullptr), 0xFFFF);
    EXPECT_EQ(msgGetLength(nullptr), 0u);
    EXPECT_EQ(msgGetFlags(nullptr), 0u);
    EXPECT_EQ(msgSetNoid(nullptr, 1), 0);
    EXPECT_EQ(msgContentLength(nullptr), 0u);
    EXPECT_EQ(msgCopy(nullptr), nullptr);
    msgFree(nullptr);
    msgDispose(nullptr);
}

TEST(Message, WireOrderConvertsTheHeaderOnce) {
    Message *m = msgNew(0);
    msgSetNoid(m, 0x0102);
    msgSetNumber(m, 0x0304);
    msgAppend(m, "xy", 2);
    EXPECT_EQ(msgSetWireOrder(m, 1), 1);
    // Asking for the order the message already has returns 0 and changes nothing; a second swap
    // would put the header back in host order.
    EXPECT_EQ(msgSetWireOrder(m, 1), 0);
    EXPECT_EQ(Bytes(m->buffer, m->buffer + 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 2}));
    EXPECT_EQ(msgGetNoid(m), 0x0102); // getters convert
    EXPECT_EQ(msgGetNumber(m), 0x0304);
    EXPECT_EQ(msgGetWireSize(m), 10u);
    // The setter honours the current order too, so the high byte 0x0A lands first in the buffer.
    msgSetNumber(m, 0x0A0B);
    EXPECT_EQ(m->buffer[2], 0x0A);
    EXPECT_EQ(msgSetWireOrder(m, 0), 1);
    // Read straight from the header and not through the getter, which would give the right number
    // in either order.
    EXPECT_EQ(m->header->number, 0x0A0B);
    msgFree(m);
}

TEST(Message, FromWireBorrowsAlignedBytesAndCopiesOthers) {
    Bytes f = frame(5, 300, {9, 8, 7, 6});
    // The alignment is forced so that the start of the array can be borrowed and the address one
    // byte further on cannot.
    alignas(8) uint8_t space[32] = {};
    std::memcpy(space, f.data(), f.size());
    Message *borrowed = msgFromWire(space, (uint32_t)f.size());
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(borrowed->flags, MSG_FROMWIRE | MSG_BORROWED);
    EXPECT_EQ(borrowed->buffer, space);
    EXPECT_EQ(msgGetNoid(borrowed), 5);
    EXPECT_EQ(msgGetNumber(borrowed), 300);
    // A borrowed message frees only itself. Its bytes are on the stack here, so handing them to
    // free would be an error.
    msgFree(borrowed); // the bytes are not ours

    std::memcpy(space + 1, f.data(), f.size());
    Message *copied = msgFromWire(space + 1, (uint32_t)f.size());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->flags, MSG_FROMWIRE);
    EXPECT_NE(copied->buffer, space + 1);
    EXPECT_EQ(readAll(copied), (Bytes{9, 8, 7, 6}));
    msgFree(copied);
}

TEST(Message, FromWireNeverReadsBeyondWhatArrived) {
    Bytes f = frame(1, 2, Bytes(100, 0x55));
    alignas(8) uint8_t space[128];
    std::memcpy(space + 1, f.data(), f.size());
    // Of the 20 bytes given, 8 are the header, which leaves 12 to read however much the header
    // claims. Reads are checked against those 12, while msgGetLength still reports 100.
    Message *m = msgFromWire(space + 1, 20); // header says 100, 12 arrived
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(msgGetLength(m), 100u);
    EXPECT_EQ(msgContentLength(m), 12u);
    uint8_t out[16];
    EXPECT_EQ(msgRead(m, 0, 12, out), 1);
    EXPECT_EQ(msgRead(m, 0, 13, out), 0);
    msgFree(m);
    // Seven bytes cannot hold a header, so no message is made.
    EXPECT_EQ(msgFromWire(space, 7), nullptr);
    Bytes huge = frame(1, 2, {});
    // In 32 bits the sum would come to 1 and look smaller than the 8 bytes that arrived, so the
    // length has to be rejected before it is used.
    storeU32BE(huge.data() + 4, 0xFFFFFFF9u); // 8 + length would wrap
    EXPECT_EQ(msgFromWire(huge.data(), 8), nullptr);
}

TEST(Message, MultiPartReadsRunAcrossParts) {
    // Room for one part to begin with, and 9 content bytes expected in total.
    Message *m = msgNewComplex(1, 9);
    ASSERT_NE(m, nullptr);
    const uint8_t a[] = {1, 2, 3}, c[] = {7, 8, 9};
    msgComplexAddPart(m, a, 3, 0);
    msgComplexAddPart(m, nullptr, 3, 0); // no bytes: its length still counts
    msgComplexAddCopy(m, c, 3);          // grows the table past its first room
    EXPECT_EQ(msgComplexPartCount(m), 3u);
    EXPECT_EQ(msgComplexSum(m), 9u);
    EXPECT_EQ(msgComplexExpected(m), 9u);
    EXPECT_EQ(msgContentLength(m), 9u);
    // The header's length describes the part table: 12 fixed bytes and one MessagePart for each of
    // the three parts.
    EXPECT_EQ(msgGetLength(m), 12u + 3u * (uint32_t)sizeof(MessagePart));
    uint8_t out[5] = {};
    // Starts at the last byte of the first part, crosses the part without bytes, which reads as
    // three zeros, and ends on the first byte of the third.
    EXPECT_EQ(msgRead(m, 2, 5, out), 1);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{3, 0, 0, 0, 7}));
    EXPECT_EQ(msgRead(m, 8, 1, out), 1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(msgRead(m, 9, 1, out), 0);
    Message *plain = msgNew(1);
    // A message that was not made as multi-part takes no parts.
    EXPECT_EQ(msgComplexAddPart(plain, a, 1, 0), 0);
    msgFree(plain);
    msgDispose(m); // frees the owned copy (the sanitizer build checks)
}

TEST(Message, CopyOwnsEverythingAndIsInHostOrder) {
    Bytes f = frame(7, 40, {1, 2, 3});
    uint8_t *bytes = mallocCopy(f);
    Message *wire = msgFromWire(bytes, (uint32_t)f.size());
    Message *copy = msgCopy(wire);
    ASSERT_NE(copy, nullptr);
    // The copy has its own buffer in host order, so neither wire flag may carry over and it stays
    // usable once the source bytes are gone.
    EXPECT_EQ(copy->flags & (MSG_FROMWIRE | MSG_BORROWED), 0);
    EXPECT_EQ(copy->header->noid, 7); // host order now
    EXPECT_EQ(copy->header->number, 40);
    EXPECT_EQ(readAll(copy), (Bytes{1, 2, 3}));
    msgFree(wire);
    std::free(bytes);
    msgFree(copy);

    Message *complex = msgNewComplex(2, 4);
    msgComplexAddCopy(complex, (const uint8_t *)"ab", 2);
    msgComplexAddCopy(complex, (const uint8_t *)"cd", 2);
    Message *twin = msgCopy(complex);
    ASSERT_NE(twin, nullptr);
    MessagePart p1, p2;
    msgComplexGetPart(complex, 0, &p1);
    msgComplexGetPart(twin, 0, &p2);
    EXPECT_NE(p1.bytes, p2.bytes); // each frees its own
    EXPECT_EQ(readAll(twin), (Bytes{'a', 'b', 'c', 'd'}));
    // Disposing both frees each one's part bytes; a shared pointer would be freed twice here.
    msgDispose(complex);
    msgDispose(twin);
}

// Counts the hook calls. The address of g_desc also serves as the descriptor handle that the fake
// gives out.
struct FakeDescriptors {
    int copies = 0, frees = 0, gets = 0, puts = 0;
};
FakeDescriptors g_desc;

TEST(Message, CookedMessagesGoThroughTheirDescriptor) {
    g_desc = FakeDescriptors();
    MsgStructHooks *h = msgStructHooks();
    *h = MsgStructHooks();
    // The call is counted before the number is looked at, so a lookup that finds nothing still
    // shows in gets.
    h->getDescriptor = [](uint16_t number) -> void * {
        g_desc.gets++;
        return number == 1203 ? &g_desc : nullptr;
    };
    h->putDescriptor = [](void *) { g_desc.puts++; };
    // Copies the full capacity, so the destination must be at least as large as the source; the
    // test checks that the two capacities agree.
    h->copyStruct = [](void *, const Message *src, Message *dst) {
        g_desc.copies++;
        std::memcpy(dst->data, src->data, src->capacity);
        return 1;
    };
    h->freeStruct = [](void *, Message *) { g_desc.frees++; };

    Message *m = msgNew(16);
    msgSetNumber(m, 1203);
    msgAppend(m, "cooked", 6);
    // Set only after the append, so the bytes go in while this is still a plain message. From here
    // on copying and freeing go through the hooks.
    m->flags |= MSG_COOKED;
    Message *copy = msgCopy(m);
    EXPECT_EQ(g_desc.copies, 1);
    EXPECT_EQ(msgGetLength(copy), copy->capacity); // a cooked copy's length is its capacity
    EXPECT_EQ(copy->capacity, m->capacity);
    msgFree(copy);
    msgFree(m);
    // The original and its copy each have their structure freed once, and every descriptor that
    // was fetched is put back.
    EXPECT_EQ(g_desc.frees, 2);
    EXPECT_EQ(g_desc.gets, g_desc.puts);

    Message *local = msgNew(4);
    msgSetNumber(local, 0xF002); // client-local numbers have no descriptor
    local->flags |= MSG_COOKED;
    int gets = g_desc.gets;
    msgFree(local);
    // The descriptor is not even asked for: the count stays where it was before the free.
    EXPECT_EQ(g_desc.gets, gets);
    *h = MsgStructHooks();
}

// Freeing must also drop the id, or a later lookup would return a pointer to freed memory.
TEST(Message, FreedMessagesLeaveTheRegistry) {
    Message *m = msgNew(1);
    uint32_t id = regAdd(m, MSG_KIND);
    EXPECT_EQ(regLookup(id, MSG_KIND), m);
    msgFree(m);
    EXPECT_EQ(regLookup(id, MSG_KIND), nullptr);
}

TEST(MessageQueue, AppendPopPeekTake) {
    Queue *q = msgQueueNew();
    Message *ms[3];
    for (int i = 0; i < 3; ++i) {
        ms[i] = msgNew(0);
        msgSetNumber(ms[i], (uint16_t)(10 + i));
        EXPECT_EQ(msgQueueAppend(q, ms[i]), 1);
    }
    EXPECT_EQ(msgQueueAppend(nullptr, ms[0]), 0);
    EXPECT_EQ(msgQueuePeek(q), ms[0]);
    // Takes the first message the predicate accepts out of the queue, here the last of three.
    // Order among the others is kept, so the pop below still gives the first.
    Message *taken = msgQueueTake(
        q, [](Message *m, void *) { return (int)(msgGetNumber(m) == 12); }, nullptr);
    EXPECT_EQ(taken, ms[2]);
    EXPECT_EQ(msgQueueTake(
                  q, [](Message *, void *) { return 0; }, nullptr),
              nullptr);
    EXPECT_EQ(msgQueuePop(q), ms[0]);
    EXPECT_EQ(msgQueueCount(q), 1u);
    msgQueueDestroy(q); // nodes only
    // One message was still queued when the queue went away. Destroying the queue leaves messages
    // alone, so all three are freed here exactly once.
    for (Message *m : ms) msgFree(m);
    Queue *empty = msgQueueNew();
    EXPECT_EQ(msgQueuePop(empty), nullptr);
    EXPECT_EQ(msgQueuePeek(empty), nullptr);
    msgQueueDestroy(empty);
}

// The queues are global, so each test frees what an earlier one left and builds them anew before
// it starts.
class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        msgQueuesFree();
        msgClientQueuesInit();
        msgQueuesInit();
    }
    void TearDown() override { msgQueuesFree(); }
    // A missing block queue counts as empty, so the tests can ask at any point.
    static uint32_t blockCount() { return msgBlockQueue ? msgBlockQueue->count : 0; }
};

// Each frame is 12 bytes long, so the second starts at offset 12, which is aligned well enough to
// be borrowed like the first.
TEST_F(Blocks, TwoFramesInOneBlockBorrowItUntilBothAreDisposed) {
    Bytes block = frame(3, 101, {1, 2, 3, 4});
    Bytes second = frame(4, 102, {5, 6, 7, 8});
    block.insert(block.end(), second.begin(), second.end());
    blockSplitMessages(mallocCopy(block), (uint32_t)block.size());
    ASSERT_EQ(msgQueueCount(msgIncoming), 2u);
    EXPECT_EQ(blockCount(), 1u);
    Message *a = msgQueuePop(msgIncoming);
    Message *b = msgQueuePop(msgIncoming);
    EXPECT_TRUE(a->flags & MSG_BORROWED);
    EXPECT_TRUE(b->flags & MSG_BORROWED);
    EXPECT_EQ(msgGetNumber(b), 102);
    EXPECT_EQ(readAll(b), (Bytes{5, 6, 7, 8}));
    // The cast relies on the queue's head pointer also being the address of the block. Two
    // borrowing messages make two references.
    EXPECT_EQ(msgBlockQueue->head ? reinterpret_cast<MessageBlock *>(msgBlockQueue->head)->refs : 0u, 2u);
    msgDispose(a);
    EXPECT_EQ(blockCount(), 1u);
    msgDispose(b);
    EXPECT_EQ(blockCount(), 0u);
}

TEST_F(Blocks, UnalignedFramesAreCopiedAndAnUnusedBlockIsFreed) {
    Bytes block = frame(3, 1, {1}); // 9 bytes: the next frame is unaligned
    Bytes second = frame(4, 2, {2, 3});
    block.insert(block.end(), second.begin(), second.end());
    blockSplitMessages(mallocCopy(block), (uint32_t)block.size());
    ASSERT_EQ(msgQueueCount(msgIncoming), 2u);
    Message *a = msgQueuePop(msgIncoming);
    Message *b = msgQueuePop(msgIncoming);
    EXPECT_FALSE(b->flags & MSG_BORROWED);
    msgDispose(a);
    // The second message has its own bytes, so disposing the first releases the block and the
    // second can still be read afterwards.
    EXPECT_EQ(blockCount(), 0u);
    EXPECT_EQ(readAll(b), (Bytes{2, 3}));
    msgDispose(b);
}

TEST_F(Blocks, AFrameCutAtTheBlockEndIsCompletedFromTheNextBlock) {
    Bytes payload;
    for (int i = 0; i < 40; ++i) payload.push_back((uint8_t)i);
    Bytes f = frame(9, 4103, payload);
    // The frame is 48 bytes long. The first block carries the header and 12 payload bytes, and the
    // second the remaining 28 with no header of their own.
    Bytes first(f.begin(), f.begin() + 20), rest(f.begin() + 20, f.end());
    blockSplitMessages(mallocCopy(first), (uint32_t)first.size());
    ASSERT_EQ(msgQueueCount(msgIncoming), 1u);
    Message *placeholder = msgQueuePop(msgIncoming);
    // A cut frame still queues a message at once, marked incomplete; the real one is kept in
    // msgPending until its bytes are all there.
    EXPECT_TRUE(placeholder->flags & MSG_INCOMPLETE);
    EXPECT_TRUE(placeholder->flags & MSG_COMPLEX);
    msgDispose(placeholder); // the dispatcher drops these
    ASSERT_NE(msgPending, nullptr);
    EXPECT_EQ(blockCount(), 1u); // still needed by the pending message

    blockSplitMessages(mallocCopy(rest), (uint32_t)rest.size());
    EXPECT_EQ(msgPending, nullptr);
    ASSERT_EQ(msgQueueCount(msgIncoming), 1u);
    Message *m = msgQueuePop(msgIncoming);
    EXPECT_FALSE(m->flags & MSG_INCOMPLETE);
    EXPECT_EQ(msgGetNoid(m), 9);
    EXPECT_EQ(msgGetNumber(m), 4103);
    EXPECT_EQ(readAll(m), payload);
    // The finished message has parts in both blocks, so both stay until it is disposed.
    EXPECT_EQ(blockCount(), 2u);
    msgDispose(m);
    EXPECT_EQ(blockCount(), 0u);
}

TEST_F(Blocks, AFrameCutAfterAWholeOneKeepsTheSharedBlockWhenTheWholeOneIsDisposed) {
    Bytes block = frame(3, 101, {1, 2, 3, 4});
    Bytes f = frame(9, 4103, {10, 11, 12, 13, 14, 15, 16, 17});
    // The cut falls after the header and 4 payload bytes, so the first block holds 12 bytes of
    // each frame and the last 4 payload bytes come separately.
    Bytes rest(f.begin() + 12, f.end());
    block.insert(block.end(), f.begin(), f.begin() + 12);
    blockSplitMessages(mallocCopy(block), (uint32_t)block.size());
    ASSERT_EQ(msgQueueCount(msgIncoming), 2u);
    msgDispose(msgQueuePop(msgIncoming)); // the whole frame, dispatched
    msgDispose(msgQueuePop(msgIncoming)); // the placeholder, dropped
    // Neither disposal may take the block along: the pending message holds its own reference to
    // it.
    EXPECT_EQ(blockCount(), 1u);          // the cut frame's first part lies in it

    blockSplitMessages(mallocCopy(rest), (uint32_t)rest.size());
    ASSERT_EQ(msgQueueCount(msgIncoming), 1u);
    Message *m = msgQueuePop(msgIncoming);
    EXPECT_EQ(readAll(m), (Bytes{10, 11, 12, 13, 14, 15, 16, 17}));
    msgDispose(m);
    EXPECT_EQ(blockCount(), 0u);
}

TEST_F(Blocks, ACutHeaderIsDroppedWithoutReadingPastTheBlock) {
    Bytes block = frame(1, 1, {1, 2, 3, 4});
    block.push_back(0); // three stray bytes: less than a header
    block.push_back(0);
    block.push_back(0);
    blockSplitMessages(mallocCopy(block), (uint32_t)block.size());
    // The block is 15 bytes long and the 3 left after the whole frame cannot hold a header, so
    // they yield no message and keep no hold on the block.
    EXPECT_EQ(msgQueueCount(msgIncoming), 1u);
    Message *m = msgQueuePop(msgIncoming);
    msgDispose(m);
    EXPECT_EQ(blockCount(), 0u);
}

TEST(MessageFiles, WriteBytesUnderMag) {
    auto dir =
        std::filesystem::temp_directory_path() /
        ("tess_found_msgfiles_" + std::to_string(osTickCount()) + "_" + std::to_string((uintptr_t)&s_unique));
    std::filesystem::create_directories(dir);
    ioSetPaths(dir.string().c_str(), nullptr, nullptr);
    EXPECT_EQ(fileWriteBytes("w.bin", "hello", 5), 1);
    // Overwrites two bytes in place from offset 1 and leaves the rest, turning "hello" into
    // "hELlo".
    EXPECT_EQ(fileWriteBytesAt("w.bin", 1, "EL", 2), 1);
    // Writing at an offset creates the file if it does not exist yet.
    EXPECT_EQ(fileWriteBytesAt("fresh.bin", 0, "x", 1), 1);
    uint32_t size = 0;
    // The io calls return 0 on success, whereas the write helpers above return 1.
    EXPECT_EQ(ioFileSize("mag:w.bin", &size), 0);
    EXPECT_EQ(size, 5u);
    IoFile *f = nullptr;
    ASSERT_EQ(ioOpen("mag:w.bin", 0, &f), 0);
    char buf[5];
    uint32_t n = 5;
    ioRead(f, 0, &n, buf);
    ioClose(&f);
    EXPECT_EQ(std::string(buf, 5), "hELlo");
    // The paths are global, so they are reset before the directory they point to is removed.
    ioResetPaths();
    std::filesystem::remove_all(dir);
}

TEST(MessageHelpers, ThreadVariableNames) {
    int interp = 0;
    // The fake ignores its argument, so the address of a plain int can stand for an interpreter.
    msgStructHooks()->threadNumber = [](void *) { return (int32_t)42; };
    char *name = tclThreadVarName(&interp, "reply");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "reply42");
    // The name is a fresh allocation that the caller frees; an empty base name or a null
    // interpreter gives null instead.
    std::free(name);
    EXPECT_EQ(tclThreadVarName(&interp, ""), nullptr);
    EXPECT_EQ(tclThreadVarName(nullptr, "x"), nullptr);
    msgStructHooks()->threadNumber = nullptr;
}

} // namespace
