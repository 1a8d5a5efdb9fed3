// Profile files for the native build: a small reader and writer of the
// Windows ini format with the semantics of the private-profile functions
// (case-insensitive sections and keys, first match wins, trimmed values,
// one pair of enclosing quotes removed, CR LF line ends when writing).
#include "os/os.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads and writes ini files as whole lists of lines. The two getters share lookup, which stops at
// the first matching key of the first matching section; the writer rebuilds the full list with a
// key set, a key removed or a section dropped, then puts it in place through a temporary file. No
// file content is kept between calls, so each call sees what is on disk at that time. The only
// shared state is the directory for bare file names, so it has to be set before the calls that
// depend on it.
static std::string s_profileDir = ".";

void osSetProfileDir(const char *dir) { s_profileDir = (dir && *dir) ? dir : "."; }

// A name holding a slash of either kind is used as it stands; a bare a.ini becomes ./a.ini with
// the default directory.
static std::string profilePath(const char *file) {
    if (std::strchr(file, '/') || std::strchr(file, '\\')) return file;
    std::string path = s_profileDir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + file;
}

static std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// ASCII letters match in either case, while bytes from 0x80 up must be equal, whatever the locale.
static bool sameName(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x < 0x80) x = (unsigned char)std::tolower(x);
        if (y < 0x80) y = (unsigned char)std::tolower(y);
        if (x != y) return false;
    }
    return true;
}

// Splits at LF and drops one CR before it, so files with either line end read alike.
static bool readLines(const std::string &path, std::vector<std::string> &lines) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    // A last line without a line end still counts, and a file that ends in LF gains no extra empty
    // line.
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    return true;
}

// A section header line gives its trimmed name.
static bool sectionName(const std::string &line, std::string &name) {
    std::string t = trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    // Text after the first closing bracket is ignored, so "[ A ] x" gives the name A.
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// A key line gives its trimmed key and value.
static bool keyLine(const std::string &line, std::string &key, std::string &value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') return false;
    // Only the first equals sign splits the line: a=b=c gives key a and value b=c.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

static bool lookup(const char *section, const char *key, const char *file, std::string &value) {
    std::vector<std::string> lines;
    if (!readLines(profilePath(file), lines)) return false;
    bool inSection = false;
    for (const std::string &line : lines) {
        std::string name, k, v;
        if (sectionName(line, name)) {
            if (inSection) return false; // only the first matching section counts
            inSection = sameName(name, section);
        } else if (inSection && keyLine(line, k, v) && sameName(k, key)) {
            // The size test leaves a lone quote as it is. Spaces inside the quotes survive,
            // because the value was trimmed before the quotes come off.
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            value = v;
            return true;
        }
    }
    return false;
}

uint32_t osGetProfileString(const char *section, const char *key, const char *def, char *out, uint32_t size,
                            const char *file) {
    if (!out || size == 0) return 0;
    std::string value;
    // The default is trimmed like a file value, but its quotes stay.
    if (!section || !key || !file || !lookup(section, key, file, value)) value = trim(def ? def : "");
    // One byte is kept for the terminator: with size 4, the value abcdef is cut to abc and 3 is
    // returned.
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    out[n] = 0;
    return (uint32_t)n;
}

// Reads an optional sign and decimal digits up to the first other character, so -12x gives -12.
// Text without leading digits gives 0; the default stands in only when the arguments are null or
// the value is missing or empty.
int32_t osGetProfileInt(const char *section, const char *key, int32_t def, const char *file) {
    std::string value;
    if (!section || !key || !file || !lookup(section, key, file, value) || value.empty()) return def;
    const char *p = value.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    // Unsigned arithmetic lets an overlong number wrap modulo 2^32, where a signed type would
    // overflow.
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10u + (uint32_t)(*p++ - '0');
    return negative ? (int32_t)(0u - v) : (int32_t)v;
}

// A null key drops the whole section and a null value drops the key; otherwise the key is set.
// Other lines, comments included, keep their text and order.
int osWriteProfileString(const char *section, const char *key, const char *value, const char *file) {
    if (!section || !file) return 0;
    std::string path = profilePath(file);
    std::vector<std::string> lines;
    readLines(path, lines); // a missing file starts empty

    std::vector<std::string> out;
    bool inSection = false, found = false, written = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::string name, k, v;
        if (sectionName(line, name)) {
            if (inSection && !written && key && value) {
                // The key was not in the section: add it at the section's end,
                // before any blank lines that separate it from the next one.
                size_t at = out.size();
                while (at > 0 && trim(out[at - 1]).empty()) --at;
                out.insert(out.begin() + (long)at, std::string(key) + "=" + value);
                written = true;
            }
            // Once a section has matched, later ones with the same name are copied through
            // untouched, since lookup would not read them either.
            inSection = !found && sameName(name, section);
            if (inSection) found = true;
            if (inSection && !key) continue; // deleting the section
            out.push_back(line);
            continue;
        }
        if (inSection && !key) continue;
        if (inSection && keyLine(line, k, v) && sameName(k, key)) {
            if (value && !written) out.push_back(std::string(key) + "=" + value);
            // Set for a deletion too. The first match is replaced or dropped, later duplicates in
            // the section are dropped, and nothing is added at the section's end.
            written = true;
            continue;
        }
        out.push_back(line);
    }
    // Still unwritten here means that the section ran to the end of the file or that there is none
    // yet.
    if (key && value && !written) {
        if (inSection) {
            size_t at = out.size();
            while (at > 0 && trim(out[at - 1]).empty()) --at;
            out.insert(out.begin() + (long)at, std::string(key) + "=" + value);
        } else if (!found) {
            out.push_back(std::string("[") + section + "]");
            out.push_back(std::string(key) + "=" + value);
        }
    }

    // The text goes to a neighbouring file that is then renamed over the old one, so a failed
    // write leaves the old file in place.
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 0;
    bool ok = true;
    for (const std::string &line : out) {
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputs("\r\n", f) < 0)
            ok = false;
    }
    // fclose flushes what is still buffered, so a full disk may first show up here.
    if (std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    return 1;
}
