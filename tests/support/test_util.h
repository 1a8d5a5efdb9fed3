// Small helpers shared by the support tests: a private temporary directory
// and whole-file reads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/os.h"

// Owns a directory for the lifetime of the object: it is created in the constructor and deleted
// with its contents in the destructor.
class TempDir {
public:
    TempDir() {
        static int serial = 0;
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // The serial number keeps objects made within one clock tick apart. If the name exists
            // already, create_directory returns false and the next attempt uses a new number.
            path_ = base / ("tess_found_" + std::to_string(osTickCount()) + "_" + std::to_string(serial++));
            if (std::filesystem::create_directory(path_, ec)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports a failure without throwing, as a destructor must
        // not let an exception out.
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Returns an empty string for a file that cannot be opened, the same as for an empty one. Binary
// mode keeps line ends byte for byte.
inline std::string readFile(const std::string &path) {
    std::string data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

inline bool fileExists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

inline void writeFile(const std::string &path, const std::string &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}
