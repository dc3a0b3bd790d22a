#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

struct OrtEnv;

// Finds and opens libonnxruntime.so.1, obtains its API table and creates the
// one environment. The process has one instance (process()); tests build their
// own with other locations. A failed load is not remembered; a success is kept
// for the life of the object, and the library is never closed.
//
// Where it looks, in order: the path the caller gives; the ORT_LIBRARY_PATH
// setting; <executable dir>/../lib; the executable's own dir; <install prefix>/lib.
// Never the working directory: a library there could be anyone's code.
class OrtRuntimeLoader {
public:
    struct Locations {
        // Path of the running program; absent when it cannot be read.
        std::optional<std::string> executablePath;
        // The install tree's library folder.
        std::string installLibraryDirectory;
    };

    struct Runtime {
        const void* api = nullptr; // the API table, null when the load failed
        OrtEnv* env = nullptr;
    };

    static constexpr const char* kLibraryName = "libonnxruntime.so.1";
    static constexpr const char* kPathSetting = "ORT_LIBRARY_PATH";

    OrtRuntimeLoader();
    explicit OrtRuntimeLoader(Locations locations);
    OrtRuntimeLoader(const OrtRuntimeLoader&) = delete;
    OrtRuntimeLoader& operator=(const OrtRuntimeLoader&) = delete;

    static OrtRuntimeLoader& process();
    static Locations processLocations();

    // The searched candidates after the caller's own path, in order.
    std::vector<std::string> searchOrder() const;

    // Loads under the lock (a no-op once loaded).
    Runtime load(const char* libraryPath);
    bool isAvailable(const char* libraryPath);
    // The 64-byte version text; "unavailable" until a load read the version.
    const char* version(const char* libraryPath);

private:
    Runtime loadLocked(const char* libraryPath);

    Locations locations_;
    std::mutex mutex_;
    void* handle_ = nullptr;
    const void* api_ = nullptr;
    OrtEnv* env_ = nullptr;
    char version_[64] = "unavailable";
};

} // namespace quillstone
