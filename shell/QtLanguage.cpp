/*
 * Keeps at most one Qt translator in the application; a new one is loaded before the old one is
 * removed, so a failed load leaves the current language in place.
 */
#include "shell/QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace
{
QTranslator *installed = nullptr;
}

void RemoveQtTranslations()
{
    if (!installed)
        return;
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
}

bool InstallQtTranslations(const QString &languageCode)
{
    QString lang = languageCode.trimmed().toLower();
    // A blank code loads qtbase_ru, and "UA" is lower-cased and mapped to load qtbase_uk.
    if (lang.isEmpty())
        lang = QStringLiteral("ru");
    else if (lang == QLatin1String("ua"))
        lang = QStringLiteral("uk");
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + lang,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    RemoveQtTranslations();
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}
