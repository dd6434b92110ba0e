/*
 * Turns rights words into decisions and into the texts that explain them, and holds the one
 * session object the program shares. Right bits are turned into names through one table, and those
 * names go into the refusal texts. Log-on is a two-step path: CheckLogonRights gives a refusal
 * code, and LogonRefusalReason words it from the same rights word. The work day check depends on
 * its arguments alone.
 */
#include "core/Session.h"

#include "core/Messages.h"
#include "core/StringUtils.h"

namespace
{
struct RightName {
    int bit;
    const char *caption;
};
// One name for the rights editor and for refusals. The staged groups are named by each of their bits.
const RightName kRightNames[] = {
    {Rights::Reject.stage1, "Доступ к отказам"},
    {Rights::Discount.stage1, "Простановка скидки"},
    {Rights::PaymentType.stage1, "Изменение типа оплаты"},
    {Rights::SplitCheck.stage1, "Разделение счета"},
    {Rights::CostPrice.stage1, "Пересчет счета по себест."},
    {Rights::ServiceCharge.stage1, "Добавление обслуживания"},
    {Rights::NoDeleteReduce.stage1, "Запрет удаления, уменьшения кол-ва"},
    {Rights::CloseCheck, "Закрытие чека"},
    {Rights::ManualDiscount, "Простановка скидки вручную"},
    {Rights::Redirect, "Перенаправление после печати заказа"},
    {Rights::FiscalFlag, "Изменение режима печати \"на кассу\""},
    {Rights::NoCheckEntry, "Запрет ввода счетов"},
    {Rights::ClientListDiscount, "Простановка скидки выбором из списка клиентов"},
    {Rights::SaleOtherTime, "Продажа на другое время"},
    {Rights::OpenWorkDay, "Открытие смены"},
    {Rights::CashOperations, "Кассовый учет"},
    {Rights::TimeSheet, "Табелирование"},
    {Rights::Admin, "Функции администратора"},
    {Rights::Settings, "Настройка параметров программы"},
    {Rights::CheckIn, "Поселение, выселение, переселение"},
    {Rights::RoomBooking, "Бронирование номеров"},
    {Rights::IssueKeys, "Выдача ключей доступа"},
    {Rights::Ingredients, "Формирование состава ингредиентов"},
    {Rights::PastPeriods, "Модификация документов прошлых периодов"},
    {Rights::FiscalFilter, "Фильтр фискальных чеков"},
    {Rights::Dictionaries, "Ввод справочников"},
    {Rights::ExtendConfirmation, "Продление срока подтверждения заявки"},
};
// A staged group missing here would be named only by its stage 1 bit, since Caption maps the later
// stages through this list.
constexpr Rights::Stages kGroups[] = {Rights::Reject,   Rights::Discount,      Rights::PaymentType,
                                      Rights::SplitCheck, Rights::CostPrice, Rights::ServiceCharge,
                                      Rights::NoDeleteReduce};
} // namespace

QString Rights::Caption(int bit)
{
    // Any stage of a group is turned into its stage 1 bit, the one kRightNames holds: 19 becomes 9
    // and gives "Разделение счета". The test for bit >= 0 keeps -1 from matching the absent third
    // stage of NoDeleteReduce. A bit with no entry, such as 24, ends in an empty name.
    for (const Stages &g : kGroups)
        if (bit >= 0 && (bit == g.stage1 || bit == g.stage2 || bit == g.stage3))
            bit = g.stage1;
    for (const RightName &r : kRightNames)
        if (r.bit == bit)
            return QString::fromUtf8(r.caption);
    return QString();
}

QString Rights::StagedCaption(Stages s, int printState)
{
    const QString name = Caption(s.stage1);
    if (printState >= 3)
        return name + QStringLiteral(" (после закрытия чека)");
    if (printState == 2)
        return name + QStringLiteral(" (после пред.чека)");
    return name;
}

QString MissingRightText(const QString &caption, bool noCard)
{
    QString text = GetMessageText(1022);
    // An empty caption, which Caption gives for a bit without a name, leaves this line out, so the
    // message never shows empty quotes.
    if (!caption.isEmpty())
        text += QStringLiteral("\nНужно право «%1» в должности сотрудника.").arg(caption);
    if (noCard)
        text += QStringLiteral("\nКарта сотрудника с этим правом не поднесена.");
    return text;
}

// The caption is inserted without a test for empty, so the caller has to pass a real name. The
// prohibition flag picks the wording, because a prohibition is a bit that is set while a missing
// right is a bit that is not.
QString RefusalNamingRight(int msg, const QString &caption, bool prohibition, bool cardRefused)
{
    QString text = GetMessageText(msg);
    if (prohibition) {
        text += QStringLiteral("\nДолжность сотрудника запрещает: «%1».").arg(caption);
        if (cardRefused)
            text +=
                QStringLiteral("\nПоднесенная карта этого не разрешает: ее владельцу это тоже запрещено.");
    } else {
        text += QStringLiteral("\nНужно право «%1» в должности сотрудника.").arg(caption);
        if (cardRefused)
            text += QStringLiteral("\nПоднесенная карта этого права не дает: у ее владельца его нет.");
    }
    return text;
}

TSession &CurrentSession()
{
    // Built at the first call, so static initialisers such as the two references below can use it
    // whatever the order of initialisation.
    static TSession session;
    return session;
}

// These are references to the session's own fields, not copies: a write through either name is
// seen through the other.
quint64 &CurrentPermissions = CurrentSession().CurrentPermissions;
quint64 &AdminPermissions = CurrentSession().AdminPermissions;

LogonRefusal CheckLogonRights(quint64 permissions, const QString &wsList, int workStationId)
{
    const QString list = wsList.trimmed();
    // An empty list or "0" admits every workstation. Otherwise the number must equal an item
    // exactly as text: "3;5" admits 5 and refuses 35. This test comes first, so a post that fails
    // both tests is refused for the workstation.
    if (!list.isEmpty() && list != QLatin1String("0") &&
        !StrListContains(QString::number(workStationId), list))
        return LogonRefusal::Workstation;
    // NoCheckEntry is a prohibition that Admin outweighs. Rights::FirstRun has the first bit
    // without the second, so it is refused here.
    if (permissions == 0 ||
        (Rights::Has(permissions, Rights::NoCheckEntry) && !Rights::Has(permissions, Rights::Admin)))
        return LogonRefusal::Rights;
    return LogonRefusal::None;
}

QString LogonRefusalReason(LogonRefusal refusal, quint64 permissions)
{
    switch (refusal) {
    case LogonRefusal::Workstation:
        return QStringLiteral("Должности сотрудника не разрешена работа на этой рабочей станции.");
    case LogonRefusal::Rights:
        // The refusal code covers two causes, and only the rights word tells them apart, so it
        // must be the one given to CheckLogonRights.
        return permissions == 0
                   ? QStringLiteral("У должности сотрудника нет ни одного права.")
                   : QStringLiteral("Должность запрещает ввод заказов и не имеет права администрирования.");
    case LogonRefusal::None:
        break;
    }
    return QString();
}

bool IsWorkDayCurrent(const QDateTime &start, const QDateTime &now, const QString &workDayTimeStart)
{
    const QDate today = now.date();
    if (start.date() == today)
        return true;
    const QString t = workDayTimeStart.trimmed();
    // Without a boundary time the day ends at midnight. A day begun two or more days ago, or dated
    // in the future, is not current whatever the boundary.
    if (t.isEmpty() || start.date() != today.addDays(-1))
        return false;
    // Compared as a time of day, so that "6:00" and "06:00" mean the same hour.
    QTime boundary = QTime::fromString(t, QStringLiteral("H:mm"));
    // The second format takes minutes written with one digit, as in "6:5" for 06:05.
    if (!boundary.isValid())
        boundary = QTime::fromString(t, QStringLiteral("H:m"));
    // An unreadable time counts like an absent one: yesterday's day is over.
    if (!boundary.isValid())
        return false;
    // With a boundary of "6:00" yesterday's day is still current at 05:59 and no longer at 06:00.
    const QTime nowMinute(now.time().hour(), now.time().minute());
    return nowMinute < boundary;
}
