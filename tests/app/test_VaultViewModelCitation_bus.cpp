// Open-citation requests on the session bus: the real MCP server asks the
// desktop to show a clause; requests of the wrong shape or naming nothing
// known change nothing.
#include "support/ViewModelFixtures.h"

#include "index/HybridTreeIndex.h"
#include "reading/SampleLegalCorpusGenerator.h"
#include "sharing/QuillstoneIPC.h"
#include "window/ElidedLabel.h"
#include "window/MainCockpitView.h"
#include "window/PanelRightViewerView.h"
#include "window/QuillstoneMainApp.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// Gives each test a model with the sample vault mounted and idle, and the catalogue of its clauses
// to pick targets from. The model's activate step is replaced by a counter, which tells the tests
// that a request was carried out.
class VaultViewModelCitation : public ::testing::Test {
protected:
    void SetUp() override
    {
        VaultViewModel::Seams seams = seamsIn(scratch_.path());
        seams.activate = [this] { ++activations_; };
        model_ = std::make_unique<VaultViewModel>(nullptr, true, seams);
        model_->mountSampleLegalVault();
        // A failure here ends SetUp and skips the test body, so no test works on a half-mounted
        // vault. TearDown still runs, and by now model_ is set.
        ASSERT_TRUE(waitUntilIdle(*model_));
        catalog_ = SampleLegalCorpusGenerator::allSampleClausesCatalog();
    }
    void TearDown() override { model_->prepareForQuit(); }

    // Lists clauses of the first sample instrument only, so a request for
    // another one has to search.
    void listFirstInstrument()
    {
        // Searching for the first clause's title gives a non-empty list, and the loop below proves
        // that the last catalogue document isn't in it. Tests can then use catalog_.back() as a
        // target that is known but not listed.
        model_->setSearchQuery(QString::fromStdString(catalog_.front().clauseTitle));
        ASSERT_TRUE(searchNow(*model_));
        ASSERT_FALSE(model_->hits().empty());
        for (const CitationHit& hit : model_->hits()) ASSERT_NE(hit.doc, catalog_.back().doc);
    }

    // Declared before model_ and so destroyed after it: the directory outlives the model whose
    // seams were built on its path.
    ScratchDir scratch_;
    std::unique_ptr<VaultViewModel> model_;
    std::vector<SampleClauseEntry> catalog_;
    int activations_ = 0;
};

// One line of JSON-RPC to the server, and its reply with the given id.
std::string exchange(QProcess& server, const nlohmann::json& message, int id)
{
    // The newline ends the message, as the server is spoken to line by line; dump() itself adds no
    // line breaks.
    server.write(QByteArray::fromStdString(message.dump() + "\n"));
    EXPECT_TRUE(server.waitForBytesWritten(10000));
    QElapsedTimer clock;
    clock.start();
    // The limit of 60 seconds covers the whole exchange. On timeout the result is an empty string,
    // which the callers' assertions catch.
    while (clock.elapsed() < 60000) {
        while (server.canReadLine()) {
            const std::string line = server.readLine().trimmed().toStdString();
            // With exceptions off, a line that isn't JSON becomes a discarded value and fails
            // is_object(). Such lines, notifications and replies with another id are read and
            // dropped.
            const auto reply = nlohmann::json::parse(line, nullptr, false);
            if (reply.is_object() && reply.contains("id") && reply["id"] == id) return line;
        }
        server.waitForReadyRead(200);
        // waitForReadyRead serves only the process. The desktop model lives in this same program,
        // so its events must be run here too while the server works.
        QCoreApplication::processEvents();
    }
    return {};
}

