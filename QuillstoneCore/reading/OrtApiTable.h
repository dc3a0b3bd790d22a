/*
 * Gives typed access to ONNX Runtime's C functions through a bare pointer to its function table.
 * An accessor only fetches a pointer, cast to the signature declared for it, and the caller then
 * invokes the result, as in api.Run()(session, ...). Slot numbers and signatures must both match
 * the runtime's own table, since the cast hides a mismatch from the compiler. The class holds
 * nothing but the table pointer, so copies are cheap and refer to the same table.
 */
#pragma once

// Typed view of the ONNX Runtime API table: only the entries we call, by slot.
// The table is an array of function pointers; slot n sits at byte offset 8n.
// Handles are opaque and enums travel as plain int.

#include <cstddef>
#include <cstdint>

namespace quillstone {

// Declared but never defined here, so the handles can only be passed around as pointers, and the
// compiler still tells one kind from another.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

class OrtApiTable {
public:
    // Keeps the pointer without copying or owning the table, which must outlive this object and be
    // non-null before an accessor is called.
    explicit OrtApiTable(const void* table) : slots_(static_cast<void* const*>(table)) {}

    const void* raw() const { return slots_; }

    using GetErrorCodeFn = int (*)(const OrtStatus*);
    using GetErrorMessageFn = const char* (*)(const OrtStatus*);
    using CreateEnvFn = OrtStatus* (*)(int, const char*, OrtEnv**);
    using DisableTelemetryEventsFn = OrtStatus* (*)(const OrtEnv*);
    using CreateSessionFromArrayFn = OrtStatus* (*)(const OrtEnv*, const void*, std::size_t,
                                                    const OrtSessionOptions*, OrtSession**);
    using RunFn = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*,
                                 std::size_t, const char* const*, std::size_t, OrtValue**);
    using CreateSessionOptionsFn = OrtStatus* (*)(OrtSessionOptions**);
    using OptionsIntFn = OrtStatus* (*)(OrtSessionOptions*, int);
    using OptionsFn = OrtStatus* (*)(OrtSessionOptions*);
    using SessionCountFn = OrtStatus* (*)(const OrtSession*, std::size_t*);
    using SessionNameFn = OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**);
    using CreateTensorWithDataFn = OrtStatus* (*)(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*,
                                                  std::size_t, int, OrtValue**);
    using GetTensorMutableDataFn = OrtStatus* (*)(OrtValue*, void**);
    using GetDimensionsCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*);
    using GetDimensionsFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t);
    using GetElementCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*);
    using GetTensorTypeAndShapeFn = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo**);
    using CreateCpuMemoryInfoFn = OrtStatus* (*)(int, int, OrtMemoryInfo**);
    using AllocatorFreeFn = OrtStatus* (*)(OrtAllocator*, void*);
    using GetDefaultAllocatorFn = OrtStatus* (*)(OrtAllocator**);
    using AddSessionConfigEntryFn = OrtStatus* (*)(OrtSessionOptions*, const char*, const char*);
    // Release functions return nothing, so there is no status to check after them. Elsewhere a
    // returned OrtStatus is null on success; a non-null one belongs to the caller and goes to
    // ReleaseStatus.
    template <typename T> using ReleaseFn = void (*)(T*);

    GetErrorCodeFn GetErrorCode() const { return at<GetErrorCodeFn>(1); }
    // The message belongs to the status, so it has to be read or copied before ReleaseStatus.
    GetErrorMessageFn GetErrorMessage() const { return at<GetErrorMessageFn>(2); }
    CreateEnvFn CreateEnv() const { return at<CreateEnvFn>(3); }
    DisableTelemetryEventsFn DisableTelemetryEvents() const { return at<DisableTelemetryEventsFn>(6); }
    CreateSessionFromArrayFn CreateSessionFromArray() const { return at<CreateSessionFromArrayFn>(8); }
    RunFn Run() const { return at<RunFn>(9); }
    CreateSessionOptionsFn CreateSessionOptions() const { return at<CreateSessionOptionsFn>(10); }
    // Shares its signature with the other integer options, so the compiler will not notice if
    // their slots are swapped.
    OptionsIntFn SetSessionExecutionMode() const { return at<OptionsIntFn>(13); }
    OptionsFn DisableMemPattern() const { return at<OptionsFn>(17); }
    OptionsFn DisableCpuMemArena() const { return at<OptionsFn>(19); }
    OptionsIntFn SetSessionLogSeverityLevel() const { return at<OptionsIntFn>(22); }
    OptionsIntFn SetSessionGraphOptimizationLevel() const { return at<OptionsIntFn>(23); }
    OptionsIntFn SetIntraOpNumThreads() const { return at<OptionsIntFn>(24); }
    OptionsIntFn SetInterOpNumThreads() const { return at<OptionsIntFn>(25); }
    // The name is allocated with the allocator passed in and has to be given back through
    // AllocatorFree with the same one.
    SessionNameFn SessionGetInputName() const { return at<SessionNameFn>(36); }
    SessionNameFn SessionGetOutputName() const { return at<SessionNameFn>(37); }
    // The tensor uses the caller's buffer without copying it, so the buffer must live as long as
    // the value. The first size is in bytes, the second is the number of dimensions: a float
    // tensor of shape [1, 3, 48, 320] takes 46080 elements, 184320 bytes and 4 dimensions.
    CreateTensorWithDataFn CreateTensorWithDataAsOrtValue() const { return at<CreateTensorWithDataFn>(49); }
    // The pointer leads into the value's own storage and is valid only until the value is
    // released.
    GetTensorMutableDataFn GetTensorMutableData() const { return at<GetTensorMutableDataFn>(51); }
    GetDimensionsCountFn GetDimensionsCount() const { return at<GetDimensionsCountFn>(61); }
    // The caller supplies the array and its length, which comes from GetDimensionsCount.
    GetDimensionsFn GetDimensions() const { return at<GetDimensionsFn>(62); }
    GetElementCountFn GetTensorShapeElementCount() const { return at<GetElementCountFn>(64); }
    // Creates a new object that the caller releases with ReleaseTensorTypeAndShapeInfo, apart from
    // the value it describes.
    GetTensorTypeAndShapeFn GetTensorTypeAndShape() const { return at<GetTensorTypeAndShapeFn>(65); }
    CreateCpuMemoryInfoFn CreateCpuMemoryInfo() const { return at<CreateCpuMemoryInfoFn>(69); }
    AllocatorFreeFn AllocatorFree() const { return at<AllocatorFreeFn>(76); }
    // The default allocator belongs to the runtime and is not released by the caller.
    GetDefaultAllocatorFn GetAllocatorWithDefaultOptions() const { return at<GetDefaultAllocatorFn>(78); }
    ReleaseFn<OrtEnv> ReleaseEnv() const { return at<ReleaseFn<OrtEnv>>(92); }
    ReleaseFn<OrtStatus> ReleaseStatus() const { return at<ReleaseFn<OrtStatus>>(93); }
    ReleaseFn<OrtMemoryInfo> ReleaseMemoryInfo() const { return at<ReleaseFn<OrtMemoryInfo>>(94); }
    ReleaseFn<OrtSession> ReleaseSession() const { return at<ReleaseFn<OrtSession>>(95); }
    ReleaseFn<OrtValue> ReleaseValue() const { return at<ReleaseFn<OrtValue>>(96); }
    ReleaseFn<OrtTensorTypeAndShapeInfo> ReleaseTensorTypeAndShapeInfo() const
    {
        return at<ReleaseFn<OrtTensorTypeAndShapeInfo>>(99);
    }
    ReleaseFn<OrtSessionOptions> ReleaseSessionOptions() const { return at<ReleaseFn<OrtSessionOptions>>(100); }
    // The highest slot used here, so the table needs at least 131 entries for this call.
    AddSessionConfigEntryFn AddSessionConfigEntry() const { return at<AddSessionConfigEntryFn>(130); }

    // ORT_LOGGING_LEVEL_ERROR, ORT_SEQUENTIAL, ORT_ENABLE_ALL, tensor element FLOAT.
    static constexpr int kLogError = 3;
    // Matches the int that SetSessionExecutionMode takes; with sequential execution the inter-op
    // thread count has no effect.
    static constexpr int kSequential = 0;
    static constexpr int kOptimizeAll = 99;
    // Element type for CreateTensorWithDataAsOrtValue; it has to agree with the buffer, here
    // 4-byte floats.
    static constexpr int kElementFloat = 1;

private:
    // Indexing scales by the pointer size, so slot 9 is read at byte 72 on a 64-bit platform.
    // Neither the slot number nor the entry is checked, so a new accessor needs its slot and
    // signature taken from the runtime's own declaration.
    template <typename Fn> Fn at(std::size_t slot) const { return reinterpret_cast<Fn>(slots_[slot]); }

    void* const* slots_;
};

} // namespace quillstone
