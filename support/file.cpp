// Logical-path file library over the C runtime's streams, always opened
// untranslated. The roots keep a trailing separator; logical names turn
// into root + rest with every '/' or '\' made the platform's separator.
#include "support/file.h"

#include "os/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Resolves prefixed names to paths under three roots and does positioned reads and writes on the
// files there. ioSetPaths must run before ioOpen or ioFileSize, which otherwise return
// IO_NOT_INITIALIZED; ioResolvePath also works without it, on default roots. A handle pairs the
// stream with the form it was opened in, so ioRead and ioWrite can refuse the wrong direction
// themselves. Roots and error text are static state shared by all handles: a failing call stores
// the system message, and ioErrorText formats it later.
struct IoFile {
    FILE *stream;
    int mode;
};

static std::string s_mag, s_cd, s_spool;
static bool s_pathsSet = false;
// Holds the last recorded failure; a later success does not clear it.
static char s_lastError[256];
// Must hold the longest prefix plus s_lastError: 13 for "Write Error: ", 255 of message, a newline
// and the terminator make 270.
static char s_errorText[320];

static void saveError(int err) { std::snprintf(s_lastError, sizeof s_lastError, "%s", std::strerror(err)); }

// Only a null root takes the fallback; an empty one counts as given and becomes a lone separator.
static std::string withSeparator(const char *root, const char *fallback) {
    std::string r = root ? root : fallback;
    if (r.empty() || (r.back() != '\\' && r.back() != '/')) r += OS_PATH_SEP;
    return r;
}

static std::string defaultRoot(const char *name) {
    std::string r = ".";
    r += OS_PATH_SEP;
    r += name;
    r += OS_PATH_SEP;
    return r;
}

int ioSetPaths(const char *mag, const char *cd, const char *spool) {
    s_mag = withSeparator(mag, defaultRoot("mag").c_str());
    s_cd = withSeparator(cd, defaultRoot("cd").c_str());
    s_spool = withSeparator(spool, defaultRoot("spool").c_str());
    s_pathsSet = true;
    return 0;
}

void ioResetPaths(void) {
    s_mag.clear();
    s_cd.clear();
    s_spool.clear();
    s_pathsSet = false;
}

static bool startsWith(const char *name, const char *prefix, const char **rest) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return false;
    *rest = name + n;
    return true;
}

// The rest of a logical name with platform separators; false when it holds
// a ".." component (logical names never leave their root).
static bool convertRest(const char *rest, std::string &out) {
    out.clear();
    size_t componentStart = 0;
    for (const char *p = rest;; ++p) {
        char c = *p;
        if (c == '/' || c == '\\' || c == 0) {
            // The terminator is handled like a separator, so the last component is tested too.
            // Whole components are compared: "a/../b" is refused at its second slash, while "a..b"
            // passes.
            if (out.compare(componentStart, std::string::npos, "..") == 0) return false;
            if (c == 0) break;
            out += OS_PATH_SEP;
            componentStart = out.size();
        } else {
            out += c;
        }
    }
    return true;
}

// Existence means it can be opened for reading, so an unreadable file counts as absent.
static bool fileExists(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

int ioResolvePath(int mode, const char *name, char *out, size_t size) {
    if (!name || !out || size == 0) return 1;
    // From here on, a failure leaves out as an empty string.
    out[0] = 0;
    const std::string mag = s_pathsSet ? s_mag : defaultRoot("mag");
    const std::string cd = s_pathsSet ? s_cd : defaultRoot("cd");
    const std::string spool = s_pathsSet ? s_spool : defaultRoot("spool");
    const char *rest = nullptr;
    std::string tail;
    std::string path;
    if (startsWith(name, "mag:", &rest)) {
        if (!convertRest(rest, tail)) return 1;
        path = mag + tail;
    } else if (startsWith(name, "cd:", &rest)) {
        if (!convertRest(rest, tail)) return 1;
        path = cd + tail;
    } else if (startsWith(name, "spool:", &rest)) {
        if (!convertRest(rest, tail)) return 1;
        path = spool + tail;
    } else if (startsWith(name, "idx:", &rest)) {
        if (!convertRest(rest, tail)) return 1;
        // The bit is set in modes 3, 6 and 7, so writes go to mag even when the file is only under
        // cd. Mode 0 probes mag first and falls back to cd without checking that the file exists
        // there.
        path = ((mode & 2) || fileExists(mag + tail)) ? mag + tail : cd + tail;
    } else {
        return 1;
    }
    // The terminator counts: with 260 bytes, a path of 259 characters is the longest that fits.
    if (path.size() + 1 > size) return 1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int ioFileSize(const char *name, uint32_t *size) {
    if (!s_pathsSet) return IO_NOT_INITIALIZED;
    char path[IO_MAX_PATH];
    // Mode 0 makes an "idx:" name resolve to the same file a read would open.
    if (ioResolvePath(0, name, path, sizeof path) != 0) return IO_NOT_FOUND;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        // Copied first, because the calls inside saveError may change errno before it is tested.
        int err = errno;
        saveError(err);
        return err == ENOENT ? IO_NOT_FOUND : IO_MISC_ERROR;
    }
    int code = IO_OK;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (end = std::ftell(f)) < 0) {
        saveError(errno);
        code = IO_MISC_ERROR;
    } else if (size) {
        *size = (uint32_t)end;
    }
    std::fclose(f);
    return code;
}