// Runs the whole path: this test is the MCP client, the server is a child process, and the model
// in this process plays the desktop that receives the request over the bus.
TEST_F(VaultViewModelCitation, TheMCPServerOpensACitationInTheViewer)
{
    listFirstInstrument();
    const SampleClauseEntry target = catalog_.back();
    const auto hitsBefore = model_->hits();

    QProcess server;
    server.setProgram(QStringLiteral(QUILLSTONE_BINARY_DIR "/quillstone-mcp"));
    // The child gets this process's current environment, so it looks for the session bus in the
    // same place as the model.
    server.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    server.start();
    ASSERT_TRUE(server.waitForStarted(20000)) << "build the quillstone-mcp program first";

    // The protocol fixes the order: initialize and its reply, then the initialized notification,
    // and only then a tool call.
    const std::string init = exchange(server,
                                      {{"jsonrpc", "2.0"},
                                       {"id", 1},
                                       {"method", "initialize"},
                                       {"params",
                                        {{"protocolVersion", "2024-11-05"},
                                         {"capabilities", nlohmann::json::object()},
                                         {"clientInfo", {{"name", "desktop-test"}, {"version", "1"}}}}}},
                                      1);
    ASSERT_FALSE(init.empty());
    // A notification has no id and gets no reply, so it is written directly; exchange() would wait
    // out its full limit.
    server.write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    const std::string reply = exchange(server,
                                       {{"jsonrpc", "2.0"},
                                        {"id", 2},
                                        {"method", "tools/call"},
                                        {"params",
                                         {{"name", "open_verified_citation"},
                                          {"arguments", {{"doc", target.doc}, {"page", target.page}}}}}},
                                       2);
    // The reply only says that the request was sent on. The citation opens separately, when the
    // bus message arrives, hence the wait that follows.
    ASSERT_NE(reply.find("dispatched"), std::string::npos) << reply;

    EXPECT_TRUE(waitFor([&] { return activations_ == 1; }, 30000));
    const auto active = model_->activeHit();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->doc, target.doc);
    EXPECT_EQ(active->page, target.page);
    // The target wasn't in the old list, so the list must have been replaced by a search.
    EXPECT_NE(model_->hits(), hitsBefore);
    EXPECT_EQ(model_->activeJumpTarget()->pageNumber, target.page);

    // End of input tells the server to stop; the wait then proves that it exits by itself.
    server.closeWriteChannel();
    EXPECT_TRUE(server.waitForFinished(20000));
}

TEST_F(VaultViewModelCitation, ARequestForAListedHitSelectsItWithoutSearching)
{
    listFirstInstrument();
    // A copy, so the reference to its last element stays valid whatever openCitation does to the
    // model's list.
    const auto hits = model_->hits();
    const CitationHit& last = hits.back();
    QSignalSpy hitsWritten(model_.get(), &VaultViewModel::hitsChanged);
    const QUuid token = model_->jumpToken();
    model_->openCitation(QString::fromStdString(last.doc), last.page);
    EXPECT_EQ(hitsWritten.count(), 0);
    EXPECT_EQ(model_->activeHit()->doc, last.doc);
    EXPECT_EQ(model_->activeHit()->page, last.page);
    // A new token marks a new jump, even though the list was left as it was.
    EXPECT_NE(model_->jumpToken(), token);
    EXPECT_EQ(activations_, 1);
}

TEST_F(VaultViewModelCitation, EveryClausePageOfEverySampleDocumentOpensOnThatPage)
{
    // Long documents included: the last pages lie beyond the first twenty
    // clauses a search for the document's name would list.
    std::set<std::pair<std::string, std::int64_t>> requests;
    // The set merges clauses that share a page, so each document and page is requested once.
    for (const SampleClauseEntry& entry : catalog_) requests.insert({entry.doc, entry.page});
    ASSERT_GT(requests.size(), 20u);
    for (const auto& [doc, page] : requests) {
        // Listing the first instrument again gives each request the same starting point; otherwise
        // the previous round's search might already have listed the page.
        listFirstInstrument();
        model_->openCitation(QString::fromStdString(doc), page);
        const auto active = model_->activeHit();
        ASSERT_TRUE(active) << doc << " page " << page;
        EXPECT_EQ(active->doc, doc);
        EXPECT_EQ(active->page, page) << doc;
    }
}

