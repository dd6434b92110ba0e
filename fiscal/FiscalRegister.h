#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// A simulated fiscal register: what the model objects talk to in place of a real device. It keeps a
// register's state, not a log of calls: the open receipt, day totals by tax group and payment kind,
// fiscal memory (one record per Z report), the printed tape and the drawer. Requests reach it through a
// narrow channel (member, arguments, sequence number); a request repeated with the same sequence number is
// answered from the last reply without acting twice, so a lost reply never registers a line twice.

struct TRegRequest {
    QString member;
    QVariantList args;
    quint32 seq = 0;
};
struct TRegReply {
    int code = 0; // 0 done; otherwise the register's refusal
    QString text; // the refusal's text
    QVariantList values;
};

class TFiscalRegister
{
public:
    enum class Receipt { None, Sale, Return, NonFiscal };
    enum Error {
        Ok = 0,
        PaperOut = 1,
        ReceiptOpen = 2,
        NoReceipt = 3,
        BadArgument = 4,
        PaymentBelowTotal = 5,
        InjectedFault = 6,
        UnknownMember = 7,
        ArticleRefused = 8, // an unknown article, or one with sales since Z reprogrammed
    };
    // An article of the models that sell by article number.
    struct TArticle {
        QString name;
        int taxGroup = 0;
        double price = 0;
        double turnover = 0; // sold since the last Z report
    };
    struct TZRecord {
        int number = 0;
        QDate date;
        double sales = 0, returns = 0;
        QMap<int, double> byTaxGroup;
    };

    explicit TFiscalRegister(const QString &model = {});

    // The channel's end: answers a request; *replyLost is set when a fault drops the reply on its way back.
    TRegReply handle(const TRegRequest &request, bool *replyLost = nullptr);

    // Faults on demand.
    bool paperOut = false;
    int failOnCall = 0;      // the n-th request from now fails with InjectedFault (0: none)
    int loseReplyOnCall = 0; // the reply to the n-th request from now is dropped (the register acts)
    int loseReplies = 1;     // how many replies in a row are dropped from then on
    // The two steps that store a request's work, in their order; afterStep (when set) is called after
    // each, so that a test can stop the process between them as a power cut would.
    enum class Step { MemorySaved, PaperWritten };
    std::function<void(Step)> afterStep;
    // When set, every printed line is appended to this file as well (the demo's paper).
    QString tapeFile;
    // When set, the register's memory (open receipt, counters, day totals, fiscal memory and its tape) is
    // written to this file, whole and atomically, after every request it acts on, and loadState() reads it
    // back: a register that outlives the program, as a real one does.
    QString stateFile;
    // False when there is no readable state file (the register stays as it is).
    bool loadState();
    // The model's payment index of cash (what goes into the drawer).
    int cashKind = 1;

    // State a test or the demo reads.
    Receipt receipt() const { return m_receipt; }
    const QStringList &tape() const { return m_tape; }
    int lastReceiptNo() const { return m_receiptNo; }
    double daySales() const;
    double dayReturns() const;
    const QMap<int, double> &dayByTaxGroup() const { return m_byTax; }
    const QMap<int, double> &dayByPayment() const { return m_byPayment; }
    double dayDiscounts() const { return m_discounts; }
    double drawerCash() const { return m_drawer; }
    const QList<TZRecord> &fiscalMemory() const { return m_memory; }
    const QMap<int, TArticle> &articles() const { return m_articles; }
    int articleWrites() const { return m_articleWrites; } // programmings that changed an article
    const QString &display() const { return m_display; }  // the customer display's text
    QDate today;
    // Mariya301: the key switch (1 and 5 let receipts print) and a lock held by another program.
    int keyPosition = 1;
    bool lockedByOther = false;

private:
    TRegReply act(const TRegRequest &r);
    TRegReply refuse(int code, const QString &text);
    void print(const QString &line);
    void closeReceipt();
    void saveState() const;
    void appendTapeFile(const QStringList &lines) const;

    QString m_model;
    bool m_holdTape = false; // a request is being carried out: its lines wait for the memory's save
    QStringList m_heldTape;
    Receipt m_receipt = Receipt::None;
    QStringList m_tape, m_current;
    int m_receiptNo = 0;
    double m_total = 0, m_paid = 0;
    QMap<int, double> m_lineTax; // tax group -> amount in the open receipt
    QMap<int, double> m_linePay;
    double m_lineDiscounts = 0;
    QMap<int, double> m_byTax, m_returnsByTax, m_byPayment;
    double m_discounts = 0, m_drawer = 0;
    QList<TZRecord> m_memory;
    QMap<int, TArticle> m_articles;
    int m_articleWrites = 0;
    QString m_display;
    bool m_justClosed = false;
    QStringList m_lastReceipt;
    quint32 m_lastSeq = 0;
    TRegReply m_lastReply;
    bool m_haveLast = false;
    int m_lostLeft = 0;
};

// The object side of the channel: numbers requests and repeats one whose reply was lost (with the same
// number) up to a few times; after that the call gets noAnswerCode.
class TRegisterLink
{
public:
    TRegisterLink(TFiscalRegister &reg, int noAnswerCode, const QString &noAnswerText);
    TRegReply call(const QString &member, const QVariantList &args = {});
    TFiscalRegister &device() { return m_reg; }

private:
    TFiscalRegister &m_reg;
    int m_noAnswerCode;
    QString m_noAnswerText;
    quint32 m_seq = 0;
};
