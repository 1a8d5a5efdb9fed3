// Script handles and message building from name/value pairs.
#include "world/handle.h"

#include "support/registry.h"
#include "tcl/tcl.h"
#include "world/message.h"
#include "world/structcodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns live objects into short texts that scripts can hold and hand back, and builds message
// payloads from field names and values. A handle goes out through handleFor and handleName and
// comes back through handleParse and handleResolve, with the registry linking id and pointer. The
// msgBuildFrom functions all end in buildPairs, two of them by way of byNumber, which holds a
// message number's descriptor for the length of the build. They share g_dict, whose setField must
// be filled in before a field can be set.
StructDictProcs g_dict = {};

// Id 300 is 0x12C, so the sum is 1 + 2 + 12 = 15 and its MSG handle reads "MSG300MSGf".
unsigned checkDigit(uint32_t id) {
    unsigned sum = 0;
    for (; id; id >>= 4) sum += id & 0xF;
    return sum % 16;
}

int split(Tcl_Interp *interp, const char *list, int *argc, char ***argv) {
    if (g_dict.splitList) return g_dict.splitList(interp, list, argc, argv);
    return Tcl_SplitList(interp, list, argc, argv);
}

// TCL_VOLATILE makes Tcl copy the text, so callers may pass a buffer on their own stack.
void setError(Tcl_Interp *interp, const char *text) {
    if (interp) Tcl_SetResult(interp, text, TCL_VOLATILE);
}

// Builds from pairs; substitute: "STR" handle values stand for their large
// strings.
Message *buildPairs(Tcl_Interp *interp, CUTESI *desc, int count, char **words, bool substitute) {
    StructEntry entry{desc, nullptr, STRUCT_OWNED, 0, 0};
    for (int i = 0; i + 1 < count; i += 2) {
        const char *value = words[i + 1];
        if (substitute && g_dict.largeString) {
            if (uint32_t id = strHandleParse(value))
                if (const char *text = g_dict.largeString(id)) value = text;
        }
        if (!g_dict.setField || g_dict.setField(interp, &entry, words[i], value) != 0) {
            char text[512];
            // The text quotes the caller's word, not the large string that may have replaced it,
            // and is cut at 511 characters.
            std::snprintf(text, sizeof text, "Could not set struct field %s to %s\n", words[i], words[i + 1]);
            setError(interp, text);
            structFree(nullptr, desc, entry.data, entry.size, true);
            return nullptr;
        }
    }
    // Without pairs no field is set and the size stays 0; the message then gets a payload of two
    // zero bytes.
    uint32_t payload = entry.size ? entry.size : 2;
    Message *message = msgNew(payload);
    if (!message) {
        structFree(nullptr, desc, entry.data, entry.size, true);
        setError(interp, "no memory for the message");
        return nullptr;
    }
    // Pointers inside the structure are copied as they are, so only the outer block may be freed
    // afterwards; structFree would release strings the message still uses.
    if (entry.size) std::memcpy(message->data, entry.data, entry.size);
    message->header->length = payload;
    std::free(entry.data); // the strings and arrays now belong to the message
    return message;
}

Message *byNumber(Tcl_Interp *interp, uint16_t number, Message *(*build)(Tcl_Interp *, CUTESI *, void *),
                  void *arg) {
    CUTESI *desc = structMessageDescriptor(number);
    if (!desc) {
        char text[80];
        std::snprintf(text, sizeof text, "could not get cooked CUTESI for for message %d\n", (int)number);
        setError(interp, text);
        return nullptr;
    }
    Message *message = build(interp, desc, arg);
    if (message) {
        msgSetNumber(message, number);
        // msgFree needs both the number and this flag to find the descriptor that releases the
        // structure's strings and arrays.
        msgAddFlags(message, MSG_COOKED);
    }
    structReleaseDescriptor(desc);
    return message;
}

