// The resource manager: counted handles over the local resource store,
// the type table that says how a cooked resource is built and freed, the
// start-up consistency check and the chunked update from the world server.
//
// A resource is named by a 32-bit ResourceId:
//   bit 31       cooked form wanted (a separate handle from the raw one)
//   bits 24..30  0
//   bits 16..23  type
//   bits 8..15   high byte of the number (selects the index file)
//   bits 0..7    low byte of the number (selects the entry)
// Every operation returns one of the small codes below; rm_error_text gives
// its fixed text.
#pragma once

#include "support/idhash.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t ResourceId;

// Result codes. RM_OK to RM_BAD_INDEX have texts (rm_error_text);
// RM_FILE_MISSING to RM_CORRUPT are internal codes of the file layers that
// reach callers unchanged.
enum {
    RM_OK = 0,
    RM_MISSING = 1,       // "Resource missing"
    RM_TOO_OLD = 2,       // "Resource too old"
    RM_TOO_NEW = 3,       // "Resource too new"
    RM_NO_MEMORY = 4,     // "No memory available"
    RM_DISK_FULL = 5,     // "Insufficient disk space"
    RM_LOCKED = 6,        // "Resource already locked"
    RM_DUPLICATE = 7,     // "Duplicate resource id"
    RM_IO = 8,            // "I/O: %s "
    RM_ILLEGAL = 9,       // "Illegal Parameter"
    RM_BAD_HANDLE = 10,   // "Invalid Resource or Resource Handle"
    RM_NO_UPDATE = 11,    // "No Update Needed"
    RM_BAD_FORMAT = 12,   // "Incompatible Resource Format\n"
    RM_COOK_FAILED = 13,  // "Error Cooking Resource\n"
    RM_BAD_INDEX = 14,    // "Error Indexing Resource"
    RM_FILE_MISSING = 15, // file missing (or unusable and deleted)
    RM_FILE_EXISTS = 16,  // creation refused: the file exists
    RM_STATUS_DIRTY = 17, // status file dirty or just created
    RM_BAD_MAGIC = 18,    // a store file's magic is wrong
    RM_CORRUPT = 19       // the start-up check found a corrupt record
};

// Bits of a ResourceId.
#define RM_COOKED_BIT 0x80000000u
#define RM_ID_TYPE(id) (((id) >> 16) & 0xFFu)
#define RM_ID_HIGH(id) (((id) >> 8) & 0xFFu)
#define RM_ID_LOW(id) ((id)&0xFFu)
// The raw id of a cooked one: bits 24 to 31 cleared.
#define RM_RAW_ID(id) (((id)&RM_COOKED_BIT) ? ((id)&0x00FFFFFFu) : (id))

// Resource types the client uses.
enum {
    RM_TYPE_METHOD = 0,
    RM_TYPE_CLASS = 1,
    RM_TYPE_IMAGE = 2,
    RM_TYPE_SOUND = 3,
    RM_TYPE_MESSAGE_LAYOUT = 4,
    RM_TYPE_SCRIPT = 5,
    RM_TYPE_STRING = 6,
    RM_TYPE_STRUCT_DEF = 10,
    RM_TYPE_SAYING = 11,
    RM_TYPE_ENQUIRY = 13
};

// Architectures of the store; the client is RM_ARCH_WINDOWS.
enum { RM_ARCH_COMMON = 0, RM_ARCH_MAC = 1, RM_ARCH_WINDOWS = 2, RM_ARCH_X11 = 3 };

// Version 2 in a key asks for whatever version is stored (at least 2);
// versions 0 (no record) and 1 (placeholder left by the start-up check)
// are never real versions.
#define RM_ANY_VERSION 2u
#define RM_PLACEHOLDER_VERSION 1u

// A request for a handle.
struct ResourceKey {
    ResourceId id;
    uint32_t version;
};

// Where a record's data lies.
struct RecordLocation {
    uint16_t sequence; // data file sequence
    uint16_t type;     // resource type (bits 16..23 of the id)
    uint32_t offset;   // first data byte in the data file (past the start marker)
    uint32_t size;     // data size
};

// A counted handle on one resource in one form (raw or cooked). It counts
// references to itself and locks on its data separately; the counters
// saturate at 0xFFFF and then stay there, so a handle used that often is
// never freed by an unforced purge.
struct rmHandle {
    IdHashElement links; // chain of the handle table; links.key is the id
    ResourceId id;       // as requested (bit 31 included)
    uint32_t version;    // resolved at creation
    uint16_t handleRefs;
    uint16_t dataLocks;
    uint32_t loadedSize; // for cooked data: what the pipeline reported
    void *data;          // raw bytes or cooked structure; null while not loaded
    RecordLocation location;
};

struct rmType;
struct ResourcePipeline;

