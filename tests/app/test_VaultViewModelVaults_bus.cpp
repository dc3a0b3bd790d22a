// Vaults through the view model on the real index and keyring: mounting,
// the sample corpus, search and selection, unlink and undo, reconnection,
// failed writes of the store and concurrent indexing work.
#include "support/ViewModelFixtures.h"
#include "index/L10n.h"
#include "support/HostilePdfs.h"

#include "index/VaultCrypto.h"
#include "reading/SampleLegalCorpusGenerator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// The tests compare whole toasts against these Spanish texts, so the active language has to be
// Spanish when they are checked. The concurrency test also uses two of them to recognise that a
// job has ended.
const QString kMountedToast = QStringLiteral("Carpeta vinculada en modo Solo Lectura (archivos originales intactos).");
const QString kSampleToast = QStringLiteral("Expedientes muestra montados en modo Solo Lectura.");
const QString kUnlinkedToast =
    QStringLiteral("Bóveda desvinculada de la vista (archivos originales 100% intactos).");

// Each test gets its own home, so its store, support folder and sample corpus
// start empty.
class VaultViewModelVaults : public ::testing::Test {
protected:
    // HOME is redirected before a test builds a model, because storePath() and the sample folder
    // come from VaultCrypto::defaultSupportDirectory(), which the tests expect to land inside the
    // scratch home.
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        // getenv returns null when HOME is unset, and a std::string must not be built from null,
        // so that case is kept as an empty string.
        savedHome_ = home ? home : "";
        fs::create_directories(scratch_ / "home");
        setenv("HOME", (scratch_ / "home").c_str(), 1);
    }
    void TearDown() override { setenv("HOME", savedHome_.c_str(), 1); }

    // The sync flag goes straight to the constructor. With true, a model checks at launch whether
    // an installed sample corpus is outdated and starts regenerating it; with false it skips that
    // check, as the regeneration test shows.
    std::unique_ptr<VaultViewModel> makeModel(bool sync = true)
    {
        return std::make_unique<VaultViewModel>(nullptr, sync, seamsIn(scratch_.path()));
    }
    fs::path storePath() const { return VaultCrypto::defaultSupportDirectory() / VaultViewModel::storeFileName; }
    // The contracts are written on the first call and later calls just return the path. Tests can
    // therefore use contracts() inside an expectation without touching files that are already
    // indexed.
    fs::path contracts()
    {
        const fs::path folder = scratch_ / "Expedientes Oficina";
        if (!fs::exists(folder)) writeOfficeContracts(folder);
        return folder;
    }
    // Gives null when no vault has the identifier. The pointer leads into the model's own list, so
    // a test that goes on to unlink or remount must copy the vault first.
    static const VaultMount* vaultWithId(const VaultViewModel& model, const std::string& id)
    {
        for (const VaultMount& vault : model.vaults())
            if (vault.id == id) return &vault;
        return nullptr;
    }
    // A failed ASSERT leaves this helper but not the calling test, which is why callers check the
    // hits again before they read the first one. ASSERT macros also require the function to return
    // void.
    static void search(VaultViewModel& model, const QString& query)
    {
        model.setSearchQuery(query);
        ASSERT_TRUE(searchNow(model));
    }
    // Makes the next write of the store fail: a folder stands where the file goes.
    void blockStoreWrites()
    {
        // The file has to go first, since create_directories cannot make a folder where a regular
        // file stands. The folder then stays in place, so later writes in the same test fail as
        // well.
        fs::remove(storePath());
        fs::create_directories(storePath());
    }

    ScratchDir scratch_;
    std::string savedHome_;
};

