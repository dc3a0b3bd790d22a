#pragma once

#include "platform/VaultKeychainStorage.h"

#include <string>

namespace quillstone {

// The system keychain: one Secret Service item (libsecret) per
// (service, account) in the default collection, holding the bytes as its
// secret. Never a plain-text file.
//
// A read-only store (the MCP server's) looks up without unlocking or
// prompting (a locked item counts as unavailable) and never writes or deletes.
class SystemKeychainStorage : public VaultKeychainStorage {
public:
    explicit SystemKeychainStorage(std::string service, bool readOnly = false);

    const std::string& service() const { return service_; }
    bool isReadOnly() const { return readOnly_; }

    KeychainLookup lookup(const std::string& account) const override;
    // Stores with replacement in one step, so the old item goes only once the
    // new one is in place. Does nothing when read-only.
    void setData(const std::vector<std::uint8_t>& data, const std::string& account) override;
    void deleteItem(const std::string& account) override;

private:
    std::string service_;
    bool readOnly_;
};

} // namespace quillstone
