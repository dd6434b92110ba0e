#include "core/CheckSeams.h"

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
    FiscalOutcome printReceipt(int, double) override { return FiscalOutcome::Failed; }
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

FiscalOutcome PrintFiscalReceipt(IFiscalReceipt &receipt, int checkId, double tendered)
{
    try {
        return receipt.printReceipt(checkId, tendered);
    } catch (const std::exception &) {
        return FiscalOutcome::Failed;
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
