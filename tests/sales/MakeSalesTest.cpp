#include "sales/MakeSales.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/AssortSearch.h"
#include "sales/ChoiceCheck.h"
#include "sales/CloseCheck.h"
#include "sales/TablesMap.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eDbGrid.h"
#include "uikit/eMenu.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

// The unit in brackets after a line's name, once: a name that gives its measure itself keeps it alone.
TEST(MakeSalesLayout, LineCaptionNamesTheUnitOnce)
{
    const struct {
        const char *name, *unit, *shown;
    } cases[] = {
        {"Борщ", "порц", "Борщ (порц)"},
        {"Бильярд (минута)", "мин", "Бильярд (минута)"},
        {"Сок (стакан)", "мл", "Сок (стакан) (мл)"},
        {"Пиво (бут.)", "бут.", "Пиво (бут.)"},
        {"Хлеб", "", "Хлеб"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineCaption(QString::fromUtf8(c.name), QString::fromUtf8(c.unit)),
                  QString::fromUtf8(c.shown))
            << c.name;
}

TEST(MakeSalesLayout, SizesFromTheScreenAndTheStartupFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    TMakeSalesLayout l = PrepareMakeSalesLayout(QSize(1280, 1024), ini);
    EXPECT_EQ(l.window, QSize(1024, 768));
    EXPECT_DOUBLE_EQ(l.fx, 1.28);
    EXPECT_DOUBLE_EQ(l.fy, 1.28);
    EXPECT_EQ(l.rightWidth, 537); // 420 x 1.28, truncated
    EXPECT_EQ(l.leftWidth, 1024 - 537 - 10);
    l = PrepareMakeSalesLayout(QSize(800, 600), ini);
    EXPECT_EQ(l.window, QSize(800, 600));
    TIniFile f(ini);
    f.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("RightPos"), 300);
    ASSERT_TRUE(f.save());
    EXPECT_EQ(PrepareMakeSalesLayout(QSize(1280, 1024), ini).rightWidth, 300);
    EXPECT_EQ(PrepareMakeSalesLayout(QSize(640, 480), ini).rightWidth, 300);
}

namespace
{

struct Screen : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    std::unique_ptr<TMakeSalesFrm> f;

