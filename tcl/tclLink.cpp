// Variables linked to program values: a global variable whose reads show
// the program value and whose writes convert the new text back into it.
// The link is a trace on the variable for reads, writes and unsets.

#include "tcl/tclInt.h"
#include "os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int LINK_TRACE_FLAGS = TCL_GLOBAL_ONLY | TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;
const size_t VALUE_SPACE = 30; // what Tcl_PrintDouble writes at most

// The text of the program value (in buffer, or the linked string itself);
// remembers the value as the last one seen.
const char *stringValue(Link *link, Tcl_Interp *interp, char *buffer) {
    switch (link->type) {
        case TCL_LINK_INT:
            link->lastValue.i = *reinterpret_cast<int *>(link->addr);
            std::snprintf(buffer, VALUE_SPACE, "%d", link->lastValue.i);
            return buffer;
        case TCL_LINK_DOUBLE:
            link->lastValue.d = *reinterpret_cast<double *>(link->addr);
            Tcl_PrintDouble(interp, link->lastValue.d, buffer);
            return buffer;
        case TCL_LINK_BOOLEAN:
            link->lastValue.i = *reinterpret_cast<int *>(link->addr);
            std::strcpy(buffer, link->lastValue.i != 0 ? "1" : "0");
            return buffer;
        case TCL_LINK_STRING: {
            char *p = *reinterpret_cast<char **>(link->addr);
            return p != nullptr ? p : "NULL";
        }
        default:
            // Refused by Tcl_LinkVar; never reached.
            buffer[0] = '\0';
            return buffer;
    }
}

const char *linkTraceProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                          int flags) {
    Link *link = static_cast<Link *>(clientData);
    char buffer[VALUE_SPACE];

    // Unset: give the variable its value back and keep the link, unless the
    // whole interpreter goes away.
    if (flags & TCL_TRACE_UNSETS) {
        if (flags & TCL_INTERP_DESTROYED) {
            std::free(link);
        } else if (flags & TCL_TRACE_DESTROYED) {
            Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
            Tcl_TraceVar2(interp, name1, name2, LINK_TRACE_FLAGS, linkTraceProc, link);
        }
        return nullptr;
    }

    // Read: refresh the variable when the program value changed.
    if (flags & TCL_TRACE_READS) {
        bool changed;
        switch (link->type) {
            case TCL_LINK_INT:
            case TCL_LINK_BOOLEAN: changed = *reinterpret_cast<int *>(link->addr) != link->lastValue.i; break;
            case TCL_LINK_DOUBLE:
                changed = *reinterpret_cast<double *>(link->addr) != link->lastValue.d;
                break;
            case TCL_LINK_STRING: changed = true; break;
            default: return "internal error: bad linked variable type";
        }
        if (changed) Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
        return nullptr;
    }

    // Write: convert the new text into the program value, or put the old
    // value back. The conversions run without an interpreter so that the
    // result, which may be half built, stays as it is.
    if (!link->writable) {
        Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
        return "linked variable is read-only";
    }
    const char *value = Tcl_GetVar2(interp, name1, name2, TCL_GLOBAL_ONLY);
    if (value == nullptr) return "internal error: linked variable couldn't be read";
    switch (link->type) {
        case TCL_LINK_INT: {
            int i;
            if (Tcl_GetInt(nullptr, value, &i) != TCL_OK) {
                Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
                return "variable must have integer value";
            }
            link->lastValue.i = i;
            *reinterpret_cast<int *>(link->addr) = i;
            break;
        }
        case TCL_LINK_DOUBLE: {
            double d;
            if (Tcl_GetDouble(nullptr, value, &d) != TCL_OK) {
                Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
                return "variable must have real value";
            }
            link->lastValue.d = d;
            *reinterpret_cast<double *>(link->addr) = d;
            break;
        }
        case TCL_LINK_BOOLEAN: {
            int b;
            if (Tcl_GetBoolean(nullptr, value, &b) != TCL_OK) {
                Tcl_SetVar2(interp, name1, name2, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY);
                return "variable must have boolean value";
            }
            link->lastValue.i = b;
            *reinterpret_cast<int *>(link->addr) = b;
            break;
        }
        case TCL_LINK_STRING: {
            char **pp = reinterpret_cast<char **>(link->addr);
            size_t len = std::strlen(value);
            char *copy = static_cast<char *>(std::malloc(len + 1));
            if (copy == nullptr) panic("out of memory");
            std::memcpy(copy, value, len + 1);
            std::free(*pp);
            *pp = copy;
            break;
        }
        default: return "internal error: bad linked variable type";
    }
    return nullptr;
}

} // namespace

int Tcl_LinkVar(Tcl_Interp *interp, const char *varName, char *addr, int type) {
    int baseType = type & ~TCL_LINK_READ_ONLY;
    if (baseType < TCL_LINK_INT || baseType > TCL_LINK_STRING) {
        Tcl_AppendResult(interp, "internal error: bad linked variable type", static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    Link *link = static_cast<Link *>(std::malloc(sizeof(Link)));
    if (link == nullptr) panic("out of memory");
    link->interp = interp;
    link->addr = addr;
    link->type = baseType;
    link->writable = (type & TCL_LINK_READ_ONLY) ? 0 : 1;
    link->lastValue.d = 0.0;
    char buffer[VALUE_SPACE];
    if (Tcl_SetVar(interp, varName, stringValue(link, interp, buffer), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
        nullptr) {
        std::free(link);
        return TCL_ERROR;
    }
    if (Tcl_TraceVar(interp, varName, LINK_TRACE_FLAGS, linkTraceProc, link) != TCL_OK) {
        std::free(link);
        return TCL_ERROR;
    }
    return TCL_OK;
}

void Tcl_UnlinkVar(Tcl_Interp *interp, const char *varName) {
    Link *link =
        static_cast<Link *>(Tcl_VarTraceInfo(interp, varName, TCL_GLOBAL_ONLY, linkTraceProc, nullptr));
    if (link == nullptr) return;
    Tcl_UntraceVar(interp, varName, LINK_TRACE_FLAGS, linkTraceProc, link);
    std::free(link);
}
