/*
 * Exercises the layer that finds, opens and calls ONNX Runtime: OrtRuntimeLoader picks a library,
 * and the qs_ort functions create sessions and run them. All but the last test that loads a
 * library use stubs, copied under a temporary root and patched so that their version text tells
 * which copy was loaded. Environment variables tell a stub where to fail, and its exported
 * counters show what was requested, created and still alive. The variables and the working
 * directory belong to the whole process, so the tests must put them back. The last test uses the
 * real runtime with the detection model.
 */
#include "support/OcrFixtures.h"
#include "reading/OrtRuntimeLoader.h"
#include "reading/qs_ort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUILLSTONE_SOURCE_DIR;
const fs::path kRealRuntime = test::kOcrRuntime;
const fs::path kModels = test::kOcrModels;

using test::readAll;

// Creates missing parent folders and replaces an existing file, since opening the stream for
// output truncates it.
void writeAll(const fs::path& path, const std::vector<char>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stub runtimes compiled once per test program, one per tag / API range.
class Stubs {
public:
    // Built at the first call and destroyed at program exit, so the tests share one root and one
    // set of patched copies.
    static Stubs& get()
    {
        static Stubs stubs;
        return stubs;
    }

    // Tests put their files in subfolders of their own below this folder. The whole tree is
    // removed when the program ends.
    fs::path root;

    // A fresh copy (new inode, so the loader really opens it) at `dest`.
    void place(const std::string& tag, const fs::path& dest)
    {
        fs::create_directories(dest.parent_path());
        fs::copy_file(build(tag), dest, fs::copy_options::overwrite_existing);
    }

    // The CMake-built stub for the tag's API range, copied with its marker
    // replaced by the tag: the version text the loaded copy reports.
    fs::path build(const std::string& tag)
    {
        // A tag is patched once. Later requests get the same file, and place() copies it to
        // wherever a test needs it.
        auto found = built_.find(tag);
        if (found != built_.end()) return found->second;
        // OLD and NEW select stubs with a limited API range. Any other tag uses the general stub
        // and changes nothing but the version text.
        const fs::path source = tag == "OLD" ? QUILLSTONE_ORT_STUB_API19 : tag == "NEW" ? QUILLSTONE_ORT_STUB_API20
                                                                                         : QUILLSTONE_ORT_STUB;
        std::vector<char> bytes = readAll(source);
        const std::string marker = "QS-ORT-STUB-TAG-MARKER-XXXXXXXX";
        std::string patch = tag;
        // The patch must be as long as the marker, 31 characters, or every later offset in the
        // library would shift. The tag "E" becomes one letter and 30 NULs, and the first NUL ends
        // the version text.
        patch.resize(marker.size(), '\0');
        int replaced = 0;
        // std::copy returns the position after the patch, so the search goes on from there and
        // replaces each further occurrence.
        for (auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()); at != bytes.end();
             at = std::search(at, bytes.end(), marker.begin(), marker.end())) {
            at = std::copy(patch.begin(), patch.end(), at);
            ++replaced;
        }
        // With no marker replaced, every copy would report the same text and the tests could not
        // tell the locations apart.
        EXPECT_GE(replaced, 1) << source;
        const fs::path out = root / ("built-" + tag) / "libonnxruntime.so.1";
        writeAll(out, bytes);
        built_[tag] = out;
        return out;
    }

private:
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files.
    Stubs() : root(fs::temp_directory_path() / ("qs-ort-" + std::to_string(::getpid())))
    {
        fs::create_directories(root);
    }
    ~Stubs() { fs::remove_all(root); }
    std::map<std::string, fs::path> built_;
};

// Reads a counter of the stub loaded from `library`.
int stubCounter(const fs::path& library, const char* name)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the counter
    // read is that of the copy the loader uses. Without the flag, a fresh copy with untouched
    // counters could be opened instead.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << library;
    if (handle == nullptr) return -999;
    auto* value = static_cast<int*>(::dlsym(handle, name));
    ::dlclose(handle);
    // Reading after dlclose works because the close gives back just the reference taken here; the
    // loader's own reference keeps the library mapped. -999 marks a missing library or symbol and
    // matches no expected count.
    return value != nullptr ? *value : -999;
}