    void SetUp() override
    {
        StartWaitersDay().CurrentEmployeeName = QStringLiteral("Ковалев Олег");
        f = std::make_unique<TMakeSalesFrm>();
        f->iniFile = dir.filePath(QStringLiteral("config.ini"));
        f->ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        f->Prepare(QSize(1280, 1024));
        f->show();
        f->FormShow();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    }
    void TearDown() override
    {
        f.reset();
        CanAdjustLayout = false;
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    void touchItem(const QString &caption)
    {
        for (int i = 0; i < f->btplAssort->ButtonCount(); ++i)
            if (f->btplAssort->GetButton(i)->text().section(QLatin1Char('\r'), 0, 0).section('\n', 0, 0) ==
                caption) {
                QTest::mouseClick(f->btplAssort->GetButton(i), Qt::LeftButton);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no item " << caption.toStdString();
    }
};

} // namespace

// The group of cash operations is never a group of the waiter's menu, also where an earlier "Заполнить
// группы" linked it to the workstation.
TEST_F(Screen, CashOperationsAreNoGroupOfTheMenu)
{
    Db::Exec(QStringLiteral("insert into dict_ws_groups (ws_id, grp_id) select 1, g.id from dict_groups g "
                            "where not exists(select 1 from dict_ws_groups w where w.ws_id = 1 and w.grp_id = g.id)"));
    f->FormShow();
    QStringList groups;
    for (int i = 0; i < f->btplGroups->ButtonCount(); ++i)
        groups << f->btplGroups->GetButton(i)->text().section(QLatin1Char('\r'), 0, 0);
    EXPECT_TRUE(groups.contains(QStringLiteral("Меню"))) << groups.join('|').toStdString();
    EXPECT_FALSE(groups.contains(QStringLiteral("Кассовые операции"))) << groups.join('|').toStdString();
}

// "ShowPhoto": the screen shows the photo of the client whose card was read or typed (not of the last card a
// reader gave), and a check that has a client keeps it.
TEST_F(Screen, ShowPhotoModeShowsTheCardsClientAndKeepsTheChecksClient)
{
    struct Photos : IDictionaryService {
        QList<int> shown;
        void showClientPhoto() override { shown << 0; }
        void showClientPhoto(int clientId) override { shown << clientId; }
    } photos;
    TShellServices services;
    services.dictionaries = &photos;
    RegisterShellServices(services);
    Settings::ShowClientInfo = QStringLiteral("ShowPhoto");
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    const int doc = f->ops.currentCheckId();
    ASSERT_GT(doc, 0);
    CurrentSession().CardStr = QStringLiteral("2000001"); // the reader's card: Иванова Мария (31)
    EXPECT_EQ(f->cards.ProximityHandle(QStringLiteral("2000001")), TClientCards::Outcome::Bound);
    // Гончаренко Павел's card typed (in the closing window's card field): his photo, the check unchanged.
    EXPECT_EQ(f->cards.CardHandle(f.get(), f->ops.qrJrnHdChecks, QStringLiteral("2000002")),
              TClientCards::Outcome::Nothing);
    RegisterShellServices({});
    EXPECT_EQ(photos.shown, (QList<int>{31, 32}));
    EXPECT_EQ(scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
              31);
}

TEST_F(Screen, WaiterOpensACheckForTable2AndTouchesTwoItems)
{
    EXPECT_EQ(f->lbEmployee->text(), QStringLiteral("Ковалев Олег"));
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2")); // the hot dishes
    touchItem(QStringLiteral("Борщ"));
    touchItem(QStringLiteral("Котлета по-киевски"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 2);
    EXPECT_EQ(f->grJrnRcChecks->model()->rowCount(), 2);
    EXPECT_TRUE(f->lbSum->text().contains(QStringLiteral("100220001"))) << f->lbSum->text().toStdString();
    EXPECT_TRUE(f->lbSum->text().contains(QStringLiteral("235"))) << f->lbSum->text().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        f->grab().save(QDir(shots).filePath(QStringLiteral("order-entry.png")));
}

TEST_F(Screen, PrintSendsTheTicketsAndDeleteTakesAnUnsentLine)
{
    RecordingReports reports;
    ScopedCheckSeams seams{TCheckSeams{&reports, nullptr, nullptr, nullptr}};
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    touchItem(QStringLiteral("Борщ"));
    touchItem(QStringLiteral("Котлета по-киевски"));
    // Pressed as the screen appeared: ignored.
    EXPECT_TRUE(f->btPrintOrder->isVisible());
    QTest::mouseClick(f->btPrintOrder, Qt::LeftButton);
    EXPECT_TRUE(reports.calls.isEmpty());
    clock.advanceMs(2000);
    Settings::LogoutInterval = 60000;
    QTest::mouseClick(f->btPrintOrder, Qt::LeftButton);
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("printer Кухня")))
        << reports.calls.join('|').toStdString();
    EXPECT_FALSE(reports.calls.contains(QStringLiteral("printer Бар")));
    EXPECT_TRUE(f->ExitTimer.isActive());
    QTest::mouseClick(f->btDel, Qt::LeftButton);
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 1);
    // The caption's sum follows the deleted line.
    const double left = Db::SelectOne(QStringLiteral("select summa from jrn_hd_checks where id=:d"),
                                      {{"d", f->ops.currentCheckId()}})
                            ->value(QStringLiteral("summa"))
                            .toDouble();
    EXPECT_LT(left, 235);
    EXPECT_TRUE(f->lbSum->text().endsWith(QLocale().toString(left, 'f', 2)))
        << f->lbSum->text().toStdString();
}

TEST_F(Screen, ALinesModifiersShowUnderItsNameAndTheEmployeeWorkingOnTop)
{
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    touchItem(QStringLiteral("Борщ"));
    const QVariant rec = f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value();
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, 'Без лука')"),
             {{"r", rec}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, assort_id, norm) values (:r, 104, 1)"),
             {{"r", rec}});
    f->ops.ReloadLines();
    const QString name = f->grJrnRcChecks->GetText(f->grJrnRcChecks->Column(0), 0);
    EXPECT_EQ(name.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Борщ (порц)"));
    EXPECT_EQ(name.section(QLatin1Char('\n'), 1, 1).trimmed(), QStringLiteral("Без лука"));
    EXPECT_EQ(name.section(QLatin1Char('\n'), 2, 2).trimmed(), QStringLiteral("+ Сметана"));

    // The cashier on the waiter's check: the top bar names her, the one working.
    CurrentSession().CurrentEmployeeID = 21;
    CurrentSession().CurrentEmployeeName = QStringLiteral("Сидорова Анна");
    CurrentSession().CurrentPermissions |=
        Rights::Bit(Rights::OthersChecksView) | Rights::Bit(Rights::OthersChecksModify);
    f->hide();
    f->show();
    f->FormShow();
    f->ops.qrJrnHdChecks.First();
    EXPECT_GT(f->ops.currentCheckId(), 0);
    EXPECT_EQ(f->lbEmployee->text(), QStringLiteral("Сидорова Анна"));
}

