// The view model's own state: reading scale, stored preferences, toasts,
// metrics, selection stepping, zoom and the reading-savings figure.
#include "support/ViewModelFixtures.h"

#include "index/L10n.h"
#include "theme/QuillstonePalette.h"

#include <QFile>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace quillstone;
using namespace quillstone::test;

namespace {

// Builds models on an index in memory, so these tests store no vaults, with the preferences in a
// file inside the scratch directory. The same file can be written before a model starts and read
// back afterwards, which is how the storage tests look at it from outside.
class VaultViewModelState : public ::testing::Test {
protected:
    // The sync flag decides whether the model uses stored preferences at all: with false it
    // neither reads them at the start nor writes changes.
    std::unique_ptr<VaultViewModel> makeModel(bool sync, VaultViewModel::Seams seams)
    {
        return std::make_unique<VaultViewModel>(memoryIndex(), sync, std::move(seams));
    }
    std::unique_ptr<VaultViewModel> makeModel(bool sync = true) { return makeModel(sync, seamsIn(dir_.path())); }
    QString settingsFile() const { return qpath(dir_ / "prefs.ini"); }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends
    // this helper only; the calling test carries on.
    void writeSettingsText(const std::string& text)
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
    }
    // Reads through a QSettings of its own and not through the model. A key that is not in the
    // file gives an invalid QVariant, which is how a test sees that nothing was stored.
    QVariant storedValue(const char* key) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        return settings.value(QLatin1String(key));
    }

    ScratchDir dir_;
};

// Whatever is written ends up between 0.9 and 1.5 with two decimals, and the stored value is the
// adjusted one.
TEST_F(VaultViewModelState, ReadingScaleIsClampedAndStoredOnlyWhenSynced)
{
    struct Case {
        double input;
        double expected;
    };
    // 1.234 is rounded to 1.23. NaN has no order, so clamping alone would not settle it; it has to
    // end at the lower bound, 0.9.
    const Case cases[] = {
        {0.5, 0.9}, {2.0, 1.5}, {1.234, 1.23}, {1.15, 1.15}, {0.9, 0.9}, {1.5, 1.5},
        {std::numeric_limits<double>::quiet_NaN(), 0.9}, {-std::numeric_limits<double>::infinity(), 0.9},
        {std::numeric_limits<double>::infinity(), 1.5},
    };
    for (const bool sync : {true, false}) {
        // Without this the value stored in the first round would still be in the file in the
        // second, and the check that nothing is stored would fail.
        QFile::remove(settingsFile());
        auto model = makeModel(sync);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "sync " << sync << " input " << c.input);
            model->setUIScale(1.0); // a known start
            // Attached after the reset to 1.0, so the count covers only the write under test: one
            // signal, also when the value was clamped.
            QSignalSpy changed(model.get(), &VaultViewModel::uiScaleChanged);
            model->setUIScale(c.input);
            EXPECT_DOUBLE_EQ(model->uiScale(), c.expected);
            EXPECT_EQ(changed.count(), 1);
            // Writes pending changes out to the file before it is read back.
            model->settings().sync();
            const QVariant stored = storedValue(VaultViewModel::uiScaleKey);
            if (sync)
                EXPECT_DOUBLE_EQ(stored.toDouble(), c.expected);
            else
                EXPECT_FALSE(stored.isValid());
        }
    }
}

// Steps follow fixed values (0.9, 1.0, 1.15, 1.3, 1.45) and do not add a constant.
TEST_F(VaultViewModelState, ReadingScaleSteps)
{
    struct Case {
        double from;
        int direction;
        double expected;
    };
    // From 1.07 a step up gives 1.15, not 1.22. Steps stop at 1.45 although setUIScale accepts
    // 1.5, and direction 0 goes back to 1.0.
    const Case cases[] = {
        {1.0, 1, 1.15}, {1.15, 1, 1.3}, {1.45, 1, 1.45}, {1.0, -1, 0.9}, {0.9, -1, 0.9}, {1.3, 0, 1.0}, {1.07, 1, 1.15},
    };
    auto model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " step " << c.direction);
        model->setUIScale(c.from);
        model->stepUIScale(c.direction);
        EXPECT_DOUBLE_EQ(model->uiScale(), c.expected);
    }
    model->setUIScale(1.3);
    model->resetUIScale();
    EXPECT_DOUBLE_EQ(model->uiScale(), 1.0);
}

