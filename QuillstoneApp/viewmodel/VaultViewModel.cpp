/*
 * Holds the state the windows show and turns user actions into work on one shared index. Mounts
 * and sample installs leave this thread through jobs_, searches through searches_; their callbacks
 * come back here, write the published fields through signalling setters and, for jobs, usually end
 * in a toast. After a job or an unlink has changed the index, refreshFromIndex() lists the vaults
 * anew and asks for a search. Construction goes from seams to index, preferences and language,
 * then to the first answer and the listeners, because each stage reads what the one before it has
 * set.
 */
#include "viewmodel/VaultViewModel.h"

#include "theme/QuillstonePalette.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/AnonymousDiagnostics.h"
#include "viewmodel/DesktopSeams.h"
#include "viewmodel/ErrorText.h"
#include "viewmodel/QtTranslations.h"
#include "viewmodel/StartupIndex.h"

#include "index/FolderIndexer.h"
#include "index/HybridTreeIndex.h"
#include "index/L10n.h"
#include "index/UnreadScansNotice.h"
#include "index/VaultCrypto.h"
#include "platform/AppIdentity.h"
#include "platform/JsonText.h"
#include "platform/SystemKeychainStorage.h"
#include "reading/ForensicExporter.h"
#include "reading/PPOCRV5Engine.h"
#include "reading/SampleLegalCorpusGenerator.h"
#include "reading/ViewerHoldCoordinator.h"
#include "sharing/LANPortalServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace quillstone {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultSealTitle = AppIdentity::displayName;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The language is the one active at the moment of the call, so a text already stored in a field,
// such as a toast, does not follow a later setLanguage().
QString tr2(const std::string& es, const std::string& en) { return qs(L10n::s(es, en)); }

// encodeName() gives the bytes the file system uses. Paths that go back to a QString for mounting
// use decodeName(), so a name with accents survives the round trip.
fs::path pathFromQString(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// The error_code overload makes a path that cannot be examined count as absent, where the plain
// one would throw.
bool existsOnDisk(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec);
}

std::optional<std::string> toStd(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return text->toStdString();
}

// The mount notice's word on pages refused as too costly to read or draw
// (empty when there were none).
QString refusedPagesNote(std::int64_t count)
{
    if (count <= 0) return {};
    // Each text begins with a space because it is appended to a finished sentence of the mount
    // toast.
    const std::string n = std::to_string(count);
    return count == 1 ? tr2(" 1 página no se pudo leer con seguridad.", " 1 page could not be read safely.")
                      : tr2(" " + n + " páginas no se pudieron leer con seguridad.",
                            " " + n + " pages could not be read safely.");
}

// After a failed index job: the index replaces the vault's rows before it
// writes the store, so a write that failed leaves the vault listed but unsaved.
QString indexFailureMessage(const std::vector<VaultMount>& vaults, const std::string& vaultId,
                            std::chrono::system_clock::time_point startedAt, const std::string& error)
{
    // With a job started at 10:00, a vault last indexed at 10:02 has its new rows in memory and
    // only the save failed. One last indexed at 9:00 still has its old rows, so the bare error is
    // reported.
    for (const VaultMount& vault : vaults)
        if (vault.id == vaultId && vault.lastIndexedAt >= startedAt)
            return tr2("La carpeta se indexó, pero no se pudo guardar (" + error +
                           "): la bóveda desaparecerá al cerrar la aplicación.",
                       "The folder was indexed but could not be saved (" + error +
                           "): the vault will be gone when the application closes.");
    return qs(error);
}

} // namespace

// ---- start-up and teardown

VaultViewModel::VaultViewModel(std::shared_ptr<HybridTreeIndex> index, bool syncAppStorageScale, QObject* parent)
    : VaultViewModel(std::move(index), syncAppStorageScale, Seams{}, parent)
{
}

