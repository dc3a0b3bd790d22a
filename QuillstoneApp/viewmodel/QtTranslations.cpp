/*
 * Keeps at most one Qt translator installed and records its language in process-wide state, so a
 * repeated request returns the earlier outcome without touching the application.
 */
#include "viewmodel/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <optional>

namespace quillstone::QtTranslations {
namespace {

struct Installed {
    QTranslator* translator = nullptr; // owned by the application
    std::optional<AppLanguage> language;
};

Installed& installed()
{
    static Installed state;
    return state;
}

QLocale localeOf(AppLanguage language)
{
    return language == AppLanguage::english ? QLocale(QLocale::English) : QLocale(QLocale::Spanish);
}

} // namespace

bool apply(AppLanguage language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    Installed& state = installed();
    // A failed load is remembered as well: asking for Spanish again returns false, from the null
    // translator, without a second look for the catalogue.
    if (state.language == language) return language == AppLanguage::english || state.translator;
    // Each change of translators retranslates every widget: change only once.
    delete state.translator; // also uninstalls it
    state.translator = nullptr;
    state.language = language;
    if (language == AppLanguage::english) return true;
    auto translator = std::make_unique<QTranslator>(app);
    // On failure the unique_ptr deletes the new translator before it was ever installed;
    // state.language is already set and state.translator stays null.
    if (!translator->load(localeOf(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    state.translator = translator.release();
    return true;
}

} // namespace quillstone::QtTranslations