// A folder holding a page too costly to read or draw: the mount notice says
// how many such pages were left out, in the user's language.
TEST_F(VaultViewModelVaults, MountNoticeCountsPagesThatCouldNotBeReadSafely)
{
    const fs::path folder = scratch_ / "Hostil";
    fs::create_directories(folder);
    writeBytes(folder / "type3-self.pdf", hostilePdf("type3-self").bytes());
    writeBytes(folder / "q-million.pdf", hostilePdf("q-million").bytes());
    auto model = makeModel();
    for (const auto& [language, expected] :
         {std::pair{AppLanguage::spanish, QStringLiteral(" 2 páginas no se pudieron leer con seguridad.")},
          std::pair{AppLanguage::english, QStringLiteral(" 2 pages could not be read safely.")}}) {
        L10n::setActiveLanguage(language);
        // The second pass mounts the same folder again. The vault list must still hold one entry
        // and the refused count must still be 2, not 4, so a repeated mount replaces the earlier
        // result instead of adding to it.
        model->mountFolderURL(qpath(folder), std::nullopt);
        ASSERT_TRUE(waitUntilIdle(*model));
        ASSERT_TRUE(model->toastMessage());
        EXPECT_TRUE(model->toastMessage()->endsWith(expected)) << model->toastMessage()->toStdString();
        ASSERT_EQ(model->vaults().size(), 1u);
        EXPECT_EQ(model->vaults()[0].refusedPageCount, 2);
    }
    // The active language is shared by the whole process, so it goes back to Spanish for the tests
    // that compare Spanish texts.
    L10n::setActiveLanguage(AppLanguage::spanish);
}

