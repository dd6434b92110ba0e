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

namespace
{
QStringList &registeredSecrets()
{
    static QStringList secrets;
    return secrets;
}

// Whether the digits at `at` are named as a card or a code: the word before them (across "№", ":", a dash,
// quotes and the other parts of the same number) is a card, a key, a code or a pass ("Карта 2000001",
// "карта № 1000003", "Карта 1234-5678901"). A plural ("предела ключей 2147000000") names a count, no card.
bool namesACard(const QString &text, qsizetype at)
{
    qsizetype i = at;
    while (i > 0) {
        const QChar c = text.at(i - 1);
        if (c.isDigit() || c.isSpace() || QStringLiteral("№#:=-\"'«»").contains(c))
            --i;
        else
            break;
    }
    qsizetype start = i;
    while (start > 0 && text.at(start - 1).isLetter())
        --start;
    QString word = text.mid(start, i - start).toLower();
    // "Карточка с номером 1000003": the number is the card's when the word before "номер" names a card.
    static const QRegularExpression numberWord(QStringLiteral("^(номер|number)\\w*$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    if (numberWord.match(word).hasMatch()) {
        qsizetype j = start;
        for (int words = 0; words < 2; ++words) {
            while (j > 0 && text.at(j - 1).isSpace())
                --j;
            qsizetype k = j;
            while (k > 0 && text.at(k - 1).isLetter())
                --k;
            word = text.mid(k, j - k).toLower();
            j = k;
            if (word.size() > 2) // a preposition ("с", "by") stands between the card and its number
                break;
        }
    }
    static const QRegularExpression cardWord(
        QStringLiteral("^(карт|card|ключ|key|код|code|пропуск|браслет|пин|pin)\\w*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QStringList plurals{QStringLiteral("ключей"), QStringLiteral("кодов"),
                                     QStringLiteral("карт"),   QStringLiteral("keys"),
                                     QStringLiteral("cards"),  QStringLiteral("codes")};
    return cardWord.match(word).hasMatch() && !plurals.contains(word);
}
} // namespace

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
    static const QRegularExpression digits(QStringLiteral("\\d{4,}"));
    QString masked;
    qsizetype from = 0;
    for (auto it = digits.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only a card or a code is a secret: a check's number ("№ 100220001"), a count, a limit or an amount
        // is what the log is read for, and two checks must stay told apart.
        const bool card = m.capturedLength() >= 7 && namesACard(out, m.capturedStart());
        if (!card && !registeredSecrets().contains(m.captured()))
            continue;
        masked += out.mid(from, m.capturedStart() - from) + MaskSecret(m.captured());
        from = m.capturedEnd();
    }
    masked += out.mid(from);
    return masked;
}

void RegisterLogSecret(const QString &value)
{
    const QString v = value.trimmed();
    static const QRegularExpression onlyDigits(QStringLiteral("^\\d{4,}$"));
    if (!onlyDigits.match(v).hasMatch() || registeredSecrets().contains(v))
        return;
    registeredSecrets().append(v);
    while (registeredSecrets().size() > 256)
        registeredSecrets().removeFirst();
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
