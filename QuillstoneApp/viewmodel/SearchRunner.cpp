/*
 * Carries each search from the runner's thread to a one-thread pool and back as a queued call. A
 * request starts at once or is parked in the waiting slot, and finished() starts the parked one or
 * hands over the answer. The pool works on its own copy of the job, so flags, slot and counter
 * stay with the runner's thread and have no lock.
 */
#include "viewmodel/SearchRunner.h"

#include "index/HybridTreeIndex.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace quillstone {

SearchRunner::SearchRunner(Answered answered, QObject* parent) : QObject(parent), answered_(std::move(answered))
{
    pool_.setMaxThreadCount(1);
    // Idle between bursts of typing; no reason to keep the thread around.
    pool_.setExpiryTimeout(30000);
}

SearchRunner::~SearchRunner() { pool_.waitForDone(); }

void SearchRunner::waitForDone() { pool_.waitForDone(); }

SearchRunner::Answer SearchRunner::answer(HybridTreeIndex& index, const Request& request)
{
    Answer result;
    result.vaultFilter = request.vaultFilter;
    if (request.countCorpus) result.stats = index.corpusStats(request.vaultFilter);
    result.outcome = index.search(request.query, request.vaultFilter, request.limit);
    return result;
}

void SearchRunner::request(std::shared_ptr<HybridTreeIndex> index, Request request)
{
    // With generation_ at 4 this job gets 5, and its answer is delivered only if generation_ is
    // still 5 on return.
    Job job{std::move(index), std::move(request), ++generation_};
    if (running_) {
        pending_ = std::make_unique<Job>(std::move(job));
        return;
    }
    start(std::move(job));
}

void SearchRunner::supersede()
{
    ++generation_;
    pending_.reset();
}

void SearchRunner::start(Job job)
{
    running_ = true;
    SearchRunner* owner = this;
    // Tested only inside the queued call, on the owner's thread, where it cannot race the owner's
    // destruction.
    QPointer<SearchRunner> self(this);
    pool_.start([owner, self, gate = gate_, job = std::move(job)] {
        if (gate) gate(job.request.query);
        Answer result = answer(*job.index, job.request);
        const std::uint64_t generation = job.generation;
        QMetaObject::invokeMethod(
            owner,
            [self, generation, result = std::move(result)] {
                if (self) self->finished(generation, result);
            },
            Qt::QueuedConnection);
    });
}

void SearchRunner::finished(std::uint64_t generation, const Answer& result)
{
    running_ = false;
    if (pending_) {
        // A newer request waited for this one, so this answer is stale.
        Job next = std::move(*pending_);
        pending_.reset();
        start(std::move(next));
        return;
    }
    // With nothing pending, the numbers differ only after supersede().
    if (generation == generation_ && answered_) answered_(result);
}

} // namespace quillstone