TEST_F(VaultViewModelVaults, MountedContractsAndSampleCorpusAreSearchable)
{
    auto model = makeModel();
    model->mountFolderURL(qpath(contracts()), std::nullopt);
    // The mount call returns while the work is still running. Vaults, figures and toast are final
    // after waitUntilIdle.
    EXPECT_TRUE(model->isIndexing());
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->toastMessage(), kMountedToast);
    ASSERT_EQ(model->vaults().size(), 1u);
    EXPECT_EQ(model->vaults()[0].displayName, "Expedientes Oficina");
    EXPECT_EQ(model->vaults()[0].documentCount, 2);
    EXPECT_EQ(model->corpusStats().documentCount, 2);
    EXPECT_TRUE(fs::exists(storePath()));

    // A clause on the second page of the lease: the jump target names its file and page.
    search(*model, QStringLiteral("fianza"));
    ASSERT_FALSE(model->hits().empty());
    const auto target = model->activeJumpTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->filePath, qpath(contracts() / "Arrendamiento_Local_Mayor.pdf"));
    EXPECT_EQ(target->pageNumber, 2);
    EXPECT_TRUE(target->citationText.contains(QStringLiteral("fianza")));
    // The target carries the model's current jump token. The steps below compare tokens to tell
    // whether the viewer was asked to jump again.
    EXPECT_EQ(target->jumpToken, model->jumpToken());

    // Typing on while the selected clause stays listed keeps selection and token.
    const auto selected = model->selectedHitId();
    const QUuid token = model->jumpToken();
    // The longer query still matches the clause found by the first one, so the selected identifier
    // remains among the hits and no new token is issued.
    search(*model, QStringLiteral("fianza mensualidades"));
    EXPECT_EQ(model->selectedHitId(), selected);
    EXPECT_EQ(model->jumpToken(), token);

    // Another clause: the first hit is selected and the viewer jumps.
    search(*model, QStringLiteral("saneamiento evicción"));
    ASSERT_FALSE(model->hits().empty());
    EXPECT_EQ(model->activeHit()->doc, "Compraventa_Nave_Industrial.pdf");
    EXPECT_EQ(model->selectedHitId(), QString::fromStdString(model->hits()[0].nodeId));
    EXPECT_NE(model->jumpToken(), token);

    // Nothing found: the selection and its token stay, there is no active hit.
    const auto kept = model->selectedHitId();
    const QUuid keptToken = model->jumpToken();
    search(*model, QStringLiteral("zeppelin"));
    EXPECT_TRUE(model->hits().empty());
    EXPECT_EQ(model->selectedHitId(), kept);
    EXPECT_EQ(model->jumpToken(), keptToken);
    // The selected identifier outlives an empty result, but the jump target needs an active hit
    // among the current results, so it is absent here.
    EXPECT_FALSE(model->activeJumpTarget());

    // The sample corpus, under its own identifier, name and version.
    model->mountSampleLegalVault();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->toastMessage(), kSampleToast);
    const VaultMount* sample = vaultWithId(*model, VaultViewModel::sampleVaultId);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->displayName, "Contratos Infraestructura 2026");
    EXPECT_EQ(sample->documentCount, 3);
    // Two office contracts plus three sample documents.
    EXPECT_EQ(model->corpusStats().documentCount, 5); // counted again after the change
    // sync() writes pending settings out and picks up stored changes, so the value read next is
    // the persisted version mark.
    model->settings().sync();
    EXPECT_EQ(model->settings().value(QLatin1String(VaultViewModel::sampleCorpusVersionKey)).toString(),
              QStringLiteral("sample_corpus_v3"));

    const SampleClauseEntry entry = SampleLegalCorpusGenerator::allSampleClausesCatalog().front();
    // The query is the start of the clause, cut at the first space at or after byte 40 so that the
    // last word stays whole. With a space at byte 43 the first 43 bytes are used; with none, find
    // gives npos and substr takes the whole body.
    search(*model, QString::fromStdString(entry.body.substr(0, entry.body.find(' ', 40))));
    ASSERT_FALSE(model->hits().empty());
    EXPECT_EQ(model->activeHit()->doc, entry.doc);
    EXPECT_EQ(model->activeJumpTarget()->pageNumber, entry.page);
    EXPECT_EQ(model->activeJumpTarget()->filePath,
              qpath(VaultCrypto::defaultSupportDirectory() / VaultViewModel::sampleFolderName / entry.doc));

    // The selected vault filters the search and the figures.
    model->setSelectedVaultId(QString::fromLatin1(VaultViewModel::sampleVaultId));
    search(*model, QStringLiteral("fianza"));
    for (const CitationHit& hit : model->hits()) EXPECT_EQ(hit.vaultId, VaultViewModel::sampleVaultId);
    EXPECT_EQ(model->corpusStats().documentCount, 3);
    // The identifier "all" stands for no vault filter. The document figure follows the selection:
    // 5 over both vaults, 3 for the sample alone, and 5 again from here.
    model->setSelectedVaultId(QStringLiteral("all"));
    search(*model, QStringLiteral("fianza"));
    EXPECT_EQ(model->corpusStats().documentCount, 5);
    model->prepareForQuit();
}

TEST_F(VaultViewModelVaults, AModelCreatedAgainListsItsVaults)
{
    // Declared outside the block so that the list outlives the first model. That model is
    // destroyed at the end of the block, before the second one opens the same store.
    std::vector<VaultMount> before;
    {
        auto model = makeModel();
        model->mountFolderURL(qpath(contracts()), std::nullopt);
        ASSERT_TRUE(waitUntilIdle(*model));
        before = model->vaults();
        model->prepareForQuit();
    }
    auto again = makeModel();
    ASSERT_EQ(again->vaults().size(), before.size());
    EXPECT_EQ(again->vaults()[0].id, before[0].id);
    EXPECT_FALSE(again->isMemoryOnly());
    // Restoring vaults from the store is silent: the mount toast belongs to a new mount, not to a
    // launch.
    EXPECT_FALSE(again->toastMessage());
    // The launch listing selects the first clause for the viewer.
    EXPECT_FALSE(again->hits().empty());
    EXPECT_TRUE(again->selectedHitId());
}

