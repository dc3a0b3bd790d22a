// How long the main thread of the real window (offscreen) is busy per
// keystroke while a user types phrases into the search field, over an index
// of 300,000 realistic clauses. Every event the application dispatches is
// timed; per keystroke the longest dispatch between that key and the next
// (for the last key, until its answer is on screen) is what the user feels
// as a stall. The goal is one frame: under 16 ms.
//
// ratio: the longest stall over the 16 ms frame budget. Beside it, for
// scale, the same searches (corpus figures and ranked hits for every prefix
// typed) run inline on the main thread, which is what every keystroke cost
// while the search ran there.
#include "support/BenchCorpus.h"
#include "support/BenchMeasure.h"

#include "index/HybridTreeIndex.h"
#include "viewmodel/VaultViewModel.h"
#include "window/MainCockpitView.h"
#include "window/PanelCenterConsoleView.h"
#include "window/QuillstoneMainApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace quillstone;
using quillstone::bench::Clock;
using quillstone::bench::millisSince;
using quillstone::bench::percentile;

namespace {

constexpr double frameBudgetMs = 16.0;
constexpr int clauses = 300000;
// A quick typist: a key every 80 ms.
constexpr int keyIntervalMs = 80;

// Typed as a lawyer would, short words and accents included.
const std::vector<std::string> phrases = {
    "plazo de preaviso",
    "penalización por mora",
    "fianza de cumplimiento",
    "resolución anticipada del contrato",
    "cláusula penal",
    "obra pública",
};

std::string number(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

void line(const char* name, double value, const char* unit)
{
    std::printf("%s: %s %s\n", name, number(value).c_str(), unit);
    std::fflush(stdout);
}

// Times every top-level dispatch; the longest since the last reset is the
// longest the event loop could not answer anything else.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longest_ = std::max(longest_, millisSince(start));
        return handled;
    }

    // The longest dispatch since the last call.
    double takeLongest()
    {
        const double value = longest_;
        longest_ = 0;
        return value;
    }

private:
    int depth_ = 0;
    double longest_ = 0;
};

void runEventsFor(int milliseconds)
{
    const auto start = Clock::now();
    while (millisSince(start) < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    TimedApplication app(argc, argv);

    auto index = std::make_shared<HybridTreeIndex>(std::nullopt, nullptr);
    const auto built = Clock::now();
    // Vaults of 10,000 clauses, as a firm mounts folder after folder.
    for (int v = 0; v * 10000 < clauses; ++v)
        bench::fillRealisticVault(*index, "v_bench_" + std::to_string(v), std::min(10000, clauses - v * 10000),
                                  20261217u + static_cast<unsigned>(v));
    line("build_300000_clauses", millisSince(built) / 1000.0, "s");

    // The same work inline, as the main thread used to do it per keystroke:
    // the corpus figures (the same for every key, so counted once here) and
    // the search for the text typed so far.
    auto start = Clock::now();
    const CorpusStats stats = index->corpusStats(std::nullopt);
    const double countMs = millisSince(start);
    if (stats.clauseCount != clauses) return 1;
    std::vector<double> inlineSearch;
    for (const std::string& phrase : phrases) {
        const QString text = QString::fromStdString(phrase);
        for (qsizetype n = 1; n <= text.size(); ++n) {
            start = Clock::now();
            const SearchOutcome outcome = index->search(text.left(n).toStdString(), std::nullopt, 25);
            inlineSearch.push_back(countMs + millisSince(start));
            if (outcome.hits.size() > 25) return 1;
        }
    }
    line("corpus_figures", countMs, "ms");

    VaultViewModel::Seams seams;
    seams.settingsFile = home.filePath(QStringLiteral("prefs.ini"));
    seams.portalPort = 0;
    seams.chooseFolder = [](const QString&, const QString&) -> std::optional<QString> { return std::nullopt; };
    seams.clipboard = [](const QString&, bool) {};
    VaultViewModel vm(index, false, seams);
    auto shell = std::make_unique<QuillstoneMainApp>(vm);
    shell->window()->show();
    QLineEdit* field = shell->cockpit()->console()->searchField();
    field->setFocus();
    runEventsFor(500);
    app.takeLongest();

    std::vector<double> perKey;
    std::vector<double> answerAfterLastKey;
    for (const std::string& phrase : phrases) {
        // Select all and type over it, as a user starting a new search.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        const QString text = QString::fromStdString(phrase);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Sent as the keyboard would: one press and release with the
            // character's text (accented letters have no key code of their own).
            const QString character(text.at(i));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
            const auto typed = Clock::now();
            if (i + 1 < text.size()) {
                runEventsFor(keyIntervalMs);
                perKey.push_back(app.takeLongest());
                continue;
            }
            // The last key: until its answer is shown and the window has
            // drawn it.
            while (vm.isSearching()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::usleep(200);
            }
            answerAfterLastKey.push_back(millisSince(typed));
            runEventsFor(100);
            perKey.push_back(app.takeLongest());
        }
        if (vm.searchQuery() != text) {
            std::fprintf(stderr, "typed %s, model holds %s\n", phrase.c_str(), vm.searchQuery().toStdString().c_str());
            return 1;
        }
    }

    const double longest = *std::max_element(perKey.begin(), perKey.end());
    line("keystrokes", static_cast<double>(perKey.size()), "keys");
    line("main_thread_busy_per_key_p50", percentile(perKey, 0.50), "ms");
    line("main_thread_busy_per_key_p95", percentile(perKey, 0.95), "ms");
    line("main_thread_busy_per_key_max", longest, "ms");
    line("answer_after_last_key_p50", percentile(answerAfterLastKey, 0.50), "ms");
    line("answer_after_last_key_max", *std::max_element(answerAfterLastKey.begin(), answerAfterLastKey.end()), "ms");
    line("inline_search_per_key_p95", percentile(inlineSearch, 0.95), "ms");
    line("inline_search_per_key_max", *std::max_element(inlineSearch.begin(), inlineSearch.end()), "ms");
    shell.reset();
    vm.prepareForQuit();
    std::printf("ratio: %s\n", number(longest / frameBudgetMs).c_str());
    return 0;
}
