#include "core/CheckSeams.h"
#include "core/PrgSettings.h"
#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "sales/CheckPayments.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A program killed while it settles a check: the USD payment in the closing window, then the final bill
// taking the rest as cash with the receipt on the register simulator, whose memory and tape outlive the
// program in files.

namespace
{

// What the parent and the child share: the cashier's workstation with the IKS register kept in dir.
struct Till {
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject iks{reg};
    TFiscalReceiptService receipts{[this] { return &iks; }, {}};
    TPendingReceipts pending;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    ScopedCheckSeams seams{TCheckSeams{nullptr, &receipts, nullptr, nullptr}};

    explicit Till(const QString &dir) : pending(dir + QStringLiteral("/pending.txt"))
    {
        reg.stateFile = dir + QStringLiteral("/register.dat");
        reg.loadState();
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        Settings::ResetSettingValues();
        Settings::WorkStationID = 1;
        Settings::PrintMode = QStringLiteral("Fiscal");
        Settings::CashPrinter = QStringLiteral("IKS");
        Settings::CloseCheckMode = QStringLiteral("OnPrint");
        TSession &s = CurrentSession();
        s = TSession();
        s.CurrentEmployeeID = 21;
        s.CurrentPermissions = 282230063396ull; // the cashier
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.CurrencyName = QStringLiteral("грн");
        s.NCurrencyID = 1;
        s.TypePriceID = 3;
        s.WorkDayID = 9;
    }
    ~Till()
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
};

// How many receipts of check num the tape carries (a cancelled one does not count).
int receiptsOf(const QStringList &tape, const QString &num)
{
    int n = 0;
    bool ours = false;
    for (const QString &line : tape) {
        if (line.startsWith(QStringLiteral("Чек номер: ")))
            ours = line.mid(11) == num;
        else if (line.startsWith(QStringLiteral("ЧЕК АННУЛИРОВАН")))
            ours = false;
        else if (line.startsWith(QStringLiteral("ЧЕК № ")) && ours) {
            ++n;
            ours = false;
        }
    }
    return n;
}

QVariant killValue(const QString &sql, const DbParams &p = {})
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

// A fresh check of table 2: 2 borscht, a chicken Kiev and 2 beers (440.00), tickets and bill printed.
int freshCheck(int i)
{
    const int id =
        killValue(QStringLiteral("select gen_id(GEN_ID_JRN_HD_CHECKS,1) from rdb$database")).toInt();
    Db::Exec(
        QStringLiteral("insert into jrn_hd_checks (id, num, work_day_id, ws_id, employee_id, currency_id, "
                       "wallet_id, fiscal, table_id, type_price_id, prev_print_cnt) values (:id, :num, 9, 1, "
                       "21, 1, 1, 1, 2, 3, 1)"),
        {{"id", id}, {"num", QStringLiteral("1002100%1").arg(i, 2, 10, QLatin1Char('0'))}});
    for (auto [assort, cnt, price] : {std::tuple{101, 2, 85}, {103, 1, 150}, {121, 2, 60}})
        Db::Exec(QStringLiteral(
                     "insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, summa, "
                     "tax_group, to_print, print_cnt) values (:d, :a, :c, :p, :p, :s, (select g.tax_group "
                     "from dict_assortment a join dict_groups g on g.id=a.grp_id where a.id=:a), 0, 1)"),
                 {{"d", id}, {"a", assort}, {"c", cnt}, {"p", price}, {"s", cnt * price}});
    return id;
}

// The settling as the cashier does it: 5 USD, then the final bill takes the rest as cash.
bool settle(int doc)
{
    TCheckOperations ops;
    ops.DefaultState();
    if (!ops.LocateCheck(doc))
        return false;
    TCheckPayments pay(ops);
    pay.BuildCurrencyList();
    pay.RefreshInfo();
    if (!killValue(QStringLiteral("select first 1 id from jrn_check_payments where doc_id=:d"), {{"d", doc}})
             .isValid()) {
        pay.ChooseCurrency(2);
        pay.AddPayment(1, QStringLiteral("5"));
    }
    return pay.PrintClientSch();
}

} // namespace

