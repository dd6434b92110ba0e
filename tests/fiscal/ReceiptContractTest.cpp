#include "fiscal/ReceiptContract.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A demo database with one unprinted check, a pending file of its own, scripted message boxes, a fixed
// clock, a delay that only counts, and a trigger that fails the next n updates of a check header.
class ReceiptContract : public testing::Test
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 3, 14), QTime(12, 30, 0))};
    ScopedClock scopedClock{&clock};
    QList<int> delays;
    int checkId = 0;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([this](int ms) {
            delays.append(ms);
            clock.advanceMs(ms);
        });
        db.exec(QStringLiteral("create exception e_test_mark 'injected failure';\n"
                               "create generator g_test_fail;\n"
                               "set term ^ ;\n"
                               "create trigger test_fail_mark for jrn_hd_checks before update as\n"
                               "begin if (gen_id(g_test_fail, -1) >= 0) then exception e_test_mark; end^\n"
                               "set term ; ^\n"));
        failNextUpdates(0);
        Db::Exec(QStringLiteral(
            "insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal) "
            "values (7, 1, 5, '100050001', 0, 1)"));
        checkId =
            Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    void failNextUpdates(int n)
    {
        Db::Exec(QStringLiteral("set generator g_test_fail to ") + QString::number(n));
    }
    DbRow header()
    {
        return *Db::SelectOne(QStringLiteral("select * from jrn_hd_checks where id = ") +
                              QString::number(checkId));
    }
};

} // namespace

TEST_F(ReceiptContract, MarkRetriesDatabaseErrorsAndTellsWhatIsOnPaper)
{
    struct Case {
        const char *mode;
        int attempts, failures;
        bool marked;
        int waits;
    };
    const Case cases[] = {
        {"Fiscal", 10, 0, true, 0}, {"Double", 10, 0, true, 0},   {"Fiscal", 1, 1, false, 0},
        {"Fiscal", 10, 3, true, 3}, {"Fiscal", 10, 10, false, 9}, {"Double", 0, 10, false, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mode << " attempts " << c.attempts << " failures " << c.failures);
        Db::Exec(QStringLiteral("set generator g_test_fail to -1"));
        Db::Exec(QStringLiteral(
                     "update jrn_hd_checks set cash_print_cnt = 0, cash_print_time = null, print_cnt = 0, "
                     "print_time = null, closed = 0 where id = ") +
                 QString::number(checkId));
        failNextUpdates(c.failures);
        delays.clear();
        boxes.clear();
        const QDateTime start = clock.now();

        EXPECT_EQ(MarkCheckPrinted(checkId, {c.mode, c.attempts}), c.marked);
        EXPECT_EQ(delays, QList<int>(c.waits, 1000));
        const DbRow h = header();
        if (c.marked) {
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_EQ(h.value("cash_print_cnt").toInt(), 1);
            EXPECT_EQ(h.value("cash_print_time").toDateTime(), start.addMSecs(1000 * c.waits));
            const bool fiscal = QLatin1String(c.mode) == QLatin1String("Fiscal");
            EXPECT_EQ(h.value("print_cnt").toInt(), fiscal ? 1 : 0);
            EXPECT_EQ(h.value("closed").toInt(), fiscal ? 1 : 0);
        } else {
            EXPECT_EQ(h.value("cash_print_cnt").toInt(), 0);
            EXPECT_EQ(h.value("print_cnt").toInt(), 0);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_TRUE(boxes.lastText().contains(QString::number(checkId)))
                << boxes.lastText().toStdString();
            EXPECT_TRUE(boxes.lastText().contains("напечатан")) << boxes.lastText().toStdString();
            EXPECT_TRUE(boxes.lastText().contains("injected failure")) << boxes.lastText().toStdString();
        }
    }
}

