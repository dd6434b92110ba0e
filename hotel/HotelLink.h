#pragma once

#include "core/CheckSeams.h"

// The hotel seam of the check operations over the hotel's web service (hotel/OperaItf.h); app/ registers it.
class THotelLink : public IHotelLink
{
public:
    QList<THotelGuest> lookupRoom(const QString &room, bool interactive) override;
    HotelPosting postCheck(const QString &guid, const THotelGuest &guest, int checkId,
                           const QString &checkNum, int walletId, int employeeId,
                           const QList<THotelSaleItem> &items, bool interactive) override;
};

// The check number sent to the hotel (an unsigned 32-bit field): the number itself when it fits, else its
// last eight digits (the counter within the workstation); 0 for a text that is no number.
quint32 HotelCheckNumber(const QString &num);
