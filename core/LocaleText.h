#pragma once

#include <QString>

// The text of a user-visible phrase: by module ("system", "report", "Tavernalink", "Config", ...),
// its number within the module and the Russian default. The default stands whenever the
// localisation store has no translation.
QString GetLocaleText(const QString &module, int id, const QString &defaultText);
