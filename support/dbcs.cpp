// cp949 text: the code-conversion hooks and cutting without splitting a
// double-byte character.
#include "support/dbcs.h"

#include "os/os.h"

#include <cstdlib>
#include <cstring>

// What S2E/E2S give when the copy cannot be had: the callers go on with an
// empty text while the fatal exit ends the session. A one-byte block kept
// in reserve serves the first failure, so that the caller's free() stays
// valid; only when that is gone too the shared static text is given.
static char s_fallback[1] = {0};
static char *s_reserve = nullptr;

static char *copyText(const char *text, int32_t *length, const char *failure) {
    if (!text) {
        if (length) *length = 0;
        return nullptr;
    }
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(std::calloc(n + 1, 1));
    if (!copy) {
        afFatalExit(failure, 1);
        if (length) *length = 0;
        char *empty = s_reserve ? s_reserve : s_fallback;
        s_reserve = nullptr;
        return empty;
    }
    if (!s_reserve) s_reserve = static_cast<char *>(std::calloc(1, 1));
    std::memcpy(copy, text, n);
    if (length) *length = (int32_t)n;
    return copy;
}

char *S2E(const char *text, int32_t *length) { return copyText(text, length, "S2E malloc error!"); }

char *E2S(const char *text, int32_t *length) { return copyText(text, length, "E2S malloc error!"); }

int textIsFallback(const char *text) { return text == s_fallback; }

void textFree(char *text) {
    if (text != s_fallback) std::free(text);
}

// --- double-byte truncation --------------------------------------------------

// Offset of the first character whose end offset is n - 1 or more, or -1
// when the text ends before that.
static int32_t firstCharReaching(const char *text, int32_t n) {
    int32_t pos = 0;
    for (;;) {
        int len = dbcsCharLength(text + pos);
        if (len == 0) return -1;
        if (pos + len >= n - 1) return pos;
        pos += len;
    }
}

void dbcsTruncate(char *text, int32_t n) {
    if (!text || !*text) return;
    int32_t at = firstCharReaching(text, n);
    if (at > 0) text[at] = 0;
}

int32_t dbcsFitLength(const char *text, int32_t n) {
    if (!text) return 0;
    int32_t at = firstCharReaching(text, n);
    return at < 0 ? (int32_t)std::strlen(text) + 1 : at;
}
