// POSIX side of the seam, for the native build and its tests.
#include "os/os.h"

#include <time.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Supplies the clock, the program's own directory and process start for POSIX. osStartProgram
// looks only beside the running program, so it fails whenever the directory lookup does.
extern char **environ;

uint32_t osRealTickCount(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days; unsigned
    // subtraction still gives the right interval across a wrap.
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

size_t osProgramDirectory(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    // readlink adds no terminator; the size passed above left one byte for it.
    path[n] = 0;
    char *slash = std::strrchr(path, '/');
    if (!slash) return 0;
    size_t len = (size_t)(slash - path);
    if (len == 0) len = 1; // the root directory keeps its slash
    if (len >= size) return 0;
    std::memcpy(out, path, len);
    out[len] = 0;
    return len;
}

// --- process start ---------------------------------------------------------

int osStartProgram(const char *program, const char *argument) {
    char dir[4096];
    if (!program || osProgramDirectory(dir, sizeof dir) == 0) return 0;
    std::string path = std::string(dir) + "/" + program;
    // A null argument ends argv right after the path.
    char *argv[3] = {const_cast<char *>(path.c_str()), const_cast<char *>(argument), nullptr};
    pid_t pid;
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0 ? 1 : 0;
}
