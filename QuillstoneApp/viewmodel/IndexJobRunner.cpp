/*
 * Runs indexing jobs on a thread pool and reports each outcome on the runner's own thread. Both
 * entry points wrap their work in a function that returns a Result and pass it to run(), which
 * counts the job, starts it and posts the callback followed by jobEnded(). The counter and the
 * sample flag are never touched by a worker, so they need no lock.
 */
#include "viewmodel/IndexJobRunner.h"

#include "viewmodel/ErrorText.h"

#include "index/HybridTreeIndex.h"
#include "reading/SampleLegalCorpusGenerator.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <utility>

namespace quillstone {

namespace fs = std::filesystem;

IndexJobRunner::IndexJobRunner(QObject* parent) : QObject(parent) {}

// Workers post to this object through a plain pointer, so it has to outlast them. Results posted
// but not yet delivered are discarded with it, and their callbacks never run.
IndexJobRunner::~IndexJobRunner() { pool_.waitForDone(); }

// Waits for the work only: the callbacks still need the event loop, so jobs may count as running
// after this returns.
void IndexJobRunner::waitForDone() { pool_.waitForDone(); }

void IndexJobRunner::mountFolder(std::shared_ptr<HybridTreeIndex> index, const fs::path& folder,
                                 const std::optional<std::string>& vaultId,
                                 const std::optional<std::string>& displayName, std::shared_ptr<OCRProvider> ocr,
                                 ThermalProfile profile, Finished finished)
{
    // The job holds its own share of the index and copies of the other arguments, so the caller
    // may let go of them at once.
    run(
        [index = std::move(index), folder, vaultId, displayName, ocr = std::move(ocr), profile] {
            Result result;
            try {
                // Made inside the try, so a failed bookmark is reported like a failed mount.
                const auto bookmark = HybridTreeIndex::createReadOnlyBookmark(folder);
                const VaultMount mount =
                    index->indexFolderReadOnly(folder, vaultId, displayName, bookmark, ocr, profile);
                // Unread or refused pages do not make the mount fail; the counts are how the
                // callback learns of them.
                result.unreadScannedPages = mount.unreadScannedPages;
                result.refusedPageCount = mount.refusedPageCount;
                result.succeeded = true;
            } catch (const std::exception& error) {
                result.error = ErrorText::of(error);
            } catch (...) {
                result.error = "Unknown error";
            }
            return result;
        },
        std::move(finished), false);
}

bool IndexJobRunner::installSampleCorpus(std::shared_ptr<HybridTreeIndex> index, const fs::path& folder,
                                         const std::string& vaultId, const std::string& displayName,
                                         ThermalProfile profile, Finished finished)
{
    // One sample install at a time. A refused call returns false and its callback never runs;
    // jobEnded() clears the flag.
    if (sampleInstallRunning_) return false;
    sampleInstallRunning_ = true;
    run(
        [index = std::move(index), folder, vaultId, displayName, profile] {
            Result result;
            try {
                SampleLegalCorpusGenerator::createRealPDFCorpus(folder, true);
            } catch (const std::exception& error) {
                // Set only when making the files fails. An error from the indexing below leaves it
                // false, so the callback can tell the two apart.
                result.generationFailed = true;
                result.error = ErrorText::of(error);
                return result;
            }
            try {
                index->indexFolderReadOnly(folder, vaultId, displayName, std::nullopt, nullptr, profile);
                result.succeeded = true;
            } catch (const std::exception& error) {
                result.error = ErrorText::of(error);
            }
            return result;
        },
        std::move(finished), true);
    return true;
}

void IndexJobRunner::run(std::function<Result()> work, Finished finished, bool sampleInstall)
{
    // Counted and announced before the pool starts, so jobStarted() comes ahead of the job's
    // result.
    ++runningJobs_;
    Q_EMIT jobStarted();
    IndexJobRunner* owner = this;
    QPointer<IndexJobRunner> self(this);
    pool_.start([owner, self, work = std::move(work), finished = std::move(finished), sampleInstall] {
        const Result result = work();
        QMetaObject::invokeMethod(
            owner,
            [self, finished, result, sampleInstall] {
                if (!self) return;
                // The callback runs while the job still counts: a sample install started from the
                // callback of another one is refused, as the flag is cleared only afterwards.
                finished(result);
                self->jobEnded(sampleInstall);
            },
            Qt::QueuedConnection);
    });
}

void IndexJobRunner::jobEnded(bool sampleInstall)
{
    if (sampleInstall) sampleInstallRunning_ = false;
    if (runningJobs_ > 0) --runningJobs_;
    // With two jobs running, the first to end leaves 1 and stays silent, and the second emits. A
    // callback that starts another job keeps the count above zero, so the signal waits for that
    // one too.
    if (runningJobs_ == 0) Q_EMIT allJobsFinished();
}

} // namespace quillstone