namespace
{
// The lines a text takes in a column of the given width: its own lines, each broken between words where it
// runs past the width.
int WrappedLines(const QString &text, const QFontMetrics &fm, int width)
{
    int lines = 0;
    for (const QString &para : text.split(QLatin1Char('\n'))) {
        ++lines;
        QString line;
        for (const QString &word : para.split(QLatin1Char(' '))) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
                ++lines;
                line = word;
            } else {
                line = longer;
            }
        }
    }
    return lines;
}
} // namespace

// A line with modifiers, an addition and a long note: on either screen its row holds every line of its text,
// and a plain line keeps the touch height.
TEST_F(Screen, ALineWithModifiersAndANoteShowsAllOfIt)
{
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    const int doc = f->ops.currentCheckId();
    ASSERT_GT(doc, 0);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    touchItem(QStringLiteral("Борщ"));
    const QVariant rec = f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value();
    const QString note = QStringLiteral("ПОДОГРЕТЬ И ПОДАТЬ ВМЕСТЕ СО ВТОРЫМ БЛЮДОМ ГОСТЮ У ОКНА");
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, 'Без лука')"),
             {{"r", rec}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, assort_id, norm) values (:r, 104, 1)"),
             {{"r", rec}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, :n)"),
             {{"r", rec}, {"n", note}});
    touchItem(QStringLiteral("Котлета по-киевски"));

    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
        SCOPED_TRACE(screen.width());
        f = std::make_unique<TMakeSalesFrm>();
        f->iniFile = dir.filePath(QStringLiteral("config.ini"));
        f->Prepare(screen);
        f->show();
        f->FormShow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        ASSERT_TRUE(f->ops.LocateCheck(doc));
        QApplication::processEvents();
        TeDBGrid *g = f->grJrnRcChecks;
        ASSERT_EQ(g->model()->rowCount(), 2);
        const QString text = g->GetText(g->Column(0), 0);
        ASSERT_TRUE(text.contains(note)) << text.toStdString();
        const QFontMetrics fm(g->Column(0)->Font, g->viewport());
        const int lines = WrappedLines(text, fm, g->columnWidth(0) - 3);
        EXPECT_GE(lines, 4);
        // The text starts 2 pixels down the cell, whose last pixel is the grid line.
        EXPECT_GE(g->rowHeight(0), 2 + lines * fm.height() + 1) << lines << " lines";
        EXPECT_GE(g->rowHeight(1), 30);
        EXPECT_LT(g->rowHeight(1), g->rowHeight(0));
        // The sum stays in sight beside the grown line.
        EXPECT_GE(g->columnViewportPosition(2) + g->columnWidth(2), 0);
        EXPECT_LE(g->columnViewportPosition(2) + g->columnWidth(2), g->viewport()->width());
        const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            f->grab().save(
                QDir(shots).filePath(QStringLiteral("order-entry-modifiers-%1.png").arg(screen.width())));
    }
}

// A tap on a line's quantity opens the pad at once, also when another column was current.
TEST_F(Screen, OneTapOnTheQuantityOpensThePad)
{
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    touchItem(QStringLiteral("Борщ"));
    TeDBGrid *g = f->grJrnRcChecks;
    g->SetSelectedIndex(0);
    bool pad = false;
    WhenModal([&](QWidget *m) {
        pad = m->objectName() == QLatin1String("digits_fm") || m->inherits("Tdigits_fm");
        if (auto *d = qobject_cast<QDialog *>(m))
            d->done(2);
    });
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier,
                      g->visualRect(g->model()->index(0, 1)).center());
    EXPECT_TRUE(pad);
}

TEST_F(Screen, LogoffTimerClosesTheScreenAndLayoutIsKeptOnlyWithTheRight)
{
    Settings::LogoutInterval = 20;
    f->StartLogoffTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 2000);
    EXPECT_FALSE(TIniFile(f->iniFile).valueExists(QStringLiteral("MakeSales"), QStringLiteral("RightPos")));
    CanAdjustLayout = true;
    f->show();
    f->close();
    EXPECT_TRUE(TIniFile(f->iniFile).valueExists(QStringLiteral("MakeSales"), QStringLiteral("RightPos")));
}

