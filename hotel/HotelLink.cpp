/*
 * Adapts the check code's hotel interface to the calls of OperaItf, converting guest records, sale
 * items and ids both ways. A failed lookup and a room without guests both come back as an empty
 * list.
 */
#include "hotel/HotelLink.h"

#include "hotel/OperaItf.h"

#include <QUuid>

quint32 HotelCheckNumber(const QString &num)
{
    const QString digits = num.trimmed();
    bool ok = false;
    // Overflow and non-numeric text both fail here; the digit test below separates them:
    // "123400000057" gives 57, "12A" gives 0.
    const quint32 n = digits.toUInt(&ok);
    if (ok)
        return n;
    for (const QChar c : digits)
        if (!c.isDigit())
            return 0;
    return digits.isEmpty() ? 0 : digits.right(8).toUInt();
}

QList<THotelGuest> THotelLink::lookupRoom(const QString &room, bool interactive)
{
    QList<THotelGuest> out;
    const auto guests = OperaLookupRoom(room, interactive);
    if (!guests)
        return out;
    for (const THotelGuestRecord &g : *guests)
        out << THotelGuest{g.reservationId, QString(), g.name, room};
    return out;
}

HotelPosting THotelLink::postCheck(const QString &guid, const THotelGuest &guest, int checkId,
                                   const QString &checkNum, int walletId, int employeeId,
                                   const QList<THotelSaleItem> &items, bool interactive)
{
    TSaleItems sales;
    for (const THotelSaleItem &it : items)
        sales << TSaleItem{it.groupId, it.name, it.cents};
    // Text that is no GUID becomes a null id, which is refused before sending.
    return OperaPostCheckAs(QUuid(guid), guest.reservationId, QString::number(checkId), guest.guestId,
                            guest.room, HotelCheckNumber(checkNum), walletId, employeeId, sales, interactive);
}
