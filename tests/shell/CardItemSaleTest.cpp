#include "dictionaries/DictAssortment.h"
#include "sales/MakeSales.h"
#include "tests/sales/SalesDemo.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"

#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace
{

struct CardItemSale : Demo {
    // Types an item's record card in the assortment window: a new item of the chosen group (Insert), or
    // the current item whole (Ctrl+Enter). Only the fields given are typed; the others stay as they are.
    static void typeCard(TeDBGrid *grid, const QList<std::pair<const char *, QString>> &fields, bool newItem)
    {
        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            for (const auto &[field, text] : fields)
                grid->FindColumn(QString::fromLatin1(field))->eEditor->setText(text);
            card->ClickOk();
        };
        grid->setFocus();
        if (newItem)
            QTest::keyClick(grid, Qt::Key_Insert);
        else
            QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
        TeDBGrid::CardExecHook = nullptr;
    }
};

// The caption of the item's button on the order screen ("." for ",": the test's locale may be either).
QString buttonCaption(TMakeSalesFrm &screen, const QString &name)
{
    for (int i = 0; i < screen.btplAssort->ButtonCount(); ++i) {
        const QString text = screen.btplAssort->GetButton(i)->text();
        if (text.startsWith(name))
            return QString(text).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return QString();
}

void touch(TMakeSalesFrm &screen, const QString &name)
{
    for (int i = 0; i < screen.btplAssort->ButtonCount(); ++i)
        if (screen.btplAssort->GetButton(i)->text().startsWith(name)) {
            QTest::mouseClick(screen.btplAssort->GetButton(i), Qt::LeftButton);
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no button " << name.toStdString();
}

} // namespace

// The administrator makes "Тирамису" in the record card with a price and the portion fields left empty,
// then gives it an evening price the same way: the waiter's button shows what a touch charges in either
// price type, and so does a button whose stored portion price is 0.
TEST_F(CardItemSale, AnItemMadeInTheRecordCardShowsOnItsButtonWhatItsLineCharges)
{
    const quint64 waiter = CurrentPermissions;
    CurrentPermissions = Rights::DatabaseAdmin;
    {
        TDictAssortmentFrm frm;
        frm.show();
        QApplication::processEvents();
        frm.edDat->setDate(clock.now().date());
        frm.pc1->setCurrentIndex(0);
        frm.trGroups->ExpandItem(QStringLiteral("2"));
        frm.trGroups->setCurrentItem(frm.trGroups->FindNode(QStringLiteral("2")));
        QApplication::processEvents();
        typeCard(frm.grDictAssort, {{"NAME", "Тирамису"}, {"UNIT_NAME", "шт"}, {"PRICE", "130"}}, true);
        ASSERT_TRUE(frm.qrDictAssort->Locate(QStringLiteral("NAME"), QStringLiteral("Тирамису")));
        frm.edTypePrice->RefDescr.KeyValue = QStringLiteral("4");
        frm.reopenItems();
        ASSERT_TRUE(frm.qrDictAssort->Locate(QStringLiteral("NAME"), QStringLiteral("Тирамису")));
        typeCard(frm.grDictAssort, {{"PRICE", "150"}}, false);
    }
    CurrentPermissions = waiter;
    EXPECT_EQ(
        scalar(QStringLiteral("select list(p.type_price_id || ':' || cast(p.price as integer) || '/' || "
                              "cast(p.portion_price as integer) || '/' || cast(a.portion_sz as integer), "
                              "' ') from dict_price_list p join dict_assortment a on a.id = p.assort_id "
                              "where a.name = 'Тирамису'"))
            .toString(),
        QStringLiteral("3:130/130/1 4:150/150/1"));
    // An item stored with a portion price of 0 (made before): its button still shows what a line charges.
    Db::Exec(QStringLiteral("update dict_price_list set portion_price = 0 where assort_id = 101"));

    CurrentSession().CurrencyName = QStringLiteral("грн");
    QTemporaryDir dir;
    TMakeSalesFrm screen;
    screen.iniFile = dir.filePath(QStringLiteral("config.ini"));
    screen.ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    screen.Prepare(QSize(1024, 768));
    screen.show();
    screen.FormShow();
    screen.btplGroups->OnNewRow(screen.btplGroups, QStringLiteral("2"));
    QTest::mouseClick(screen.btNewCheck, Qt::LeftButton);
    const int doc = screen.ops.currentCheckId();
    ASSERT_GT(doc, 0);
    const auto charged = [&](int assort) {
        return scalar(QStringLiteral("select first 1 summa from jrn_rc_checks where doc_id = :d and "
                                     "assort_id = :a order by id desc"),
                      {{"d", doc}, {"a", assort}})
            .toDouble();
    };
    const int tiramisu =
        scalar(QStringLiteral("select id from dict_assortment where name = 'Тирамису'")).toInt();
    struct Case {
        QTime at;
        const char *name;
        int assort;
        const char *shown;
        double sum;
    } cases[] = {
        {QTime(12, 0), "Тирамису", tiramisu, "130,00 грн 1 шт", 130},
        {QTime(12, 0), "Борщ", 101, "85,00 грн 1 порц", 85},
        {QTime(19, 10), "Тирамису", tiramisu, "150,00 грн 1 шт", 150},
    };
    for (const Case &c : cases) {
        clock.set(QDateTime(clock.now().date(), c.at));
        screen.FollowPriceType();
        const QString name = QString::fromUtf8(c.name);
        EXPECT_TRUE(buttonCaption(screen, name).contains(QString::fromUtf8(c.shown)))
            << buttonCaption(screen, name).toStdString();
        touch(screen, name);
        EXPECT_DOUBLE_EQ(charged(c.assort), c.sum) << c.name << " " << boxes.lastText().toStdString();
    }
}