TEST_F(Screen, SmallScreenTogglesFollowEveryResize)
{
    QWidget *w = f.get();
    f->btAssortClick(); // the checks take the whole window: the way to the items shows
    EXPECT_TRUE(f->btAssort1->isVisibleTo(w));
    f->btOrders1Click(); // the items take it: the way back to the checks shows
    EXPECT_TRUE(f->btOrders1->isVisibleTo(w));
    EXPECT_FALSE(f->btAssort1->isVisibleTo(w));
    f->splLeft->setSizes({600, 400});
    f->resize(1000, 760);
    EXPECT_FALSE(f->btAssort1->isVisibleTo(w));
    EXPECT_FALSE(f->btOrders1->isVisibleTo(w));
}

// At 19:00 the demo's time rule switches to the evening price type: the quick menu's buttons follow at the
// minute, a touch charges what the button says, and an item without an evening price says so on its button
// and is refused by name.
TEST_F(Screen, ItemButtonsFollowTheEveningPriceType)
{
    CurrentSession().CurrencyName = QStringLiteral("грн");
    Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) "
                            "values (150, 'Морс', 3, 'шт', 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (150, 3, 1, '2024-01-01', 60)"));
    Db::Exec(QStringLiteral("insert into dict_quick_menu (id, assort_id, ws_id) values (20, 150, 1)"));
    f->FormShow();
    ASSERT_TRUE(f->btQuickMenu->isChecked());
    const auto caption = [this](const QString &name) {
        for (int i = 0; i < f->btplAssort->ButtonCount(); ++i) {
            const QString text = f->btplAssort->GetButton(i)->text();
            if (text.startsWith(name))
                return QString(text).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        return QString();
    };
    EXPECT_TRUE(caption(QStringLiteral("Кофе американо")).contains(QStringLiteral("40,00 грн")));
    EXPECT_TRUE(caption(QStringLiteral("Морс")).contains(QStringLiteral("60,00 грн")));

    clock.set(QDateTime(QDate(2026, 12, 16), QTime(19, 10)));
    f->FollowPriceType();
    EXPECT_TRUE(caption(QStringLiteral("Кофе американо")).contains(QStringLiteral("45,00 грн")))
        << caption(QStringLiteral("Кофе американо")).toStdString();
    EXPECT_TRUE(caption(QStringLiteral("Морс")).contains(QStringLiteral("нет цены")))
        << caption(QStringLiteral("Морс")).toStdString();

    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    const int doc = f->ops.currentCheckId();
    ASSERT_GT(doc, 0);
    touchItem(QStringLiteral("Кофе американо"));
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select sum(summa) from jrn_rc_checks where doc_id=:d"), {{"d", doc}})
            .toDouble(),
        45.0);
    touchItem(QStringLiteral("Морс"));
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("«Морс»"))) << boxes.lastText().toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).toInt(),
        1);
}

TEST_F(Screen, ChoiceOfACheckFitsTheScreenAndOpensItsListOnce)
{
    TChoiceCheckFrm c;
    c.FormShow(QSize(800, 400));
    EXPECT_EQ(c.size(), QSize(460, 400));
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 0);
    Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, num) values (7, '100220001')"));
    c.FormShow(QSize(800, 400)); // the caller refreshes the list when it needs to
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 0);
    c.qrJrnHdChecks.FullRefresh();
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(c.grJrnHdChecks->model()->rowCount(), 1);
}