// Throws StartupError when no index can be made. preferences_ is built from the seams_ member, so
// the class has to declare seams_ first. With syncAppStorageScale false, the scale, appearance and
// firm name are neither restored nor saved, and an outdated sample vault is left alone.
VaultViewModel::VaultViewModel(std::shared_ptr<HybridTreeIndex> index, bool syncAppStorageScale, Seams seams,
                               QObject* parent)
    : QObject(parent),
      seams_(std::move(seams)),
      syncAppStorageScale_(syncAppStorageScale),
      preferences_(seams_.settingsFile),
      searches_([this](const SearchRunner::Answer& answer) { showSearchAnswer(answer); })
{
    // Has to come before the lines below that read a seam. setGate() takes a copy of beforeSearch,
    // so changing the seam later would not reach the search runner.
    DesktopSeams::fillIn(seams_);
    searches_.setGate(seams_.beforeSearch);
    lanAccessURL_ = qs(LANPortalServer::localAccessURL(LANPortalServer::defaultPort));

    // One timer ends both the toast and the undo offer, so a vault can be brought back for as long
    // as its message is on screen.
    undoTimer_.setSingleShot(true);
    connect(&undoTimer_, &QTimer::timeout, this, [this] {
        setToastMessage(std::nullopt);
        setUndoVaultCandidate(std::nullopt);
    });
    connect(&metricsTimer_, &QTimer::timeout, this, [this] { sampleProcessMetrics(); });
    connect(&jobs_, &IndexJobRunner::jobStarted, this, [this] { setIsIndexing(true); });
    connect(&jobs_, &IndexJobRunner::allJobsFinished, this, [this] { setIsIndexing(false); });
    // Queued: the request is handled after the bus's delivery has returned.
    connect(&citations_, &OpenCitationListener::requested, this,
            [this](const QString& doc, std::int64_t page) { openCitation(doc, page); }, Qt::QueuedConnection);

    openIndex(std::move(index));
    ocrEngine_ = std::make_shared<PPOCRV5Engine>();
    lanServer_ = std::make_unique<LANPortalServer>();
    lanPIN_ = qs(lanServer_->pinCode());
    observePINLockout();
    if (syncAppStorageScale_) restorePreferences();
    // Set before the notice and the sample install below, which take their texts from the active
    // language when they are built.
    L10n::setActiveLanguage(language_);
    QtTranslations::apply(language_);
    // No window shows the model yet: the first answer is waited for here, so
    // the window opens on it rather than on an empty list.
    setVaults(index_->listVaults());
    // Asks for the corpus figures because none have been counted yet; showSearchAnswer() then
    // notes which filter they belong to.
    showSearchAnswer(SearchRunner::answer(*index_, searchRequest(true)));
    observeCitationRequests();
    restartMetricsSampling();
    if (memoryOnly_) showToast(StartupIndex::memoryOnlyNotice(storeError_), false);
    // Comes after setVaults(), whose list it searches for the sample vault, and after the job
    // signals are connected, since it may start an install.
    refreshSampleVaultIfOutdated();
}

// The job and search callbacks capture this model. Waiting here lets the pool work end while the
// members it was started from still exist; results still queued are dropped along with the
// runners.
VaultViewModel::~VaultViewModel()
{
    metricsTimer_.stop();
    jobs_.waitForDone();
    searches_.waitForDone();
}

void VaultViewModel::openIndex(std::shared_ptr<HybridTreeIndex> index)
{
    // A given index is used as it is: neither the keychain nor the store file is looked at, and
    // the memory-only state is left alone.
    if (index) {
        index_ = std::move(index);
        return;
    }
    auto keychain = seams_.keychain ? seams_.keychain
                                    : std::make_shared<SystemKeychainStorage>(keychainService);
    StartupIndex opened;
    try {
        opened = StartupIndex::open(keychain, VaultCrypto::defaultSupportDirectory() / storeFileName);
    } catch (const StartupIndex::Unavailable& error) {
        throw StartupError(error.what());
    }
    index_ = std::move(opened.index);
    memoryOnly_ = opened.memoryOnly;
    storeError_ = std::move(opened.storeError);
}

// Writes the fields directly, since the setters would save each value straight back. An absent
// value leaves the field's default, and the scale is clamped because the file may hold any number.
void VaultViewModel::restorePreferences()
{
    if (const auto scale = preferences_.uiScale()) uiScale_ = QuillstoneTypography::clampedScale(*scale);
    if (const auto mode = preferences_.appearanceMode()) appearanceMode_ = *mode;
    if (const auto name = preferences_.customFirmName()) customFirmName_ = *name;
}

void VaultViewModel::setActivationHook(std::function<void()> hook) { seams_.activate = std::move(hook); }

// quitting_ is set first, so that a window activation during the shutdown cannot start the metrics
// timer again. The two waits block until the pools are idle; their results still need the event
// loop to be delivered.
void VaultViewModel::prepareForQuit()
{
    quitting_ = true;
    metricsTimer_.stop();
    ViewerHoldCoordinator::shared().shutdown();
    jobs_.waitForDone();
    searches_.waitForDone();
}

// ---- published state: every write signals, also of an equal value

#define QS_WRITER(Type, name, Setter)                                                                                 \
    void VaultViewModel::Setter(Type value)                                                                           \
    {                                                                                                                 \
        name##_ = value;                                                                                              \
        Q_EMIT name##Changed();                                                                                       \
    }

