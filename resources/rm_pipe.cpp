// The load pipeline, its streams and the manager's own stages: reading the
// raw record, unpacking it through the type's CUTESI, compiling a struct
// definition text.
#include "resources/rm_pipe.h"

#include "resources/rm_files.h"
#include "resources/rm_internal.h"
#include "support/trace.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Streams

rmStream *rm_stream_new(void) { return static_cast<rmStream *>(std::calloc(1, sizeof(rmStream))); }

int rm_stream_ready(const rmStream *stream) { return stream && stream->base ? 1 : 0; }

// The stream takes ownership of the buffer, which must come from malloc because it is released
// with free. A previous buffer is freed unless a reader already took it over.
void rm_stream_set(rmStream *stream, void *buffer, uint32_t length) {
    if (stream->base && !stream->handedOut) std::free(stream->base);
    stream->base = static_cast<uint8_t *>(buffer);
    stream->cursor = 0;
    stream->length = length;
    stream->handedOut = 0;
}

// With a buffer in *data, up to *size bytes are copied; with null, the whole rest is returned
// whatever *size says. Reading 10 bytes in fours gives 4 and 4 with RM_STAGE_MORE, then 2 with
// RM_STAGE_END. A drained stream yields size 0 and RM_STAGE_END.
int rm_stream_read(rmStream *stream, void **data, uint32_t *size) {
    if (!stream || !stream->base) {
        *size = 0;
        return RM_STAGE_END;
    }
    uint32_t left = stream->length - stream->cursor;
    // An exact fit counts as complete: 4 bytes left and 4 asked for returns RM_STAGE_END at once,
    // without a further empty read.
    int complete = (*data == nullptr || left <= *size) ? 1 : 0;
    if (complete) *size = left;
    if (*data) {
        if (*size) std::memcpy(*data, stream->base + stream->cursor, *size);
        stream->cursor += *size;
        if (complete) {
            if (!stream->handedOut) std::free(stream->base);
            stream->base = nullptr;
            stream->cursor = stream->length = 0;
        }
        return complete ? RM_STAGE_END : RM_STAGE_MORE;
    }
    if (!stream->handedOut && stream->cursor == 0) {
        // The first read without a buffer gives the buffer itself away.
        *data = stream->base;
        // The base pointer stays but ownership passes to the reader, so no later free here touches
        // it. The cursor then moves to the end, so further reads copy 0 bytes and never look into
        // the block given away.
        stream->handedOut = 1;
    } else {
        // Later reads (or one that starts inside the buffer) give copies, so
        // that what is handed out can always be freed.
        void *copy = std::malloc(*size ? *size : 1);
        // The cursor has not moved yet, so the same read can be tried again.
        if (!copy) {
            *size = 0;
            return RM_NO_MEMORY;
        }
        if (*size) std::memcpy(copy, stream->base + stream->cursor, *size);
        *data = copy;
    }
    stream->cursor += *size;
    return RM_STAGE_END;
}

void rm_stream_free(rmStream *stream) {
    if (!stream) return;
    if (stream->base && !stream->handedOut) std::free(stream->base);
    std::free(stream);
}

// ---------------------------------------------------------------------------
// Pipeline

ResourcePipeline *rmPipeCreate(RmStageGet get, RmStageCleanup cleanup, RmStageSize size, void *context) {
    ResourcePipeline *pipe = static_cast<ResourcePipeline *>(std::calloc(1, sizeof(ResourcePipeline)));
    if (!pipe) return nullptr;
    pipe->stages[0].get = get;
    pipe->stages[0].cleanup = cleanup;
    pipe->stages[0].size = size;
    pipe->stages[0].context = context;
    return pipe;
}

// The new stage sits on top and draws its input from the index below. On failure the pipeline is
// unchanged and still belongs to the caller, who must destroy it.
int rmPipePush(ResourcePipeline *pipe, RmStageGet get, RmStageCleanup cleanup, RmStageSize size,
               void *context) {
    if (pipe->top >= RM_PIPE_MAX_PUSHED) return RM_TOO_NEW;
    RmStage &s = pipe->stages[++pipe->top];
    s = RmStage{};
    s.get = get;
    s.cleanup = cleanup;
    s.size = size;
    s.context = context;
    return RM_OK;
}

// Keeps an index within 0 to top, so a stage asking for index - 1 never reaches outside the pushed
// stages. Stage 0 asking below itself would get itself.
static int clampStage(const ResourcePipeline *pipe, int index) {
    if (index < 0) return 0;
    return index > pipe->top ? pipe->top : index;
}

