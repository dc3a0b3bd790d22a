#pragma once

#include "platform/VaultKeychainStorage.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillstone {

// A secret store held in memory, in the Secret Service's place, for tests
// and benchmarks. Every operation takes the lock.
// `setUnavailable(true)` makes every operation behave like an unreachable
// Secret Service: lookups answer unavailable and writes are lost.
class InMemoryVaultKeychain : public VaultKeychainStorage {
public:
    explicit InMemoryVaultKeychain(std::map<std::string, std::vector<std::uint8_t>> initial = {});

    KeychainLookup lookup(const std::string& account) const override;
    void setData(const std::vector<std::uint8_t>& data, const std::string& account) override;
    void deleteItem(const std::string& account) override;

    void setUnavailable(bool unavailable);
    // Number of setData calls that reached the store (for checks that nothing was written).
    int writeCount() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::vector<std::uint8_t>> storage_;
    bool unavailable_ = false;
    int writes_ = 0;
};

} // namespace quillstone
