// A till on a server reached through a line that goes down, walked through the windows as a person walks it
// (a desktop of the test's own, input through the X server), with the workstation login: what the person is
// told, what the screen shows and what the database holds.
#include "core/ConnectionWatch.h"
#include "core/DbErrorText.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UnitOfWork.h"
#include "fiscal/RegisterSimulators.h"
#include "sales/MakeSales.h"
#include "shell/AppGuard.h"
#include "shell/ConnectionBanner.h"
#include "shell/ShellSettings.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"
#include "tests/support/RelayedDatabase.h"
#include "tests/support/TestMain.h"
#include "uikit/eDbButtonPanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace
{

using D = DesktopDriver;

// The scenarios run under the program's own application object, which decides what becomes of taps that
// queued up while the window waited on the database.
const bool guardedChildApplication = [] {
    if (TestDesktop::inChild())
        g_testApplicationMaker = [](int &argc, char **argv) -> QApplication * {
            return new TGuardedApplication(argc, argv);
        };
    return true;
}();

// What the database holds, read on a connection of the test's own straight to the server (the till's line
// goes down).
TFibDatabase *g_direct = nullptr;

QList<DbRow> cutRows(const QString &sql, const DbParams &params = {})
{
    TUnitOfWork unit(g_direct);
    return unit.Select(sql, params);
}

QVariant cutValue(const QString &sql, const DbParams &params = {})
{
    const QList<DbRow> rows = cutRows(sql, params);
    return rows.isEmpty() ? QVariant() : rows.first().first();
}

bool cutActive(const char *name)
{
    QWidget *w = D::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

TMakeSalesFrm *orderScreen()
{
    return qobject_cast<TMakeSalesFrm *>(D::window(QStringLiteral("MakeSalesFrm")));
}

// Runs the named test of this program in a child process on a desktop of its own; true in the child.
bool inDesktopChild(const char *test)
{
    return RunOnDesktop(test, QSize(1024, 768));
}

// The demo venue on the test server, reached through a relay with the workstation login, wired as the
// program wires a till: the connection watched (a heartbeat notices an idle line that went) and its notice.
struct TillOnServer {
    RelayedDatabase line{TempDatabase::SchemaAndDemo, QStringLiteral("cutdesk.fdb"), true};
    TFibDatabase direct;
    std::unique_ptr<EveningVenue> venue;
    std::unique_ptr<TConnectionBanner> banner;
    std::atomic<int> lost{0}, restored{0};
    // Every message the person was shown, as the driver found it.
    std::mutex m;
    QStringList told;

    explicit TillOnServer(const QString &printMode, int replyTimeoutMs = 0)
    {
        if (!line.ok())
            return;
        FirebirdTestServer &server = FirebirdTestServer::instance();
        direct.DataBaseName = server.databaseName(QStringLiteral("cutdesk.fdb"));
        direct.UserName = server.adminUser();
        direct.Password = server.adminPassword();
        direct.Open();
        g_direct = &direct;
        line.db.replyTimeoutMs = replyTimeoutMs;
        line.db.Close();
        line.db.Open();
        line.watch->minDelayMs = 50;
        line.watch->maxDelayMs = 300;
        line.watch->setHeartbeat(300);
        QObject::connect(line.watch.get(), &TConnectionWatch::lost, [this] { ++lost; });
        QObject::connect(line.watch.get(), &TConnectionWatch::restored, [this] { ++restored; });
        venue =
            std::make_unique<EveningVenue>(printMode, [this] { TFibDatabase::setDefaultDatabase(&line.db); });
        banner = std::make_unique<TConnectionBanner>(line.watch.get());
    }
    ~TillOnServer()
    {
        banner.reset();
        venue.reset();
        g_direct = nullptr;
    }

    // Answers every message that is up (OK, or Yes to a question), noting its text; true when one was up.
    bool answerMessages(DesktopDriver &d, int forMs)
    {
        bool any = false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < forMs) {
            const QString text = d.gui<QString>([] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box ? box->text() : QString();
            });
            if (text.isEmpty()) {
                D::pause(50);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m);
                told << text;
            }
            any = true;
            d.click([] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                QAbstractButton *b = box ? box->button(QMessageBox::Ok) : nullptr;
                return b ? static_cast<QWidget *>(b) : (box ? box->button(QMessageBox::Yes) : nullptr);
            });
            D::pause(100);
        }
        return any;
    }
    QStringList messages()
    {
        std::lock_guard<std::mutex> lock(m);
        return told;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(m);
        told.clear();
    }
};