// Writes a settings file as text, starts a model on it and checks what the model made of it. Every
// case also checks that the file is unchanged afterwards.
TEST_F(VaultViewModelState, PreferencesAreRestoredFromTheirStoredText)
{
    // A Spanish desktop writes decimal commas: stored numbers are read in the C locale all the same.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    struct Case {
        const char* name;
        std::string ini;
        double scale;
        QuillstoneAppearanceMode mode;
        const char* firm;
    };
    // A number out of range is clamped, but text that is not a number gives the default 1.0.
    // Unquoted, "1, 3" is split by QSettings into a list. "1,300" would be 1.3 with a decimal
    // comma, or 1300 and so clamped to 1.5 with a thousands separator; the 1.0 shows that neither
    // reading is accepted.
    const Case cases[] = {
        {"nothing stored", "", 1.0, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale as text", "[General]\nqs_ui_scale=1.15\n", 1.15, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale below range clamped", "[General]\nqs_ui_scale=0.5\n", 0.9, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale above range clamped", "[General]\nqs_ui_scale=7\n", 1.5, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale that is a word", "[General]\nqs_ui_scale=grande\n", 1.0, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale with a decimal comma", "[General]\nqs_ui_scale=\"1,3\"\n", 1.0, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale split into a list", "[General]\nqs_ui_scale=1, 3\n", 1.0, QuillstoneAppearanceMode::editorialLight, ""},
        {"scale with a thousands separator", "[General]\nqs_ui_scale=\"1,300\"\n", 1.0,
         QuillstoneAppearanceMode::editorialLight, ""},
        {"scale in exponent form", "[General]\nqs_ui_scale=1.3e0\n", 1.3, QuillstoneAppearanceMode::editorialLight, ""},
        {"dark mode", "[General]\nqs_appearance_mode=graphite_dark\n", 1.0, QuillstoneAppearanceMode::graphiteDark, ""},
        {"unknown mode", "[General]\nqs_appearance_mode=neon\n", 1.0, QuillstoneAppearanceMode::editorialLight, ""},
        {"firm name kept with its spaces", "[General]\nqs_custom_firm_name=\"  Pérez & Asociados \"\n", 1.0,
         QuillstoneAppearanceMode::editorialLight, "  Pérez & Asociados "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must happen before the model is built, because the preferences are read in its
        // constructor.
        writeSettingsText(c.ini);
        {
            // The inner block destroys the model before the file is read again, so a write made
            // during destruction would be noticed as well.
            auto model = makeModel(true);
            EXPECT_DOUBLE_EQ(model->uiScale(), c.scale);
            EXPECT_EQ(model->appearanceMode(), c.mode);
            EXPECT_EQ(model->customFirmName(), QString::fromUtf8(c.firm));
        }
        // Nothing is written back at start-up.
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), c.ini);
    }
    // Without the stored preferences the defaults stand.
    writeSettingsText("[General]\nqs_ui_scale=1.3\nqs_appearance_mode=graphite_dark\nqs_custom_firm_name=Bufete\n");
    // With sync off the model ignores the file, although each of the three stored values is valid.
    auto model = makeModel(false);
    EXPECT_DOUBLE_EQ(model->uiScale(), 1.0);
    EXPECT_EQ(model->appearanceMode(), QuillstoneAppearanceMode::editorialLight);
    EXPECT_EQ(model->customFirmName(), QString());
    // The default locale belongs to the whole process, so the Spanish one must not stay in force
    // for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST_F(VaultViewModelState, AppearanceAndFirmNameAreStoredAsGiven)
{
    auto model = makeModel(true);
    model->setAppearanceMode(QuillstoneAppearanceMode::graphiteDark);
    model->setCustomFirmName(QStringLiteral("  Bufete Ruiz  "));
    model->settings().sync();
    EXPECT_EQ(model->appearanceMode(), QuillstoneAppearanceMode::graphiteDark);
    // Compares addresses: palette() has to return the very object that forMode gives for this
    // mode, not a copy with equal colours.
    EXPECT_EQ(&model->palette(), &QuillstonePalette::forMode(QuillstoneAppearanceMode::graphiteDark));
    // The stored text is the same one the restore test reads back. Changing it would make
    // preferences already stored fall back to the light mode.
    EXPECT_EQ(storedValue(VaultViewModel::appearanceModeKey).toString(), QStringLiteral("graphite_dark"));
    EXPECT_EQ(storedValue(VaultViewModel::customFirmNameKey).toString(), QStringLiteral("  Bufete Ruiz  "));
}

