#include "core/ProgramLog.h"

#include "core/DebugLog.h"
#include "core/Session.h"
#include "core/UiServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

namespace
{
QString g_programLogFolder;
qint64 g_programLogLimit = 1024 * 1024;
const QString *g_logSubject = nullptr;
constexpr int kKeptLogs = 2;

QString activeWindowName()
{
    const QWidget *w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (!w)
        return QStringLiteral("-");
    const QString title = w->windowTitle().trimmed();
    return title.isEmpty() ? w->objectName()
                           : title + QStringLiteral(" (") + w->objectName() + QLatin1Char(')');
}

void rotate(const QString &file)
{
    QFile::remove(file + QLatin1Char('.') + QString::number(kKeptLogs));
    for (int i = kKeptLogs - 1; i >= 1; --i)
        QFile::rename(file + QLatin1Char('.') + QString::number(i),
                      file + QLatin1Char('.') + QString::number(i + 1));
    QFile::rename(file, file + QStringLiteral(".1"));
}
} // namespace

void RotateLogAtLimit(const QString &file, qint64 limit)
{
    if (QFileInfo(file).size() >= limit)
        rotate(file);
}

void SetProgramLogFolder(const QString &folder)
{
    g_programLogFolder = folder;
}

QString ProgramLogFile()
{
    return g_programLogFolder.isEmpty()
               ? QString()
               : QDir(g_programLogFolder).filePath(QStringLiteral("tavernalink.log"));
}

void SetProgramLogLimit(qint64 bytes)
{
    g_programLogLimit = bytes > 0 ? bytes : 1024 * 1024;
}

QString MaskLogSecrets(const QString &text)
{
    QString out = text;
    // Only a value given to a secret's key ("пароль: x", "CashPassword=x", "pwd = 'x y'") is a secret:
    // the same words in a sentence ("Неверный пароль или имя пользователя") are ordinary text.
    static const QRegularExpression password(
        QStringLiteral("(\\b\\w*(?:password|passwd|pwd|пароль|secret)\\w*\\s*[:=]\\s*)"
                       "(\"[^\"]*\"|'[^']*'|\\S+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    out.replace(password, QStringLiteral("\\1****"));
    static const QRegularExpression longDigits(QStringLiteral("\\d{7,}"));
    QString masked;
    qsizetype from = 0;
    for (auto it = longDigits.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A negative number (a counter gone wrong: "выдал -2144966295") is no card or key and is what the
        // log is read for; a dash between digits ("1234-5678901") still joins the parts of a card.
        const qsizetype at = m.capturedStart();
        if (at > 0 && out.at(at - 1) == QLatin1Char('-') && (at == 1 || !out.at(at - 2).isLetterOrNumber()))
            continue;
        masked += out.mid(from, at - from) + MaskSecret(m.captured());
        from = m.capturedEnd();
    }
    masked += out.mid(from);
    return masked;
}

ScopedLogSubject::ScopedLogSubject(const QString &subject) : m_subject(subject), m_previous(g_logSubject)
{
    g_logSubject = &m_subject;
}

ScopedLogSubject::~ScopedLogSubject()
{
    g_logSubject = m_previous;
}

bool OpenPrivateLog(QFile &file, QIODevice::OpenMode mode)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode | QIODevice::WriteOnly, ownerOnly))
        return false;
    if (file.permissions() != (ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        file.setPermissions(ownerOnly);
    return true;
}

void WriteProgramLog(const QString &kind, const QString &text, bool masked)
{
    const QString file = ProgramLogFile();
    if (file.isEmpty())
        return;
    RotateLogAtLimit(file, g_programLogLimit);
    QFile f(file);
    if (!OpenPrivateLog(f, QIODevice::Append | QIODevice::Text))
        return;
    const TSession &s = CurrentSession();
    const QString employee = g_logSubject ? *g_logSubject
                             : s.CurrentEmployeeID > 0
                                 ? QStringLiteral("%1 %2").arg(s.CurrentEmployeeID).arg(s.CurrentEmployeeName)
                                 : QStringLiteral("-");
    QString body = (masked ? MaskLogSecrets(text) : text).simplified();
    QTextStream out(&f);
    out << Clock().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) << " | " << kind << " | " << employee
        << " | " << activeWindowName() << " | " << body << '\n';
}
