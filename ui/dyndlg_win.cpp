// The dynamic dialog's window side.
#include "ui/dyndlg.h"

namespace {
int gBusy = 0;
}

int afDialogOpen(void) {
    return gBusy;
}
