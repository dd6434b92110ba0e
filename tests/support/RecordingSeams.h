#pragma once

#include "core/CheckSeams.h"

#include <QStringList>

#include <stdexcept>

// Recording fakes of the check seams: every call is written down as a line of text, and the answers come
// from the fields the test sets.
struct RecordingReports : ICheckReports {
    QStringList calls;
    QStringList params{QStringLiteral("doc_id")}; // the parameters the prepared form has
    bool found = true;
    bool prepare(int reportId) override
    {
        calls << QStringLiteral("prepare %1").arg(reportId);
        return found;
    }
    bool setParam(const QString &name, const QVariant &value) override
    {
        calls << QStringLiteral("param %1=%2").arg(name, value.toString());
        // The call is already logged here, so a refused name still shows in calls. With the
        // default list "DOC_ID" is accepted and "other" is not.
        return params.contains(name, Qt::CaseInsensitive);
    }
    void setPrinter(const QString &printerName) override
    {
        calls << QStringLiteral("printer ") + printerName;
    }
    bool print() override
    {
        calls << QStringLiteral("print");
        // The same field answers prepare(), so setting found to false fails both.
        return found;
    }
};

struct RecordingFiscal : IFiscalReceipt {
    QStringList calls;
    FiscalOutcome outcome = FiscalOutcome::Printed;
    bool throws = false;
    FiscalOutcome printReceipt(int checkId, double tendered, bool toSale = true) override
    {
        // Check 7 with 100.5 tendered gives "receipt 7 100.5", and "receipt 7 100.5 return" when
        // toSale is false.
        calls << QStringLiteral("receipt %1 %2").arg(checkId).arg(tendered) +
                     (toSale ? QString() : QStringLiteral(" return"));
        // Thrown after logging, so the attempt stays visible to the test.
        if (throws)
            throw std::runtime_error("device error");
        return outcome;
    }
    bool MarkCheckPrinted(int checkId) override
    {
        calls << QStringLiteral("mark %1").arg(checkId);
        return true;
    }
};

struct RecordingHotel : IHotelLink {
    QStringList calls;
    QList<THotelGuest> guests;
    HotelPosting answer = HotelPosting::Accepted;
    QList<THotelGuest> lookupRoom(const QString &room, bool) override
    {
        calls << QStringLiteral("lookup ") + room;
        return guests;
    }
    HotelPosting postCheck(const QString &guid, const THotelGuest &guest, int checkId, const QString &, int,
                           int, const QList<THotelSaleItem> &, bool) override
    {
        // Only the guid, room and check id enter the line; the sale items and remaining arguments
        // are left out.
        calls << QStringLiteral("post %1 %2 %3").arg(guid, guest.room).arg(checkId);
        return answer;
    }
};

struct RecordingPhoto : IClientPhoto {
    QStringList calls;
    void show(int clientId) override { calls << QStringLiteral("show %1").arg(clientId); }
    void close() override { calls << QStringLiteral("close"); }
};

// Registers fakes for a test's scope.
struct ScopedCheckSeams {
    explicit ScopedCheckSeams(const TCheckSeams &s) { RegisterCheckSeams(s); }
    // Registers an empty set, not the one that was there before this scope.
    ~ScopedCheckSeams() { RegisterCheckSeams({}); }
};