// Setters do not compare with the old value first, so a connected slot runs on every write and
// cannot take the signal to mean that something changed.
TEST_F(VaultViewModelState, EveryWriteSignalsAlsoOfAnEqualValue)
{
    auto model = makeModel();
    // The spies are attached after construction, so signals sent during start-up are not counted.
    QSignalSpy query(model.get(), &VaultViewModel::searchQueryChanged);
    QSignalSpy sheet(model.get(), &VaultViewModel::showAboutSheetChanged);
    QSignalSpy language(model.get(), &VaultViewModel::languageChanged);
    model->setSearchQuery(QStringLiteral("fianza"));
    model->setSearchQuery(QStringLiteral("fianza"));
    model->setShowAboutSheet(false);
    // Spanish is already the language after the start, so this is a write of an equal value.
    model->setLanguage(AppLanguage::spanish);
    EXPECT_EQ(query.count(), 2);
    EXPECT_EQ(sheet.count(), 1);
    EXPECT_EQ(language.count(), 1);
}

TEST_F(VaultViewModelState, LanguageIsSpanishAfterStartAndFollowsEveryWrite)
{
    // Set to English first, so that Spanish after construction can only come from the model.
    L10n::setActiveLanguage(AppLanguage::english);
    auto model = makeModel();
    EXPECT_EQ(L10n::activeLanguage(), AppLanguage::spanish);
    model->setLanguage(AppLanguage::english);
    EXPECT_EQ(L10n::activeLanguage(), AppLanguage::english);
    model->setLanguage(AppLanguage::spanish);
    EXPECT_EQ(L10n::activeLanguage(), AppLanguage::spanish);
}

// One timer serves both the message and the vault kept for undo. The three parts cover a toast
// replaced by another, a candidate dropped or kept, and a toast closed before its time.
TEST_F(VaultViewModelState, ToastsReplaceEachOtherAndExpireWithTheirUndo)
{
    VaultViewModel::Seams seams = seamsIn(dir_.path());
    // Longer than one pause of 900 ms and shorter than two. By the second check 1800 ms have
    // passed since the first toast, so its timer would have fired, but only 900 ms since the
    // second.
    seams.toastInterval = std::chrono::milliseconds(1500);
    auto model = makeModel(true, seams);
    VaultMount vault;
    vault.id = "v_1";

    // A second toast restarts the count: the first timer never clears it.
    model->showToast(QStringLiteral("primero"), false);
    pumpEvents(900);
    model->showToast(QStringLiteral("segundo"), false);
    pumpEvents(900);
    EXPECT_EQ(model->toastMessage(), QStringLiteral("segundo"));
    EXPECT_TRUE(waitFor([&] { return !model->toastMessage(); }, 5000));

    // A toast without undo drops the candidate at once; one with undo keeps it.
    model->setUndoVaultCandidate(vault);
    model->showToast(QStringLiteral("con deshacer"), true);
    EXPECT_EQ(model->undoVaultCandidate(), vault);
    model->showToast(QStringLiteral("sin deshacer"), false);
    EXPECT_FALSE(model->undoVaultCandidate());

    // Expiry clears the message, then the candidate; closing the toast early
    // leaves the timer to clear the candidate.
    model->setUndoVaultCandidate(vault);
    model->showToast(QStringLiteral("con deshacer"), true);
    model->setToastMessage(std::nullopt);
    EXPECT_EQ(model->undoVaultCandidate(), vault);
    // The message was closed by hand, so it gives no clue about the timer. Only the candidate
    // going away shows that the timer kept running.
    EXPECT_TRUE(waitFor([&] { return !model->undoVaultCandidate(); }, 5000));
    EXPECT_FALSE(model->toastMessage());
}

