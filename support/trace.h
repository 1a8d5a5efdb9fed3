// Trace output and the debug log. tracePrintf produces a line only when
// its bits meet the one 32-bit trace mask; the line then goes to the debug
// log, which appends it to dump.log in the program directory, and only when
// the debug switch ([KIVARA] DEBUG) is on. The log cuts text into pieces at
// each line feed and after 61 bytes; each piece is appended followed by CR
// LF, the file being opened and closed per piece, and the nested message
// pump runs after each piece.
#pragma once

#include "os/os.h"

#include <cstddef>
#include <cstdint>

// Trace categories.
enum : uint32_t {
    TRACE_HANDLE = 0x1,            // resource handles
    TRACE_RESUPDATE = 0x4,         // resource update notices
    TRACE_MSG_IN = 0x40,           // incoming messages
    TRACE_MSG_OUT = 0x80,          // outgoing messages
    TRACE_TCL_RESULT = 0x100,      // script results and errors
    TRACE_METHOD_LOAD = 0x200,     // method loading
    TRACE_THREAD = 0x400,          // script threads
    TRACE_WIRE = 0x1000,           // framing, raw fragments, resource-server reads
    TRACE_UNPACK = 0x2000,         // object unpacking
    TRACE_TCL_COMMAND = 0x8000,    // every interpreted command
    TRACE_LATE_FRAME = 0x8000000,  // late renderer frames
    TRACE_UNEXPECTED = 0x10000000, // unexpected states
    TRACE_STARTUP = 0x20000000,    // start-up, update notices, nested walks
    TRACE_REGION = 0x40000000,     // region notices, resource reads, positions
    TRACE_UNTAGGED = 0x80000000,   // combined with 0x20000000/0x40000000
    TRACE_DUMP = 0x7FFFFFFF        // table dumps
};

// Longest formatted trace line (longer output is cut).
#define TRACE_LINE_MAX 2047
// Size of the debug log's formatting buffer.
#define WINLOG_BUFFER 10240
// Longest piece written to dump.log before the CR LF.
#define WINLOG_PIECE 61

// When mask & bits: formats the line and hands it, as text, to the log.
void tracePrintf(uint32_t bits, const char *format, ...) TESS_PRINTF_FORMAT(2, 3);
// When mask & bits: WinLogHexDump of the data.
void traceHexDump(uint32_t bits, uint32_t base, const void *data, size_t length);
// mask |= bits.
void traceSetBits(uint32_t bits);
// mask &= ~bits.
void traceClearBits(uint32_t bits);
// mask ^= bits; gives the bits.
uint32_t traceToggleBits(uint32_t bits);
// The mask.
uint32_t traceGetMask(void);
// True when mask & bits (test before building costly trace arguments).
inline bool traceOn(uint32_t bits) { return (traceGetMask() & bits) != 0; }

// The mask value of a [Debug] logging text: each of the first 16 characters
// shifts the value left by 4 and adds its hexadecimal digit value (either
// case), 0 for any other character; empty text gives 0.
uint32_t traceMaskFromText(const char *text);

// The debug switch ([KIVARA] DEBUG): 0 keeps dump.log untouched.
void traceSetDebugSwitch(int on);
int traceGetDebugSwitch(void);

// Table dumps 1 to 5 (struct dictionary, its summary, class table,
// resource manager summary, message block probe); their owners register
// them. traceDump sets the mask to 0x7FFFFFFF, runs the dump and restores
// the mask; unknown or unregistered numbers run nothing.
typedef void (*TraceDumpProc)(void);
void traceSetDumpProc(int number, TraceDumpProc proc);
void traceDump(int number);

// The in-memory log does not exist: these do nothing, size 0, read 0.
void traceLogOpen(void);
void traceLogReset(void);
uint32_t traceLogSize(void);
void traceLogRead(uint32_t start, uint32_t *count);

// When the debug switch is on: formats into the 10240-byte buffer and hands
// the text to WinLogWrite ("WINLOG:malloc error" when the buffer cannot be
// had).
void WinLog(const char *format, ...) TESS_PRINTF_FORMAT(1, 2);
// Writes the data as hex dump lines (16 bytes a line, "%4.4X: " with base
// plus offset) through the log.
void WinLogHexDump(const void *data, uint32_t base, size_t length);
// When the debug switch is on: cuts the text (length bytes) into pieces and
// appends each to dump.log, followed by CR LF, running the nested pump after
// each piece.
void WinLogWrite(const char *text, size_t length);
// Formats one hex dump line of up to 16 bytes into out (at least 80 bytes):
// the bytes as hex, two blanks per missing byte, a blank after every
// fourth; then the bytes as characters ('.' below 33, 127 and from 128),
// a blank after every fourth. No line feed. Gives the length.
size_t traceFormatHexLine(char *out, uint32_t address, const uint8_t *bytes, size_t count);
