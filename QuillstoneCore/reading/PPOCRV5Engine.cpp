/*
 * Turns a PDF page into ordered text. recognizePDFPage draws the page, obtains both model sessions
 * from ensureOCRSessions, runs OCRInference on them, restores accents, then sorts and joins the
 * lines. Model files are accepted by digest in loadVerifiedModel, and the plain bytes are wiped
 * once a session has been made from them. Sessions, dictionary and counters are shared between
 * pages behind actor_; a page copies the shared pointers under that lock and works on its copies.
 * ensureOCRSessions and unloadLocked expect the caller to hold the lock.
 */
#include "reading/PPOCRV5Engine.h"

#include "index/DomainError.h"
#include "index/OCRTextSanitizer.h"
#include "index/ThermalProfile.h"
#include "index/VaultCrypto.h"
#include "platform/FileDigest.h"
#include "platform/PdfPage.h"
#include "platform/Utf8.h"
#include "platform/WholeFile.h"
#include "reading/OCRLayoutSorter.h"
#include "reading/OCRTextDecoding.h"
#include "reading/OrtRuntimeLoader.h"
#include "reading/SpanishAccentRestorer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

namespace quillstone {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "QuillstoneOCR";
// Far above any shipped model; a larger "model" is not read into memory.
constexpr std::uintmax_t kMaximumModelFileBytes = 512ull * 1024 * 1024;

// A read that throws becomes an empty result, so one missing or unreadable file lets the callers
// go on to the next candidate.
std::optional<std::vector<std::uint8_t>> readRegularFile(const fs::path& path)
{
    try {
        return WholeFile::readBytes(path, kMaximumModelFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void wipe(std::vector<std::uint8_t>& bytes)
{
    // Zeroing comes before clear, which only sets the size to 0 and would leave the contents in
    // memory. A second call finds a size of 0 and does nothing.
    qs_ort_secure_zero(bytes.data(), bytes.size());
    bytes.clear();
}

// Plain model bytes that are wiped when they go out of scope.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    // Covers the early returns in ensureOCRSessions, such as a recognition model that is missing
    // after the detection model was decrypted. Declaring a destructor also removes the implicit
    // move, so passing this type by value would copy the plain bytes.
    ~WipedBytes() { wipe(bytes); }
};

// The order is a priority, since the loaders take the first folder with a matching file. The given
// folders are not checked for existence. File system errors are reported through error codes, so a
// deleted working directory only drops the last two entries.
std::vector<fs::path> defaultSearchPaths(const std::optional<std::vector<fs::path>>& given)
{
    std::vector<fs::path> paths = given.value_or(std::vector<fs::path>{});
    const auto locations = OrtRuntimeLoader::processLocations();
    if (locations.executablePath) {
        const fs::path programs = fs::path(*locations.executablePath).parent_path();
        const fs::path resources = programs / "../share/quillstone/Resources";
        std::error_code ec;
        if (fs::is_directory(resources, ec)) {
            paths.push_back(resources.lexically_normal());
            paths.push_back((resources / "EncryptedModels").lexically_normal());
        }
        // The build tree keeps the models beside the programs.
        if (fs::is_directory(programs / "ocr-models", ec)) {
            paths.push_back(programs / "ocr-models");
        }
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) {
        paths.push_back(cwd / "Resources/EncryptedModels");
        paths.push_back(cwd / "Resources");
    }
    return paths;
}

// llround has no defined result for NaN or infinity, so these become 0, which the caller then
// raises to its minimum of 32.
std::int64_t roundedPixels(double v)
{
    return std::isfinite(v) ? static_cast<std::int64_t>(std::llround(v)) : 0;
}

} // namespace

// hold is kept by reference and has to outlive the engine.
PPOCRV5Engine::PPOCRV5Engine(std::optional<std::vector<fs::path>> resourceSearchPaths,
                             std::optional<std::string> librarySearchPath, ViewerHoldCoordinator& hold)
    : hold_(hold), resourceSearchPaths_(defaultSearchPaths(resourceSearchPaths)),
      librarySearchPath_(std::move(librarySearchPath))
{
}

PPOCRV5Engine::~PPOCRV5Engine() = default;

const char* PPOCRV5Engine::libraryPath() const
{
    // The pointer refers to the engine's own string; null means that no path was given.
    return librarySearchPath_ ? librarySearchPath_->c_str() : nullptr;
}

bool PPOCRV5Engine::isOnnxRuntimeAvailable() const
{
    return qs_ort_is_available(libraryPath()) == 1;
}

std::int64_t PPOCRV5Engine::currentUnloadCycles() const
{
    std::lock_guard lock(actor_);
    return totalUnloadCycles_;
}

std::int32_t PPOCRV5Engine::activeIntraThreads() const
{
    std::lock_guard lock(actor_);
    return activeIntraThreads_;
}

std::int64_t PPOCRV5Engine::pagesProcessedSinceLoad() const
{
    std::lock_guard lock(actor_);
    return pagesProcessedSinceLoad_;
}

bool PPOCRV5Engine::hasSessions() const
{
    std::lock_guard lock(actor_);
    return detSession_ != nullptr && recSession_ != nullptr;
}

std::vector<std::string> PPOCRV5Engine::dictionary() const
{
    std::lock_guard lock(actor_);
    // Copies the entries while locked. The pointer starts out on an empty vector, so this also
    // works before the first load.
    return *dictionary_;
}

std::string PPOCRV5Engine::sha256Hex(const std::vector<std::uint8_t>& bytes)
{
    return FileDigest::sha256Hex(bytes);
}

// In each folder the sealed file is tried before the plain one. The digest is that of the
// decrypted bytes, so one constant serves both forms. The caller receives plain model bytes and is
// responsible for wiping them.
std::optional<std::vector<std::uint8_t>> PPOCRV5Engine::loadVerifiedModel(const char* sealedName,
                                                                          const char* plainName,
                                                                          const char* expectedDigest) const
{
    const SymmetricKey key = VaultCrypto::derivePackagedModelKey();
    for (const fs::path& folder : resourceSearchPaths_) {
        if (auto sealed = readRegularFile(folder / sealedName)) {
            try {
                std::vector<std::uint8_t> plain = VaultCrypto::open(*sealed, key);
                if (sha256Hex(plain) == expectedDigest) {
                    return plain;
                }
                wipe(plain);
            } catch (const std::exception&) {
                // Not openable with the packaged key: try the plain file.
            }
        }
        if (auto plain = readRegularFile(folder / plainName)) {
            if (sha256Hex(*plain) == expectedDigest) {
                return plain;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> PPOCRV5Engine::parseDictionary(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!Utf8::isValid(text)) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The loop runs once more when start equals the size, which picks up a last line without a
    // line feed. "a\r\nb\n\nc" gives a, b and c; an empty file gives an empty list, not a failure.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string piece(text.substr(start, end - start));
        piece.erase(std::remove(piece.begin(), piece.end(), '\r'), piece.end());
        if (!piece.empty()) entries.push_back(std::move(piece));
        start = end + 1;
    }
    return entries;
}

std::optional<std::vector<std::string>> PPOCRV5Engine::loadRecognitionDictionary() const
{
    for (const fs::path& folder : resourceSearchPaths_) {
        auto bytes = readRegularFile(folder / dictionaryFile);
        // The digest is checked before parsing, and a file that differs only moves the search to
        // the next folder.
        if (!bytes || sha256Hex(*bytes) != dictSHA256) continue;
        if (auto entries = parseDictionary(*bytes)) return entries;
    }
    return std::nullopt;
}

GrayRaster PPOCRV5Engine::rasterizeGrayscalePage(const PdfPage& page, int maxLongSide)
{
    const PdfRect& box = page.mediaBox();
    double width = std::abs(box.width);
    double height = std::abs(box.height);
    // A quarter turn exchanges the sides, so that width and height describe the page as it is
    // displayed.
    if (page.rotation() == 90 || page.rotation() == 270) std::swap(width, height);
    if (!std::isfinite(width)) width = 0;
    if (!std::isfinite(height)) height = 0;
    // The floor of 1.0 keeps the division below defined for an empty page box.
    const double longer = std::max({width, height, 1.0});
    double dpi = rasterDpi;
    if (const auto own = page.scannedImageResolution(); own && std::isfinite(*own)) {
        dpi = std::clamp(*own, minRasterDpi, maxRasterDpi);
    }
    // The smaller scale wins. An A4 page of 595 x 842 points without an image uses 200/72 and
    // becomes 1653 x 2339 pixels. With a 400-dpi scan and a limit of 3600, the limit wins and
    // gives 2544 x 3600.
    const double scale = std::min(static_cast<double>(maxLongSide) / longer, dpi / 72.0);
    const std::int64_t pixelWidth = std::max<std::int64_t>(roundedPixels(width * scale), 32);
    const std::int64_t pixelHeight = std::max<std::int64_t>(roundedPixels(height * scale), 32);
    if (pixelWidth > 16384 || pixelHeight > 16384) {
        throw DomainError(kErrorDomain, 1, "Failed to create grayscale CGContext");
    }
    auto raster = page.render(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), PdfPage::PixelFormat::grey8);
    // Demands exactly one byte per pixel with no padding between rows.
    if (!raster || raster->width != pixelWidth || raster->height != pixelHeight ||
        raster->pixels.size() != static_cast<std::size_t>(pixelWidth * pixelHeight)) {
        throw DomainError(kErrorDomain, 2, "Failed to rasterize CGPDFPage");
    }
    GrayRaster out;
    out.width = raster->width;
    out.height = raster->height;
    out.pixels = std::move(raster->pixels);
    return out;
}

// The caller holds actor_ throughout, so pages arriving during a load wait for it instead of
// loading a second set. An empty result leaves both session members null, and the next page tries
// again.
std::optional<PPOCRV5Engine::Loaded> PPOCRV5Engine::ensureOCRSessions(ThermalProfile profile)
{
    const std::int32_t threads = ThermalProfiles::intraOpThreads(profile);
    // Sessions are reused only for the same intraOpThreads value; a profile with another value
    // rebuilds them.
    if (detSession_ && recSession_ && activeIntraThreads_ == threads) {
        return Loaded{detSession_, recSession_, dictionary_, allowedClasses_};
    }
    // Pages still in progress keep their own references.
    detSession_.reset();
    recSession_.reset();
    qs_ort_pressure_relief();
    if (qs_ort_is_available(libraryPath()) != 1) return std::nullopt;

    auto det = loadVerifiedModel(detSealedFile, detPlainFile, detSHA256);
    if (!det) return std::nullopt;
    WipedBytes detBytes{std::move(*det)};
    auto rec = loadVerifiedModel(recSealedFile, recPlainFile, recSHA256);
    if (!rec) return std::nullopt;
    WipedBytes recBytes{std::move(*rec)};
    auto dictionary = loadRecognitionDictionary();
    if (!dictionary) return std::nullopt;
    // A new object replaces the old one instead of changing it, so pages still reading keep a
    // consistent dictionary and class table.
    dictionary_ = std::make_shared<const std::vector<std::string>>(std::move(*dictionary));
    allowedClasses_ = std::make_shared<const std::vector<std::uint8_t>>(OCRTextDecoding::legalTextClasses(*dictionary_));

    auto create = [&](WipedBytes& model, int sessionThreads) -> SessionRef {
        qs_ort_session* session = nullptr;
        char error[256] = {};
        const int code = qs_ort_session_create_from_memory(model.bytes.data(), model.bytes.size(), sessionThreads,
                                                           libraryPath(), &session, error, sizeof error);
        // Wiped right after creation, whether it worked or not, rather than at the end of the
        // scope.
        wipe(model.bytes);
        if (code != 0 || session == nullptr) {
            qs_ort_session_destroy(session);
            return nullptr;
        }
        // The last holder of the reference destroys the session, and that may be a page on another
        // thread.
        return SessionRef(session, qs_ort_session_destroy);
    };
    // The runtime optimises each model's graph as its session is made, most
    // of the time a first page waits for: for maximum speed the two are made
    // side by side.
    SessionRef detSession;
    // The thread works on detBytes and detSession by reference, so it must be joined before either
    // is used here or goes out of scope.
    std::optional<std::thread> detMaker;
    if (profile == ThermalProfile::turboM4) {
        try {
            detMaker.emplace([&] { detSession = create(detBytes, detectionThreads(profile)); });
        } catch (const std::system_error&) {
            // No thread to be had: one after the other.
        }
    }
    if (!detMaker) detSession = create(detBytes, detectionThreads(profile));
    // Lines are read concurrently under the maximum-speed profile, one
    // runtime thread each; more threads per run would only contend.
    SessionRef recSession;
    try {
        recSession = create(recBytes, 1);
    } catch (...) {
        // Destroying a thread that is still joinable ends the process, so it is joined before the
        // exception travels on.
        if (detMaker) detMaker->join();
        throw;
    }
    if (detMaker) detMaker->join();
    // Both sessions or neither: a single success is released here and the members stay null.
    if (!detSession || !recSession) return std::nullopt;

    detSession_ = std::move(detSession);
    recSession_ = std::move(recSession);
    activeIntraThreads_ = threads;
    pagesProcessedSinceLoad_ = 0;
    return Loaded{detSession_, recSession_, dictionary_, allowedClasses_};
}

const SpanishAccentRestorer& PPOCRV5Engine::accents()
{
    // Several pages can arrive here at once; call_once lets one read the list while the others
    // wait. Afterwards accents_ is only read, so it needs no lock.
    std::call_once(accentsLoaded_, [this] {
        accents_ = SpanishAccentRestorer::fromWordList(SpanishAccentRestorer::kSystemWordList);
    });
    return accents_;
}

// The caller must hold actor_. The dictionary and class table are kept; only the sessions go, and
// the next page has to load them again.
void PPOCRV5Engine::unloadLocked()
{
    detSession_.reset();
    recSession_.reset();
    pagesProcessedSinceLoad_ = 0;
    activeIntraThreads_ = 0;
    ++totalUnloadCycles_;
    qs_ort_pressure_relief();
}

void PPOCRV5Engine::unload()
{
    std::lock_guard lock(actor_);
    unloadLocked();
}

namespace {

// The cores left to each of the pages read at once.
unsigned coresPerPage(ThermalProfile profile)
{
    // The floor of 1 prevents a division by zero. hardware_concurrency may itself return 0, which
    // the clamps in the callers raise to 2.
    const unsigned pages = static_cast<unsigned>(std::max(ThermalProfiles::pagesInFlight(profile), 1));
    return std::thread::hardware_concurrency() / pages;
}

} // namespace

int PPOCRV5Engine::detectionThreads(ThermalProfile profile)
{
    if (profile == ThermalProfile::coldAir) return 1;
    // With 2 pages at once, 12 cores give 6 threads and 32 cores give 16, cut to 8. With 4 pages
    // on 4 cores the share of 1 is raised to 2.
    return static_cast<int>(std::clamp(coresPerPage(profile), 2u, kMaxDetectionThreads));
}

int PPOCRV5Engine::recognitionThreads(ThermalProfile profile)
{
    if (profile == ThermalProfile::coldAir) return 1;
    return static_cast<int>(std::clamp(coresPerPage(profile), 2u, kMaxRecognitionThreads));
}

OCRPageResult PPOCRV5Engine::recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile profile)
{
    hold_.waitIfHeld();
    const GrayRaster raster = rasterizeGrayscalePage(page, maxRasterDimension);

    OCRPageResult result;
    result.pageNumber = pageNumber;
    result.imageWidth = raster.width;
    result.imageHeight = raster.height;

    // The lambda limits the lock to fetching the sessions, so it is released before inference
    // begins.
    std::optional<Loaded> loaded = [&] {
        std::lock_guard lock(actor_);
        return ensureOCRSessions(profile);
    }();
    // Missing models are not an error: the result keeps the page number and image size, has no
    // boxes or text, and does not count towards the next unload.
    if (!loaded) {
        result.engineName = noWeightsLabel;
        return result;
    }

    OCRInference::Pacing pacing;
    pacing.beforeBox = [this] { hold_.waitIfHeld(); };
    if (profile == ThermalProfile::coldAir) {
        pacing.afterLine = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    }
    pacing.recognitionThreads = recognitionThreads(profile);
    std::vector<OCRLineBox> upright;
    std::vector<OCRLineBox> lines =
        OCRInference::detectAndRecognize(raster, loaded->det.get(), loaded->rec.get(), *loaded->dictionary,
                                         loaded->allowedClasses.get(), pacing, &upright);
    // The model set has no ñ and few accented capitals: put back what the
    // word list can tell for sure.
    for (OCRLineBox& line : lines) line.text = accents().restore(line.text);

    {
        std::lock_guard lock(actor_);
        // Counts finished pages, so the page that completes the 25th unloads even while others are
        // still reading. Those finish on their own references and count towards the next round.
        if (++pagesProcessedSinceLoad_ >= pagesPerUnload) {
            unloadLocked();
        }
    }
    loaded.reset(); // the last user of unloaded sessions frees them here
    // The page's buffers go back to the system once, now that it is done.
    qs_ort_pressure_relief();
    // The pause comes after the lock and the sessions have been given up, so it delays only this
    // caller.
    if (const auto pause = ThermalProfiles::interBatchPauseNanoseconds(profile); pause > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(pause));
    }

    // Reading order is judged with the page's skew taken out: on a turned
    // page the boxes of neighbouring lines overlap in height. Each upright
    // box carries the index of its line.
    for (std::size_t i = 0; i < upright.size(); ++i) upright[i].text = std::to_string(i);
    for (const OCRLineBox& box : OCRLayoutSorter::sort(upright)) {
        result.boxes.push_back(std::move(lines[std::stoul(box.text)]));
    }
    std::string joined;
    for (std::size_t i = 0; i < result.boxes.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += result.boxes[i].text;
    }
    // Only the joined text is cleaned; the boxes keep their text as it was after accent restoring.
    // A page without lines still carries engineLabel, which tells it apart from one read without
    // models.
    result.fullText = OCRTextSanitizer::clean(joined);
    result.engineName = engineLabel;
    return result;
}

} // namespace quillstone
