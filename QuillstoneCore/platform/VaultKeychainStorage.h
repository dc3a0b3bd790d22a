#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

// What a keychain lookup found. "unavailable" (no keychain service, locked
// collection, time-out) is not "absent": nothing may be created on it.
enum class KeychainLookupStatus { found, absent, unavailable };

struct KeychainLookup {
    KeychainLookupStatus status = KeychainLookupStatus::unavailable;
    std::vector<std::uint8_t> data; // the stored bytes when found

    static KeychainLookup found(std::vector<std::uint8_t> bytes)
    {
        return {KeychainLookupStatus::found, std::move(bytes)};
    }
    static KeychainLookup absent() { return {KeychainLookupStatus::absent, {}}; }
    static KeychainLookup unavailable() { return {KeychainLookupStatus::unavailable, {}}; }
};

// A store of the master secret: one item per account. No operation reports
// failure to its caller; `lookup` tells absent from unavailable.
class VaultKeychainStorage {
public:
    virtual ~VaultKeychainStorage() = default;

    virtual KeychainLookup lookup(const std::string& account) const = 0;
    // Stores (or replaces) the item; a failure is silent, so callers read back.
    virtual void setData(const std::vector<std::uint8_t>& data, const std::string& account) = 0;
    // Removes the item; a failure is silent.
    virtual void deleteItem(const std::string& account) = 0;

    // The stored bytes, or nothing when absent or unavailable.
    std::optional<std::vector<std::uint8_t>> getData(const std::string& account) const
    {
        auto result = lookup(account);
        if (result.status != KeychainLookupStatus::found) return std::nullopt;
        return std::move(result.data);
    }
};

} // namespace quillstone
