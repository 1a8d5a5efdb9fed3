// Builds image resources in their stored (big-endian) form for the tests,
// and cel data: raw rows, run-length rows, and compressed rows in a simple
// code: each code is 4 bits of operation followed by an 8-bit operand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imgtest {

// Only the low 16 bits are written, so a count or length above 65535 loses its upper part without
// notice.
inline void be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
inline void be32(std::vector<uint8_t> &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
// Appends a field of exactly n bytes, zero-padded. A string of n or more characters is cut to n
// and leaves no terminating zero.
inline void name(std::vector<uint8_t> &b, const std::string &s, size_t n) {
    size_t at = b.size();
    b.resize(at + n, 0);
    std::memcpy(&b[at], s.data(), s.size() < n ? s.size() : n);
}

// The data is stored as given, and flags must match its form: the builders below set 0x04 for
// run-length rows and 0x10 for a compressed stream.
struct Cel {
    uint16_t width, height, flags;
    std::vector<uint8_t> data;
};
struct Entry {
    uint16_t cel;
    int16_t dx, dy;
    uint16_t flags;
};
struct CelList {
    uint16_t width, height;
    int16_t anchorX, anchorY;
    std::vector<Entry> entries;
};
struct Pose {
    std::string name;
    uint16_t lists[4];
};
struct Step {
    uint16_t op, arg;
    int16_t dx, dy, dz;
};
struct Chore {
    std::string name, endChore, endState;
    std::vector<Step> steps;
};
struct StateEntry {
    std::string endState, chore;
    uint16_t number;
};
struct State {
    std::string name;
    std::vector<StateEntry> entries;
};

// Contents of one image resource for build(). The five has... switches can each drop a section,
// leaving its offset 0; the other sections are written even when their lists are empty, as a count
// of 0.
struct Image {
    bool hasColorMap = true;
    std::vector<uint8_t> colorMap;
    bool hasDefaults = true;
    std::vector<uint8_t> defaults = std::vector<uint8_t>(16, 0);
    bool hasSlotFlags = true;
    uint32_t slotFlags[16] = {};
    bool hasCodes = true;
    std::vector<uint8_t> codes; // packed; empty: the 4+8-bit test code
    std::vector<Cel> cels;
    bool hasCelLists = true;
    std::vector<CelList> celLists;
    std::vector<Pose> poses;
    std::vector<std::vector<uint16_t>> frames;
    std::vector<Chore> chores;
    std::vector<State> states;
};

// First words of the test code: window w has operation w >> 4 in a 4-bit
// code with an 8-bit stream operand; operations 0 and 7-15 are none.
inline uint16_t testCodeWord(int w) {
    // The word holds the operation from bit 12 up, the code length less one from bit 9, and 0x100
    // for an operand read from the stream. Window 0x35 gives 0x3000 + 0x600 + 0x100 = 0x3700, as
    // do all windows from 0x30 to 0x3F, since only their top four bits belong to the code.
    int op = w >> 4;
    return op >= 1 && op <= 6 ? (uint16_t)((op << 12) | (3 << 9) | 0x100) : 0;
}

// The packed form of a code table (first words, second words).
inline std::vector<uint8_t> packCodes(const uint16_t first[256], const uint16_t second[256]) {
    std::vector<uint8_t> b;
    for (const uint16_t *words : {first, second})
        for (int i = 0; i < 256; i += 128) {
            // Each table takes two such blocks of 1 + 256 bytes, so the packed form of both is
            // 1028 bytes long.
            b.push_back(0xFF); // 128 literal words
            for (int k = 0; k < 128; k++) be16(b, words[i + k]);
        }
    return b;
}
inline std::vector<uint8_t> testCodes() {
    // The second words stay 0, so that one look-up yields at most one code.
    uint16_t first[256], second[256] = {};
    for (int w = 0; w < 256; w++) first[w] = testCodeWord(w);
    return packCodes(first, second);
}

// Writes bits MSB first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Position of the next bit within the last byte, counted from its top bit; 0 means that the
    // next bit opens a new byte.
    int bit = 0;
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            // A byte is added only when a bit needs it, so a stream that ends on a byte boundary
            // has no spare zero byte after it.
            if (bit == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> bit);
            bit = (bit + 1) & 7;
        }
    }
    // Leaves the unused bits of the last byte 0 and makes the next row start on a fresh byte. A
    // row of one code uses 12 bits, hence two bytes with four bits of padding; after two codes, 24
    // bits, nothing is skipped.
    void endRow() { bit = 0; }
    // Operation 1 with operand 7 on a fresh byte gives the bytes 0x10 0x70, the last four bits
    // still free for the next code.
    void op(int op, int operand) {
        put((uint32_t)op, 4);
        put((uint32_t)operand, 8);
    }
};

