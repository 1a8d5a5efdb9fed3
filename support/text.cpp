// Text, byte-order and zero-run helpers.
#include "support/text.h"

#include "os/os.h"
#include "support/bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

void swapLong(void *bytes) {
    if (!bytes) return;
    uint8_t *b = static_cast<uint8_t *>(bytes);
    uint8_t t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}

void swapShort(void *bytes) {
    if (!bytes) return;
    uint8_t *b = static_cast<uint8_t *>(bytes);
    uint8_t t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// --- code-conversion hooks ---------------------------------------------------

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

char *S2E(const char *text, int32_t *length) {
    return copyText(text, length, "S2E malloc error!");
}

char *E2S(const char *text, int32_t *length) {
    return copyText(text, length, "E2S malloc error!");
}

int textIsFallback(const char *text) {
    return text == s_fallback;
}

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

// The number of bytes of text (length bytes) that fit in limit bytes
// without splitting a character.
static size_t fitBytes(const char *text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t pos = 0;
    while (pos < limit) {
        size_t len = (dbcsIsLead((unsigned char)text[pos]) && pos + 1 < length) ? 2 : 1;
        if (pos + len > limit) break;
        pos += len;
    }
    return pos;
}

char *strReplace(const char *source, const char *pattern, const char *replacement,
                 char *output, size_t limit) {
    if (!output) return output;
    output[0] = 0;
    if (!source) return output;
    const char *match = (pattern && *pattern) ? std::strstr(source, pattern) : nullptr;
    std::string result;
    if (!match) {
        result.assign(source, fitBytes(source, std::strlen(source), limit));
    } else {
        size_t before = (size_t)(match - source);
        result.assign(source, fitBytes(source, before, limit));
        size_t repLength = replacement ? std::strlen(replacement) : 0;
        if (result.size() + repLength <= limit) result.append(replacement ? replacement : "", repLength);
        const char *rest = match + std::strlen(pattern);
        size_t restLength = std::strlen(rest);
        if (result.size() + restLength <= limit) result.append(rest, restLength);
    }
    std::memcpy(output, result.data(), result.size());
    output[result.size()] = 0;
    return output;
}

// --- zero-run codec ----------------------------------------------------------

int afUnpackZeroRuns(const uint8_t *packed, uint32_t packedLength, uint32_t maxLength,
                     uint8_t **out, uint32_t *outLength) {
    if (out) *out = nullptr;
    if (outLength) *outLength = 0;
    if (!out || !outLength) return ZR_SHORT;
    ByteReader in(packed, packedLength);
    uint32_t count;
    if (!in.u32be(count)) return ZR_SHORT;
    if (count > maxLength) return ZR_TOO_LARGE;
    uint8_t *bytes = nullptr;
    if (count > 0) {
        bytes = static_cast<uint8_t *>(std::calloc(count, 1));
        if (!bytes) return ZR_NO_MEMORY;
    }
    // The declared count is what the vector holds: codes that would reach
    // past it are cut there and the rest ignored, as is a lone 0xFF at the
    // end of the stream. Zeros are in the buffer already.
    uint32_t pos = 0;
    uint8_t b;
    while (pos < count && in.u8(b)) {
        if (b != 0xFF) {
            bytes[pos++] = b;
            continue;
        }
        uint8_t k;
        if (!in.u8(k)) break;
        if (k == 0xFF)
            bytes[pos++] = 0xFF;
        else
            pos += std::min<uint32_t>(k, count - pos);
    }
    *out = bytes;
    *outLength = count;
    return ZR_OK;
}

// Writes a run of zeros: one zero as itself, longer runs as FF k codes of
// at most 254 zeros each, the last code holding the remainder.
static void flushZeros(std::vector<uint8_t> &out, uint32_t run) {
    if (run == 0) return;
    if (run == 1) {
        out.push_back(0x00);
        return;
    }
    for (; run > 254; run -= 254) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    out.push_back(0xFF);
    out.push_back((uint8_t)run);
}

uint8_t *afPackZeroRuns(const uint8_t *bytes, uint32_t length, uint32_t *packedLength) {
    if (packedLength) *packedLength = 0;
    if (!bytes && length) return nullptr;
    std::vector<uint8_t> out;
    out.reserve(16);
    out.resize(4);
    storeU32BE(out.data(), length);
    uint32_t run = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == 0) {
            ++run;
            continue;
        }
        flushZeros(out, run);
        run = 0;
        out.push_back(b);
        if (b == 0xFF) out.push_back(0xFF);
    }
    flushZeros(out, run);
    uint8_t *packed = static_cast<uint8_t *>(std::malloc(out.size()));
    if (!packed) return nullptr;
    std::memcpy(packed, out.data(), out.size());
    if (packedLength) *packedLength = (uint32_t)out.size();
    return packed;
}

