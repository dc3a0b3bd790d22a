// The first pages a process ever reads are read on many threads at once, as
// the maximum-speed indexing and the viewer's render workers do right after
// start. poppler sets up process-wide state on its first page, so each round
// runs in a fresh child process that has read no page before its threads
// start. The window is narrow: a round seldom loses the race (a double free
// then ends the child), while ThreadSanitizer reports it on every run of the
// indexing benchmark without the fix.
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace quillstone;
using namespace quillstone::test;

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 24;

// In the child: the files are opened first, then every thread reads the
// first page of its own document as soon as all are ready. 0 when every page
// read back its own text.
int readFirstPagesAtOnce(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::unique_ptr<PdfDocument>> documents;
    for (const auto& file : files) documents.push_back(PdfDocument::open(file));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::string> texts(files.size());
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < files.size(); ++i) {
        pool.emplace_back([&, i] {
            const auto page = documents[i] ? documents[i]->page(0) : nullptr;
            ++ready;
            while (!go) std::this_thread::yield();
            if (page) texts[i] = page->text().utf8();
        });
    }
    while (ready < static_cast<int>(files.size())) std::this_thread::yield();
    go = true;
    for (std::thread& t : pool) t.join();
    for (std::size_t i = 0; i < files.size(); ++i)
        if (texts[i].find("Acta número " + std::to_string(i)) == std::string::npos) return 1;
    return 0;
}

} // namespace

TEST(PdfDocumentFirstUse, ManyThreadsReadTheFirstPagesOfAProcessAtOnce)
{
    ScratchDir scratch;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < kThreads; ++i) {
        files.push_back(scratch.path() / ("acta_" + std::to_string(i) + ".pdf"));
        writePdf(files.back(), {linesPage({"Acta número " + std::to_string(i), "Cláusula primera de prueba"})});
    }
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(readFirstPagesAtOnce(files));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << " ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}
