// Test fixture of the resource store tests: a fresh temporary data
// directory per test as the "mag:" root, the manager started over it, and
// helpers to read and patch store files byte by byte.
#pragma once

#include "resources/rm.h"
#include "resources/rm_files.h"
#include "support/file.h"
#include "support/settings.h"
#include "support/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rmtest {

namespace fs = std::filesystem;

inline fs::path makeTempDir() {
    static std::atomic<int> counter{0};
    fs::path base = fs::temp_directory_path();
    for (int i = 0;; i++) {
        fs::path p = base / ("tess_res_" + std::to_string((long long)std::rand()) + "_" +
                             std::to_string(counter++) + "_" + std::to_string(i));
        std::error_code ec;
        if (fs::create_directory(p, ec)) return p;
    }
}

class StoreTest : public ::testing::Test {
public:
    void SetUp() override {
        dir = makeTempDir();
        fs::create_directory(dir / "cd");
        std::string mag = dir.string();
        std::string cd = (dir / "cd").string();
        ioSetPaths(mag.c_str(), cd.c_str(), mag.c_str());
        rm_set_cook_procs(procs());
        ASSERT_EQ(rm_init(), RM_OK);
    }
    void TearDown() override {
        rm_shutdown();
        rm_set_cook_procs(nullptr);
        ioResetPaths();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Cook procedures installed before rm_init (none by default).
    virtual const RmCookProcs *procs() { return nullptr; }

    // Stops and starts the manager again, as a new run of the client would.
    void restart() {
        rm_shutdown();
        rm_set_cook_procs(procs());
        ASSERT_EQ(rm_init(), RM_OK);
    }

    fs::path file(const std::string &name) const { return dir / name; }
    bool exists(const std::string &name) const { return fs::exists(file(name)); }
    uint64_t sizeOf(const std::string &name) const { return fs::file_size(file(name)); }

    // The whole file (files are closed first, so what is read is on disk).
    std::vector<uint8_t> bytes(const std::string &name) {
        rm_file_close_all();
        std::ifstream in(file(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Removes a file behind the store's back (its cached copy closed first:
    // Windows cannot remove an open file).
    void removeFile(const std::string &name) {
        rm_file_close_all();
        fs::remove(file(name));
    }
    void writeBytes(const std::string &name, const std::vector<uint8_t> &content) {
        rm_file_close_all();
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(content.data()), (std::streamsize)content.size());
    }
    // Overwrites bytes of a file at an offset.
    void patch(const std::string &name, size_t offset, const std::vector<uint8_t> &b) {
        std::vector<uint8_t> all = bytes(name);
        ASSERT_LE(offset + b.size(), all.size());
        std::copy(b.begin(), b.end(), all.begin() + (std::ptrdiff_t)offset);
        writeBytes(name, all);
    }
    void patchU32(const std::string &name, size_t offset, uint32_t v) {
        patch(name, offset, {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    }
    void patchU16(const std::string &name, size_t offset, uint16_t v) {
        patch(name, offset, {(uint8_t)(v >> 8), (uint8_t)v});
    }
    static uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
        return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
    }
    static uint16_t u16(const std::vector<uint8_t> &b, size_t at) {
        return (uint16_t)((b[at] << 8) | b[at + 1]);
    }
    // A data slot of a data file as stored.
    DataSlot slotOf(const std::string &name, int s) {
        std::vector<uint8_t> b = bytes(name);
        size_t at = RM_HEADER_SIZE + RM_SLOT_SIZE * (size_t)s;
        return DataSlot{u32(b, at), u32(b, at + 4), u32(b, at + 8), u32(b, at + 12)};
    }
    // An index entry as stored.
    IndexEntry entryOf(const std::string &name, ResourceId id) {
        std::vector<uint8_t> b = bytes(name);
        size_t at = RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * RM_ID_LOW(id);
        return IndexEntry{u16(b, at), u16(b, at + 2), u32(b, at + 4)};
    }
    uint32_t statusVersion(int arch = RM_ARCH_WINDOWS) {
        char name[16];
        rm_status_file_name(name, sizeof name, arch);
        return u32(bytes(name), 8);
    }
    uint16_t statusFlags(int arch = RM_ARCH_WINDOWS) {
        char name[16];
        rm_status_file_name(name, sizeof name, arch);
        return u16(bytes(name), 4);
    }

    // A pattern of n bytes that differs per seed.
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(seed + i * 7 + (i >> 8));
        return v;
    }
    // Stores a resource in one chunk.
    void store(ResourceId id, uint32_t version, const std::vector<uint8_t> &data) {
        ASSERT_EQ(rm_update(id, version, data.data(), (uint32_t)data.size(), (uint32_t)data.size()), RM_OK);
    }
    // The raw bytes of a stored resource, read through a handle.
    std::vector<uint8_t> load(ResourceId id) {
        rmHandle *h = nullptr;
        EXPECT_EQ(rm_get_handle(ResourceKey{id, RM_ANY_VERSION}, &h), RM_OK);
        if (!h) return {};
        EXPECT_EQ(rm_lock(h), RM_OK);
        std::vector<uint8_t> out;
        if (h->data) out.assign((uint8_t *)h->data, (uint8_t *)h->data + h->loadedSize);
        rm_unlock_release(h);
        rm_purge(h, 1);
        return out;
    }

    fs::path dir;
};

// Reads what the trace wrote to dump.log while fn ran with the mask given.
template <class Fn>
std::string traced(StoreTest &t, uint32_t mask, Fn fn) {
    std::string logDir = t.dir.string();
    iniSetDirectory(logDir.c_str());
    traceSetDebugSwitch(1);
    uint32_t old = traceGetMask();
    traceClearBits(0xFFFFFFFF);
    traceSetBits(mask);
    fn();
    traceClearBits(0xFFFFFFFF);
    traceSetBits(old);
    traceSetDebugSwitch(0);
    iniSetDirectory("");
    std::vector<uint8_t> log = t.bytes("dump.log");
    // The log cuts long lines into pieces, each followed by CR LF; joined
    // again they give the traced text.
    std::string text;
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n')
            i++;
        else
            text += (char)log[i];
    }
    return text;
}

} // namespace rmtest
