#include "fiscal/ReceiptContract.h"

#include "core/DbError.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalDevices.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <unistd.h>

namespace
{

FiscalDelayFn delayOverride;
TPendingReceipts *pendingOverride = nullptr;
RegisterCounterFn registerCounter;
TClosingScope *activeClosing = nullptr;

QString exact(double v)
{
    return QString::number(v, 'g', 17);
}

QString recordLine(const TPendingReceipt &r)
{
    // The receipt number is the register's text: tabs and line breaks would break the record.
    QString no = r.receiptNo;
    for (QChar &c : no)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    QString line = QString::number(r.checkId) + QLatin1Char('\t') + QString::number(r.total, 'f', 2) +
                   QLatin1Char('\t') + no + QLatin1Char('\t') + r.time.toString(Qt::ISODateWithMs);
    // A closing's payment and intent follow in a fifth field that older records do not have.
    QStringList extra;
    if (r.payment.id > 0)
        extra << QStringLiteral("pay=%1/%2/%3/%4/%5")
                     .arg(r.payment.id)
                     .arg(r.payment.type)
                     .arg(exact(r.payment.summa), exact(r.payment.rate))
                     .arg(r.payment.currencyId);
    if (r.registerBefore >= 0)
        extra << QStringLiteral("before=%1").arg(r.registerBefore);
    if (!extra.isEmpty())
        line += QLatin1Char('\t') + extra.join(QLatin1Char(';'));
    return line + QLatin1Char('\n');
}

bool parseLine(const QString &line, TPendingReceipt &r)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() != 4 && f.size() != 5)
        return false;
    if (f.size() == 5)
        for (const QString &item : f[4].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (item.startsWith(QLatin1String("pay="))) {
                const QStringList p = item.mid(4).split(QLatin1Char('/'));
                bool ok[5] = {};
                if (p.size() != 5)
                    return false;
                r.payment.id = p[0].toInt(&ok[0]);
                r.payment.type = p[1].toInt(&ok[1]);
                r.payment.summa = p[2].toDouble(&ok[2]);
                r.payment.rate = p[3].toDouble(&ok[3]);
                r.payment.currencyId = p[4].toInt(&ok[4]);
                for (bool b : ok)
                    if (!b)
                        return false;
            } else if (item.startsWith(QLatin1String("before="))) {
                bool ok = false;
                r.registerBefore = item.mid(7).toInt(&ok);
                if (!ok)
                    return false;
            }
        }
    bool okId = false, okTotal = false;
    r.checkId = f[0].toInt(&okId);
    r.total = f[1].toDouble(&okTotal);
    r.receiptNo = f[2];
    r.time = QDateTime::fromString(f[3], Qt::ISODateWithMs);
    return okId && okTotal && r.checkId != 0;
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &raw : f.readAll().split('\n'))
        if (!raw.trimmed().isEmpty())
            lines.append(QString::fromUtf8(raw));
    return lines;
}

void showError(const QString &text)
{
    MessageBoxes().show(MsgKind::Error, text, QString(), QMessageBox::Ok, QMessageBox::Ok);
}

// One attempt: the header's marks in the unit of work given, with the closing's payment when the record
// carries one and the check does not have it yet.
// onlyUnmarked: leave a header that already carries the mark as it is (a replayed record). True when this
// run set the marks (false: the header carried them already, or there is none).
bool writeMarks(TUnitOfWork &uow, int checkId, const TMarkOptions &options, const QDateTime &now,
                bool onlyUnmarked, const TClosingPayment &payment)
{
    // A negative id is a cash order: its marks are those of its jrn_cash row (which has no "closed").
    const bool cashOrder = checkId < 0;
    // The payment and the marks go together: a check that carries the marks has its payment already. A
    // replayed payment takes a new key (the one its closing drew may have been lost with the crash).
    const bool marked = !cashOrder && onlyUnmarked &&
                        uow.SelectOne(QStringLiteral("select id from jrn_hd_checks where "
                                                     "coalesce(cash_print_cnt, 0) <> 0 and id = ") +
                                      QString::number(checkId));
    if (!cashOrder && payment.id > 0 && !marked)
        uow.Exec(
            QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, "
                           "currency_id) values (:doc, :type, :summa, :rate, :cur)"),
            {{QStringLiteral("doc"), checkId},
             {QStringLiteral("type"), payment.type},
             {QStringLiteral("summa"), payment.summa},
             {QStringLiteral("rate"), payment.rate},
             {QStringLiteral("cur"), payment.currencyId > 0 ? QVariant(payment.currencyId) : QVariant()}});
    QString sql = cashOrder
                      ? QStringLiteral("update jrn_cash set cash_print_cnt = 1, cash_print_time = :t")
                      : QStringLiteral("update jrn_hd_checks set cash_print_cnt = 1, cash_print_time = :t");
    if (options.printMode == QLatin1String("Fiscal"))
        sql += cashOrder ? QStringLiteral(", print_cnt = 1, print_time = :t")
                         : QStringLiteral(", print_cnt = 1, print_time = :t, closed = 1");
    sql += QStringLiteral(" where id = ") + QString::number(cashOrder ? -checkId : checkId);
    if (onlyUnmarked)
        sql += QStringLiteral(" and coalesce(cash_print_cnt, 0) = 0");
    const bool present =
        uow.SelectOne((cashOrder ? QStringLiteral("select id from jrn_cash where id = ")
                                 : QStringLiteral("select id from jrn_hd_checks where id = ")) +
                      QString::number(cashOrder ? -checkId : checkId))
            .has_value();
    uow.Exec(sql, {{QStringLiteral("t"), now}});
    return present && !marked;
}

