// The engine as the desktop application makes it (no folders, no library
// path, no setting), run from a program in the build tree and from a working
// directory that holds nothing: the runtime and the models beside the
// program must be found, so a scanned folder becomes searchable.
#include "index/HybridTreeIndex.h"
#include "support/InMemoryVaultKeychain.h"
#include "reading/PPOCRV5Engine.h"

#include "support/PdfFixtures.h"
#include "support/ScannedPage.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(OcrBesideTheProgram, AScannedFolderIsSearchableWithNoSettingAtAll)
{
    ::unsetenv("QUILLSTONE_ORT_LIBRARY_PATH");
    ScratchDir dir;
    const fs::path folder = dir / "escaneos";
    // A surname no text layer holds: only the scan can give it.
    testsupport::writeScannedPdf(folder / "poder.pdf",
                                 {"PODER GENERAL\n\nComparece don Anselmo Villarrubia Quintanar, mayor de edad, "
                                  "quien otorga poder general para pleitos a favor del procurador designado."});
    const fs::path before = fs::current_path();
    fs::create_directories(dir / "elsewhere");
    fs::current_path(dir / "elsewhere");

    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    auto engine = std::make_shared<PPOCRV5Engine>();
    EXPECT_TRUE(engine->isOnnxRuntimeAvailable());
    const VaultMount mount =
        index.indexFolderReadOnly(folder, std::nullopt, std::nullopt, std::nullopt, engine, ThermalProfile::turboM4);
    fs::current_path(before);

    EXPECT_EQ(mount.ocrEngineLabel, engine->providerName());
    EXPECT_EQ(mount.unreadScannedPages, 0);
    const SearchOutcome outcome = index.search("Villarrubia", mount.id, 10);
    ASSERT_FALSE(outcome.hits.empty());
    EXPECT_EQ(outcome.hits.front().doc, "poder.pdf");
    EXPECT_EQ(outcome.hits.front().page, 1);
}
