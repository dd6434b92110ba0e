#include "GeneralUtils.h"

#include "AppInfo.h"
#include "UiServices.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLockFile>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSerialPort>
#include <QSplitter>
#include <QTimer>

#include <cmath>
#include <memory>

#include <unistd.h>

QString DbUserName;

// ---- format settings ----

namespace
{
QChar firstNonLetter(const QString &format)
{
    for (QChar c : format)
        if (!c.isLetter() && c != u'\'')
            return c;
    return QChar();
}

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
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = AppInfo::programName();
    return QDir::tempPath() + u'/' + app + u'-' + QString::number(getuid()) + QStringLiteral(".lock");
}

int CountRunningInstances()
{
    static std::unique_ptr<QLockFile> lock;
    if (lock)
        return 1;
    auto candidate = std::make_unique<QLockFile>(RunningInstanceLockPath());
    candidate->setStaleLockTime(0); // held for the life of the program; a dead holder is still detected
    if (!candidate->tryLock(0))
        return 2;
    lock = std::move(candidate);
    return 1;
}

void DelayWithMessages(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    const qint64 start = Clock().monotonicMs();
    QEventLoop loop;
    QTimer tick;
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
    for (int i = 0; i < password.size(); ++i)
        (i % 2 == 1 ? even : odd) += password[i]; // i is 0-based: odd i = even position
    return even + odd;
}

QString GetFileVersionValue(const QString &fileName, const QString &valueName)
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString asked = QFileInfo(fileName).canonicalFilePath();
    if (own.isEmpty() || asked != own)
        return QString();
    if (valueName == QLatin1String("FileVersion") || valueName == QLatin1String("ProductVersion"))
        return AppInfo::version();
    if (valueName == QLatin1String("ProductName"))
        return AppInfo::programName();
    return QString();
}

bool ExecuteFontDialog(QFont &font, QWidget *parent)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    if (ok) {
        font.setFamily(chosen.family());
        font.setPointSize(chosen.pointSize());
        font.setBold(chosen.bold());
        font.setItalic(chosen.italic());
        font.setUnderline(chosen.underline());
        font.setStrikeOut(chosen.strikeOut());
    }
    return ok;
}

// ---- font file ----

namespace
{

// A minimal ini file: sections and keys compared ignoring case, lines kept in order so that a
// rewrite changes only the value written.
class IniFile
{
public:
    explicit IniFile(const QString &path) : m_path(path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            m_lines = QString::fromUtf8(f.readAll()).split(u'\n');
        while (!m_lines.isEmpty() && m_lines.last().trimmed().isEmpty())
            m_lines.removeLast();
    }

    QString read(const QString &section, const QString &key) const
    {
        const int at = findKey(section, key);
        return at < 0 ? QString() : valueOf(m_lines[at]);
    }

    bool write(const QString &section, const QString &key, const QString &value)
    {
        const QString line = key + u'=' + value;
        const int at = findKey(section, key);
        if (at >= 0) {
            m_lines[at] = line;
        } else {
            int sec = findSection(section);
            if (sec < 0) {
                m_lines << (QStringLiteral("[") + section + u']');
                sec = int(m_lines.size()) - 1;
            }
            int end = sec + 1;
            while (end < m_lines.size() && !isSectionLine(m_lines[end]))
                ++end;
            while (end > sec + 1 && m_lines[end - 1].trimmed().isEmpty())
                --end;
            m_lines.insert(end, line);
        }
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        return f.write((m_lines.join(u'\n') + u'\n').toUtf8()) >= 0;
    }

private:
    static bool isSectionLine(const QString &l)
    {
        const QString t = l.trimmed();
        return t.startsWith(u'[') && t.endsWith(u']');
    }
    static QString valueOf(const QString &l) { return l.mid(l.indexOf(u'=') + 1).trimmed(); }

