// State shared by the resource manager's sources.
#pragma once

#include "resources/rm.h"

#include "os/os.h"
#include "support/idhash.h"

// Kind under which live handles are registered (support/registry.h); a
// CUTESI's head names its owning handle by this id.
#define RM_HANDLE_KIND 0x524D4820u // "RMH "

// The handle table (10 buckets) and the type table (9 buckets); null
// before rm_init and after rm_shutdown.
IdHashTable *rmHandleTable(void);
IdHashTable *rmTypeTable(void);
// Frees a handle's data (through the type's free procedure for cooked
// data); afterwards data is null and loadedSize 0.
void rmFreeHandleData(rmHandle *handle);
// Forgets the remembered first data file with room of every type.
void rmResetAllocHints(void);
// Formats an error text and hands it to the error hook, when one is set.
void rmReportError(const char *format, ...) TESS_PRINTF_FORMAT(1, 2);
// Frees every update registration (at shutdown).
void rmClearUpdateCallbacks(void);