// Raw cel: rows top first, each padded to a multiple of 4.
inline Cel rawCel(uint16_t w, uint16_t h, const std::vector<uint8_t> &pixelsTopFirst, uint16_t flags = 3) {
    Cel c{w, h, flags, {}};
    // Rounds up to a multiple of 4: widths 1 to 4 give 4, width 5 gives 8.
    uint32_t rowBytes = (w + 3u) & ~3u;
    for (uint32_t y = 0; y < h; y++) {
        // The pixel list must hold at least w * h values, as its size is not checked; padding
        // bytes are 0.
        for (uint32_t x = 0; x < rowBytes; x++) c.data.push_back(x < w ? pixelsTopFirst[y * w + x] : 0);
    }
    return c;
}

// Run-length cel: each row (top first) in its own slot of rowBytes bytes.
inline Cel rleCel(uint16_t w, uint16_t h, const std::vector<std::vector<uint8_t>> &rows) {
    // The height is taken from h and not from the number of rows, so callers must keep the two
    // equal.
    Cel c{w, h, 3 | 0x04, {}};
    uint32_t rowBytes = (w + 3u) & ~3u;
    for (const auto &row : rows) {
        std::vector<uint8_t> slot(rowBytes, 0);
        // A row longer than its slot is cut and a shorter one is followed by zeros, so encoded
        // data that outgrows the padded width cannot be stored whole.
        std::memcpy(slot.data(), row.data(), row.size() < rowBytes ? row.size() : rowBytes);
        c.data.insert(c.data.end(), slot.begin(), slot.end());
    }
    return c;
}

inline Cel compressedCel(uint16_t w, uint16_t h, const std::vector<uint8_t> &stream) {
    return Cel{w, h, 3 | 0x10, stream};
}