// Sets a variable for one scope. The destructor removes it instead of restoring an earlier value,
// and the name is kept as a pointer, so it must outlive the object, as a string literal does.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(name_); }
    const char* name_;
};

// Clears the variables before each test, so neither the caller's shell nor a test that stopped
// early can change which library is chosen or where the stub fails.
class OrtLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
        ::unsetenv("QS_STUB_FAIL");
        ::unsetenv("QS_STUB_RANK");
    }
};

} // namespace

TEST_F(OrtLayerTest, SearchOrderIsExecutableRelativeAndInstallTreeOnly)
{
    struct Case {
        std::optional<std::string> exe;
        const char* setting;
        std::vector<std::string> expected;
    };
    // An executable path with a folder adds two locations, ../lib and then the folder itself. The
    // bare name "Quillstone" adds none, which keeps the working directory out of the list, and an
    // empty setting counts as no setting.
    const std::vector<Case> cases = {
        {"/opt/q/bin/Quillstone", nullptr,
         {"/opt/q/bin/../lib/libonnxruntime.so.1", "/opt/q/bin/libonnxruntime.so.1", "/usr/x/lib/libonnxruntime.so.1"}},
        {"/opt/q/bin/Quillstone", "/custom/ort.so",
         {"/custom/ort.so", "/opt/q/bin/../lib/libonnxruntime.so.1", "/opt/q/bin/libonnxruntime.so.1",
          "/usr/x/lib/libonnxruntime.so.1"}},
        {"Quillstone", nullptr, {"/usr/x/lib/libonnxruntime.so.1"}},
        {std::nullopt, "", {"/usr/x/lib/libonnxruntime.so.1"}},
    };
    for (const Case& c : cases) {
        // The variable must be set before the loader is made and stay set until searchOrder()
        // returns.
        if (c.setting) ::setenv("QUILLSTONE_ORT_LIBRARY_PATH", c.setting, 1);
        OrtRuntimeLoader loader({c.exe, "/usr/x/lib"});
        EXPECT_EQ(loader.searchOrder(), c.expected) << c.exe.value_or("(none)");
        ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
    }
    // The process's own locations come from /proc/self/exe.
    const auto own = OrtRuntimeLoader::processLocations();
    ASSERT_TRUE(own.executablePath.has_value());
    // This is the file name of the test program itself, so renaming its build target means
    // changing it here.
    EXPECT_EQ(fs::path(*own.executablePath).filename(), "reading_test_OrtLayer");
}