// The cashier 2222 logs on (opening the work day) and goes from her panel to the order screen.
void cashierOnOrderScreen(DesktopDriver &d, TillOnServer &till)
{
    ASSERT_TRUE(d.click([] { return D::child(D::window("MainForm"), "btCalc"); }));
    for (const QChar c : QStringLiteral("2222"))
        ASSERT_TRUE(
            d.click([c] { return D::child(D::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }));
    ASSERT_TRUE(d.click([] { return D::child(D::window("EmpEnterFrm"), "btOk"); }));
    ASSERT_TRUE(d.waitFor([] { return cutActive("MonitoringFrm") || QApplication::activeModalWidget(); }));
    till.answerMessages(d, 500); // "Открыть?" the work day
    ASSERT_TRUE(d.waitFor([] { return cutActive("MonitoringFrm"); }));
    ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
    ASSERT_TRUE(d.waitFor([] { return cutActive("MakeSalesFrm"); }));
    till.forget();
}

// What is on top, and the end of the program log, for the one who reads a failure.
std::string whatIsUp()
{
    QString text = QStringLiteral("on top: ");
    if (QWidget *w = QApplication::activeModalWidget()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        text += w->objectName() + QLatin1Char(' ') + (box ? box->text() : QString());
    } else if (QApplication::activeWindow()) {
        text += QApplication::activeWindow()->objectName();
    }
    if (TMakeSalesFrm *f = qobject_cast<TMakeSalesFrm *>(D::window(QStringLiteral("MakeSalesFrm"))))
        text += QStringLiteral("\nitems listed: %1 (%2), buttons %3, check %4")
                    .arg(f->sources.qrDictAssort.Active())
                    .arg(f->sources.qrDictAssort.rowCount())
                    .arg(f->btplAssort->ButtonCount())
                    .arg(f->ops.currentCheckId()) +
                QStringLiteral(" quick %1 group %2:").arg(f->sources.quickMenu).arg(f->sources.currentGroup);
    if (TMakeSalesFrm *f = qobject_cast<TMakeSalesFrm *>(D::window(QStringLiteral("MakeSalesFrm"))))
        for (int i = 0; i < f->btplAssort->ButtonCount(); ++i)
            text += QLatin1Char(' ') + f->btplAssort->GetButton(i)->text().section(QLatin1Char('\n'), 0, 0);
    QFile log(ProgramLogFile());
    if (log.open(QIODevice::ReadOnly))
        text += QStringLiteral("\nprogram log:\n") + QString::fromUtf8(log.readAll().right(2000));
    QFile debug(ProgramFile(QStringLiteral("debug_log.txt")));
    if (debug.open(QIODevice::ReadOnly))
        text += QStringLiteral("\ndebug log:\n") + QString::fromUtf8(debug.readAll().right(2000));
    return text.toStdString();
}

QWidget *itemButton(const char *name)
{
    return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), QString::fromUtf8(name));
}

// The rows the lines grid shows and the database holds for the check the screen is on, as "item x count".
QStringList shownLines()
{
    QStringList rows;
    TMakeSalesFrm *f = orderScreen();
    if (!f || !f->ops.qrJrnRcChecks.Active())
        return {QStringLiteral("(no list)")};
    const TeFibDataSet &ds = f->ops.qrJrnRcChecks;
    for (int r = 0; r < ds.rowCount(); ++r)
        rows << QStringLiteral("%1 x %2")
                    .arg(ds.valueAt(r, ds.FindField(QStringLiteral("ASSORT_ID"))->Index()).toInt())
                    .arg(ds.valueAt(r, ds.FindField(QStringLiteral("CNT"))->Index()).toDouble());
    return rows;
}

QStringList storedLines(int doc)
{
    QStringList rows;
    for (const DbRow &r : cutRows(QStringLiteral("select assort_id, cnt from jrn_rc_checks where doc_id=:d "
                                                 "order by ord, id"),
                                  {{"d", doc}}))
        rows << QStringLiteral("%1 x %2").arg(r.value("assort_id").toInt()).arg(r.value("cnt").toDouble());
    return rows;
}

// Where the quantity cell of the only line of the lines grid is, once it shows one line.
bool quantityCell(DesktopDriver &d, QPoint &at, QWidget *&viewport)
{
    return d.waitFor([&] {
        auto *g = qobject_cast<QAbstractItemView *>(D::child(D::window("MakeSalesFrm"), "grJrnRcChecks"));
        if (!g || !g->model() || g->model()->rowCount() != 1)
            return false;
        at = g->visualRect(g->model()->index(0, 1)).center();
        viewport = g->viewport();
        return true;
    });
}

} // namespace

