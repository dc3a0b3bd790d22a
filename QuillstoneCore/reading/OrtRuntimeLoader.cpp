/*
 * Opens the ONNX Runtime library, picks an API version it offers and creates the environment that
 * callers share. The public methods load, isAvailable and version each take mutex_ and go through
 * loadLocked, which keeps its result after the first success. Candidate paths come from
 * searchOrder and pass through openLibrary, which examines the ELF headers before dlopen. The API
 * table is stored last, so a non-null api_ means that env_ is set as well.
 */
#include "reading/OrtRuntimeLoader.h"

#include "platform/AppIdentity.h"
#include "platform/Settings.h"
#include "reading/OrtApiTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUILLSTONE_INSTALL_PREFIX
#define QUILLSTONE_INSTALL_PREFIX "/usr/local"
#endif

namespace quillstone {

namespace {

// Mirrors the start of the library's own C struct; the order of the two pointers must match it,
// since they are read by position.
struct OrtApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

using GetApiBaseFn = const OrtApiBase* (*)();

constexpr std::uint32_t kPreferredApi = 32;
constexpr std::uint32_t kMinimumApi = 20;

// The API version a runtime offers follows its release: 1.N offers 1 to N.
// Asking it for more than that makes it complain on stderr, so a runtime
// whose version reads 1.N is asked for N (at most the preferred version);
// 0 when the text says nothing usable.
std::uint32_t offeredApi(const char* versionText)
{
    if (versionText == nullptr || versionText[0] != '1' || versionText[1] != '.') return 0;
    std::uint32_t minor = 0;
    int digits = 0;
    // Stops at the first non-digit or after four digits, so the number cannot overflow. "1.23.1"
    // gives 23, "1.40.0" is cut to 32, and "1.x" has no digit and gives 0.
    for (const char* p = versionText + 2; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) {
        minor = minor * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (digits == 0) return 0;
    return std::min(minor, kPreferredApi);
}

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
#else
// A negative value switches the machine comparison off on other architectures.
constexpr int kHostMachine = -1;
#endif

// The dynamic loader maps a library's segments without checking them against
// the file's size: a truncated copy faults inside dlopen and takes the process
// down. Look at the headers first; only a complete 64-bit library of this
// machine is handed to dlopen.
bool looksLoadable(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    struct stat st {};
    Elf64_Ehdr header {};
    // The order matters: the header fields are read only after a full-size pread. The e_phentsize
    // test lets the loop below step through the table by sizeof(Elf64_Phdr).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_type == ET_DYN &&
        (kHostMachine < 0 || header.e_machine == kHostMachine) && header.e_phentsize == sizeof(Elf64_Phdr) &&
        header.e_phnum > 0 && header.e_phnum < 256) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // The whole program header table must lie inside the file: 9 entries of 56 bytes at offset
        // 64 need at least 568 bytes.
        ok = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) <= size;
        for (int i = 0; ok && i < header.e_phnum; ++i) {
            Elf64_Phdr segment {};
            const auto offset = static_cast<off_t>(header.e_phoff + static_cast<std::uint64_t>(i) * sizeof segment);
            if (::pread(fd, &segment, sizeof segment, offset) != static_cast<ssize_t>(sizeof segment)) {
                // The offset is compared first so that the subtraction cannot wrap. In a file of
                // 10000 bytes, a segment at 8192 has 1808 bytes left, so a p_filesz of 4096 is
                // refused.
                ok = false;
            } else if (segment.p_type == PT_LOAD &&
                       (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
                ok = false;
            }
        }
    }
    ::close(fd);
    return ok;
}

void* openLibrary(const char* path)
{
    // A bare name would send dlopen through the system search; paths only.
    if (std::strchr(path, '/') == nullptr || !looksLoadable(path)) {
        return nullptr;
    }
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so loadLocked has to look
    // them up through this handle.
    return ::dlopen(path, RTLD_LAZY | RTLD_LOCAL);
}

} // namespace

OrtRuntimeLoader::OrtRuntimeLoader() : OrtRuntimeLoader(processLocations()) {}

OrtRuntimeLoader::OrtRuntimeLoader(Locations locations) : locations_(std::move(locations)) {}

OrtRuntimeLoader& OrtRuntimeLoader::process()
{
    static OrtRuntimeLoader instance;
    return instance;
}

OrtRuntimeLoader::Locations OrtRuntimeLoader::processLocations()
{
    Locations result;
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned length. On failure
    // executablePath stays absent and searchOrder leaves out both folders derived from it.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        result.executablePath = std::string(buffer, static_cast<std::size_t>(n));
    }
    result.installLibraryDirectory = std::string(QUILLSTONE_INSTALL_PREFIX) + "/lib";
    return result;
}

