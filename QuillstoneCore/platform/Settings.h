#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillstone {

// Core settings: values that must not be literals in the code (passwords,
// keys, public keys, paths). Each is read from the environment variable
// QUILLSTONE_<NAME> and falls back to its documented default. The desktop
// application may set these variables from its preferences before use.
namespace Settings {

// The raw value of QUILLSTONE_<name>, absent when unset.
std::optional<std::string> value(std::string_view name);

// QUILLSTONE_<name>, or `fallback` when unset. An empty variable counts as set.
std::string stringValue(std::string_view name, std::string_view fallback);

} // namespace Settings
} // namespace quillstone
