/*
 * Turns one of three failure kinds into an exception whose what() is that kind's fixed text, so
 * handlers can branch on kind() without parsing the message.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace quillstone {

// Errors of sealing and opening.
class CryptoError : public std::runtime_error {
public:
    enum class Kind { invalidCiphertext, authenticationFailed, keyUnavailable };

    explicit CryptoError(Kind kind) : std::runtime_error(description(kind)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

    // Static because the constructor calls it to build the base class, before kind_ is set.
    static std::string description(Kind kind)
    {
        switch (kind) {
        case Kind::invalidCiphertext: return "Invalid AES-256-GCM sealed payload";
        case Kind::authenticationFailed: return "AES-256-GCM authentication tag mismatch";
        case Kind::keyUnavailable: return "Master key unavailable";
        }
        // Reached only by a value cast from outside the enumerators; flowing off the end would be
        // undefined.
        return "Master key unavailable";
    }

private:
    Kind kind_;
};

} // namespace quillstone