TEST_F(Screen, QuickMenuStopListBarcodesAndCardsOnTheScreen)
{
    // The demo venue has a quick menu: the screen starts with it, portion prices in the currency.
    CurrentSession().CurrencyName = QStringLiteral("грн");
    f->FormShow();
    EXPECT_TRUE(f->btQuickMenu->isChecked());
    EXPECT_EQ(f->qrDictAssort.rowCount(), 3);
    QStringList texts;
    for (int i = 0; i < f->btplAssort->ButtonCount(); ++i)
        texts << f->btplAssort->GetButton(i)->text();
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("40,00 грн")) ||
                texts.join('|').contains("40.00 грн"))
        << texts.join('|').toStdString();
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    EXPECT_FALSE(f->btQuickMenu->isChecked());
    // The group panel offers only the groups sold at this workstation.
    EXPECT_EQ(f->btplGroups->ButtonCount(), 1);
    Settings::WorkStationID = 2;
    f->FormShow();
    EXPECT_EQ(f->btplGroups->ButtonCount(), 0);
    Settings::WorkStationID = 1;
    f->FormShow();
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));

    // The stop list takes the place of the checks and their lines; without the right a touch only refuses,
    // naming the right.
    QTest::mouseClick(f->btStopList, Qt::LeftButton);
    EXPECT_TRUE(f->plStopList->isVisible());
    EXPECT_FALSE(f->plTop->isVisible());
    EXPECT_FALSE(f->plBottom->isVisible());
    touchItem(QStringLiteral("Борщ"));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Вы не имеете прав на эту операцию\nНужно право «Функции "
                                               "администратора» в должности сотрудника."));
    QTest::mouseClick(f->btStopList, Qt::LeftButton);
    EXPECT_TRUE(f->plBottom->isVisible());

    // The barcode field: without a check the text stays; with one the item goes on and the field empties.
    f->SetUseBarcodes(true);
    EXPECT_TRUE(f->plBarcode->isVisible());
    QTest::keyClicks(f->edBarcode, QStringLiteral("4820000000011"));
    QTest::keyClick(f->edBarcode, Qt::Key_Return);
    EXPECT_EQ(f->edBarcode->text(), QStringLiteral("4820000000011"));
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    const int doc = f->ops.currentCheckId();
    ASSERT_GT(doc, 0);
    f->edBarcode->setFocus();
    QTest::keyClick(f->edBarcode, Qt::Key_End);
    QTest::keyClick(f->edBarcode, Qt::Key_1);
    QTest::keyClick(f->edBarcode, Qt::Key_Backspace);
    QTest::keyClick(f->edBarcode, Qt::Key_Return);
    EXPECT_TRUE(f->edBarcode->text().isEmpty());
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 1);

    // A scanner typing into the rows grid after its prefix with Shift (the reader takes the keys that follow
    // up to the terminator, here Return).
    Settings::DataPrefix = '#';
    Settings::DataTerminator = 13;
    f->grJrnRcChecks->setFocus();
    QTimer::singleShot(0, [this] {
        QTest::keyClicks(f->grJrnRcChecks, QStringLiteral("4820000000028"));
        QTest::keyClick(f->grJrnRcChecks, Qt::Key_Return);
    });
    QTest::keyClick(f->grJrnRcChecks, '#', Qt::ShiftModifier);
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 2);

    // Two items on one code: their names pop up at the rows grid and the one touched goes on.
    Db::Exec(QStringLiteral(
        "insert into dict_articles (id, article, assort_id) values (9, '4820000000011', 112)"));
    QPoint shownAt;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<TeMenuDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(menu, nullptr);
        shownAt = menu->pos();
        menu->StrList->setCurrentRow(0); // "Капучино"
        QTest::keyClick(menu->StrList, Qt::Key_Return);
    });
    f->edBarcode->setText(QStringLiteral("4820000000011"));
    f->edBarcode->setModified(true);
    f->edBarcodeEndEdit();
    EXPECT_EQ(shownAt.x(), f->grJrnRcChecks->mapToGlobal(QPoint()).x() + 50);
    f->ops.qrJrnRcChecks.Last();
    EXPECT_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ASSORT_ID"))->value().toInt(), 112);

    // A client's card read on the reader while the screen is active binds the client.
    EXPECT_TRUE(RouteCardToWindow(f.get(), QStringLiteral("2000001")));
    EXPECT_EQ(f->ops.qrJrnHdChecks.FieldByName(QStringLiteral("CLIENT_ID"))->value().toInt(), 31);
}

