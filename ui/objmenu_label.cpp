// Menu-label expansion (see objmenu_label.h).
#include "ui/objmenu_label.h"

#include "support/dbcs.h"

#include <cstdlib>
#include <cstring>
#include <string>

// This order differs from the chat line's table; world scripts rely on
// these indexes.
const char *const kMenuEmoticons[14] = {"(。_°)",    "(;_;)",      "(`_')",  "(^o^)", "(。_°))))",
                                        "(。_°)/\"", "..(。_°)..", "m(__)m", "(?_?)", "(。_°)_",
                                        "←",         "→",          "↑",      "↓"};

char *objMenuExpandLabel(const char *label) {
    std::string out;
    if (label) {
        const char *p = label;
        while (*p) {
            unsigned char b = (unsigned char)*p;
            // Tested before the backquote, so the second byte of a character is never taken for
            // the start of a reference. The p[1] test keeps a lead byte at the very end from
            // stepping over the terminator.
            if (dbcsIsLead(b) && p[1]) {
                out.append(p, 2);
                p += 2;
            } else if (b == '`' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' &&
                       (p[1] - '0') * 10 + (p[2] - '0') < 14) {
                // "`07" gives 0 * 10 + 7, the entry "m(__)m"; "`14" fails the range test and stays
                // as typed.
                out += kMenuEmoticons[(p[1] - '0') * 10 + (p[2] - '0')];
                p += 3;
            } else {
                out += (char)b;
                p++;
            }
        }
    }
    // A null label yields an empty text, not null.
    char *text = (char *)std::malloc(out.size() + 1);
    if (text) std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}
