/*
 * Drives the real sidebar widget over a view model and checks both directions: model changes must
 * show in rows, labels and switches, and clicks or drops must reach the model. Most tests share a
 * fixture that shows the sidebar at a fixed size. After a model change they call settle() before
 * reading widgets, because the sidebar may refresh later than the setter returns. Mounting dropped
 * folders takes longer, so that test waits until both vaults are listed and indexing has ended.
 */
#include "app/support/WindowModelFixture.h"

#include "theme/EditorialCard.h"
#include "theme/QuillstoneTypography.h"
#include "window/MountDropButton.h"
#include "window/PanelLeftVaultsView.h"
#include "window/ToggleSwitch.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quillstone;
using quillstone::test::WindowModelFixture;

namespace {

// Builds a vault as plain data, without mounting anything. The path does not exist and no bookmark
// is set, so pressing reconnect on such a vault leads to the folder request.
VaultMount vault(const char* id, const char* name, std::int64_t documents, std::int64_t pages, bool reachable)
{
    VaultMount mount;
    mount.id = id;
    mount.displayName = name;
    mount.rootPath = std::string("/nonexistent/") + id;
    mount.documentCount = documents;
    mount.pageCount = pages;
    mount.isReachable = reachable;
    return mount;
}

// Plays a drag and drop with a left-button copy at the centre of the widget. sendEvent delivers
// both events before returning, so the mime data can live on the stack. The drop must be accepted
// even when none of the addresses can be mounted.
void dropOn(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// The sidebar at its usual width over a fresh model, shown and settled.
class ShownSidebar : public ::testing::Test {
protected:
    ShownSidebar()
    {
        sidebar.resize(278, 800);
        sidebar.show();
        WindowModelFixture::settle();
    }

    // Member order matters: the fixture owns the model, vm refers to it and the sidebar is built
    // on vm. Destruction runs the other way, so the sidebar goes before the model it watches.
    WindowModelFixture fixture;
    VaultViewModel& vm = fixture.vm();
    PanelLeftVaultsView sidebar{vm};
};

} // namespace

TEST(VaultsSidebar, CountsAndTotalsInBothLanguages)
{
    const VaultMount twelve = vault("a", "Notaría", 12, 48, true);
    L10n::setActiveLanguage(AppLanguage::spanish);
    EXPECT_EQ(PanelLeftVaultsView::countsLine(twelve), QStringLiteral("12 PDF \u00B7 48 págs."));
    L10n::setActiveLanguage(AppLanguage::english);
    EXPECT_EQ(PanelLeftVaultsView::countsLine(twelve), QStringLiteral("12 PDF \u00B7 48 pgs."));
    L10n::setActiveLanguage(AppLanguage::spanish);
    // The total adds 3 and 4 although the second vault is unreachable: a disconnected vault still
    // counts. An empty list gives zero, not an empty text.
    EXPECT_EQ(PanelLeftVaultsView::totalLine({vault("a", "A", 3, 9, true), vault("b", "B", 4, 9, false)}),
              QStringLiteral("7 PDF"));
    EXPECT_EQ(PanelLeftVaultsView::totalLine({}), QStringLiteral("0 PDF"));
}

TEST_F(ShownSidebar, EmptyStateRowsSelectionAndBanner)
{
    // Nothing mounted: mount button and empty card, no rows, no banner.
    EXPECT_NE(sidebar.emptyCard(), nullptr);
    EXPECT_EQ(sidebar.sampleButton()->text(), QStringLiteral("Montar Expedientes Muestra"));
    EXPECT_EQ(sidebar.globalRow(), nullptr);
    EXPECT_EQ(sidebar.banner(), nullptr);
    EXPECT_EQ(sidebar.mountButton()->text(), QStringLiteral("Vincular Carpeta Madre"));

    // Two unreachable vaults: one banner, for the first of them.
    vm.setVaults({vault("v1", "Archivo Norte", 3, 10, true), vault("v2", "Disco USB", 4, 20, false),
                  vault("v3", "Red", 1, 2, false)});
    WindowModelFixture::settle();
    EXPECT_EQ(sidebar.emptyCard(), nullptr);
    ASSERT_NE(sidebar.globalRow(), nullptr);
    // 3 + 4 + 1, again including the two unreachable vaults.
    EXPECT_EQ(sidebar.globalTotalLabel()->text(), QStringLiteral("8 PDF"));
    ASSERT_EQ(sidebar.vaultRows().size(), 3);
    ASSERT_NE(sidebar.banner(), nullptr);
    // Without a stored bookmark, reconnecting asks for the folder.
    QTest::mouseClick(sidebar.reconnectButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.folderPrompts, 1);

    // Selection: "all" lights only the Global Repository row.
    EXPECT_TRUE(sidebar.globalRow()->styleSheet().contains(QStringLiteral("border-left")));
    for (EditorialCard* row : sidebar.vaultRows()) {
        EXPECT_FALSE(row->card().active);
    }
    vm.setSelectedVaultId(QStringLiteral("v2"));
    WindowModelFixture::settle();
    EXPECT_FALSE(sidebar.globalRow()->styleSheet().contains(QStringLiteral("border-left")));
    EXPECT_FALSE(sidebar.vaultRows().at(0)->card().active);
    EXPECT_TRUE(sidebar.vaultRows().at(1)->card().active);
    // A selected identifier that matches no vault must light no vault row, rather than fall back
    // to the first or keep the previous one lit.
    vm.setSelectedVaultId(QStringLiteral("nobody"));
    WindowModelFixture::settle();
    for (EditorialCard* row : sidebar.vaultRows()) {
        EXPECT_FALSE(row->card().active);
    }
    QTest::mouseClick(sidebar.globalRow(), Qt::LeftButton);
    EXPECT_EQ(vm.selectedVaultId(), QStringLiteral("all"));

    // The rows' counts follow the language.
    vm.setLanguage(AppLanguage::english);
    WindowModelFixture::settle();
    // The counts label is looked for among all labels of the second row, so the check does not
    // depend on its position. On failure the message lists the texts that were found.
    const QList<QLabel*> labels = sidebar.vaultRows().at(1)->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("4 PDF \u00B7 20 pgs."))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sidebar.mountButton()->text(), QStringLiteral("Mount Master Folder"));

    // The header grows with the reading size.
    vm.setUIScale(1.45);
    WindowModelFixture::settle();
    EXPECT_GE(sidebar.mountButton()->minimumHeight(), 50);
}