TEST_F(OrtLayerTest, LoadsTheFirstLocationThatOpensAndNeverTheWorkingDirectory)
{
    Stubs& stubs = Stubs::get();
    // Corrupt copies: another architecture (e_machine patched to AArch64) and a truncated file.
    const fs::path wrongArch = stubs.root / "wrong-arch.so";
    // Both files are made from a valid stub, so each differs from a loadable library in one
    // respect only.
    const fs::path truncated = stubs.root / "truncated.so";
    {
        std::vector<char> bytes = readAll(stubs.build("X"));
        std::vector<char> arm = bytes;
        // Bytes 18 and 19 of an ELF header hold e_machine, low byte first, so 183 and 0 together
        // read as 183. The host must be of another architecture for this copy to be refused.
        arm[18] = static_cast<char>(183);
        arm[19] = 0;
        writeAll(wrongArch, arm);
        writeAll(truncated, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3)));
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> placed; // location -> tag ("arch", "trunc" for corrupt)
        const char* explicitPath; // location key or nullptr
        // Whether the environment setting is given. It names the "setting" location even when the
        // case places no file there.
        bool setting;
        const char* expected; // version text after the load
        bool available;
    };
    // Each location in a case has its own tag, so the version text names the winner. In the
    // refused case the text is still "OLD" although the runtime is unavailable: the library opened
    // and told its version, but its API range was too low.
    const std::vector<Case> cases = {
        {"explicit first", {{"explicit", "E"}, {"setting", "S"}, {"lib", "L"}, {"bin", "B"}, {"prefix", "P"}},
         "explicit", true, "E", true},
        {"missing explicit falls to setting", {{"setting", "S"}, {"lib", "L"}, {"bin", "B"}}, "explicit", true, "S",
         true},
        {"../lib before the executable's folder", {{"lib", "L"}, {"bin", "B"}, {"prefix", "P"}}, nullptr, false, "L",
         true},
        {"executable's folder before install tree", {{"bin", "B"}, {"prefix", "P"}}, nullptr, false, "B", true},
        {"install tree", {{"prefix", "P"}}, nullptr, false, "P", true},
        {"wrong architecture skipped", {{"lib", "arch"}, {"bin", "B"}}, nullptr, false, "B", true},
        {"wrong architecture explicit", {{"explicit", "arch"}, {"prefix", "P"}}, "explicit", false, "P", true},
        {"truncated skipped", {{"lib", "trunc"}, {"prefix", "P"}}, nullptr, false, "P", true},
        {"API below 20 refused", {{"lib", "OLD"}}, nullptr, false, "OLD", false},
        {"API 20 to 31 accepted", {{"lib", "NEW"}}, nullptr, false, "NEW", true},
        {"working directory ignored", {{"cwd", "W"}}, nullptr, false, "unavailable", false},
        {"nothing anywhere", {}, nullptr, false, "unavailable", false},
    };
    const fs::path cwdBefore = fs::current_path();
    int index = 0;
    for (const Case& c : cases) {
        // A separate folder per case keeps files placed for one case from being found by the next.
        const fs::path base = stubs.root / ("case" + std::to_string(index++));
        const std::map<std::string, fs::path> where = {
            {"explicit", base / "chosen/libort-explicit.so"},
            {"setting", base / "configured/libonnxruntime.so.1"},
            {"lib", base / "app/lib/libonnxruntime.so.1"},
            {"bin", base / "app/bin/libonnxruntime.so.1"},
            {"prefix", base / "prefix/lib/libonnxruntime.so.1"},
            {"cwd", base / "cwd/Vendor/OnnxRuntime/lib/libonnxruntime.so.1"},
        };
        // The folder is needed even when no library goes into it. The system resolves
        // "app/bin/../lib" through app/bin, so without that folder the lib location could not be
        // opened.
        fs::create_directories(base / "app/bin");
        fs::create_directories(base / "cwd");
        for (const auto& [location, tag] : c.placed) {
            const fs::path dest = where.at(location);
            fs::create_directories(dest.parent_path());
            if (tag == "arch") {
                fs::copy_file(wrongArch, dest);
            } else if (tag == "trunc") {
                fs::copy_file(truncated, dest);
            } else {
                stubs.place(tag, dest);
            }
            // The working directory gets three copies, at a vendor path, directly and under lib,
            // so a loader that tried any of these relative paths would report "W".
            if (location == "cwd") {
                stubs.place(tag, base / "cwd/libonnxruntime.so.1");
                stubs.place(tag, base / "cwd/lib/libonnxruntime.so.1");
            }
        }
        if (c.setting) ::setenv("QUILLSTONE_ORT_LIBRARY_PATH", where.at("setting").c_str(), 1);
        // The change comes before the loader is made, so a relative path would resolve here both
        // at construction and at load time.
        fs::current_path(base / "cwd");
        OrtRuntimeLoader loader({(base / "app/bin/Quillstone").string(), (base / "prefix/lib").string()});
        const std::string explicitPath = c.explicitPath ? where.at(c.explicitPath).string() : std::string();
        EXPECT_EQ(loader.isAvailable(c.explicitPath ? explicitPath.c_str() : nullptr), c.available) << c.name;
        // The null path asks about the runtime chosen by the call above, so this line shows which
        // file won.
        EXPECT_STREQ(loader.version(nullptr), c.expected) << c.name;
        // The checks above do not stop the test, so this line and the next are reached after a
        // failed case too, and the following case starts clean.
        fs::current_path(cwdBefore);
        ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
    }
}