// Each use makes one setter. The field is written before the signal, so a directly connected slot
// reads the new value, while fields set later in the same operation still hold their old ones.
QS_WRITER(const std::vector<VaultMount>&, vaults, setVaults)
QS_WRITER(const QString&, selectedVaultId, setSelectedVaultId)
QS_WRITER(const QString&, searchQuery, setSearchQuery)
QS_WRITER(const std::vector<CitationHit>&, hits, setHits)
QS_WRITER(const std::optional<QString>&, selectedHitId, setSelectedHitId)
QS_WRITER(double, searchLatencyMs, setSearchLatencyMs)
QS_WRITER(bool, isFailClosedBlocked, setIsFailClosedBlocked)
QS_WRITER(const std::optional<QString>&, failClosedMessage, setFailClosedMessage)
QS_WRITER(const CorpusStats&, corpusStats, setCorpusStats)
QS_WRITER(bool, mcpEnabled, setMcpEnabled)
QS_WRITER(bool, lanEnabled, setLanEnabled)
QS_WRITER(quint16, lanPort, setLanPort)
QS_WRITER(const QString&, lanPIN, setLanPIN)
QS_WRITER(const QString&, lanAccessURL, setLanAccessURL)
QS_WRITER(bool, isSidebarVisible, setIsSidebarVisible)
QS_WRITER(double, zoomFactor, setZoomFactor)
QS_WRITER(double, jumpLatencyMs, setJumpLatencyMs)
QS_WRITER(const QUuid&, jumpToken, setJumpToken)
QS_WRITER(double, residentMB, setResidentMB)
QS_WRITER(double, cpuPercent, setCpuPercent)
QS_WRITER(bool, isWindowActive, setIsWindowActive)
QS_WRITER(bool, isIndexing, setIsIndexing)
QS_WRITER(const std::optional<QString>&, toastMessage, setToastMessage)
QS_WRITER(const std::optional<VaultMount>&, undoVaultCandidate, setUndoVaultCandidate)
QS_WRITER(bool, showHowItWorks, setShowHowItWorks)
QS_WRITER(bool, showMCPSetup, setShowMCPSetup)
QS_WRITER(bool, showLANQRModal, setShowLANQRModal)
QS_WRITER(bool, showAboutSheet, setShowAboutSheet)
QS_WRITER(const std::optional<ForensicCertificateArtifacts>&, previewEvidenceArtifacts, setPreviewEvidenceArtifacts)
QS_WRITER(bool, showDiagnosticsSheet, setShowDiagnosticsSheet)

#undef QS_WRITER

void VaultViewModel::setLanguage(AppLanguage value)
{
    // Both sources of text switch before the signal, so a slot that rebuilds its labels gets them
    // in the new language. The choice is not written to the preferences here.
    language_ = value;
    L10n::setActiveLanguage(language_);
    QtTranslations::apply(language_);
    Q_EMIT languageChanged();
}

// ---- computed

std::optional<CitationHit> VaultViewModel::activeHit() const
{
    // A selection that is no longer among the hits falls back to the first one, so nullopt means
    // that there are no hits at all.
    if (hits_.empty()) return std::nullopt;
    if (selectedHitId_) {
        const std::string id = selectedHitId_->toStdString();
        for (const CitationHit& hit : hits_)
            if (hit.nodeId == id) return hit;
    }
    return hits_.front();
}

std::optional<ForensicJumpTarget> VaultViewModel::activeJumpTarget() const
{
    const auto hit = activeHit();
    if (!hit) return std::nullopt;
    ForensicJumpTarget target;
    target.filePath = qs(hit->filePath);
    if (const auto root = vaultRootOf(*hit)) target.vaultRoot = qs(root->string());
    target.pageNumber = hit->page;
    target.bbox = hit->bbox;
    target.lineBBoxes = hit->lineBBoxes;
    target.citationText = qs(hit->fullText);
    // selectCitation() and stepCitation() draw a new token each time, so choosing the same clause
    // twice still gives a target that differs from the last.
    target.jumpToken = jumpToken_;
    return target;
}

std::optional<std::filesystem::path> VaultViewModel::vaultRootOf(const CitationHit& hit) const
{
    const auto vault = std::find_if(vaults_.begin(), vaults_.end(),
                                    [&](const VaultMount& mount) { return mount.id == hit.vaultId; });
    // A hit can outlive its vault's entry in the list for a moment after an unlink, until the next
    // answer replaces the hits.
    if (vault == vaults_.end() || vault->rootPath.empty()) return std::nullopt;
    return std::filesystem::path(vault->rootPath);
}

int VaultViewModel::readingSavingsPercent() const
{
    // Without vaults there is nothing to save, hence 0. With vaults but no hit to measure, a fixed
    // 99 is shown. Otherwise the hit compares itself with the word total last counted, which
    // covers the vault filter of that count.
    if (vaults_.empty()) return 0;
    const auto hit = activeHit();
    if (!hit) return 99;
    return static_cast<int>(hit->readingSavingsPercent(corpusStats_.totalWords));
}

std::vector<VaultMount> VaultViewModel::unreachableVaults() const
{
    std::vector<VaultMount> result;
    for (const VaultMount& vault : vaults_)
        if (!vault.isReachable) result.push_back(vault);
    return result;
}

// ---- preferences, window, metrics, toasts

void VaultViewModel::setUIScale(double x)
{
    // The clamped scale, not x, is what gets signalled and saved, so a restart restores exactly
    // what was shown.
    uiScale_ = QuillstoneTypography::clampedScale(x);
    Q_EMIT uiScaleChanged();
    if (syncAppStorageScale_) preferences_.setUIScale(uiScale_);
}

void VaultViewModel::stepUIScale(int direction) { setUIScale(QuillstoneTypography::steppedScale(uiScale_, direction)); }

void VaultViewModel::resetUIScale() { setUIScale(1.0); }

void VaultViewModel::setAppearanceMode(QuillstoneAppearanceMode mode)
{
    appearanceMode_ = mode;
    Q_EMIT appearanceModeChanged();
    if (syncAppStorageScale_) preferences_.setAppearanceMode(mode);
}

