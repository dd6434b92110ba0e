#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// General helpers: running copies of the program, a delay that keeps the window responsive, the
// program version, directories, colour shading and the database password of a workstation user.
// The helpers that work on windows (fonts of controls, scaling, redraw) are in core/eForms.h.

// The user name of the current database connection ("SYSDBA" unlocks administrator features).
extern QString DbUserName;

// The program's format settings, read by the date and number routines. The default is the
// locale in use (QLocale()) with the short time format "HH:mm"; tests and the settings loader may
// replace it.
struct FormatSettings {
    QString shortDateFormat; // Qt date format, e.g. "dd.MM.yyyy"
    QString shortTimeFormat; // "HH:mm"
    QChar dateSeparator;     // the first non-letter of shortDateFormat
    QChar decimalSeparator;
    QChar thousandSeparator; // null when the locale has none of one character
};
const FormatSettings &ProgramFormatSettings();
void SetProgramFormatSettings(const FormatSettings &settings);
// Replaces the short date format (and the date separator taken from it).
void SetShortDateFormat(const QString &format);
// The settings of a locale, with the short time format "HH:mm".
FormatSettings FormatSettingsFromLocale(const QLocale &locale);

// The number of running copies of the program, this one included (1 or 2: whether another copy
// holds the instance lock). The first call takes the lock for the life of the process.
int CountRunningInstances();
// Where the instance lock lives (temporary folder, named after the application and the user).
QString RunningInstanceLockPath();

// Waits ms milliseconds on the monotonic clock of Clock() while the event loop keeps running.
void DelayWithMessages(int ms);

// The database password of a workstation user who is not the database administrator, formed
// from the typed password by one fixed reordering, the only place that defines it: the characters
// at even positions (2nd, 4th, ...) in order, followed by those at odd positions (1st, 3rd, ...)
// in order. "123456" gives "246135"; the length and the characters stay the same.
QString MakeDbPassword(const QString &password);

// A value of a file's version information. For the program's own file "FileVersion" and
// "ProductVersion" give the build's version and "ProductName" the program name; anything else,
// and any other file, gives an empty text.
QString GetFileVersionValue(const QString &fileName, const QString &valueName);

// A colour number of the font file as a colour (system colours from the application palette),
// and back.
QColor ColorFromColorNumber(int color);
int ColorNumberFromColor(const QColor &color);

// Creates every missing directory of path up to its last '/' (the part after it is not created).
void CreateDirPath(const QString &path);

int IntMin(int a, int b);
int IntMax(int a, int b);
// Each RGB channel raised by 64 (at most 255) / lowered by 64 (at least 0).
QColor LightenColor(const QColor &color);
QColor DarkenColor(const QColor &color);

QVariant VarIIf(bool flag, const QVariant &a, const QVariant &b);
// The 1-based index, as text, of the first entry equal to text ignoring case; "0" when none.
QString IndexOfTextCI(const QStringList &list, const QString &text);
// The full file name of the program.
QString GetModuleFileNameStr();
