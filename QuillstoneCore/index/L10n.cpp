/*
 * Keeps the language in one mutex-guarded static object and picks between Spanish and English
 * texts by it.
 */
#include "index/L10n.h"

#include <mutex>

namespace quillstone::L10n {

namespace {

struct State {
    std::mutex lock;
    AppLanguage language = AppLanguage::spanish;
};

State& state()
{
    static State instance; // created once, safely, on first use
    return instance;
}

} // namespace

AppLanguage activeLanguage()
{
    State& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.language;
}

void setActiveLanguage(AppLanguage language)
{
    State& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    st.language = language;
}

bool isEnglish() { return activeLanguage() == AppLanguage::english; }

// The language is read anew on each call, so a switch changes only the texts asked for afterwards.
std::string s(const std::string& es, const std::string& en) { return isEnglish() ? en : es; }

} // namespace quillstone::L10n