// A runtime is asked only for an API version it offers (the real one prints
// a complaint on stderr for any other), judged by its release number.
TEST_F(OrtLayerTest, AsksForTheApiVersionTheRuntimeOffers)
{
    Stubs& stubs = Stubs::get();
    struct Case {
        const char* tag;
        bool available;
        int asked;   // the last version asked for (0: none)
        int refused; // requests the runtime had to turn down
    };
    // "stub" (no release number) is asked for the preferred version first.
    for (const Case& c : {Case{"1.31.1", true, 31, 0}, Case{"1.24.0", true, 24, 0}, Case{"1.19.0", false, 0, 0},
                          Case{"stub", true, 20, 1}}) {
        const fs::path folder = stubs.root / ("offered-" + std::string(c.tag)) / "lib";
        stubs.place(c.tag, folder / "libonnxruntime.so.1");
        // Without an executable path the install folder is the one location left, so the loaded
        // copy is the one whose counters are read below.
        OrtRuntimeLoader loader({std::nullopt, folder.string()});
        EXPECT_EQ(loader.isAvailable(nullptr), c.available) << c.tag;
        EXPECT_STREQ(loader.version(nullptr), c.tag);
        EXPECT_EQ(stubCounter(folder / "libonnxruntime.so.1", "stub_last_api_request"), c.asked) << c.tag;
        EXPECT_EQ(stubCounter(folder / "libonnxruntime.so.1", "stub_refused_api_requests"), c.refused) << c.tag;
    }
}

TEST_F(OrtLayerTest, FailedEnvironmentIsRetriedAndVersionSurvivesIt)
{
    Stubs& stubs = Stubs::get();
    const fs::path lib = stubs.root / "env-retry/lib/libonnxruntime.so.1";
    stubs.place("R", lib);
    OrtRuntimeLoader loader({std::nullopt, (stubs.root / "env-retry/lib").string()});
    {
        // The inner scope ends the forced failure. The calls after it use the same loader, which
        // must try again rather than remember the failure.
        ScopedEnv fail("QS_STUB_FAIL", "env");
        EXPECT_FALSE(loader.isAvailable(nullptr));
        EXPECT_STREQ(loader.version(nullptr), "R"); // read before the environment failed
        char error[64] = "untouched";
        qs_ort_session* session = nullptr;
        const char model[] = "m";
        // This is a second attempt while the environment still fails. It must give the
        // "unavailable" code and text and leave the session null.
        EXPECT_EQ(qsOrtCreateSession(loader, model, 1, 1, nullptr, &session, error, sizeof error), -3);
        EXPECT_STREQ(error, "ONNX Runtime library unavailable");
        EXPECT_EQ(session, nullptr);
    }
    EXPECT_TRUE(loader.isAvailable(nullptr));
    // Two attempts failed before this one succeeded, and the count is still 1, so the failed ones
    // left no environment behind.
    EXPECT_EQ(stubCounter(lib, "stub_envs_created"), 1);
    // Once loaded, later calls reuse the runtime and create no second environment.
    EXPECT_TRUE(loader.isAvailable(nullptr));
    EXPECT_EQ(stubCounter(lib, "stub_envs_created"), 1);
}