// The figure is CPU seconds over elapsed seconds, as a percentage of one core. It is computed by a
// static function, so exact samples can be given without waiting for real ones.
TEST(VaultViewModelMetrics, CpuFigureFromGivenSamples)
{
    struct Case {
        double cpuDelta;
        double wall;
        bool indexing;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The elapsed time counts as at least a quarter second: 0.01 over 0.1 gives 0.01 / 0.25 = 4 %,
    // not 10 %. A NaN elapsed time is treated the same way, so 0.5 / 0.25 gives 200 %. A NaN CPU
    // time gives 0. When idle, 0.3 % is hidden and 0.4 % is shown.
    const Case cases[] = {
        {0.5, 1.0, false, 50.0},    // half a core
        {5.0, 1.0, false, 400.0},   // never above four cores
        {0.003, 1.0, false, 0.0},   // below the floor when idle
        {0.003, 1.0, true, 0.3},    // while indexing every figure shows
        {0.004, 1.0, false, 0.4},   // the floor itself shows
        {0.01, 0.1, false, 4.0},    // a short tick divides by a quarter second
        {-1.0, 1.0, true, 0.0},     // a clock step back counts as nothing
        {0.12345, 1.0, false, 12.3}, // one decimal
        {nan, 1.0, true, 0.0},
        {0.5, nan, false, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpuDelta << " over " << c.wall << " indexing " << c.indexing);
        EXPECT_DOUBLE_EQ(VaultViewModel::cpuPercentFor(c.cpuDelta, c.wall, c.indexing), c.expected);
    }
}

// Leaving the window sets the figure to zero at once, except while indexing is under way, when it
// stays as it was.
TEST_F(VaultViewModelState, InactiveWindowStopsTheFigureUnlessIndexing)
{
    auto model = makeModel();
    model->setCpuPercent(12.5);
    model->setWindowActive(false);
    EXPECT_EQ(model->cpuPercent(), 0.0);
    EXPECT_FALSE(model->isWindowActive());
    // A sample asked for directly while the window is inactive must not bring the figure back.
    model->sampleProcessMetrics();
    EXPECT_EQ(model->cpuPercent(), 0.0);

    model->setWindowActive(true);
    model->setIsIndexing(true);
    model->setCpuPercent(12.5);
    model->setWindowActive(false);
    EXPECT_EQ(model->cpuPercent(), 12.5);
    model->setIsIndexing(false);
}

TEST_F(VaultViewModelState, MetricsTickWhileActive)
{
    VaultViewModel::Seams seams = seamsIn(dir_.path());
    // A short interval, so that the two ticks arrive quickly. The wait allows far more time than
    // they need.
    seams.metricsInterval = std::chrono::milliseconds(50);
    auto model = makeModel(true, seams);
    QSignalSpy ticks(model.get(), &VaultViewModel::cpuPercentChanged);
    EXPECT_TRUE(waitFor([&] { return ticks.count() >= 2; }, 10000));
    EXPECT_GT(model->residentMB(), 0.0);
    // Rounding to one decimal again changes nothing, which shows that the model already rounded
    // the value.
    EXPECT_EQ(model->residentMB(), std::round(model->residentMB() * 10) / 10);
    model->setWindowActive(false);
    // Counted after the window became inactive, because resetting the figure may send a signal of
    // its own.
    const int afterStop = static_cast<int>(ticks.count());
    // Time for about six ticks of 50 ms, had the timer not stopped.
    pumpEvents(300);
    EXPECT_EQ(ticks.count(), afterStop);
}

// The new position is the current one plus the step, taken modulo the number of hits and made
// non-negative.
TEST_F(VaultViewModelState, StepCitationWrapsBothWays)
{
    auto model = makeModel();
    const std::vector<CitationHit> five = {syntheticHit("a"), syntheticHit("b"), syntheticHit("c"), syntheticHit("d"),
                                           syntheticHit("e")};
    struct Case {
        const char* name;
        std::optional<QString> selected;
        int delta;
        const char* expected;
    };
    // From "c" at position 2, a step of -12 gives -10, which is 0 modulo 5 and so "a". In C++
    // INT_MIN % 5 is -3, and adding 5 gives 2, the "c" expected below. An empty or unknown
    // selection counts as position 0, so one step on gives "b".
    const Case cases[] = {
        {"back from the first", QStringLiteral("a"), -1, "e"},
        {"on from the last", QStringLiteral("e"), 1, "a"},
        {"two on", QStringLiteral("c"), 2, "e"},
        {"several rounds back", QStringLiteral("c"), -12, "a"},
        {"nothing selected counts as the first", std::nullopt, 1, "b"},
        {"a selection not listed counts as the first", QStringLiteral("gone"), 1, "b"},
        {"the smallest delta", QStringLiteral("a"), INT_MIN, "c"}, // -2147483648 mod 5 = 2
        {"the largest delta", QStringLiteral("a"), INT_MAX, "c"},  // 2147483647 mod 5 = 2
    };
    model->setHits(five);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelectedHitId(c.selected);
        // Taken after the selection is set, so the difference found below is due to the step
        // alone.
        const QUuid before = model->jumpToken();
        model->stepCitation(c.delta);
        EXPECT_EQ(model->selectedHitId(), QString::fromUtf8(c.expected));
        EXPECT_NE(model->jumpToken(), before);
    }

    // One hit: the selection stays and the viewer jumps again.
    model->setHits({syntheticHit("solo")});
    model->setSelectedHitId(QStringLiteral("solo"));
    QUuid before = model->jumpToken();
    model->stepCitation(-1);
    EXPECT_EQ(model->selectedHitId(), QStringLiteral("solo"));
    EXPECT_NE(model->jumpToken(), before);

    // No hits: nothing moves.
    model->setHits({});
    before = model->jumpToken();
    model->stepCitation(1);
    // Emptying the list does not clear the selection, and stepping through an empty list must
    // leave both it and the jump token alone.
    EXPECT_EQ(model->selectedHitId(), QStringLiteral("solo"));
    EXPECT_EQ(model->jumpToken(), before);
}

