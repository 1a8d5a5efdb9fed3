// Small text, byte-order and zero-run helpers shared by many components.
// Text is cp949: a byte from 0x81 to 0xFE leads a two-byte character, unless
// it is the last byte before the terminator (then it stands alone).
#pragma once

#include <cstddef>
#include <cstdint>

// Reverses four bytes in place (big-endian to host order and back).
void swapLong(void *bytes);
// Exchanges two bytes in place.
void swapShort(void *bytes);

// Text towards the server: a new zero-filled copy (length + 1 bytes) and
// its length through *length (may be null). Null text: length 0 and null.
// The caller frees the copy with free() (or textFree). When the copy cannot
// be had the client ends through afFatalExit("S2E malloc error!", 1) and
// the result is an empty text, so that the caller can finish: normally a
// block kept in reserve (free() is fine), after repeated failures a shared
// static text that textIsFallback recognises and textFree leaves alone.
char *S2E(const char *text, int32_t *length);
// Text towards the user: the same as S2E ("E2S malloc error!").
char *E2S(const char *text, int32_t *length);
// 1 for the shared empty text that S2E/E2S give after a failed allocation.
int textIsFallback(const char *text);
// Frees a copy made by S2E/E2S (the shared empty text is left alone).
void textFree(char *text);

// 1 when b leads a two-byte cp949 character (0x81 to 0xFE).
inline int dbcsIsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// Length in bytes (1 or 2) of the character that starts at text; a lead
// byte followed by the terminator is one byte. 0 at the terminator.
inline int dbcsCharLength(const char *text) {
    unsigned char b = (unsigned char)text[0];
    if (b == 0) return 0;
    return (dbcsIsLead(b) && text[1] != 0) ? 2 : 1;
}

// Cuts the text in place so that at most n - 2 bytes remain and no
// character is split: a zero goes at the start of the first character
// whose end offset is n - 1 or more, unless that is the first character.
// Null or empty text is left alone.
void dbcsTruncate(char *text, int32_t n);
// A byte count for copying the text into n bytes: its length + 1 when it
// ends before a character reaches offset n - 1; otherwise the start offset
// of the first character whose end offset is n - 1 or more. 0 for null.
int32_t dbcsFitLength(const char *text, int32_t n);

// Writes into output (limit + 1 bytes at least) the source with its first
// occurrence of the pattern replaced; limit counts the result's bytes
// without the zero. The part before the occurrence is cut at the limit; the
// replacement, then the rest, are appended only when each fits whole. When
// the pattern is absent (or empty) the source is copied, cut at the limit
// without splitting a character. Returns output.
char *strReplace(const char *source, const char *pattern, const char *replacement,
                 char *output, size_t limit);

// Zero-run codec. Packed form: a 32-bit big-endian count of unpacked bytes,
// then codes: a byte other than 0xFF is itself; FF FF is one 0xFF; FF k
// (k 1..0xFE) is k zeros; FF 00 is nothing.
enum {
    ZR_OK = 0,
    ZR_SHORT = 1,        // fewer than the 4 bytes of the count
    ZR_TOO_LARGE = 2,    // declared count above the caller's limit
    ZR_NO_MEMORY = 3
};
// Unpacks packed (packedLength bytes) into a new zero-filled allocation of
// the declared count, which must not exceed maxLength. Codes are decoded up
// to the count: what they give beyond it, and a lone 0xFF at the end, are
// ignored; bytes they do not reach stay zero. On ZR_OK *out holds
// the bytes (free() them; null for a count of 0) and *outLength their count;
// on any other code *out is null and *outLength 0.
int afUnpackZeroRuns(const uint8_t *packed, uint32_t packedLength, uint32_t maxLength,
                     uint8_t **out, uint32_t *outLength);
// A new allocation (free() it) holding the packed form of length bytes,
// its size through *packedLength; null when memory is exhausted.
uint8_t *afPackZeroRuns(const uint8_t *bytes, uint32_t length, uint32_t *packedLength);
// Texts of the codes above.
const char *zrErrorText(int code);

// Splits the text into words: white space separates; "..." and {...}
// (nesting, backslash pairs kept) group; outside braces backslash escapes
// are replaced. *words is one allocation (free() it) holding the word
// pointers followed by the words. 0, or -1 when the text holds no word or
// memory is exhausted.
int splitWords(const char *text, int32_t *count, char ***words);