// Get procedure of a pipeline stage (see resources/rm_pipe.h).
typedef int (*RmStageGet)(int stage, ResourcePipeline *pipe, void **data, uint32_t *size);
// Cleanup procedure of a pipeline stage.
typedef void (*RmStageCleanup)(int stage, ResourcePipeline *pipe);
// Size procedure of a pipeline stage.
typedef int (*RmStageSize)(int stage, ResourcePipeline *pipe, uint32_t *size, int *flag);
// Frees a cooked structure of a type; size is the handle's loadedSize.
typedef void (*RmFreeProc)(void *data, rmType *type, uint32_t size);

// Type descriptor flags.
#define RM_TYPE_OWN_COOK 0x10 // the type has its own cook stage
#define RM_TYPE_CUTESI 0x20   // raw bytes are first unpacked through the type's CUTESI

// How a cooked resource of one type is built and freed.
struct rmType {
    IdHashElement links; // chain of the type table; links.key is the type
    uint32_t type;
    uint16_t flags;
    RmStageGet cook;        // get of the type's own stage, or null
    RmStageSize size;       // size of the type's stages
    RmStageCleanup cleanup; // cleanup of the type's stage
    RmFreeProc free;        // frees a cooked structure, or null
};

// ---------------------------------------------------------------------------
// Procedures of other components that cooking calls. Each component fills
// in its own fields of the table (rm_cook_procs()->classCook = ..., at any
// time; the built-in types call through the table when they run), or sets
// the whole table with rm_set_cook_procs. A missing struct procedure makes
// that step fail; a missing class or image cook passes the record on
// uncooked; a missing class free frees through the type's CUTESI, a
// missing image free frees the data whole.

// Byte reader handed to recvStruct when a structure is unpacked from a
// stored record: delivers exactly count bytes to dest and gives 0; gives 1
// when fewer than count bytes are left (those are still copied).
typedef int (*RmByteReader)(void *arg, void *dest, uint32_t count);

// Filled by world/class.cpp (worldStoreInstall: struct codec and class
// cook, from client/compose.cpp); the image cook by the renderer when it is
// wired there.
struct RmCookProcs {
    // Struct descriptors (CUTESI). compile gets the definition text (length
    // bytes, followed by a zero) and gives a new compiled block and its size
    // in bytes, or null when the text does not parse.
    void *(*cutesiCompile)(const char *text, uint32_t length, uint32_t *blockSize);
    // Frees a compiled block (null: free()).
    void (*cutesiFree)(void *cutesi);
    // Unpacks a structure in cooking mode (client and both-sides fields)
    // into a new growable record; 0 with the data and its size, 1 on failure.
    int (*recvStruct)(void *cutesi, RmByteReader reader, void *readerArg, void **data, uint32_t *size);
    // Frees a structure's strings and arrays and the structure itself
    // (size bytes laid out by the descriptor).
    void (*structFree)(void *cutesi, void *data, uint32_t size);
    // Type 1, class definitions: the class cook stage and the class free.
    RmStageGet classCook;
    RmFreeProc classFree;
    // Type 2, images: the image cook stage and the image free.
    RmStageGet lumetCookImage;
    RmFreeProc lumetFreeImage;
};

// Replaces the whole table (null: all none).
void rm_set_cook_procs(const RmCookProcs *procs);
// The table in use, for filling in single procedures.
RmCookProcs *rm_cook_procs(void);

// ---------------------------------------------------------------------------
// Set-up, type table, texts

// Creates the handle table (10 buckets) and the type table (9 buckets),
// initialises the open-file cache and registers the built-in types
// 10, 1, 5, 2 and 4. RM_OK, or RM_NO_MEMORY.
int rm_init(void);
// Marks the manager as shutting down, purges every handle with force,
// closes all cached files, destroys both tables, frees the cache pages.
// RM_OK.
int rm_shutdown(void);
// 1 between the start of rm_shutdown and the next rm_init (the class
// table's free procedure reads it).
int rm_is_shutting_down(void);
// Enters a copy of the descriptor; one for the same type is replaced.
// 1, or 0 when memory is short or the manager is not started.
int rm_register_type(const rmType *descriptor);
// The descriptor of a type, or null.
rmType *rm_find_type(uint16_t type);
// The fixed text of a code ("Unknown Resource Manager Error" for others).
const char *rm_error_text(int code);
// Writes the handle table and the summary to the trace.
void rm_dump(void);

// ---------------------------------------------------------------------------
// Handles

