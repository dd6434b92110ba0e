#pragma once

#include "fiscal/DatecsProtocol.h"
#include "fiscal/FiscalRegister.h"

#include <QHash>

#include <array>

// The printer's side of the Datecs frame over the simulated register: it reads requests from the bytes the
// host writes, carries each command out on the register (through its numbered channel) and answers with a
// reply frame whose status bytes carry the bits of the register's refusal. It keeps the printer's article
// table (PLU) with each article's turnover since the last Z report. The commands are listed in
// docs/fiscal-serial-protocol.md.
class TDatecsWireRegister
{
public:
    struct TArticle {
        QString name;
        QString taxGroup; // the letter А-З
        int group = 1;
        double price = 0;
        double turnover = 0; // since the last Z report
        double sold = 0;     // the count sold since the last Z report
    };

    TDatecsWireRegister(TFiscalRegister &reg, const QString &model);

    // Bytes the host wrote; returns the bytes to send back (replies, NAKs), possibly empty.
    QByteArray feed(const QByteArray &bytes);

    // Faults on demand: the n-th frame from now is answered with NAK and not carried out.
    int nakOnFrame = 0;
    // When above 0, the printer takes the line's time at this baud rate (10 bits a byte) for every byte it
    // receives and sends, as a real line would.
    int paceBaud = 0;
    // SYN bytes sent before each reply (a busy printer).
    int synBeforeReply = 0;
    // The operator password the printer accepts (the factory one by default).
    QByteArray operatorPassword = "0000";
    // The printer's serial number and fiscal memory id (5Ah).
    QByteArray serialNumber = "DT000001", fiscalMemoryId = "02000001";
    // The unique sale number the journal gives every document (77h W): none unless set.
    QByteArray uniqueSaleNumber;
    // Amounts in answers (33h, 35h, 46h, 4Ch, 6Bh R) as whole hundredths ("12300") instead of with a decimal
    // point ("123.00"): the two forms firmware gives them in.
    bool amountsInHundredths = false;
    // How many articles the printer holds: 3000 (P), 11800 (the FP-3530T's driver); programming a new one
    // past it is refused.
    int articleCapacity = 3000;
    // The longest article name it takes: 36 bytes (P), 24 characters (the FP-3530T's driver).
    int articleNameLength = 36;
    // A refused article (the memory full, an article with sales) is answered "F" with no status bit set,
    // as P's 6Bh gives its result in the answer (by default the refusal also sets 1.1).
    bool articleRefusalInAnswerOnly = false;
    // The global number of the last document issued (71h): every fiscal, return and service receipt.
    int lastDocument() const;

    // A command the printer refuses: the next `count` frames of the command (and, when dataPrefix is not
    // empty, whose data begins so; count -1: every one) are answered with these status bits and no data,
    // and not carried out.
    struct TRefusal {
        quint8 cmd = 0;
        QByteArray dataPrefix;
        QList<DatecsWire::TStatusBit> bits;
        int count = 1;
    };
    QList<TRefusal> refusals;
    // Status bits the printer sets in every answer besides those of its state (a warning it holds, as 0.3
    // with no customer display).
    QList<DatecsWire::TStatusBit> standingBits;
    // Puts an article in the printer's memory as the printer holds it (its name as the printer keeps it).
    void putArticle(int plu, const TArticle &article) { m_articles.insert(plu, article); }

    const QHash<int, TArticle> &articles() const { return m_articles; }
    TFiscalRegister &reg() { return m_reg; }
    // Frames carried out (repeats answered from the last reply not counted).
    int framesDone() const { return m_framesDone; }

private:
    // Carries out one request: reply data and status.
    QByteArray perform(const DatecsWire::TFrame &request, QByteArray &status, bool &replyLost);
    TRegReply call(const QString &member, const QVariantList &args, bool &replyLost);
    // Checks a return receipt's opening (2Eh): false with the refusal's bit set in status.
    bool stornoFields(const QByteArray &data, QByteArray &status) const;
    static void refusalStatus(const TRegReply &r, QByteArray &status);
    QByteArray money(double v) const;
    // Deletes the articles without sums in [from, to] (6Bh D).
    void deleteArticles(int from, int to);

    TFiscalRegister &m_reg;
    QString m_model;
    bool m_cis = false; // the FP-3530T: the maker's CIS family's dialect
    QByteArray m_in;
    QHash<int, TArticle> m_articles;
    // Articles sold in the open receipt (turnover counts only once the receipt is closed).
    struct TPending {
        double sum = 0, quantity = 0;
    };
    QHash<int, TPending> m_pending;
    double m_receiptTotal = 0; // the open receipt's sum; after it closes, the last one's (4Ch) until the next
    std::array<double, 8> m_taxSums{}; // the open receipt's sums by tax group A-H
    int m_serviceReceipts = 0;
    double m_servIn = 0, m_servOut = 0; // the day's service deposits and withdrawals (46h)
    double m_lastAmount = 0;
    int m_lastTax = 0, m_lastPlu = 0;
    bool m_nonFiscal = false;
    bool m_paid = false; // the last receipt was paid in full and not yet closed by 38h
    bool m_totalDone = false; // a payment (35h) was taken in the open receipt: no more sales, no cancel
    int m_items = 0;          // sales of the current or last receipt (4Ch)
    double m_tender = 0;      // what the current or last receipt was paid
    quint8 m_lastSeq = 0;
    QByteArray m_lastReply;
    quint32 m_regSeq = 0;
    int m_framesDone = 0;
};