    int findSection(const QString &section) const
    {
        for (int i = 0; i < m_lines.size(); ++i) {
            const QString t = m_lines[i].trimmed();
            if (isSectionLine(t) &&
                t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int findKey(const QString &section, const QString &key) const
    {
        const int sec = findSection(section);
        if (sec < 0)
            return -1;
        for (int i = sec + 1; i < m_lines.size() && !isSectionLine(m_lines[i]); ++i) {
            const qsizetype eq = m_lines[i].indexOf(u'=');
            if (eq > 0 && m_lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QString m_path;
    QStringList m_lines;
};

bool isFormOrFrame(const QWidget *w)
{
    const QString cls = QLatin1String(w->metaObject()->className());
    return w->isWindow() || cls.endsWith(QLatin1String("Frm")) || cls.endsWith(QLatin1String("Frame"));
}

QString ownerSection(const QWidget *control)
{
    const QWidget *w = control->parentWidget();
    while (w && !isFormOrFrame(w))
        w = w->parentWidget();
    if (!w)
        w = control->window();
    return w->objectName().trimmed();
}

bool parseFont(const QString &value, QFont &font, int &color)
{
    if (value.isEmpty())
        return false;
    const QStringList parts = value.split(u';');
    if (parts.size() < 3)
        return false;
    font.setFamily(parts[0]);
    bool okSize = false, okColor = false;
    const int size = parts[1].trimmed().toInt(&okSize);
    const int c = parts[2].trimmed().toInt(&okColor);
    if (!okSize || !okColor)
        return false;
    if (size > 0)
        font.setPointSize(size);
    color = c;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (parts.size() >= 4) {
        font.setBold(parts[3].contains(u'B'));
        font.setItalic(parts[3].contains(u'I'));
        font.setUnderline(parts[3].contains(u'U'));
    }
    return true;
}

QString formatFont(const QFont &font, int color)
{
    QString styles;
    if (font.bold())
        styles += u'B';
    if (font.italic())
        styles += u'I';
    if (font.underline())
        styles += u'U';
    return font.family() + u';' + QString::number(font.pointSize()) + u';' + QString::number(color) + u';' +
           styles;
}

QString classKey(const QWidget *control, const QString &suffix)
{
    return QLatin1String(control->metaObject()->className()) + suffix;
}

} // namespace

QString FontsFilePath()
{
    return QDir::currentPath() + QStringLiteral("/fonts.txt");
}

bool LoadControlFont(const QWidget *control, QFont &font, int &color, const QString &suffix)
{
    return parseFont(IniFile(FontsFilePath()).read(ownerSection(control), control->objectName() + suffix),
                     font, color);
}

void SaveControlFont(const QWidget *control, const QFont &font, int color, const QString &suffix)
{
    IniFile(FontsFilePath())
        .write(ownerSection(control), control->objectName() + suffix, formatFont(font, color));
}

bool LoadClassDefaultFont(const QWidget *control, QFont &font, int &color, const QString &suffix)
{
    return parseFont(IniFile(FontsFilePath()).read(QStringLiteral("Defaults"), classKey(control, suffix)),
                     font, color);
}

void SaveClassDefaultFont(const QWidget *control, const QFont &font, int color, const QString &suffix)
{
    IniFile(FontsFilePath())
        .write(QStringLiteral("Defaults"), classKey(control, suffix), formatFont(font, color));
}

QColor ColorFromColorNumber(int color)
{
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
    if (slash > 0)
        QDir().mkpath(p.left(slash));
}

namespace
{
int scaledUp(int v, double f)
{
    return int(std::ceil(v * f - 1e-9));
}
} // namespace

void ScaleControlTree(QWidget *control, double x, double y)
{
    if (!control || x <= 0 || y <= 0 || (x == 1 && y == 1))
        return;
    if (control->inherits("QSplitter") || control->inherits("QSplitterHandle") ||
        control->inherits("TeButton"))
        return;
    if (control->width() == 0 || control->height() == 0)
        return;
    if (!control->inherits("TePanel")) {
        const QString align = control->property("align").toString().toLower();
        QRect g = control->geometry();
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : QSize(INT_MAX, INT_MAX);
        if (align != QLatin1String("top") && align != QLatin1String("bottom") &&
            align != QLatin1String("client")) {
            const int w = std::min(scaledUp(g.width(), x), screenSize.width());
            g.moveLeft(scaledUp(g.left(), x));
            g.setWidth(w);
        }
        if (align != QLatin1String("left") && align != QLatin1String("right") &&
            align != QLatin1String("client") && g.height() > 0) {
            const int h = std::min(scaledUp(g.height(), y), screenSize.height());
            g.moveTop(scaledUp(g.top(), y));
            g.setHeight(h);
        }
        control->setGeometry(g);
    }
    if (!control->inherits("TeButtonPanel")) {
        const auto children = control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children)
            ScaleControlTree(child, x, y);
        control->update();
    }
}

int ApplyDefaultCommConfig(QSerialPort &port)
{
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return 0;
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

QColor DarkenColor(const QColor &color)
{
    return QColor(std::max(color.red() - 64, 0), std::max(color.green() - 64, 0),
                  std::max(color.blue() - 64, 0));
}

namespace
{
QWidget *mainWindow()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return QApplication::activeWindow();
}
} // namespace

void SuspendRedraw(QWidget *window)
{
    if (!window)
        window = mainWindow();
    if (window)
        window->setUpdatesEnabled(false);
}

void ResumeRedraw(QWidget *window, bool erase)
{
    if (!window)
        window = mainWindow();
    if (!window)
        return;
    window->setUpdatesEnabled(true);
    if (erase)
        window->repaint();
    else
        window->update();
}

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

void LoadImageFromBlob(QLabel *image, const QVariant &blob)
{
    if (!image)
        return;
    image->clear();
    if (blob.isNull())
        return;
    const QByteArray bytes = blob.toByteArray();
    const char *format = nullptr;
    if (bytes.startsWith("BM"))
        format = "BMP";
    else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8)
        format = "JPEG";
    QPixmap pm;
    if (format && pm.loadFromData(bytes, format))
        image->setPixmap(pm);
}
