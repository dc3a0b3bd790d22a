#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace quillstone::ErrorText {

// What an error says, for a toast or a start-up message; never empty.
std::string of(const std::exception& error);

// Why a file operation failed, in the interface language, in a user's words
// ("the disk is full"), lower case to follow a colon; no code at all (a
// failure that was no system error) reads as an unexpected error.
std::string systemReason(std::error_code code);

} // namespace quillstone::ErrorText
