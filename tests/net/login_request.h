// The login request the trace must mask, for the transport tests.
#pragma once

#include "world/message.h"

#include <string>

// A login request (noid 10, message 11) whose 288-byte payload carries the
// account "tester" and the one-time pass "SECRETPASS123456" at payload bytes
// 256 to 271; *payload gets the payload.
inline Message *newLoginRequest(std::string *payload) {
    payload->assign(288, '\0');
    payload->replace(0, 6, "tester");
    payload->replace(256, 16, "SECRETPASS123456");
    Message *m = msgNew(288);
    msgSetNoid(m, 10);
    msgSetNumber(m, 11);
    msgAppend(m, payload->data(), 288);
    return m;
}
