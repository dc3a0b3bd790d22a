#pragma once

#include "index/CorpusStats.h"
#include "index/SearchOutcome.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillstone {

class HybridTreeIndex;

// Runs the model's searches (the ranked hits, and the corpus figures when
// asked for) on a
// thread of their own, so typing never waits for the index. One search runs
// at a time: the index serialises its reads anyway, so a second thread would
// only queue behind the first. A request made while one runs waits in a
// single slot, replacing whatever waited there, and only the answer to the
// latest request is handed back: an answer overtaken by a newer request (or
// by supersede()) is dropped, however late it arrives.
class SearchRunner : public QObject {
    Q_OBJECT

public:
    struct Request {
        std::string query;
        std::optional<std::string> vaultFilter;
        std::int64_t limit = 25;
        // The corpus figures cost a pass over every clause: asked for only
        // when they may have changed.
        bool countCorpus = true;
    };
    struct Answer {
        // Absent when not asked for.
        std::optional<CorpusStats> stats;
        SearchOutcome outcome;
        // The request's filter, which the figures were counted for.
        std::optional<std::string> vaultFilter;
    };
    // Called on the runner's thread with the answer to the latest request.
    using Answered = std::function<void(const Answer&)>;
    // Called on the search thread before each search; nothing by default.
    using Gate = std::function<void(const std::string& query)>;

    explicit SearchRunner(Answered answered, QObject* parent = nullptr);
    // Waits for the search still running; its answer is dropped.
    ~SearchRunner() override;

    void setGate(Gate gate) { gate_ = std::move(gate); }

    // The work of one request, on the calling thread.
    static Answer answer(HybridTreeIndex& index, const Request& request);

    // Returns at once.
    void request(std::shared_ptr<HybridTreeIndex> index, Request request);
    // Drops the answers of every request made so far: something newer than
    // them now decides what is shown.
    void supersede();
    // From a request until the latest one has been answered or dropped.
    bool isBusy() const { return running_ || pending_ != nullptr; }
    // Blocks until the running search is over; its answer waits for the
    // event loop.
    void waitForDone();

private:
    struct Job {
        std::shared_ptr<HybridTreeIndex> index;
        Request request;
        std::uint64_t generation = 0;
    };
    void start(Job job);
    void finished(std::uint64_t generation, const Answer& answer);

    Answered answered_;
    Gate gate_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    std::unique_ptr<Job> pending_;
    QThreadPool pool_;
};

} // namespace quillstone
