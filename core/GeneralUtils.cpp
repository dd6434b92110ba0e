/*
 * Gives the rest of the program small, mostly independent helpers for formats, running copies,
 * waiting, colours, directories and text. The format functions share one settings object, created
 * on first use from the locale; the setters change it in place, so a reference from
 * ProgramFormatSettings shows later changes. The instance count also keeps state, a lock held
 * until the process ends. The other helpers work from their arguments and the application object.
 */
#include "core/GeneralUtils.h"

#include "core/AppInfo.h"
#include "core/UiServices.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <memory>

#include <unistd.h>

QString DbUserName;

// ---- format settings ----

namespace
{
// Quotes are skipped like letters, so "dd.MM.yyyy" gives '.'. A format of letters alone gives a
// null QChar.
QChar firstNonLetter(const QString &format)
{
    for (QChar c : format)
        if (!c.isLetter() && c != u'\'')
            return c;
    return QChar();
}

// Built on the first call, so the default locale must be set before then; a later change of it has
// no effect here.
FormatSettings &formatSettings()
{
    static FormatSettings settings = FormatSettingsFromLocale(QLocale());
    return settings;
}
} // namespace

FormatSettings FormatSettingsFromLocale(const QLocale &locale)
{
    FormatSettings s;
    s.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.shortTimeFormat = QStringLiteral("HH:mm");
    s.dateSeparator = firstNonLetter(s.shortDateFormat);
    const QString dec = locale.decimalPoint();
    // A separator of several characters does not fit a QChar: the decimal one falls back to '.',
    // the thousand one to null.
    s.decimalSeparator = dec.size() == 1 ? dec[0] : QChar(u'.');
    const QString group = locale.groupSeparator();
    s.thousandSeparator = group.size() == 1 ? group[0] : QChar();
    return s;
}

const FormatSettings &ProgramFormatSettings()
{
    return formatSettings();
}

void SetProgramFormatSettings(const FormatSettings &settings)
{
    formatSettings() = settings;
}

void SetShortDateFormat(const QString &format)
{
    formatSettings().shortDateFormat = format;
    formatSettings().dateSeparator = firstNonLetter(format);
}

// ---- running copies, delay ----

QString RunningInstanceLockPath()
{
    // The user id in the name makes each user's copies count separately, and the lock file of one
    // user does not block another.
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = AppInfo::programName();
    return QDir::tempPath() + u'/' + app + u'-' + QString::number(getuid()) + QStringLiteral(".lock");
}

int CountRunningInstances()
{
    // Static, because destroying the QLockFile would release the lock. While it is held, further
    // calls answer 1 without trying again.
    static std::unique_ptr<QLockFile> lock;
    if (lock)
        return 1;
    auto candidate = std::make_unique<QLockFile>(RunningInstanceLockPath());
    candidate->setStaleLockTime(0); // held for the life of the program; a dead holder is still detected
    // Tries once without waiting. A failed candidate is dropped, so a later call tries afresh and
    // can still become the holder.
    if (!candidate->tryLock(0))
        return 2;
    lock = std::move(candidate);
    return 1;
}

// Input and timers are handled during the wait, so slots may run, even the caller's own, before
// this returns.
void DelayWithMessages(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    const qint64 start = Clock().monotonicMs();
    QEventLoop loop;
    QTimer tick;
    // The timer only sets how often the clock is read: every 10 ms for a wait of 250, every 3 ms
    // for a wait of 3. The wait can therefore overrun by about one tick.
    tick.setInterval(std::clamp(ms, 1, 10));
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (Clock().monotonicMs() - start >= ms)
            loop.quit();
    });
    tick.start();
    loop.exec();
}

QString MakeDbPassword(const QString &password)
{
    QString even, odd;
    // "abcde" collects "bd" in even and "ace" in odd, giving "bdace".
    for (int i = 0; i < password.size(); ++i)
        (i % 2 == 1 ? even : odd) += password[i]; // i is 0-based: odd i = even position
    return even + odd;
}

QString GetFileVersionValue(const QString &fileName, const QString &valueName)
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString asked = QFileInfo(fileName).canonicalFilePath();
    // Canonical paths resolve symbolic links, so a link to the program counts as the program. They
    // are empty for a missing file, and the first test keeps two empty paths from matching.
    if (own.isEmpty() || asked != own)
        return QString();
    if (valueName == QLatin1String("FileVersion") || valueName == QLatin1String("ProductVersion"))
        return AppInfo::version();
    if (valueName == QLatin1String("ProductName"))
        return AppInfo::programName();
    return QString();
}

QColor ColorFromColorNumber(int color)
{
    // Red is in the lowest byte: 255 is pure red. Numbers with the top bit set are negative as int
    // and name system colours, so 0x8000000F goes on to case 15.
    if (color >= 0)
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    // System colours: 0x80000000 + the index of the system colour.
    const QPalette pal = QGuiApplication::palette();
    switch (color & 0xFF) {
    case 5:
        return pal.color(QPalette::Base); // window background
    case 13:
        return pal.color(QPalette::Highlight); // highlight
    case 14:
        return pal.color(QPalette::HighlightedText); // highlighted text
    case 15:
        return pal.color(QPalette::Button); // button face
    case 18:
        return pal.color(QPalette::ButtonText); // button text
    default:
        return pal.color(QPalette::WindowText);
    }
}

// Gives a plain RGB number, never a system one: a system colour turned into a QColor and back
// stays fixed to its current shade. QColor(255, 128, 0) gives 255 + 32768 = 33023.
int ColorNumberFromColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// ---- directories, scaling, ports ----

void CreateDirPath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    const qsizetype slash = p.lastIndexOf(u'/');
    // "out/logs/a.txt" creates out/logs. Nothing is done without a slash or when the only one is
    // the leading root slash.
    if (slash > 0)
        QDir().mkpath(p.left(slash));
}

int IntMin(int a, int b)
{
    return std::min(a, b);
}
int IntMax(int a, int b)
{
    return std::max(a, b);
}

QColor LightenColor(const QColor &color)
{
    return QColor(std::min(color.red() + 64, 255), std::min(color.green() + 64, 255),
                  std::min(color.blue() + 64, 255));
}

// Does not undo LightenColor once a channel was clamped: 230 becomes 255, then 191.
QColor DarkenColor(const QColor &color)
{
    return QColor(std::max(color.red() - 64, 0), std::max(color.green() - 64, 0),
                  std::max(color.blue() - 64, 0));
}

// Both values are evaluated by the caller before the choice, unlike with the ?: operator.
QVariant VarIIf(bool flag, const QVariant &a, const QVariant &b)
{
    return flag ? a : b;
}

QString IndexOfTextCI(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return QString::number(i + 1);
    return QStringLiteral("0");
}

QString GetModuleFileNameStr()
{
    return QCoreApplication::applicationFilePath();
}
