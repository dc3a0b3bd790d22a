#pragma once

#include "index/AppLanguage.h"

#include <string>

namespace quillstone::L10n {

// The process-wide interface language, `spanish` until written. Each read
// and each write takes the language lock once; a read-modify-write is two steps.
AppLanguage activeLanguage();
void setActiveLanguage(AppLanguage language);

// True when the active language is English.
bool isEnglish();

// The English text when the active language is English, else the Spanish one.
std::string s(const std::string& es, const std::string& en);

} // namespace quillstone::L10n