// Carries two arguments through byNumber's single pointer. It can live on the caller's stack
// because build runs before byNumber returns.
struct PairsArg {
    int count;
    char **words;
};

} // namespace

StructDictProcs *structDictProcs(void) { return &g_dict; }

uint32_t handleKind(const char *tag) {
    if (!tag || std::strlen(tag) < 3) return 0;
    return REG_KIND((unsigned char)tag[0], (unsigned char)tag[1], (unsigned char)tag[2], ' ');
}

// The id is printed signed: 0xFFFFFFFF becomes "MSG-1MSG8", which handleParse turns back into the
// same id.
char *handleName(const char *tag, uint32_t id) {
    if (!tag) return nullptr;
    int n = std::snprintf(nullptr, 0, "%s%ld%s%1x", tag, (long)(int32_t)id, tag, checkDigit(id));
    char *text = static_cast<char *>(std::malloc((size_t)n + 1));
    if (text) std::snprintf(text, (size_t)n + 1, "%s%ld%s%1x", tag, (long)(int32_t)id, tag, checkDigit(id));
    return text;
}

// "STR300STRf" has 10 characters, so the number takes 10 - 6 - 1 = 3 of them. Since 0 means
// invalid, an object with id 0 cannot be named.
uint32_t handleParse(const char *tag, const char *text) {
    if (!tag || !text) return 0;
    size_t tagLength = std::strlen(tag);
    size_t length = std::strlen(text);
    if (length < 2 * tagLength + 1 || std::strncmp(text, tag, tagLength) != 0) return 0;
    // The number lies between the leading tag and the last tag + digit.
    size_t numberLength = length - 2 * tagLength - 1;
    char number[24];
    if (numberLength >= sizeof number) return 0;
    std::memcpy(number, text + tagLength, numberLength);
    number[numberLength] = 0;
    uint32_t id = (uint32_t)(int32_t)std::strtol(number, nullptr, 10);
    char digit = text[length - 1];
    const char *digits = "0123456789abcdef";
    if (digit != digits[checkDigit(id)]) return 0;
    return id;
}

uint32_t strHandleParse(const char *text) { return handleParse("STR", text); }

void *handleResolve(const char *tag, const char *text) {
    uint32_t id = handleParse(tag, text);
    return id ? regLookup(id, handleKind(tag)) : nullptr;
}

char *handleFor(const char *tag, void *object) {
    uint32_t id = object ? regAdd(object, handleKind(tag)) : 0;
    return id ? handleName(tag, id) : nullptr;
}

// A null list counts as empty. Values that are "STR" handles are replaced by their large strings
// here, whereas msgBuildFromPairs takes each value literally.
Message *msgBuildFromList(Tcl_Interp *interp, CUTESI *desc, const char *list) {
    TclSplitArgs words;
    if (split(interp, list ? list : "", &words.argc, &words.argv) != TCL_OK) return nullptr;
    if (words.argc % 2) {
        setError(interp, "name/value list has odd number of elements\n");
        return nullptr;
    }
    return buildPairs(interp, desc, words.argc, words.argv, true);
}

Message *msgBuildFromPairs(Tcl_Interp *interp, CUTESI *desc, int count, char **words) {
    return buildPairs(interp, desc, count, words, false);
}

Message *msgBuildFromListByNumber(Tcl_Interp *interp, uint16_t number, const char *list) {
    return byNumber(
        interp, number,
        [](Tcl_Interp *i, CUTESI *d, void *a) {
            return msgBuildFromList(i, d, static_cast<const char *>(a));
        },
        const_cast<char *>(list));
}

Message *msgBuildFromPairsByNumber(Tcl_Interp *interp, uint16_t number, int count, char **words) {
    PairsArg arg{count, words};
    return byNumber(
        interp, number,
        [](Tcl_Interp *i, CUTESI *d, void *a) {
            PairsArg *p = static_cast<PairsArg *>(a);
            return msgBuildFromPairs(i, d, p->count, p->words);
        },
        &arg);
}