// A keyboard-wedge scanner types into the window: its prefix with Shift, the code, then the terminator (Tab).
TEST_F(Screen, AScanTypedIntoTheWindowAddsTheItemOrNamesTheUnknownCode)
{
    Settings::DataPrefix = '#';
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->grJrnRcChecks->setFocus();
    ASSERT_TRUE(f->grJrnRcChecks->hasFocus());
    QWindow *win = f->windowHandle();
    ASSERT_NE(win, nullptr);
    // Shift goes down first; the code follows while the reader waits on the prefix key.
    const auto scan = [&](const QString &code) {
        QTest::keyPress(win, Qt::Key_Shift);
        QTimer::singleShot(0, [win, code] {
            for (QChar c : code)
                QTest::keyClick(win, c.toLatin1());
            QTest::keyClick(win, Qt::Key_Tab);
        });
        QTest::simulateEvent(win, true, Qt::Key_NumberSign, Qt::ShiftModifier, QStringLiteral("#"), false);
        QTest::simulateEvent(win, false, Qt::Key_NumberSign, Qt::ShiftModifier, QStringLiteral("#"), false);
        QTest::keyRelease(win, Qt::Key_Shift);
    };
    const int before = f->ops.qrJrnRcChecks.RecordCount();
    scan(QStringLiteral("4820000000028"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), before + 1);
    f->ops.qrJrnRcChecks.Last();
    EXPECT_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ASSORT_ID"))->value().toInt(), 121);
    EXPECT_TRUE(f->grJrnRcChecks->hasFocus()); // the terminator was the scanner's, not a focus move

    boxes.clear();
    scan(QStringLiteral("98-76"));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1053) + QStringLiteral("(98-76)"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), before + 1);
}

// A code typed into the barcode field is taken when an item carries it, and refused in words when none does;
// the check keeps its lines.
TEST_F(Screen, ACodeTypedIntoTheBarcodeFieldThatNoItemCarriesIsRefused)
{
    f->SetUseBarcodes(true);
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    QWindow *win = f->windowHandle();
    ASSERT_NE(win, nullptr);
    const auto type = [&](const QString &code) {
        boxes.clear();
        QTest::mouseClick(f->edBarcode, Qt::LeftButton);
        EXPECT_TRUE(f->edBarcode->hasFocus());
        for (QChar c : code)
            QTest::keyClick(win, c.toLatin1());
        QTest::keyClick(win, Qt::Key_Return);
    };
    const int before = f->ops.qrJrnRcChecks.RecordCount();
    type(QStringLiteral("4820000000028"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), before + 1);
    EXPECT_TRUE(boxes.shown().empty());

    type(QStringLiteral("98-76"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), GetMessageText(1053) + QStringLiteral("(98-76)"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), before + 1);
}

TEST_F(Screen, ItemPanelsTakeTheirSizesFromTheSettings)
{
    Settings::CtrlButtonHeight = 40;
    Settings::GrpBtnCount = 4;
    Settings::AssortBtnCount = 5;
    f->FormShow();
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    for (TeDbButtonPanel *p : {f->btplGroups, f->btplAssort}) {
        EXPECT_EQ(p->CtrlButtonsSize(), 40);
        EXPECT_EQ(p->NextArrow()->height(), 40);
    }
    EXPECT_EQ(f->btplGroups->VisibleCount(), 4);
    EXPECT_EQ(f->btplAssort->VisibleCount(), 5);
    // Five items to a column, in two columns: the group's items stand one under the other.
    ASSERT_GE(f->btplAssort->ButtonCount(), 4);
    EXPECT_EQ(f->btplAssort->ButtonHeight(), (f->btplAssort->height() - 2 * 40) / 5);
    EXPECT_GT(f->btplAssort->GetButton(1)->y(), f->btplAssort->GetButton(0)->y());
}

TEST_F(Screen, AnUnknownCardWhileTheClosingWindowIsUpOffersTheRoomCharge)
{
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    CurrentSession().CurrentPermissions = ~0ull;
    Settings::ShowClientInfo = QStringLiteral("CheckReservation");
    QTimer::singleShot(0, [this] {
        auto *closing = qobject_cast<TCloseCheckFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(closing, nullptr);
        boxes.answer(QMessageBox::No);
        f->cards.CardHandle(closing, f->ops.qrJrnHdChecks, QStringLiteral("7777"));
        closing->reject();
    });
    QTest::mouseClick(f->btCloseSch, Qt::LeftButton);
    QStringList texts;
    for (const auto &m : boxes.shown())
        texts << m.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Вы хотите закрыть счет на этот номер комнаты?")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("7777"))) << boxes.lastText().toStdString();
    // Without the closing window the card is only not registered.
    EXPECT_FALSE(f->cards.hooks.closingWindowVisible);
}