TEST_F(OrtLayerTest, SessionCreationFailuresReportTheirCodeAndLeakNothing)
{
    Stubs& stubs = Stubs::get();
    const fs::path lib = stubs.root / "create/libonnxruntime.so.1";
    stubs.place("C", lib);
    // The loader has no location of its own. The first call must therefore name the library, and
    // later calls with a null path reuse what that call loaded.
    OrtRuntimeLoader loader({std::nullopt, ""});
    const char model[] = "model bytes";
    struct Case {
        const char* fail;
        // The code tells the stage that failed, from -4 for creating the options to -9 for reading
        // the output name. All option setters share -5.
        int code;
        const char* text; // nullptr: the buffer is left as it was
    };
    // The "no-" cases have the stub hand back nothing without an error, so there is a code but no
    // text. With three setters failing at once, the text is that of "intra" and all must still be
    // released.
    const std::vector<Case> cases = {
        {"", 0, nullptr},
        {"options", -4, "stub options refused"},
        {"arena", -5, "stub arena refused"},
        {"intra,graph,severity", -5, "stub intra refused"},
        {"session.inter_op.allow_spinning", -5, "stub config refused"},
        {"session", -6, "stub model refused"},
        {"allocator", -7, "stub allocator refused"},
        {"no-allocator", -7, nullptr},
        {"input", -8, "stub name refused"},
        {"no-input", -8, nullptr},
        {"output", -9, "stub name refused"},
        {"no-output", -9, nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv fail("QS_STUB_FAIL", c.fail);
        char error[256] = "untouched";
        // A non-null start value shows that a failed call really writes null to the session,
        // rather than leaving it as it was.
        qs_ort_session* session = reinterpret_cast<qs_ort_session*>(0x1);
        const int code = qsOrtCreateSession(loader, model, sizeof model, 1, lib.c_str(), &session, error, sizeof error);
        EXPECT_EQ(code, c.code) << c.fail;
        EXPECT_STREQ(error, c.text ? c.text : "untouched") << c.fail;
        EXPECT_EQ(session == nullptr, code != 0) << c.fail;
        // Runs after failures too, where the session is null. The live count must be 0 either way,
        // which covers objects made before the failing stage.
        qs_ort_session_destroy(session);
        EXPECT_EQ(stubCounter(lib, "stub_live_objects"), 0) << c.fail;
    }

    // Small error buffers are truncated with a NUL; a null buffer is not written.
    {
        ScopedEnv fail("QS_STUB_FAIL", "session");
        // Five bytes hold four characters and the NUL, so "stub model refused" is cut to "stub".
        char small[5] = "xxxx";
        qs_ort_session* session = nullptr;
        EXPECT_EQ(qsOrtCreateSession(loader, model, sizeof model, 1, nullptr, &session, small, sizeof small), -6);
        EXPECT_STREQ(small, "stub");
        EXPECT_EQ(qsOrtCreateSession(loader, model, sizeof model, 1, nullptr, &session, nullptr, 99), -6);
    }
    char error[64] = "untouched";
    // With no place to put the session the call returns -1 before writing any text. The empty
    // model below gets -2 with a text.
    EXPECT_EQ(qsOrtCreateSession(loader, model, sizeof model, 1, nullptr, nullptr, error, sizeof error), -1);
    EXPECT_STREQ(error, "untouched");
    qs_ort_session* session = nullptr;
    EXPECT_EQ(qsOrtCreateSession(loader, model, 0, 1, nullptr, &session, error, sizeof error), -2);
    EXPECT_STREQ(error, "Empty model payload");
    EXPECT_EQ(qsOrtCreateSession(loader, nullptr, 10, 1, nullptr, &session, error, sizeof error), -2);

    // Requested threads: at least 1, at most one per core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // On a machine with 4 cores, -3 and 0 become 1, 2 stays 2, and 7 and 100000 both become 4.
    for (const auto& [requested, applied] : std::vector<std::pair<int, int>>{
             {-3, 1}, {0, 1}, {1, 1}, {2, std::min(2, cores)}, {7, std::min(7, cores)}, {100000, cores}}) {
        ASSERT_EQ(qsOrtCreateSession(loader, model, sizeof model, requested, nullptr, &session, nullptr, 0), 0);
        EXPECT_EQ(stubCounter(lib, "stub_intra_threads"), applied) << requested;
        qs_ort_session_destroy(session);
    }
    EXPECT_EQ(stubCounter(lib, "stub_live_objects"), 0);
}

TEST_F(OrtLayerTest, RunFailuresReleaseEverythingAndKeepTheSessionUsable)
{
    Stubs& stubs = Stubs::get();
    const fs::path lib = stubs.root / "run/libonnxruntime.so.1";
    stubs.place("U", lib);
    OrtRuntimeLoader loader({std::nullopt, ""});
    const char model[] = "model";
    qs_ort_session* session = nullptr;
    // One session serves all the cases below, so a failed run that damaged it would show in the
    // cases after it.
    ASSERT_EQ(qsOrtCreateSession(loader, model, sizeof model, 1, lib.c_str(), &session, nullptr, 0), 0);

    const std::vector<float> input = {1, 2, 3, 4, 5, 6};
    const int64_t shape[] = {1, 2, 3};
    struct Case {
        const char* fail;
        const char* rank;
        int code;
        const char* text;
    };
    // Output ranks from 1 to 8 are accepted. 8 is the size of the caller's shape array, so 9 must
    // be refused before it is written past its end. The two successful cases come last, after all
    // the failures.
    const std::vector<Case> cases = {
        {"memory", nullptr, -3, "stub memory refused"},
        {"tensor", nullptr, -4, "stub tensor refused"},
        {"run", nullptr, -5, "stub run refused"},
        {"shape", nullptr, -6, "stub shape refused"},
        {"rank", nullptr, -7, "stub rank refused"},
        {"", "9", -7, nullptr},
        {"", "0", -7, nullptr},
        {"empty-output", nullptr, -7, nullptr},
        {"dims", nullptr, -8, "stub dims refused"},
        {"data", nullptr, -9, "stub data refused"},
        {"", "8", 0, nullptr},
        {"", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv fail("QS_STUB_FAIL", c.fail);
        if (c.rank) ::setenv("QS_STUB_RANK", c.rank, 1);
        char error[256] = "untouched";
        // The pointer and both counts start with values no run would give, so the checks below can
        // tell a reset from an untouched argument.
        float* out = reinterpret_cast<float*>(0x1);
        size_t count = 99, rank = 99;
        int64_t outShape[8] = {};
        const int code = qs_ort_session_run_float(session, input.data(), shape, 3, &out, &count, outShape, &rank,
                                                  error, sizeof error);
        ::unsetenv("QS_STUB_RANK");
        EXPECT_EQ(code, c.code) << c.fail << " rank " << (c.rank ? c.rank : "-");
        EXPECT_STREQ(error, c.text ? c.text : "untouched") << c.fail;
        // Unless a rank is forced, the stub returns the input's shape with every value doubled: 1
        // to 6 come back as 2 to 12.
        if (code == 0 && c.rank == nullptr) {
            ASSERT_EQ(count, 6u);
            ASSERT_EQ(rank, 3u);
            EXPECT_EQ(std::vector<int64_t>(outShape, outShape + 3), (std::vector<int64_t>{1, 2, 3}));
            EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{2, 4, 6, 8, 10, 12}));
        } else if (code == 0) {
            EXPECT_EQ(rank, 8u);
            EXPECT_EQ(count, 1u);
        } else {
            // A failed run must clear all three results, so a caller that ignores the code finds
            // no stale pointer or length.
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(rank, 0u);
        }
        // The caller owns the output of a successful run and must give it back here. After a
        // failure null is passed, so a wrongly kept 0x1 is not freed.
        qs_ort_free_buffer(code == 0 ? out : nullptr);
        EXPECT_EQ(stubCounter(lib, "stub_live_objects"), 1) << c.fail; // the session alone
    }

    // Shapes: a zero dimension is refused before the runtime; rank 0 is one float.
    const int runsBefore = stubCounter(lib, "stub_runs");
    float* out = nullptr;
    size_t count = 0, rank = 0;
    int64_t outShape[8];
    // One zero makes the element count 1 * 0 * 3 = 0. The unchanged run counter shows the call
    // stopped before reaching the runtime.
    const int64_t zero[] = {1, 0, 3};
    EXPECT_EQ(qs_ort_session_run_float(session, input.data(), zero, 3, &out, &count, outShape, &rank, nullptr, 0), -2);
    EXPECT_EQ(stubCounter(lib, "stub_runs"), runsBefore);
    ::setenv("QS_STUB_RANK", "1", 1);
    // A shape of no dimensions has one element, so input[0] = 1 is read and 2 comes back. The
    // output rank is forced to 1 because an output of rank 0 is refused with -7, as above.
    EXPECT_EQ(qs_ort_session_run_float(session, input.data(), shape, 0, &out, &count, outShape, &rank, nullptr, 0), 0);
    ::unsetenv("QS_STUB_RANK");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(out[0], 2.0f);
    qs_ort_free_buffer(out);
    // A null session, input or output shape gives -1. The remaining arguments are valid in each
    // call, so the null one is the cause.
    EXPECT_EQ(qs_ort_session_run_float(nullptr, input.data(), shape, 3, &out, &count, outShape, &rank, nullptr, 0), -1);
    EXPECT_EQ(qs_ort_session_run_float(session, nullptr, shape, 3, &out, &count, outShape, &rank, nullptr, 0), -1);
    EXPECT_EQ(qs_ort_session_run_float(session, input.data(), shape, 3, &out, &count, nullptr, &rank, nullptr, 0), -1);

    qs_ort_session_destroy(session);
    EXPECT_EQ(stubCounter(lib, "stub_live_objects"), 0);
    // Null is accepted by both release functions, which lets callers clean up without checking
    // first.
    qs_ort_session_destroy(nullptr);
    qs_ort_free_buffer(nullptr);
}

