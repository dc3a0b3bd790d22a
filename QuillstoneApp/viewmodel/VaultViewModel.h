#pragma once

#include "theme/QuillstoneAppearanceMode.h"
#include "viewer/ForensicJumpTarget.h"
#include "viewmodel/IndexJobRunner.h"
#include "viewmodel/OpenCitationListener.h"
#include "viewmodel/ProcessMetricsSampler.h"
#include "viewmodel/SearchRunner.h"
#include "viewmodel/StoredPreferences.h"

#include "index/AppLanguage.h"
#include "index/CitationHit.h"
#include "index/CorpusStats.h"
#include "index/ThermalProfile.h"
#include "index/VaultMount.h"
#include "platform/AppIdentity.h"
#include "reading/ForensicCertificateArtifacts.h"
#include "sharing/SystemDiagnostics.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QDBusMessage;

namespace quillstone {

class HybridTreeIndex;
class LANPortalServer;
class OCRProvider;
class VaultKeychainStorage;
struct QuillstonePalette;

// The whole state of the desktop application and its operations, for the
// widgets to show and call. Lives on the main thread; every property has a
// change signal that fires on every write, also of an equal value. Long core
// work (indexing, writing the sample PDFs) runs on the model's own thread
// pool and comes back to the main thread before it touches the model; so do
// the searches after start-up, of which only the latest is shown.
//
// The program's order: SessionBus::exportAddressIfMissing() before the
// QApplication exists (Qt and libsecret then find the session bus); one
// model created with (nullptr, true), a StartupError (or any exception) shown
// in a message box and exit status 1; the window hands its bring-forward
// step to setActivationHook and reports activity with setWindowActive; at
// quit prepareForQuit(), then the window, then the model.
class VaultViewModel : public QObject {
    Q_OBJECT

