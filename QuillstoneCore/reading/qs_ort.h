#pragma once

// C layer over ONNX Runtime. The runtime is never linked: it is opened at run
// time and used only through its API table, so a machine without it simply
// has no OCR. Every function returns at once and never throws; failures are
// negative codes with the runtime's message copied into the caller's buffer.

#include <stddef.h>
#include <stdint.h>

#include "reading/OrtSecureZero.h"

extern "C" {

typedef struct qs_ort_session qs_ort_session;

// 1 when the runtime is loaded and its environment exists, else 0.
int qs_ort_is_available(const char* library_path);

// The runtime's version text, "unavailable" until some load read it.
const char* qs_ort_runtime_version(const char* library_path);

// Builds a session from model bytes held in memory (read only during the call).
// 0 on success, -1 to -10 on failure.
int qs_ort_session_create_from_memory(const void* model_bytes, size_t model_byte_count,
                                      int requested_intra_threads, const char* library_path,
                                      qs_ort_session** out_session, char* error_buffer,
                                      size_t error_buffer_size);

// Runs the session on one float tensor; the output is copied into a buffer the
// caller frees with qs_ort_free_buffer. out_shape has room for 8 dimensions.
int qs_ort_session_run_float(qs_ort_session* session, const float* input, const int64_t* input_shape,
                             size_t input_rank, float** out_data, size_t* out_count, int64_t* out_shape,
                             size_t* out_rank, char* error_buffer, size_t error_buffer_size);

void qs_ort_free_buffer(float* buffer);
void qs_ort_session_destroy(qs_ort_session* session);
// Hands freed heap memory back to the system. Runs do not call it: trimming
// after every run made the kernel unmap and re-fault the same pages at each
// line; the engine calls it once a page (and on unloading).
void qs_ort_pressure_relief(void);

} // extern "C"

namespace quillstone {

class OrtRuntimeLoader;

// qs_ort_session_create_from_memory through a given loader; the C function
// uses the process's loader.
int qsOrtCreateSession(OrtRuntimeLoader& loader, const void* model_bytes, size_t model_byte_count,
                       int requested_intra_threads, const char* library_path, qs_ort_session** out_session,
                       char* error_buffer, size_t error_buffer_size);

} // namespace quillstone