TEST_F(OrtLayerTest, RealRuntimeRunsTheDetectionModelAndRefusesBadModels)
{
    ASSERT_TRUE(fs::exists(kRealRuntime)) << "run scripts/setup.sh";
    {
        // This loader has nowhere to look, and its failure must not affect the real runtime loaded
        // after it.
        OrtRuntimeLoader nowhere({std::nullopt, ""});
        EXPECT_FALSE(nowhere.isAvailable(nullptr));
        EXPECT_STREQ(nowhere.version(nullptr), "unavailable");
    }
    // The path is given once. The calls below pass null and use the runtime loaded here, so this
    // line must come first.
    ASSERT_EQ(qs_ort_is_available(kRealRuntime.c_str()), 1);
    // The text is the release of the library in the source tree, so replacing that library means
    // changing it here.
    EXPECT_STREQ(qs_ort_runtime_version(nullptr), "1.31.1");

    const std::vector<char> det = readAll(kModels / "ch_PP-OCRv4_det_infer.onnx");
    // Stops the test if the model is missing or only a few bytes long, since half of it is cut off
    // below as a damaged model.
    ASSERT_GT(det.size(), 1000u);
    char error[256] = "";
    qs_ort_session* session = nullptr;
    for (const auto& bad : {std::vector<char>(det.begin(), det.begin() + static_cast<long>(det.size() / 2)),
                            std::vector<char>(4096, 'j')}) {
        // Cleared for each model, so the text of the first failure cannot pass for that of the
        // second.
        error[0] = '\0';
        EXPECT_EQ(qs_ort_session_create_from_memory(bad.data(), bad.size(), 1, nullptr, &session, error, sizeof error),
                  -6);
        EXPECT_EQ(session, nullptr);
        EXPECT_GT(std::strlen(error), 0u);
    }

    ASSERT_EQ(qs_ort_session_create_from_memory(det.data(), det.size(), 2, nullptr, &session, error, sizeof error), 0)
        << error;
    // The image is planar: three channels of 64 * 64 = 4096 values. The loops draw a bar 48 wide
    // and 10 high in all three; channel 1, row 20, column 8 is at 4096 + 1280 + 8 = 5384.
    std::vector<float> input(3 * 64 * 64, 1.0f);
    for (int y = 20; y < 30; ++y)
        for (int x = 8; x < 56; ++x)
            for (int c = 0; c < 3; ++c) input[static_cast<size_t>(c * 4096 + y * 64 + x)] = -1.0f;
    const int64_t shape[] = {1, 3, 64, 64};
    float* out = nullptr;
    size_t count = 0, rank = 0;
    int64_t outShape[8];
    ASSERT_EQ(qs_ort_session_run_float(session, input.data(), shape, 4, &out, &count, outShape, &rank, error,
                                       sizeof error),
              0)
        << error;
    // The model returns one channel of the input's height and width, so the count is 1 * 1 * 64 *
    // 64 = 4096.
    EXPECT_EQ(rank, 4u);
    EXPECT_EQ(std::vector<int64_t>(outShape, outShape + 4), (std::vector<int64_t>{1, 1, 64, 64}));
    EXPECT_EQ(count, 4096u);
    // A wrong rank is the runtime's error, reported and survivable.
    const int64_t badShape[] = {3, 64, 64};
    // A separate pointer, because a failed run sets its output to null and the buffer in out has
    // yet to be freed.
    float* none = nullptr;
    EXPECT_EQ(qs_ort_session_run_float(session, input.data(), badShape, 3, &none, &count, outShape, &rank, error,
                                       sizeof error),
              -5);
    EXPECT_GT(std::strlen(error), 0u);
    qs_ort_free_buffer(out);
    qs_ort_session_destroy(session);
}
