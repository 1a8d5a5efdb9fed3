// The block word of the bridge as no-ops (nothing is ever blocked), for
// tests and harnesses that link neither the shell nor the block state.
#include "ui/bridge.h"

void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }
