// The AIFF reader and the five-slot sound ring.
#include "render/sound.h"

#include "os/os.h"
#include "support/bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

// Holds the one player that the free functions below reach; while it is null, sounds and stops are
// dropped. A sound passes from the chunk walk to Queue, which copies it into the ring, and Start
// hands the slot at readIndex to the device. OnDone frees that slot and starts the next, so full
// slots wait their turn between readIndex and writeIndex.
SoundPlayer *g_player = nullptr;

} // namespace

SoundPlayer *soundPlayer(void) { return g_player; }
void soundSetPlayer(SoundPlayer *player) { g_player = player; }

// Walks the chunks from byte 12, bounded both by the FORM size and by the
// data's real length; every chunk found lies wholly inside both.
const uint8_t *afFindAiffChunk(const uint8_t *data, uint32_t length, const char *id) {
    if (!data || !id || length < 12) return nullptr;
    uint64_t formEnd = 8 + (uint64_t)loadU32BE(data + 4);
    uint64_t end = formEnd < length ? formEnd : length;
    uint64_t at = 12;
    while (at + 8 <= end) {
        uint64_t n = loadU32BE(data + at + 4);
        // A chunk that claims more bytes than are left ends the search, even when its id is the
        // wanted one.
        if (at + 8 + n > end) return nullptr;
        if (std::memcmp(data + at, id, 4) == 0) return data + at;
        // Chunks are padded to an even length: one of 5 bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + n + (n & 1);
    }
    return nullptr;
}

int afPlayAiff(const uint8_t *data, uint32_t length, int32_t, int32_t) {
    if (!data || length < 12 || std::memcmp(data, "FORM", 4) != 0) return -1;
    const uint8_t *comm = afFindAiffChunk(data, length, "COMM");
    const uint8_t *ssnd = afFindAiffChunk(data, length, "SSND");
    if (!comm || !ssnd) return -1;
    // The chunk's data opens with two 4-byte fields, so the samples begin 16 bytes from its start
    // and n - 8 bytes of them remain.
    uint32_t n = loadU32BE(ssnd + 4);
    if (n < 8) return -1;
    afPlaySound(0, 0, ssnd + 16, n - 8);
    return -1;
}

void afPlaySound(int32_t, int32_t, const uint8_t *samples, uint32_t count) {
    if (count != 0 && samples && g_player) g_player->Queue(count, samples);
}

void afStopSound(void) {
    if (g_player) g_player->StopAll();
}

SoundPlayer::SoundPlayer(WaveOutput *output_)
    : data{}, size{}, playing(0), writeIndex(0), readIndex(0), output(output_) {}

SoundPlayer::~SoundPlayer() { StopAll(); }

void SoundPlayer::freeSlot(uint32_t slot) {
    std::free(data[slot]);
    data[slot] = nullptr;
    size[slot] = 0;
}

void SoundPlayer::Queue(uint32_t count, const uint8_t *samples) {
    // Both indices move the same way round the ring, so a nonzero size at writeIndex means that
    // all five slots are in use.
    if (count == 0 || !samples || size[writeIndex] != 0) return;
    uint8_t *block = static_cast<uint8_t *>(std::malloc(count));
    if (!block) {
        outOfMemory();
        return;
    }
    // Flipping the top bit turns signed into unsigned: 0x00 becomes 0x80, which is silence, and
    // 0x80 (-128) becomes 0x00.
    for (uint32_t i = 0; i < count; i++) block[i] = (uint8_t)(samples[i] ^ 0x80);
    data[writeIndex] = block;
    size[writeIndex] = count;
    writeIndex = (writeIndex + 1) % SOUND_SLOTS;
    if (!playing) Start();
}

void SoundPlayer::Start() {
    // At most one try per slot: a refused slot is given up and the next
    // full one tried, so queued sounds never stall behind a failure.
    for (int tries = 0; tries < SOUND_SLOTS && !playing && size[readIndex] != 0; tries++) {
        if (!output) {
            Release();
            continue;
        }
        if (output->Open() != 0) {
            Release();
            continue;
        }
        if (output->Prepare(data[readIndex], size[readIndex]) != 0) {
            output->Close();
            Release();
            continue;
        }
        if (output->Write() != 0) {
            // The steps that succeeded are undone in reverse order, and Release frees the bytes
            // only after the header has let go of them.
            output->Unprepare();
            output->Close();
            Release();
            continue;
        }
        playing = 1;
    }
}

void SoundPlayer::Release() {
    freeSlot(readIndex);
    readIndex = (readIndex + 1) % SOUND_SLOTS;
    playing = 0;
}

void SoundPlayer::StopAll() {
    // The device reads straight from the slot's memory, so it is halted and closed before the
    // slots are freed.
    if (playing && output) {
        output->Reset();
        output->Unprepare();
        output->Close();
    }
    for (uint32_t i = 0; i < SOUND_SLOTS; i++) freeSlot(i);
    playing = 0;
    writeIndex = 0;
    readIndex = 0;
}

void SoundPlayer::OnDone(uintptr_t device, const void *header) {
    if (!playing || !output || !output->IsOwnNotice(device, header)) return;
    output->Reset();
    output->Unprepare();
    output->Close();
    Release();
    Start();
}