    Q_PROPERTY(std::vector<quillstone::VaultMount> vaults READ vaults WRITE setVaults NOTIFY vaultsChanged)
    Q_PROPERTY(QString selectedVaultId READ selectedVaultId WRITE setSelectedVaultId NOTIFY selectedVaultIdChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(std::vector<quillstone::CitationHit> hits READ hits WRITE setHits NOTIFY hitsChanged)
    Q_PROPERTY(std::optional<QString> selectedHitId READ selectedHitId WRITE setSelectedHitId NOTIFY selectedHitIdChanged)
    Q_PROPERTY(double searchLatencyMs READ searchLatencyMs WRITE setSearchLatencyMs NOTIFY searchLatencyMsChanged)
    Q_PROPERTY(bool isFailClosedBlocked READ isFailClosedBlocked WRITE setIsFailClosedBlocked NOTIFY isFailClosedBlockedChanged)
    Q_PROPERTY(std::optional<QString> failClosedMessage READ failClosedMessage WRITE setFailClosedMessage NOTIFY failClosedMessageChanged)
    Q_PROPERTY(quillstone::CorpusStats corpusStats READ corpusStats WRITE setCorpusStats NOTIFY corpusStatsChanged)
    Q_PROPERTY(quillstone::ThermalProfile thermalProfile READ thermalProfile NOTIFY thermalProfileChanged)
    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY mcpEnabledChanged)
    Q_PROPERTY(bool lanEnabled READ lanEnabled WRITE setLanEnabled NOTIFY lanEnabledChanged)
    Q_PROPERTY(quint16 lanPort READ lanPort WRITE setLanPort NOTIFY lanPortChanged)
    Q_PROPERTY(QString lanPIN READ lanPIN WRITE setLanPIN NOTIFY lanPINChanged)
    Q_PROPERTY(QString lanAccessURL READ lanAccessURL WRITE setLanAccessURL NOTIFY lanAccessURLChanged)
    Q_PROPERTY(quillstone::QuillstoneAppearanceMode appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(QString customFirmName READ customFirmName WRITE setCustomFirmName NOTIFY customFirmNameChanged)
    Q_PROPERTY(bool isSidebarVisible READ isSidebarVisible WRITE setIsSidebarVisible NOTIFY isSidebarVisibleChanged)
    Q_PROPERTY(quillstone::AppLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(double uiScale READ uiScale WRITE setUIScale NOTIFY uiScaleChanged)
    Q_PROPERTY(double zoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)
    Q_PROPERTY(double jumpLatencyMs READ jumpLatencyMs WRITE setJumpLatencyMs NOTIFY jumpLatencyMsChanged)
    Q_PROPERTY(QUuid jumpToken READ jumpToken WRITE setJumpToken NOTIFY jumpTokenChanged)
    Q_PROPERTY(double residentMB READ residentMB WRITE setResidentMB NOTIFY residentMBChanged)
    Q_PROPERTY(double cpuPercent READ cpuPercent WRITE setCpuPercent NOTIFY cpuPercentChanged)
    Q_PROPERTY(bool isWindowActive READ isWindowActive WRITE setIsWindowActive NOTIFY isWindowActiveChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing WRITE setIsIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(std::optional<QString> toastMessage READ toastMessage WRITE setToastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(std::optional<quillstone::VaultMount> undoVaultCandidate READ undoVaultCandidate WRITE setUndoVaultCandidate NOTIFY undoVaultCandidateChanged)
    Q_PROPERTY(bool showHowItWorks READ showHowItWorks WRITE setShowHowItWorks NOTIFY showHowItWorksChanged)
    Q_PROPERTY(bool showMCPSetup READ showMCPSetup WRITE setShowMCPSetup NOTIFY showMCPSetupChanged)
    Q_PROPERTY(bool showLANQRModal READ showLANQRModal WRITE setShowLANQRModal NOTIFY showLANQRModalChanged)
    Q_PROPERTY(bool showAboutSheet READ showAboutSheet WRITE setShowAboutSheet NOTIFY showAboutSheetChanged)
    Q_PROPERTY(std::optional<quillstone::ForensicCertificateArtifacts> previewEvidenceArtifacts READ previewEvidenceArtifacts WRITE setPreviewEvidenceArtifacts NOTIFY previewEvidenceArtifactsChanged)
    Q_PROPERTY(bool showDiagnosticsSheet READ showDiagnosticsSheet WRITE setShowDiagnosticsSheet NOTIFY showDiagnosticsSheetChanged)

public:
    // The model cannot run: not even an index in memory could be made.
    // main shows what() in a message box and exits with status 1.
    class StartupError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Replaceable pieces for tests; every default is the real behaviour.
    struct Seams {
        // Asks for a folder (title, accept button); nothing on cancel.
        // Default: a modal directory dialog.
        std::function<std::optional<QString>(const QString& title, const QString& acceptLabel)> chooseFolder;
        std::chrono::milliseconds toastInterval{5000};
        std::chrono::milliseconds metricsInterval{2000};
        // The preferences file (INI). Empty: the user's default file.
        QString settingsFile;
        // Port the office portal listens on (0: any free port).
        quint16 portalPort = 3080;
        // Puts text on the clipboard; `secret` asks clipboard managers not to
        // keep it. Default: the system clipboard.
        std::function<void(const QString& text, bool secret)> clipboard;
        // Brings the main window forward. The window sets it after it exists
        // (setActivationHook); nothing by default.
        std::function<void()> activate;
        // The keychain of the master secret. Default: the Secret Service
        // store of the service "com.glimmerfen.quillstone.vault".
        std::shared_ptr<VaultKeychainStorage> keychain;
        // Runs on the search thread before each search after start-up, with
        // the query. Tests hold a search here; nothing by default.
        std::function<void(const std::string& query)> beforeSearch;
    };

    static constexpr const char* keychainService = AppIdentity::keychainService;
    static constexpr const char* sampleVaultId = "vault_sample_b2b";
    static constexpr const char* sampleFolderName = "SampleCorpusReadOnly";
    static constexpr const char* storeFileName = AppIdentity::storeFileName;
    static constexpr const char* uiScaleKey = StoredPreferences::uiScaleKey;
    static constexpr const char* appearanceModeKey = StoredPreferences::appearanceModeKey;
    static constexpr const char* customFirmNameKey = StoredPreferences::customFirmNameKey;
    static constexpr const char* sampleCorpusVersionKey = StoredPreferences::sampleCorpusVersionKey;
    static constexpr int searchLimit = 25;

    // With an index given, it is used as it is and no store is opened.
    // Otherwise opens "vault.idx.enc" in the support folder (in memory only,
    // with a toast saying why, when the keychain or the store cannot be
    // used). Throws StartupError when no index can be made at all.
    VaultViewModel(std::shared_ptr<HybridTreeIndex> index, bool syncAppStorageScale, QObject* parent = nullptr);
    VaultViewModel(std::shared_ptr<HybridTreeIndex> index, bool syncAppStorageScale, Seams seams,
                   QObject* parent = nullptr);
    ~VaultViewModel() override;

    // ---- published state

    const std::vector<VaultMount>& vaults() const { return vaults_; }
    void setVaults(const std::vector<VaultMount>& value);
    const QString& selectedVaultId() const { return selectedVaultId_; }
    void setSelectedVaultId(const QString& value);
    const QString& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& value);
    const std::vector<CitationHit>& hits() const { return hits_; }
    void setHits(const std::vector<CitationHit>& value);
    const std::optional<QString>& selectedHitId() const { return selectedHitId_; }
    void setSelectedHitId(const std::optional<QString>& value);
    double searchLatencyMs() const { return searchLatencyMs_; }
    void setSearchLatencyMs(double value);
    bool isFailClosedBlocked() const { return isFailClosedBlocked_; }
    void setIsFailClosedBlocked(bool value);
    const std::optional<QString>& failClosedMessage() const { return failClosedMessage_; }
    void setFailClosedMessage(const std::optional<QString>& value);
    const CorpusStats& corpusStats() const { return corpusStats_; }
    void setCorpusStats(const CorpusStats& value);
    ThermalProfile thermalProfile() const { return thermalProfile_; }
    bool mcpEnabled() const { return mcpEnabled_; }
    void setMcpEnabled(bool value);
    bool lanEnabled() const { return lanEnabled_; }
    void setLanEnabled(bool value);
    quint16 lanPort() const { return lanPort_; }
    void setLanPort(quint16 value);
    const QString& lanPIN() const { return lanPIN_; }
    void setLanPIN(const QString& value);
    const QString& lanAccessURL() const { return lanAccessURL_; }
    void setLanAccessURL(const QString& value);
    QuillstoneAppearanceMode appearanceMode() const { return appearanceMode_; }
    const QString& customFirmName() const { return customFirmName_; }
    bool isSidebarVisible() const { return isSidebarVisible_; }
    void setIsSidebarVisible(bool value);
    AppLanguage language() const { return language_; }
    // Also makes it the process-wide interface language.
    void setLanguage(AppLanguage value);
    double uiScale() const { return uiScale_; }
    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double value);
    double jumpLatencyMs() const { return jumpLatencyMs_; }
    void setJumpLatencyMs(double value);
    const QUuid& jumpToken() const { return jumpToken_; }
    void setJumpToken(const QUuid& value);
    double residentMB() const { return residentMB_; }
    void setResidentMB(double value);
    double cpuPercent() const { return cpuPercent_; }
    void setCpuPercent(double value);
    bool isWindowActive() const { return isWindowActive_; }
    void setIsWindowActive(bool value);
    // True while any mount or sample install runs.
    bool isIndexing() const { return isIndexing_; }
    void setIsIndexing(bool value);
    const std::optional<QString>& toastMessage() const { return toastMessage_; }
    void setToastMessage(const std::optional<QString>& value);
    const std::optional<VaultMount>& undoVaultCandidate() const { return undoVaultCandidate_; }
    void setUndoVaultCandidate(const std::optional<VaultMount>& value);
    bool showHowItWorks() const { return showHowItWorks_; }
    void setShowHowItWorks(bool value);
    bool showMCPSetup() const { return showMCPSetup_; }
    void setShowMCPSetup(bool value);
    bool showLANQRModal() const { return showLANQRModal_; }
    void setShowLANQRModal(bool value);
    bool showAboutSheet() const { return showAboutSheet_; }
    void setShowAboutSheet(bool value);
    const std::optional<ForensicCertificateArtifacts>& previewEvidenceArtifacts() const
    {
        return previewEvidenceArtifacts_;
    }
    void setPreviewEvidenceArtifacts(const std::optional<ForensicCertificateArtifacts>& value);
    bool showDiagnosticsSheet() const { return showDiagnosticsSheet_; }
    void setShowDiagnosticsSheet(bool value);

    // ---- computed

    // The selected hit, else the first; none only without hits.
    std::optional<CitationHit> activeHit() const;
    // The folder of the vault holding the hit's file, when it is mounted.
    std::optional<std::filesystem::path> vaultRootOf(const CitationHit& hit) const;
    std::optional<ForensicJumpTarget> activeJumpTarget() const;
    int readingSavingsPercent() const;
    std::vector<VaultMount> unreachableVaults() const;

    // ---- services

    const std::shared_ptr<HybridTreeIndex>& index() const { return index_; }
    const std::shared_ptr<OCRProvider>& ocrEngine() const { return ocrEngine_; }
    LANPortalServer& lanServer() const { return *lanServer_; }
    // The one preferences store; the shell writes its two keys here too.
    QSettings& settings() const { return preferences_.settings(); }
    bool syncAppStorageScale() const { return syncAppStorageScale_; }
    // True when nothing of this run is saved (no keychain, or the store
    // could not be opened).
    bool isMemoryOnly() const { return memoryOnly_; }
    void setActivationHook(std::function<void()> hook);

    // ---- preferences, window, metrics, toasts

    void setUIScale(double x);
    void stepUIScale(int direction);
    void resetUIScale();
    void setAppearanceMode(QuillstoneAppearanceMode mode);
    // The palette of the current appearance mode.
    const QuillstonePalette& palette() const;
    void setCustomFirmName(const QString& name);
    void setWindowActive(bool active);
    void showToast(const QString& message, bool allowUndo);
    void restartMetricsSampling();
    void sampleProcessMetrics();
    // One metrics figure: CPU seconds used over wall seconds elapsed.
    static double cpuPercentFor(double cpuDeltaSeconds, double wallSeconds, bool indexing);

    // ---- vaults, indexing, search

    void refreshFromIndex();
    // Returns at once; the answer replaces the hits and figures when it
    // comes, unless a newer search or an opened citation came first.
    void executeSearch();
    // While a search asked for has not been answered yet.
    bool isSearching() const { return searches_.isBusy(); }
    void selectCitation(const CitationHit& hit);
    void stepCitation(int delta);
    void cycleZoom();
    void promptMountMasterFolder();
    // Returns at once; `vaultId` keeps an existing vault's identifier when
    // mounting its folder again (undo, reconnect).
    void mountFolderURL(const QString& folderPath, const std::optional<QString>& displayName,
                        const std::optional<QString>& vaultId = std::nullopt);
    void mountSampleLegalVault();
    // Returns at once; one install runs at a time.
    void installSampleCorpus(bool userInitiated);
    void refreshSampleVaultIfOutdated();
    void unlinkVault(const VaultMount& vault);
    void undoLastUnlink();
    void reconnectUnreachableVault(const VaultMount& vault);
    void setThermalProfile(ThermalProfile profile);

    // ---- office portal, citations, evidence, diagnostics

    void toggleLANPortal(bool enabled);
    void openOfficeQRModal();
    void copyOfficeURL();
    void copyTeamInvitation();
    void regenerateLanPIN();
    void copyLanPIN();
    void copyActiveNodeMCPJSON();
    void openEvidenceExporter();
    SystemDiagnostics generateAnonymousDiagnostics() const;
    // Subscribes to open-citation requests on the session bus (done at start).
    void observeCitationRequests();
    // Shows the hit a request names and brings the window forward; a request
    // that names nothing known changes nothing.
    void openCitation(const QString& doc, std::int64_t page);

    // The texts the copy operations put on the clipboard, in the language of
    // this moment.
    QString teamInvitationText() const;
    // The active hit's citation object as pretty JSON; none without a hit.
    std::optional<QString> activeNodeMCPJSONText() const;
    // "Does not read" (empty, not a decimal integer, out of range) gives 4.
    static std::int64_t parseBuildNumber(const QString& text);

    // Quit: releases OCR waiting on the viewer and waits for running index
    // work, so the index outlives it. Call once before the model goes.
    void prepareForQuit();

public Q_SLOTS:
    // The open-citation signal as it arrives from the bus.
    void handleCitationNotification(const QDBusMessage& message);

Q_SIGNALS:
    void vaultsChanged();
    void selectedVaultIdChanged();
    void searchQueryChanged();
    void hitsChanged();
    void selectedHitIdChanged();
    void searchLatencyMsChanged();
    void isFailClosedBlockedChanged();
    void failClosedMessageChanged();
    void corpusStatsChanged();
    void thermalProfileChanged();
    void mcpEnabledChanged();
    void lanEnabledChanged();
    void lanPortChanged();
    void lanPINChanged();
    void lanAccessURLChanged();
    void appearanceModeChanged();
    void customFirmNameChanged();
    void isSidebarVisibleChanged();
    void languageChanged();
    void uiScaleChanged();
    void zoomFactorChanged();
    void jumpLatencyMsChanged();
    void jumpTokenChanged();
    void residentMBChanged();
    void cpuPercentChanged();
    void isWindowActiveChanged();
    void isIndexingChanged();
    void toastMessageChanged();
    void undoVaultCandidateChanged();
    void showHowItWorksChanged();
    void showMCPSetupChanged();
    void showLANQRModalChanged();
    void showAboutSheetChanged();
    void previewEvidenceArtifactsChanged();
    void showDiagnosticsSheetChanged();

private:
    void openIndex(std::shared_ptr<HybridTreeIndex> index);
    // A toast when wrong PINs from all clients lock the portal's PIN.
    void observePINLockout();
    void showPINLockoutNotice();
    void restorePreferences();
    std::optional<QString> filterForSelectedVault() const;
    SearchRunner::Request searchRequest(bool countCorpus) const;
    void showSearchAnswer(const SearchRunner::Answer& answer);

    // published
    std::vector<VaultMount> vaults_;
    QString selectedVaultId_ = QStringLiteral("all");
    QString searchQuery_;
    std::vector<CitationHit> hits_;
    std::optional<QString> selectedHitId_;
    double searchLatencyMs_ = 0.4;
    bool isFailClosedBlocked_ = false;
    std::optional<QString> failClosedMessage_;
    CorpusStats corpusStats_;
    ThermalProfile thermalProfile_ = ThermalProfile::coldAir;
    bool mcpEnabled_ = true;
    bool lanEnabled_ = false;
    quint16 lanPort_ = 3080;
    QString lanPIN_;
    QString lanAccessURL_;
    QuillstoneAppearanceMode appearanceMode_ = QuillstoneAppearanceMode::editorialLight;
    QString customFirmName_;
    bool isSidebarVisible_ = true;
    AppLanguage language_ = AppLanguage::spanish;
    double uiScale_ = 1.0;
    double zoomFactor_ = 1.0;
    double jumpLatencyMs_ = 0;
    QUuid jumpToken_ = QUuid::createUuid();
    double residentMB_ = 0;
    double cpuPercent_ = 0;
    bool isWindowActive_ = true;
    bool isIndexing_ = false;
    std::optional<QString> toastMessage_;
    std::optional<VaultMount> undoVaultCandidate_;
    bool showHowItWorks_ = false;
    bool showMCPSetup_ = false;
    bool showLANQRModal_ = false;
    bool showAboutSheet_ = false;
    std::optional<ForensicCertificateArtifacts> previewEvidenceArtifacts_;
    bool showDiagnosticsSheet_ = false;

    // plain
    Seams seams_;
    bool syncAppStorageScale_;
    bool memoryOnly_ = false;
    std::optional<std::string> storeError_; // why the store could not be used, when the keychain could
    std::shared_ptr<HybridTreeIndex> index_;
    std::shared_ptr<OCRProvider> ocrEngine_;
    std::unique_ptr<LANPortalServer> lanServer_;
    StoredPreferences preferences_;
    QTimer undoTimer_;
    QTimer metricsTimer_;
    ProcessMetricsSampler metrics_;
    OpenCitationListener citations_;
    // The vault filter the corpus figures on show were counted for; none
    // after a change of the index, so the next search counts again.
    std::optional<std::optional<std::string>> countedFilter_;
    // Whether the sample install running now ends with a toast.
    bool sampleInstallAnnounces_ = false;
    bool quitting_ = false;
    // Last, so they go first: no result comes back to a half-destroyed model.
    SearchRunner searches_;
    IndexJobRunner jobs_;
};

} // namespace quillstone