// The line passes a change's commit and its reply, and goes down 0.1, 0.5 or 2 s later, while the screen
// reads itself again on a slow line or while it stands idle: a new check, an item, a quantity and a closing
// with its receipt are each written once, nobody is told a written change was not written, and once the
// line is back the screen stands on its check with the lines the database holds; the closing window goes
// with its check and never shows another one.
TEST(ConnectionCutDesk, AWriteWhoseLineGoesDownAfterItsCommitIsNotCalledUnwritten)
{
    if (!inDesktopChild("ConnectionCutDesk.AWriteWhoseLineGoesDownAfterItsCommitIsNotCalledUnwritten"))
        return;
    TillOnServer till(QStringLiteral("Fiscal"));
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    DesktopDriver driver(15000);
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        // Another open check lies in the list beside the one being settled.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.click([] { return itemButton("Пиво"); }));
        ASSERT_TRUE(d.waitFor([] { return cutValue("select count(*) from jrn_rc_checks").toInt() == 1; }));

        enum class Step { NewCheck, Item, Quantity, Closing };
        const std::pair<Step, const char *> steps[] = {{Step::NewCheck, "новый счет"},
                                                       {Step::Item, "товар"},
                                                       {Step::Quantity, "количество"},
                                                       {Step::Closing, "расчет с чеком"}};
        for (const int cutMs : {100, 500, 2000}) {
            int doc = 0;
            for (const auto &[step, what] : steps) {
                SCOPED_TRACE(std::string(what) + ", cut " + std::to_string(cutMs) + " ms after the commit");
                const int lostBefore = till.lost, restoredBefore = till.restored;
                if (step == Step::Closing) {
                    D::pause(2100); // a bill follows the screen's last print by two seconds at least
                    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
                    ASSERT_TRUE(d.waitFor([] { return cutActive("CloseCheckFrm"); }));
                    ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
                    ASSERT_TRUE(d.waitFor([doc] {
                        return cutValue("select count(*) from jrn_check_payments where doc_id=:d",
                                        {{"d", doc}})
                                   .toInt() == 1;
                    }));
                }
                // A slow line: the screen's reading after the commit takes a while.
                till.line.relay->setReplyDelay(20);
                d.gui([&] { till.line.cutAfterNextCommit(cutMs); });
                switch (step) {
                case Step::NewCheck:
                    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
                    ASSERT_TRUE(d.waitFor([&doc] {
                        doc = cutValue("select max(id) from jrn_hd_checks").toInt();
                        return cutValue("select count(*) from jrn_hd_checks where coalesce(print_cnt,0)=0")
                                   .toInt() == 2;
                    }));
                    break;
                case Step::Item:
                    ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }))
                        << d.gui<std::string>(whatIsUp);
                    ASSERT_TRUE(d.waitFor([doc] {
                        return cutValue("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                   .toInt() == 1;
                    })) << d.gui<std::string>(whatIsUp);
                    break;
                case Step::Quantity: {
                    QPoint at;
                    QWidget *viewport = nullptr;
                    ASSERT_TRUE(quantityCell(d, at, viewport));
                    ASSERT_TRUE(d.click([&] { return viewport; }, at));
                    ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "bt_3"); }));
                    ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "btOk"); }));
                    ASSERT_TRUE(d.waitFor([doc] {
                        return cutValue("select cnt from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                   .toDouble() == 3;
                    }));
                    break;
                }
                case Step::Closing:
                    ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
                    ASSERT_TRUE(d.waitFor([doc] {
                        return cutValue("select coalesce(print_cnt,0) from jrn_hd_checks where id=:d",
                                        {{"d", doc}})
                                   .toInt() >= 1;
                    }));
                    break;
                }
                // The line goes down, the till notices it (at once or by its heartbeat) and comes back.
                const bool wentAndCame = d.waitFor(
                    [&] { return till.lost > lostBefore && till.restored > restoredBefore; }, cutMs + 8000);
                till.line.relay->setReplyDelay(0);
                till.answerMessages(d, 600);
                ASSERT_TRUE(wentAndCame)
                    << "lost " << till.lost - lostBefore << ", restored " << till.restored - restoredBefore;
                for (const QString &text : till.messages())
                    ADD_FAILURE() << "told: " << text.toStdString();
                till.forget();
                if (step == Step::Closing) {
                    // The closing window went with its check; it never showed another one.
                    EXPECT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }))
                        << "the closing window stayed on "
                        << d.gui<QString>([] {
                                auto *num =
                                    qobject_cast<QLineEdit *>(D::child(D::window("CloseCheckFrm"), "edNum"));
                                return num ? num->text() : QString();
                            }).toStdString();
                    EXPECT_EQ(
                        cutValue("select count(*) from jrn_check_payments where doc_id=:d", {{"d", doc}})
                            .toInt(),
                        1);
                    continue;
                }
                // The screen stands on its check with the lines the database holds.
                EXPECT_TRUE(d.waitFor([doc] { return orderScreen()->ops.currentCheckId() == doc; }))
                    << "the screen is on check "
                    << d.gui<int>([] { return orderScreen()->ops.currentCheckId(); }) << ", not " << doc;
                EXPECT_TRUE(d.waitFor([doc] { return shownLines() == storedLines(doc); }))
                    << "shown: " << d.gui<QString>([] { return shownLines().join("; "); }).toStdString()
                    << "; stored: "
                    << d.gui<QString>([doc] { return storedLines(doc).join("; "); }).toStdString();
            }
            // Each change written once.
            EXPECT_EQ(cutValue("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt(),
                      1);
        }
    });
}

