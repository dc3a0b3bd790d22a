/*
 * Reads settings straight from the environment at each call, with no cache, so a later change to a
 * variable is seen.
 */
#include "platform/Settings.h"

#include <cstdlib>

namespace quillstone::Settings {

std::optional<std::string> value(std::string_view name)
{
    // For example, "FONT_DIR" reads QUILLSTONE_FONT_DIR.
    std::string variable = "QUILLSTONE_";
    variable.append(name);
    if (const char* text = std::getenv(variable.c_str())) {
        return std::string(text);
    }
    return std::nullopt;
}

std::string stringValue(std::string_view name, std::string_view fallback)
{
    if (auto text = value(name)) {
        return *text;
    }
    return std::string(fallback);
}

} // namespace quillstone::Settings
