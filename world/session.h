// Session notices: the server's messages to the session pseudo-object
// (noid 10) before and between regions: the login reply and login error,
// the keep-alive interval, the program upgrade (7 to 9) and the resource
// update (16 to 18), whose end starts the world.
//
// Each notice reads only what its payload holds: a payload shorter than the
// highest offset the notice reads is dropped with a trace, and texts end at
// the payload's end.
#pragma once

#include <cstdint>

struct Message;

// 1 after handling (or dropping) one of the numbers 7, 8, 9, 10, 12, 15,
// 16, 17 and 18; 0 for any other number. The message is always released.
int msgSessionNotice(uint16_t noid, uint16_t number, Message *message);

// The chunk flag the progress displays get with the next chunk: an item
// was finished by the chunk before.
int sessionChunkFlag(void);

// The login error's default text.
extern const char *const kLoginErrorText;

// Installs msgSessionNotice as the dispatcher's session handler, the
// keep-alive as the idle pass's arming hook, the view click handler, and
// the check that holds region and object messages back until the world
// has started.
void sessionNoticesInstall(void);