const QuillstonePalette& VaultViewModel::palette() const { return QuillstonePalette::forMode(appearanceMode_); }

void VaultViewModel::setCustomFirmName(const QString& name)
{
    customFirmName_ = name;
    Q_EMIT customFirmNameChanged();
    if (syncAppStorageScale_) preferences_.setCustomFirmName(name);
}

void VaultViewModel::setWindowActive(bool active)
{
    // Written first, because restartMetricsSampling() reads isWindowActive_ to decide whether the
    // timer may run. When the window goes inactive during a job, the last CPU figure stays on
    // display, as no further sample is taken.
    setIsWindowActive(active);
    if (active) {
        restartMetricsSampling();
        return;
    }
    metricsTimer_.stop();
    if (!isIndexing_) setCpuPercent(0);
}

void VaultViewModel::restartMetricsSampling()
{
    metricsTimer_.stop();
    // Read once even when the timer will not start, so the memory figure is current on activation
    // and in a window that stays inactive.
    setResidentMB(ProcessMetricsSampler::residentMB());
    if (isWindowActive_ && !quitting_)
        metricsTimer_.start(seams_.metricsInterval);
    else
        setCpuPercent(0);
}

void VaultViewModel::sampleProcessMetrics()
{
    // setIsWindowActive() on its own does not stop the timer, so a tick can still find the window
    // inactive.
    if (!isWindowActive_) {
        setCpuPercent(0);
        return;
    }
    setResidentMB(ProcessMetricsSampler::residentMB());
    // The sampler measures from its previous sample, so the first tick after a pause averages over
    // the whole pause: 30 CPU seconds used in 60 seconds show as 50 percent.
    setCpuPercent(metrics_.cpuPercentSinceLastSample(isIndexing_));
}

double VaultViewModel::cpuPercentFor(double cpuDeltaSeconds, double wallSeconds, bool indexing)
{
    return ProcessMetricsSampler::cpuPercentFor(cpuDeltaSeconds, wallSeconds, indexing);
}

void VaultViewModel::showToast(const QString& message, bool allowUndo)
{
    // Restarting the timer gives a new message its full time, even when it replaces one about to
    // go. With allowUndo the candidate set by unlinkVault() is kept; any other toast withdraws an
    // undo offer that was still open.
    undoTimer_.stop();
    setToastMessage(message);
    if (!allowUndo) setUndoVaultCandidate(std::nullopt);
    undoTimer_.start(seams_.toastInterval);
}

// ---- vaults, indexing, search

std::optional<QString> VaultViewModel::filterForSelectedVault() const
{
    // "all" is a reserved value, not a vault id; unlinkVault() writes it when the selected vault
    // goes.
    if (selectedVaultId_ == QLatin1String("all")) return std::nullopt;
    return selectedVaultId_;
}

void VaultViewModel::refreshFromIndex()
{
    // The list changes at once but the hits only when the search answers, so in between hits_ can
    // name a vault that is no longer listed.
    setVaults(index_->listVaults());
    // The index changed: the figures are counted again, with the search's
    // answer on its thread.
    countedFilter_.reset();
    executeSearch();
}

SearchRunner::Request VaultViewModel::searchRequest(bool countCorpus) const
{
    // The query exactly as typed: the index applies its guard and chooses
    // between ranked search and the browse listing.
    return {searchQuery_.toStdString(), toStd(filterForSelectedVault()), searchLimit, countCorpus};
}

void VaultViewModel::executeSearch()
{
    // Only this model changes the index, and it refreshes after every
    // change, so figures counted for the same vault filter still hold.
    const bool counted = countedFilter_ && *countedFilter_ == toStd(filterForSelectedVault());
    // countedFilter_ has two levels: unset means that no valid figures are held, while a set but
    // empty filter means that they cover every vault. It is written only when an answer is shown,
    // so a counting request overtaken by a newer one leaves it as it was and the next request asks
    // for the figures again.
    searches_.request(index_, searchRequest(!counted));
}

void VaultViewModel::showSearchAnswer(const SearchRunner::Answer& answer)
{
    const SearchOutcome& outcome = answer.outcome;
    // Absent figures mean that the ones on display still hold, so they stay untouched.
    if (answer.stats) {
        setCorpusStats(*answer.stats);
        countedFilter_ = answer.vaultFilter;
    }
    setSearchLatencyMs(outcome.latencyMs);
    setIsFailClosedBlocked(outcome.isFailClosedBlocked);
    setFailClosedMessage(outcome.blockReason ? std::optional<QString>(qs(*outcome.blockReason)) : std::nullopt);
    setHits(outcome.hits);
    // The selection survives an empty result, so the same clause is still selected if a later
    // query brings it back.
    if (hits_.empty()) return;
    // A selected clause that is still among the hits keeps its token, so refining a query does not
    // cause a new jump. Otherwise the first hit is selected and a new token sent.
    if (selectedHitId_) {
        const std::string id = selectedHitId_->toStdString();
        for (const CitationHit& hit : hits_)
            if (hit.nodeId == id) return;
    }
    setSelectedHitId(qs(hits_.front().nodeId));
    setJumpToken(QUuid::createUuid());
}

void VaultViewModel::selectCitation(const CitationHit& hit)
{
    // The id goes before the token, so a slot that reacts to the new token already finds this hit
    // active.
    setSelectedHitId(qs(hit.nodeId));
    setJumpToken(QUuid::createUuid());
}

void VaultViewModel::stepCitation(int delta)
{
    if (hits_.empty()) return;
    // Signed, because position + delta may be negative. With 5 hits, going back one from position
    // 0 gives -1 % 5 + 5, which is 4, the last hit; 7 forward from there gives 11 % 5, position 1.
    const auto count = static_cast<long long>(hits_.size());
    // Without a selection, or with one that is not among the hits, stepping starts from the first
    // hit, the one activeHit() shows in that case.
    long long position = 0;
    if (selectedHitId_) {
        const std::string id = selectedHitId_->toStdString();
        for (long long i = 0; i < count; ++i)
            if (hits_[static_cast<std::size_t>(i)].nodeId == id) {
                position = i;
                break;
            }
    }
    // Euclidean remainder: -1 from the first hit reaches the last.
    const long long next = ((position + delta) % count + count) % count;
    setSelectedHitId(qs(hits_[static_cast<std::size_t>(next)].nodeId));
    setJumpToken(QUuid::createUuid());
}

void VaultViewModel::cycleZoom()
{
    // Goes round 1.0, 1.15, 0.88 and back to 1.0. The tolerance lets a nearby factor count as a
    // step: 1.18 is taken for 1.15 and leads to 0.88, while 1.08 matches neither and returns to
    // 1.0.
    double next = 1.0;
    if (std::abs(zoomFactor_ - 1.0) < 0.05)
        next = 1.15;
    else if (std::abs(zoomFactor_ - 1.15) < 0.05)
        next = 0.88;
    setZoomFactor(next);
}

void VaultViewModel::promptMountMasterFolder()
{
    const QString title = tr2("Vincular Carpeta Madre (Solo lectura)", "Mount Master Folder (Read-Only)");
    const QString accept = tr2("Vincular en Solo Lectura", "Mount Read-Only");
    const std::optional<QString> chosen = seams_.chooseFolder(title, accept);
    // No path, or an empty one, mounts nothing. No vault id is passed, so the folder gets the
    // identifier derived from its path.
    if (chosen && !chosen->isEmpty()) mountFolderURL(*chosen, std::nullopt);
}

void VaultViewModel::mountFolderURL(const QString& folderPath, const std::optional<QString>& displayName,
                                    const std::optional<QString>& vaultId)
{
    const fs::path folder = pathFromQString(folderPath);
    // Callers that remount a known vault pass its id, so that it keeps its identity even if the
    // folder now has another path.
    const std::optional<std::string> id = toStd(vaultId);
    const std::string expectedId =
        id ? *id : HybridTreeIndex::vaultIdentifierForFolderPath(FolderIndexer::folderPathText(folder));
    // Taken before the job starts, because indexFailureMessage() compares it with the vault's
    // lastIndexedAt to tell new rows from old ones.
    const auto startedAt = std::chrono::system_clock::now();
    jobs_.mountFolder(index_, folder, id, toStd(displayName), ocrEngine_, thermalProfile_,
                      [this, expectedId, startedAt](const IndexJobRunner::Result& result) {
                          // Runs after a failure too, and before the toast: a job can fail after
                          // it has replaced the rows, and indexFailureMessage() looks for
                          // expectedId in the refreshed vaults_.
                          refreshFromIndex();
                          if (result.succeeded && result.unreadScannedPages > 0)
                              showToast(qs(UnreadScansNotice::text(result.unreadScannedPages, L10n::activeLanguage())) +
                                            refusedPagesNote(result.refusedPageCount),
                                        false);
                          else if (result.succeeded)
                              showToast(tr2("Carpeta vinculada en modo Solo Lectura (archivos originales intactos).",
                                            "Folder mounted in Read-Only mode (original files untouched).") +
                                            refusedPagesNote(result.refusedPageCount),
                                        false);
                          else
                              showToast(indexFailureMessage(vaults_, expectedId, startedAt, result.error), false);
                      });
}

void VaultViewModel::mountSampleLegalVault() { installSampleCorpus(true); }

