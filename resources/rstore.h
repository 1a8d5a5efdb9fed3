// The external image store: one per world, a data file (N.dat, "FDBP" and
// the stored images appended one after another) and an index file (N.idx,
// a 24-byte header, 28-byte entries and a block of names) in
// <program dir>/wsres. Both files are little-endian. Images are indexed by
// name with their checksum, version and type; they are decoded through the
// image type operations (rsTypeOps) when an object asks for them.
//
// File operations never wait for one another: an operation on a file (or a
// store) that is already under way lower on the stack, re-entered from a
// nested message pump, gives 5 at once, and the caller tries again later.
#pragma once

#include "support/strhash.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The thrown error of the file layer; caught inside it and turned into 5.
enum _RFileErr { RFILE_OPEN_FAILED = 5 };

// Results of the file and store operations.
enum {
    RS_OK = 0,
    RS_INCOMPLETE = 1,  // UpdateEntry: not all bytes arrived
    RS_SHORT_WRITE = 2, // Write: fewer bytes written; GetEntry: no such entry
    RS_NO_ENTRY = 2,
    RS_OLDER = 3, // GetEntry: stored version below the wanted one; Read: short read
    RS_SHORT_READ = 3,
    RS_DAMAGED = 4, // GetEntry: bytes unreadable or failing their checksum; Write: nothing written
    RS_NOTHING_WRITTEN = 4,
    RS_FILE_ERROR = 5, // no stream, failed seek or open, busy file; GetEntry: no stored bytes
    RS_NO_DATA = 5
};

// Index file layout.
enum {
    RIDX_HEADER_SIZE = 24,
    RIDX_ENTRY_SIZE = 28,
    RIDX_NAME_ROOM = 56000 // the name area moves this far when entries reach it
};
// Data offsets at or above this mean "no data"; 0 means "not stored".
#define RIDX_NO_DATA 0xFFFFFFFEu
// Store files stay below 2 GB, so that every offset fits a 32-bit field
// and a plain seek.
#define RFILE_MAX_SIZE 0x7FFFFFFFu

// Sets the directory that store files go into (tests); a null text gives
// <program dir>/wsres.
void rsSetStoreDirectory(const char *dir);
// The store directory in use.
std::string rsStoreDirectory(void);
// The 8.3 base name of a store named world: up to 8 characters before the
// first '.', blanks left out, characters not allowed in a file name
// replaced by '_', then '.' and up to 3 further characters; cut without
// splitting a double-byte character; reserved device names get a leading
// '_'. Never empty, never holds a separator.
std::string rsStoreBaseName(const char *world);

// One file of a store.
class RFile {
public:
    RFile();
    virtual ~RFile();
    // Writes the empty form of the file.
    virtual int InitNew();
    // The path of the file for a store name.
    virtual std::string BuildPath(const char *name);
    // Creates the store directory when it is missing; throws _RFileErr.
    virtual void EnsureDirectory();
    // The name with the class's extension.
    virtual std::string FileName(const char *name);

    // Closes the current stream, keeps the name, ensures the directory,
    // creates an empty file when missing and create is set, opens it for
    // reading and writing. 0 or 5.
    int Open(const char *name, int create);
    // Empties the file and writes its empty form. 0 or 5.
    int Recreate();
    int Close();
    // 0; 5 without a stream, on a failed seek or a busy file; 3 on a short read.
    int Read(void *buffer, uint32_t offset, uint32_t count);
    // 0; 5 as Read; 4 when nothing was written; 2 when fewer bytes were.
    int Write(const void *buffer, uint32_t offset, uint32_t count);
    // Writes at the end; the offset written at goes to *offset. Codes as Write.
    int Append(const void *buffer, uint32_t count, uint32_t *offset);
    // The file's size (0 without a stream).
    uint32_t Size();
    // Moves the rest of the file from offset count bytes further (the gap
    // is zeroed) or count bytes back (the file keeps its length).
    int InsertSpace(uint32_t offset, uint32_t count);
    int RemoveSpace(uint32_t offset, uint32_t count);

    std::string name; // file name with extension
    FILE *stream;
    int16_t busy; // an operation on the file is under way

protected:
    virtual const char *Extension() const { return ""; }
    int writeAt(const void *buffer, uint32_t offset, uint32_t count);
    int readAt(void *buffer, uint32_t offset, uint32_t count);
    uint32_t size();

private:
    RFile(const RFile &) = delete;
    RFile &operator=(const RFile &) = delete;
};

class RDatFile : public RFile {
public:
    int InitNew() override;

protected:
    const char *Extension() const override { return ".dat"; }
};

struct RIdxHeader {
    uint32_t count;
    uint32_t entriesOffset;
    uint32_t entriesBytes;
    uint32_t namesOffset;
    uint32_t namesBytes;
};

class RIdxFile : public RFile {
public:
    RIdxFile();
    int InitNew() override;
    // Reads the header; 0 when the file holds a sound one.
    int ReadHeader();
    int WriteHeader();

    RIdxHeader header;
    uint32_t openTime;         // seconds
    std::vector<uint8_t> work; // scratch used while loading and saving

protected:
    const char *Extension() const override { return ".idx"; }
};

