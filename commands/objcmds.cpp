// Object commands: class methods show spoken lines in balloons, redraw,
// reload and invalidate objects, pause their script thread, read resources,
// and list the region's objects and their fields.
#include "commands/commands.h"

#include "resources/rm.h"
#include "script/host.h"
#include "script/waits.h"
#include "script/thread.h"
#include "ui/chat.h"
#include "world/class.h"
#include "world/graphics.h"
#include "world/object.h"
#include "world/structdict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Being static, the table starts with null procedures, so the commands can run before the renderer
// has filled it.
ObjectCommandProcs s_procs;

// TCL_STATIC lets Tcl keep the pointer without copying, so only literals may be passed here. Text
// in local buffers goes through setVolatile.
void setStatic(Tcl_Interp *interp, const char *text) { Tcl_SetResult(interp, text, TCL_STATIC); }

void setVolatile(Tcl_Interp *interp, const std::string &text) {
    Tcl_SetResult(interp, text.c_str(), TCL_VOLATILE);
}

// The name field may be filled to its last byte without a terminator, so its length is bounded by
// OBJ_NAME_SIZE. The returned pointer belongs to *out and is good only while that string lives
// unchanged.
const char *objName(const uint8_t *object, std::string *out) {
    const char *name = reinterpret_cast<const char *>(object + OBJ_NAME);
    *out = std::string(name, strnlen(name, OBJ_NAME_SIZE));
    return out->c_str();
}

// The nearest enclosing object of a class; the object itself when none
// (used while the renderer gives no answer of its own). The walk stops at
// a container outside the region and after as many steps as the region
// has objects, so a cycle of containers ends.
uint8_t *defaultContainerOfClass(uint8_t *object, uint16_t cls) {
    // With 3 objects the limit is 3 and the loop runs for steps 0 to 3 at most. Without a region
    // only step 0 is possible.
    uint32_t limit = regionCurrent ? regionCurrent->queue.count : 0;
    uint8_t *at = object;
    for (uint32_t step = 0; at && step <= limit; step++) {
        uint16_t container = objContainer(at);
        // A container number of 0 means that nothing encloses the object.
        if (container == 0) break;
        at = regionFindObject(container);
        // The class is compared after stepping outwards, so the starting object is not matched
        // against it.
        if (at && objClass(at) == cls) return at;
    }
    return object;
}

// The balloon's place of a speaker with display state: its absolute hot
// spot plus the x of its enclosing region object.
uint32_t speakerPosition(uint8_t *object) {
    RenderPoint point{0, 0};
    // For an avatar, position 1 is tried first. Other objects, and avatars for which that fails,
    // use 0xFFFF instead.
    bool found = objClass(object) == CLASS_AVATAR && objAbsolutePosition(object, 1, &point);
    if (!found) objAbsolutePosition(object, 0xFFFF, &point);
    uint8_t *outer = s_procs.containerOfClass ? s_procs.containerOfClass(object, CLASS_REGION)
                                              : defaultContainerOfClass(object, CLASS_REGION);
    if (outer) point.x = (int16_t)(point.x + objGetS16(outer, OBJ_X));
    // x goes into the low half and y into the high half. The casts to 16 bits keep the sign of a
    // negative x out of y: x -2 and y 100 give 0x0064FFFE.
    return (uint32_t)(uint16_t)point.x | ((uint32_t)(uint16_t)point.y << 16);
}

int resourceList(Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 3) {
        setStatic(interp, "usage: resource list <noid>");
        return TCL_ERROR;
    }
    long noid = 0;
    uint8_t *object = nullptr;
    // A bad expression leaves the object null, so it ends in the same error as an unknown noid.
    // The reset below removes Tcl's own message first.
    if (Tcl_ExprLong(interp, argv[2], &noid) == TCL_OK) object = regionFindObject((uint16_t)noid);
    if (!object) {
        Tcl_ResetResult(interp);
        setStatic(interp, "no such noid");
        return TCL_ERROR;
    }
    ClassRecord *record = classLoad(objClass(object));
    if (!record) {
        setStatic(interp, "no class table entry for noid");
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    for (rmHandle *handle : record->methodResources) {
        if (!handle) continue;
        char element[48];
        // Only the low 24 bits of the id are printed, so 0x05000123 appears as 0x123.
        std::snprintf(element, sizeof element, "0x%lx 0x%lx", (unsigned long)(handle->id & 0xFFFFFFu),
                      (unsigned long)handle->version);
        // The id and version are joined by a blank, so Tcl_AppendElement puts braces around them
        // and the pair stays one list element.
        Tcl_AppendElement(interp, element);
        Tcl_AppendResult(interp, "\n", (char *)nullptr);
    }
    return TCL_OK;
}

