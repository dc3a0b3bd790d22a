/*
 * Decides whether a bundle is signed as an official one. check reads the signing information,
 * compares team and identifier with the expected values, then tests them against the requirement
 * text parsed by compileRequirement. The Ed25519 signature is verified last, over content derived
 * from the bundle and those same two values. Any missing, malformed or differing piece gives
 * false.
 */
#include "sharing/SignatureVerifier.h"

#include "platform/BundleSignature.h"
#include "sharing/Ed25519Signature.h"
#include "platform/HexBytes.h"
#include "sharing/UpdateSettings.h"

#include <string_view>
#include <vector>

namespace quillstone::SignatureVerifier {
namespace {

struct RequirementTerm {
    enum class Field { identifier, team } field;
    std::string value;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpaces(std::string_view& text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
}

// Takes the next word off the front of text and returns a view into the same characters. A quote
// ends a word as a space does, so identifier"x" yields identifier; at the end of the text the
// result is empty.
std::string_view word(std::string_view& text)
{
    skipSpaces(text);
    std::size_t length = 0;
    while (length < text.size() && !isSpace(text[length]) && text[length] != '"') ++length;
    const std::string_view result = text.substr(0, length);
    text.remove_prefix(length);
    return result;
}

// `identifier "<text>"` and `team "<text>"` terms joined by "and"; absent when
// the text does not read so.
std::optional<std::vector<RequirementTerm>> compileRequirement(std::string_view text)
{
    std::vector<RequirementTerm> terms;
    // For identifier "a" and team "b" the loop stores two terms. A trailing "and" fails, because
    // the next word is empty and names no field.
    for (;;) {
        const std::string_view name = word(text);
        RequirementTerm term;
        if (name == "identifier") term.field = RequirementTerm::Field::identifier;
        else if (name == "team") term.field = RequirementTerm::Field::team;
        else return std::nullopt;
        skipSpaces(text);
        if (text.empty() || text.front() != '"') return std::nullopt;
        // The search starts past the opening quote. There is no escape sequence, so a value cannot
        // contain a quote.
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        term.value = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        terms.push_back(std::move(term));
        skipSpaces(text);
        if (text.empty()) return terms;
        if (word(text) != "and") return std::nullopt;
    }
}

std::optional<std::string> textEntry(const nlohmann::json& info, const char* key)
{
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool check(const std::filesystem::path& at, const std::optional<std::string>& expectedBundleID)
{
    const auto info = BundleSignature::signingInformation(at);
    if (!info || !info->is_object()) return false;

    const auto signatureText = textEntry(*info, "signature");
    if (!signatureText) return false;
    const auto signature = HexBytes::decode(*signatureText);
    if (!signature || signature->empty()) return false;

    const auto team = textEntry(*info, "teamIdentifier");
    if (!team || *team != UpdateSettings::officialTeamID()) return false;

    const auto identifier = textEntry(*info, "identifier");
    if (!identifier) return false;
    // Without an expected identifier this test is passed over, but the requirement below can still
    // demand one.
    if (expectedBundleID && *identifier != *expectedBundleID) return false;

    const auto requirement = compileRequirement(UpdateSettings::designatedRequirementString());
    if (!requirement) return false;
    // Every term must hold; a repeated field with two different values can never match.
    for (const RequirementTerm& term : *requirement) {
        const std::string& actual = term.field == RequirementTerm::Field::identifier ? *identifier : *team;
        if (actual != term.value) return false;
    }

    // Identifier and team go into the signed content, so the signature has to cover the values
    // compared above.
    const auto content = BundleSignature::signedContent(at, *identifier, *team);
    if (!content) return false;
    return Ed25519Signature::isValid(*content, *signature, UpdateSettings::publicKeyData());
}

} // namespace

bool isValidOfficialBundle(const std::filesystem::path& at, const std::optional<std::string>& expectedBundleID)
{
    try {
        return check(at, expectedBundleID);
    } catch (const std::exception&) {
        // Only allocation failures can get here; a check that fails is false.
        return false;
    }
}

} // namespace quillstone::SignatureVerifier