TEST_F(Screen, LinesOfSeveralStates)
{
    CurrentSession().CurrencyName = QStringLiteral("грн");
    f->FormShow();
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    const int doc = f->ops.currentCheckId();
    ASSERT_GT(doc, 0);
    for (int item : {101, 102, 111, 141, 141}) {
        TCheckOperations::AddItem a;
        a.assortId = item;
        a.insTag = true;
        f->ops.InsertRow(a);
    }
    const DbParams p{{"d", doc}};
    Db::Exec(
        QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=1 where doc_id=:d and assort_id=101"),
        p);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=1, reject=1, reject_type_id=1 "
                            "where doc_id=:d and assort_id=102"),
             p);
    Db::Exec(
        QStringLiteral("update jrn_rc_checks set time_start=null, time_stop=:t, to_print=0 where id=(select "
                       "max(id) from jrn_rc_checks where doc_id=:d)"),
        {{"d", doc}, {"t", QDateTime(QDate(2026, 12, 16), QTime(11, 30))}});
    f->ops.ReloadLines();
    QApplication::processEvents();
    const QImage shot = f->grab().toImage();
    // Each state's colour is on the lines.
    auto has = [&](const QColor &c) {
        const QRect lines = f->grJrnRcChecks->geometry().translated(
            f->grJrnRcChecks->parentWidget()->mapTo(f.get(), QPoint()));
        for (int y = lines.top(); y < lines.bottom(); ++y)
            for (int x = lines.left(); x < lines.right(); ++x)
                if (shot.pixelColor(x, y) == c)
                    return true;
        return false;
    };
    EXPECT_TRUE(has(QColor(0, 0, 255)));
    EXPECT_TRUE(has(QColor(255, 0, 0)));
    EXPECT_TRUE(has(QColor(0, 128, 0)));
    EXPECT_TRUE(has(QColor(128, 128, 128)));
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        shot.save(QDir(shots).filePath(QStringLiteral("order-lines.png")));
}

TEST_F(Screen, ItemSearchPutsTheChosenItemOnTheCheck)
{
    QTest::mouseClick(f->btSearch, Qt::LeftButton);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Укажите счет."));
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    QTimer::singleShot(0, [] {
        auto *search = qobject_cast<TAssortSearchFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(search, nullptr);
        search->edName->setText(QStringLiteral("КАПУЧ"));
        EXPECT_EQ(search->lbGroup->text(), QStringLiteral("Меню / Напитки"));
        search->edCnt->setText(QStringLiteral("2"));
        search->btOk->click();
    });
    QTest::mouseClick(f->btSearch, Qt::LeftButton);
    ASSERT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 1);
    EXPECT_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ASSORT_ID"))->value().toInt(), 112);
    EXPECT_DOUBLE_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(), 2.0);
    // The quick menu the screen stood on is shown again.
    EXPECT_TRUE(f->btQuickMenu->isChecked());
    EXPECT_EQ(f->qrDictAssort.rowCount(), 3);
}

TEST(MakeSalesLayout, PanelFactorsFromThePanelSizes)
{
    struct Case {
        int left, rightW, rightH, top, bottom;
        TPanelFactors right, topF, bottomF;
    } cases[] = {
        {380, 420, 600, 265, 345, {1, 1, true}, {1, 1, true}, {1, 1, true}},
        {760, 840, 1200, 530, 690, {2, 2, true}, {2, 2, true}, {2, 2, true}},
        // A collapsed half or row is scaled by its neighbour's size, ready for when it opens.
        {840, 0, 600, 0, 345, {2, 1, true}, {840 / 380.0, 345 / 265.0, true}, {840 / 380.0, 1, true}},
        {0, 420, 600, 265, 0, {1, 1, true}, {420 / 380.0, 1, true}, {1, 1, false}},
        {0, 0, 0, 0, 0, {1, 1, false}, {1, 1, false}, {1, 1, false}},
    };
    for (const Case &c : cases) {
        const TOrderPanelFactors f = OrderPanelFactors(c.left, QSize(c.rightW, c.rightH), c.top, c.bottom);
        const std::pair<TPanelFactors, TPanelFactors> pairs[] = {
            {f.right, c.right}, {f.top, c.topF}, {f.bottom, c.bottomF}};
        for (const auto &[got, want] : pairs) {
            EXPECT_EQ(got.apply, want.apply) << c.left << " " << c.rightW << " " << c.top;
            if (want.apply) {
                EXPECT_DOUBLE_EQ(got.x, want.x);
                EXPECT_DOUBLE_EQ(got.y, want.y);
            }
        }
    }
}