// With the server gone, the order screen's minute (which follows the price type in force) shows nothing:
// nobody acted. The notice of the lost connection is up, and goes when the server is back.
TEST(ConnectionCutDesk, TheMinuteOfAnIdleScreenShowsNoMessageWhileTheServerIsAway)
{
    if (!inDesktopChild("ConnectionCutDesk.TheMinuteOfAnIdleScreenShowsNoMessageWhileTheServerIsAway"))
        return;
    TillOnServer till(QStringLiteral("Standard"));
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
        ASSERT_TRUE(d.waitFor([] { return cutValue("select count(*) from jrn_rc_checks").toInt() == 1; }));
        till.line.relay->setRefusing(true);
        till.line.relay->cutAll();
        ASSERT_TRUE(d.waitFor([&] { return till.lost > 0; }));
        // The minute begins.
        d.gui([] { orderScreen()->tmPrices.start(0); });
        D::pause(300);
        EXPECT_FALSE(till.answerMessages(d, 300)) << till.messages().join(" | ").toStdString();
        EXPECT_TRUE(d.gui<bool>([&] { return till.banner->isVisible(); }));
        // The screen still shows the check it showed.
        EXPECT_EQ(d.gui<QString>([] { return shownLines().join("; "); }), QStringLiteral("112 x 1"));
        till.line.relay->setRefusing(false);
        EXPECT_TRUE(d.waitFor([&] { return till.restored > 0 && !till.banner->isVisible(); }));
    });
}

// After every connection was reset while the till stood idle, the first tap is carried out. Then the server
// stops answering (frozen, its sockets open) while the cashier taps an item three times: each tap is
// answered, none vanishes behind the first one's message.
TEST(ConnectionCutDesk, TheFirstTapAfterAResetGoesThroughAndEveryTapOnAFrozenServerIsAnswered)
{
    if (!inDesktopChild(
            "ConnectionCutDesk.TheFirstTapAfterAResetGoesThroughAndEveryTapOnAFrozenServerIsAnswered"))
        return;
    // The reply time-out outlasts the three taps: each is made while the first one waits.
    TillOnServer till(QStringLiteral("Standard"), 2000);
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    DesktopDriver driver(20000);
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.waitFor([] { return cutValue("select count(*) from jrn_hd_checks").toInt() == 1; }));
        const auto lines = [] { return cutValue("select count(*) from jrn_rc_checks").toInt(); };

        // Every connection reset while the till stands idle: the first tap after it is carried out, without a
        // word, each time.
        till.forget();
        for (int trial = 1; trial <= 3; ++trial) {
            till.line.relay->cutAll();
            ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
            EXPECT_TRUE(d.waitFor([&] { return lines() == trial; })) << "trial " << trial;
            till.answerMessages(d, 300);
        }
        EXPECT_TRUE(till.messages().isEmpty()) << till.messages().join(" | ").toStdString();

        // Where the item's button is: the taps go there while the program waits on the server.
        ASSERT_TRUE(d.waitFor([] { return itemButton("Капучино") != nullptr; }));
        const QPoint coffee = d.gui<QPoint>([] {
            QWidget *b = itemButton("Капучино");
            return b->mapToGlobal(b->rect().center());
        });
        till.forget();
        FirebirdTestServer::instance().pause();
        constexpr int kTaps = 3;
        for (int i = 0; i < kTaps; ++i) {
            ASSERT_TRUE(d.clickAt(coffee));
            D::pause(500); // apart: no double click
        }
        // Each tap gets its answer (a message each, the server still frozen).
        QElapsedTimer t;
        t.start();
        while (till.messages().size() < kTaps && t.elapsed() < 20000)
            till.answerMessages(d, 500);
        FirebirdTestServer::instance().resume();
        till.answerMessages(d, 500);
        EXPECT_GE(till.messages().size(), kTaps) << till.messages().join(" | ").toStdString();
        for (const QString &text : till.messages())
            EXPECT_TRUE(text.startsWith(QStringLiteral("Связь с базой данных потеряна")))
                << text.toStdString();
        EXPECT_EQ(lines(), 3); // none written while frozen
    });
}

