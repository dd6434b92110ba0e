#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What every receipt routine shares around the register: the record of receipts the register confirmed
// but the database has not yet recorded, the marking of a check as printed, and the refusal of a check
// that was printed already.

// The wait between attempts (1000 ms while marking). Tests install one that returns at once.
using FiscalDelayFn = std::function<void(int ms)>;
void FiscalDelay(int ms);
void setFiscalDelay(FiscalDelayFn delay); // empty: the real wait again

// The payment the final bill added for the unpaid rest, written together with the receipt's marks (id 0:
// none).
struct TClosingPayment {
    int id = 0, type = 1, currencyId = 0;
    double summa = 0, rate = 1;
};

// The identity of a fiscal document as the register gives it: what a later reversal of the document must
// name. Kept with the check (jrn_check_fiscal_docs) once its sale receipt is recorded.
struct TFiscalDocument {
    QString docNo;    // the register's global number of the document
    QDateTime time;   // its date and time on the register's clock
    QString fmId;     // the id of the register's fiscal memory
    QString deviceId; // the register's serial number
    QString unp;      // the unique sale number, when the register keeps one
    bool known() const { return !docNo.isEmpty() && time.isValid() && !fmId.isEmpty(); }
};

// Writes a check's document identity in a unit of work of its own (after the check's marks are
// committed); a database error is logged and false comes back: the check stays as it was recorded.
bool StoreFiscalDocument(int checkId, const TFiscalDocument &document);
// The identity of a sale receipt, read from the register once the receipt was put on record
// (RecordPrintedReceipt): while the final bill closes the check it waits for the closing's unit to commit
// (TClosingScope::done), otherwise it is stored at once (StoreFiscalDocument).
void AttachFiscalDocument(int checkId, const TFiscalDocument &document);
// The identity stored for a check; nothing when none is stored or the database cannot tell.
std::optional<TFiscalDocument> LoadFiscalDocument(int checkId);

// A receipt the register confirmed, kept until its check's header is marked. A closing's record also
// carries its payment; a closing's intent (registerBefore 0 or more) is written before the receipt begins
// with the number of the register's last receipt, so that after a crash the register tells whether the
// receipt was printed.
struct TPendingReceipt {
    TPendingReceipt() = default;
    TPendingReceipt(int check, double sum, const QString &no, const QDateTime &at)
        : checkId(check), total(sum), receiptNo(no), time(at)
    {
    }
    int checkId = 0;
    double total = 0;
    QString receiptNo;
    QDateTime time;
    TClosingPayment payment;
    int registerBefore = -1;
};

// The pending receipts, one line each in a text file beside the program. A record is on disk (flushed and
// synced) before the check is marked, so a crash or a lost connection between the register's confirmation
// and the mark can never let the next final bill print the same check again.
class TPendingReceipts
{
public:
    // path: the file; empty: "fiscal-pending.txt" in the program's folder.
    explicit TPendingReceipts(const QString &path = {});
    const QString &path() const { return m_path; }

    // Appends a record and syncs it to disk; throws EDeviceError when it cannot be written.
    void add(const TPendingReceipt &record);
    // Drops the records of a check (lines the program cannot read are kept as they are).
    void remove(int checkId);
    QList<TPendingReceipt> records() const;
    bool contains(int checkId) const;

private:
    QString m_path;
};

// The pending file of this workstation (the program's folder) or the one a test installs.
TPendingReceipts &PendingReceipts();
void setPendingReceipts(TPendingReceipts *pending); // nullptr: the program's own again

struct TMarkOptions {
    QString printMode;     // "Fiscal" also marks the check printed and closed
    int attemptCount = 10; // CmdAttemptCount; below 1 counts as 10
};
// The options from the program's settings.
TMarkOptions MarkOptionsFromSettings();

// Records a printed receipt in the check's header (jrn_hd_checks) in one unit of work: cash_print_cnt and
// cash_print_time, and in "Fiscal" mode print_cnt, print_time and closed. A database error is retried
// attemptCount times in all, FiscalDelay(1000) apart; when the last attempt fails, the operator is told
// that the check is printed on the register but not recorded (with the database's text) and false comes
// back. A successful mark drops the check's pending record.
bool MarkCheckPrinted(int checkId, const TMarkOptions &options);

// Confirms a receipt: the pending record goes to disk first, then the check is marked.
bool RecordPrintedReceipt(const TPendingReceipt &receipt, const TMarkOptions &options);

// Writes the pending records to their headers (at start-up and before any receipt): one attempt each; a
// check already marked just loses its record. Returns how many records are still pending; settled, when
// given, gets the checks that a receipt printed earlier now stands recorded for (those this flush marked;
// a check the closing marked before the program stopped is not among them).
int FlushPendingReceipts(const TMarkOptions &options, QList<int> *settled = nullptr);

// The program's start, before the first check: what a crash or a lost connection left on record is
// settled with the program's settings (FlushPendingReceipts), so that an interrupted closing is whole or
// absent before anyone touches its check; each check so closed is written to the program log by its number.
// Returns how many records stay pending (the register could not tell, the database refused); they are tried
// again before every receipt.
int SettlePendingReceiptsAtStart();

// The number of the register's last closed receipt, after cancelling a receipt left open; empty when the
// model cannot tell. The fiscal receipt service installs it for its model.
using RegisterCounterFn = std::function<std::optional<int>()>;
void setRegisterCounter(RegisterCounterFn counter);
std::optional<int> RegisterReceiptCounter();

// The final bill's closing of a check in the unit of work its caller holds open: while the scope lives, a
// receipt the register confirms for the check is put on record with the closing's payment but not marked
// (the caller marks it in its unit and commits, then calls done()). When the register can tell its
// receipt count, an intent record goes to disk first. Pending records of other checks wait meanwhile.
class TClosingScope
{
public:
    TClosingScope(int checkId, const TClosingPayment &payment);
    ~TClosingScope();
    TClosingScope(const TClosingScope &) = delete;
    TClosingScope &operator=(const TClosingScope &) = delete;
    // Whether the receipt of the check was confirmed while the scope lived.
    bool printed() const { return m_printed; }
    // The marks (and the payment) in the open unit of work.
    void markInUnit(const TMarkOptions &options);
    // After the unit committed: the receipt's document identity is stored and the check's records are done
    // with.
    void done();

private:
    friend bool RecordPrintedReceipt(const TPendingReceipt &, const TMarkOptions &);
    friend bool RefuseAlreadyPrinted(int, int, bool);
    friend bool ClosingInProgress(int);
    friend int FlushPendingReceipts(const TMarkOptions &, QList<int> *);
    friend void AttachFiscalDocument(int, const TFiscalDocument &);
    int m_checkId;
    TClosingPayment m_payment;
    bool m_printed = false;
    QDateTime m_time;
    TFiscalDocument m_document;
};

// Whether the final bill is closing this check now (its own intent record is then no earlier receipt).
bool ClosingInProgress(int checkId);

// Rule 1 of every receipt: a whole-check receipt of a check printed already (cash_print_cnt above 0, or a
// receipt still pending for it) is refused with message 1103; true when refused. A single row (a journal
// correction) is never refused.
bool RefuseAlreadyPrinted(int checkId, int cashPrintCnt, bool singleRow);
