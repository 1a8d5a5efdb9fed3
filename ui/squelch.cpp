// The squelch dialogs (see squelch.h).
#include "ui/squelch.h"

#include <string>

namespace {
std::string gLastSender;
}

void afSetLastWhisperSender(const char *name) {
    gLastSender = name ? name : "";
}

void afShowSquelchAdd(void) {}
void afShowSquelchRemove(void) {}
