/*
 * Runs ONNX models held in memory through a plain C interface over ONNX Runtime. Creating a
 * session loads the runtime, configures it and records the names of the model's first input and
 * first output; a run feeds one float tensor to that input and copies that output into a heap
 * buffer. The copy belongs to the caller, who returns it through qs_ort_free_buffer, and it may
 * outlive the session. Failures come back as negative codes, numbered by the step that failed,
 * with a message only where one is available.
 */
#include "reading/qs_ort.h"

#include "reading/OrtApiTable.h"
#include "reading/OrtRuntimeLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <malloc.h>

using namespace quillstone;

// Allocated with calloc and released with free, so no constructor or destructor runs: keep the
// fields plain. The two names are the record's own strdup copies.
struct qs_ort_session {
    const void* api;
    OrtSession* session;
    OrtAllocator* allocator; // the runtime's default allocator, not owned
    char* input_name;
    char* output_name;
    std::int32_t intra_threads;
};

namespace {

void copyText(char* buffer, std::size_t size, const char* text)
{
    // snprintf cuts a long message to fit and still ends it with a zero byte.
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%s", text != nullptr ? text : "");
}

// Copies the status's message into the buffer and releases the status.
void takeStatus(const OrtApiTable& table, OrtStatus* status, char* buffer, std::size_t size)
{
    // Without a status the buffer keeps what it held, so a step that yields neither a status nor a
    // result fails with its code alone.
    if (status == nullptr) {
        return;
    }
    // The message belongs to the status, so it has to be copied before the release.
    copyText(buffer, size, table.GetErrorMessage()(status));
    table.ReleaseStatus()(status);
}

} // namespace

namespace quillstone {

int qsOrtCreateSession(OrtRuntimeLoader& loader, const void* model_bytes, size_t model_byte_count,
                       int requested_intra_threads, const char* library_path, qs_ort_session** out_session,
                       char* error_buffer, size_t error_buffer_size)
{
    if (out_session == nullptr) {
        return -1;
    }
    *out_session = nullptr;
    if (model_bytes == nullptr || model_byte_count == 0) {
        copyText(error_buffer, error_buffer_size, "Empty model payload");
        return -2;
    }
    const OrtRuntimeLoader::Runtime runtime = loader.load(library_path);
    // The runtime's api and env stay with the loader; no path here releases them.
    if (runtime.api == nullptr || runtime.env == nullptr) {
        copyText(error_buffer, error_buffer_size, "ONNX Runtime library unavailable");
        return -3;
    }
    const OrtApiTable t(runtime.api);

    OrtSessionOptions* options = nullptr;
    if (OrtStatus* status = t.CreateSessionOptions()(&options)) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        return -4;
    }
    // At least one thread, at most one per core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // hardware_concurrency() may return 0, hence the floor of one core above, which also keeps the
    // clamp's bounds in order. On 8 cores, a request for 0 gives 1 and a request for 16 gives 8.
    const int threads = std::clamp(requested_intra_threads, 1, cores);
    // All the calls run while the array is built, so several may fail at once. With spinning off,
    // idle worker threads block instead of burning processor time between tasks.
    OrtStatus* settings[] = {
        t.DisableCpuMemArena()(options),
        t.DisableMemPattern()(options),
        t.SetIntraOpNumThreads()(options, threads),
        t.SetInterOpNumThreads()(options, 1),
        t.SetSessionExecutionMode()(options, OrtApiTable::kSequential),
        t.SetSessionGraphOptimizationLevel()(options, OrtApiTable::kOptimizeAll),
        t.AddSessionConfigEntry()(options, "session.intra_op.allow_spinning", "0"),
        t.AddSessionConfigEntry()(options, "session.inter_op.allow_spinning", "0"),
        t.SetSessionLogSeverityLevel()(options, OrtApiTable::kLogError),
    };
    bool settingFailed = false;
    for (OrtStatus* status : settings) {
        if (status == nullptr) {
            continue;
        }
        // Only the first failure's message is kept, but the loop goes on, since each status must
        // be released.
        if (!settingFailed) {
            copyText(error_buffer, error_buffer_size, t.GetErrorMessage()(status));
            settingFailed = true;
        }
        t.ReleaseStatus()(status);
    }
    if (settingFailed) {
        t.ReleaseSessionOptions()(options);
        return -5;
    }

    OrtSession* session = nullptr;
    OrtStatus* created = t.CreateSessionFromArray()(runtime.env, model_bytes, model_byte_count, options, &session);
    // The options are needed only during creation, so they are released before the result is
    // looked at, covering both outcomes.
    t.ReleaseSessionOptions()(options);
    if (created != nullptr || session == nullptr) {
        takeStatus(t, created, error_buffer, error_buffer_size);
        if (session != nullptr) {
            t.ReleaseSession()(session);
        }
        return -6;
    }

