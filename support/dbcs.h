// cp949 text helpers. Text is cp949: a byte from 0x81 to 0xFE leads a
// two-byte character, unless it is the last byte before the terminator
// (then it stands alone). The code-conversion hooks S2E and E2S copy text
// towards the server and towards the user.
#pragma once

#include <cstddef>
#include <cstdint>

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
