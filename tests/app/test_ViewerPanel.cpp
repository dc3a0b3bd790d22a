/*
 * Checks the right-hand viewer panel at two levels: static helpers that turn a hit, a zoom or a
 * path into a text or a yes or no, then a live panel bound to a view model. The live test is one
 * long walk in which each stage starts from what the last one left: no hits, a sample loaded,
 * buttons clicked, Spanish, originals gone, a larger scale. The panel takes on a model change at
 * its next build, so settle() has to run between the setter and the widget checks.
 */
#include "app/support/WindowModelFixture.h"

#include "theme/QuillstoneTypography.h"
#include "viewer/ForensicPDFView.h"
#include "window/ElidedLabel.h"
#include "window/PanelRightViewerView.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

namespace {

// The opacity a control is drawn at (1 without a fading effect).
double drawnOpacity(QWidget* widget)
{
    // qobject_cast gives null for a widget with no effect and for one with another kind of effect,
    // so both count as fully drawn. A disabled opacity effect still holds its value but does not
    // fade the widget, hence the isEnabled() test.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect != nullptr && effect->isEnabled() ? effect->opacity() : 1.0;
}

} // namespace

TEST(ViewerPanel, PageAndZoomTexts)
{
    CitationHit hit;
    hit.page = 3;
    hit.totalPages = 12;
    // pageLabelText takes no language and follows the active one, so the same hit gives two texts
    // here. Spanish is set again after the English check.
    L10n::setActiveLanguage(AppLanguage::spanish);
    EXPECT_EQ(PanelRightViewerView::pageLabelText(hit), QStringLiteral("Pág. 3 de 12"));
    EXPECT_EQ(PanelRightViewerView::pageLabelText(std::nullopt), QStringLiteral("\u2014 / \u2014"));
    L10n::setActiveLanguage(AppLanguage::english);
    EXPECT_EQ(PanelRightViewerView::pageLabelText(hit), QStringLiteral("Page 3 of 12"));
    L10n::setActiveLanguage(AppLanguage::spanish);

    // 12.5 has to round up to 13, and 1.15 * 100 falls just under 115 in binary floating point, so
    // cutting off the decimals would give 114%.
    const std::pair<double, const char*> zooms[] = {{1.0, "100%"}, {1.15, "115%"}, {0.88, "88%"}, {0.125, "13%"}};
    for (const auto& [zoom, text] : zooms) {
        EXPECT_EQ(PanelRightViewerView::zoomText(zoom), QString::fromUtf8(text)) << zoom;
    }
}

TEST(ViewerPanel, StageShowsTheViewerOnlyForARegularFile)
{
    WindowModelFixture fixture;
    const QString file = fixture.path(QStringLiteral("acta.pdf"));
    // Named like a PDF but made a directory below, so a test of the ending or of mere existence
    // would let it through. /dev/null also exists without being a regular file, while the link
    // counts as its target does.
    const QString folder = fixture.path(QStringLiteral("carpeta.pdf"));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
    pdf.close();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = fixture.path(QStringLiteral("enlace.pdf"));
    ASSERT_TRUE(QFile::link(file, link));

    EXPECT_TRUE(PanelRightViewerView::stageCanShow(file));
    EXPECT_TRUE(PanelRightViewerView::stageCanShow(link));
    EXPECT_FALSE(PanelRightViewerView::stageCanShow(folder));
    EXPECT_FALSE(PanelRightViewerView::stageCanShow(fixture.path(QStringLiteral("missing.pdf"))));
    EXPECT_FALSE(PanelRightViewerView::stageCanShow(QStringLiteral("/dev/null")));
    EXPECT_FALSE(PanelRightViewerView::stageCanShow(QString()));
}

