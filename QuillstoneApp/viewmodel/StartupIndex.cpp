/*
 * Decides which index a run starts on by asking the keychain before the store file is touched. An
 * unavailable keychain, or a store whose opening throws, leads to an index without a file. Only
 * the second case sets storeError, and memoryOnlyNotice() chooses its text by that.
 */
#include "viewmodel/StartupIndex.h"

#include "viewmodel/ErrorText.h"

#include "index/HybridTreeIndex.h"
#include "index/L10n.h"
#include "index/VaultCrypto.h"
#include "platform/HardwareIdentity.h"
#include "platform/VaultKeychainStorage.h"

#include <openssl/crypto.h>

namespace quillstone {

StartupIndex StartupIndex::open(const std::shared_ptr<VaultKeychainStorage>& keychain,
                                const std::filesystem::path& storeFile)
{
    // A factory, so the fallback index gets a VaultCrypto of its own instead of the one the failed
    // store used.
    auto makeCrypto = [keychain] {
        return std::make_shared<VaultCrypto>(keychain, [] { return HardwareIdentity::platformUUID(); }, true);
    };

    // An unreachable keychain must not meet the store: the index would set the
    // file aside at its first write and then fail every write after changing
    // memory. So the store stays untouched and this run keeps memory only.
    KeychainLookup lookup = keychain->lookup(VaultCrypto::masterAccount);
    const bool keychainUnavailable = lookup.status == KeychainLookupStatus::unavailable;
    // Only the status is wanted; bytes that came with it are wiped at once.
    if (!lookup.data.empty()) OPENSSL_cleanse(lookup.data.data(), lookup.data.size());

    StartupIndex opened;
    if (!keychainUnavailable) {
        try {
            opened.index = std::make_shared<HybridTreeIndex>(storeFile, makeCrypto());
            return opened;
        } catch (const std::exception& error) {
            opened.storeError = ErrorText::of(error);
        }
    }
    try {
        // nullopt stands for no store file. If this throws too, Unavailable carries this error and
        // the store's own is lost with `opened`.
        opened.index = std::make_shared<HybridTreeIndex>(std::nullopt, makeCrypto());
    } catch (const std::exception& error) {
        throw Unavailable(ErrorText::of(error));
    }
    opened.memoryOnly = true;
    return opened;
}

QString StartupIndex::memoryOnlyNotice(const std::optional<std::string>& storeError)
{
    if (!storeError)
        return QString::fromStdString(
            L10n::s("El llavero del sistema no responde: los cambios de esta sesión no se guardarán.",
                    "The system keyring is not available: changes made in this session will not be saved."));
    return QString::fromStdString(L10n::s(
        "No se pudo abrir el índice cifrado (" + *storeError + "): los cambios de esta sesión no se guardarán.",
        "The encrypted index could not be opened (" + *storeError +
            "): changes made in this session will not be saved."));
}

} // namespace quillstone