TEST_F(VaultViewModelVaults, UnlinkThenUndoBringsTheSampleBackUnderItsIdentifier)
{
    auto model = makeModel();
    model->mountSampleLegalVault();
    ASSERT_TRUE(waitUntilIdle(*model));
    // Copied out of the model, because unlinking empties the list that the pointer leads into,
    // while the vault is still needed for the comparisons below.
    const VaultMount sample = *vaultWithId(*model, VaultViewModel::sampleVaultId);
    // The vault is selected first so that the unlink has a selection to reset. Without this step
    // the later check for "all" would prove nothing.
    model->setSelectedVaultId(QString::fromStdString(sample.id));

    model->unlinkVault(sample);
    EXPECT_TRUE(model->vaults().empty());
    EXPECT_EQ(model->selectedVaultId(), QStringLiteral("all"));
    EXPECT_EQ(model->toastMessage(), kUnlinkedToast);
    EXPECT_EQ(model->undoVaultCandidate(), sample);

    // Toast and candidate are cleared within the call itself, while the remount runs in the
    // background. That is why both are checked before waiting and the vault list after it.
    model->undoLastUnlink();
    EXPECT_FALSE(model->toastMessage());
    EXPECT_FALSE(model->undoVaultCandidate());
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->vaults().size(), 1u);
    // The undo must restore the fixed sample identifier and not issue a fresh one. The replacement
    // checks below depend on it: a different identifier would leave two copies after the next
    // install.
    EXPECT_EQ(model->vaults()[0].id, VaultViewModel::sampleVaultId);
    EXPECT_EQ(model->vaults()[0].displayName, sample.displayName);

    // A later sample install replaces it rather than adding a second copy.
    model->mountSampleLegalVault();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->vaults().size(), 1u);

    // So does a reconnection from its bookmark.
    model->reconnectUnreachableVault(model->vaults()[0]);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->vaults().size(), 1u);
    EXPECT_EQ(model->vaults()[0].id, VaultViewModel::sampleVaultId);
    model->prepareForQuit();
}

TEST_F(VaultViewModelVaults, UndoAfterTheFolderWasDeletedSaysSo)
{
    auto model = makeModel();
    const fs::path folder = scratch_ / "Caso Retirado";
    writeOfficeContracts(folder);
    model->mountFolderURL(qpath(folder), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(*model));
    const VaultMount vault = model->vaults().at(0);
    model->unlinkVault(vault);
    // The folder disappears after the unlink, so the undo candidate still exists but its path
    // leads nowhere.
    fs::remove_all(folder);

    model->undoLastUnlink();
    // No job is started for a missing folder, so the message can be checked at once without
    // waiting. The candidate is dropped too, and a second undo has nothing to retry.
    EXPECT_FALSE(model->isIndexing());
    ASSERT_TRUE(model->toastMessage());
    EXPECT_TRUE(model->toastMessage()->contains(QStringLiteral("Caso Retirado")));
    EXPECT_TRUE(model->toastMessage()->contains(QStringLiteral("ya no existe")));
    EXPECT_FALSE(model->undoVaultCandidate());
    EXPECT_TRUE(model->vaults().empty());
}