// The start-up file's panel positions and font size hold at the first show; the touch controls grow with
// their panels and a resize scales them again from their designed sizes, never compounding.
TEST_F(Screen, StartupFileLayoutAndScaledTouchControls)
{
    TIniFile ini(dir.filePath(QStringLiteral("layout.ini")));
    ini.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("RightPos"), 480);
    ini.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("TopPos"), 300);
    ini.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("FontSize"), 14);
    ASSERT_TRUE(ini.save());
    TMakeSalesFrm g;
    g.iniFile = ini.fileName();
    g.show();
    g.FormShow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    EXPECT_EQ(g.splLeft->sizes().value(1), 480);
    EXPECT_EQ(g.splTop->sizes().value(0), 300);
    EXPECT_EQ(g.font().pointSize(), 14);
    EXPECT_EQ(g.grJrnRcChecks->font().pointSize(), 14);
    EXPECT_EQ(g.grJrnRcChecks->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(g.grJrnRcChecks->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch); // the name
    auto expectScaled = [&] {
        EXPECT_TRUE(g.panelScale.right.apply && g.panelScale.top.apply && g.panelScale.bottom.apply);
        EXPECT_NEAR(g.panelScale.top.y, g.splTop->sizes().value(0) / 265.0, 0.02);
        EXPECT_EQ(g.btCloseFrm->minimumWidth(), int(std::ceil(80 * g.panelScale.right.x - 1e-9)));
        EXPECT_EQ(g.btNewCheck->minimumHeight(), int(std::ceil(48 * g.panelScale.top.y - 1e-9)));
        EXPECT_EQ(g.btDel->minimumHeight(), int(std::ceil(48 * g.panelScale.bottom.y - 1e-9)));
        EXPECT_EQ(g.grJrnHdChecks->RowHeight, int(std::ceil(30 * g.panelScale.top.y - 1e-9)));
    };
    expectScaled();
    g.resize(700, 500);
    QApplication::processEvents();
    expectScaled();
    g.resize(800, 600);
    QApplication::processEvents();
    expectScaled();
}

// "поиск": the hall map's search shows the checks of the table tapped; new checks are refused until the
// button is pressed again, which brings back the work day's checks.
TEST_F(Screen, SearchShowsTheTablesChecksUntilPressedAgain)
{
    Settings::TableChoiceMode = QStringLiteral("Graphic");
    Settings::HallID = QStringLiteral("1");
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton); // table 2
    f->ops.hooks.chooseTable = [](int &t) {
        t = 3;
        return true;
    };
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_EQ(f->ops.qrJrnHdChecks.RecordCount(), 2);
    QTimer::singleShot(0, [] {
        auto *map = qobject_cast<TTablesMapFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(map, nullptr);
        for (TeShape *s : map->shapes())
            if (s->Tag == 3)
                QTest::mouseClick(s, Qt::LeftButton);
        map->btOk->click();
    });
    QTest::mouseClick(f->btFilter, Qt::LeftButton);
    EXPECT_TRUE(f->btFilter->isChecked());
    ASSERT_EQ(f->ops.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(f->ops.qrJrnHdChecks.FieldByName(QStringLiteral("TABLE_ID"))->value().toInt(), 3);
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Нельзя добавлять чеки в режиме поиска"));
    QTest::mouseClick(f->btFilter, Qt::LeftButton);
    EXPECT_FALSE(f->btFilter->isChecked());
    EXPECT_EQ(f->ops.qrJrnHdChecks.RecordCount(), 2);
}

TEST_F(Screen, LogoffNeverInterruptsAUserAtWork)
{
    // A tap anywhere (here on the lines grid, through the window system) stops the log-off.
    Settings::LogoutInterval = 60000;
    f->StartLogoffTimer();
    ASSERT_TRUE(f->ExitTimer.isActive());
    QTest::mouseClick(f->windowHandle(), Qt::LeftButton, {},
                      f->grJrnRcChecks->mapTo(f.get(), f->grJrnRcChecks->rect().center()));
    EXPECT_FALSE(f->ExitTimer.isActive());

    // The time runs out while a window of the cashier's work is open over the screen (a pad, a question):
    // no log-off then; only the closing window left alone goes with the screen.
    Settings::LogoutInterval = 20;
    QDialog pad(f.get());
    pad.setObjectName(QStringLiteral("digits_fm"));
    bool screenStayed = false;
    QTimer::singleShot(0, &pad, [&] {
        f->StartLogoffTimer();
        QTest::qWait(200);
        screenStayed = f->isVisible() && pad.isVisible();
        pad.reject();
    });
    pad.exec();
    EXPECT_TRUE(screenStayed);
    EXPECT_TRUE(f->isVisible());
}
