#include "LocaleText.h"

// Until the localisation store is opened every phrase is its default text.
QString GetLocaleText(const QString &, int, const QString &defaultText) { return defaultText; }