// The zoom goes from 0.88 to 1.0, then 1.15, then back to 0.88.
TEST_F(VaultViewModelState, ZoomCyclesThroughItsLadder)
{
    struct Case {
        double from;
        double expected;
    };
    // A value close to a rung counts as that rung: 1.03 is taken as 1.0 and moves to 1.15, and
    // 1.18 as 1.15 and moves to 0.88. Values near no rung, such as 1.05 or 2.0, go to 1.0. So does
    // NaN, which is close to nothing.
    const Case cases[] = {{1.0, 1.15}, {1.03, 1.15}, {1.15, 0.88}, {1.18, 0.88}, {0.88, 1.0},
                          {2.0, 1.0},  {1.05, 1.0},  {0.5, 1.0},   {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    auto model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        model->setZoomFactor(c.from);
        model->cycleZoom();
        EXPECT_DOUBLE_EQ(model->zoomFactor(), c.expected);
    }
}

// The figure is the share of the corpus that need not be read when only the active clause is, held
// between 85 and 99.
TEST_F(VaultViewModelState, ReadingSavingsPercent)
{
    auto model = makeModel();
    VaultMount vault;
    vault.id = "v_1";
    CorpusStats stats;
    stats.totalWords = 10000;
    struct Case {
        const char* name;
        bool withVault;
        int clauseWords; // 0: no hits
        int expected;
    };
    // With 10000 words in total, a clause of 1000 saves 90 %. One of 5000 would save 50 %, raised
    // to 85, and one of 20000 would give a negative share, also raised to 85. Three words save
    // 99.97 %, held at 99. Without vaults the figure is 0, outside that range.
    const Case cases[] = {
        {"no vaults", false, 3, 0},
        {"vaults without hits", true, 0, 99},
        {"a short clause in a large corpus", true, 3, 99},
        {"half the corpus", true, 5000, 85},
        {"nine tenths saved", true, 1000, 90},
        {"a clause longer than the corpus", true, 20000, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setVaults(c.withVault ? std::vector<VaultMount>{vault} : std::vector<VaultMount>{});
        model->setCorpusStats(stats);
        // Zero stands for an empty list of hits here, not for a hit with an empty clause.
        model->setHits(c.clauseWords ? std::vector<CitationHit>{syntheticHit("n", "a.pdf", 1, c.clauseWords)}
                                     : std::vector<CitationHit>{});
        EXPECT_EQ(model->readingSavingsPercent(), c.expected);
    }
}

// Without hits there is neither an active hit nor a jump target, and callers must be ready for
// both to be empty.
TEST_F(VaultViewModelState, ActiveHitFallsBackToTheFirst)
{
    auto model = makeModel();
    EXPECT_FALSE(model->activeHit());
    EXPECT_FALSE(model->activeJumpTarget());
    model->setHits({syntheticHit("a", "uno.pdf", 2), syntheticHit("b", "dos.pdf", 3)});
    model->setSelectedHitId(QStringLiteral("b"));
    EXPECT_EQ(model->activeHit()->nodeId, "b");
    const auto target = model->activeJumpTarget();
    ASSERT_TRUE(target);
    // The path comes from syntheticHit. No such file is needed, since building the target does not
    // depend on the document being there.
    EXPECT_EQ(target->filePath, QStringLiteral("/tmp/dos.pdf"));
    EXPECT_EQ(target->pageNumber, 3);
    // The target carries the current token, so a viewer can tell a repeated jump to the same page
    // from no jump at all.
    EXPECT_EQ(target->jumpToken, model->jumpToken());
    // An id that is not in the list does not leave the view without a hit: the first one is used.
    model->setSelectedHitId(QStringLiteral("missing"));
    EXPECT_EQ(model->activeHit()->nodeId, "a");
}

} // namespace