// Exists for completeness; nothing makes one.
class RUftFile : public RFile {
protected:
    const char *Extension() const override { return ".uft"; }
};

// The bytes of one fetched image, filled with 0xCD when made.
class RBuffer {
public:
    // A buffer of size bytes expecting the checksum (0: none). data is null
    // when the bytes cannot be had.
    RBuffer(uint32_t size, uint32_t expected);
    virtual ~RBuffer();
    // Moves the fill position by n (never past the size); 1 when full.
    int Advance(uint32_t n);
    // 1 when every byte arrived.
    int Complete() const { return data && fill == size; }
    // Computes the checksum; with none expected, takes it as the expected
    // one. 1 when they match.
    int CheckCrc();
    // Gives the bytes away (the buffer no longer owns them).
    uint8_t *Take();

    uint8_t *data;
    uint32_t fill;
    uint32_t size;
    uint32_t expected;
    uint32_t computed;
    uint16_t flags; // 0x1: owns data

private:
    RBuffer(const RBuffer &) = delete;
    RBuffer &operator=(const RBuffer &) = delete;
};

// Image type numbers of the type handlers.
enum { RTYPE_DEFAULT = -1, RTYPE_RAW = 0, RTYPE_CONVERTER = 1, RTYPE_BIG_ENDIAN_IMAGE = 2 };

// What the store needs of the image type handlers; the renderer installs
// its image format here (rsTypeOps()). A null procedure means: typeOf
// gives the default type, swap leaves the bytes, decode keeps the bytes
// themselves as the decoded form, freeDecoded frees them.
struct RsTypeOps {
    // The type of the bytes as the handler of handlerType judges them;
    // RTYPE_DEFAULT or RTYPE_RAW for bytes that are no image it knows.
    int (*typeOf)(int handlerType, const uint8_t *bytes, uint32_t size);
    // Converts the bytes in place to their stored form; 0, or non-zero
    // when they are not a sound image after all.
    int (*swap)(int type, uint8_t *bytes, uint32_t size);
    // Decodes stored bytes, taking them over (freed with the decoded form).
    // Null when they cannot be decoded (the bytes were freed).
    void *(*decode)(int type, uint8_t *bytes, uint32_t size);
    void (*freeDecoded)(int type, void *decoded);
};
// Filled by rsWireNeighbours (resources/rswire.cpp) from the type handlers
// of resources/image.h.
RsTypeOps *rsTypeOps(void);

// Record flags.
#define RREC_ALLOCATED 0x1u // the record and its name were made this session
#define RREC_USED 0x2u      // used this session: its time is stamped at close

struct RStoreRecord {
    uint32_t entryOffset; // where its index entry lies
    int32_t type;         // type handler's number
    char *name;
    void *decoded; // or null
    uint32_t version;
    uint16_t refs;
    uint16_t flags;
    uint32_t dataOffset; // of its stored bytes (0: none)
};

class RStore {
public:
    // Opens both files (creating them) and loads the index; a damaged index
    // is replaced by a fresh one. openResult is 0, or 5 when a file could
    // not be opened (the store then works with the files it has).
    explicit RStore(const char *name);
    // Stamps the use times, closes both files and frees every record.
    virtual ~RStore();

    // 0 found; 2 none; 3 older than wanted (still given and counted); 4 the
    // stored bytes are unreadable or fail their checksum; 5 no stored bytes
    // or a busy store.
    int GetEntry(RStoreRecord **record, const char *name, uint32_t wanted);
    // Counts refs down; at 0 frees the decoded image.
    int ReleaseEntry(RStoreRecord *record);
    // Stores a fetched image under name (which the new record takes over;
    // it is not freed when the result is not 0). 0; 1 incomplete buffer
    // (nothing stored); 5 busy or failed file.
    int AddEntry(RBuffer *buffer, char *name, int handlerType, uint32_t version);
    // Replaces the stored image of an existing entry. 0 (also for an
    // unknown name); 1 incomplete buffer; 5 busy or failed file.
    int UpdateEntry(RBuffer *buffer, const char *name, uint32_t version);
    // The record of a name, or null (no file access, no counting).
    RStoreRecord *Find(const char *name) const;
    // 1 when the store is inside one of its operations.
    int Busy() const { return busy || idx.busy || dat.busy; }

    StrHash table;
    RIdxFile idx;
    RDatFile dat;
    std::vector<RStoreRecord> loaded;  // the records of the index as opened
    std::vector<char> names;           // their names
    std::vector<RStoreRecord *> added; // records made this session
    int openResult;
    int busy;

private:
    void loadIndex();
    int appendEntry(RBuffer *buffer, uint32_t dataOffset, uint32_t version, int type, const char *name,
                    uint32_t *entryOffset);
    int storeBytes(RBuffer *buffer, int type, uint32_t *dataOffset, uint32_t *crc);
    void decodeInto(RStoreRecord *record, uint8_t *bytes, uint32_t size);
    void freeDecoded(RStoreRecord *record);
    RStore(const RStore &) = delete;
    RStore &operator=(const RStore &) = delete;
};