// Data is pulled, not pushed: the caller asks the top stage, whose procedure calls this again with
// a lower index until stage 0 reads the record.
int rmPipeGet(int index, ResourcePipeline *pipe, void **data, uint32_t *size) {
    index = clampStage(pipe, index);
    RmStageGet get = pipe->stages[index].get;
    if (!get) return RM_TOO_OLD;
    return get(index, pipe, data, size);
}

int rmPipeSize(int index, ResourcePipeline *pipe, uint32_t *size, int *flag) {
    index = clampStage(pipe, index);
    if (pipe->stages[index].size) return pipe->stages[index].size(index, pipe, size, flag);
    // A stage without its own size procedure reports that of stage 0, and the flag is cleared to
    // show that the figure is for the source rather than for this stage's output.
    int rc = pipe->stages[0].size ? pipe->stages[0].size(0, pipe, size, flag) : RM_TOO_OLD;
    *flag = 0;
    return rc;
}

void rmPipeDestroy(ResourcePipeline *pipe) {
    if (!pipe) return;
    // All cleanups run before any stream is freed here. A cleanup may free its own stream if it
    // also nulls the pointer, as rm_stage_free does; otherwise the second loop would free it
    // twice.
    for (int i = 0; i <= pipe->top; i++)
        if (pipe->stages[i].cleanup) pipe->stages[i].cleanup(i, pipe);
    for (int i = 0; i <= pipe->top; i++) rm_stream_free(pipe->stages[i].stream);
    std::free(pipe);
}

// Creates the stream on first use and returns null when memory runs out. Code that only wants to
// look, such as rm_stage_size, reads the field directly so as not to create one.
rmStream *rmPipeStream(ResourcePipeline *pipe, int index) {
    RmStage &s = pipe->stages[clampStage(pipe, index)];
    if (!s.stream) s.stream = rm_stream_new();
    return s.stream;
}

// ---------------------------------------------------------------------------
// Stages

int rm_read_chunk(int index, ResourcePipeline *pipe, void **data, uint32_t *size) {
    RmStage &s = pipe->stages[clampStage(pipe, index)];
    // The location is borrowed from the handle given to rm_cook, so that handle must outlive the
    // pipeline.
    const RecordLocation *loc = static_cast<const RecordLocation *>(s.context);
    // The state counts the bytes already delivered; the comparison keeps the unsigned subtraction
    // from wrapping.
    uint32_t left = loc->size > s.state ? loc->size - s.state : 0;
    uint32_t requested = *size;
    uint32_t count = *data ? requested : loc->size;
    if (count > left) count = left;
    RmFileRef file;
    if (rm_open_data_file_seq(file.out(), loc->sequence, loc->type) != RM_OK) return RM_TOO_OLD;
    bool own = *data == nullptr;
    void *buffer = own ? std::malloc(count ? count : 1) : *data;
    if (!buffer) return RM_TOO_OLD;
    int rc = rm_file_read(file.get(), loc->offset + s.state, count, buffer);
    file.release();
    if (rc != RM_OK) {
        if (own) std::free(buffer);
        return RM_TOO_OLD;
    }
    // Position and outputs change only after a successful read, so a failed one leaves the stage
    // where it was.
    s.state += count;
    *data = buffer;
    *size = count;
    // A short count marks the end. A 100-byte record read in forties gives 40, 40, 20, the last
    // with RM_STAGE_END; an 80-byte one needs a third read that returns 0 bytes.
    return count < requested ? RM_STAGE_END : RM_STAGE_MORE;
}

int rm_chunk_remaining(int index, ResourcePipeline *pipe, uint32_t *size, int *flag) {
    const RmStage &s = pipe->stages[clampStage(pipe, index)];
    const RecordLocation *loc = static_cast<const RecordLocation *>(s.context);
    *size = loc->size > s.state ? loc->size - s.state : 0;
    *flag = 1;
    return RM_OK;
}

// Exact only once the stage has filled its stream. Before that the size from below stands in with
// the flag cleared. It is for pushed stages: used as stage 0's size procedure it would keep
// calling itself.
int rm_stage_size(int index, ResourcePipeline *pipe, uint32_t *size, int *flag) {
    index = clampStage(pipe, index);
    rmStream *stream = pipe->stages[index].stream;
    if (rm_stream_ready(stream)) {
        *size = stream->length - stream->cursor;
        *flag = 1;
        return RM_OK;
    }
    int rc = rmPipeSize(index - 1, pipe, size, flag);
    *flag = 0;
    return rc;
}

