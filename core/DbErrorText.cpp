#include "core/DbErrorText.h"

#include "core/ExitSignals.h"
#include "core/FibDatabase.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"

#include <QRegularExpression>

#include <map>

namespace
{

struct DbErrorTextDef {
    int id;
    const char16_t *text;
};

// In the order they are loaded.
const DbErrorTextDef kDefaults[] = {
    {45, u"Данные заняты другим пользователем."},
    {46, u"Вносимые изменения дублируют уже имеющуюся информацию."},
    {47, u"Неверный пароль или имя пользователя."},
    {67, u"Вы не имеете прав на доступ к этой таблице."},
    {112, u"Разорвана связь с сервером"},
    {48, u"Вы попытались ввести в одну из колонок недопустимое значение."},
    {55, u"Операция удаления или корректировки невозможна, т.к. нарушаются связи с другими таблицами."},
    {49, u"Запишите, пожалуйста, приведенное ниже сообщение и обратитесь к разработчикам:"},
    {138, u"Подробно:"},
    {144, u"Продолжить?"},
};

std::map<int, QString> &texts()
{
    static std::map<int, QString> t;
    return t;
}

// The store generation the texts were read at: they are read again after the store opens, closes or
// changes language, so the localisation store never needs to know about this unit.
int &loadedGeneration()
{
    static int g = -1;
    return g;
}

QString text(int id)
{
    if (loadedGeneration() != LocaleStoreGeneration())
        LoadDbErrorTexts();
    return texts()[id];
}

} // namespace

void LoadDbErrorTexts()
{
    auto &t = texts();
    loadedGeneration() = LocaleStoreGeneration();
    for (const auto &d : kDefaults)
        t[d.id] = GetLocaleText(QStringLiteral("system"), d.id, QString::fromUtf16(d.text));
}

namespace
{
// The message an exception of the database's own procedures carries: "header|message" and one closing
// character. The server follows it with the lines that locate it ("At procedure 'X' line: 5, col: 3"), which
// are no part of the message.
QString procedureMessage(const QString &rawText)
{
    static const QRegularExpression location(
        QStringLiteral("\\n\\s*At (procedure|trigger|function|block|sub|package)\\b.*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString raw = QString(rawText).remove(location);
    const int bar = raw.indexOf(u'|');
    return bar < 0 ? raw : raw.mid(bar + 1).chopped(raw.size() > bar + 1 ? 1 : 0);
}

// The explanation chosen by SQLCODE; the general one (49) asks the user to write the server's text down.
int explanationId(int sqlCode, const QString &rawText)
{
    switch (sqlCode) {
    case -913:
        return 45;
    case -902:
        return 47;
    case -901:
        return 112;
    case -803:
        return 46;
    case -551:
        return 67;
    case -297: // a CHECK constraint, as the server reports it
        return 48;
    case -530:
        return rawText.contains(QLatin1String("CHECK constraint")) ? 48 : 55;
    default:
        return 49;
    }
}

QString withoutPasswordNote(QString message)
{
    const int cut = message.indexOf(QLatin1String("Password required"));
    return cut >= 0 ? message.left(cut) : message;
}
} // namespace

QString FormatDbError(int sqlCode, const QString &rawText, bool confirm)
{
    QString message = sqlCode == -836 ? procedureMessage(rawText)
                                      : text(explanationId(sqlCode, rawText)) +
                                            QStringLiteral("\n-----------\n") + text(138) + u' ' + rawText;
    if (message.isEmpty())
        return message;
    message = withoutPasswordNote(message);
    if (confirm)
        message += QStringLiteral(". ") + text(144);
    return message;
}

QString DbErrorExplanation(int sqlCode, const QString &rawText)
{
    if (sqlCode == -836)
        return withoutPasswordNote(procedureMessage(rawText));
    const int id = explanationId(sqlCode, rawText);
    return id == 49 ? QString() : text(id);
}

int ShowDbError(const EFIBError &error, QMessageBox::StandardButtons buttons, bool confirm)
{
    // A lost connection or another workstation's change says what happened and what to do, not the server's
    // text.
    if (error.kind() == ErrorKind::ConnectionLost || error.kind() == ErrorKind::Conflict)
        return ShowAppError(error, buttons, confirm);
    const QString message = FormatDbError(error.sqlCode(), error.message(), confirm);
    if (message.isEmpty())
        return 0;
    const QMessageBox::StandardButton def =
        buttons.testFlag(QMessageBox::Yes)
            ? QMessageBox::Yes
            : (buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton);
    return MessageBoxes().show(confirm ? MsgKind::Question : MsgKind::Information, message, QString(),
                               buttons, def);
}

QString ConnectionLostUnknownText()
{
    return QStringLiteral(
        "Связь с базой данных потеряна во время записи; записано ли последнее действие, "
        "неизвестно. Когда связь восстановится, проверьте его результат, прежде чем повторять.");
}

QString ConnectionLostNotWrittenText()
{
    return QStringLiteral("Связь с базой данных потеряна; последнее действие не записано. Повторите его, "
                          "когда связь восстановится.");
}

QString ConnectionLostInterruptedText()
{
    return QStringLiteral("Связь с базой данных потеряна; действие прервано. Когда связь восстановится, "
                          "проверьте его результат, прежде чем повторять.");
}

QString ConnectionLostText(const EAppError &error)
{
    if (error.outcomeUnknown())
        return ConnectionLostUnknownText();
    // Told while the person's action has sent no write to the server: nothing of it was written.
    return error.notWritten() || TPersonsAction::nothingSent() ? ConnectionLostNotWrittenText()
                                                               : ConnectionLostInterruptedText();
}

int ShowAppError(const EAppError &error, QMessageBox::StandardButtons buttons, bool confirm)
{
    // The program is ending on a signal: the wait it cut short is not worth a message nobody answers.
    if (ExitRequested())
        return 0;
    QString context;
    for (auto it = error.context().crbegin(); it != error.context().crend(); ++it)
        context += *it + QLatin1Char('\n');
    QString message;
    if (error.kind() == ErrorKind::Conflict)
        message =
            QStringLiteral("Эти данные одновременно изменяет %1; изменения не записаны. Повторите действие.")
                .arg(error.holder().isEmpty() ? QStringLiteral("другое рабочее место") : error.holder());
    else if (error.kind() == ErrorKind::ConnectionLost)
        message = ConnectionLostText(error);
    else if (const auto *db = dynamic_cast<const EFIBError *>(&error))
        message = FormatDbError(db->sqlCode(), db->message(), confirm);
    else
        message = error.message();
    if (message.isEmpty() && context.isEmpty())
        return 0;
    const MsgKind kind = confirm                               ? MsgKind::Question
                         : error.kind() == ErrorKind::BadInput ? MsgKind::Warning
                         : error.kind() == ErrorKind::Internal ? MsgKind::Error
                                                               : MsgKind::Information;
    const QMessageBox::StandardButton def =
        buttons.testFlag(QMessageBox::Yes)
            ? QMessageBox::Yes
            : (buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton);
    return MessageBoxes().show(kind, context + message, QString(), buttons, def);
}