int ioOpen(const char *name, int mode, IoFile **file) {
    if (file) *file = nullptr;
    if (!s_pathsSet) return IO_NOT_INITIALIZED;
    if (!file) return IO_MISC_ERROR;
    char path[IO_MAX_PATH];
    if (ioResolvePath(mode, name, path, sizeof path) != 0) return IO_NOT_FOUND;
    int form = mode & 7;
    FILE *stream = nullptr;
    switch (form) {
        case IO_MODE_UPDATE:
            stream = std::fopen(path, "r+b");
            // "w+b" truncates, so it is tried only when the file is missing; an existing file that
            // cannot be opened for another reason keeps its contents.
            if (!stream && errno == ENOENT) stream = std::fopen(path, "w+b");
            break;
        case IO_MODE_WRITE: stream = std::fopen(path, "wb"); break;
        case IO_MODE_CREATE: stream = std::fopen(path, "w+b"); break;
        default:
            stream = std::fopen(path, "rb");
            // Unlisted modes such as 1 or 5 are stored as IO_MODE_READ, which lets ioWrite
            // recognise the handle as read-only.
            form = IO_MODE_READ;
            break;
    }
    if (!stream) {
        int err = errno;
        saveError(err);
        return err == ENOENT ? IO_NOT_FOUND : IO_OPEN_ERROR;
    }
    IoFile *handle = static_cast<IoFile *>(std::calloc(1, sizeof(IoFile)));
    if (!handle) {
        std::fclose(stream);
        saveError(ENOMEM);
        return IO_OPEN_ERROR;
    }
    handle->stream = stream;
    handle->mode = form;
    *file = handle;
    return IO_OK;
}

int ioRead(IoFile *file, int32_t offset, uint32_t *count, void *buffer) {
    if (!file || !count) return IO_READ_ERROR;
    // The request is saved and the count zeroed first, so each later error return reports no bytes
    // read.
    uint32_t wanted = *count;
    *count = 0;
    // Seeking on each call also meets the C rule that an update stream needs a positioning call
    // when it switches between writing and reading.
    if (offset < 0 || std::fseek(file->stream, offset, SEEK_SET) != 0) {
        saveError(offset < 0 ? EINVAL : errno);
        return IO_SEEK_ERROR;
    }
    if (wanted == 0) return IO_OK;
    if (!buffer || file->mode == IO_MODE_WRITE) {
        saveError(EBADF);
        return IO_READ_ERROR;
    }
    size_t n = std::fread(buffer, 1, wanted, file->stream);
    *count = (uint32_t)n;
    // An error after some bytes arrived still returns IO_OK with the short count; only an empty
    // read is reported as failed.
    if (n == 0 && std::ferror(file->stream)) {
        saveError(errno);
        std::clearerr(file->stream);
        return IO_READ_ERROR;
    }
    // A leftover error flag would make a later empty read at the end of the file look like a
    // failure.
    std::clearerr(file->stream);
    return IO_OK;
}

int ioWrite(IoFile *file, int32_t offset, uint32_t count, const void *buffer) {
    if (!file) return IO_WRITE_ERROR;
    int seeked =
        offset < 0 ? std::fseek(file->stream, 0, SEEK_END) : std::fseek(file->stream, offset, SEEK_SET);
    if (seeked != 0) {
        saveError(errno);
        return IO_SEEK_ERROR;
    }
    // Tested after the seek but before the zero count: a failed seek is reported first, and even
    // an empty write to a read handle gives IO_READ_ONLY.
    if (file->mode == IO_MODE_READ) {
        saveError(EBADF);
        return IO_READ_ONLY;
    }
    if (count == 0) return IO_OK;
    if (!buffer) return IO_WRITE_ERROR;
    size_t n = std::fwrite(buffer, 1, count, file->stream);
    // Push the bytes out now, so that a full or read-only medium is
    // reported by this write and not by a later close.
    if (n != count || std::fflush(file->stream) != 0) {
        int err = errno;
        saveError(err);
        std::clearerr(file->stream);
        return (err == EROFS || err == EBADF) ? IO_READ_ONLY : IO_WRITE_ERROR;
    }
    return IO_OK;
}

// Clearing the caller's pointer turns a second close through the same variable into a no-op.
int ioClose(IoFile **file) {
    if (!file || !*file) return IO_OK;
    std::fclose((*file)->stream);
    std::free(*file);
    *file = nullptr;
    return IO_OK;
}

int ioFlush(IoFile **file) {
    if (file && *file) std::fflush((*file)->stream);
    return IO_OK;
}

// Call it before another operation fails, since that would replace the stored message.
const char *ioErrorText(int code) {
    switch (code) {
        case IO_OK: return "OK";
        case IO_NOT_FOUND: return "File Not found";
        case IO_OPEN_ERROR:
            std::snprintf(s_errorText, sizeof s_errorText, "Open Error: %s\n", s_lastError);
            break;
        case IO_WRITE_ERROR:
            std::snprintf(s_errorText, sizeof s_errorText, "Write Error: %s\n", s_lastError);
            break;
        case IO_READ_ERROR:
            std::snprintf(s_errorText, sizeof s_errorText, "Read Error: %s\n", s_lastError);
            break;
        case IO_SEEK_ERROR:
            std::snprintf(s_errorText, sizeof s_errorText, "Seek Error: %s\n", s_lastError);
            break;
        case IO_READ_ONLY: return "Media is Read Only ";
        case IO_MISC_ERROR:
            std::snprintf(s_errorText, sizeof s_errorText, "Misc err: %s\n", s_lastError);
            break;
        case IO_NOT_INITIALIZED: return "I/O Library Paths not initialized";
        default: return "Unknown I/O Error";
    }
    return s_errorText;
}
