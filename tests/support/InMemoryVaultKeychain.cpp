/*
 * Keeps secrets in a map behind one mutex and tests the unavailable flag before touching the map,
 * so an outage hides the entries without erasing them and they are found again once it is lifted.
 */
#include "support/InMemoryVaultKeychain.h"

namespace quillstone {

InMemoryVaultKeychain::InMemoryVaultKeychain(std::map<std::string, std::vector<std::uint8_t>> initial)
    : storage_(std::move(initial))
{
}

KeychainLookup InMemoryVaultKeychain::lookup(const std::string& account) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (unavailable_) return KeychainLookup::unavailable();
    auto it = storage_.find(account);
    if (it == storage_.end()) return KeychainLookup::absent();
    return KeychainLookup::found(it->second);
}

void InMemoryVaultKeychain::setData(const std::vector<std::uint8_t>& data, const std::string& account)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns before the count, so a lost write changes neither `writes_` nor the stored bytes.
    // Storing the same bytes twice counts as two writes.
    if (unavailable_) return;
    ++writes_;
    storage_[account] = data;
}

void InMemoryVaultKeychain::deleteItem(const std::string& account)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (unavailable_) return;
    storage_.erase(account);
}

void InMemoryVaultKeychain::setUnavailable(bool unavailable)
{
    std::lock_guard<std::mutex> guard(lock_);
    unavailable_ = unavailable;
}

int InMemoryVaultKeychain::writeCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return writes_;
}

} // namespace quillstone
