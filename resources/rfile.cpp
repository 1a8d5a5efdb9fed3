// The file layer of the external image store: store paths in wsres, and
// RFile with its data and index subclasses.
#include "os/os.h"
#include "resources/rstore.h"
#include "support/bytes.h"
#include "support/dbcs.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

// While this is empty, rsStoreDirectory falls back to wsres under the program directory, or under
// "." when that directory cannot be found.
std::string g_storeDir;

// Marks a file busy for one operation; a file already busy stays as it is.
class BusyHold {
public:
    // held_ records whether this object set the flag, so a refused hold leaves the flag to the
    // operation that owns it when it is destroyed.
    explicit BusyHold(int16_t &flag) : flag_(flag), held_(flag == 0) {
        if (held_) flag_ = 1;
    }
    ~BusyHold() {
        if (held_) flag_ = 0;
    }
    bool held() const { return held_; }

private:
    int16_t &flag_;
    bool held_;
};

bool forbiddenInName(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Appends up to limit characters of text (blanks left out, forbidden
// characters as '_'), never splitting a double-byte character.
void appendPart(std::string &out, const char *text, size_t length, size_t limit) {
    size_t taken = 0;
    for (size_t i = 0; i < length && taken < limit;) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ') {
            i++;
            continue;
        }
        // A pair counts as two towards limit, so with limit 3 and two bytes taken the next pair is
        // dropped whole. The second byte is copied without the forbidden-character test, since
        // changing it would alter the character. A lead byte at the very end of the text is
        // treated as a single character.
        if (dbcsIsLead(c) && i + 1 < length) {
            if (taken + 2 > limit) break;
            out += text[i];
            out += text[i + 1];
            i += 2;
            taken += 2;
            continue;
        }
        out += forbiddenInName(c) ? '_' : (char)c;
        i++;
        taken++;
    }
}

