/*
 * Drives the fixed-order readers and writers over small arrays and checks the rule they share: an
 * access that does not fit fails as a whole, storing nothing, and ok() is false from then on.
 */
#include "support/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsBothByteOrders) {
    const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0xAA};
    ByteReader r(data, sizeof data);
    uint32_t be = 0, le = 0;
    int16_t s = 0;
    uint16_t u = 0;
    uint8_t b = 0;
    EXPECT_TRUE(r.u32be(be));
    EXPECT_TRUE(r.i16be(s));
    EXPECT_TRUE(r.u32le(le));
    EXPECT_TRUE(r.u8(b));
    EXPECT_EQ(be, 0x12345678u);
    // The bytes FF FE, high byte first, give 0xFFFE, which is -2 as a signed 16-bit value.
    EXPECT_EQ(s, -2);
    EXPECT_EQ(le, 0x04030201u);
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.u16le(u));
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, OverReadsFailAndStayFailed) {
    const uint8_t data[] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    uint32_t v = 0xDEADBEEF;
    EXPECT_FALSE(r.u32be(v));
    EXPECT_EQ(v, 0xDEADBEEFu); // untouched
    EXPECT_EQ(r.pos(), 0u);    // did not move
    uint8_t b;
    EXPECT_FALSE(r.u8(b)); // a failed cursor refuses everything after
    // Each case below takes a new reader, because one that had already failed would refuse anyway
    // and prove nothing.
    ByteReader s(data, sizeof data);
    uint8_t out[4];
    EXPECT_FALSE(s.bytes(out, 4));
    ByteReader t(data, sizeof data);
    EXPECT_TRUE(t.skip(3));
    EXPECT_FALSE(t.skip(1));
    ByteReader u(data, sizeof data);
    EXPECT_FALSE(u.seek(4));
    ByteReader huge(data, sizeof data);
    const uint8_t *span;
    EXPECT_FALSE(huge.span(span, SIZE_MAX)); // no wrap-around of the bound
    ByteReader none(nullptr, 100);           // a null span is empty
    EXPECT_FALSE(none.u8(b));
}

TEST(ByteWriter, RefusesToWritePastItsEnd) {
    uint8_t buf[6] = {0};
    ByteWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.u16be(0x0102));
    EXPECT_TRUE(w.u16le(0x0304));
    // Four of the six bytes are used, so a four-byte value cannot fit.
    EXPECT_FALSE(w.u32be(0x05060708));
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[2], 4);
    EXPECT_EQ(buf[4], 0); // nothing written by the failed call
    EXPECT_EQ(buf[5], 0);
}

TEST(ByteBuilder, GrowsUpToItsLimitAndPatches) {
    ByteBuilder b(10);
    EXPECT_TRUE(b.u32be(0));
    EXPECT_TRUE(b.bytes("abcd", 4));
    // Patching overwrites the four bytes at offset 0 in place, so the size stays 8.
    EXPECT_TRUE(b.patchU32BE(0, 4));
    EXPECT_FALSE(b.u32le(1)); // would pass the limit
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b.bytes()[3], 4);
    EXPECT_EQ(loadU32BE(b.bytes().data()), 4u);
}

} // namespace