TEST_F(ShownSidebar, DroppingTwoFoldersAndAFileMountsTheTwoFolders)
{
    const QString first = fixture.path(QStringLiteral("Expediente Norte"));
    const QString second = fixture.path(QStringLiteral("Expediente Sur"));
    const QString file = fixture.path(QStringLiteral("nota.pdf"));
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    QFile note(file);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // A bare header is enough, since this file is meant to be skipped for not being a folder and
    // is not there to be indexed.
    note.write("%PDF-1.4\n");
    note.close();

    // Only a file, a missing path or a remote address: nothing happens.
    dropOn(sidebar.mountButton(), {QUrl::fromLocalFile(file), QUrl::fromLocalFile(fixture.path(QStringLiteral("gone"))),
                                   QUrl(QStringLiteral("https://example.org/folder"))});
    // Checked right after the drop, without waiting: a started mount would already show in
    // isIndexing.
    EXPECT_FALSE(vm.isIndexing());
    EXPECT_TRUE(vm.vaults().empty());
    EXPECT_EQ(MountDropButton::foldersAmong({QUrl::fromLocalFile(first), QUrl::fromLocalFile(file)}),
              QStringList{first});

    dropOn(sidebar.mountButton(),
           {QUrl::fromLocalFile(first), QUrl::fromLocalFile(file), QUrl::fromLocalFile(second)});
    EXPECT_FALSE(sidebar.mountButton()->isDropTargeted());
    // Both conditions are needed. The first folder may be listed while the second is still being
    // indexed, and indexing alone says nothing about how many vaults arrived.
    ASSERT_TRUE(WindowModelFixture::waitFor([&] { return vm.vaults().size() == 2 && !vm.isIndexing(); }));
    QStringList roots;
    for (const VaultMount& mount : vm.vaults()) {
        roots.append(QString::fromStdString(mount.rootPath));
    }
    // The two mounts may be listed in either order, so the roots are sorted; "Expediente Norte"
    // then comes before "Expediente Sur". Canonical paths are expected because the stored roots
    // have symbolic links resolved.
    roots.sort();
    EXPECT_EQ(roots, (QStringList{QDir(first).canonicalPath(), QDir(second).canonicalPath()}));
}

TEST_F(ShownSidebar, PacingAndSwitches)
{
    // The selected segment pressed again announces the profile again.
    QSignalSpy toasts(&vm, &VaultViewModel::toastMessageChanged);
    QTest::mouseClick(sidebar.silentSegment(), Qt::LeftButton);
    QTest::mouseClick(sidebar.silentSegment(), Qt::LeftButton);
    EXPECT_EQ(vm.thermalProfile(), ThermalProfile::coldAir);
    // Two presses on the same segment must give at least two toast changes, although the profile
    // stays the same on the second press.
    EXPECT_GE(toasts.count(), 2);
    QTest::mouseClick(sidebar.maxSpeedSegment(), Qt::LeftButton);
    EXPECT_EQ(vm.thermalProfile(), ThermalProfile::turboM4);
    WindowModelFixture::settle();
    EXPECT_TRUE(sidebar.maxSpeedSegment()->styleSheet().contains(QStringLiteral("#181a1f")));

    // The AI switch changes the flag and nothing else.
    EXPECT_TRUE(sidebar.aiSwitch()->isChecked());
    // Watches the office network flag while the AI switch is clicked, to show that the two
    // switches are independent. The setup panel must stay closed too; it opens from its own button
    // below.
    QSignalSpy lan(&vm, &VaultViewModel::lanEnabledChanged);
    QTest::mouseClick(sidebar.aiSwitch(), Qt::LeftButton);
    EXPECT_FALSE(vm.mcpEnabled());
    EXPECT_FALSE(vm.showMCPSetup());
    EXPECT_EQ(lan.count(), 0);
    QTest::mouseClick(sidebar.setupButton(), Qt::LeftButton);
    EXPECT_TRUE(vm.showMCPSetup());

    // The office switch shows the model's state; no PIN while it is off.
    EXPECT_FALSE(sidebar.officeSwitch()->isChecked());
    // isVisible() is true only if the parents are shown as well. The fixture has shown the
    // sidebar, so false here reflects the label being hidden and not an unshown window.
    EXPECT_FALSE(sidebar.pinLabel()->isVisible());
    // The PIN is set before the switch is turned on, so the label has its number by the time it
    // appears. Both values go in through the model, which shows that the switch follows it without
    // a click.
    vm.setLanPIN(QStringLiteral("123456"));
    vm.setLanEnabled(true);
    WindowModelFixture::settle();
    EXPECT_TRUE(sidebar.officeSwitch()->isChecked());
    EXPECT_TRUE(sidebar.pinLabel()->isVisible());
    EXPECT_EQ(sidebar.pinLabel()->text(), QStringLiteral("PIN 123456"));
}