// Compares only the part before the first dot, ignoring ASCII case: "com1.dat" gives the stem
// "COM1" and matches, while "COM10" has five characters and does not.
bool reservedDeviceName(const std::string &base) {
    static const char *const names[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    std::string stem = base.substr(0, base.find('.'));
    for (char &c : stem)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    for (const char *n : names)
        if (stem == n) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

} // namespace

void rsSetStoreDirectory(const char *dir) { g_storeDir = dir ? dir : ""; }

std::string rsStoreDirectory(void) {
    if (!g_storeDir.empty()) return g_storeDir;
    char program[1024];
    std::string dir = osProgramDirectory(program, sizeof program) ? program : ".";
    return dir + OS_PATH_SEP + "wsres";
}

// Builds an 8.3 style name, splitting at the first dot. "My World.v1.2b" gives the stem "MyWorld"
// and the extension "v1.", whose dot becomes '_', so the result is "MyWorld.v1_".
std::string rsStoreBaseName(const char *world) {
    if (!world) world = "";
    size_t length = std::strlen(world);
    const char *dot = std::strchr(world, '.');
    size_t stemLength = dot ? (size_t)(dot - world) : length;
    std::string base;
    appendPart(base, world, stemLength, 8);
    if (dot) {
        std::string ext;
        appendPart(ext, dot + 1, length - stemLength - 1, 3);
        for (char &c : ext)
            if (c == '.') c = '_';
        if (!ext.empty()) base += "." + ext;
    }
    // A name with no usable stem still needs a first character: "" becomes "_" and ".abc" becomes
    // "_.abc".
    if (base.empty() || base[0] == '.') base.insert(0, "_");
    if (reservedDeviceName(base)) base.insert(0, "_");
    return base;
}

RFile::RFile() : stream(nullptr), busy(0) {}

RFile::~RFile() { Close(); }

int RFile::InitNew() { return RS_OK; }

std::string RFile::FileName(const char *base) { return rsStoreBaseName(base) + Extension(); }

std::string RFile::BuildPath(const char *base) { return rsStoreDirectory() + OS_PATH_SEP + FileName(base); }

void RFile::EnsureDirectory() {
    std::error_code ec;
    std::filesystem::path dir(rsStoreDirectory());
    if (std::filesystem::is_directory(dir, ec)) return;
    // The error code is not examined; the directory test that follows decides, so a directory that
    // exists by then counts as success.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) throw RFILE_OPEN_FAILED;
}

int RFile::Open(const char *base, int create) {
    BusyHold hold(busy);
    if (!hold.held()) return RS_FILE_ERROR;
    if (stream) std::fclose(stream);
    stream = nullptr;
    // Kept even when opening fails, because Recreate builds its path from it.
    name = FileName(base);
    try {
        EnsureDirectory();
        std::string path = BuildPath(base);
        // "r+b" comes first because it keeps existing contents; "w+b" would empty the file. A file
        // created here has no header yet, as Open does not call InitNew.
        stream = std::fopen(path.c_str(), "r+b");
        if (!stream && create) stream = std::fopen(path.c_str(), "w+b");
        if (!stream) throw RFILE_OPEN_FAILED;
    } catch (_RFileErr e) {
        return e;
    }
    return RS_OK;
}

// Empties the file last named in Open, then lets InitNew write its starting contents. The inner
// block must end first: InitNew writes through Write, which refuses while the busy flag is held.
int RFile::Recreate() {
    {
        BusyHold hold(busy);
        if (!hold.held() || name.empty()) return RS_FILE_ERROR;
        std::string path = rsStoreDirectory() + OS_PATH_SEP + name;
        if (stream) std::fclose(stream);
        stream = std::fopen(path.c_str(), "w+b");
        if (!stream) return RS_FILE_ERROR;
    }
    return InitNew();
}

int RFile::Close() {
    BusyHold hold(busy);
    if (!hold.held()) return RS_FILE_ERROR;
    int result = RS_OK;
    if (stream && std::fclose(stream) != 0) result = RS_FILE_ERROR;
    // Cleared even when fclose reports an error, since the stream may not be used after that call.
    stream = nullptr;
    return result;
}

// Expects the caller to hold the busy flag. Seeking before each transfer also meets the C rule
// that an update stream be repositioned between writing and reading. On a short read the buffer
// holds the bytes that were available.
int RFile::readAt(void *buffer, uint32_t offset, uint32_t count) {
    if (!stream || offset > RFILE_MAX_SIZE || std::fseek(stream, (long)offset, SEEK_SET) != 0)
        return RS_FILE_ERROR;
    return std::fread(buffer, 1, count, stream) == count ? RS_OK : RS_SHORT_READ;
}

int RFile::writeAt(const void *buffer, uint32_t offset, uint32_t count) {
    if (!stream || offset > RFILE_MAX_SIZE || std::fseek(stream, (long)offset, SEEK_SET) != 0)
        return RS_FILE_ERROR;
    // Added in 64 bits because a 32-bit sum could wrap and pass: offset 2 with count 0xFFFFFFFF
    // would give 1.
    if ((uint64_t)offset + count > RFILE_MAX_SIZE) return RS_NOTHING_WRITTEN;
    size_t written = std::fwrite(buffer, 1, count, stream);
    std::fflush(stream);
    if (written == count) return RS_OK;
    return written == 0 ? RS_NOTHING_WRITTEN : RS_SHORT_WRITE;
}

// Gives 0 on failure as well as for an empty file. It moves the file position, which readAt and
// writeAt set again themselves.
uint32_t RFile::size() {
    if (!stream || std::fseek(stream, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(stream);
    return end < 0 ? 0 : (uint32_t)end;
}

// The public operations take the hold and then use readAt, writeAt and size, which do not. Calling
// Read or Write from inside another held operation would fail with RS_FILE_ERROR.
int RFile::Read(void *buffer, uint32_t offset, uint32_t count) {
    BusyHold hold(busy);
    return hold.held() ? readAt(buffer, offset, count) : RS_FILE_ERROR;
}

int RFile::Write(const void *buffer, uint32_t offset, uint32_t count) {
    BusyHold hold(busy);
    return hold.held() ? writeAt(buffer, offset, count) : RS_FILE_ERROR;
}

int RFile::Append(const void *buffer, uint32_t count, uint32_t *offset) {
    BusyHold hold(busy);
    if (!hold.held() || !stream) return RS_FILE_ERROR;
    uint32_t end = size();
    // Stored before the write, so the caller gets the offset even when writing fails.
    if (offset) *offset = end;
    return writeAt(buffer, end, count);
}

uint32_t RFile::Size() {
    BusyHold hold(busy);
    return hold.held() ? size() : 0;
}

// Opens a gap of count zero bytes at offset; an offset equal to the file size just appends them. A
// failure part way returns at once, leaving the pieces already moved in their new places.
int RFile::InsertSpace(uint32_t offset, uint32_t count) {
    BusyHold hold(busy);
    if (!hold.held() || !stream) return RS_FILE_ERROR;
    uint32_t end = size();
    if (offset > end || (uint64_t)end + count > RFILE_MAX_SIZE) return RS_FILE_ERROR;
    uint8_t piece[10240];
    // Move from the end backwards so that no byte is overwritten before it moved.
    for (uint32_t left = end - offset; left > 0;) {
        uint32_t n = left < sizeof piece ? left : (uint32_t)sizeof piece;
        // With offset 100, 20480 bytes to move and count 50, the first piece goes from 10340 to
        // 10390 and the second from 100 to 150.
        uint32_t from = offset + left - n;
        int r = readAt(piece, from, n);
        if (r == RS_OK) r = writeAt(piece, from + count, n);
        if (r != RS_OK) return r;
        left -= n;
    }
    std::memset(piece, 0, sizeof piece);
    // The gap still holds old bytes after the move, so it is overwritten with zeros piece by
    // piece.
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < sizeof piece ? count - done : (uint32_t)sizeof piece;
        int r = writeAt(piece, offset + done, n);
        if (r != RS_OK) return r;
        done += n;
    }
    return RS_OK;
}

// Closes a gap by moving the tail down, front to back, so a piece is read before anything
// overwrites it. In a 1000-byte file, removing 50 bytes at 100 moves 150..999 to 100..949. The
// file keeps its length, and its last 50 bytes stay as they were.
int RFile::RemoveSpace(uint32_t offset, uint32_t count) {
    BusyHold hold(busy);
    if (!hold.held() || !stream) return RS_FILE_ERROR;
    uint32_t end = size();
    if ((uint64_t)offset + count > end) return RS_FILE_ERROR;
    uint8_t piece[10240];
    // This 32-bit sum cannot wrap, as the check above has shown it is at most end.
    for (uint32_t from = offset + count; from < end;) {
        uint32_t n = end - from < sizeof piece ? end - from : (uint32_t)sizeof piece;
        int r = readAt(piece, from, n);
        if (r == RS_OK) r = writeAt(piece, from - count, n);
        if (r != RS_OK) return r;
        from += n;
    }
    return RS_OK;
}

int RDatFile::InitNew() { return Write("FDBP", 0, 4); }

// An empty index has both areas starting right after the header with no bytes in them.
RIdxFile::RIdxFile() : header{0, RIDX_HEADER_SIZE, 0, RIDX_HEADER_SIZE, 0}, openTime(0) {}

int RIdxFile::InitNew() {
    header = RIdxHeader{0, RIDX_HEADER_SIZE, 0, RIDX_HEADER_SIZE, 0};
    return WriteHeader();
}

// The header in memory changes only after the full read and the magic check succeed. Numbers are
// stored little-endian whatever the host order.
int RIdxFile::ReadHeader() {
    uint8_t raw[RIDX_HEADER_SIZE];
    int r = Read(raw, 0, sizeof raw);
    if (r != RS_OK) return r;
    if (std::memcmp(raw, "XIBP", 4) != 0) return RS_DAMAGED;
    header.count = loadU32LE(raw + 4);
    header.entriesOffset = loadU32LE(raw + 8);
    header.entriesBytes = loadU32LE(raw + 12);
    header.namesOffset = loadU32LE(raw + 16);
    header.namesBytes = loadU32LE(raw + 20);
    return RS_OK;
}

// Changes to header reach the file only through this call; its field offsets must match those in
// ReadHeader.
int RIdxFile::WriteHeader() {
    uint8_t raw[RIDX_HEADER_SIZE];
    std::memcpy(raw, "XIBP", 4);
    storeU32LE(raw + 4, header.count);
    storeU32LE(raw + 8, header.entriesOffset);
    storeU32LE(raw + 12, header.entriesBytes);
    storeU32LE(raw + 16, header.namesOffset);
    storeU32LE(raw + 20, header.namesBytes);
    return Write(raw, 0, sizeof raw);
}
