// Starts one of the stand-in servers of tools/ (a Python program) for a
// native test and stops it again by its process id.
#pragma once

#include <string>
#include <vector>

struct StandIn {
    int pid = -1;
    int port = 0;
    std::string record; // the record or log file the server writes

    // Runs python3 tools/<tool>/<tool>.py with args (plus --port 0) and
    // waits at most 10 s for its "listening" line. False when it fails.
    bool start(const std::string &tool, const std::vector<std::string> &args);
    // The world-server stand-in recording what the client sends into
    // record, with args besides (a scenario, --set options).
    bool startWorld(const std::string &record, const std::vector<std::string> &args);
    // The resource-server stand-in serving the files of files and logging
    // its requests into log; each knob goes as a --set option.
    bool startResources(const std::string &files, const std::string &log,
                        const std::vector<std::string> &knobs);
    void stop();
    ~StandIn() { stop(); }
};

// The source tree (TESS_SOURCE_DIR, else the current directory).
std::string sourceDir();
// A fresh scratch directory for one test.
std::string scratchDir(const std::string &name);
// A whole file's bytes (empty when missing).
std::string readWholeFile(const std::string &path);
// Bytes as lower-case hex digits, as the world-server stand-in records
// payloads.
std::string hexOf(const std::string &bytes);
// "--set", knob for each of the knobs.
std::vector<std::string> setOptions(const std::vector<std::string> &knobs);

// A native resource-server client's surroundings: the profile in dir, the
// fatal path and message boxes going to fatal and box, socket notifications
// to the connection layer and timers on the real clock.
void rpcClientSetUp(const std::string &dir, void (*fatal)(const char *, int),
                    void (*box)(const char *, const char *));
// Undoes rpcClientSetUp, and a reply timeout a test set.
void rpcClientTearDown();
