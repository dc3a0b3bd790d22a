#pragma once

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillstone {

class HybridTreeIndex;
class VaultKeychainStorage;

// The index a run starts on: the encrypted store, or an index in memory only
// when the keychain does not answer or the store cannot be opened.
struct StartupIndex {
    // Not even an index in memory could be made.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::shared_ptr<HybridTreeIndex> index;
    // Nothing of this run will be saved.
    bool memoryOnly = false;
    // Why the store could not be used, when the keychain could.
    std::optional<std::string> storeError;

    // Throws Unavailable.
    static StartupIndex open(const std::shared_ptr<VaultKeychainStorage>& keychain,
                             const std::filesystem::path& storeFile);
    // What a memory-only run tells the user, in the language of this moment.
    static QString memoryOnlyNotice(const std::optional<std::string>& storeError);
};

} // namespace quillstone
