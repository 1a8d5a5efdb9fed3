// Image resources: the big-endian block of ten sections (colour map,
// default colours, slot flags, code table, cels, cel lists, poses, frames,
// chores, states) behind a table of ten offsets, its conversion to host
// order, the 4-byte alignment of the sections in memory and the decoded
// index ImageInfo the renderer reads. The type handlers are the small class
// family through which the external image store converts, decodes and frees
// what it stores.
//
// Image data comes from the server: the conversion checks the whole layout
// before it touches a byte (offsets inside the data and ascending, counts
// not negative, every record inside its section, every raw cel's rows inside
// the cel) and refuses the image otherwise. After decoding, records may lie
// at odd addresses: read their fields with imgU16/imgS16/imgU32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define IMAGE_HEADER_SIZE 40u
#define IMAGE_SECTIONS 10

// Sections.
enum {
    IMG_SEC_COLORMAP = 0,
    IMG_SEC_DEFAULTS = 1,
    IMG_SEC_SLOTFLAGS = 2,
    IMG_SEC_CODES = 3,
    IMG_SEC_CELS = 4,
    IMG_SEC_CELLISTS = 5,
    IMG_SEC_POSES = 6,
    IMG_SEC_FRAMES = 7,
    IMG_SEC_CHORES = 8,
    IMG_SEC_STATES = 9
};

// Record sizes.
#define IMG_CEL_HEAD 8u // width, height, flags, a fourth word (after the length)
#define IMG_CELLIST_HEAD 14u
#define IMG_CELLIST_ENTRY 8u
#define IMG_POSE_SIZE 40u
#define IMG_CHORE_HEAD 76u
#define IMG_CHORE_STEP 12u
#define IMG_STATE_HEAD 12u
#define IMG_STATE_ENTRY 42u

// Unaligned host-order field reads of decoded records.
inline uint16_t imgU16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int16_t imgS16(const uint8_t *p) { return (int16_t)imgU16(p); }
inline uint32_t imgU32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A byte map of colours: count, then 256 entries (those from count on are 0).
struct ColorMap {
    uint16_t count;
    uint8_t entries[256];
};

// The decoded image. Every pointer points into data (or into the fields
// below it); the ImageInfo owns data and the arrays.
struct ImageInfo {
    uint16_t codeTable[256][2]; // unpacked section 3, zero when absent or damaged
    uint32_t celCount, celListCount, poseCount, frameCount, choreCount, stateCount;
    ColorMap *colorMap;           // section 0, or null
    const uint8_t *defaultColors; // 16 colours of section 1, or null
    const uint32_t *slotFlags;    // 16 words of section 2, or null
    uint8_t **cels;               // per cel: the record after its length (width first)
    void **celMaps;               // per cel: the renderer's pixel map, made on first use
    uint8_t **celLists, **poses, **frames, **chores, **states;
    uint8_t *data; // the buffer all records lie in
    // Bounds of what the pointers reach.
    uint32_t *celSizes; // per cel: its length L (head and pixel data)
    uint32_t dataSize;
    ColorMap colorMapStore;
    uint8_t defaultColorStore[16];
    uint32_t slotFlagStore[16];
};

// Unpacks the packed code table of section 3 (length bytes) into table; 1,
// or 0 with the table zero-filled when it is missing or cut short.
int celDecodeCodeTable(const uint8_t *packed, uint32_t length, uint16_t (*table)[2]);

// Frees one cached cel pixel map (the renderer installs it).
typedef void (*ImageCelMapFree)(void *celMap);
void imageSetCelMapFree(ImageCelMapFree proc);

// 2 when the first big-endian 32-bit word is 40, otherwise -1 (also for
// none or fewer than 4 bytes).
int imageTypeOf(const uint8_t *bytes, size_t size = 4);

// Checks the layout of a big-endian image resource; 1 sound, 0 damaged.
int imageCheckLayout(const uint8_t *bytes, size_t size);

// Converts and decodes a raw big-endian image resource (a malloc'd buffer
// handed over) into info: 0, and info owns the buffer; 1 when the bytes are
// no image or fail the layout check (info untouched, the buffer still the
// caller's); 4 when memory ran short (the buffer has been freed).
int rDecodeResource(ImageInfo *info, uint8_t *bytes, uint32_t size);
// Frees the decoded image: cel pixel maps, arrays, data, and info itself.
void rFreeDecoded(ImageInfo *info);

// ---------------------------------------------------------------------------
// Type handlers.

class RTypeHandler {
public:
    explicit RTypeHandler(int32_t type) : type(type) {}
    virtual ~RTypeHandler() {}
    // The decoded form of the bytes (plain data: the bytes themselves).
    virtual void *Decode(uint8_t *bytes, uint32_t size);
    // Converts the bytes in place to host order and gives them; null when
    // they cannot be converted.
    virtual uint8_t *Swap(uint8_t *bytes, uint32_t size);
    virtual void FreeDecoded(void *decoded);
    virtual RTypeHandler *TypeOf(const uint8_t *bytes, uint32_t size);
    int32_t type;
};

class RImageConverter : public RTypeHandler {
public:
    explicit RImageConverter(int32_t type = 1) : RTypeHandler(type) {}
    void *Decode(uint8_t *bytes, uint32_t size) override;
    uint8_t *Swap(uint8_t *bytes, uint32_t size) override;
    void FreeDecoded(void *decoded) override;
    RTypeHandler *TypeOf(const uint8_t *bytes, uint32_t size) override;
    // Grows the buffer by the header size for the moves of LocateSections
    // (it may move; *bytes follows); 0 when memory is short.
    virtual int CopyRaw(uint8_t **bytes, uint32_t size);
    virtual void LocateSections(uint8_t *bytes);
    // Fills the ImageInfo from the located sections; 0 when memory is short.
    virtual int FillTable(ImageInfo *info);
    virtual int FillSection(ImageInfo *info, int section);
};

class RBigEndianImageConverter : public RImageConverter {
public:
    RBigEndianImageConverter() : RImageConverter(2) {}
    void *Decode(uint8_t *bytes, uint32_t size) override;
    uint8_t *Swap(uint8_t *bytes, uint32_t size) override;
    int CopyRaw(uint8_t **bytes, uint32_t size) override;
    void LocateSections(uint8_t *bytes) override;
    int FillSection(ImageInfo *info, int section) override;

    struct Section {
        uint8_t *pointer; // after LocateSections: the section's first byte in memory
        uint32_t size;    // bytes up to the next present section or the end
        uint32_t count;
    };
    Section sections[IMAGE_SECTIONS] = {};
    uint32_t dataSize = 0;
    uint32_t headerSize = IMAGE_HEADER_SIZE;
    uint8_t *dataEnd = nullptr;
    uint8_t *buffer = nullptr;
};

// The handler of type 0, 1 or 2; the default handler for anything else.
RTypeHandler *rGetTypeHandler(int32_t type);
