// No Secret Service answers (no session bus at all): the model runs on an
// index in memory, says so, and leaves the store file exactly as it was.
#include "support/ViewModelFixtures.h"

#include "index/VaultCrypto.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(VaultViewModelNoKeyring, RunsInMemoryAndLeavesTheStoreUntouched)
{
    ScratchDir scratch;
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "run");
    setenv("HOME", (scratch / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch / "run" / "no-bus").string()).c_str(), 1);

    // A store from an earlier run that this run cannot open without the keychain.
    const fs::path store = VaultCrypto::defaultSupportDirectory() / VaultViewModel::storeFileName;
    const std::vector<std::uint8_t> earlier = {'Q', 'S', 'G', 'C', 'M', '1', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                               0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0xde, 0xad, 0xbe, 0xef};
    writeFileBytes(store, earlier);

    VaultViewModel model(nullptr, true, seamsIn(scratch.path()));
    EXPECT_TRUE(model.isMemoryOnly());
    ASSERT_TRUE(model.toastMessage());
    EXPECT_EQ(*model.toastMessage(),
              QStringLiteral("El llavero del sistema no responde: los cambios de esta sesión no se guardarán."));

    // Work goes on in memory.
    const fs::path folder = scratch / "Expedientes";
    writeOfficeContracts(folder);
    model.mountFolderURL(qpath(folder), std::nullopt);
    ASSERT_TRUE(waitUntilIdle(model));
    EXPECT_EQ(model.toastMessage(),
              QStringLiteral("Carpeta vinculada en modo Solo Lectura (archivos originales intactos)."));
    ASSERT_EQ(model.vaults().size(), 1u);
    model.unlinkVault(model.vaults()[0]);
    EXPECT_TRUE(model.vaults().empty());

    // The store is the same file with the same bytes, and nothing was set aside.
    EXPECT_EQ(readFileBytes(store), earlier);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
    model.prepareForQuit();
}
