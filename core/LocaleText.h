#pragma once

#include <QSqlDatabase>
#include <QString>

class QObject;

// Localisation store: the SQLite file "locale.s3db" in the program folder, one table per language
// (named by the language code) with the columns module, string_id, string_nm, text, origin and
// object_type. The program only reads, inserts into and updates existing tables; it never creates the
// file or a table. Line breaks are stored as '#'.
//
// Translation is active when the store is open and the language code is not "RU" or the program runs
// in collecting mode ("/i"), in which every text asked for and missing is added with its Russian
// default, so that one run produces the list of texts to translate and fills the store for the next.
// A language code that is not a plain identifier, or a language without a table, leaves every default
// in place.

// Opens "locale.s3db" of the program folder when it exists (nothing otherwise) and loads the database
// error texts. Any store opened before is closed first.
void OpenLocaleStore(bool collecting);
void CloseLocaleStore();
// Counts the openings and closings of the store and the changes of language: a unit that caches texts
// reads them again when it changed.
int LocaleStoreGeneration();
bool LocaleStoreOpen();
bool LocaleCollecting();
// True when lookups go to the store (see above).
bool LocaleTranslationActive();

// The language code: "RU" until the start-up sets it from "config.ini" [System] Lang.
void SetLocaleLanguage(const QString &code);
QString LocaleLanguage();

// The text of a user-visible phrase: by module ("system", "report", "Tavernalink", "Config", ...),
// its number within the module and the Russian default. The default stands whenever the
// localisation store has no translation.
QString GetLocaleText(const QString &module, int id, const QString &defaultText);
// A text of the "system" module (the grid's and the dialogs' own captions and messages).
inline QString SystemText(int id, const char *defaultText)
{
    return GetLocaleText(QStringLiteral("system"), id, QString::fromUtf8(defaultText));
}
// The text of a component's property, by the key "<owner>_<property>" (string_nm).
QString GetLocaleObjText(const QString &module, const QString &objectType, const QString &key,
                         const QString &defaultText);

// The module of a window: its object name up to the first '_' (all of it when there is none), so a
// second instance named "Form_2" shares the texts of "Form".
QString LocaleModuleOf(const QString &objectName);

// Translates the texts of one object (captions, hints, texts, item lists) under the keys built from
// its object name.
void TranslateObject(const QString &module, QObject *object);
// Translates an object and its children, recursively. Generated menu items ("itg_", "itf_", "itt_")
// and generated actions ("acIC" ... "acIX") are not translated themselves (their children are); the
// buttons of a radio group are translated as its item list; child windows translate themselves.
void TranslateComponent(const QString &module, QObject *component);

// Widgets whose texts the generic walk cannot see (a grid's columns, a lookup editor's pick list)
// implement this; the walk calls it after the widget's own texts.
class ILocaleTranslatable
{
public:
    virtual ~ILocaleTranslatable() = default;
    virtual void translateTexts(const QString &module, const QString &ownerKey) = 0;
    // True when the walk should not visit the widget's children (a grid translates its columns itself).
    virtual bool translatesChildren() const { return false; }
};

// For the translation editor: the open store and the quoted name of the language table, or an empty
// name when no usable table exists for the current language.
QSqlDatabase LocaleDatabase();
QString LocaleTableSql();
// True when code is usable as a language table name (letters, digits, '_', starting with a letter).
bool IsValidLanguageCode(const QString &code);
