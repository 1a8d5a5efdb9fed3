// Text helpers: a bounded first-occurrence replace and a word splitter.
#include "support/text.h"

#include "support/dbcs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The number of bytes of text (length bytes) that fit in limit bytes
// without splitting a character.
static size_t fitBytes(const char *text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t pos = 0;
    while (pos < limit) {
        // A lead byte that is the last byte of the text counts as one, so the step stays inside
        // length. With two double-byte characters and limit 3, pos reaches 2, the next step would
        // give 4, and 2 is returned.
        size_t len = (dbcsIsLead((unsigned char)text[pos]) && pos + 1 < length) ? 2 : 1;
        if (pos + len > limit) break;
        pos += len;
    }
    return pos;
}

char *strReplace(const char *source, const char *pattern, const char *replacement, char *output,
                 size_t limit) {
    if (!output) return output;
    // Output is cleared before the source is read, so the two must be separate buffers. A null
    // source thus gives an empty text.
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
        // The two appends are decided separately. For "abcdef" with "cd" replaced by "WXYZ", limit
        // 6 gives "abWXYZ" and drops "ef"; limit 5 drops the replacement but keeps the rest,
        // giving "abef". A null replacement just deletes the occurrence.
        if (result.size() + repLength <= limit) result.append(replacement ? replacement : "", repLength);
        const char *rest = match + std::strlen(pattern);
        size_t restLength = std::strlen(rest);
        if (result.size() + restLength <= limit) result.append(rest, restLength);
    }
    std::memcpy(output, result.data(), result.size());
    output[result.size()] = 0;
    return output;
}

// --- word splitting ----------------------------------------------------------

namespace {

// Walks the text once with a single cursor that the word readers share: each starts at its word's
// first content byte and leaves the cursor behind what it consumed. The text is borrowed and must
// outlive split(); pack() and count() give the words only after it.
class WordSplitter {
public:
    explicit WordSplitter(const char *text) : p_(text) {}

    // Splits the whole text; false when it holds no word.
    bool split() {
        for (;;) {
            while (isBlank(*p_)) ++p_;
            if (!*p_) break;
            // The word is added before its content is read, so "" and {} give empty words that
            // count.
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
        // The pointer table comes first, which keeps it aligned, and has one extra slot for the
        // closing null. Words "ab" and "c" need three pointers plus 3 + 2 bytes of text.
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
    static bool isBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // p_ is just past a backslash.
    void escape(std::string &word) {
        char c = *p_;
        // A backslash at the very end stands for itself; the cursor stays on the zero so that the
        // caller's loop stops.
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
                // Every following hex digit is consumed, but only the low 8 bits are kept: \x141
                // gives 0x41, the letter A.
                unsigned v = 0;
                while (hexValue(*p_) >= 0) v = v * 16 + (unsigned)hexValue(*p_++);
                word += (char)(v & 0xFF);
                return;
            }
            default: break;
        }
        if (c >= '0' && c <= '9') {
            char *end = nullptr;
            // Parsing restarts at the digit already passed. Base 0 lets the prefix choose: \101 is
            // decimal 101, the letter e, \012 is octal 10, a line feed, and \0x41 is hexadecimal,
            // the letter A.
            unsigned long v = std::strtoul(p_ - 1, &end, 0);
            p_ = end;
            word += (char)(v & 0xFF);
            return;
        }
        // Other characters stand for themselves, which is how a quote or a backslash gets into a
        // word.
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
        // A missing closing quote is accepted: the word runs to the end of the text, and the
        // cursor must not step past the zero.
        if (*p_ == '"') ++p_;
    }

    void braced(std::string &word) {
        int depth = 1;
        while (*p_) {
            char c = *p_;
            // An escaped brace is copied with its backslash and does not change the depth. A lone
            // backslash at the end is taken as an ordinary character.
            if (c == '\\' && p_[1]) {
                word += c;
                word += p_[1];
                p_ += 2;
                continue;
            }
            ++p_;
            if (c == '{') {
                // Only the outermost braces are dropped: {a {b c} d} gives the word a {b c} d, the
                // depth going 1, 2, 1, 0. Without the last brace the word runs to the end of the
                // text.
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
            // The quote is left for split() to see, so ab"c d"e gives three words: ab, c d and e.
            // A brace here is an ordinary character.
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
    // The outputs are cleared before any check, so after a failure a non-null count is 0 and a
    // non-null words holds null.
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