    // This allocator is shared and belongs to the runtime: it is used to free the names, and is
    // not itself released.
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* status = t.GetAllocatorWithDefaultOptions()(&allocator); status != nullptr || allocator == nullptr) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        t.ReleaseSession()(session);
        return -7;
    }
    char* inputName = nullptr;
    // The runtime allocates the name with the allocator passed in, so it must go back through
    // AllocatorFree. That call can return a status of its own, which is released without being
    // reported, leaving the first error's message in place.
    if (OrtStatus* status = t.SessionGetInputName()(session, 0, allocator, &inputName);
        status != nullptr || inputName == nullptr) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        if (inputName != nullptr) {
            if (OrtStatus* freed = t.AllocatorFree()(allocator, inputName)) t.ReleaseStatus()(freed);
        }
        t.ReleaseSession()(session);
        return -8;
    }
    char* outputName = nullptr;
    if (OrtStatus* status = t.SessionGetOutputName()(session, 0, allocator, &outputName);
        status != nullptr || outputName == nullptr) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        if (OrtStatus* freed = t.AllocatorFree()(allocator, inputName)) t.ReleaseStatus()(freed);
        if (outputName != nullptr) {
            if (OrtStatus* freed = t.AllocatorFree()(allocator, outputName)) t.ReleaseStatus()(freed);
        }
        t.ReleaseSession()(session);
        return -9;
    }

    // The names are copied so that the record can later be released with plain free, without the
    // runtime's allocator. After a failed calloc the copies are skipped and stay null.
    auto* record = static_cast<qs_ort_session*>(std::calloc(1, sizeof(qs_ort_session)));
    char* inputCopy = record != nullptr ? ::strdup(inputName) : nullptr;
    char* outputCopy = record != nullptr ? ::strdup(outputName) : nullptr;
    if (OrtStatus* freed = t.AllocatorFree()(allocator, inputName)) t.ReleaseStatus()(freed);
    if (OrtStatus* freed = t.AllocatorFree()(allocator, outputName)) t.ReleaseStatus()(freed);
    if (record == nullptr || inputCopy == nullptr || outputCopy == nullptr) {
        // free accepts null, so whichever of the three allocations failed, the same lines clean
        // up.
        std::free(inputCopy);
        std::free(outputCopy);
        std::free(record);
        t.ReleaseSession()(session);
        return -10;
    }
    record->api = runtime.api;
    record->session = session;
    record->allocator = allocator;
    record->input_name = inputCopy;
    record->output_name = outputCopy;
    record->intra_threads = threads;
    *out_session = record;
    return 0;
}

} // namespace quillstone

