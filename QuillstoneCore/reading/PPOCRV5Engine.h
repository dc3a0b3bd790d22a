#pragma once

#include "index/OCRProvider.h"
#include "reading/GrayRaster.h"
#include "reading/OCRInference.h"
#include "reading/SpanishAccentRestorer.h"
#include "reading/ViewerHoldCoordinator.h"
#include "reading/qs_ort.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

// The OCR engine: rasterises a scanned page in grey at the usual scanning
// resolution, finds its text lines with the detection model, reads each with
// the recognition model and the dictionary, puts the lines in reading order
// and cleans the text. Models are loaded at the first page that needs them,
// accepted only with their expected SHA-256, and dropped every 25 pages.
// Without the runtime or the models every page succeeds with an empty
// "CGPDF-NoWeights" result.
//
// The engine's state is guarded by one lock, held only to look at or change
// it; rasterising and inference run outside it, so other pages (read ahead
// of the one indexing waits for, or from other documents) overlap with it.
// Each page holds its own reference to the sessions it started with, so an
// unload or a profile switch by another page never frees sessions still in
// use. The silent profile reads one line after another on one runtime thread
// with pauses; the maximum-speed profile reads a page's lines concurrently
// on the shared sessions.
class PPOCRV5Engine : public OCRProvider {
public:
    static constexpr int detLongSide = OCRInference::kDetLongSide;
    // A scanned page is drawn at its image's own resolution (a 300-dpi scan
    // keeps its 300 dpi), within these bounds; a page without an image at
    // rasterDpi. The longer side is capped (A4 at 300 dpi fits), which keeps
    // a page's raster under 13 MB.
    static constexpr double rasterDpi = 200;
    static constexpr double minRasterDpi = 150;
    static constexpr double maxRasterDpi = 400;
    static constexpr int maxRasterDimension = 3600;
    static constexpr int recHeight = OCRInference::kRecHeight;
    static constexpr std::array<int, 6> recognitionBuckets = OCRInference::kRecognitionBuckets;
    static constexpr float detThreshold = OCRInference::kDetThreshold;
    static constexpr float unclipRatio = OCRInference::kUnclipRatio;
    static constexpr std::int64_t pagesPerUnload = 25;

    // The shipped model set and its integrity constants.
    static constexpr const char* detSHA256 = "30a86f5731181461d08021402766601e4302a9b9b9666be8aff402696339cdff";
    static constexpr const char* recSHA256 = "06b3e6af6c59a1ba5d53790ed8c2e4b2de389870b6cf5a97f349f3412cb269c0";
    static constexpr const char* dictSHA256 = "28b2362ad4ab2dc38769aa72feb535e3a9ddb3fd2a7585a05920e6393b1dc7f7";
    static constexpr const char* detSealedFile = "vault_det.bin";
    static constexpr const char* detPlainFile = "ch_PP-OCRv4_det_infer.onnx";
    static constexpr const char* recSealedFile = "vault_rec.bin";
    static constexpr const char* recPlainFile = "ch_PP-OCRv4_rec_infer.onnx";
    static constexpr const char* dictionaryFile = "ppocr_keys_v1.txt";

    // The model set that reads the pages: what results, the index and
    // certificates name as the engine.
    static constexpr const char* engineLabel = "PP-OCRv4";
    static constexpr const char* noWeightsLabel = "CGPDF-NoWeights";

    // Search folders: the given ones, then the install tree's resource folder
    // and its "EncryptedModels" (when present), the build tree's
    // "ocr-models" beside the program, then the working directory's
    // "Resources/EncryptedModels" and "Resources" (files there are accepted
    // only with their digests). The library path, when given, is tried
    // before the runtime layer's own search.
    explicit PPOCRV5Engine(std::optional<std::vector<std::filesystem::path>> resourceSearchPaths = std::nullopt,
                           std::optional<std::string> librarySearchPath = std::nullopt,
                           ViewerHoldCoordinator& hold = ViewerHoldCoordinator::shared());
    ~PPOCRV5Engine() override;

    std::string providerName() const override { return engineLabel; }
    // Throws DomainError("QuillstoneOCR", 1 or 2) when the page cannot be rasterised.
    OCRPageResult recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile profile) override;
    void unload() override;

    bool isOnnxRuntimeAvailable() const;
    std::int64_t currentUnloadCycles() const;
    std::int32_t activeIntraThreads() const;
    std::int64_t pagesProcessedSinceLoad() const;
    bool hasSessions() const;
    std::vector<std::string> dictionary() const;
    const std::vector<std::filesystem::path>& resourceSearchPaths() const { return resourceSearchPaths_; }
    const std::optional<std::string>& librarySearchPath() const { return librarySearchPath_; }

    // The page in grey at its image's resolution (or `rasterDpi`), its longer
    // side at most `maxLongSide`, never below 32 pixels a side.
    static GrayRaster rasterizeGrayscalePage(const PdfPage& page, int maxLongSide);
    static int selectRecognitionBucket(int rawWidth) { return OCRInference::selectRecognitionBucket(rawWidth); }
    // Threads that read one page's lines: 1 for the silent profile; for
    // maximum speed, the machine's cores shared among the pages read at once
    // (ThermalProfiles::pagesInFlight), at least 2, at most
    // kMaxRecognitionThreads (each line reader holds its own working
    // memory: beyond eight per page the gain is small and the memory large).
    static int recognitionThreads(ThermalProfile profile);
    static constexpr unsigned kMaxRecognitionThreads = 8;
    // Runtime threads of the one detection run per page: 1 for the silent
    // profile; for maximum speed the same share of the cores, at most
    // kMaxDetectionThreads.
    static int detectionThreads(ThermalProfile profile);
    static constexpr unsigned kMaxDetectionThreads = 8;

    // Plain model bytes from the first folder whose sealed or plain file has
    // the expected digest; none when no folder has one.
    std::optional<std::vector<std::uint8_t>> loadVerifiedModel(const char* sealedName, const char* plainName,
                                                               const char* expectedDigest) const;
    std::optional<std::vector<std::string>> loadRecognitionDictionary() const;
    // Entries of a dictionary file: split at line feeds, carriage returns
    // removed, empty lines dropped; none when the text is not UTF-8.
    static std::optional<std::vector<std::string>> parseDictionary(const std::vector<std::uint8_t>& bytes);
    static std::string sha256Hex(const std::vector<std::uint8_t>& bytes);

private:
    using SessionRef = std::shared_ptr<qs_ort_session>;
    struct Loaded {
        SessionRef det;
        SessionRef rec;
        std::shared_ptr<const std::vector<std::string>> dictionary;
        std::shared_ptr<const std::vector<std::uint8_t>> allowedClasses;
    };

    std::optional<Loaded> ensureOCRSessions(ThermalProfile profile);
    // The word list, read at the first page that was read.
    const SpanishAccentRestorer& accents();
    void unloadLocked();
    const char* libraryPath() const;

    ViewerHoldCoordinator& hold_;
    std::vector<std::filesystem::path> resourceSearchPaths_;
    std::optional<std::string> librarySearchPath_;

    // Guards the fields below; never held during rasterising or inference.
    mutable std::mutex actor_;
    SessionRef detSession_;
    SessionRef recSession_;
    std::int32_t activeIntraThreads_ = 0;
    std::int64_t pagesProcessedSinceLoad_ = 0;
    std::int64_t totalUnloadCycles_ = 0;
    std::shared_ptr<const std::vector<std::string>> dictionary_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<const std::vector<std::uint8_t>> allowedClasses_;

    std::once_flag accentsLoaded_;
    SpanishAccentRestorer accents_;
};

} // namespace quillstone
