/*
 * Words the notice about scanned pages that OCR could not read, in English when asked for and in
 * Spanish for any other language value.
 */
#include "index/UnreadScansNotice.h"

namespace quillstone::UnreadScansNotice {

std::string text(std::int64_t unreadPages, AppLanguage language)
{
    const std::string n = std::to_string(unreadPages);
    // Only exactly 1 takes the singular; 0 takes the plural, as in "0 scanned pages could not be
    // read".
    const bool one = unreadPages == 1;
    if (language == AppLanguage::english) {
        return (one ? "1 scanned page could not be read" : n + " scanned pages could not be read") +
               std::string(": text recognition (OCR) is unavailable or failed, so ") +
               (one ? "its words do not appear in searches." : "their words do not appear in searches.");
    }
    return (one ? "No se pudo leer 1 página escaneada" : "No se pudieron leer " + n + " páginas escaneadas") +
           std::string(": el reconocimiento de texto (OCR) no está disponible o falló, así que ") +
           (one ? "sus palabras no aparecen en las búsquedas." : "sus palabras no aparecen en las búsquedas.");
}

} // namespace quillstone::UnreadScansNotice
