// The external image store over damaged files: the input is split into an
// index file and a data file (its first two bytes give the index length);
// the store opens them, looks every indexed name up, adds one image and
// looks it up again.
#include "resources/rstore.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

int imageType(int, const uint8_t *bytes, uint32_t size) {
    return size >= 1 && bytes[0] == 'I' ? RTYPE_BIG_ENDIAN_IMAGE : RTYPE_DEFAULT;
}

void writeFile(const char *name, const uint8_t *data, size_t size) {
    FILE *f = std::fopen((g_dir / name).string().c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void collect(void *list, void *value, const char *) {
    static_cast<std::vector<std::string> *>(list)->push_back(static_cast<RStoreRecord *>(value)->name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_dir.empty()) {
        g_dir = fs::temp_directory_path() / ("tess_fuzz_rstore_" + std::to_string(getpid()));
        fs::create_directories(g_dir);
        rsSetStoreDirectory(g_dir.string().c_str());
        *rsTypeOps() = RsTypeOps{imageType, nullptr, nullptr, nullptr};
    }
    if (size < 2) return 0;
    size_t idxLength = ((size_t)data[0] << 8 | data[1]) % (size - 1);
    writeFile("f.idx", data + 2, idxLength);
    writeFile("f.dat", data + 2 + idxLength, size - 2 - idxLength);
    RStore store("f");
    std::vector<std::string> names;
    store.table.Walk(collect, &names);
    for (const std::string &n : names) {
        RStoreRecord *r = nullptr;
        if (store.GetEntry(&r, n.c_str(), 1) <= RS_OLDER) store.ReleaseEntry(r);
    }
    RBuffer buffer(16, 0);
    buffer.data[0] = 'I';
    buffer.Advance(16);
    char *name = static_cast<char *>(std::malloc(4));
    std::strcpy(name, "new");
    if (store.AddEntry(&buffer, name, RTYPE_CONVERTER, 1) != RS_OK) std::free(name);
    RStoreRecord *r = nullptr;
    if (store.GetEntry(&r, "new", 1) != RS_OK) std::abort();
    store.ReleaseEntry(r);
    return 0;
}
