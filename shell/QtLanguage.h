#pragma once

#include <QString>

// Loads Qt's own translations (standard buttons, file dialogs) for the program's language code ("RU",
// "UA", ...), so that a question in Russian is answered with "Да" and "Нет". False when Qt has no
// translation for that language installed.
bool InstallQtTranslations(const QString &languageCode);
// Qt's texts in English again.
void RemoveQtTranslations();