void rm_stage_free(int index, ResourcePipeline *pipe) {
    RmStage &s = pipe->stages[clampStage(pipe, index)];
    rm_stream_free(s.stream);
    s.stream = nullptr;
}

namespace {

// Reads the whole output of the stage below a pushed stage into the
// reader's own stream, then hands it to recvStruct piece by piece.
struct CookReader {
    ResourcePipeline *pipe;
    int below;
    rmStream *stream;
    // The reader can answer recvStruct only with 0 or 1, so the reason for a failed load is kept
    // here for the caller.
    int error;
};

// Returns 0 when dest received all count bytes and 1 otherwise. The first call loads the entire
// input, even if it asks for 0 bytes.
int rm_cook_reader(void *arg, void *dest, uint32_t count) {
    CookReader *r = static_cast<CookReader *>(arg);
    if (!r->stream) {
        r->stream = rm_stream_new();
        if (!r->stream) {
            r->error = RM_NO_MEMORY;
            return 1;
        }
        void *data = nullptr;
        uint32_t size = RM_WHOLE;
        int rc = rmPipeGet(r->below, r->pipe, &data, &size);
        if (rmStageFailed(rc)) {
            r->error = rc;
            return 1;
        }
        if (data) rm_stream_set(r->stream, data, size);
    }
    // Must stay ahead of the stream read: a null dest with count 0 would be taken there as a
    // request for the whole rest and use up the input.
    if (count == 0) return 0;
    void *out = dest;
    uint32_t size = count;
    rm_stream_read(r->stream, &out, &size);
    // Success is judged by the size alone: with 8 bytes wanted and 5 left, size comes back as 5
    // and the result is 1.
    return size < count ? 1 : 0;
}

} // namespace

int rm_cook_with_cutesi(int index, ResourcePipeline *pipe, void **data, uint32_t *size) {
    index = clampStage(pipe, index);
    RmStage &s = pipe->stages[index];
    // The state is a once-only flag: the first call unpacks the record into the stream, later
    // calls just drain it. It is set before the work, so a failed unpacking is not repeated.
    if (!s.state) {
        s.state = 1;
        const rmType *type = static_cast<const rmType *>(s.context);
        RmCookProcs *procs = rm_cook_procs();
        // The type number forms the low 16 bits of the descriptor's id, so type 3 looks for
        // 0x000A0003. The descriptor comes back locked, and every path below has to release it.
        void *cutesi = rm_get_cutesi(0x000A0000u + (type->type & 0xFFFF));
        if (!cutesi || !procs->recvStruct) {
            if (cutesi) rm_release_cutesi(cutesi);
            rmReportError("Invalid CUTESI for resource type %8.8lx\n", (unsigned long)type->type);
            return RM_TOO_OLD;
        }
        CookReader reader{pipe, index - 1, nullptr, 0};
        void *record = nullptr;
        uint32_t recordSize = 0;
        int rc = procs->recvStruct(cutesi, rm_cook_reader, &reader, &record, &recordSize);
        // The raw bytes go as soon as recvStruct returns, whatever its result, so the record must
        // not point into them.
        rm_stream_free(reader.stream);
        // The reader's error is tested separately, so a failed load is caught even when recvStruct
        // returns 0.
        if (rc != 0 || reader.error || !record) {
            // A partly built record is freed before the descriptor is released, because structFree
            // needs the descriptor.
            if (record && procs->structFree) procs->structFree(cutesi, record, recordSize);
            rm_release_cutesi(cutesi);
            rmReportError("Error in recvStruct, resource type %8.8lx\n", (unsigned long)type->type);
            return RM_TOO_OLD;
        }
        rmStream *stream = rmPipeStream(pipe, index);
        if (!stream) {
            // Freed while the descriptor is still held.
            if (procs->structFree) procs->structFree(cutesi, record, recordSize);
            rm_release_cutesi(cutesi);
            return RM_TOO_OLD;
        }
        rm_release_cutesi(cutesi);
        // The stream now owns the record. A read without a buffer, like the one in rm_cook, hands
        // out this very block, so the record reaches the handle uncopied.
        rm_stream_set(stream, record, recordSize);
    }
    return rm_stream_read(s.stream, data, size);
}

