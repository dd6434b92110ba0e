#include "sales/CheckEdit.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/MakeSales.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/TempDatabase.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(CheckRowLook, ByState)
{
    const QVariant none, t(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    struct Case {
        QVariant reject, start, stop, toPrint;
        QColor colour;
        bool struck;
    } cases[] = {
        {1, t, none, 1, QColor(128, 128, 128), true}, // rejected comes first
        {0, t, t, 0, QColor(0, 128, 0), false},       // stopped
        {0, none, none, 1, QColor(0, 0, 255), false}, // not yet sent
        {0, t, none, 1, QColor(255, 0, 0), false},    // running
        {0, none, none, 0, QColor(), false},          // sent
    };
    for (const Case &c : cases) {
        const TRowLook look = CheckRowLook(c.reject, c.start, c.stop, c.toPrint);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.struckOut, c.struck);
    }
}

// The rows editor as the waiter Ковалев Олег (code 3333) meets it from the order entry's "заказ" button.

namespace
{

struct Editor : ::testing::Test {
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
        f->Prepare(QSize(1024, 768));
        f->show();
        f->FormShow();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
        for (int item : {101, 141})
            f->AddAssortItem(item);
    }
    void TearDown() override
    {
        f.reset();
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    // Presses "заказ" and runs work inside the modal editor, which it closes afterwards.
    void inEditor(const std::function<void(TCheckEditFrm *)> &work)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<TCheckEditFrm *>(QApplication::activeModalWidget());
            if (editor) {
                (void)QTest::qWaitForWindowExposed(editor);
                work(editor);
                ran = true;
                editor->close();
            }
        });
        QTest::mouseClick(f->btEditOrder, Qt::LeftButton);
        EXPECT_TRUE(ran);
    }
    void at(TCheckEditFrm *e, int assort)
    {
        ASSERT_TRUE(f->ops.qrJrnRcChecks.Locate(QStringLiteral("ASSORT_ID"), assort));
        QApplication::processEvents();
        (void)e;
    }
};

} // namespace

TEST_F(Editor, BorschtGetsItsModificationsAndTheBilliardsTimerStops)
{
    inEditor([&](TCheckEditFrm *e) {
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Записи заказа"));
        // Sized to the screen when it prepares, it is placed then (it opened half off the screen, its close
        // button out of reach); the test screen is smaller than its full size, so it fills it from the
        // corner.
        const QPoint corner = e->pos() - e->screen()->availableGeometry().topLeft();
        EXPECT_TRUE(corner.x() < 30 && corner.y() < 30) << corner.x() << "," << corner.y();
        EXPECT_FALSE(e->btViewReject->isChecked());
        EXPECT_EQ(e->grJrnRcChecks->model()->rowCount(), 2);
        // The billiards started as they were put in: the timer is down.
        at(e, 141);
        EXPECT_TRUE(e->btTimer->isChecked());
        EXPECT_EQ(e->edDepartment->currentText(), QStringLiteral("Бар"));
        // The borscht: a modifier, sour cream and a note typed on the keyboard.
        at(e, 101);
        EXPECT_FALSE(e->btTimer->isChecked());
        ASSERT_TRUE(e->modif.qrModify.Locate(QStringLiteral("NAME"), QStringLiteral("Без лука")));
        e->grModifyCellClick();
        ASSERT_TRUE(e->modif.qrAdditions.Locate(QStringLiteral("NAME"), QStringLiteral("Сметана")));
        e->grAdditionsCellClick();
        e->typeText = [](const QString &) { return std::optional<QString>(QStringLiteral("поострее")); };
        QTest::mouseClick(e->btReplAdd, Qt::LeftButton);
        EXPECT_EQ(e->grJrnIngrRepl->model()->rowCount(), 3);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            e->resize(1024, 768); // the size it takes on a workstation's screen
            QApplication::processEvents();
            e->grab().save(QDir(shots).filePath(QStringLiteral("check-rows-editor.png")));
        }

        // The rejects view is the waiter's before the bill.
        QTest::mouseClick(e->btViewReject, Qt::LeftButton);
        EXPECT_TRUE(e->btViewReject->isChecked());
        EXPECT_FALSE(e->grJrnRcChecks->Column(2)->Visible);
        EXPECT_TRUE(e->grJrnRcChecks->Column(7)->Visible);
        // Its columns are there to be tapped, not hidden at no width.
        for (int c : {6, 7})
            EXPECT_GT(e->grJrnRcChecks->columnWidth(c), 0) << c;

        at(e, 141);
        // Put in by touch, the table was sold for its portion (60 minutes); 70 played bill 70.
        clock.advanceMs(70 * 60000);
        QTest::mouseClick(e->btTimer, Qt::LeftButton);
        EXPECT_FALSE(e->btTimer->isChecked());
        EXPECT_DOUBLE_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(), 70);
    });
    // Opened again, the view starts off.
    inEditor([&](TCheckEditFrm *e) {
        EXPECT_FALSE(e->btViewReject->isChecked());
        EXPECT_TRUE(e->grJrnRcChecks->Column(2)->Visible);
    });
}

