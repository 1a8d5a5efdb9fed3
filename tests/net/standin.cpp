// Starting and stopping the stand-in servers for native tests.
#include "tests/net/standin.h"

#include "net/rpc.h"
#include "net/socklayer.h"
#include "os/os.h"
#include "support/timer.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs a Python server script as a child process for a test and supplies the helpers around it:
// paths, file reading, hex text, option lists and the client's hook wiring. startWorld and
// startResources build an argument list and keep the log path in record, then go through start,
// which forks, reads the port from the child's output and leaves pid and port set. stop ends the
// child by that pid; the destructor calls it too, so a test that returns early still ends its
// server.
std::string sourceDir() {
    const char *dir = std::getenv("TESS_SOURCE_DIR");
    return dir && *dir ? dir : ".";
}

// The process id in the name keeps test processes that run side by side apart. The name goes into
// a shell command between single quotes, so it must not contain one.
std::string scratchDir(const std::string &name) {
    const char *base = std::getenv("TESS_BINARY_DIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/net-scratch";
    mkdir(dir.c_str(), 0755);
    dir += "/" + name + "." + std::to_string(getpid());
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return dir;
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps both indexes within 0 to 15 for bytes of 0x80 and above: 0xAB splits
    // into 10 and 11 and gives "ab".
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::vector<std::string> setOptions(const std::vector<std::string> &knobs) {
    std::vector<std::string> args;
    for (const std::string &k : knobs) {
        args.push_back("--set");
        args.push_back(k);
    }
    return args;
}

bool StandIn::startWorld(const std::string &recordFile, const std::vector<std::string> &args) {
    record = recordFile;
    std::vector<std::string> all = {"--record", record};
    all.insert(all.end(), args.begin(), args.end());
    return start("worldsrv", all);
}

bool StandIn::startResources(const std::string &files, const std::string &log,
                             const std::vector<std::string> &knobs) {
    record = log;
    std::vector<std::string> args = {"--dir", files, "--log", record};
    std::vector<std::string> sets = setOptions(knobs);
    args.insert(args.end(), sets.begin(), sets.end());
    return start("ressrv", args);
}

bool StandIn::start(const std::string &tool, const std::vector<std::string> &args) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::string script = sourceDir() + "/tools/" + tool + "/" + tool + ".py";
    std::vector<std::string> argv = {"python3", script, "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char *> cargs;
        for (auto &a : argv) cargs.push_back(const_cast<char *>(a.c_str()));
        cargs.push_back(nullptr);
        execvp("python3", cargs.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent then reads end of file and start returns false.
        _exit(127);
    }
    // While the parent held its own write end, a child that died early would never show as end of
    // file.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return false;
    }
    // The first line names the port; wait for it a bounded time.
    std::string line;
    for (int waited = 0; waited < 100 && line.find('\n') == std::string::npos; waited++) {
        struct pollfd fd = {out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buf[128];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, (size_t)n);
    }
    close(out[0]);
    // The port is what follows the last space: a line ending in " 40123" gives 40123, as atoi
    // stops at the newline.
    size_t at = line.rfind(' ');
    if (line.find("listening on 127.0.0.1") == std::string::npos || at == std::string::npos) {
        stop();
        return false;
    }
    port = std::atoi(line.c_str() + at + 1);
    return port > 0;
}

void StandIn::stop() {
    // The guard matters because kill with -1 would signal every process it may reach. Waiting
    // reaps the child, and resetting pid makes a second call do nothing.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

void rpcClientSetUp(const std::string &dir, void (*fatal)(const char *, int),
                    void (*box)(const char *, const char *)) {
    osSetProfileDir(dir.c_str());
    osSetFatalExitHook(fatal);
    tlSetBoxHook(box);
    osNetStart(nullptr);
    osNetSetEventProc(tcpSocketEvent);
    timerInit(osTickCount);
}

// The hooks and the profile directory go last, so they are still in place while the event
// procedure is removed and the timers shut down.
void rpcClientTearDown() {
    rpcSetReplyTimeout(0);
    osNetSetEventProc(nullptr);
    timerShutdown();
    tlSetBoxHook(nullptr);
    osSetFatalExitHook(nullptr);
    osSetProfileDir(nullptr);
}