const char *zrErrorText(int code) {
    switch (code) {
    case ZR_OK: return "OK";
    case ZR_SHORT: return "packed data shorter than its count";
    case ZR_TOO_LARGE: return "unpacked size too large";
    case ZR_NO_MEMORY: return "out of memory";
    default: return "unknown zero-run error";
    }
}

// --- word splitting ----------------------------------------------------------

namespace {

class WordSplitter {
public:
    explicit WordSplitter(const char *text) : p_(text) {}

    // Splits the whole text; false when it holds no word.
    bool split() {
        for (;;) {
            while (isBlank(*p_)) ++p_;
            if (!*p_) break;
            words_.emplace_back();
            std::string &word = words_.back();
            if (*p_ == '"') {
                ++p_;
                quoted(word);
            } else if (*p_ == '{') {
                ++p_;
                braced(word);
            } else {
                bare(word);
            }
        }
        return !words_.empty();
    }

    // One allocation: the word pointers (and a null), then the words.
    char **pack() const {
        size_t total = 0;
        for (const std::string &w : words_) total += w.size() + 1;
        size_t table = (words_.size() + 1) * sizeof(char *);
        char **block = static_cast<char **>(std::malloc(table + total));
        if (!block) return nullptr;
        char *text = reinterpret_cast<char *>(block) + table;
        for (size_t i = 0; i < words_.size(); ++i) {
            block[i] = text;
            std::memcpy(text, words_[i].c_str(), words_[i].size() + 1);
            text += words_[i].size() + 1;
        }
        block[words_.size()] = nullptr;
        return block;
    }

    size_t count() const { return words_.size(); }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // p_ is just past a backslash.
    void escape(std::string &word) {
        char c = *p_;
        if (!c) {
            word += '\\';
            return;
        }
        ++p_;
        switch (c) {
        case 'a': word += '\a'; return;
        case 'b': word += '\b'; return;
        case 'f': word += '\f'; return;
        case 'n': word += '\n'; return;
        case 'r': word += '\r'; return;
        case 't': word += '\t'; return;
        case 'v': word += '\v'; return;
        case '\n': word += ' '; return;
        case 'x': {
            if (hexValue(*p_) < 0) {
                word += 'x';
                return;
            }
            unsigned v = 0;
            while (hexValue(*p_) >= 0) v = v * 16 + (unsigned)hexValue(*p_++);
            word += (char)(v & 0xFF);
            return;
        }
        default:
            break;
        }
        if (c >= '0' && c <= '9') {
            char *end = nullptr;
            unsigned long v = std::strtoul(p_ - 1, &end, 0);
            p_ = end;
            word += (char)(v & 0xFF);
            return;
        }
        word += c;
    }

    void quoted(std::string &word) {
        while (*p_ && *p_ != '"') {
            if (*p_ == '\\') {
                ++p_;
                escape(word);
            } else {
                word += *p_++;
            }
        }
        if (*p_ == '"') ++p_;
    }

    void braced(std::string &word) {
        int depth = 1;
        while (*p_) {
            char c = *p_;
            if (c == '\\' && p_[1]) {
                word += c;
                word += p_[1];
                p_ += 2;
                continue;
            }
            ++p_;
            if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                return;
            }
            word += c;
        }
    }

    // A double quote inside a bare word ends it and starts a quoted word.
    void bare(std::string &word) {
        while (*p_ && !isBlank(*p_)) {
            if (*p_ == '"') return;
            if (*p_ == '\\') {
                ++p_;
                escape(word);
            } else {
                word += *p_++;
            }
        }
    }

    const char *p_;
    std::vector<std::string> words_;
};

} // namespace

int splitWords(const char *text, int32_t *count, char ***words) {
    if (count) *count = 0;
    if (words) *words = nullptr;
    if (!text || !count || !words) return -1;
    WordSplitter splitter(text);
    if (!splitter.split()) return -1;
    char **block = splitter.pack();
    if (!block) return -1;
    *count = (int32_t)splitter.count();
    *words = block;
    return 0;
}