inline std::vector<uint8_t> build(const Image &img) {
    // Every section is filled first, even one that is switched off; the loop at the end decides
    // which of them reach the output.
    std::vector<uint8_t> sec[10];
    bool present[10] = {img.hasColorMap,
                        img.hasDefaults,
                        img.hasSlotFlags,
                        img.hasCodes,
                        true,
                        img.hasCelLists,
                        true,
                        true,
                        true,
                        true};
    be16(sec[0], (uint32_t)img.colorMap.size());
    sec[0].insert(sec[0].end(), img.colorMap.begin(), img.colorMap.end());
    be16(sec[1], (uint32_t)img.defaults.size());
    sec[1].insert(sec[1].end(), img.defaults.begin(), img.defaults.end());
    for (uint32_t f : img.slotFlags) be32(sec[2], f);
    be32(sec[3], 0);
    std::vector<uint8_t> codes = img.codes.empty() ? testCodes() : img.codes;
    sec[3].insert(sec[3].end(), codes.begin(), codes.end());
    be32(sec[4], (uint32_t)img.cels.size());
    for (const Cel &c : img.cels) {
        // The size counts the 8 header bytes that follow but not itself: a raw 3 x 2 cel has 8
        // data bytes and stores 16.
        be32(sec[4], 8 + (uint32_t)c.data.size());
        be16(sec[4], c.width);
        be16(sec[4], c.height);
        be16(sec[4], c.flags);
        be16(sec[4], 0);
        sec[4].insert(sec[4].end(), c.data.begin(), c.data.end());
    }
    be32(sec[5], (uint32_t)img.celLists.size());
    for (const CelList &l : img.celLists) {
        be16(sec[5], (uint32_t)l.entries.size());
        be16(sec[5], l.width);
        be16(sec[5], l.height);
        be16(sec[5], 0);
        be16(sec[5], (uint16_t)l.anchorX);
        be16(sec[5], (uint16_t)l.anchorY);
        be16(sec[5], 0);
        for (const Entry &e : l.entries) {
            be16(sec[5], e.cel);
            be16(sec[5], (uint16_t)e.dx);
            be16(sec[5], (uint16_t)e.dy);
            be16(sec[5], e.flags);
        }
    }
    be32(sec[6], (uint32_t)img.poses.size());
    for (const Pose &p : img.poses) {
        // A pose record has a fixed size of 40 bytes: the name and four 16-bit list numbers.
        name(sec[6], p.name, 32);
        for (uint16_t l : p.lists) be16(sec[6], l);
    }
    be32(sec[7], (uint32_t)img.frames.size());
    for (const auto &f : img.frames) {
        be16(sec[7], (uint32_t)f.size());
        for (uint16_t p : f) be16(sec[7], p);
    }
    be32(sec[8], (uint32_t)img.chores.size());
    for (const Chore &c : img.chores) {
        name(sec[8], c.name, 32);
        name(sec[8], c.endChore, 32);
        name(sec[8], c.endState, 8);
        // Steps vary in number, so a reader must use this count to find the next chore: 76 bytes
        // up to the first step, then 12 for each.
        be16(sec[8], (uint32_t)c.steps.size());
        be16(sec[8], 0);
        for (const Step &s : c.steps) {
            be16(sec[8], s.op);
            be16(sec[8], s.arg);
            be16(sec[8], (uint16_t)s.dx);
            be16(sec[8], (uint16_t)s.dy);
            be16(sec[8], (uint16_t)s.dz);
            be16(sec[8], 0);
        }
    }
    be32(sec[9], (uint32_t)img.states.size());
    for (const State &s : img.states) {
        name(sec[9], s.name, 8);
        be16(sec[9], 0);
        be16(sec[9], (uint32_t)s.entries.size());
        for (const StateEntry &e : s.entries) {
            name(sec[9], e.endState, 8);
            name(sec[9], e.chore, 32);
            be16(sec[9], e.number);
        }
    }
    // Room for ten 4-byte offsets, counted from the start of the image. The first section written
    // therefore lies at 40, and 0 can stand for an absent one.
    std::vector<uint8_t> out(40, 0);
    for (int i = 0; i < 10; i++) {
        if (!present[i]) continue;
        // Taken before the section is appended, so it is where the section begins. Sections follow
        // one another without alignment.
        uint32_t at = (uint32_t)out.size();
        out[4 * i] = (uint8_t)(at >> 24);
        out[4 * i + 1] = (uint8_t)(at >> 16);
        out[4 * i + 2] = (uint8_t)(at >> 8);
        out[4 * i + 3] = (uint8_t)at;
        out.insert(out.end(), sec[i].begin(), sec[i].end());
    }
    return out;
}

// Offset field i of a built image.
inline uint32_t offsetOf(const std::vector<uint8_t> &b, int i) {
    // The bytes are widened to unsigned before the shift, as a top byte of 0x80 or more would not
    // fit a signed int.
    return ((uint32_t)b[4 * i] << 24) | ((uint32_t)b[4 * i + 1] << 16) | ((uint32_t)b[4 * i + 2] << 8) |
           b[4 * i + 3];
}
// Overwrites four bytes in place, so a test can alter a field of a finished image without moving
// the rest; at + 3 must lie inside the vector.
inline void setBE32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}

} // namespace imgtest
