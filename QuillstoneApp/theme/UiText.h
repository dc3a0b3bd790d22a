#pragma once

#include "index/L10n.h"

#include <QString>

#include <string>

namespace quillstone::UiText {

// The interface text for the active language, as a QString.
inline QString localized(const char* spanish, const char* english)
{
    return QString::fromStdString(L10n::s(spanish, english));
}

// A UTF-8 text of the core as a QString.
inline QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace quillstone::UiText
