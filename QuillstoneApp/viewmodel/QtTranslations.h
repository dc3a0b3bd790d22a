#pragma once

#include "index/AppLanguage.h"

namespace quillstone::QtTranslations {

// Qt's own texts (file dialogs, standard buttons, the text fields' context
// menus) in the interface language, from the translations the system ships
// with Qt. Replaces what was installed for the previous language; English,
// Qt's own language, needs none. False when the language's catalogue is not
// installed (Qt's texts then stay in English) or there is no application yet.
bool apply(AppLanguage language);

} // namespace quillstone::QtTranslations