TEST(ViewerPanel, LabelsAndEnablementFollowTheActiveHit)
{
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    // Declared after the fixture and so destroyed before it: the view model outlives the panel
    // that was built on it.
    PanelRightViewerView panel(vm);
    panel.resize(720, 800);
    panel.show();
    vm.setLanguage(AppLanguage::english);
    WindowModelFixture::settle();

    // No hits: everything that needs one is disabled and faded.
    EXPECT_EQ(panel.titleLabel()->fullText(), QStringLiteral("No document selected"));
    EXPECT_EQ(panel.pageLabel()->text(), QStringLiteral("\u2014 / \u2014"));
    EXPECT_EQ(panel.badgeLabel()->accessibleName(), QStringLiteral("Original intact \u00B7 Read-only"));
    for (QPushButton* chevron : {panel.previousButton(), panel.nextButton()}) {
        EXPECT_FALSE(chevron->isEnabled());
        EXPECT_DOUBLE_EQ(drawnOpacity(chevron), 0.38);
    }
    for (QPushButton* action : {panel.copyButton(), panel.exportButton()}) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_NEAR(drawnOpacity(action), 0.42, 1e-9);
    }
    EXPECT_TRUE(panel.zoomButton()->isEnabled());
    EXPECT_EQ(panel.viewer(), nullptr);
    EXPECT_TRUE(panel.emptyState()->isVisible());
    EXPECT_EQ(panel.emptyMountButton()->text(), QStringLiteral("Mount Master Folder"));
    EXPECT_EQ(panel.emptySampleButton()->text(), QStringLiteral("Load Sample Contracts"));

    // The empty state's mount button asks for a folder.
    QTest::mouseClick(panel.emptyMountButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.folderPrompts, 1);

    ASSERT_TRUE(fixture.installSample());
    WindowModelFixture::settle();
    const CitationHit first = *vm.activeHit();
    EXPECT_EQ(panel.titleLabel()->fullText(), QString::fromStdString(first.doc));
    EXPECT_EQ(panel.pageLabel()->text(), QStringLiteral("Page %1 of %2").arg(first.page).arg(first.totalPages));
    for (QPushButton* button : {panel.previousButton(), panel.nextButton(), panel.copyButton(), panel.exportButton()}) {
        EXPECT_TRUE(button->isEnabled());
        EXPECT_DOUBLE_EQ(drawnOpacity(button), 1.0);
    }
    ASSERT_NE(panel.viewer(), nullptr);
    EXPECT_FALSE(panel.emptyState()->isVisible());

    // Next steps the selection; the zoom button cycles the zoom.
    QTest::mouseClick(panel.nextButton(), Qt::LeftButton);
    // The sample's first hit is taken to be the active one, so one step lands on index 1. at()
    // throws if the sample holds fewer than two hits.
    EXPECT_EQ(vm.selectedHitId(), std::optional<QString>(QString::fromStdString(vm.hits().at(1).nodeId)));
    QTest::mouseClick(panel.zoomButton(), Qt::LeftButton);
    WindowModelFixture::settle();
    EXPECT_EQ(panel.zoomButton()->text(), QStringLiteral("115%"));

    // Spanish at the next build, page words included.
    vm.setLanguage(AppLanguage::spanish);
    WindowModelFixture::settle();
    const CitationHit second = *vm.activeHit();
    EXPECT_EQ(panel.pageLabel()->text(), QStringLiteral("Pág. %1 de %2").arg(second.page).arg(second.totalPages));
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copiar Cita Exacta"));
    EXPECT_EQ(panel.exportButton()->text(), QStringLiteral("Exportar Certificado PDF"));

    // A hit whose original has gone: the empty stage, while the header
    // still names it and the actions stay available.
    std::vector<CitationHit> hits = vm.hits();
    for (CitationHit& hit : hits) {
        // Only the path changes, to a folder this test never creates. Ids and document names stay,
        // so there is still an active hit while the stage has no file to show.
        hit.filePath = fixture.path(QStringLiteral("unplugged/")).toStdString() + hit.doc;
    }
    vm.setHits(hits);
    WindowModelFixture::settle();
    EXPECT_EQ(panel.viewer(), nullptr);
    EXPECT_TRUE(panel.emptyState()->isVisible());
    EXPECT_EQ(panel.titleLabel()->fullText(), QString::fromStdString(vm.activeHit()->doc));
    EXPECT_TRUE(panel.exportButton()->isEnabled());

    // Header controls grow with the reading size.
    vm.setUIScale(1.45);
    WindowModelFixture::settle();
    // 32 * 1.45 is 46.4, rounded to 46, and serves as a lower bound, so a taller button passes.
    // The title's 14 points become 20.3.
    EXPECT_GE(panel.previousButton()->height(), qRound(32 * 1.45));
    EXPECT_NEAR(QuillstoneTypography::pointsOf(panel.titleLabel()->font()), 14 * 1.45, 0.01);
}