TEST_F(Editor, EachPanelOffersTheOtherWhenItFillsTheWindow)
{
    inEditor([&](TCheckEditFrm *e) {
        EXPECT_FALSE(e->btModifiers->isVisible());
        EXPECT_FALSE(e->btOrder->isVisible());
        QTest::mouseClick(e->btOrder, Qt::LeftButton); // hidden: no effect
        e->splLeft->setSizes({e->width(), 0});
        e->splLeft->splitterMoved(e->width(), 1);
        EXPECT_TRUE(e->btModifiers->isVisible());
        QTest::mouseClick(e->btModifiers, Qt::LeftButton);
        EXPECT_EQ(e->splLeft->sizes().value(0), 0);
        EXPECT_TRUE(e->btOrder->isVisible());
        EXPECT_FALSE(e->btModifiers->isVisible());
    });
}

TEST_F(Editor, QuantityPadOnTheQuantityCellAndNotForATimedService)
{
    inEditor([&](TCheckEditFrm *e) {
        int asked = 0;
        e->askQuantity = [&](double cnt) {
            ++asked;
            EXPECT_DOUBLE_EQ(cnt, 1);
            return std::optional<double>(2);
        };
        at(e, 101);
        e->grJrnRcChecks->SetSelectedIndex(2);
        e->grJrnRcChecksCellClick();
        EXPECT_EQ(asked, 1);
        EXPECT_DOUBLE_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(), 2);
        at(e, 141);
        e->grJrnRcChecks->SetSelectedIndex(2);
        e->grJrnRcChecksCellClick();
        EXPECT_EQ(asked, 1);
    });
}

// Typed on the real pad: a negative quantity on an ordinary check, one below the smallest, one too large and a
// text that is no number are each refused with their reason, and the line keeps its quantity.
TEST_F(Editor, TypedQuantitiesOutsideTheirBoundsAreRefusedWithTheReason)
{
    inEditor([&](TCheckEditFrm *e) {
        at(e, 101);
        const double before = f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble();
        for (const char *typed : {"-5", "0,0001", "12345678901234567890", "abc"}) {
            boxes.clear();
            QTimer::singleShot(0, [typed] {
                Tdigits_fm *pad = nullptr;
                QTest::qWaitFor([&] {
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (auto *d = qobject_cast<Tdigits_fm *>(w); d && d->isVisible())
                            pad = d;
                    return pad != nullptr;
                });
                ASSERT_TRUE(pad);
                pad->Calc_ed->clear();
                pad->Calc_ed->setText(QString::fromUtf8(typed));
                QTest::mouseClick(pad->btOk, Qt::LeftButton);
            });
            e->grJrnRcChecks->SetSelectedIndex(2);
            e->grJrnRcChecksCellClick();
            ASSERT_EQ(boxes.shown().size(), 1u) << typed;
            EXPECT_FALSE(boxes.lastText().contains("arithmetic")) << typed;
            EXPECT_DOUBLE_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(), before)
                << typed;
        }
        EXPECT_TRUE(boxes.lastText().contains(QString::fromUtf8("не число")));
    });
}

// Another window changed the check (message 1025): the editor shows the lines as stored, on the row it was
// on. The order entry's own operations refresh only what they changed: their signal reads nothing again.
TEST_F(Editor, AnotherWindowsChangeShowsInTheEditorOnItsRow)
{
    QObject closingWindow;
    auto cntOf = [&](int assort) {
        const TeFibDataSet &rc = f->ops.qrJrnRcChecks;
        auto col = [&](const char *name) {
            for (int i = 0; i < rc.columns().size(); ++i)
                if (rc.columns()[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        };
        for (int r = 0; r < rc.rowCount(); ++r)
            if (rc.valueAt(r, col("assort_id")).toInt() == assort)
                return rc.valueAt(r, col("cnt")).toDouble();
        return -1.0;
    };
    inEditor([&](TCheckEditFrm *e) {
        at(e, 141);
        const int row = f->ops.qrJrnRcChecks.currentRow();
        Db::Exec(QStringLiteral("update jrn_rc_checks set cnt=3 where assort_id=101"));
        emit f->ops.refreshCheck(&f->ops);
        EXPECT_EQ(cntOf(101), 1);
        emit f->ops.refreshCheck(&closingWindow);
        EXPECT_EQ(cntOf(101), 3);
        EXPECT_EQ(f->ops.qrJrnRcChecks.currentRow(), row);
        EXPECT_EQ(f->ops.qrJrnRcChecks.FieldByName(QStringLiteral("ASSORT_ID"))->value().toInt(), 141);
        EXPECT_EQ(e->grJrnRcChecks->currentIndex().row(), row);
        EXPECT_EQ(e->edDepartment->currentText(), QStringLiteral("Бар"));
        EXPECT_TRUE(e->btTimer->isChecked());
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    });
}
