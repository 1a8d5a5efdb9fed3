// scriptsh: runs a script file through the script host, as the client runs
// its scripts, for script-file tests.
//
//     scriptsh FILE      (or - for standard input)
//
// The file is evaluated as one script thread; then idle passes (due timers
// and the script service) run until no thread sleeps and no timer is armed,
// or for at most 10 seconds. puts output goes to standard output, error
// reports to standard error. The exit status is 0 when the top-level script
// completed without error, 1 otherwise.

#include "os/os.h"
#include "script/host.h"
#include "script/thread.h"
#include "support/timer.h"
#include "tcl/tclInt.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

static int PrintOut(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
    return static_cast<int>(strlen(text));
}

static int PrintErr(const char *text) {
    fflush(stdout);
    fputs(text, stderr);
    fflush(stderr);
    return static_cast<int>(strlen(text));
}

static int ReadLine(char *buffer, int capacity) {
    if (capacity <= 0) {
        return 0;
    }
    if (fgets(buffer, capacity, stdin) == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = 0;
    }
    return static_cast<int>(length);
}

// Used only when the interpreter has no puts of its own yet:
// puts ?-nonewline? ?fileId? string.
static int MinimalPuts(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    int i = 1;
    bool newline = true;
    if (i < argc && strcmp(argv[i], "-nonewline") == 0) {
        newline = false;
        i++;
    }
    if (argc - i < 1 || argc - i > 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?-nonewline? ?fileId? string\"",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    scriptPrint(argv[argc - 1]);
    if (newline) {
        scriptPrint("\n");
    }
    return TCL_OK;
}

static int CountTimer(Queue *, QueueElement *, void *context) {
    ++*static_cast<int *>(context);
    return 0;
}

static bool Busy() {
    int timers = 0;
    timerForEach(CountTimer, &timers);
    return timers > 0 || (Gwaiting != nullptr && Gwaiting->count > 0);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scriptsh FILE (or - for standard input)\n");
        return 2;
    }
    std::string script;
    FILE *in = (strcmp(argv[1], "-") == 0) ? stdin : fopen(argv[1], "rb");
    if (in == nullptr) {
        fprintf(stderr, "scriptsh: cannot open %s\n", argv[1]);
        return 2;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) {
        script.append(chunk, n);
    }
    if (in != stdin) {
        fclose(in);
    }

    timerInit(osTickCount);
    scriptSetOutput(ReadLine, PrintOut);
    scriptSetErrorHook(PrintErr);
    Tcl_Interp *mainInterp = scriptCreateInterp();
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(mainInterp, "puts", &info)) {
        Tcl_CreateCommand(mainInterp, "puts", MinimalPuts, nullptr, nullptr);
    }

    int code = scriptEval(script.c_str(), 0, nullptr);

    auto start = std::chrono::steady_clock::now();
    while (Busy() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        timerRunDue();
        scriptService();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fflush(stdout);
    return code == TCL_OK ? 0 : 1;
}
