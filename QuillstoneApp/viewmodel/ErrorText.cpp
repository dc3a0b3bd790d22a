#include "viewmodel/ErrorText.h"

namespace quillstone::ErrorText {

std::string of(const std::exception& error)
{
    const std::string text = error.what();
    return text.empty() ? std::string("Unknown error") : text;
}

} // namespace quillstone::ErrorText
