// Byte strings of the world tests written as pairs of hex digits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace wtest {

// The bytes of "00 2a ff"-like text: pairs of hex digits, spaces skipped.
inline std::vector<uint8_t> hexBytes(const char *text) {
    std::vector<uint8_t> out;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out.push_back((uint8_t)std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

} // namespace wtest
