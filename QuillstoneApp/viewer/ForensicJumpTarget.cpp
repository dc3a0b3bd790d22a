/*
 * Compares jump targets so that two Unicode spellings of the same text count as equal.
 */
#include "viewer/ForensicJumpTarget.h"

namespace quillstone {

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    // An accented letter stored as one code point or as letter plus combining mark matches only
    // once both sides are normalized.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

bool ForensicJumpTarget::operator==(const ForensicJumpTarget& other) const
{
    // The has_value() test precedes the dereference, so both roots are set when they are compared.
    return pageNumber == other.pageNumber && bbox == other.bbox && lineBBoxes == other.lineBBoxes
        && jumpToken == other.jumpToken && canonicallyEqual(filePath, other.filePath)
        && canonicallyEqual(citationText, other.citationText) && vaultRoot.has_value() == other.vaultRoot.has_value()
        && (!vaultRoot || canonicallyEqual(*vaultRoot, *other.vaultRoot));
}

} // namespace quillstone
