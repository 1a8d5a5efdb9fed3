// Small text helpers: a bounded first-occurrence replace that never splits
// a cp949 character, and a word splitter.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes into output (limit + 1 bytes at least) the source with its first
// occurrence of the pattern replaced; limit counts the result's bytes
// without the zero. The part before the occurrence is cut at the limit; the
// replacement, then the rest, are appended only when each fits whole. When
// the pattern is absent (or empty) the source is copied, cut at the limit
// without splitting a character. Returns output.
char *strReplace(const char *source, const char *pattern, const char *replacement, char *output,
                 size_t limit);

// Splits the text into words: white space separates; "..." and {...}
// (nesting, backslash pairs kept) group; outside braces backslash escapes
// are replaced. *words is one allocation (free() it) holding the word
// pointers followed by the words. 0, or -1 when the text holds no word or
// memory is exhausted.
int splitWords(const char *text, int32_t *count, char ***words);