void VaultViewModel::installSampleCorpus(bool userInitiated)
{
    // The launch regeneration, a click and a second click would otherwise
    // rewrite the sample PDFs while another install indexes them: a click
    // meanwhile only asks the running install to say when it is done.
    if (jobs_.isSampleInstallRunning()) {
        // A silent install can become an announced one, but never the reverse: a launch refresh
        // that arrives during a clicked install leaves the flag as it is.
        if (userInitiated) sampleInstallAnnounces_ = true;
        return;
    }
    sampleInstallAnnounces_ = userInitiated;
    const fs::path folder = VaultCrypto::defaultSupportDirectory() / sampleFolderName;
    const std::string name = L10n::s("Contratos Infraestructura 2026", "2026 Infrastructure Contracts");
    const auto startedAt = std::chrono::system_clock::now();
    jobs_.installSampleCorpus(index_, folder, sampleVaultId, name, thermalProfile_,
                              [this, startedAt](const IndexJobRunner::Result& result) {
                                  // Read when the job ends, not when it starts, since a click
                                  // during the install may have set the flag in the meantime.
                                  const bool announce = sampleInstallAnnounces_;
                                  if (result.succeeded) {
                                      // Recorded only after success, so an install that failed is
                                      // tried again at the next launch as long as the sample vault
                                      // is still listed.
                                      preferences_.setSampleCorpusVersion(SampleLegalCorpusGenerator::corpusVersion);
                                      refreshFromIndex();
                                      if (announce)
                                          showToast(tr2("Expedientes muestra montados en modo Solo Lectura.",
                                                        "Sample contracts mounted in Read-Only mode."),
                                                    false);
                                  } else if (result.generationFailed) {
                                      // The index was not touched in this case, so there is
                                      // nothing to refresh.
                                      if (announce) showToast(qs(result.error), false);
                                  } else {
                                      refreshFromIndex();
                                      if (announce)
                                          showToast(indexFailureMessage(vaults_, sampleVaultId, startedAt,
                                                                        result.error),
                                                    false);
                                  }
                                  sampleInstallAnnounces_ = false;
                              });
}

void VaultViewModel::refreshSampleVaultIfOutdated()
{
    if (!syncAppStorageScale_) return;
    const bool mounted = std::any_of(vaults_.begin(), vaults_.end(),
                                     [](const VaultMount& vault) { return vault.id == sampleVaultId; });
    // A user who never mounted the sample contracts, or has unlinked them, does not get them back
    // at launch.
    if (!mounted) return;
    const auto version = preferences_.sampleCorpusVersion();
    // A version that was never recorded counts as outdated, just like a different one.
    if (version && version->toStdString() == SampleLegalCorpusGenerator::corpusVersion) return;
    installSampleCorpus(false);
}

void VaultViewModel::unlinkVault(const VaultMount& vault)
{
    // Copied before anything else. `vault` may refer to an element of vaults_, which
    // refreshFromIndex() replaces, so it must not be read after that call. The copy remains as an
    // undo offer only if the final toast allows undo.
    setUndoVaultCandidate(vault);
    std::optional<std::string> failure;
    try {
        index_->removeVault(vault.id);
    } catch (const std::exception& error) {
        failure = ErrorText::of(error);
    }
    // Asked of the index, not of vaults_: a removal that threw while saving may still have taken
    // the vault out of memory, and the two cases get different messages.
    const std::vector<VaultMount> listed = index_->listVaults();
    const bool stillListed = std::any_of(listed.begin(), listed.end(),
                                         [&](const VaultMount& entry) { return entry.id == vault.id; });
    // Comes before the refresh, so the new search is not filtered by a vault that is gone.
    if (!stillListed && selectedVaultId_.toStdString() == vault.id) setSelectedVaultId(QStringLiteral("all"));
    refreshFromIndex();
    if (!failure) {
        showToast(tr2("Bóveda desvinculada de la vista (archivos originales 100% intactos).",
                      "Vault unlinked from view (original files 100% untouched)."),
                  true);
        return;
    }
    // No undo: there is nothing sound to undo.
    if (stillListed)
        showToast(tr2("No se pudo desvincular la bóveda: " + *failure, "The vault could not be unlinked: " + *failure),
                  false);
    else
        showToast(tr2("La bóveda se quitó de la vista, pero el cambio no se pudo guardar (" + *failure +
                          "): volverá a aparecer al abrir la aplicación.",
                      "The vault was removed from view, but the change could not be saved (" + *failure +
                          "): it will be back the next time the application opens."),
                  false);
}

void VaultViewModel::undoLastUnlink()
{
    if (!undoVaultCandidate_) return;
    // A copy, since the next line clears the original. Withdrawing the offer before the mount
    // begins means that a second click finds nothing left to undo.
    const VaultMount candidate = *undoVaultCandidate_;
    setUndoVaultCandidate(std::nullopt);
    undoTimer_.stop();
    setToastMessage(std::nullopt);
    // Undo is a fresh indexing job under the old id and name, not a return of the removed rows, so
    // it needs the folder to be there and ends with the usual mount toast.
    if (existsOnDisk(candidate.rootPath)) {
        mountFolderURL(QFile::decodeName(QByteArray::fromStdString(candidate.rootPath)), qs(candidate.displayName),
                       qs(candidate.id));
        return;
    }
    showToast(tr2("La carpeta de «" + candidate.displayName + "» ya no existe; no se puede volver a vincular.",
                  "The folder of “" + candidate.displayName + "” no longer exists, so it cannot be mounted again."),
              false);
}

void VaultViewModel::reconnectUnreachableVault(const VaultMount& vault)
{
    if (vault.bookmarkBase64) {
        // A single invalid character rejects the whole bookmark; the default decoding would skip
        // it and yield other bytes.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*vault.bookmarkBase64),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            const std::vector<std::uint8_t> bytes(decoded.decoded.begin(), decoded.decoded.end());
            if (const auto resolved = HybridTreeIndex::resolveReadOnlyBookmark(bytes)) {
                // A bookmark that resolves to a folder no longer there is treated like a missing
                // one and falls through to the chooser.
                if (existsOnDisk(resolved->url.string())) {
                    mountFolderURL(QFile::decodeName(QByteArray::fromStdString(resolved->url.string())),
                                   qs(vault.displayName), qs(vault.id));
                    return;
                }
            }
        }
    }
    // Reached when any step above fails. The folder picked here is mounted as a vault with its own
    // path-derived id, not under the id of the unreachable one.
    promptMountMasterFolder();
}

