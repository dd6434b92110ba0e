#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// What the check operations of the order entry call in rooms that come later (reports, the fiscal receipt,
// the hotel link, the client photo). Each seam is an interface here; the room that builds it registers its
// implementation, and until then the seam answers "nothing done" (never a pretended success).

// Report forms printed for a check (order tickets, bills).
class ICheckReports
{
public:
    virtual ~ICheckReports() = default;
    // Loads the form of rep_items row reportId; false when there is none.
    virtual bool prepare(int reportId) = 0;
    // Sets a parameter the form has; false when the form has no such parameter.
    virtual bool setParam(const QString &name, const QVariant &value) = 0;
    virtual void setPrinter(const QString &printerName) = 0;
    // Prints the prepared form; false when nothing was printed.
    virtual bool print() = 0;
};

// The fiscal part of the final bill. Raised: the device or its routine raised an error, which the operator
// was shown (message 1144); the final bill goes on without the receipt.
enum class FiscalOutcome { Printed, NotNeeded, Failed, Raised };
class IFiscalReceipt
{
public:
    virtual ~IFiscalReceipt() = default;
    // Prints the fiscal receipt of a check (toSale false: a return receipt), or tells that the check needs
    // none.
    virtual FiscalOutcome printReceipt(int checkId, double tendered, bool toSale = true) = 0;
    // Records a printed receipt in the check's header.
    virtual bool MarkCheckPrinted(int checkId) = 0;
    // A receipt of one row of a check printed on the register (the journal's reject: a return, toSale
    // false, with the reject's reason, a dict_reject_types id; a reject withdrawn: a sale): Printed,
    // NotNeeded when the configured model prints no such receipt, Failed when it did not print. Errors of
    // the device may come as exceptions.
    virtual FiscalOutcome printRow(int checkId, int rowId, bool toSale, int rejectTypeId = 0)
    {
        (void)checkId, (void)rowId, (void)toSale, (void)rejectTypeId;
        return FiscalOutcome::Failed;
    }
};
// Runs the receipt. An error of the device or its routine is shown (message 1144 and its text) and gives
// Raised; a database error (EFIBError) goes up to the caller, which shows it.
FiscalOutcome PrintFiscalReceipt(IFiscalReceipt &receipt, int checkId, double tendered, bool toSale = true);

// The room charge through the hotel system.
// The key the hotel program enciphers its settings table ("qz7.cfg", in this program's store format) with;
// the hotel link reads the file under it, and the hotel simulator writes it so.
inline constexpr char kHotelSettingsKey[] = "Bdysfwp Dvokzif 28.0.7 (58 Ffx 99)";
enum class HotelPosting { Accepted, Refused, Unknown };
struct THotelGuest {
    QString reservationId, guestId, name, room;
};
// A sales group's sum goes in whole cents, rounded once by the caller: the posting on record and the one sent
// must not differ by a rounding.
struct THotelSaleItem {
    int groupId = 0;
    QString name;
    qint32 cents = 0;
};
class IHotelLink
{
public:
    virtual ~IHotelLink() = default;
    // The guests of a room; an empty list when the service did not answer with success.
    virtual QList<THotelGuest> lookupRoom(const QString &room, bool interactive) = 0;
    // Posts a check to a guest's folio under the posting GUID the caller made.
    virtual HotelPosting postCheck(const QString &guid, const THotelGuest &guest, int checkId,
                                   const QString &checkNum, int walletId, int employeeId,
                                   const QList<THotelSaleItem> &items, bool interactive) = 0;
};

// The photo of the check's client, shown beside the order entry.
class IClientPhoto
{
public:
    virtual ~IClientPhoto() = default;
    virtual void show(int clientId) = 0;
    virtual void close() = 0;
};

struct TCheckSeams {
    ICheckReports *reports = nullptr;
    IFiscalReceipt *fiscal = nullptr;
    IHotelLink *hotel = nullptr;
    IClientPhoto *clientPhoto = nullptr;
};
// The seams in use (never null: a seam that does nothing stands in) and their registration (null members
// restore the stand-ins; the caller keeps the implementations alive).
ICheckReports &CheckReports();
IFiscalReceipt &FiscalReceipt();
IHotelLink &HotelLink();
IClientPhoto &ClientPhoto();
void RegisterCheckSeams(const TCheckSeams &seams);
