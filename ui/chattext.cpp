// Byte rules of the chat line: escaping the script language's special
// characters, the TO: line, and the emoticon scan.
#include "ui/chat.h"

#include "support/dbcs.h"
#include "support/text.h"

#include <cstdlib>
#include <cstring>

namespace {

// Substitute of each special byte, 0 for the others.
struct EscapeTable {
    unsigned char substitute[256];
    unsigned char original[256];
    constexpr EscapeTable() : substitute(), original() {
        const char pairs[][2] = {{'"', '\''}, {'$', 'S'}, {'[', '<'}, {']', '>'},
                                 {'\\', '/'}, {'{', '('}, {'}', ')'}, {'`', '`'}};
        for (const auto &p : pairs) {
            substitute[(unsigned char)p[0]] = (unsigned char)p[1];
            original[(unsigned char)p[1]] = (unsigned char)p[0];
        }
    }
};
constexpr EscapeTable kEscapes;

// Copies text to output through a filter until a NUL, length bytes, or a
// full output, then terminates it when there is room. step(text, length,
// i, &emit) sets emit to the byte to write (left at -1: nothing) and gives
// how many input bytes it used; 0 ends the text.
template <typename Step>
uint32_t filterCopy(char *output, size_t size, const char *text, uint32_t length, Step step) {
    if (!output || size == 0) return 0;
    uint32_t in = 0;
    size_t out = 0;
    while (in < length && text[in] != 0 && out < size) {
        int emit = -1;
        uint32_t used = step(text, length, in, &emit);
        if (used == 0) break;
        in += used;
        if (emit >= 0) output[out++] = (char)emit;
    }
    if (out < size) output[out] = 0;
    return (uint32_t)out;
}

// The emoticons with their function-key index, in the order they are tried.
struct Emoticon {
    const char *text;
    int index;
};
const Emoticon kEmoticons[] = {
    {"..(。_°)..", 9}, {"(。_°))))", 8}, {"(。_°)/\"", 4}, {"m(__)m", 5}, {"(。_°)_", 7},
    {"(。_°)", 0},     {"(;_;)", 2},     {"(`_')", 3},     {"(^o^)", 1},  {"(?_?)", 6},
};

} // namespace

int afIsSpecial(unsigned char b) { return kEscapes.substitute[b] != 0; }

size_t afWholeCharsLength(const char *text, size_t length, size_t max) {
    size_t keep = 0;
    while (keep < length) {
        size_t step = (dbcsIsLead((unsigned char)text[keep]) && keep + 1 < length) ? 2 : 1;
        if (step > max - keep) break;
        keep += step;
    }
    return keep;
}

uint32_t afEscapedLength(const char *text, uint32_t length) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; i++) n += afIsSpecial((unsigned char)text[i]) ? 2 : 1;
    return n;
}

uint32_t afEscapeText(char *output, size_t size, const char *text, uint32_t length) {
    if (!output || size == 0) return 0;
    size_t out = 0;
    for (uint32_t i = 0; i < length; i++) {
        unsigned char b = (unsigned char)text[i];
        unsigned char sub = kEscapes.substitute[b];
        size_t need = sub ? 2 : 1;
        // One byte always stays free for the terminator.
        if (out + need >= size) break;
        if (sub) {
            output[out++] = '`';
            output[out++] = (char)sub;
        } else {
            output[out++] = (char)b;
        }
    }
    output[out] = 0;
    return (uint32_t)out;
}

uint32_t afUnescapeText(char *output, size_t size, const char *text, uint32_t length) {
    return filterCopy(output, size, text, length,
                      [](const char *t, uint32_t n, uint32_t i, int *emit) -> uint32_t {
                          unsigned char b = (unsigned char)t[i];
                          if (b != '`') {
                              *emit = b;
                              return 1;
                          }
                          // A backquote at the end, or before a NUL, ends the text.
                          if (i + 1 >= n || t[i + 1] == 0) return 0;
                          unsigned char next = (unsigned char)t[i + 1];
                          *emit = kEscapes.original[next] ? kEscapes.original[next] : next;
                          return 2;
                      });
}

uint32_t afStripSpecials(char *output, size_t size, const char *text, uint32_t length) {
    return filterCopy(output, size, text, length,
                      [](const char *t, uint32_t, uint32_t i, int *emit) -> uint32_t {
                          unsigned char b = (unsigned char)t[i];
                          if (!afIsSpecial(b)) *emit = b;
                          return 1;
                      });
}

int afParseToLine(const char *line, size_t size, char **text, char **name) {
    *text = nullptr;
    *name = nullptr;
    if (!line || size == 0) return 0;
    size_t n = strnlen(line, size - 1);
    if (n < 3 || (line[0] != 'T' && line[0] != 't') || (line[1] != 'O' && line[1] != 'o') || line[2] != ':')
        return 0;
    // The name: whole characters up to a blank, the end, or 12 bytes.
    size_t end = 3;
    while (end < n && line[end] != ' ') {
        size_t step = (dbcsIsLead((unsigned char)line[end]) && end + 1 < n) ? 2 : 1;
        if (end + step - 3 > CHAT_TO_NAME_MAX) break;
        end += step;
    }
    size_t nameLength = end - 3;
    if (nameLength == 0 || end >= n) return 0;
    // Drop the character that ended the name.
    size_t start = end + ((dbcsIsLead((unsigned char)line[end]) && end + 1 < n) ? 2 : 1);
    if (start >= n) return 0;
    size_t textLength = n - start;
    char *t = static_cast<char *>(std::malloc(textLength + 1));
    if (!t) return 0;
    std::memcpy(t, line + start, textLength);
    t[textLength] = 0;
    char *nm = static_cast<char *>(std::malloc(nameLength + 1));
    if (!nm) {
        std::free(t);
        return 0;
    }
    std::memcpy(nm, line + 3, nameLength);
    nm[nameLength] = 0;
    *text = t;
    *name = nm;
    return 1;
}

int afFindEmoticons(const char *text, int *indexes, int max) {
    int found = 0;
    if (!text) return 0;
    const char *p = text;
    while (*p) {
        const Emoticon *hit = nullptr;
        for (const auto &e : kEmoticons) {
            size_t len = std::strlen(e.text);
            if (std::strncmp(p, e.text, len) == 0) {
                hit = &e;
                break;
            }
        }
        if (hit) {
            if (found < max) indexes[found] = hit->index;
            found++;
            p += std::strlen(hit->text);
        } else {
            p += dbcsCharLength(p);
        }
    }
    return found < max ? found : max;
}
