#pragma once

#include <stdexcept>
#include <string>

namespace quillstone {

// An error named by a domain and a numeric code ("QuillstoneExporter", 3),
// with a fixed description as what().
class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, long code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }

private:
    std::string domain_;
    long code_;
};

} // namespace quillstone
