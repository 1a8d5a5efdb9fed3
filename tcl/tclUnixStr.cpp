// Names and messages of error and signal numbers. No part of the client
// reports an operating-system error through them; they are here for code
// that does.

#include "tcl/tclInt.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The number column comes from the platform's headers and the name is a string literal, so a
// lookup can hand out the pointer without copying it.
struct NumberName {
    int number;
    const char *name;
};

// By name, so each entry takes the platform's own number for it.
const NumberName errnoNames[] = {
    {E2BIG, "E2BIG"},         {EACCES, "EACCES"}, {EAGAIN, "EAGAIN"},
    {EBADF, "EBADF"},         {EBUSY, "EBUSY"},   {ECHILD, "ECHILD"},
    {EDEADLK, "EDEADLK"},     {EDOM, "EDOM"},     {EEXIST, "EEXIST"},
    {EFAULT, "EFAULT"},       {EFBIG, "EFBIG"},   {EINTR, "EINTR"},
    {EINVAL, "EINVAL"},       {EIO, "EIO"},       {EISDIR, "EISDIR"},
    {EMFILE, "EMFILE"},       {EMLINK, "EMLINK"}, {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENFILE, "ENFILE"},       {ENODEV, "ENODEV"}, {ENOENT, "ENOENT"},
    {ENOEXEC, "ENOEXEC"},     {ENOLCK, "ENOLCK"}, {ENOMEM, "ENOMEM"},
    {ENOSPC, "ENOSPC"},       {ENOSYS, "ENOSYS"}, {ENOTDIR, "ENOTDIR"},
    {ENOTEMPTY, "ENOTEMPTY"}, {ENOTTY, "ENOTTY"}, {ENXIO, "ENXIO"},
    {EPERM, "EPERM"},         {EPIPE, "EPIPE"},   {ERANGE, "ERANGE"},
    {EROFS, "EROFS"},         {ESPIPE, "ESPIPE"}, {ESRCH, "ESRCH"},
    {EXDEV, "EXDEV"},
};

// Adds a readable message to the number and name; each text is a literal that callers may keep but
// must not free.
struct SignalName {
    int number;
    const char *name;
    const char *message;
};

// SIGPIPE is guarded because some platforms do not define it; a number without an entry gets the
// fallback text of the two callers below.
const SignalName signalNames[] = {
    {SIGABRT, "SIGABRT", "SIGABRT"},
    {SIGFPE, "SIGFPE", "floating-point exception"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGINT, "SIGINT", "interrupt"},
#ifdef SIGPIPE
    {SIGPIPE, "SIGPIPE", "write on pipe with no readers"},
#endif
    {SIGSEGV, "SIGSEGV", "segmentation violation"},
    {SIGTERM, "SIGTERM", "software termination signal"},
};

// Linear search that gives null for a number not in the table, so each caller has to test before
// it reads a field.
const SignalName *findSignal(int sig) {
    for (const SignalName &s : signalNames) {
        if (s.number == sig) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

// Reads errno once, so call it before anything else can change that value. If a platform gives two
// names the same number, the earlier entry wins.
const char *Tcl_ErrnoId(void) {
    int err = errno;
    for (const NumberName &e : errnoNames) {
        if (e.number == err) {
            return e.name;
        }
    }
    return "unknown error";
}

// Never gives null: an unlisted number yields the fallback text, so the result can go straight
// into a message.
const char *Tcl_SignalId(int sig) {
    const SignalName *s = findSignal(sig);
    return s ? s->name : "unknown signal";
}

// Uses the same lookup as Tcl_SignalId, so both know exactly the same signals.
const char *Tcl_SignalMsg(int sig) {
    const SignalName *s = findSignal(sig);
    return s ? s->message : "unknown signal";
}