namespace
{

// The moments of a lost line around a person's write.
enum class Moment { AwayBeforeTheTap, CommitDropped, ReplyLost, CutAfterTheReply, Frozen };
enum class Write { NewCheck, Item, Quantity, LineDeleted, Closing };

const char *momentName(Moment m)
{
    static const char *const names[] = {"server away before the tap", "commit dropped", "reply lost",
                                        "reply delivered, line cut 0.1 s later", "server frozen"};
    return names[int(m)];
}

const char *writeName(Write w)
{
    static const char *const names[] = {"new check", "item", "quantity", "line deleted", "closing with receipt"};
    return names[int(w)];
}

// A check of its own for a case: "новый счет" and one Капучино, written as usual. Its id.
int freshCheckWithOneLine(DesktopDriver &d)
{
    const int before = cutValue("select coalesce(max(id),0) from jrn_hd_checks").toInt();
    if (!d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }))
        return 0;
    int doc = 0;
    if (!d.waitFor([&] {
            doc = cutValue("select coalesce(max(id),0) from jrn_hd_checks").toInt();
            return doc > before && orderScreen()->ops.currentCheckId() == doc;
        }))
        return 0;
    if (!d.click([] { return itemButton("Капучино"); }) ||
        !d.waitFor([doc] {
            return cutValue("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt() == 1 &&
                   shownLines() == storedLines(doc);
        }))
        return 0;
    return doc;
}

int receiptsOnTheTape()
{
    int n = 0;
    for (const QString &line : SharedRegister(QStringLiteral("IKS")).tape())
        n += line.startsWith(QStringLiteral("ЧЕК № ")) ? 1 : 0;
    return n;
}

