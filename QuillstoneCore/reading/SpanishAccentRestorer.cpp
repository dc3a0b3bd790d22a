#include "reading/SpanishAccentRestorer.h"

#include "platform/UnicodeText.h"

#include <algorithm>
#include <fstream>

namespace quillstone {

namespace {

// Letters of Spanish (and the rest of Latin-1): ASCII and U+00C0 to U+00FF
// but for the multiplication and division signs.
bool isLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool isUpper(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

char32_t lower(char32_t c) { return isUpper(c) ? c + 0x20 : c; }

char32_t upper(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    return c;
}

char32_t plainLetter(char32_t c)
{
    switch (c) {
    case 0xE1: return U'a'; // á
    case 0xE9: return U'e'; // é
    case 0xED: return U'i'; // í
    case 0xF3: return U'o'; // ó
    case 0xFA: return U'u'; // ú
    case 0xFC: return U'u'; // ü
    case 0xF1: return U'n'; // ñ
    default: return c;
    }
}

std::u32string lowered(const std::u32string& word)
{
    std::u32string out(word);
    for (char32_t& c : out) c = lower(c);
    return out;
}

std::u32string plainKey(const std::u32string& loweredWord)
{
    std::u32string out(loweredWord);
    for (char32_t& c : out) c = plainLetter(c);
    return out;
}

std::u32string decode(std::string_view text)
{
    std::u32string out;
    UnicodeText::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        out.push_back(c);
        return true;
    });
    return out;
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) append(out, c);
    return out;
}

bool isVowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

} // namespace

SpanishAccentRestorer::SpanishAccentRestorer(const std::vector<std::string>& words)
{
    for (const std::string& text : words) {
        const std::u32string word = lowered(decode(text));
        if (word.empty() || !std::all_of(word.begin(), word.end(), isLetter)) continue;
        const std::u32string key = plainKey(word);
        if (key == word) {
            plain_.insert(word);
        } else {
            auto& forms = accented_[key];
            if (std::find(forms.begin(), forms.end(), word) == forms.end()) forms.push_back(word);
        }
    }
}

SpanishAccentRestorer SpanishAccentRestorer::fromWordList(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) return {};
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        words.push_back(std::move(line));
    }
    return SpanishAccentRestorer(words);
}

bool SpanishAccentRestorer::isWord(const std::u32string& key) const
{
    return isPlainWord(key) || accented_.count(key) > 0;
}

bool SpanishAccentRestorer::isPlainWord(const std::u32string& key) const
{
    if (plain_.count(key) > 0) return true;
    // The list holds verbs by their infinitive only: a present-tense form
    // ("solicita", "numero") is a word when its verb is.
    static const std::u32string endings[] = {U"o", U"as", U"a", U"amos", U"an", U"es", U"e", U"emos", U"en", U"imos"};
    for (const std::u32string& ending : endings) {
        if (key.size() <= ending.size() + 2 || key.compare(key.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const std::u32string stem = key.substr(0, key.size() - ending.size());
        for (const char32_t* infinitive : {U"ar", U"er", U"ir"}) {
            if (plain_.count(stem + infinitive)) return true;
        }
    }
    return false;
}

std::u32string SpanishAccentRestorer::uniqueAccented(const std::u32string& key) const
{
    if (isPlainWord(key)) return {};
    if (auto it = accented_.find(key); it != accented_.end()) {
        return it->second.size() == 1 ? it->second.front() : std::u32string();
    }
    // A plural in -s of a word ending in a vowel: "clausulas" from "cláusula".
    if (key.size() > 3 && key.back() == U's' && isVowel(key[key.size() - 2])) {
        const std::u32string singular = key.substr(0, key.size() - 1);
        if (plain_.count(singular)) return {};
        if (auto it = accented_.find(singular); it != accented_.end() && it->second.size() == 1) {
            return it->second.front() + U's';
        }
    }
    return {};
}

std::string SpanishAccentRestorer::restoreWord(const std::u32string& word) const
{
    std::u32string small = lowered(word);
    // Accents the model did read are kept as read, but for a ü outside
    // "güe" and "güi": the model's reading of an ú it has no letter for.
    for (std::size_t i = 0; i < small.size(); ++i) {
        if (small[i] == 0xFC && !(i > 0 && small[i - 1] == U'g' && i + 1 < small.size() &&
                                  (small[i + 1] == U'e' || small[i + 1] == U'i'))) {
            small[i] = U'u';
        }
    }
    if (plainKey(small) != small) return encode(word);
    std::u32string key = small;
    const bool readAsU = small != lowered(word);
    bool digit = false;
    for (std::size_t i = 1; i + 1 < key.size(); ++i) {
        if (key[i] == U'6' || key[i] == U'0') {
            key[i] = U'o';
            digit = true;
        }
    }
    if (!std::all_of(key.begin(), key.end(), isLetter)) return encode(word);
    std::u32string form = uniqueAccented(key);
    // An ñ the model has no letter for, read as "ni" ("anios"), when the word
    // is not one as read and is one with the ñ.
    if (form.empty() && !digit && !isWord(key)) {
        for (std::size_t i = 0; form.empty() && i + 1 < key.size(); ++i) {
            if (key[i] != U'n' || key[i + 1] != U'i') continue;
            std::u32string withEnye = key.substr(0, i) + char32_t(0xF1) + key.substr(i + 2);
            const std::u32string plain = plainKey(withEnye);
            const auto it = accented_.find(plain);
            if (it != accented_.end() && it->second.size() == 1 && it->second.front() == withEnye) {
                form = withEnye;
            } else if (plain.size() > 3 && plain.back() == U's' && isVowel(plain[plain.size() - 2])) {
                const auto singular = accented_.find(plain.substr(0, plain.size() - 1));
                if (singular != accented_.end() && singular->second.size() == 1 &&
                    singular->second.front() + U's' == withEnye) {
                    form = withEnye;
                }
            }
        }
    }
    if (form.empty()) {
        // A misread o or ú that makes a plain word is one all the same.
        if (!(digit || readAsU) || !isWord(key)) return encode(word);
        form = key;
    }
    // The case as printed: all capitals (a small letter or two among them is
    // the model's misreading of an accented capital), a capital first, or
    // all small.
    std::size_t uppers = 0;
    std::size_t letters = 0;
    for (char32_t c : word) {
        if (!isLetter(c)) continue;
        ++letters;
        if (isUpper(c)) ++uppers;
    }
    if (letters >= 2 && uppers >= 2 && uppers + 2 > letters && uppers * 2 > letters) {
        for (char32_t& c : form) c = upper(c);
    } else if (isUpper(word.front())) {
        form.front() = upper(form.front());
    }
    return encode(form);
}

std::string SpanishAccentRestorer::restore(std::string_view text) const
{
    if (empty()) return std::string(text);
    const std::u32string all = decode(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < all.size()) {
        // A word: letters, with digits allowed inside (a misread letter).
        if (!isLetter(all[i])) {
            append(out, all[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < all.size() && (isLetter(all[end]) || (all[end] >= U'0' && all[end] <= U'9'))) ++end;
        // Digits at the end belong to what follows ("art5" stays).
        while (end > i && !isLetter(all[end - 1])) --end;
        out += restoreWord(all.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace quillstone
