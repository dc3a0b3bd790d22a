#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillstone {

// Puts back the Spanish letters a recognition model without them reads
// plainly ("indemnizacion", "SENOR", "resoluci6n"), with a word list: a
// word is changed only when its accent-free spelling is not itself a word
// of the list and exactly one accented word of the list has that spelling.
// So "dona" stays (a word of its own, beside "doña"), and so does "esta"
// ("está" and "esta" are both words), and "solicita" (a form of
// "solicitar", though "solícita" is the only listed spelling). A ü outside
// "güe" and "güi" is taken for an unread ú. Plurals in -s of words ending in a
// vowel follow their singular. A "6" or "0" between letters is read as an
// o when that makes a word, and an "ni" as an ñ when only that makes one. The word's case is kept (all capitals, a
// capital first, or all small).
class SpanishAccentRestorer {
public:
    // Debian's Spanish word list (package wspanish).
    static constexpr const char* kSystemWordList = "/usr/share/dict/spanish";

    SpanishAccentRestorer() = default;
    explicit SpanishAccentRestorer(const std::vector<std::string>& words);
    // Empty (restoring nothing) when the list cannot be read.
    static SpanishAccentRestorer fromWordList(const std::filesystem::path& path);

    bool empty() const { return plain_.empty() && accented_.empty(); }
    std::string restore(std::string_view text) const;

private:
    std::string restoreWord(const std::u32string& word) const;
    // The one accented form of an accent-free small-letter key; empty when
    // the key is a word itself, has no accented form, or more than one.
    std::u32string uniqueAccented(const std::u32string& key) const;
    // A word spelt without accents: listed so, or a present-tense form of a
    // listed verb.
    bool isPlainWord(const std::u32string& key) const;
    // That, or the accent-free key of a listed accented word.
    bool isWord(const std::u32string& key) const;

    std::unordered_set<std::u32string> plain_;
    // accent-free key -> its accented forms (small letters)
    std::unordered_map<std::u32string, std::vector<std::u32string>> accented_;
};

} // namespace quillstone