int resourceGet(Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 3) {
        setStatic(interp, "usage: resource get <res_id>");
        return TCL_ERROR;
    }
    long id = 0;
    if (Tcl_ExprLong(interp, argv[2], &id) != TCL_OK) {
        Tcl_ResetResult(interp);
        setStatic(interp, "Error in resource id");
        return TCL_ERROR;
    }
    // The resource comes back locked, and every path from here has to release it once.
    rmHandle *handle = rm_get_locked(ResourceKey{(ResourceId)(uint32_t)id, RM_ANY_VERSION});
    if (!handle || !handle->data) {
        // A handle without data is still locked, so it needs its release before the error is
        // returned.
        if (handle) rm_unlock_release(handle);
        setStatic(interp, "Error retrieving resource");
        return TCL_ERROR;
    }
    // The text ends at the first zero byte or at the end of the data.
    const char *data = static_cast<const char *>(handle->data);
    // The text is copied while the lock is held, because the data may not be relied on after the
    // release.
    std::string text(data, strnlen(data, handle->loadedSize));
    rm_unlock_release(handle);
    setVolatile(interp, text);
    return TCL_OK;
}

} // namespace

// Hands out the table itself, so a procedure stored through the pointer is used from the next
// command on.
ObjectCommandProcs *objectCommandProcs(void) { return &s_procs; }
void objectCommandResetProcs(void) { s_procs = ObjectCommandProcs(); }

int BalloonCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc < 3) {
        setStatic(interp, "usage: balloon noid text [type]");
        return TCL_ERROR;
    }
    // The type defaults to 0, and atoi also gives 0 for a text that is not a number.
    int type = argc > 3 ? std::atoi(argv[3]) : 0;
    long noid = 0;
    if (Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK) return TCL_ERROR;
    std::string name;
    // All bits set stands for no position. It is passed on when the object is not found, has no
    // render info, or the type is none of 0, 1 and 5.
    uint32_t position = 0xFFFFFFFFu;
    // An unknown noid is not an error: the balloon is still shown, with an empty name and no
    // position.
    uint8_t *object = regionFindObject((uint16_t)noid);
    if (object && (type == 0 || type == 1 || type == 5)) {
        if (objRenderInfo(object)) position = speakerPosition(object);
        objName(object, &name);
    }
    const char *text = argv[2];
    afShowBalloonText((uint16_t)noid, name.c_str(), (uint32_t)name.size(), text, (uint32_t)std::strlen(text),
                      position, type);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int RefreshCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    (void)argv;
    if (argc != 1) {
        setStatic(interp, "usage: refresh");
        return TCL_ERROR;
    }
    regionForEach(
        [](uint8_t *object, void *, void *) -> int {
            // Objects without render info are passed over. Returning 0 lets the walk go on to the
            // next object.
            if (RenderInfo *info = objRenderInfo(object)) info->flags |= RINFO_REDRAW;
            return 0;
        },
        nullptr, nullptr, 0);
    if (s_procs.redrawSlotView) s_procs.redrawSlotView(0);
    return TCL_OK;
}

// Serves redraw, reload and remove, told apart by the client data. The messages use argv[0], so
// each command reports errors under its own name.
int RedrawCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]) {
    int kind = (int)(intptr_t)clientData;
    char text[96];
    if (argc != 2) {
        // The command name is limited to 40 characters so that the rest of each message fits in
        // the buffer.
        std::snprintf(text, sizeof text, "usage: %.40s <noid>", argv[0]);
        setVolatile(interp, text);
        return TCL_ERROR;
    }
    long noid = 0;
    if (Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK) {
        std::snprintf(text, sizeof text, "%.40s: <noid> must be an integer", argv[0]);
        setVolatile(interp, text);
        return TCL_ERROR;
    }
    uint8_t *object = regionFindObject((uint16_t)noid);
    if (!object) {
        std::snprintf(text, sizeof text, "%.40s: noid %ld not found", argv[0], noid);
        setVolatile(interp, text);
        return TCL_ERROR;
    }
    // Graphics are attached before render info is tested below, so an object that gains it through
    // the reload is also sorted again.
    if (kind == OBJCMD_RELOAD) objAttachGraphics(object);
    if ((kind == OBJCMD_REDRAW || kind == OBJCMD_RELOAD) && objRenderInfo(object) && regionCurrent)
        regionResortObject(regionCurrent, object);
    // Remove only marks the object's area as dirty; the object stays in the region. Unlinking and
    // freeing it is the work of DestroyCmd.
    if (kind == OBJCMD_REMOVE && s_procs.invalidateObject) s_procs.invalidateObject(object);
    // For an object of the middle layer the whole view is redrawn, whichever of the three commands
    // was used.
    if ((objGetU32(object, OBJ_LAYER) & OBJ_LAYER_MIDDLE) && s_procs.invalidateView)
        s_procs.invalidateView(object);
    return TCL_OK;
}

int DelayCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc < 2) {
        setStatic(interp, "usage: delay value");
        return TCL_ERROR;
    }
    long value = 0;
    if (Tcl_ExprLong(interp, argv[1], &value) != TCL_OK) {
        setStatic(interp, "delay value must be an integer");
        return TCL_ERROR;
    }
    // Without a script thread there is nothing that could be suspended and resumed later.
    if (thrThreadOf(interp) == 0) {
        setStatic(interp, "delay can only wait inside a script thread");
        return TCL_ERROR;
    }
    // A negative delay counts as 0, so -5 does not turn into a huge unsigned time. The sleep
    // call's code is passed on as the command's own.
    return thrSleepFor(interp, value < 0 ? 0u : (uint32_t)value);
}

int ResourceCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc < 2) {
        setStatic(interp, "usage: resource <cmd> <parms ...>");
        return TCL_ERROR;
    }
    // The arguments are passed on unshifted, so in both subcommands the first parameter is
    // argv[2].
    if (std::strcmp(argv[1], "list") == 0) return resourceList(interp, argc, argv);
    if (std::strcmp(argv[1], "get") == 0) return resourceGet(interp, argc, argv);
    setStatic(interp, "Unknown option to \"resource\" command");
    return TCL_ERROR;
}

int NoidsCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    Tcl_ResetResult(interp);
    regionForEach(
        [](uint8_t *object, void *arg, void *) -> int {
            std::string name;
            char noid[24];
            std::snprintf(noid, sizeof noid, "%ld", (long)objNoid(object));
            // An object named Lamp with noid 12 gives the line "{ Lamp } 12". The cast on the last
            // argument is needed because a variable argument list must end with a null of pointer
            // type.
            Tcl_AppendResult(static_cast<Tcl_Interp *>(arg), "{ ", objName(object, &name), " } ", noid, "\n",
                             (char *)nullptr);
            return 0;
        },
        interp, nullptr, 0);
    return TCL_OK;
}

int NoidFieldsCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    long noid = 0;
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 2 || Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK) {
        Tcl_ResetResult(interp);
        setStatic(interp, "usage: noidFields <noid>");
        return TCL_ERROR;
    }
    uint8_t *object = regionFindObject((uint16_t)noid);
    // Each step yields null when the one before it did, so an unknown object, a missing definition
    // and a failed listing share one error.
    CUTESI *desc = object ? classDefinition(objClass(object)) : nullptr;
    char *fields = desc ? cutesiListFields(desc, 1) : nullptr;
    if (!fields) {
        setStatic(interp, "noidFields: no class entry for noid");
        return TCL_ERROR;
    }
    // TCL_DYNAMIC hands the allocated list to Tcl, which frees it later, so it must not be freed
    // here.
    Tcl_SetResult(interp, fields, TCL_DYNAMIC);
    return TCL_OK;
}

int CelstatsCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    long total = 0;
    // The total is printed whenever the region has objects, even if none of them has a decoded
    // image.
    bool any = regionCurrent && regionCurrent->queue.count > 0;
    regionForEach(
        [](uint8_t *object, void *arg, void *) -> int {
            long cels = 0, bytes = -1;
            if (!objRenderInfo(object) || !s_procs.imageCelStats ||
                !s_procs.imageCelStats(object, &cels, &bytes))
                return 0;
            std::string name;
            char line[160];
            std::snprintf(line, sizeof line,
                          "%s (%d) [resource id %d]: %ld loaded out of %ld total cels (%ld bytes)\n",
                          objName(object, &name), (int)objNoid(object), (int)objGetU16(object, OBJ_STYLE), 0L,
                          cels, bytes);
            scriptPrint(line);
            // A size of -1 means no cel data and is left out of the sum: sizes 100, -1 and 50 add
            // up to 150.
            if (bytes > 0) *static_cast<long *>(arg) += bytes;
            return 0;
        },
        &total, nullptr, 0);
    if (any) {
        char line[64];
        std::snprintf(line, sizeof line, "Total bytes of cels loaded: %ld\n", total);
        scriptPrint(line);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int DumplistCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    Tcl_ResetResult(interp);
    if (!regionCurrent) return TCL_OK;
    for (QueueElement *e = regionCurrent->queue.head; e; e = e->next) {
        // The cast needs the queue element to be the first part of ObjectNode.
        ObjectNode *node = reinterpret_cast<ObjectNode *>(e);
        bool first = e == regionCurrent->queue.head;
        // The list runs from foreground to background to invisible objects, with middle and top
        // pointing to where the last two begin. With five nodes, middle at the third and top at
        // the fifth, headings come before nodes 1, 3 and 5. When the list starts at middle or top,
        // there is no foreground heading.
        if (first && node != regionCurrent->middle && node != regionCurrent->top)
            scriptPrint("Foreground objects\n");
        if (node == regionCurrent->middle) scriptPrint("Background objects\n");
        if (node == regionCurrent->top) scriptPrint("Invisible objects\n");
        std::string name;
        const uint8_t *o = node->object;
        char line[96];
        std::snprintf(line, sizeof line, "%s (%d): %d,%d,%d\n", objName(o, &name), (int)objNoid(o),
                      (int)objGetS16(o, OBJ_X), (int)objGetS16(o, OBJ_Y), (int)objGetS16(o, OBJ_Z));
        scriptPrint(line);
    }
    return TCL_OK;
}