// The marks are set, not counted, and the payment follows the marks: run again after a lost commit reply,
// the unit writes it all once.
// True when the marks were set by this call (a run whose commit reply was lost counts: it is only then run
// again, and a statement's conflict ends a run before it sets anything).
bool markOnce(int checkId, const TMarkOptions &options, const QDateTime &now, bool onlyUnmarked = false,
              const TClosingPayment &payment = {})
{
    // MarkCheckPrinted tries again a second apart: each attempt waits only a short while for the connection.
    UnitRetry retry = RerunWhenLost();
    retry.reconnectWaitMs = 1000;
    bool set = false;
    RunUnitOfWork([&](TUnitOfWork &uow) {
        if (writeMarks(uow, checkId, options, now, onlyUnmarked, payment))
            set = true;
    }, retry);
    return set;
}

} // namespace

bool StoreFiscalDocument(int checkId, const TFiscalDocument &document)
{
    // A cash order (negative id) is never reversed by a return receipt: only checks keep their document.
    if (checkId <= 0 || !document.known())
        return false;
    // Inside another unit the write would join it, and its failure would take that unit's work back.
    if (TUnitOfWork::current()) {
        WriteDebug(
            QStringLiteral("fiscal document of check %1 not stored: a unit of work is open").arg(checkId));
        return false;
    }
    try {
        // Its own unit, after the marks committed: a failure here never takes the check's marks back.
        TUnitOfWork uow;
        uow.Exec(
            QStringLiteral("update or insert into jrn_check_fiscal_docs (check_id, doc_no, doc_time, fm_id, "
                           "device_id, unp) values (:check, :no, :t, :fm, :dev, :unp) matching (check_id)"),
            {{QStringLiteral("check"), checkId},
             {QStringLiteral("no"), document.docNo.left(20)},
             {QStringLiteral("t"), document.time},
             {QStringLiteral("fm"), document.fmId.left(20)},
             {QStringLiteral("dev"),
              document.deviceId.isEmpty() ? QVariant() : QVariant(document.deviceId.left(20))},
             {QStringLiteral("unp"), document.unp.isEmpty() ? QVariant() : QVariant(document.unp.left(30))}});
        uow.Commit();
        return true;
    } catch (const EFIBError &e) {
        WriteDebug(
            QStringLiteral("fiscal document of check %1 not stored: %2").arg(checkId).arg(e.message()));
        return false;
    }
}

void AttachFiscalDocument(int checkId, const TFiscalDocument &document)
{
    if (activeClosing && activeClosing->m_checkId == checkId && activeClosing->m_printed) {
        activeClosing->m_document = document;
        return;
    }
    StoreFiscalDocument(checkId, document);
}

std::optional<TFiscalDocument> LoadFiscalDocument(int checkId)
{
    if (checkId <= 0)
        return std::nullopt;
    try {
        const auto r = Db::SelectOne(QStringLiteral("select doc_no, doc_time, fm_id, device_id, unp from "
                                                    "jrn_check_fiscal_docs where check_id = :check"),
                                     {{QStringLiteral("check"), checkId}});
        if (!r)
            return std::nullopt;
        TFiscalDocument d;
        d.docNo = r->value("doc_no").toString().trimmed();
        d.time = r->value("doc_time").toDateTime();
        d.fmId = r->value("fm_id").toString().trimmed();
        d.deviceId = r->value("device_id").toString().trimmed();
        d.unp = r->value("unp").toString().trimmed();
        if (!d.known())
            return std::nullopt;
        return d;
    } catch (const EFIBError &e) {
        WriteDebug(QStringLiteral("fiscal document of check %1 not read: %2").arg(checkId).arg(e.message()));
        return std::nullopt;
    }
}

