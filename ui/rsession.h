// The session's side of the external image stores: the fetcher opened for
// the world of the session record and its resource server.
#pragma once

struct ServerProfile;

// Opens the fetcher for SessionRecord's world and the profile's resource
// server (SessionHooks.rsOpenFetcher).
void rsOpenSessionFetcher(const ServerProfile *profile);
// Fills SessionHooks.rsOpenFetcher and rsStopFetcher.
void rsSessionInstall(void);
