/*
 * Holds one set of pointers to the services a check calls and hands each out as a reference, using
 * a local do-nothing object where the pointer is null. Registration replaces the whole set, so a
 * member left null in the new set drops what was registered before. The receipt wrapper turns
 * device errors into an outcome.
 */
#include "core/CheckSeams.h"

#include "core/DbError.h"
#include "core/Messages.h"
#include "core/UiServices.h"

#include <exception>

namespace
{

struct NoReports : ICheckReports {
    bool prepare(int) override { return false; }
    bool setParam(const QString &, const QVariant &) override { return false; }
    void setPrinter(const QString &) override {}
    bool print() override { return false; }
};
struct NoFiscal : IFiscalReceipt {
    FiscalOutcome printReceipt(int, double, bool) override { return FiscalOutcome::Failed; }
    bool MarkCheckPrinted(int) override { return false; }
};
struct NoHotel : IHotelLink {
    QList<THotelGuest> lookupRoom(const QString &, bool) override { return {}; }
    HotelPosting postCheck(const QString &, const THotelGuest &, int, const QString &, int, int,
                           const QList<THotelSaleItem> &, bool) override
    {
        return HotelPosting::Refused;
    }
};
struct NoPhoto : IClientPhoto {
    void show(int) override {}
    void close() override {}
};

NoReports noReports;
NoFiscal noFiscal;
NoHotel noHotel;
NoPhoto noPhoto;
TCheckSeams seams;

} // namespace

FiscalOutcome PrintFiscalReceipt(IFiscalReceipt &receipt, int checkId, double tendered, bool toSale)
{
    try {
        return receipt.printReceipt(checkId, tendered, toSale);
    } catch (const EFIBError &) {
        // This handler must stay ahead of the general one, which would otherwise turn a database
        // error into a shown message and Raised.
        throw;
    } catch (const std::exception &e) {
        // An EAppError carries its text as a QString; other exceptions give only what(), read in
        // the local 8-bit encoding.
        const auto *app = dynamic_cast<const EAppError *>(&e);
        MessageBoxes().show(MsgKind::Information,
                            GetMessageText(1144) + QStringLiteral("; ") +
                                (app ? app->message() : QString::fromLocal8Bit(e.what())),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        return FiscalOutcome::Raised;
    }
}

ICheckReports &CheckReports()
{
    return seams.reports ? *seams.reports : noReports;
}
IFiscalReceipt &FiscalReceipt()
{
    return seams.fiscal ? *seams.fiscal : noFiscal;
}
IHotelLink &HotelLink()
{
    return seams.hotel ? *seams.hotel : noHotel;
}
IClientPhoto &ClientPhoto()
{
    return seams.clientPhoto ? *seams.clientPhoto : noPhoto;
}
void RegisterCheckSeams(const TCheckSeams &s)
{
    seams = s;
}