void FiscalDelay(int ms)
{
    if (delayOverride)
        delayOverride(ms);
    else
        QThread::msleep(ulong(ms));
}

void setFiscalDelay(FiscalDelayFn delay)
{
    delayOverride = std::move(delay);
}

TPendingReceipts::TPendingReceipts(const QString &path)
    : m_path(path.isEmpty() ? ProgramFile(QStringLiteral("fiscal-pending.txt")) : path)
{
}

void TPendingReceipts::add(const TPendingReceipt &record)
{
    QFile f(m_path);
    const QByteArray line = recordLine(record).toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size() || !f.flush() ||
        ::fsync(f.handle()) != 0)
        throw EDeviceError(QStringLiteral("Не удалось записать %1: %2").arg(m_path, f.errorString()));
}

void TPendingReceipts::remove(int checkId)
{
    const QStringList lines = readLines(m_path);
    QStringList kept;
    for (const QString &line : lines) {
        TPendingReceipt r;
        if (!parseLine(line, r) || r.checkId != checkId)
            kept.append(line);
    }
    if (kept.size() == lines.size())
        return;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        WriteDebug(QStringLiteral("pending receipts: cannot rewrite ") + m_path);
        return;
    }
    for (const QString &line : kept)
        f.write((line + QLatin1Char('\n')).toUtf8());
    if (!f.commit())
        WriteDebug(QStringLiteral("pending receipts: cannot rewrite ") + m_path);
}

QList<TPendingReceipt> TPendingReceipts::records() const
{
    QList<TPendingReceipt> out;
    for (const QString &line : readLines(m_path)) {
        TPendingReceipt r;
        if (parseLine(line, r))
            out.append(r);
        else
            WriteDebug(QStringLiteral("pending receipts: unreadable line kept: ") + line);
    }
    return out;
}

bool TPendingReceipts::contains(int checkId) const
{
    for (const TPendingReceipt &r : records())
        if (r.checkId == checkId)
            return true;
    return false;
}

TPendingReceipts &PendingReceipts()
{
    static TPendingReceipts own;
    return pendingOverride ? *pendingOverride : own;
}

void setPendingReceipts(TPendingReceipts *pending)
{
    pendingOverride = pending;
}

TMarkOptions MarkOptionsFromSettings()
{
    TMarkOptions o;
    o.printMode = Settings::PrintMode;
    o.attemptCount = Settings::CmdAttemptCount;
    return o;
}

bool MarkCheckPrinted(int checkId, const TMarkOptions &options)
{
    const int attempts = options.attemptCount < 1 ? 10 : options.attemptCount;
    for (int attempt = 1;; ++attempt) {
        try {
            markOnce(checkId, options, Clock().now());
            PendingReceipts().remove(checkId);
            return true;
        } catch (const EFIBError &e) {
            if (attempt >= attempts) {
                showError(
                    QStringLiteral("Чек %1 напечатан на кассовом аппарате, но не отмечен в базе данных: %2")
                        .arg(checkId)
                        .arg(e.message()));
                return false;
            }
            FiscalDelay(1000);
        }
    }
}

bool RecordPrintedReceipt(const TPendingReceipt &given, const TMarkOptions &options)
{
    TPendingReceipt receipt = given;
    TClosingScope *closing =
        activeClosing && activeClosing->m_checkId == receipt.checkId ? activeClosing : nullptr;
    if (closing)
        receipt.payment = closing->m_payment;
    try {
        PendingReceipts().add(receipt);
    } catch (const EDeviceError &e) {
        // Without the record the mark is the only trace: still try it, and say why the safety net is missing.
        WriteDebug(e.message());
    }
    if (closing) {
        // The closing marks the check in its own unit of work, together with its payment.
        closing->m_printed = true;
        closing->m_time = receipt.time.isValid() ? receipt.time : Clock().now();
        return true;
    }
    return MarkCheckPrinted(receipt.checkId, options);
}