TEST_F(ReceiptContract, ConfirmedReceiptIsNeverPrintedTwice)
{
    // The register confirmed; the database refuses the mark on every attempt.
    failNextUpdates(1);
    const TPendingReceipt receipt{checkId, 123.45, QStringLiteral("0042"),
                                  QDateTime(QDate(2026, 3, 14), QTime(12, 29))};
    EXPECT_FALSE(RecordPrintedReceipt(receipt, {"Fiscal", 1}));
    EXPECT_EQ(header().value("cash_print_cnt").toInt(), 0);
    ASSERT_EQ(pending.records().size(), 1);
    EXPECT_EQ(pending.records().first().receiptNo, "0042");
    EXPECT_DOUBLE_EQ(pending.records().first().total, 123.45);

    // The next whole-check receipt is refused; a journal correction of one row is not.
    boxes.clear();
    EXPECT_TRUE(RefuseAlreadyPrinted(checkId, 0, false));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
    EXPECT_FALSE(RefuseAlreadyPrinted(checkId, 0, true));
    EXPECT_FALSE(RefuseAlreadyPrinted(checkId + 1000, 0, false));

    // A line the program cannot read is kept; the next start writes the record to its header.
    {
        QFile f(pending.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("garbage line\n");
    }
    failNextUpdates(1);
    EXPECT_EQ(FlushPendingReceipts({"Fiscal", 10}), 1); // still failing: kept, no retries at start-up
    EXPECT_TRUE(delays.isEmpty());
    EXPECT_EQ(FlushPendingReceipts({"Fiscal", 10}), 0);
    const DbRow h = header();
    EXPECT_EQ(h.value("cash_print_cnt").toInt(), 1);
    EXPECT_EQ(h.value("cash_print_time").toDateTime(), receipt.time);
    EXPECT_EQ(h.value("closed").toInt(), 1);
    EXPECT_TRUE(pending.records().isEmpty());
    QFile f(pending.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("garbage line\n"));

    // Still refused, now by the header itself.
    EXPECT_TRUE(RefuseAlreadyPrinted(checkId, h.value("cash_print_cnt").toInt(), false));
}

TEST_F(ReceiptContract, ReplayedRecordLeavesAMarkedHeaderAlone)
{
    ASSERT_TRUE(MarkCheckPrinted(checkId, {"Double", 10}));
    const QDateTime marked = header().value("cash_print_time").toDateTime();
    pending.add({checkId, 10, "1", QDateTime(QDate(2020, 1, 1), QTime(1, 0))});
    EXPECT_EQ(FlushPendingReceipts({"Fiscal", 10}), 0);
    EXPECT_EQ(header().value("cash_print_time").toDateTime(), marked);
    EXPECT_EQ(header().value("closed").toInt(), 0);
    EXPECT_TRUE(pending.records().isEmpty());
}

// The sale's document is kept after the check's marks: during the final bill's closing only once its unit
// has committed, otherwise at once; a failure to keep it loses the document, never the marks.
TEST_F(ReceiptContract, SaleDocumentFollowsTheMarksAndNeverTakesThemBack)
{
    const TFiscalDocument doc{"0000042", QDateTime(QDate(2026, 3, 14), QTime(12, 29, 58)), "02000001",
                              "DT000001", QString()};
    {
        TUnitOfWork unit;
        TClosingScope scope(checkId, {});
        ASSERT_TRUE(RecordPrintedReceipt({checkId, 10, "42", clock.now()}, {"Fiscal", 10}));
        AttachFiscalDocument(checkId, doc);
        EXPECT_EQ(FibExecQuery("select count(*) from jrn_check_fiscal_docs").toInt(), 0);
        scope.markInUnit({"Fiscal", 10});
        unit.Commit();
        scope.done();
    }
    const std::optional<TFiscalDocument> kept = LoadFiscalDocument(checkId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->docNo, doc.docNo);
    EXPECT_EQ(kept->time, doc.time);
    EXPECT_EQ(kept->fmId, doc.fmId);
    EXPECT_EQ(kept->deviceId, doc.deviceId);
    EXPECT_EQ(header().value("cash_print_cnt").toInt(), 1);

    // The table refuses the next document: the second check is marked all the same, without a document.
    db.exec(QStringLiteral("create exception e_test_doc 'injected failure';\n"
                           "set term ^ ;\n"
                           "create trigger test_fail_doc for jrn_check_fiscal_docs before insert as\n"
                           "begin exception e_test_doc; end^\n"
                           "set term ; ^\n"));
    Db::Exec(
        QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal) "
                       "values (7, 1, 5, '100050002', 0, 1)"));
    checkId = Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
    ASSERT_TRUE(RecordPrintedReceipt({checkId, 10, "43", clock.now()}, {"Fiscal", 10}));
    AttachFiscalDocument(checkId, doc);
    EXPECT_FALSE(LoadFiscalDocument(checkId));
    EXPECT_EQ(header().value("cash_print_cnt").toInt(), 1);
    EXPECT_EQ(header().value("closed").toInt(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(pending.records().isEmpty());
}

// A till killed after its register printed a receipt leaves the record on disk: the next start closes the
// check by it, and since nobody saw that happen, the program log names the check by its number.
TEST_F(ReceiptContract, ACheckClosedAtStartByAnEarlierReceiptIsLoggedByItsNumber)
{
    SetProgramLogFolder(dir.path());
    pending.add({checkId, 10, "42", QDateTime(QDate(2026, 3, 14), QTime(12, 29))});
    Settings::PrintMode = QStringLiteral("Fiscal");
    EXPECT_EQ(SettlePendingReceiptsAtStart(), 0);
    Settings::ResetSettingValues();
    SetProgramLogFolder(QString());
    EXPECT_EQ(header().value("closed").toInt(), 1);
    QFile log(dir.filePath("tavernalink.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Счет № 100050001 (id %1) закрыт при запуске программы: его "
                                             "фискальный чек был напечатан до ее остановки")
                                  .arg(checkId)))
        << text.toStdString();
}

// A record that outlived the closing's commit (the till killed between the two): the check was closed before
// the stop, so the start closes nothing and the log says nothing of it.
TEST_F(ReceiptContract, ACheckClosedBeforeTheStopIsNotLoggedAsClosedAtStart)
{
    SetProgramLogFolder(dir.path());
    Settings::PrintMode = QStringLiteral("Fiscal");
    {
        TUnitOfWork unit;
        TClosingScope scope(checkId, {});
        ASSERT_TRUE(RecordPrintedReceipt({checkId, 10, "42", clock.now()}, {"Fiscal", 10}));
        scope.markInUnit({"Fiscal", 10});
        unit.Commit();
        // killed here: the record stays
    }
    ASSERT_FALSE(pending.records().isEmpty());
    ASSERT_EQ(header().value("closed").toInt(), 1);
    EXPECT_EQ(SettlePendingReceiptsAtStart(), 0);
    Settings::ResetSettingValues();
    SetProgramLogFolder(QString());
    EXPECT_TRUE(pending.records().isEmpty());
    QFile log(dir.filePath("tavernalink.log"));
    const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(text.contains(QStringLiteral("закрыт при запуске программы"))) << text.toStdString();
}
