// The session's side of the external image stores.
#include "ui/rsession.h"

#include "resources/rsglue.h"
#include "ui/session.h"

// Links the session to the external image fetcher through two hooks; a null profile opens nothing,
// and a missing session record passes a null world name.
void rsOpenSessionFetcher(const ServerProfile *profile) {
    if (!profile) return;
    rsOpenFetcher(SessionRecord ? SessionRecord->worldname : nullptr, profile->serveraddr,
                  (uint16_t)profile->rpcport);
}

void rsSessionInstall(void) {
    SessionHooks *h = sessionHooks();
    h->rsOpenFetcher = rsOpenSessionFetcher;
    h->rsStopFetcher = rsStopFetcher;
}