QString programLog()
{
    QFile log(ProgramLogFile());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// Each write of the order screen and the closing window at each moment of a line that goes down, through the
// project's relay: what the database holds once the server is back, and what the person was told. A write
// the server never got says "не записано" (the server away before the tap, or frozen: within the reply
// time-out); one the program carries out itself once the server answers (the commit dropped), one whose
// reply was lost (looked up) and one whose line went after the reply says nothing beyond the notice, and is
// written once. A closing is never followed by a plain bill or a line saying it went without its receipt.
TEST(ConnectionCutDesk, EachWriteAtEachMomentOfALostLineIsWrittenOnceOrSaidNotWritten)
{
    if (!inDesktopChild("ConnectionCutDesk.EachWriteAtEachMomentOfALostLineIsWrittenOnceOrSaidNotWritten"))
        return;
    constexpr int kReplyTimeoutMs = 2000;
    TillOnServer till(QStringLiteral("Fiscal"), kReplyTimeoutMs);
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    ASSERT_TRUE(till.venue->cupsProblem.isEmpty()) << till.venue->cupsProblem.toStdString();
    DesktopDriver driver(15000);
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        const QString notWritten = ConnectionLostNotWrittenText();
        QStringList table, wrong;
        QElapsedTimer sinceClosing;
        for (const Write write :
             {Write::NewCheck, Write::Item, Write::Quantity, Write::LineDeleted, Write::Closing}) {
            qint64 refusedAtOnceMs = 0; // from the tap to the message, with the server away
            for (const Moment moment : {Moment::AwayBeforeTheTap, Moment::CommitDropped, Moment::ReplyLost,
                                        Moment::CutAfterTheReply, Moment::Frozen}) {
                const std::string where = std::string(writeName(write)) + " / " + momentName(moment);
                SCOPED_TRACE(where);
                const int doc = write == Write::NewCheck ? 0 : freshCheckWithOneLine(d);
                ASSERT_TRUE(write == Write::NewCheck || doc > 0) << d.gui<std::string>(whatIsUp);
                const int checksBefore = cutValue("select count(*) from jrn_hd_checks").toInt();
                const int receiptsBefore = d.gui<int>(receiptsOnTheTape);
                const int billsBefore = int(till.venue->cups.jobs(QStringLiteral("Касса"), 1000, 0).size());
                QPoint cell;
                QWidget *viewport = nullptr;
                if (write == Write::Quantity)
                    ASSERT_TRUE(quantityCell(d, cell, viewport));
                if (write == Write::Closing) {
                    // A bill follows the screen's last print by two seconds at least.
                    if (sinceClosing.isValid() && sinceClosing.elapsed() < 2100)
                        D::pause(int(2100 - sinceClosing.elapsed()));
                    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
                    ASSERT_TRUE(d.waitFor([] { return cutActive("CloseCheckFrm"); }));
                    ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
                    ASSERT_TRUE(d.waitFor([doc] {
                        return cutValue("select count(*) from jrn_check_payments where doc_id=:d", {{"d", doc}})
                                   .toInt() == 1;
                    }));
                }
                till.forget();
                const int lostBefore = till.lost, restoredBefore = till.restored;
                switch (moment) {
                case Moment::AwayBeforeTheTap:
                    till.line.relay->setRefusing(true);
                    till.line.relay->cutAll();
                    ASSERT_TRUE(d.waitFor([&] { return till.lost > lostBefore; }));
                    break;
                case Moment::CommitDropped:
                    d.gui([&] { till.line.dropNextCommit(150); });
                    break;
                case Moment::ReplyLost:
                    d.gui([&] { till.line.loseNextCommitReply(150); });
                    break;
                case Moment::CutAfterTheReply:
                    // A slow line: the screen's reading after the commit is under way when it goes.
                    till.line.relay->setReplyDelay(60);
                    d.gui([&] { till.line.cutAfterNextCommit(100); });
                    break;
                case Moment::Frozen:
                    FirebirdTestServer::instance().pause();
                    break;
                }
                QElapsedTimer sinceTap;
                sinceTap.start();
                switch (write) {
                case Write::NewCheck:
                    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
                    break;
                case Write::Item:
                    ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
                    break;
                case Write::Quantity:
                    // The cell asks the database before its pad opens: with the server away the answer comes
                    // there.
                    ASSERT_TRUE(d.click([&] { return viewport; }, cell));
                    ASSERT_TRUE(d.waitFor([] {
                        return D::window("digits_fm") || qobject_cast<QMessageBox *>(D::activeModal());
                    }));
                    if (d.gui<bool>([] { return D::window("digits_fm") != nullptr; })) {
                        ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "bt_3"); }));
                        ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "btOk"); }));
                    }
                    break;
                case Write::LineDeleted:
                    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btDel"); }));
                    break;
                case Write::Closing:
                    ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
                    sinceClosing.start();
                    break;
                }
                qint64 toldAfterMs = -1;
                const bool serverGot = moment != Moment::AwayBeforeTheTap && moment != Moment::Frozen;
                if (!serverGot) {
                    // The answer comes while the server is still away.
                    QElapsedTimer t;
                    t.start();
                    while (till.messages().isEmpty() && t.elapsed() < 8000)
                        till.answerMessages(d, 200);
                    toldAfterMs = till.messages().isEmpty() ? -1 : sinceTap.elapsed();
                    if (moment == Moment::Frozen)
                        FirebirdTestServer::instance().resume();
                    else
                        till.line.relay->setRefusing(false);
                }
                // The line went and came back (the till noticed it, at once or by its heartbeat).
                const bool wentAndCame = d.waitFor(
                    [&] { return till.lost > lostBefore && till.restored > restoredBefore; }, 10000);
                till.line.relay->setReplyDelay(0);
                EXPECT_TRUE(wentAndCame) << "lost " << till.lost - lostBefore << ", restored "
                                         << till.restored - restoredBefore;
                // What the database holds once the server is back: the write once, or not at all.
                const auto holds = [&]() -> QString {
                    switch (write) {
                    case Write::NewCheck:
                        return QStringLiteral("checks +%1")
                            .arg(cutValue("select count(*) from jrn_hd_checks").toInt() - checksBefore);
                    case Write::Item:
                        return QStringLiteral("lines %1")
                            .arg(cutValue("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                     .toInt());
                    case Write::Quantity:
                        return QStringLiteral("quantity %1")
                            .arg(cutValue("select cnt from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                     .toDouble());
                    case Write::LineDeleted:
                        return QStringLiteral("lines %1")
                            .arg(cutValue("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                     .toInt());
                    case Write::Closing:
                        // Asked on the program's thread or from the scenario's.
                        const int receipts = QThread::currentThread() == qApp->thread()
                                                 ? receiptsOnTheTape()
                                                 : d.gui<int>(receiptsOnTheTape);
                        return QStringLiteral("receipts +%1, closed %2")
                            .arg(receipts - receiptsBefore)
                            .arg(cutValue("select coalesce(cash_print_cnt,0) from jrn_hd_checks where id=:d",
                                          {{"d", doc}})
                                     .toInt());
                    }
                    return {};
                };
                const QString expected = [&] {
                    switch (write) {
                    case Write::NewCheck:
                        return serverGot ? QStringLiteral("checks +1") : QStringLiteral("checks +0");
                    case Write::Item:
                        return serverGot ? QStringLiteral("lines 2") : QStringLiteral("lines 1");
                    case Write::Quantity:
                        return serverGot ? QStringLiteral("quantity 3") : QStringLiteral("quantity 1");
                    case Write::LineDeleted:
                        return serverGot ? QStringLiteral("lines 0") : QStringLiteral("lines 1");
                    case Write::Closing:
                        return serverGot ? QStringLiteral("receipts +1, closed 1")
                                         : QStringLiteral("receipts +0, closed 0");
                    }
                    return QString();
                }();
                if (serverGot)
                    d.waitFor([&] { return holds() == expected; }, 8000);
                else
                    D::pause(300); // nothing is carried out afterwards
                till.answerMessages(d, 600);
                const QString held = holds();
                const QStringList told = till.messages();
                const QStringList expectedTold = serverGot ? QStringList() : QStringList{notWritten};
                QString row = QStringLiteral("%1 | %2 | %3 | %4")
                                  .arg(QString::fromUtf8(writeName(write)), QString::fromUtf8(momentName(moment)),
                                       held, told.isEmpty() ? QStringLiteral("(notice only)") : told.join(" / "));
                if (toldAfterMs >= 0)
                    row += QStringLiteral(" | after %1 ms").arg(toldAfterMs);
                table << row;
                std::printf("%s\n", row.toUtf8().constData());
                std::fflush(stdout);
                if (held != expected || told != expectedTold)
                    wrong << row + QStringLiteral("   <- expected: %1 | %2")
                                       .arg(expected, expectedTold.isEmpty() ? QStringLiteral("(notice only)")
                                                                             : expectedTold.join(" / "));
                // A frozen server is answered after the reply time-out: the time from the tap to the message
                // beyond that of the same write refused at once (the server away), which holds what the taps,
                // the message and a busy machine take, is about the time-out, well short of twice it.
                if (moment == Moment::AwayBeforeTheTap)
                    refusedAtOnceMs = toldAfterMs;
                if (moment == Moment::Frozen && toldAfterMs - refusedAtOnceMs > kReplyTimeoutMs * 3 / 2)
                    wrong << row + QStringLiteral("   <- told %1 ms later than with the server away: more than "
                                                  "the reply time-out")
                                       .arg(toldAfterMs - refusedAtOnceMs);
                if (write == Write::Closing) {
                    // No bill follows a receipt, and nobody is blamed for a check without one.
                    if (int(till.venue->cups.jobs(QStringLiteral("Касса"), 1000, 0).size()) != billsBefore)
                        wrong << row + QStringLiteral("   <- a bill went to \"Касса\"");
                    if (programLog().contains(QStringLiteral("закрыт без фискального чека")))
                        wrong << row + QStringLiteral("   <- logged as closed without its receipt");
                    // The closing window went with its check, or stays on it when nothing was written.
                    if (serverGot) {
                        if (!d.waitFor([] { return !D::window("CloseCheckFrm"); }, 3000))
                            wrong << row + QStringLiteral("   <- the closing window stayed");
                    } else {
                        EXPECT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
                        EXPECT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }));
                    }
                } else if (write != Write::NewCheck) {
                    // The screen shows what the database holds.
                    if (!d.waitFor([doc] { return shownLines() == storedLines(doc); }, 3000))
                        wrong << row + QStringLiteral("   <- the screen shows %1, the database holds %2")
                                           .arg(d.gui<QString>([] { return shownLines().join("; "); }),
                                                d.gui<QString>([doc] { return storedLines(doc).join("; "); }));
                }
            }
        }
        std::string all;
        for (const QString &row : table)
            all += row.toStdString() + "\n";
        std::printf("%s", all.c_str());
        for (const QString &row : wrong)
            ADD_FAILURE() << row.toStdString() << "\n" << all;
    });
}

