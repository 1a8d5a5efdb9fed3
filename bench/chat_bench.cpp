// Benchmarks of the chat pane (adding an entry to a full history and
// wrapping it) and of escaping a typed line.
#include "ui/bridge.h"
#include "ui/chat.h"
#include "ui/chatpane.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The shell is not there: the bridge does nothing.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }

namespace {

int measure6(void *, const char *, int length) { return 6 * length; }

// A chat line of words, as typed, about 120 bytes with Korean in it.
const char kLine[] = "안녕하세요 여러분 오늘은 날씨가 정말 좋네요 (^o^) let us meet at the fountain "
                     "square after the event";

void BM_AddEntryToFullHistoryAndWrap(benchmark::State &state) {
    afChatInit();
    for (int i = 0; i < CHAT_HISTORY_MAX; i++)
        afAddChatEntry(0, "Kim", 3, kLine, (uint16_t)(sizeof kLine - 1), 1, 2, 0, 0);
    afChatWrapAll(400, measure6, nullptr);
    for (auto _ : state) {
        afAddChatEntry(0, "Kim", 3, kLine, (uint16_t)(sizeof kLine - 1), 1, 2, 0, 0);
        afChatWrapAll(400, measure6, nullptr);
    }
    benchmark::DoNotOptimize(afChatEntryCount());
    afChatFree();
}
BENCHMARK(BM_AddEntryToFullHistoryAndWrap);

void BM_EscapeText(benchmark::State &state) {
    // Mixed text with a special byte every 16 bytes.
    std::string text;
    while (text.size() < 1 << 16) text += "chat line text {$x} 한글 ";
    std::vector<char> out(afEscapedLength(text.data(), (uint32_t)text.size()) + 1);
    for (auto _ : state) {
        afEscapeText(out.data(), out.size(), text.data(), (uint32_t)text.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_EscapeText);

} // namespace

BENCHMARK_MAIN();
