/*
 * Checks and repairs UTF-8 with one shared decoder step, sequenceLength, so both functions agree
 * on what is well-formed. isValid stops at the first bad sequence, while repaired replaces it and
 * goes on after the bytes it covered.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace quillstone::Utf8 {
namespace {

// Length of the well-formed sequence at text[i], or 0 when ill-formed; on 0,
// `bad` receives the length of the maximal ill-formed subpart (at least 1).
std::size_t sequenceLength(std::string_view text, std::size_t i, std::size_t& bad)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // Only the second byte's range depends on the lead: after E0 and F0 a higher `lo` rules out
    // overlongs, after ED a lower `hi` rules out surrogates, and after F4 it keeps values within
    // U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) { need = 2; lo = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
    else if (lead == 0xED) { need = 2; hi = 0x9F; }
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) { need = 3; lo = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) { bad = k; return 0; }
        const std::uint8_t c = byte(i + k);
        const std::uint8_t min = (k == 1) ? lo : 0x80;
        const std::uint8_t max = (k == 1) ? hi : 0xBF;
        // The offending byte is not counted, so it is read again as a possible lead: E2 82 41
        // gives bad = 2, and repaired yields one U+FFFD followed by "A".
        if (c < min || c > max) { bad = k; return 0; }
    }
    return need + 1;
}

} // namespace

bool isValid(std::string_view text)
{
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repaired(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i, bad);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace quillstone::Utf8