// Another workstation's change seen from this till's screen. It changed the quantity of a line and added
// another while this screen still showed the old lines: a quantity set on the stale list is refused, and the
// screen then shows every line the database holds, as the message says.
TEST(ConnectionCutDesk, AQuantityRefusedOnAStaleListShowsEveryLineTheDatabaseHolds)
{
    if (!inDesktopChild("ConnectionCutDesk.AQuantityRefusedOnAStaleListShowsEveryLineTheDatabaseHolds"))
        return;
    TillOnServer till(QStringLiteral("Standard"));
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        const int doc = freshCheckWithOneLine(d);
        ASSERT_GT(doc, 0) << d.gui<std::string>(whatIsUp);
        const int line = cutValue("select id from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt();
        {
            TUnitOfWork other(g_direct);
            other.Exec("update jrn_rc_checks set cnt=2, summa=2*price where id=:id", {{"id", line}});
            other.Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, summa, "
                       "to_print) values (:d, 121, 1, 70, 70, 70, 1)",
                       {{"d", doc}});
            other.Commit();
        }
        QPoint cell;
        QWidget *viewport = nullptr;
        ASSERT_TRUE(quantityCell(d, cell, viewport));
        ASSERT_TRUE(d.click([&] { return viewport; }, cell));
        ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "bt_3"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("digits_fm"), "btOk"); }));
        ASSERT_TRUE(till.answerMessages(d, 3000));
        ASSERT_EQ(till.messages().size(), 1);
        EXPECT_TRUE(till.messages().first().endsWith(QStringLiteral("строки чека обновлены.")))
            << till.messages().first().toStdString();
        QStringList stored = storedLines(doc);
        stored.sort();
        EXPECT_EQ(stored, (QStringList{"112 x 2", "121 x 1"}));
        EXPECT_EQ(d.gui<QStringList>(shownLines), storedLines(doc));
    });
}

