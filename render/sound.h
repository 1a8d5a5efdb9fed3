// Sound: the AIFF reader and the player that plays sounds one after another
// through a ring of five slots on the waveform output device. The device is
// reached through WaveOutput, which the Windows build implements with
// waveOut (render/sound_win.cpp) and tests replace with a fake.
#pragma once

#include <cstdint>

// The waveform output device as the player uses it: one buffer at a time,
// 8-bit unsigned mono samples at 11025 a second. Each call gives 0 on
// success, anything else on failure.
class WaveOutput {
public:
    virtual ~WaveOutput() = default;
    virtual int Open() = 0;
    // Prepares the one header for the bytes and writes it to the device.
    virtual int Prepare(const uint8_t *samples, uint32_t count) = 0;
    virtual int Write() = 0;
    virtual void Reset() = 0;
    virtual void Unprepare() = 0;
    virtual void Close() = 0;
    // 1 when a done notice (the device handle and header it names) is the
    // end of the buffer now playing, 0 for a stale or foreign one.
    virtual int IsOwnNotice(uintptr_t device, const void *header) = 0;
};

#define SOUND_SLOTS 5

class SoundPlayer {
public:
    // An idle ring over the output (which the player does not own).
    explicit SoundPlayer(WaveOutput *output);
    // Stops the device and frees every waiting sound.
    virtual ~SoundPlayer();
    // Copies the signed samples into the slot at writeIndex as unsigned
    // bytes and starts the device when idle; a sound that finds the slot
    // still full is dropped.
    void Queue(uint32_t count, const uint8_t *samples);
    // Plays the slot at readIndex when idle; a slot the device refuses is
    // given up and the next full one tried.
    void Start();
    // Frees the slot at readIndex and moves on.
    void Release();
    // Silences the device and frees every slot.
    void StopAll();
    // The device's done notice: ignored unless it ends the buffer playing.
    void OnDone(uintptr_t device, const void *header);

    uint8_t *data[SOUND_SLOTS];
    uint32_t size[SOUND_SLOTS]; // 0: free slot
    uint32_t playing;
    uint32_t writeIndex;
    uint32_t readIndex;
    WaveOutput *output;

private:
    void freeSlot(uint32_t slot);
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;
};

// The client's player, or null (made by afInitSound; tests may set their own).
SoundPlayer *soundPlayer(void);
void soundSetPlayer(SoundPlayer *player);

// The chunk with the four-character id in the AIFF data of length bytes
// (its identifier, size and data lie wholly inside the data), or null.
const uint8_t *afFindAiffChunk(const uint8_t *data, uint32_t length, const char *id);
// Plays an AIFF sound ("FORM" with "COMM" and an "SSND" of at least 8
// bytes); a malformed one is dropped. Always -1.
int afPlayAiff(const uint8_t *data, uint32_t length, int32_t unused1, int32_t unused2);
// Queues count signed 8-bit samples; nothing for a count of 0.
void afPlaySound(int32_t unused1, int32_t unused2, const uint8_t *samples, uint32_t count);
void afStopSound(void);
// Plays the sound resource of the number (sound 4 when it has none; nothing
// for 0) with the value, as scripts and region arrivals ask for it.
void afPlaySoundResource(uint16_t number, int32_t value);
// The pending region sound: one slot that a script fills for the next
// region entry (a later one replaces it).
void afPendRegionSound(uint16_t number, int32_t value);
// Plays the pending region sound and clears the slot; 1 when one was set.
int afPlayPendingRegionSound(void);
