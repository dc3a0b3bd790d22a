#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillstone {

// DNS-SD advertisement through the Avahi daemon, for as long as the object
// lives. Without a reachable daemon it does nothing, silently.
class ServiceAdvertiser {
public:
    ServiceAdvertiser(const std::string& name, const std::string& type, std::uint16_t port);
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    // Whether a daemon answered when the advertisement was set up.
    bool isConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillstone
