#include "core/Session.h"

#include "core/StringUtils.h"

TSession &CurrentSession()
{
    static TSession session;
    return session;
}

quint64 &CurrentPermissions = CurrentSession().CurrentPermissions;
quint64 &AdminPermissions = CurrentSession().AdminPermissions;

LogonRefusal CheckLogonRights(quint64 permissions, const QString &wsList, int workStationId)
{
    const QString list = wsList.trimmed();
    if (!list.isEmpty() && list != QLatin1String("0") &&
        !StrListContains(QString::number(workStationId), list))
        return LogonRefusal::Workstation;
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
    if (t.isEmpty() || start.date() != today.addDays(-1))
        return false;
    // Compared as a time of day, so that "6:00" and "06:00" mean the same hour.
    QTime boundary = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!boundary.isValid())
        boundary = QTime::fromString(t, QStringLiteral("H:m"));
    if (!boundary.isValid())
        return false;
    const QTime nowMinute(now.time().hour(), now.time().minute());
    return nowMinute < boundary;
}
