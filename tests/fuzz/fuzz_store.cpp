// The resource store over damaged files. A small store is made once; each
// input is a list of edits of its files (bytes overwritten, files cut or
// grown) and of update notices. The manager then starts over the damaged
// store, checks it, reads every resource, applies the notices and reads
// again.
#include "os/os.h"
#include "resources/rm.h"
#include "support/file.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const ResourceId kIds[] = {0x00050001, 0x00050002, 0x00050003, 0x00020001, 0x00020102};

fs::path g_dir;
std::map<std::string, std::vector<uint8_t>> g_files; // the undamaged store
std::vector<std::string> g_names;
volatile uint32_t g_sum = 0;

void quietFatal(const char *, int) {}

std::vector<uint8_t> readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeFile(const fs::path &p, const std::vector<uint8_t> &b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

void makeStore() {
    g_dir = fs::temp_directory_path() / ("tess_fuzz_store_" + std::to_string(getpid()));
    fs::remove_all(g_dir);
    fs::create_directories(g_dir / "cd");
    ioSetPaths(g_dir.string().c_str(), (g_dir / "cd").string().c_str(), g_dir.string().c_str());
    osSetFatalExitHook(quietFatal);
    if (rm_init() != RM_OK) std::abort();
    uint32_t version = 300;
    for (ResourceId id : kIds) {
        std::vector<uint8_t> data(40 + (id & 0xFF) * 37);
        for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + id);
        if (rm_update(id, version++, data.data(), (uint32_t)data.size(), (uint32_t)data.size()) != RM_OK)
            std::abort();
    }
    rm_shutdown();
    for (const auto &e : fs::directory_iterator(g_dir))
        if (e.is_regular_file()) {
            std::string name = e.path().filename().string();
            g_files[name] = readFile(e.path());
            g_names.push_back(name);
        }
}

void readAll() {
    for (ResourceId id : kIds) {
        rmHandle *h = nullptr;
        if (rm_get_handle(ResourceKey{id, RM_ANY_VERSION}, &h) != RM_OK || !h) continue;
        if (rm_lock(h) == RM_OK) {
            // Every byte the handle claims is read: an over-read shows.
            const uint8_t *d = static_cast<const uint8_t *>(h->data);
            uint8_t sum = 0;
            for (uint32_t i = 0; d && i < h->loadedSize; i++) sum = (uint8_t)(sum + d[i]);
            g_sum += sum;
            rm_unlock(h);
        }
        rm_release_handle(h);
        rm_purge(h, 1);
    }
}

struct Input {
    const uint8_t *p;
    size_t n;
    bool take(size_t k) { return n >= k; }
    uint8_t u8() {
        uint8_t v = *p;
        p++;
        n--;
        return v;
    }
    uint16_t u16() {
        uint16_t v = (uint16_t)((p[0] << 8) | p[1]);
        p += 2;
        n -= 2;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool made = false;
    if (!made) {
        makeStore();
        made = true;
    }
    if (size > 4096) return 0;
    // The undamaged store again, nothing else beside it.
    for (const auto &e : fs::directory_iterator(g_dir))
        if (e.is_regular_file() && !g_files.count(e.path().filename().string())) fs::remove(e.path());
    std::map<std::string, std::vector<uint8_t>> files = g_files;
    std::vector<std::vector<uint8_t>> notices;
    Input in{data, size};
    while (in.take(1)) {
        uint8_t op = in.u8();
        if (op % 3 == 2) { // an update notice
            if (!in.take(1)) break;
            size_t len = in.u8();
            if (!in.take(len)) len = in.n;
            if (op & 0x80 && in.take(4)) {
                // A well-formed notice for a known resource: a first, middle,
                // last or single chunk of a size the input picks.
                uint8_t which = in.u8();
                uint8_t version = in.u8();
                uint16_t full = in.u16();
                if (len > in.n) len = in.n;
                uint32_t fields[4] = {kIds[which % 5], 300u + version, full, (uint32_t)len};
                switch (which >> 6) {
                    case 1: fields[2] = 0xFFFFFFFFu; break;
                    case 2: fields[2] = 0; break;
                    default: break;
                }
                std::vector<uint8_t> notice;
                for (uint32_t v : fields)
                    for (int shift = 24; shift >= 0; shift -= 8) notice.push_back((uint8_t)(v >> shift));
                notice.insert(notice.end(), in.p, in.p + len);
                notices.push_back(notice);
            } else {
                notices.emplace_back(in.p, in.p + len);
            }
            in.p += len;
            in.n -= len;
            continue;
        }
        if (!in.take(3)) break;
        std::vector<uint8_t> &f = files[g_names[(op >> 2) % g_names.size()]];
        uint16_t at = in.u16();
        if (op % 3 == 0) { // bytes overwritten at an offset
            if (!in.take(1)) break;
            size_t len = in.u8() % 8 + 1;
            if (!in.take(len)) break;
            if (f.size() < at + len) f.resize(at + len);
            for (size_t i = 0; i < len; i++) f[at + i] = in.u8();
        } else { // the file cut or grown to a size
            f.resize(at);
        }
    }
    for (const auto &f : files) writeFile(g_dir / f.first, f.second);

    if (rm_init() != RM_OK) return 0;
    uint32_t version = 0;
    char *message = nullptr;
    rm_check(&version, &message, RM_ARCH_WINDOWS);
    std::free(message);
    readAll();
    for (const auto &n : notices) rm_res_update_notice(n.data(), n.size());
    readAll();
    rm_shutdown();
    return 0;
}