extern "C" {

int qs_ort_is_available(const char* library_path)
{
    return OrtRuntimeLoader::process().isAvailable(library_path) ? 1 : 0;
}

const char* qs_ort_runtime_version(const char* library_path)
{
    return OrtRuntimeLoader::process().version(library_path);
}

int qs_ort_session_create_from_memory(const void* model_bytes, size_t model_byte_count, int requested_intra_threads,
                                      const char* library_path, qs_ort_session** out_session, char* error_buffer,
                                      size_t error_buffer_size)
{
    return qsOrtCreateSession(OrtRuntimeLoader::process(), model_bytes, model_byte_count, requested_intra_threads,
                              library_path, out_session, error_buffer, error_buffer_size);
}

int qs_ort_session_run_float(qs_ort_session* session, const float* input, const int64_t* input_shape,
                             size_t input_rank, float** out_data, size_t* out_count, int64_t* out_shape,
                             size_t* out_rank, char* error_buffer, size_t error_buffer_size)
{
    // These checks come before the first write through the output pointers. Past them, a failure
    // leaves a null buffer with zero count and rank.
    if (session == nullptr || session->api == nullptr || session->session == nullptr || input == nullptr ||
        input_shape == nullptr || out_data == nullptr || out_count == nullptr || out_shape == nullptr ||
        out_rank == nullptr) {
        return -1;
    }
    *out_data = nullptr;
    *out_count = 0;
    *out_rank = 0;

    std::size_t elements = 1;
    for (std::size_t i = 0; i < input_rank; ++i) {
        // Each dimension must be concrete: zero or a negative placeholder such as -1 is refused.
        if (input_shape[i] < 1) {
            return -2;
        }
        const auto dim = static_cast<std::size_t>(input_shape[i]);
        // Dividing first keeps both the product and its size in bytes from overflowing. Shape 1,
        // 3, 48, 320 gives 46080 elements, or 184320 bytes; the caller's buffer must hold that
        // many floats.
        if (elements > SIZE_MAX / 4 / dim) {
            return -2; // a shape no buffer can hold
        }
        elements *= dim;
    }
    const OrtApiTable t(session->api);

    OrtMemoryInfo* memory = nullptr;
    if (OrtStatus* status = t.CreateCpuMemoryInfo()(0, 0, &memory)) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        return -3;
    }
    OrtValue* inputValue = nullptr;
    // The tensor wraps the caller's memory without copying it, so the input must stay valid until
    // Run returns. The cast is needed because the API takes a non-const pointer.
    OrtStatus* tensorStatus = t.CreateTensorWithDataAsOrtValue()(
        memory, const_cast<float*>(input), elements * sizeof(float), input_shape, input_rank,
        OrtApiTable::kElementFloat, &inputValue);
    t.ReleaseMemoryInfo()(memory);
    if (tensorStatus != nullptr || inputValue == nullptr) {
        takeStatus(t, tensorStatus, error_buffer, error_buffer_size);
        if (inputValue != nullptr) t.ReleaseValue()(inputValue);
        return -4;
    }

    const char* inputNames[] = {session->input_name};
    const char* outputNames[] = {session->output_name};
    const OrtValue* inputs[] = {inputValue};
    OrtValue* output = nullptr;
    // A null output asks the runtime to allocate the result, whose shape need not be known
    // beforehand.
    OrtStatus* runStatus = t.Run()(session->session, nullptr, inputNames, inputs, 1, outputNames, 1, &output);
    t.ReleaseValue()(inputValue);
    // Captures output by reference and releases it if set, so every later failure can leave
    // through here.
    auto fail = [&](OrtStatus* status, int code) {
        takeStatus(t, status, error_buffer, error_buffer_size);
        if (output != nullptr) t.ReleaseValue()(output);
        return code;
    };
    if (runStatus != nullptr || output == nullptr) {
        return fail(runStatus, -5);
    }

    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (OrtStatus* status = t.GetTensorTypeAndShape()(output, &info); status != nullptr || info == nullptr) {
        if (info != nullptr) t.ReleaseTensorTypeAndShapeInfo()(info);
        return fail(status, -6);
    }
    std::size_t rank = 0;
    std::size_t count = 0;
    OrtStatus* rankStatus = t.GetDimensionsCount()(info, &rank);
    // Asked only when the rank call succeeded, so at most one status is pending for the failure
    // path.
    OrtStatus* countStatus = rankStatus == nullptr ? t.GetTensorShapeElementCount()(info, &count) : nullptr;
    // The limit of 8 matches dims below, and callers must give out_shape room for 8 entries.
    // Scalars and empty results are refused too.
    if (rankStatus != nullptr || countStatus != nullptr || rank == 0 || rank > 8 || count == 0 ||
        count == SIZE_MAX) {
        t.ReleaseTensorTypeAndShapeInfo()(info);
        return fail(rankStatus != nullptr ? rankStatus : countStatus, -7);
    }
    int64_t dims[8] = {};
    OrtStatus* dimsStatus = t.GetDimensions()(info, dims, rank);
    // Released before the status is tested, so neither path leaks it.
    t.ReleaseTensorTypeAndShapeInfo()(info);
    if (dimsStatus != nullptr) {
        return fail(dimsStatus, -8);
    }
    void* data = nullptr;
    if (OrtStatus* status = t.GetTensorMutableData()(output, &data); status != nullptr || data == nullptr) {
        return fail(status, -9);
    }
    // The data belongs to the output value, so it is copied before that is released. malloc pairs
    // with the free in qs_ort_free_buffer.
    auto* copy = count <= SIZE_MAX / sizeof(float) ? static_cast<float*>(std::malloc(count * sizeof(float))) : nullptr;
    if (copy == nullptr) {
        return fail(nullptr, -10);
    }
    std::memcpy(copy, data, count * sizeof(float));
    t.ReleaseValue()(output);
    // The caller's shape is written only now, when nothing more can fail.
    std::memcpy(out_shape, dims, rank * sizeof(int64_t));
    *out_data = copy;
    *out_count = count;
    *out_rank = rank;
    return 0;
}

void qs_ort_free_buffer(float* buffer)
{
    std::free(buffer);
}

void qs_ort_session_destroy(qs_ort_session* session)
{
    if (session == nullptr) {
        return;
    }
    // The session goes back through the same API table that created it, before the record holding
    // both pointers is freed.
    if (session->api != nullptr && session->session != nullptr) {
        OrtApiTable(session->api).ReleaseSession()(session->session);
    }
    std::free(session->input_name);
    std::free(session->output_name);
    std::free(session);
    // Comes last, so that the memory just freed can be handed back to the system as well.
    qs_ort_pressure_relief();
}

void qs_ort_pressure_relief(void)
{
    ::malloc_trim(0);
}

} // extern "C"
