#include "core/FibDatabase.h"
#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/FiscalReceiptService.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The program dies after the register closed a receipt and before the check was marked printed: the next
// start marks the check from the pending record and never prints it a second time.
TEST(KilledReceipt, NextStartMarksThePendingReceiptAndNeverPrintsAgain)
{
    TempDatabase db(TempDatabase::SchemaAndDemo);
    QTemporaryDir dir;
    // The first update of a check header fails, so the child reaches the wait between marking attempts.
    db.exec(QStringLiteral("create exception e_test_mark 'injected failure';\n"
                           "create generator g_test_fail;\n"
                           "set term ^ ;\n"
                           "create trigger test_fail_mark for jrn_hd_checks before update as\n"
                           "begin if (gen_id(g_test_fail, -1) >= 0) then exception e_test_mark; end^\n"
                           "set term ; ^\n"));
    Db::Exec(
        QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal) "
                       "values (7, 1, 5, '100050001', 0, 1)"));
    const int id =
        Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
    Db::Exec(
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, "
                       "tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 101, 2, 50, 50, 100, '1')")
            .arg(id));
    Db::Exec(QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, exchange_rate) "
                            "values (gen_id(gen_id_jrn_check_payments, 1), %1, 1, 100, 1)")
                 .arg(id));
    const TCheckData before = LoadCheck(id);
    Db::Exec(QStringLiteral("set generator g_test_fail to 1"));

    db.db().Close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_FISCAL_CHILD_DB"), db.path());
    env.insert(QStringLiteral("TL_FISCAL_CHILD_DIR"), dir.path());
    env.insert(QStringLiteral("TL_FISCAL_CHILD_CHECK"), QString::number(id));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FiscalChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 77) << child.readAllStandardOutput().toStdString();
    db.db().Open();

    // On paper and pending, not marked.
    QFile tape(dir.filePath("tape.txt"));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(tape.readAll()).contains(QStringLiteral("ЧЕК № 1")));
    TPendingReceipts pending(dir.filePath("pending.txt"));
    ASSERT_EQ(pending.records().size(), 1);
    EXPECT_EQ(pending.records().first().checkId, id);
    EXPECT_EQ(LoadCheck(id).cashPrintCnt, 0);

    // The next start: a receipt for the check read before the restart is refused and the check is marked.
    setPendingReceipts(&pending);
    setFiscalDelay([](int) {});
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TFiscalRegister reg(QStringLiteral("FPU550"));
    TFpu550Object prn(reg);
    const TReceiptOptions options{false, {"Fiscal", 10}};
    EXPECT_FALSE(PrintReceiptFPU550(prn, before, false, true, options));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
    EXPECT_EQ(LoadCheck(id).cashPrintCnt, 1);
    EXPECT_TRUE(pending.records().isEmpty());
    EXPECT_TRUE(reg.tape().isEmpty());

    // A second final bill prints nothing either.
    TFiscalReceiptService service([&] { return &prn; },
                                  [&] {
                                      return TFiscalDispatchSettings{"Fiscal", "FPU550", false, options};
                                  });
    EXPECT_NE(service.printReceipt(id, 0), FiscalOutcome::Printed);
    EXPECT_EQ(reg.lastReceiptNo(), 0);
    setPendingReceipts(nullptr);
    setFiscalDelay({});
}

// Runs only inside the child process of the test above: prints the check and dies in the wait after the
// first failed mark.
TEST(FiscalChild, PrintAndDie)
{
    const QString path = qEnvironmentVariable("TL_FISCAL_CHILD_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "run by KilledReceipt.NextStartMarksThePendingReceiptAndNeverPrintsAgain";
    const QString folder = qEnvironmentVariable("TL_FISCAL_CHILD_DIR");
    TFibDatabase database;
    database.DataBaseName = path;
    database.CharSet = QStringLiteral("UTF8");
    database.Open();
    TFibDatabase::setDefaultDatabase(&database);
    TPendingReceipts pending(folder + QStringLiteral("/pending.txt"));
    setPendingReceipts(&pending);
    setFiscalDelay([](int) { std::_Exit(77); });
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TFiscalRegister reg(QStringLiteral("FPU550"));
    reg.tapeFile = folder + QStringLiteral("/tape.txt");
    TFpu550Object prn(reg);
    PrintReceiptFPU550(prn, LoadCheck(qEnvironmentVariableIntValue("TL_FISCAL_CHILD_CHECK")), false, true,
                       {false, {"Fiscal", 10}});
    FAIL() << "the check was marked at once";
}
