// The waveOut back end of the sound ring and its hidden "AutoMix" window,
// which receives the device's done notices on the client's thread.
#include "render/sound_win.h"

#include <mmsystem.h>

#include <cstring>

namespace {

// One header shared by every slot, in its own global block as the device
// wants it; the device opens for each sound and closes at its done notice.
class WaveOutDevice : public WaveOutput {
public:
    explicit WaveOutDevice(HWND window) : window_(window) {
        // A movable block has no fixed address until GlobalLock pins it, so it stays locked until
        // the destructor.
        memory_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, sizeof(WAVEHDR));
        header_ = memory_ ? static_cast<WAVEHDR *>(GlobalLock(memory_)) : nullptr;
        std::memset(&format_, 0, sizeof format_);
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = 1;
        format_.nSamplesPerSec = 11025;
        format_.nAvgBytesPerSec = 11025;
        format_.nBlockAlign = 1;
        format_.wBitsPerSample = 8;
        format_.cbSize = 0;
    }
    ~WaveOutDevice() override {
        if (memory_) {
            GlobalUnlock(memory_);
            GlobalFree(memory_);
        }
    }
    int Open() override {
        // Failing here without a header keeps the player from going on to Prepare and Write, which
        // use header_ unchecked.
        if (!header_) return 1;
        device_ = nullptr;
        MMRESULT r = waveOutOpen(&device_, 0, &format_, (DWORD_PTR)window_, 0, CALLBACK_WINDOW);
        if (r != MMSYSERR_NOERROR) device_ = nullptr;
        return r != MMSYSERR_NOERROR;
    }
    int Prepare(const uint8_t *samples, uint32_t count) override {
        // Clears the flags left by the last sound; a leftover WHDR_DONE would let an old notice
        // pass for the end of the new buffer.
        std::memset(header_, 0, sizeof *header_);
        header_->lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t *>(samples));
        header_->dwBufferLength = count;
        return waveOutPrepareHeader(device_, header_, sizeof *header_) != MMSYSERR_NOERROR;
    }
    int Write() override { return waveOutWrite(device_, header_, sizeof *header_) != MMSYSERR_NOERROR; }
    void Reset() override {
        if (device_) waveOutReset(device_);
    }
    void Unprepare() override {
        if (device_ && (header_->dwFlags & WHDR_PREPARED))
            waveOutUnprepareHeader(device_, header_, sizeof *header_);
    }
    void Close() override {
        if (device_) waveOutClose(device_);
        // With the handle null, IsOwnNotice turns down notices still waiting in the window's queue
        // after a close.
        device_ = nullptr;
    }
    int IsOwnNotice(uintptr_t device, const void *header) override {
        // The header's address is the same for every sound and a handle value may come back, so
        // those two alone could match an older notice. The done flag, cleared in Prepare, shows
        // that the current buffer has really finished.
        return device_ && (HWAVEOUT)device == device_ && header == header_ && (header_->dwFlags & WHDR_DONE);
    }

private:
    HWND window_;
    HGLOBAL memory_ = nullptr;
    WAVEHDR *header_ = nullptr;
    HWAVEOUT device_ = nullptr;
    WAVEFORMATEX format_;
};

HWND g_window = nullptr;
WaveOutDevice *g_device = nullptr;

// Runs when the thread that created the window dispatches its messages, so the next sound starts
// only while that thread keeps its message loop going.
LRESULT CALLBACK AutoMixProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_WOM_DONE && soundPlayer())
        soundPlayer()->OnDone((uintptr_t)wParam, reinterpret_cast<const void *>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void afInitSound(HINSTANCE hInstance) {
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AutoMixProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"AutoMix";
    RegisterClassW(&wc);
    // Without WS_VISIBLE the window is created hidden.
    g_window = CreateWindowW(L"AutoMix", L"Audio Services", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             200, 200, nullptr, nullptr, hInstance, nullptr);
    // Built after the window, because the device keeps the handle that waveOutOpen is to notify.
    g_device = new WaveOutDevice(g_window);
    soundSetPlayer(new SoundPlayer(g_device));
}

void afExitSound(void) {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    // The player's destructor runs StopAll, which still calls the output, so the device is deleted
    // after it.
    delete soundPlayer();
    soundSetPlayer(nullptr);
    delete g_device;
    g_device = nullptr;
}