TEST_F(VaultViewModelVaults, ReconnectWithoutAUsableBookmarkAsksForTheFolder)
{
    VaultViewModel::Seams seams = seamsIn(scratch_.path());
    int asked = 0;
    // Stands in for the folder dialog: it counts the requests, checks the Spanish title and button
    // text, and returns nullopt as a cancelled dialog would. It captures the counter by reference,
    // so the counter is declared before the model and outlives it.
    seams.chooseFolder = [&](const QString& title, const QString& accept) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("Vincular Carpeta Madre (Solo lectura)"));
        EXPECT_EQ(accept, QStringLiteral("Vincular en Solo Lectura"));
        return std::nullopt;
    };
    VaultViewModel model(nullptr, true, seams);
    struct Case {
        const char* name;
        std::optional<std::string> bookmark;
    };
    // Three ways for a bookmark to be unusable: absent, not decodable, and decodable but not
    // holding a bookmark. They must all end in the same folder request.
    const Case cases[] = {
        {"no bookmark", std::nullopt},
        {"not Base64", std::string("%%%not base64%%%")},
        {"Base64 of something else", std::string("aG9sYQ==")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This vault was never mounted in the model; reconnection works from the value passed in.
        VaultMount vault;
        vault.id = "v_lost";
        vault.displayName = "Perdida";
        vault.rootPath = (scratch_ / "nowhere").string();
        vault.bookmarkBase64 = c.bookmark;
        vault.isReachable = false;
        const int before = asked;
        model.reconnectUnreachableVault(vault);
        // The counter runs on across the cases, so it is compared with its value just before the
        // call: exactly one request per case. Since the dialog is cancelled, no indexing may
        // follow.
        EXPECT_EQ(asked, before + 1);
        EXPECT_FALSE(model.isIndexing());
    }
}

TEST_F(VaultViewModelVaults, ARemovalThatCannotBeSavedShowsTheErrorWithoutUndo)
{
    auto model = makeModel();
    model->mountFolderURL(qpath(contracts()), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(*model));
    const VaultMount vault = model->vaults().at(0);

    // The block comes after the mount has been saved, so the removal is the first write to fail.
    blockStoreWrites();
    model->unlinkVault(vault);
    ASSERT_TRUE(model->toastMessage());
    EXPECT_NE(model->toastMessage(), kUnlinkedToast);
    EXPECT_TRUE(model->toastMessage()->contains(QStringLiteral("no se pudo guardar"))) << model->toastMessage()->toStdString();
    EXPECT_FALSE(model->undoVaultCandidate());
    // The list shows what the index holds now.
    EXPECT_EQ(model->vaults(), model->index()->listVaults());

    // A mount whose store write fails is listed (the index holds it) and the toast says it was not saved.
    const fs::path other = scratch_ / "Otro Caso";
    writeOfficeContracts(other);
    model->mountFolderURL(qpath(other), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_TRUE(model->toastMessage());
    EXPECT_TRUE(model->toastMessage()->contains(QStringLiteral("no se pudo guardar"))) << model->toastMessage()->toStdString();
    EXPECT_EQ(model->vaults(), model->index()->listVaults());
    // The new mount is listed and the total is one, so the earlier removal still holds in the
    // index although it could not be saved.
    EXPECT_EQ(model->vaults().size(), 1u);
    model->prepareForQuit();
}

TEST_F(VaultViewModelVaults, OneSampleInstallAtATimeAndIndexingEndsWithTheLastJob)
{
    auto model = makeModel();
    int completions = 0;
    std::vector<std::pair<bool, int>> indexingWrites; // (value, completions seen)
    // Counts the toasts that announce a finished install or mount. Other toast changes, such as
    // clearing, are ignored.
    QObject::connect(model.get(), &VaultViewModel::toastMessageChanged, model.get(), [&] {
        if (model->toastMessage() == kSampleToast || model->toastMessage() == kMountedToast) ++completions;
    });
    // Stores how many jobs had announced their end each time isIndexing changed, so the order of
    // the two signals can be checked afterwards.
    QObject::connect(model.get(), &VaultViewModel::isIndexingChanged, model.get(),
                     [&] { indexingWrites.emplace_back(model->isIndexing(), completions); });

    // Two clicks and one silent request overlap and must merge into a single install, while the
    // folder mount runs as a separate job beside it.
    model->mountSampleLegalVault();
    model->mountSampleLegalVault();
    model->installSampleCorpus(false);
    model->mountFolderURL(qpath(contracts()), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(*model));

    EXPECT_EQ(completions, 2); // one sample install and one mount
    ASSERT_FALSE(indexingWrites.empty());
    for (const auto& [value, seen] : indexingWrites) {
        if (!value) {
            // Had the flag been cleared when the first of the two jobs ended, a false would be
            // recorded here with a count of 1. The count of 2 also means that the last toast comes
            // before the flag drops.
            EXPECT_EQ(seen, 2) << "isIndexing dropped while work was still running";
        }
    }
    EXPECT_FALSE(indexingWrites.back().first);
    EXPECT_EQ(model->vaults().size(), 2u);
    model->prepareForQuit();
}

TEST_F(VaultViewModelVaults, LaunchRegenerationOfAnOutdatedSample)
{
    {
        auto model = makeModel();
        model->mountSampleLegalVault();
        ASSERT_TRUE(waitUntilIdle(*model));
        // Without its version mark the installed sample counts as outdated at the next launch. The
        // removal is synced before this model goes away so that the next one reads it.
        model->settings().remove(QLatin1String(VaultViewModel::sampleCorpusVersionKey));
        model->settings().sync();
        model->prepareForQuit();
    }
    // Not synced: no launch check.
    {
        // This launch leaves the version mark missing, so the model created after it still finds
        // an outdated sample.
        auto model = makeModel(false);
        EXPECT_FALSE(model->isIndexing());
        model->prepareForQuit();
    }
    // Synced: regenerated silently; a click meanwhile does not start a second
    // install but has the running one announce its end.
    auto model = makeModel(true);
    EXPECT_TRUE(model->isIndexing());
    EXPECT_FALSE(model->toastMessage());
    // The spy is attached after construction, so it counts changes from the click onwards. Exactly
    // one is expected: the running install announces its end once, and the click itself shows
    // nothing.
    QSignalSpy toasts(model.get(), &VaultViewModel::toastMessageChanged);
    model->mountSampleLegalVault();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->toastMessage(), kSampleToast);
    EXPECT_EQ(toasts.count(), 1);
    model->settings().sync();
    EXPECT_EQ(model->settings().value(QLatin1String(VaultViewModel::sampleCorpusVersionKey)).toString(),
              QStringLiteral("sample_corpus_v3"));
    EXPECT_EQ(model->vaults().size(), 1u);
    model->prepareForQuit();
}

