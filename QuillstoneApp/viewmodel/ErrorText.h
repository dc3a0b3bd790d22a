#pragma once

#include <exception>
#include <string>

namespace quillstone::ErrorText {

// What an error says, for a toast or a start-up message; never empty.
std::string of(const std::exception& error);

} // namespace quillstone::ErrorText
