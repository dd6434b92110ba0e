#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

class QLabel;
class QSerialPort;
class QWidget;

// General helpers: running copies of the program, a delay that keeps the window responsive, the
// program version, per-control fonts in "fonts.txt", directories, one-time scaling of a window's
// controls, serial-port defaults, colour shading, redraw suspension, and the database password of
// a workstation user.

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

// Font dialog on a copy of font; when confirmed the choice is copied back. Returns whether it was.
bool ExecuteFontDialog(QFont &font, QWidget *parent = nullptr);

// Fonts kept in "fonts.txt" (working folder, ini format). Section: the objectName of the control's
// nearest form or frame (a window, or a widget whose class name ends in "Frm" or "Frame"), key:
// the control's objectName + suffix. Value: name;size;colour;styles with styles the letters B, I, U
// present, colour a signed decimal colour number (0x00BBGGRR; negative for system colours).
// Suffix "" for a control's main font, "_alt" for a grid's title font.
bool LoadControlFont(const QWidget *control, QFont &font, int &color, const QString &suffix = QString());
void SaveControlFont(const QWidget *control, const QFont &font, int color, const QString &suffix = QString());
// The same in the section "Defaults", key = the control's class name + suffix.
bool LoadClassDefaultFont(const QWidget *control, QFont &font, int &color, const QString &suffix = QString());
void SaveClassDefaultFont(const QWidget *control, const QFont &font, int color,
                          const QString &suffix = QString());
QString FontsFilePath();
// A colour number of the font file as a colour (system colours from the application palette),
// and back.
QColor ColorFromColorNumber(int color);
int ColorNumberFromColor(const QColor &color);

// Creates every missing directory of path up to its last '/' (the part after it is not created).
void CreateDirPath(const QString &path);

// Scales a control and its children once by x horizontally and y vertically (see the .cpp). A
// control's dynamic property "align" ("top", "bottom", "left", "right", "client") keeps the size
// its alignment gives it.
void ScaleControlTree(QWidget *control, double x, double y);

// Applies the default serial settings (9600 baud, 8 data bits, no parity, one stop bit, no flow
// control) to the port; returns 0.
int ApplyDefaultCommConfig(QSerialPort &port);

int IntMin(int a, int b);
int IntMax(int a, int b);
// Each RGB channel raised by 64 (at most 255) / lowered by 64 (at least 0).
QColor LightenColor(const QColor &color);
QColor DarkenColor(const QColor &color);

// Stops / resumes repainting of a window (the main window when none is given); resuming repaints
// it with its children.
void SuspendRedraw(QWidget *window = nullptr);
void ResumeRedraw(QWidget *window = nullptr, bool erase = false);

QVariant VarIIf(bool flag, const QVariant &a, const QVariant &b);
// The 1-based index, as text, of the first entry equal to text ignoring case; "0" when none.
QString IndexOfTextCI(const QStringList &list, const QString &text);
// The full file name of the program.
QString GetModuleFileNameStr();
// Clears the picture; a non-null blob starting with "BM" is loaded as a bitmap, with FF D8 as a
// JPEG image; anything else leaves the picture empty.
void LoadImageFromBlob(QLabel *image, const QVariant &blob);