void VaultViewModel::setThermalProfile(ThermalProfile profile)
{
    // Counts for jobs started from now on; one already running keeps the profile it was given.
    thermalProfile_ = profile;
    Q_EMIT thermalProfileChanged();
    if (profile == ThermalProfile::coldAir)
        showToast(tr2("Modo Silencioso activo: lectura óptica eficiente sin calentar tu equipo.",
                      "Silent mode active: efficient optical reading without heating your computer."),
                  false);
    else
        showToast(tr2("Modo Máxima Velocidad activo: procesamiento acelerado en tu equipo.",
                      "Max Speed mode active: accelerated processing on your computer."),
                  false);
}

// ---- office portal, clipboard, evidence, diagnostics

void VaultViewModel::toggleLANPortal(bool enabled)
{
    if (!enabled) {
        lanServer_->stop();
        setLanEnabled(false);
        showToast(tr2("Red de Oficina desconectada.", "Office Wi-Fi disconnected."), false);
        return;
    }
    // A firm name made only of spaces counts as empty. The name is read when the portal starts,
    // and setCustomFirmName() does not pass a later change on to the server.
    std::string seal = customFirmName_.trimmed().toStdString();
    if (seal.empty()) seal = kDefaultSealTitle;
    try {
        lanServer_->start(seams_.portalPort, index_, seal, true);
    } catch (const std::exception& error) {
        setLanEnabled(false);
        showToast(qs(ErrorText::of(error)), false);
        return;
    }
    // start() can return without throwing and still leave no portal running, so the state shown is
    // read back from the server, not assumed.
    const bool running = lanServer_->isRunning();
    const quint16 port = lanServer_->activePort();
    setLanEnabled(running);
    setLanPort(port);
    setLanPIN(qs(lanServer_->pinCode()));
    // Builds on lanPort_, so it has to follow setLanPort().
    setLanAccessURL(qs(LANPortalServer::localAccessURL(lanPort_)));
    if (running) {
        const std::string a = lanAccessURL_.toStdString();
        const std::string p = lanPIN_.toStdString();
        showToast(tr2("Red de Oficina activa en " + a + " (PIN " + p + ").",
                      "Office Wi-Fi active at " + a + " (PIN " + p + ")."),
                  false);
        return;
    }
    // The listener failed after it was made (port taken) or never became ready.
    const std::string wanted = std::to_string(seams_.portalPort ? seams_.portalPort : port);
    // When the seams set no port (0), the message names the one the server reports.
    showToast(tr2("La Red de Oficina no pudo abrirse en el puerto " + wanted + " (¿lo usa otra aplicación?).",
                  "Office Wi-Fi could not start on port " + wanted + " (is another application using it?)."),
              false);
}

void VaultViewModel::openOfficeQRModal()
{
    if (!lanEnabled_) toggleLANPortal(true);
    // Worked out again even if the portal was already running, because the computer's network
    // address may have changed since it started.
    setLanAccessURL(qs(LANPortalServer::localAccessURL(lanPort_)));
    setShowLANQRModal(true);
}

void VaultViewModel::copyOfficeURL()
{
    seams_.clipboard(lanAccessURL_, false);
    showToast(tr2("Dirección local copiada al portapapeles.", "Local address copied to clipboard."), false);
}

QString VaultViewModel::teamInvitationText() const
{
    const std::string a = lanAccessURL_.toStdString();
    const std::string p = lanPIN_.toStdString();
    return tr2("Consulta los expedientes del despacho desde el Wi-Fi de la oficina (solo lectura, sin subir "
               "archivos a internet):\nEnlace: " +
                   a + "\nPIN de acceso: " + p,
               "Browse the firm's files over office Wi-Fi (read-only, files never leave our network):\nLink: " + a +
                   "\nAccess PIN: " + p);
}

void VaultViewModel::copyTeamInvitation()
{
    // The flag is true for the texts that contain the PIN, this one and the one in copyLanPIN(),
    // and false for the address and the citation.
    seams_.clipboard(teamInvitationText(), true);
    showToast(tr2("Invitación para tu equipo copiada (enlace + PIN).", "Team invitation copied (link + PIN)."), false);
}

void VaultViewModel::observePINLockout()
{
    // Told on a portal worker thread: the toast is shown on the main thread,
    // and only while this model still exists.
    QPointer<VaultViewModel> self(this);
    lanServer_->setPINLockoutObserver([self](const LANPortalServer::PINLockout&) {
        // The worker thread only carries `self` along and does not look inside. Posting to the
        // application object, not to the model, keeps the call valid if the model goes first; the
        // check then happens on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->showPINLockoutNotice();
            },
            Qt::QueuedConnection);
    });
}

