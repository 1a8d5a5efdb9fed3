// The load pipeline that cooks a resource: a base stage reading the raw
// record from its data file and up to four stages pushed on top, each
// pulling the output of the stage below. Between stages data travels in
// rmStreams. Cook procedures of other components (the class cook, the
// image cook) are stage get procedures written against this header.
//
// A get procedure (stage, pipeline, data, size) produces its stage's
// output: with *data non-null it copies at most *size bytes into that
// buffer; with *data null it hands out a buffer of its own (the caller
// owns it) and asks for everything (*size 0xFFFFFFFF). It sets *size to
// the bytes given and returns RM_STAGE_MORE (more may follow),
// RM_STAGE_END (this was the end) or an error code from RM_TOO_OLD on. The
// two stage results share their values with RM_OK and RM_MISSING, so a
// stage never passes RM_MISSING on: rmStageFailed tells them apart.
#pragma once

#include "resources/rm.h"

#include <cstdint>

enum { RM_STAGE_MORE = 0, RM_STAGE_END = 1 };
// 1 when a stage's result is an error code rather than more or the end.
inline bool rmStageFailed(int rc) { return rc != RM_STAGE_MORE && rc != RM_STAGE_END; }

#define RM_PIPE_MAX_PUSHED 4
#define RM_WHOLE 0xFFFFFFFFu

// A buffer handed from stage to stage. Its length is 32 bits: a stage's
// output is never cut.
struct rmStream {
    uint8_t *base;   // the buffer, or null
    uint32_t cursor; // next byte to hand out
    uint32_t length;
    int handedOut; // 1 once the buffer itself was given away
};

struct RmStage {
    RmStageGet get;
    RmStageCleanup cleanup;
    RmStageSize size;
    uint32_t state;   // base stage: bytes of the record consumed; pushed stages: 1 once started
    void *context;    // base stage: the RecordLocation; pushed stages: the rmType
    rmStream *stream; // made on first use
};

struct ResourcePipeline {
    int top; // index of the highest stage; 0 when only the base exists
    RmStage stages[1 + RM_PIPE_MAX_PUSHED];
};

// A pipeline whose base stage has these procedures and context; null when
// memory is short.
ResourcePipeline *rmPipeCreate(RmStageGet get, RmStageCleanup cleanup, RmStageSize size, void *context);
// Adds a stage on top; 0, or 3 when four stages are pushed already.
int rmPipePush(ResourcePipeline *pipe, RmStageGet get, RmStageCleanup cleanup, RmStageSize size,
               void *context);
// Calls the get of stage index (clamped into 0..top).
int rmPipeGet(int index, ResourcePipeline *pipe, void **data, uint32_t *size);
// Calls the size procedure of stage index (clamped); a stage without one is
// answered by the base stage's, and the flag is then 0.
int rmPipeSize(int index, ResourcePipeline *pipe, uint32_t *size, int *flag);
// Runs every stage's cleanup from 0 to top, then frees the pipeline (and
// any stream a cleanup left).
void rmPipeDestroy(ResourcePipeline *pipe);
// The stream of a stage, made on first use; null when memory is short.
rmStream *rmPipeStream(ResourcePipeline *pipe, int index);

// Streams.
rmStream *rm_stream_new(void);
// 1 when a buffer is attached.
int rm_stream_ready(const rmStream *stream);
// Attaches the buffer (the stream owns it from now on), cursor at its start.
void rm_stream_set(rmStream *stream, void *buffer, uint32_t length);
// Hands out the next bytes: into *data when it is non-null (at most *size
// bytes), otherwise the rest as a buffer the caller then owns.
// RM_STAGE_MORE when bytes remain, RM_STAGE_END when the read took the
// rest, RM_NO_MEMORY when a copy cannot be had.
int rm_stream_read(rmStream *stream, void **data, uint32_t *size);
// Frees the stream, and its buffer unless it was handed out.
void rm_stream_free(rmStream *stream);

// Builds, runs and destroys the pipeline of a cooked handle; on success the
// output becomes the handle's data and loadedSize. RM_OK, or RM_COOK_FAILED.
int rm_cook(rmHandle *handle, rmType *type);

// Stage procedures of the manager.
int rm_read_chunk(int index, ResourcePipeline *pipe, void **data, uint32_t *size);
int rm_chunk_remaining(int index, ResourcePipeline *pipe, uint32_t *size, int *flag);
int rm_cook_with_cutesi(int index, ResourcePipeline *pipe, void **data, uint32_t *size);
int rm_cook_struct_def(int index, ResourcePipeline *pipe, void **data, uint32_t *size);
int rm_stage_size(int index, ResourcePipeline *pipe, uint32_t *size, int *flag);
void rm_stage_free(int index, ResourcePipeline *pipe);
// Free procedure of type 5: frees a structure through the type's CUTESI;
// without the CUTESI (or the struct codec) the block is freed whole.
void rm_free_cooked(void *data, rmType *type, uint32_t size);
// Free procedure of types 4 and 10: frees a compiled CUTESI block.
void rm_free_cutesi_block(void *data, rmType *type, uint32_t size);
