#pragma once

#include "index/AppLanguage.h"

#include <cstdint>
#include <string>

namespace quillstone::UnreadScansNotice {

// What a mount says when some of its scanned pages could not be read by OCR:
// those pages' words are not in the index, and the user must know it.
std::string text(std::int64_t unreadPages, AppLanguage language);

} // namespace quillstone::UnreadScansNotice