// The handle of the key for the client's architecture (2): an existing
// handle of that id is shared (its references count up, the version is
// not compared); otherwise the record is looked up and a handle made.
// RM_OK and *out, or an error code with *out null.
int rm_get_handle(ResourceKey key, rmHandle **out);
// The same for a given architecture (0 to 3; others give RM_ILLEGAL).
int rm_get_handle_arch(ResourceKey key, rmHandle **out, int arch);
// Counts the references down (not below 0); RM_BAD_HANDLE for null.
int rm_release_handle(rmHandle *handle);
// Loads the data when needed (raw, or cooked through the type's pipeline)
// and counts the locks up. RM_OK, or an error code (locks unchanged).
int rm_lock(rmHandle *handle);
int rm_lock_arch(rmHandle *handle, int arch);
// Counts the locks down (not below 0); data stays loaded. RM_BAD_HANDLE
// for null.
int rm_unlock(rmHandle *handle);
// Frees the data (unless locked and not forced) and, when forced or
// unreferenced, deletes the handle. RM_OK, RM_LOCKED when left alone
// because locked, RM_BAD_HANDLE for null.
int rm_purge(rmHandle *handle, int force);
// Purges every handle, cooked ones first.
void rm_purge_all(int force);
// rm_get_handle then rm_lock; the locked handle, or null.
rmHandle *rm_get_locked(ResourceKey key);
// rm_unlock then rm_release_handle; RM_OK for null.
int rm_unlock_release(rmHandle *handle);
// The handle with that (requested) id, or null.
rmHandle *rm_find_handle(ResourceId id);
// Trace text of a handle into out (at least 64 bytes); gives out.
char *rm_handle_text(const rmHandle *handle, char *out, size_t size);
// Trace text of a key into out (at least 20 bytes); gives out.
char *rm_key_text(ResourceKey key, char *out, size_t size);

// ---------------------------------------------------------------------------
// Struct descriptors given out by the manager. A CUTESI's head is
// (total size u32, owning handle id u32, flags u32, field count u16), in
// host order; bit 0 of the flags is the keep flag.

// The compiled descriptor of a struct definition resource (0x000A0000 + t
// for resource type t, 0x00040000 + n for message number n), locked, with
// its handle noted in its head; null on failure. Each descriptor holds one
// reference on its handle however often it is given out.
void *rm_get_cutesi(ResourceId rawId);
// Unless kept: unlocks the descriptor's handle, or frees a descriptor
// that has no handle.
void rm_release_cutesi(void *cutesi);
// Sets or clears the keep flag.
void rm_keep_cutesi(void *cutesi);
void rm_unkeep_cutesi(void *cutesi);

// ---------------------------------------------------------------------------
// Start-up check and update

// Checks the store of an architecture and repairs an interrupted update.
// Gives the database version to report at login and a new message text
// (free with free()). RM_OK or an error code.
int rm_check(uint32_t *version, char **message, int arch);

// Writes one chunk of a resource for the client's architecture.
// fullSize: the full size in a single or first chunk, 0xFFFFFFFF in a
// middle chunk, 0 in a last one. RM_OK or an error code.
int rm_update(ResourceId id, uint32_t version, const void *data, uint32_t dataSize, uint32_t fullSize);
// The same for a given architecture.
int rm_update_arch(ResourceId id, uint32_t version, const void *data, uint32_t dataSize, uint32_t fullSize,
                   int arch);
// Handles the payload of the session's update notice 17 (id, version,
// fullSize, dataSize as big-endian 32-bit words, then the chunk): checks
// it, writes it with rm_update and, on an error, ends the client through
// the fatal path with "Error updating resource %#8.8lx - error code %d\n".
// RM_OK, RM_NO_MEMORY when the chunk cannot be copied, or the error code.
int rm_res_update_notice(const uint8_t *payload, size_t length);

// ---------------------------------------------------------------------------
// Reloading and update notification

// Drops the loaded data of the raw and the cooked handle of a resource
// (bits 24 to 31 of the id are ignored) so that their next lock reads the
// version now stored, then runs the update procedures registered for the
// id. A locked handle keeps its data (its users still read it). RM_OK;
// RM_LOCKED when a handle was left alone because locked; or the lookup's
// code when the resource is no longer stored.
int rm_reload_resource(ResourceId id);

// Called with the raw id of a resource that changed.
typedef void (*RmUpdateCallback)(ResourceId id);
// Registers a procedure for a raw id (bits 24 to 31 ignored); registering
// the same pair again changes nothing. RM_OK, RM_NO_MEMORY, or
// RM_ILLEGAL for no procedure.
int rm_add_update_callback(ResourceId id, RmUpdateCallback callback);
// Takes a registration back. RM_OK, or RM_BAD_HANDLE when it was not
// registered.
int rm_remove_update_callback(ResourceId id, RmUpdateCallback callback);
// Runs the procedures registered for the id in the order registered;
// gives how many ran.
int rm_run_update_callbacks(ResourceId id);

// ---------------------------------------------------------------------------
// Error hook

// Receives the manager's error texts (cooking failures, failed locked
// gets); they are not shown to the user. Null (the default): dropped.
typedef void (*RmErrorHook)(const char *text);
void rm_set_error_hook(RmErrorHook hook);