int rm_cook_struct_def(int index, ResourcePipeline *pipe, void **data, uint32_t *size) {
    index = clampStage(pipe, index);
    RmStage &s = pipe->stages[index];
    // Compiles once on the first call, as in rm_cook_with_cutesi; later calls only read the
    // stream.
    if (!s.state) {
        s.state = 1;
        void *text = nullptr;
        uint32_t length = RM_WHOLE;
        int rc = rmPipeGet(index - 1, pipe, &text, &length);
        if (rmStageFailed(rc)) {
            std::free(text);
            return rc;
        }
        if (!text || length == 0) {
            std::free(text);
            return RM_TOO_OLD;
        }
        // The compiler reads a terminated text.
        char *terminated = static_cast<char *>(std::malloc((size_t)length + 1));
        if (!terminated) {
            std::free(text);
            return RM_TOO_OLD;
        }
        std::memcpy(terminated, text, length);
        // The terminator is not part of the length passed on: a 5-character text takes 6 bytes,
        // and the compiler is told 5.
        terminated[length] = 0;
        std::free(text);
        RmCookProcs *procs = rm_cook_procs();
        uint32_t blockSize = 0;
        void *cutesi = procs->cutesiCompile ? procs->cutesiCompile(terminated, length, &blockSize) : nullptr;
        // Freed straight after compiling, so the compiled block must not keep pointers into the
        // text.
        std::free(terminated);
        if (!cutesi) return RM_TOO_OLD;
        rmStream *stream = rmPipeStream(pipe, index);
        if (!stream) {
            rm_free_cutesi_block(cutesi, nullptr, blockSize);
            return RM_TOO_OLD;
        }
        // The stream holds the compiled block itself with its real size, so
        // that a read into a buffer never runs past the block.
        rm_stream_set(stream, cutesi, blockSize);
    }
    return rm_stream_read(s.stream, data, size);
}

// Builds a pipeline for one load and pulls the whole result from its top. The handle is changed
// only on success, so after a failure it still has no data and no loaded size; every kind of
// failure becomes RM_COOK_FAILED.
int rm_cook(rmHandle *handle, rmType *type) {
    ResourcePipeline *pipe = rmPipeCreate(rm_read_chunk, nullptr, rm_chunk_remaining, &handle->location);
    if (!pipe) return RM_COOK_FAILED;
    int rc = RM_OK;
    // The unpacking stage goes in first, so that a type's own cook procedure, when it has one as
    // well, sits above it and receives the structure rather than raw bytes.
    if (type->flags & RM_TYPE_CUTESI)
        rc = rmPipePush(pipe, rm_cook_with_cutesi, rm_stage_free, nullptr, type);
    if (rc == RM_OK && (type->flags & RM_TYPE_OWN_COOK) && type->cook)
        rc = rmPipePush(pipe, type->cook, type->cleanup, nullptr, type);
    if (rc != RM_OK) {
        rmPipeDestroy(pipe);
        return RM_COOK_FAILED;
    }
    void *data = nullptr;
    uint32_t size = RM_WHOLE;
    rc = rmPipeGet(pipe->top, pipe, &data, &size);
    // Destroying the pipeline before using the data works because the stream marked the block as
    // handed out. A type's own cook procedure must likewise give up what it returns.
    rmPipeDestroy(pipe);
    if (rmStageFailed(rc) || !data) return RM_COOK_FAILED;
    handle->data = data;
    // Kept with the data because the free procedures are later passed this size.
    handle->loadedSize = size;
    return RM_OK;
}

void rm_free_cooked(void *data, rmType *type, uint32_t size) {
    if (!data) return;
    RmCookProcs *procs = rm_cook_procs();
    // Fetching the descriptor may load it again, so freeing can itself create a handle;
    // rm_shutdown purges in rounds for this reason.
    void *cutesi = type ? rm_get_cutesi(0x000A0000u + (type->type & 0xFFFF)) : nullptr;
    if (cutesi && procs->structFree) {
        procs->structFree(cutesi, data, size);
    } else {
        // Without its descriptor the structure's strings and arrays cannot
        // be found; the block itself is still given back rather than lost.
        tracePrintf(TRACE_UNEXPECTED, "Invalid CUTESI for resource id %#8.8lx\n",
                    (unsigned long)(type ? type->type : 0));
        std::free(data);
    }
    if (cutesi) rm_release_cutesi(cutesi);
}

// The counterpart of cutesiCompile, used for cooked descriptors and, through rm_release_cutesi,
// for blocks that name no owning handle. Type and size are ignored; they are there to fit the free
// procedure's signature.
void rm_free_cutesi_block(void *data, rmType *, uint32_t) {
    if (!data) return;
    RmCookProcs *procs = rm_cook_procs();
    if (procs->cutesiFree)
        procs->cutesiFree(data);
    else
        std::free(data);
}
