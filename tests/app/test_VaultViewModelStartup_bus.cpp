/*
 * Builds a view model on an empty settings file in a temporary directory and checks the state a
 * first start shows: nothing listed, the default preferences, a PIN ready and no message.
 */
#include "viewmodel/VaultViewModel.h"

#include "index/L10n.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillstone;

namespace {

// Only the settings file is redirected; the other seams keep their defaults.
VaultViewModel::Seams seamsIn(const QTemporaryDir& dir)
{
    VaultViewModel::Seams seams;
    seams.settingsFile = dir.filePath(QStringLiteral("prefs.ini"));
    return seams;
}

} // namespace

TEST(VaultViewModelStartup, FreshHomeStartsEmptyInSpanish)
{
    // The language is shared by the process. English beforehand proves that the constructor itself
    // sets Spanish.
    L10n::setActiveLanguage(AppLanguage::english);
    QTemporaryDir dir;
    VaultViewModel model(nullptr, true, seamsIn(dir));
    EXPECT_EQ(L10n::activeLanguage(), AppLanguage::spanish);
    EXPECT_TRUE(model.vaults().empty());
    EXPECT_TRUE(model.hits().empty());
    EXPECT_EQ(model.selectedVaultId(), QStringLiteral("all"));
    EXPECT_EQ(model.lanPIN().size(), 6);
    EXPECT_TRUE(model.lanAccessURL().endsWith(QStringLiteral(":3080")));
    EXPECT_FALSE(model.isMemoryOnly());
    EXPECT_FALSE(model.toastMessage().has_value());
    EXPECT_DOUBLE_EQ(model.uiScale(), 1.0);
    EXPECT_EQ(model.appearanceMode(), QuillstoneAppearanceMode::editorialLight);
    model.prepareForQuit();
}