int FlushPendingReceipts(const TMarkOptions &options, QList<int> *settled)
{
    const QList<TPendingReceipt> all = PendingReceipts().records();
    // A closing in progress has its unit of work open: the records wait for the next flush.
    if (activeClosing)
        return all.size();
    int left = 0;
    QList<int> done;
    for (const TPendingReceipt &r : all) {
        if (done.contains(r.checkId))
            continue;
        // A confirmed receipt of the check wins over its intent.
        TPendingReceipt rec = r;
        bool confirmed = false;
        for (const TPendingReceipt &o : all)
            if (o.checkId == r.checkId && o.registerBefore < 0) {
                rec = o;
                confirmed = true;
                break;
            }
        if (!confirmed) {
            // Only an intent: the register tells whether a receipt closed after it.
            const std::optional<int> now = RegisterReceiptCounter();
            if (!now) {
                ++left;
                continue;
            }
            if (*now <= r.registerBefore) {
                PendingReceipts().remove(r.checkId);
                done << r.checkId;
                continue;
            }
        }
        try {
            const bool closedNow =
                markOnce(rec.checkId, options, rec.time.isValid() ? rec.time : Clock().now(), true, rec.payment);
            PendingReceipts().remove(rec.checkId);
            done << rec.checkId;
            // A record that outlived the closing's commit (the program stopped in between) closes nothing.
            if (settled && closedNow)
                *settled << rec.checkId;
        } catch (const EFIBError &e) {
            WriteDebug(QStringLiteral("pending receipt of check %1 not marked: %2")
                           .arg(rec.checkId)
                           .arg(e.message()));
            ++left;
            done << rec.checkId;
        }
    }
    return left;
}

int SettlePendingReceiptsAtStart()
{
    if (PendingReceipts().records().isEmpty())
        return 0;
    int left = 0;
    QList<int> settled;
    try {
        left = FlushPendingReceipts(MarkOptionsFromSettings(), &settled);
    } catch (const std::exception &e) {
        // A register that fails to answer leaves the records for the next receipt.
        const auto *app = dynamic_cast<const EAppError *>(&e);
        WriteDebug(QStringLiteral("start-up: pending receipts: ") +
                   (app ? app->message() : QString::fromLocal8Bit(e.what())));
        left = int(PendingReceipts().records().size());
    }
    // Nobody saw these checks close: the log names each one.
    for (const int checkId : settled) {
        QString num;
        try {
            const auto row = Db::SelectOne(QStringLiteral("select num from jrn_hd_checks where id=:id"),
                                           {{QStringLiteral("id"), checkId}});
            num = row ? row->value(QStringLiteral("num")).toString().trimmed() : QString();
        } catch (const EAppError &) {
        }
        WriteProgramLog(QStringLiteral("FISCAL"),
                        QStringLiteral("Счет № %1 (id %2) закрыт при запуске программы: его фискальный чек был "
                                       "напечатан до ее остановки")
                            .arg(num)
                            .arg(checkId),
                        false);
    }
    if (left > 0)
        WriteDebug(QStringLiteral("start-up: %1 fiscal receipt(s) still pending in %2")
                       .arg(left)
                       .arg(PendingReceipts().path()));
    return left;
}

void setRegisterCounter(RegisterCounterFn counter)
{
    registerCounter = std::move(counter);
}

std::optional<int> RegisterReceiptCounter()
{
    return registerCounter ? registerCounter() : std::nullopt;
}

TClosingScope::TClosingScope(int checkId, const TClosingPayment &payment)
    : m_checkId(checkId), m_payment(payment)
{
    if (const std::optional<int> n = RegisterReceiptCounter()) {
        TPendingReceipt intent;
        intent.checkId = checkId;
        intent.time = Clock().now();
        intent.payment = payment;
        intent.registerBefore = *n;
        try {
            PendingReceipts().add(intent);
        } catch (const EDeviceError &e) {
            // Without the intent a crash in the receipt leaves the register to be read by hand.
            WriteDebug(e.message());
        }
    }
    activeClosing = this;
}

TClosingScope::~TClosingScope()
{
    if (activeClosing == this)
        activeClosing = nullptr;
}

void TClosingScope::markInUnit(const TMarkOptions &options)
{
    markOnce(m_checkId, options, m_time.isValid() ? m_time : Clock().now(), false, {});
}

void TClosingScope::done()
{
    activeClosing = nullptr;
    if (m_printed && m_document.known())
        StoreFiscalDocument(m_checkId, m_document);
    PendingReceipts().remove(m_checkId);
}

bool ClosingInProgress(int checkId)
{
    return activeClosing && activeClosing->m_checkId == checkId;
}

bool RefuseAlreadyPrinted(int checkId, int cashPrintCnt, bool singleRow)
{
    if (singleRow)
        return false;
    // The closing of this very check has its own intent on record.
    const bool ownClosing = activeClosing && activeClosing->m_checkId == checkId;
    if (cashPrintCnt > 0 || (!ownClosing && PendingReceipts().contains(checkId))) {
        showError(GetMessageText(1103));
        return true;
    }
    return false;
}