void VaultViewModel::showPINLockoutNotice()
{
    // A late event after a new PIN ended the lockout says nothing.
    if (!lanServer_->isPINLockedOut()) return;
    showToast(tr2("Demasiados PIN incorrectos en la Red de Oficina: los nuevos accesos esperan unos minutos y "
                  "las sesiones abiertas siguen. Regenera el PIN para abrirla ya.",
                  "Too many wrong PINs were tried on the Office Wi-Fi portal: new logins wait a few minutes and "
                  "open sessions carry on. Regenerate the PIN to open it now."),
              false);
}

void VaultViewModel::regenerateLanPIN()
{
    // An invitation copied earlier still carries the old PIN.
    setLanPIN(qs(lanServer_->regeneratePIN()));
    const std::string p = lanPIN_.toStdString();
    showToast(tr2("Nuevo PIN de oficina generado: " + p, "New office PIN generated: " + p), false);
}

void VaultViewModel::copyLanPIN()
{
    seams_.clipboard(lanPIN_, true);
    const std::string p = lanPIN_.toStdString();
    showToast(tr2("PIN " + p + " copiado al portapapeles.", "PIN " + p + " copied to clipboard."), false);
}

std::optional<QString> VaultViewModel::activeNodeMCPJSONText() const
{
    const auto hit = activeHit();
    if (!hit) return std::nullopt;
    try {
        // A hit that cannot be written as JSON counts as nothing to copy, so
        // copyActiveNodeMCPJSON() leaves the clipboard as it was and shows no toast.
        return qs(JsonText::pretty(hit->mcpJSONObject()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void VaultViewModel::copyActiveNodeMCPJSON()
{
    const auto text = activeNodeMCPJSONText();
    if (!text) return;
    seams_.clipboard(*text, false);
    showToast(tr2("Cita exacta copiada al portapapeles.", "Exact citation copied to clipboard."), false);
}

void VaultViewModel::openEvidenceExporter()
{
    const auto hit = activeHit();
    if (!hit) return;
    try {
        // The vault root may be absent, when the hit's vault is no longer listed. If generation
        // throws, the artifacts set earlier stay in place and only the toast reports it.
        setPreviewEvidenceArtifacts(ForensicExporter::generateArtifacts(
            *hit, std::optional<std::string>(customFirmName_.toStdString()), std::chrono::system_clock::now(),
            vaultRootOf(*hit)));
    } catch (const std::exception& error) {
        showToast(qs(ErrorText::of(error)), false);
    }
}

std::int64_t VaultViewModel::parseBuildNumber(const QString& text)
{
    return AnonymousDiagnostics::parseBuildNumber(text);
}

SystemDiagnostics VaultViewModel::generateAnonymousDiagnostics() const
{
    // Only two counts are handed over from the model, no vault name or path.
    return AnonymousDiagnostics::collect(static_cast<std::int64_t>(vaults_.size()),
                                         static_cast<std::int64_t>(unreachableVaults().size()));
}

// ---- open-citation listener

void VaultViewModel::observeCitationRequests() { citations_.listen(); }

void VaultViewModel::handleCitationNotification(const QDBusMessage& message)
{
    // Takes the same way as a signal from the bus, including its checks, the coalescing and the
    // delay before openCitation() runs.
    citations_.handleNotification(message);
}

void VaultViewModel::openCitation(const QString& doc, std::int64_t page)
{
    const std::string name = doc.toStdString();
    // The listener's limits are repeated here, so this method does not depend on having been
    // reached through it.
    if (name.empty() || name.size() > OpenCitationListener::maxDocBytes || page < 1) return;
    // With totalPages at 10, page 11 lies beyond the document; a total of 0 sets no limit.
    auto beyondDocument = [page](const CitationHit& hit) { return hit.totalPages >= 1 && page > hit.totalPages; };

    // The hits on display come first: a match there only moves the selection and keeps the list.
    // One hit of the named document is enough to refuse a page past its end, while hits on its
    // other pages are passed over.
    for (const CitationHit& hit : hits_) {
        if (hit.doc != name) continue;
        if (beyondDocument(hit)) return;
        if (hit.page == page) {
            // The request is newer than any search still running.
            searches_.supersede();
            selectCitation(hit);
            if (seams_.activate) seams_.activate();
            return;
        }
    }

    // Only clauses of the named document count (a hit of another document
    // on that page would show the wrong file as the cited one): its clause
    // on the requested page, else its first one.
    std::vector<CitationHit> found = index_->documentHits(name, page, 25);
    // When the document is unknown or too short, the hits, the selection and the window stay as
    // they were, and a search still running may yet deliver its answer.
    if (found.empty() || beyondDocument(found.front())) return;
    const QString chosenId = qs(found.front().nodeId);
    searches_.supersede();
    // The list now shows this document although searchQuery_ is unchanged; the next search puts
    // the query's own hits back. Hits go before the selection and the token last, so a slot that
    // follows the token finds the cited clause active.
    setHits(found);
    setSelectedHitId(chosenId);
    setJumpToken(QUuid::createUuid());
    if (seams_.activate) seams_.activate();
}

} // namespace quillstone
