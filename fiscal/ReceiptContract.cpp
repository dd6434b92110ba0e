#include "fiscal/ReceiptContract.h"

#include "core/DbError.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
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

QString recordLine(const TPendingReceipt &r)
{
    // The receipt number is the register's text: tabs and line breaks would break the record.
    QString no = r.receiptNo;
    for (QChar &c : no)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return QString::number(r.checkId) + QLatin1Char('\t') + QString::number(r.total, 'f', 2) +
           QLatin1Char('\t') + no + QLatin1Char('\t') + r.time.toString(Qt::ISODateWithMs) +
           QLatin1Char('\n');
}

bool parseLine(const QString &line, TPendingReceipt &r)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() != 4)
        return false;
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

// One attempt: the header's marks in a unit of work of their own.
// onlyUnmarked: leave a header that already carries the mark as it is (a replayed record).
void markOnce(int checkId, const TMarkOptions &options, const QDateTime &now, bool onlyUnmarked = false)
{
    TUnitOfWork uow;
    // A negative id is a cash order: its marks are those of its jrn_cash row (which has no "closed").
    const bool cashOrder = checkId < 0;
    QString sql = cashOrder
                      ? QStringLiteral("update jrn_cash set cash_print_cnt = 1, cash_print_time = :t")
                      : QStringLiteral("update jrn_hd_checks set cash_print_cnt = 1, cash_print_time = :t");
    if (options.printMode == QLatin1String("Fiscal"))
        sql += cashOrder ? QStringLiteral(", print_cnt = 1, print_time = :t")
                         : QStringLiteral(", print_cnt = 1, print_time = :t, closed = 1");
    sql += QStringLiteral(" where id = ") + QString::number(cashOrder ? -checkId : checkId);
    if (onlyUnmarked)
        sql += QStringLiteral(" and coalesce(cash_print_cnt, 0) = 0");
    uow.Exec(sql, {{QStringLiteral("t"), now}});
    uow.Commit();
}

} // namespace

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

bool RecordPrintedReceipt(const TPendingReceipt &receipt, const TMarkOptions &options)
{
    try {
        PendingReceipts().add(receipt);
    } catch (const EDeviceError &e) {
        // Without the record the mark is the only trace: still try it, and say why the safety net is missing.
        WriteDebug(e.message());
    }
    return MarkCheckPrinted(receipt.checkId, options);
}

int FlushPendingReceipts(const TMarkOptions &options)
{
    int left = 0;
    for (const TPendingReceipt &r : PendingReceipts().records()) {
        try {
            markOnce(r.checkId, options, r.time.isValid() ? r.time : Clock().now(), true);
            PendingReceipts().remove(r.checkId);
        } catch (const EFIBError &e) {
            WriteDebug(
                QStringLiteral("pending receipt of check %1 not marked: %2").arg(r.checkId).arg(e.message()));
            ++left;
        }
    }
    return left;
}

bool RefuseAlreadyPrinted(int checkId, int cashPrintCnt, bool singleRow)
{
    if (singleRow)
        return false;
    if (cashPrintCnt > 0 || PendingReceipts().contains(checkId)) {
        showError(GetMessageText(1103));
        return true;
    }
    return false;
}