// Runs only inside the child process of the test below.
TEST(ClosingKillChild, SettleAndDie)
{
    const QString dir = qEnvironmentVariable("TL_CLOSING_CHILD_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by ClosingKill.EveryKillLeavesTheCheckWholeOrUntouched";
    TFibDatabase db;
    db.DataBaseName = qEnvironmentVariable("TL_CLOSING_CHILD_DB");
    db.CharSet = QStringLiteral("UTF8");
    db.Open();
    TFibDatabase::setDefaultDatabase(&db);
    Till till(dir);
    // The start: what a crash left is settled first.
    SettlePendingReceiptsAtStart();
    const int doc = qEnvironmentVariableIntValue("TL_CLOSING_CHILD_CHECK");
    fputs("ready\n", stdout);
    fflush(stdout);
    QElapsedTimer t;
    t.start();
    const bool ok = settle(doc);
    fprintf(stdout, "done %lld\n", static_cast<long long>(t.nsecsElapsed() / 1000));
    fflush(stdout);
    std::_Exit(ok ? 0 : 3);
}

TEST(ClosingKill, EveryKillLeavesTheCheckWholeOrUntouched)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (9, :d, 1)"),
             {{"d", QDateTime(QDate(2026, 12, 15), QTime(8, 0))}});
    const int kills =
        qEnvironmentVariableIsSet("TL_CLOSING_KILLS") ? qEnvironmentVariableIntValue("TL_CLOSING_KILLS") : 15;
    qint64 settleUs = 0;
    int closedAtKill = 0, openAtKill = 0;
    for (int i = 0; i <= kills; ++i) {
        SCOPED_TRACE(i);
        const int doc = freshCheck(i);
        const QString num =
            killValue(QStringLiteral("select num from jrn_hd_checks where id=:d"), {{"d", doc}}).toString();
        db.db().Close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_CLOSING_CHILD_DIR"), dir.path());
        env.insert(QStringLiteral("TL_CLOSING_CHILD_DB"), db.path());
        env.insert(QStringLiteral("TL_CLOSING_CHILD_CHECK"), QString::number(doc));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ClosingKillChild.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("ready\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("ready\n")) << out.toStdString();
        if (i == 0) {
            // The first run goes to its end: it measures how long a settling takes.
            ASSERT_TRUE(child.waitForFinished(30000));
            out += child.readAllStandardOutput();
            ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
            const int at = out.indexOf("done ");
            settleUs = out.mid(at + 5).trimmed().toLongLong();
            ASSERT_GT(settleUs, 0);
        } else {
            QThread::usleep(QRandomGenerator::global()->bounded(quint32(settleUs + 1)));
            child.kill();
            ASSERT_TRUE(child.waitForFinished(10000));
        }

        // The next start: the register as the crash left it, the records on disk.
        db.db().Open();
        {
            Till till(dir.path());
            SettlePendingReceiptsAtStart();
            const auto hd =
                Db::SelectOne(QStringLiteral("select coalesce(closed,0) as closed, coalesce(print_cnt,0) "
                                             "as print_cnt, coalesce(cash_print_cnt,0) as cash from "
                                             "jrn_hd_checks where id=:d"),
                              {{"d", doc}});
            const QList<DbRow> pays =
                Db::Select(QStringLiteral("select payment_type, summa, exchange_rate from "
                                          "jrn_check_payments where doc_id=:d order by id"),
                           {{"d", doc}});
            double paid = 0;
            for (const DbRow &p : pays)
                paid += p.value("summa").toDouble() * p.value("exchange_rate").toDouble();
            const int receipts = receiptsOf(till.reg.tape(), num);
            EXPECT_EQ(till.reg.receipt(), TFiscalRegister::Receipt::None);
            if (hd->value("closed").toInt() == 1) {
                ++closedAtKill;
                EXPECT_EQ(hd->value("print_cnt").toInt(), 1);
                EXPECT_EQ(hd->value("cash").toInt(), 1);
                EXPECT_EQ(pays.size(), 2);
                EXPECT_NEAR(paid, 440, 0.005);
                EXPECT_EQ(receipts, 1);
            } else {
                ++openAtKill;
                EXPECT_EQ(hd->value("cash").toInt(), 0);
                EXPECT_EQ(hd->value("print_cnt").toInt(), 0);
                EXPECT_EQ(receipts, 0);
                // Only the USD payment may be there, whole.
                ASSERT_LE(pays.size(), 1);
                if (!pays.isEmpty()) {
                    EXPECT_DOUBLE_EQ(pays[0].value("summa").toDouble(), 5);
                    EXPECT_GT(pays[0].value("exchange_rate").toDouble(), 41);
                }
                // Closing it again ends it with exactly one receipt.
                EXPECT_TRUE(settle(doc)) << till.boxes.lastText().toStdString();
                EXPECT_EQ(
                    killValue(QStringLiteral("select closed from jrn_hd_checks where id=:d"), {{"d", doc}})
                        .toInt(),
                    1);
                EXPECT_EQ(receiptsOf(till.reg.tape(), num), 1);
                EXPECT_NEAR(
                    killValue(QStringLiteral("select sum(summa*exchange_rate) from jrn_check_payments "
                                             "where doc_id=:d"),
                              {{"d", doc}})
                        .toDouble(),
                    440, 0.005);
            }
            EXPECT_TRUE(till.pending.records().isEmpty());
        }
        if (HasFailure())
            break;
    }
    // Kills landed both before and after the commit (not a guarantee, a sign the spread is right).
    std::cerr << "kills: " << kills << ", closed at the kill: " << closedAtKill - 1
              << ", open: " << openAtKill << ", settling " << settleUs << " us" << std::endl;
}