TEST_F(VaultViewModelVaults, ThermalProfileIsAnnouncedAndDropsTheUndo)
{
    auto model = makeModel();
    // This runs on a PC: the texts speak of the computer, never of a Mac.
    struct Case {
        AppLanguage language;
        ThermalProfile profile;
        const char* toast;
    };
    const Case cases[] = {
        {AppLanguage::spanish, ThermalProfile::turboM4,
         "Modo Máxima Velocidad activo: procesamiento acelerado en tu equipo."},
        {AppLanguage::spanish, ThermalProfile::coldAir,
         "Modo Silencioso activo: lectura óptica eficiente sin calentar tu equipo."},
        {AppLanguage::english, ThermalProfile::turboM4, "Max Speed mode active: accelerated processing on your computer."},
        {AppLanguage::english, ThermalProfile::coldAir,
         "Silent mode active: efficient optical reading without heating your computer."},
        // Announced again when the profile does not change.
        {AppLanguage::english, ThermalProfile::coldAir,
         "Silent mode active: efficient optical reading without heating your computer."},
    };
    VaultMount vault;
    vault.id = "v_x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        // The language is set before the profile because the toast is worded in the language
        // active when the profile is set.
        model->setLanguage(c.language);
        // An undo offer is put up afresh in every round, so each profile change, including the
        // repeated one at the end, has a candidate to drop. The vault need not be mounted for
        // this.
        model->setUndoVaultCandidate(vault);
        model->showToast(kUnlinkedToast, true);
        model->setThermalProfile(c.profile);
        EXPECT_EQ(model->thermalProfile(), c.profile);
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(c.toast));
        EXPECT_FALSE(model->undoVaultCandidate());
    }
    model->setLanguage(AppLanguage::spanish);
}

} // namespace
