// Outgoing requests: the session requests to the server with their byte
// layouts (login 11, avatar login 13, keep-alive 19, activity 20, ready 24,
// go-to-region 113, region code 144), the method calls to world objects
// built from name and value pairs (queued on the local queue), the
// client-local messages, and the object queries.
#pragma once

#include <cstdint>

struct Message;

// Payload sizes of the fixed requests.
#define LOGIN_REQUEST_SIZE 288u
#define AVATAR_LOGIN_SIZE 72u

// The login region sent in the avatar login: -1 until the avatar choice
// copies the launch file's loginregion into it.
extern int32_t afLoginRegion;

// Builds the login request's payload (account name, one-time pass, store
// version, client identity, install status) into out.
void afBuildLoginRequest(uint8_t out[LOGIN_REQUEST_SIZE], const char *acctname, const char *onetimepass);
void afBuildAvatarLogin(uint8_t out[AVATAR_LOGIN_SIZE], const char *avatarname);
void afSendLoginRequest(const char *acctname, const char *onetimepass);
void afSendAvatarLogin(const char *avatarname);
// Bytes 0 to 5 of the avatar login's system block.
void afGetSystemInfo(uint8_t info[6]);

void afSendKeepAlive(void);
void afSendActivityNotice(void);
void afSendReadyNotice(void);
void afSendRegionCode(void);
void afSendGotoRegion(uint32_t region);
// Data of an outside application (noid 0, message 114, cooked: the
// application name, the tag or none, the length and a copy of the bytes,
// laid out on the wire by the message's layout). Nothing is sent without a
// name or bytes, or when memory runs out.
void afSendApiMessage(const char *application, const char *tag, uint32_t length, const uint8_t *bytes);

// Method calls, queued for the target's class method (block bit 2 set).
// Each gives 0 (afSetHomeAddress 0xFFFF when its condition fails).
int afWalkExit(int32_t exitNumber);
int afWalkExitRelative(int32_t step);
int afSendCoordsReset(void);
int afSendTarget(void);
int afSendDirection(uint32_t direction);
int afSendType(uint32_t type);
int afSetHomeAddress(const char *address, uint16_t noid);

// Client-local messages (native byte order, never sent).
void afSendViewClick(int16_t x, int16_t y, uint16_t kind, int16_t, int16_t);
Message *afMakeLocalCommand(uint16_t noid, uint16_t number, uint16_t command);

// Object queries through the objects' scripts: 0, or 0xFFFF when the
// object is not in the region (outputs then unchanged).
int afGetValidExits(int32_t exits[4]);
int afGetMood(int32_t *mood);
int afGetOrientation(int32_t *orientation);
uint16_t afFindClassContainer(void);
