// Settings-file helpers: the program directory, kept for the whole run, and
// private-profile wrappers that resolve a file name against it. The wrappers
// join directory and name without a separator, so callers pass a name that
// begins with one. (tess32.ini itself is read by its bare name through
// os/os.h, which puts it in the Windows directory.)
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the program directory buffer, terminator included.
#define INI_DIR_MAX 260

// Copies the directory (cut to INI_DIR_MAX - 1 bytes) into the buffer.
void iniSetDirectory(const char *directory);
// The program directory (empty until set).
const char *iniGetDirectory(void);
// The private-profile string of directory + file; the length copied.
uint32_t iniGetString(const char *section, const char *key, const char *def, char *out, uint32_t size,
                      const char *file);
// The private-profile integer of directory + file.
int32_t iniGetInt(const char *section, const char *key, int32_t def, const char *file);
// Writes the string to directory + file; 1 on success.
int iniWriteString(const char *section, const char *key, const char *value, const char *file);
// Writes the value as decimal text to directory + file; 1 on success.
int iniWriteInt(const char *section, const char *key, int32_t value, const char *file);
