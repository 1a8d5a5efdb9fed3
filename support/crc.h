// The store checksum: a reflected 32-bit CRC variant (initial value 0, no
// final inversion) whose table differs from the standard CRC-32 table in
// the entries with bit 1 set. Image store index entries hold it and the
// string hash table picks buckets with it, so it must be exactly this one.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum of length bytes; 0 for a length of 0. "abc" gives 0xCA6598D0.
uint32_t storeCrc(const void *data, size_t length);
// Continues a checksum over more bytes: storeCrc(a+b) ==
// storeCrcUpdate(storeCrc(a), b).
uint32_t storeCrcUpdate(uint32_t crc, const void *data, size_t length);
