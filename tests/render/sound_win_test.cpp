// The waveOut player under wine: the hidden window exists, and a short
// sound either plays to its done notice or, without an audio device, is
// dropped; either way the ring ends idle and the program goes on.
#include "render/sound_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

// Dispatches messages until the player is idle or the time is up.
void pumpUntilIdle(DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (soundPlayer()->playing && GetTickCount() - start < milliseconds) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

TEST(SoundWin, HiddenWindowAndPlayback) {
    afInitSound(GetModuleHandleW(nullptr));
    HWND window = FindWindowW(L"AutoMix", L"Audio Services");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_NE(soundPlayer(), nullptr);

    // A tenth of a second of silence as AIFF.
    std::vector<uint8_t> a = {'F', 'O', 'R', 'M', 0,   0,   0, 0, 'A', 'I',
                              'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0,   18};
    a.resize(a.size() + 18, 0);
    const uint8_t ssnd[] = {'S', 'S', 'N', 'D', 0, 0, 0x04, 0x55, 0, 0, 0, 0, 0, 0, 0, 0};
    a.insert(a.end(), ssnd, ssnd + sizeof ssnd);
    a.resize(a.size() + 0x455 - 8, 0);
    uint32_t form = (uint32_t)a.size() - 8;
    a[4] = (uint8_t)(form >> 24);
    a[5] = (uint8_t)(form >> 16);
    a[6] = (uint8_t)(form >> 8);
    a[7] = (uint8_t)form;
    for (int i = 0; i < 3; i++) afPlayAiff(a.data(), (uint32_t)a.size(), 0, 0);
    pumpUntilIdle(10000);
    EXPECT_EQ(soundPlayer()->playing, 0u);
    for (uint32_t s : soundPlayer()->size) EXPECT_EQ(s, 0u);

    afPlayAiff(a.data(), (uint32_t)a.size(), 0, 0);
    afStopSound();
    EXPECT_EQ(soundPlayer()->playing, 0u);
    afExitSound();
    EXPECT_EQ(FindWindowW(L"AutoMix", L"Audio Services"), nullptr);
}

} // namespace