namespace
{

// When a press first reached the program and when a message box was first shown after it.
class TapToAnswer : public QObject
{
public:
    TapToAnswer() { clock.start(); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress && tappedAt < 0 && o->isWidgetType())
            tappedAt = clock.elapsed();
        if (e->type() == QEvent::Show && tappedAt >= 0 && answeredAt < 0 && qobject_cast<QMessageBox *>(o))
            answeredAt = clock.elapsed();
        return false;
    }
    QElapsedTimer clock;
    qint64 tappedAt = -1, answeredAt = -1;
};

} // namespace

// Another till holds the work day's row (as it does while it takes a check number) when the cashier taps
// "новый счет" with `DbLockTimeout` 2: the refusal naming that till is on screen within 2.5 s of the tap (from
// the press reaching the program to the message shown), nothing is written, and once the other till is done the
// same tap opens the check.
TEST(ConnectionCutDesk, ALockWaitEndsWithinTheLockTimeOutAsThePersonSeesIt)
{
    if (!inDesktopChild("ConnectionCutDesk.ALockWaitEndsWithinTheLockTimeOutAsThePersonSeesIt"))
        return;
    TillOnServer till(QStringLiteral("Standard"));
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    const int timeout = TUnitOfWork::lockTimeout();
    // The venue sets the time-out in the till's start-up file; the program reads it as it loads its settings.
    {
        QFile ini(ProgramFile(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[System]\nDbLockTimeout=2\n");
    }
    LoadShellSettings(ShellConfig());
    ASSERT_EQ(Settings::DbLockTimeout, 2);
    DesktopDriver driver(15000);
    driver.run([&](DesktopDriver &d) {
        cashierOnOrderScreen(d, till);
        const int day = cutValue("select max(id) from jrn_work_days where date_stop is null").toInt();
        ASSERT_GT(day, 0);
        const int checksBefore = cutValue("select count(*) from jrn_hd_checks").toInt();
        // The other till, with the same workstation login on a connection named as the program names it.
        TFibDatabase other;
        other.DataBaseName = till.direct.DataBaseName;
        other.UserName = till.line.db.UserName;
        other.Password = till.line.db.Password;
        other.ProcessName = QStringLiteral("tavernalink workstation 2");
        other.Open();
        auto hold = std::make_unique<TUnitOfWork>(&other);
        hold->SelectOne("select id from jrn_work_days where id=:d with lock", {{"d", day}});
        // The moments the program got the tap and showed its answer, as the window system brought them.
        std::unique_ptr<TapToAnswer> clock;
        d.gui([&] {
            clock = std::make_unique<TapToAnswer>();
            qApp->installEventFilter(clock.get());
        });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        QElapsedTimer waited;
        waited.start();
        while (till.messages().isEmpty() && waited.elapsed() < 10000)
            till.answerMessages(d, 50);
        d.gui([&] { qApp->removeEventFilter(clock.get()); });
        const qint64 tappedAt = clock->tappedAt, answeredAt = clock->answeredAt;
        d.gui([&] { clock.reset(); });
        const qint64 toldAfter = tappedAt >= 0 && answeredAt >= 0 ? answeredAt - tappedAt : -1;
        ASSERT_EQ(till.messages().size(), 1) << till.messages().join(" | ").toStdString();
        EXPECT_EQ(till.messages().first().toStdString(),
                  "Эти данные одновременно изменяет рабочее место 2; изменения не записаны. Повторите действие.");
        EXPECT_GT(toldAfter, 0);
        EXPECT_LT(toldAfter, 2500);
        EXPECT_EQ(cutValue("select count(*) from jrn_hd_checks").toInt(), checksBefore);

        hold->Commit();
        hold.reset();
        till.forget();
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        EXPECT_TRUE(
            d.waitFor([&] { return cutValue("select count(*) from jrn_hd_checks").toInt() == checksBefore + 1; }));
        EXPECT_TRUE(till.messages().isEmpty()) << till.messages().join(" | ").toStdString();
    });
    TUnitOfWork::setLockTimeout(timeout);
}
