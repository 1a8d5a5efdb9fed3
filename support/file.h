// Logical-path file library. File names inside the client begin with a
// prefix naming one of three roots:
//   "mag:"   the disk data directory
//   "cd:"    the read-only data directory
//   "spool:" the spool directory
//   "idx:"   mag when opened for writing (mode bit 2) or already present
//            under mag, otherwise cd
// Every '/' and '\' of the rest becomes the platform's separator. Failures
// are the IO_ codes below, with fixed texts (ioErrorText).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    IO_OK = 0,
    IO_NOT_FOUND = 1,
    IO_OPEN_ERROR = 2,
    IO_WRITE_ERROR = 3,
    IO_READ_ERROR = 4,
    IO_SEEK_ERROR = 5,
    IO_READ_ONLY = 6,
    IO_MISC_ERROR = 7,
    IO_NOT_INITIALIZED = 8
};

// Open modes (the low three bits of the mode).
enum {
    IO_MODE_READ = 0,   // read only (also every mode not listed here)
    IO_MODE_UPDATE = 3, // read/write an existing file, or a new empty one
    IO_MODE_WRITE = 6,  // write only, truncating
    IO_MODE_CREATE = 7  // read/write, truncating or creating
};

// Longest resolved path, terminator included.
#define IO_MAX_PATH 260

struct IoFile; // an open file; made by ioOpen, freed by ioClose

// Sets the three roots (a null text gives ".\mag\", ".\cd\", ".\spool\"
// with the platform's separator), each kept with a trailing separator,
// and marks the roots set. IO_OK.
int ioSetPaths(const char *mag, const char *cd, const char *spool);
// Forgets the roots (as at process start); for tests.
void ioResetPaths(void);
// Writes the root and the rest of the name into out (size bytes). IO_OK;
// IO_NOT_FOUND when the name has none of the four prefixes, holds a ".."
// component, or the path does not fit.
int ioResolvePath(int mode, const char *name, char *out, size_t size);
// The file's size through *size and IO_OK; IO_NOT_FOUND when it does not
// exist; IO_MISC_ERROR for any other failure (IO_NOT_INITIALIZED before
// ioSetPaths).
int ioFileSize(const char *name, uint32_t *size);
// Opens the file in the mode's form (always untranslated) and stores a new
// handle through *file. IO_OK; IO_NOT_INITIALIZED when the roots are not
// set; IO_NOT_FOUND when the file does not exist or the name is invalid;
// IO_OPEN_ERROR for any other failure.
int ioOpen(const char *name, int mode, IoFile **file);
// Reads up to *count bytes at offset into buffer, storing the number read
// through count. IO_OK (also for a short read at the end); IO_SEEK_ERROR
// when the seek fails (count 0); IO_READ_ERROR when nothing was read
// because of an error.
int ioRead(IoFile *file, int32_t offset, uint32_t *count, void *buffer);
// Writes count bytes at offset (negative: at the end of the file). IO_OK;
// IO_SEEK_ERROR when the seek fails; IO_READ_ONLY when the file or medium
// is read-only; IO_WRITE_ERROR otherwise.
int ioWrite(IoFile *file, int32_t offset, uint32_t count, const void *buffer);
// Closes the file, frees the handle and clears *file. IO_OK (also for null).
int ioClose(IoFile **file);
// Flushes the file's buffers. IO_OK.
int ioFlush(IoFile **file);
// The text of a code; IO_OPEN_ERROR, IO_WRITE_ERROR, IO_READ_ERROR,
// IO_SEEK_ERROR and IO_MISC_ERROR carry the last system error text. The returned text stays valid until the
// next call.
const char *ioErrorText(int code);
