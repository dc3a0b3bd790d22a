/*
 * Turns exceptions and system error codes into text for the user. of() passes on the exception's
 * own words, untranslated, while systemReason() reduces a code to a portable condition and picks a
 * phrase for it. Codes without a phrase are shown by number, so the user still has something to
 * report.
 */
#include "viewmodel/ErrorText.h"

#include "index/L10n.h"

#include <cerrno>

namespace quillstone::ErrorText {

std::string of(const std::exception& error)
{
    // Copied at once, because the text what() points to belongs to the exception.
    const std::string text = error.what();
    return text.empty() ? std::string("Unknown error") : text;
}

std::string systemReason(std::error_code code)
{
    using L10n::s;
    // Tested first, or a code of zero would fall through to the end and read as "system error 0".
    if (!code) return s("error inesperado", "unexpected error");
    // Codes of the system's own category and the portable ones compare alike.
    const std::error_condition condition = code.default_error_condition();
    // Values mean something only within their category. A stream failure has value 1, the same as
    // EPERM, but keeps its own category, so it skips the switch and reads as "system error 1"
    // rather than as a missing permission.
    if (condition.category() == std::generic_category()) {
        switch (condition.value()) {
        // The phrases speak of writing into a folder, so they suit a failed save better than a
        // failed read.
        case EACCES:
        case EPERM:
            return s("no tiene permiso para escribir en esa carpeta",
                     "you do not have permission to write in that folder");
        case EROFS: return s("el disco es de solo lectura", "the disk is read-only");
        case ENOSPC: return s("el disco está lleno", "the disk is full");
        case EDQUOT: return s("se ha agotado su cuota de disco", "your disk quota is used up");
        case EFBIG: return s("el archivo es demasiado grande para ese disco", "the file is too large for that disk");
        case ENOENT: return s("la carpeta ya no existe", "the folder no longer exists");
        case ENOTDIR: return s("una parte de la ruta no es una carpeta", "part of the path is not a folder");
        case EISDIR: return s("ya hay una carpeta con ese nombre", "a folder with that name is already there");
        case ENAMETOOLONG: return s("el nombre o la ruta es demasiado largo", "the name or the path is too long");
        case ELOOP:
            return s("la ruta tiene demasiados enlaces simbólicos", "the path goes through too many symbolic links");
        // Worded for creating a new temporary file, where this code means that the name is taken.
        case EEXIST:
            return s("no se pudo crear un archivo temporal en esa carpeta",
                     "no temporary file could be made in that folder");
        case EMFILE:
        case ENFILE: return s("hay demasiados archivos abiertos", "too many files are open");
        case EIO:
            return s("el disco informó de un error de lectura o escritura", "the disk reported a read or write error");
        case EINTR:
        case EAGAIN:
            return s("la operación se interrumpió; vuelva a intentarlo", "the operation was interrupted; try again");
        default: break;
        }
    }
    // Uses the value of the original code, not of the condition it was mapped to.
    const std::string number = std::to_string(code.value());
    return s("error del sistema " + number, "system error " + number);
}

} // namespace quillstone::ErrorText
