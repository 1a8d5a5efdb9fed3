// Bounded byte cursors for every byte layout that leaves the process
// (wire frames, payloads, resource and store files). A reader or writer
// covers one span; a read or write that would pass its end fails, leaves
// the position where it was, and makes the cursor fail for good (ok()
// turns false), so a sequence of field reads can be checked once at the
// end. Multi-byte fields are explicitly big- or little-endian. Beside
// them: in-place byte-order swaps and unchecked loads and stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Reverses four bytes in place (big-endian to host order and back).
inline void swapLong(void *bytes) {
    if (!bytes) return;
    uint8_t *b = static_cast<uint8_t *>(bytes);
    uint8_t t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}
// Exchanges two bytes in place.
inline void swapShort(void *bytes) {
    if (!bytes) return;
    uint8_t *b = static_cast<uint8_t *>(bytes);
    uint8_t t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// Unchecked loads and stores for spans already known to be long enough.
inline uint16_t loadU16BE(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }
inline uint16_t loadU16LE(const uint8_t *p) { return (uint16_t)((p[1] << 8) | p[0]); }
inline uint32_t loadU32BE(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
inline uint32_t loadU32LE(const uint8_t *p) {
    return ((uint32_t)p[3] << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}
inline void storeU16BE(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
inline void storeU16LE(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void storeU32BE(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
inline void storeU32LE(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Reads fields from a span of size bytes.
class ByteReader {
public:
    ByteReader(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(data ? size : 0) {}

    // False once any read or seek failed.
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    // The bytes at the position (do not read beyond remaining()).
    const uint8_t *cursor() const { return data_ + pos_; }
    // Moves to an absolute position within 0..size.
    bool seek(size_t pos) { return pos <= size_ ? (pos_ = pos, true) : fail(); }
    bool skip(size_t n) { return n <= remaining() ? (pos_ += n, true) : fail(); }

    bool u8(uint8_t &v) { return take(1) ? (v = data_[pos_ - 1], true) : false; }
    bool u16be(uint16_t &v) { return take(2) ? (v = loadU16BE(data_ + pos_ - 2), true) : false; }
    bool u16le(uint16_t &v) { return take(2) ? (v = loadU16LE(data_ + pos_ - 2), true) : false; }
    bool u32be(uint32_t &v) { return take(4) ? (v = loadU32BE(data_ + pos_ - 4), true) : false; }
    bool u32le(uint32_t &v) { return take(4) ? (v = loadU32LE(data_ + pos_ - 4), true) : false; }
    bool i16be(int16_t &v) {
        uint16_t u;
        return u16be(u) ? (v = (int16_t)u, true) : false;
    }
    bool i16le(int16_t &v) {
        uint16_t u;
        return u16le(u) ? (v = (int16_t)u, true) : false;
    }
    bool i32be(int32_t &v) {
        uint32_t u;
        return u32be(u) ? (v = (int32_t)u, true) : false;
    }
    bool i32le(int32_t &v) {
        uint32_t u;
        return u32le(u) ? (v = (int32_t)u, true) : false;
    }
    // Copies n bytes out.
    bool bytes(void *out, size_t n) {
        if (!take(n)) return false;
        if (n) std::memcpy(out, data_ + pos_ - n, n);
        return true;
    }
    // Points at n bytes in place and moves past them.
    bool span(const uint8_t *&out, size_t n) { return take(n) ? (out = data_ + pos_ - n, true) : false; }

private:
    bool fail() {
        ok_ = false;
        return false;
    }
    bool take(size_t n) {
        if (!ok_ || n > remaining()) return fail();
        pos_ += n;
        return true;
    }
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Writes fields into a fixed span of size bytes.
class ByteWriter {
public:
    ByteWriter(void *data, size_t size) : data_(static_cast<uint8_t *>(data)), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    bool seek(size_t pos) { return pos <= size_ ? (pos_ = pos, true) : fail(); }
    bool skip(size_t n) { return n <= remaining() ? (pos_ += n, true) : fail(); }

    bool u8(uint8_t v) { return take(1) ? (data_[pos_ - 1] = v, true) : false; }
    bool u16be(uint16_t v) { return take(2) ? (storeU16BE(data_ + pos_ - 2, v), true) : false; }
    bool u16le(uint16_t v) { return take(2) ? (storeU16LE(data_ + pos_ - 2, v), true) : false; }
    bool u32be(uint32_t v) { return take(4) ? (storeU32BE(data_ + pos_ - 4, v), true) : false; }
    bool u32le(uint32_t v) { return take(4) ? (storeU32LE(data_ + pos_ - 4, v), true) : false; }
    bool bytes(const void *in, size_t n) {
        if (!take(n)) return false;
        if (n) std::memcpy(data_ + pos_ - n, in, n);
        return true;
    }
    // Writes n copies of a byte.
    bool fill(uint8_t v, size_t n) {
        if (!take(n)) return false;
        std::memset(data_ + pos_ - n, v, n);
        return true;
    }

private:
    bool fail() {
        ok_ = false;
        return false;
    }
    bool take(size_t n) {
        if (!ok_ || n > remaining()) return fail();
        pos_ += n;
        return true;
    }
    uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Builds a byte layout of unknown final size, growing as it goes; an
// optional limit refuses to grow beyond that many bytes.
class ByteBuilder {
public:
    explicit ByteBuilder(size_t limit = SIZE_MAX) : limit_(limit) {}

    bool ok() const { return ok_; }
    size_t size() const { return buf_.size(); }
    const std::vector<uint8_t> &bytes() const { return buf_; }
    std::vector<uint8_t> &bytes() { return buf_; }

    bool u8(uint8_t v) { return put(&v, 1); }
    bool u16be(uint16_t v) {
        uint8_t b[2];
        storeU16BE(b, v);
        return put(b, 2);
    }
    bool u16le(uint16_t v) {
        uint8_t b[2];
        storeU16LE(b, v);
        return put(b, 2);
    }
    bool u32be(uint32_t v) {
        uint8_t b[4];
        storeU32BE(b, v);
        return put(b, 4);
    }
    bool u32le(uint32_t v) {
        uint8_t b[4];
        storeU32LE(b, v);
        return put(b, 4);
    }
    bool bytes(const void *in, size_t n) { return put(static_cast<const uint8_t *>(in), n); }
    // Overwrites a 32-bit field written earlier (a length filled in later).
    bool patchU32BE(size_t at, uint32_t v) {
        if (!ok_ || at > buf_.size() || buf_.size() - at < 4) {
            ok_ = false;
            return false;
        }
        storeU32BE(buf_.data() + at, v);
        return true;
    }

private:
    bool put(const uint8_t *p, size_t n) {
        if (!ok_ || n > limit_ - buf_.size()) {
            ok_ = false;
            return false;
        }
        buf_.insert(buf_.end(), p, p + n);
        return true;
    }
    std::vector<uint8_t> buf_;
    size_t limit_;
    bool ok_ = true;
};
