#pragma once

#include "index/ThermalProfile.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillstone {

class HybridTreeIndex;
class OCRProvider;

// Runs the long index work (mounting a folder, writing and indexing the
// sample contracts) on its own thread pool and hands each result back on the
// runner's thread, never after the runner is gone. Counts the jobs in flight
// so the model can say it is indexing.
class IndexJobRunner : public QObject {
    Q_OBJECT

public:
    struct Result {
        bool succeeded = false;
        // The sample contracts could not be written, so nothing was indexed.
        bool generationFailed = false;
        std::string error;
        // Pages of the mounted folder refused as too costly to read or draw.
        std::int64_t refusedPageCount = 0;
        // Scanned pages of the mounted folder that OCR could not read.
        std::int64_t unreadScannedPages = 0;
    };
    // Runs on the runner's thread once the work is over.
    using Finished = std::function<void(const Result&)>;

    explicit IndexJobRunner(QObject* parent = nullptr);
    // Waits for work still running.
    ~IndexJobRunner() override;

    // Indexes `folder` read-only, keeping a read-only bookmark to it.
    void mountFolder(std::shared_ptr<HybridTreeIndex> index, const std::filesystem::path& folder,
                     const std::optional<std::string>& vaultId, const std::optional<std::string>& displayName,
                     std::shared_ptr<OCRProvider> ocr, ThermalProfile profile, Finished finished);
    // Writes the sample contracts into `folder` and indexes them. One install
    // runs at a time: another would rewrite the PDFs while the first indexes
    // them, so this does nothing and returns false while one runs.
    bool installSampleCorpus(std::shared_ptr<HybridTreeIndex> index, const std::filesystem::path& folder,
                             const std::string& vaultId, const std::string& displayName, ThermalProfile profile,
                             Finished finished);
    // Until its result has been handed back.
    bool isSampleInstallRunning() const { return sampleInstallRunning_; }

    // Blocks until the pool's work is over; results not yet handed back wait
    // for the event loop.
    void waitForDone();

Q_SIGNALS:
    // On every start, also while other jobs run.
    void jobStarted();
    // After the last job in flight has handed back its result.
    void allJobsFinished();

private:
    void run(std::function<Result()> work, Finished finished, bool sampleInstall);
    void jobEnded(bool sampleInstall);

    int runningJobs_ = 0;
    bool sampleInstallRunning_ = false;
    QThreadPool pool_;
};

} // namespace quillstone