TEST_F(VaultViewModelCitation, BadRequestsChangeNothing)
{
    listFirstInstrument();
    // A name that search finds in another document's text: its hits must not
    // be taken for the named one.
    const std::string lookalike = "Contrato.pdf";
    // Makes sure the lookalike case tests something: search does return hits for this name, so
    // ignoring the request must come from comparing document names, not from an empty result.
    ASSERT_FALSE(model_->index()->search(lookalike, std::nullopt, 20).hits.empty());
    const std::string realDoc = catalog_.back().doc;

    // A connection of its own, apart from the default session one, so the requests pass through
    // the bus as another program's would.
    QDBusConnection sender = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sender"));
    ASSERT_TRUE(sender.isConnected());
    auto signal = [] {
        return QDBusMessage::createSignal(QString::fromLatin1(QuillstoneIPC::busObjectPath),
                                          QString::fromLatin1(QuillstoneIPC::busInterface),
                                          QString::fromLatin1(QuillstoneIPC::busMember));
    };
    // The page is taken as JSON rather than as a number, so that a case can send it as text.
    auto request = [](const std::string& doc, const nlohmann::json& page) {
        return QString::fromStdString(nlohmann::json({{"doc", doc}, {"page", page}}).dump());
    };

    struct Case {
        const char* name;
        QList<QVariant> arguments;
    };
    // Document and page are both valid here, which leaves the length of more than 5000 characters
    // as the only reason to refuse it.
    const QString oversized = QString::fromStdString(
        nlohmann::json({{"doc", realDoc}, {"page", 1}, {"note", std::string(5000, 'x')}}).dump());
    // The cases move inwards: number and type of arguments, then JSON syntax, then field values,
    // then requests that are well formed but match nothing. The name of 604 characters stays far
    // below the oversized text, so the two lengths are tried apart.
    const Case cases[] = {
        {"no argument", {}},
        {"not a string", {QVariant(42)}},
        {"two strings", {QVariant(request(realDoc, 1)), QVariant(request(realDoc, 1))}},
        {"bad JSON", {QVariant(QStringLiteral("{\"doc\": \"a.pdf\", \"page\": "))}},
        {"page missing", {QVariant(QString::fromStdString(nlohmann::json({{"doc", realDoc}}).dump()))}},
        {"page 0", {QVariant(request(realDoc, 0))}},
        {"negative page", {QVariant(request(realDoc, -2))}},
        {"page as text", {QVariant(request(realDoc, "1"))}},
        {"empty document", {QVariant(request("", 1))}},
        {"document name too long", {QVariant(request(std::string(600, 'a') + ".pdf", 1))}},
        {"oversized text", {QVariant(oversized)}},
        {"unknown document", {QVariant(request("Inexistente_2031.pdf", 1))}},
        {"another document's text", {QVariant(request(lookalike, 1))}},
        {"page beyond the document", {QVariant(request(realDoc, 99))}},
    };

    // There must be an active hit before the loop, since each round reads it to build the
    // sentinel.
    model_->selectCitation(model_->hits().front());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = model_->hits();
        const auto selected = model_->selectedHitId();
        const int activations = activations_;
        // Created anew in each round, so both counts start at zero and cover this case alone.
        QSignalSpy hitsWritten(model_.get(), &VaultViewModel::hitsChanged);
        QSignalSpy tokens(model_.get(), &VaultViewModel::jumpTokenChanged);

        QDBusMessage bad = signal();
        bad.setArguments(c.arguments);
        ASSERT_TRUE(sender.send(bad));
        // A request for the hit on show follows; once it is handled, the bad
        // one (sent before it) has been too.
        const CitationHit current = *model_->activeHit();
        // The sentinel names a hit that is already listed, so it is opened without a search and
        // leaves the list alone. Any change to the hits would therefore come from the bad request.
        QDBusMessage sentinel = signal();
        sentinel << request(current.doc, current.page);
        ASSERT_TRUE(sender.send(sentinel));
        ASSERT_TRUE(waitFor([&] { return activations_ >= activations + 1; }, 20000));
        // The wait ends at the first activation; this pause gives an unwanted second one time to
        // appear before the exact count is checked.
        pumpEvents(50);

        EXPECT_EQ(activations_, activations + 1);
        EXPECT_EQ(hitsWritten.count(), 0);
        EXPECT_EQ(model_->hits(), hits);
        EXPECT_EQ(model_->selectedHitId(), selected);
        EXPECT_EQ(tokens.count(), 1); // the sentinel's jump only
    }
    // Qt keeps a named connection until it is removed by name, so the end of the variable's scope
    // wouldn't close it.
    QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
}