// The closing printed its receipt but its marks and payment were not written (here the database refused
// them; a lost connection or a killed program leave the same record on disk). "печать счета" again closes
// the check by that receipt without printing another, says so, and neither bills the check on "Касса" nor
// logs it as closed without its receipt.
TEST(ClosingKill, AClosingResumedOverAReceiptPrintedBeforeClosesQuietly)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    SetProgramLogFolder(dir.path());
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (9, :d, 1)"),
             {{"d", QDateTime(QDate(2026, 12, 15), QTime(8, 0))}});
    const int doc = freshCheck(1);
    const QString num =
        killValue(QStringLiteral("select num from jrn_hd_checks where id=:d"), {{"d", doc}}).toString();
    Till till(dir.path());
    RecordingReports bills;
    TCheckSeams seams{&bills, &till.receipts, nullptr, nullptr};
    RegisterCheckSeams(seams);
    // The closing's marks fail once, after the register printed.
    db.exec(QStringLiteral("create exception e_test_mark 'injected failure';\n"
                           "create generator g_test_fail;\n"
                           "set term ^ ;\n"
                           "create trigger test_fail_mark for jrn_hd_checks before update as\n"
                           "begin if (new.cash_print_cnt is distinct from old.cash_print_cnt and "
                           "gen_id(g_test_fail, -1) >= 0) then exception e_test_mark; end^\n"
                           "set term ; ^\n"
                           "set generator g_test_fail to 1;\n"));
    EXPECT_FALSE(settle(doc));
    EXPECT_EQ(receiptsOf(till.reg.tape(), num), 1);
    EXPECT_EQ(killValue(QStringLiteral("select coalesce(closed,0) from jrn_hd_checks where id=:d"), {{"d", doc}})
                  .toInt(),
              0);
    ASSERT_FALSE(till.pending.records().isEmpty());

    till.boxes.clear();
    EXPECT_TRUE(settle(doc)) << till.boxes.lastText().toStdString();
    EXPECT_EQ(till.boxes.lastText(),
              QStringLiteral("Фискальный чек по счету № %1 был напечатан раньше; счет закрыт по этому чеку, "
                             "повторно чек не печатается.")
                  .arg(num));
    EXPECT_EQ(receiptsOf(till.reg.tape(), num), 1);
    const auto hd = Db::SelectOne(QStringLiteral("select coalesce(closed,0) as closed, coalesce(cash_print_cnt,0) "
                                                 "as cash from jrn_hd_checks where id=:d"),
                                  {{"d", doc}});
    EXPECT_EQ(hd->value("closed").toInt(), 1);
    EXPECT_EQ(hd->value("cash").toInt(), 1);
    EXPECT_NEAR(killValue(QStringLiteral("select sum(summa*exchange_rate) from jrn_check_payments where doc_id=:d"),
                          {{"d", doc}})
                    .toDouble(),
                440, 0.005);
    EXPECT_FALSE(bills.calls.contains(QStringLiteral("print"))) << bills.calls.join(", ").toStdString();
    QFile log(dir.filePath(QStringLiteral("tavernalink.log")));
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(logged.contains(QStringLiteral("закрыт без фискального чека"))) << logged.toStdString();
    EXPECT_TRUE(till.pending.records().isEmpty());
    RegisterCheckSeams({});
    SetProgramLogFolder(QString());
}