// For a program at /opt/q/bin/app this gives /opt/q/bin/../lib, then /opt/q/bin, then the install
// folder, each with kLibraryName appended. A non-empty setting goes in front as it stands;
// openLibrary later skips it if it holds no slash.
std::vector<std::string> OrtRuntimeLoader::searchOrder() const
{
    std::vector<std::string> order;
    if (auto setting = Settings::value(kPathSetting); setting && !setting->empty()) {
        order.push_back(*setting);
    }
    if (locations_.executablePath) {
        const std::string& exe = *locations_.executablePath;
        const auto slash = exe.rfind('/');
        if (slash != std::string::npos) {
            const std::string folder = exe.substr(0, slash);
            order.push_back(folder + "/../lib/" + kLibraryName);
            order.push_back(folder + "/" + kLibraryName);
        }
    }
    if (!locations_.installLibraryDirectory.empty()) {
        order.push_back(locations_.installLibraryDirectory + "/" + kLibraryName);
    }
    return order;
}

OrtRuntimeLoader::Runtime OrtRuntimeLoader::load(const char* libraryPath)
{
    std::lock_guard lock(mutex_);
    return loadLocked(libraryPath);
}

bool OrtRuntimeLoader::isAvailable(const char* libraryPath)
{
    std::lock_guard lock(mutex_);
    const Runtime runtime = loadLocked(libraryPath);
    return runtime.api != nullptr && runtime.env != nullptr;
}

const char* OrtRuntimeLoader::version(const char* libraryPath)
{
    std::lock_guard lock(mutex_);
    // The result is ignored because the text is filled in before the API is chosen: a runtime that
    // is too old still reports its version here.
    loadLocked(libraryPath);
    return version_;
}

// The caller must hold mutex_, which is not recursive, so the public methods call this one and not
// each other. Once api_ is set, libraryPath no longer has any effect.
OrtRuntimeLoader::Runtime OrtRuntimeLoader::loadLocked(const char* libraryPath)
{
    if (api_ != nullptr) {
        return {api_, env_};
    }
    if (libraryPath != nullptr && libraryPath[0] != '\0') {
        if (void* handle = openLibrary(libraryPath)) {
            handle_ = handle;
        }
    }
    if (handle_ == nullptr) {
        for (const std::string& candidate : searchOrder()) {
            if (void* handle = openLibrary(candidate.c_str())) {
                handle_ = handle;
                break;
            }
        }
    }

    void* symbol = handle_ != nullptr ? ::dlsym(handle_, "OrtGetApiBase") : nullptr;
    // Falls back to a runtime already present in the process's global scope, for instance one
    // linked into the program.
    if (symbol == nullptr) {
        symbol = ::dlsym(RTLD_DEFAULT, "OrtGetApiBase");
    }
    if (symbol == nullptr) {
        return {};
    }
    const OrtApiBase* base = reinterpret_cast<GetApiBaseFn>(symbol)();
    if (base == nullptr) {
        return {};
    }
    std::uint32_t offered = 0;
    if (base->GetVersionString != nullptr) {
        if (const char* text = base->GetVersionString()) {
            std::snprintf(version_, sizeof version_, "%s", text);
            offered = offeredApi(text);
        }
    }
    if (base->GetApi == nullptr) {
        return {};
    }
    const void* api = nullptr;
    // A readable version from 1 to 19 enters neither branch, so the load fails without asking for
    // an API. Release 1.17 ends this way; release 1.23 is asked for 23.
    if (offered >= kMinimumApi) {
        api = base->GetApi(offered);
    } else if (offered == 0) {
        // A version text of another shape: the preferred version, then the oldest accepted.
        api = base->GetApi(kPreferredApi);
        if (api == nullptr) api = base->GetApi(kMinimumApi);
    }
    if (api == nullptr) {
        return {};
    }
    const OrtApiTable table(api);
    if (env_ == nullptr) {
        OrtEnv* env = nullptr;
        // A non-null status is an error object owned by the caller, and it is released on each
        // path that receives one.
        if (OrtStatus* status = table.CreateEnv()(OrtApiTable::kLogError, AppIdentity::displayName, &env)) {
            table.ReleaseStatus()(status);
            return {};
        }
        if (env == nullptr) {
            return {};
        }
        env_ = env;
        // Telemetry is switched off as soon as the environment exists. The entry may be absent,
        // and an error from it does not fail the load.
        if (auto disable = table.DisableTelemetryEvents()) {
            if (OrtStatus* status = disable(env_)) {
                table.ReleaseStatus()(status);
            }
        }
    }
    api_ = api;
    return {api_, env_};
}

} // namespace quillstone