TEST_F(VaultViewModelCitation, AFloodOfRequestsIsCoalescedAndTheLatestIsShown)
{
    // The real window, whose bring-forward step replaces the counting one;
    // maximised, as it should stay.
    QuillstoneMainApp shell(*model_);
    shell.window()->showMaximized();
    listFirstInstrument();
    pumpEvents(200);

    // Every clause page of the sample documents, over and over, then one
    // last request for a page the first instrument's search never lists.
    std::vector<std::pair<std::string, std::int64_t>> pages;
    for (const SampleClauseEntry& entry : catalog_) pages.push_back({entry.doc, entry.page});
    const std::pair<std::string, std::int64_t> last{catalog_.back().doc, catalog_.back().page};
    constexpr int flood = 50000;

    QDBusConnection sender = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
    ASSERT_TRUE(sender.isConnected());
    // With the counting step replaced by the window's own, jumps are counted through the token
    // signal instead.
    QSignalSpy jumps(model_.get(), &VaultViewModel::jumpTokenChanged);
    // No events run on this thread while the loop sends, so slots living here can't answer until
    // the wait below, and the requests pile up as intended.
    for (int i = 0; i < flood; ++i) {
        // Index i takes page i modulo the list's size, except for i = 49999, which takes the final
        // target.
        const auto& [doc, page] = i + 1 == flood ? last : pages[static_cast<std::size_t>(i) % pages.size()];
        QDBusMessage request = QDBusMessage::createSignal(QString::fromLatin1(QuillstoneIPC::busObjectPath),
                                                          QString::fromLatin1(QuillstoneIPC::busInterface),
                                                          QString::fromLatin1(QuillstoneIPC::busMember));
        request << QString::fromStdString(nlohmann::json({{"doc", doc}, {"page", page}}).dump());
        ASSERT_TRUE(sender.send(request));
    }

    // Handled once all have arrived: the latest request is on show, in the
    // model and in the viewer panel, after a handful of jumps rather than
    // one per request.
    auto showsLast = [&] {
        const auto active = model_->activeHit();
        return active && active->doc == last.first && active->page == last.second;
    };
    ASSERT_TRUE(waitFor(showsLast, 120000));
    // The final target also ends every cycle through the pages, so the first match could come from
    // the middle of the flood. Two more delivery intervals let anything still pending arrive
    // before the state is checked again.
    pumpEvents(2 * static_cast<int>(OpenCitationListener::deliveryInterval.count()) + 100);
    EXPECT_TRUE(showsLast());
    EXPECT_GE(jumps.count(), 1);
    // The bound is 500 jumps for 50000 requests; handling them one by one would go far beyond it.
    EXPECT_LT(jumps.count(), flood / 100);
    // The label may shorten what it displays, so the full text is compared.
    EXPECT_EQ(shell.cockpit()->viewerPanel()->titleLabel()->fullText(), QString::fromStdString(last.first));
    EXPECT_TRUE(shell.window()->isMaximized());

    // Still answering: a search typed now shows its own hits.
    model_->setSearchQuery(QStringLiteral("fianza"));
    ASSERT_TRUE(searchNow(*model_));
    EXPECT_FALSE(model_->hits().empty());
    QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
}

} // namespace
