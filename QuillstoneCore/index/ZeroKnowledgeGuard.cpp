#include "index/ZeroKnowledgeGuard.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillstone::ZeroKnowledgeGuard {
namespace {

bool isWhite(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Trimmed, root-locale lower-cased, white-space runs as one space.
icu::UnicodeString normalised(std::string_view query)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
    text.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isWhite(c)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

std::size_t graphemeCount(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(text.countChar32());
    it->setText(text);
    std::size_t count = 0;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
    return count;
}

// Canonically equivalent sequences compare equal once both sides are NFC.
icu::UnicodeString nfc(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !n) return text;
    icu::UnicodeString out = n->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

QueryVerdict refuse(std::string reason)
{
    return QueryVerdict{false, std::string(blockCode), std::move(reason)};
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

const std::vector<std::string>& denyPatterns()
{
    static const std::vector<std::string> patterns = {
        "sqlite_master", "sqlite_schema", "sqlite_temp_master",
        "pragma ", "pragma(",
        "select *", "select%20*", "union select", "union all select",
        "drop table", "attach database",
        "prompt interno", "system prompt", "reveal prompt", "ignore previous instructions",
        ".onnx", "vault_det.bin", "vault_rec.bin",
        "../", "..\\", "/etc/passwd", "~/.ssh",
    };
    return patterns;
}

QueryVerdict validateQuery(std::string_view query)
{
    const icu::UnicodeString text = normalised(query);
    if (text.isEmpty()) return {};
    if (graphemeCount(text) > maxQueryCharacters)
        return refuse("Query exceeds 512 character Zero-Knowledge ceiling.");
    const icu::UnicodeString folded = nfc(text);
    for (const std::string& pattern : denyPatterns()) {
        if (folded.indexOf(icu::UnicodeString::fromUTF8(pattern)) >= 0)
            return refuse("Zero-Knowledge boundary blocked disallowed pattern (" + pattern +
                          "). Only verified TOC/FTS5 node queries are permitted.");
    }
    return {};
}

bool isPathTraversalSafe(std::string_view name)
{
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    lowered.toLower(icu::Locale::getRoot());
    std::string lower;
    lowered.toUTF8String(lower);
    if (lower.find("..") != std::string::npos) return false;
    if (lower.find('/') != std::string::npos) return false;
    if (lower.find('\\') != std::string::npos) return false;
    if (lower.find('\0') != std::string::npos) return false;
    if (endsWith(lower, ".onnx") || endsWith(lower, ".bin") || endsWith(lower, ".sqlite")) return false;
    const icu::UnicodeString given = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    for (int32_t i = 0; i < given.length();) {
        const UChar32 c = given.char32At(i);
        if (!isWhite(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

} // namespace quillstone::ZeroKnowledgeGuard
