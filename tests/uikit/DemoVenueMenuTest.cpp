/*
 * Drives two linked touch panels over a temporary demo database, walking from the top groups down
 * to one sellable item. Tapping a group rebinds and reopens the goods query, then rebuilds the
 * goods panel; tapping an item records its id in a list the test reads. The tests address buttons
 * by the first line of their caption, so taps don't depend on button positions. Screenshots are an
 * optional last step.
 */
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/digits.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/keyb.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

// The order-entry screen's two touch menus over the demo venue: groups as a tree, the goods of
// the chosen group as a flat list fed by the window's own dataset, with price and unit.
struct DemoMenus {
    // Declared first so it is destroyed last: the dataset and the panels go away while the
    // database still exists.
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QWidget window;
    TeDbButtonPanel *groups = nullptr;
    TeDbButtonPanel *goods = nullptr;
    TeFibDataSet goodsRows;
    QStringList chosen;

    DemoMenus()
    {
        // The style sheet below selects the window by this object name, so the two strings must
        // match.
        window.setObjectName("MakeSalesFrm");
        window.setWindowTitle("Заказ");
        window.resize(1024, 400);
        window.setStyleSheet("QWidget#MakeSalesFrm { background: #24313f; }");
        auto *lay = new QVBoxLayout(&window);
        groups = new TeDbButtonPanel(&window);
        groups->setObjectName("GroupsPanel");
        groups->setFixedHeight(130);
        groups->SetCtrlButtonsSize(56);
        groups->SetColumns(2);
        groups->SetFixedBtnCount(true);
        groups->TableName = "dict_groups";
        groups->IdFld = "id";
        groups->NameFld = "name";
        groups->ParentIdFld = "parent_id";
        goods = new TeDbButtonPanel(&window);
        goods->setObjectName("GoodsPanel");
        goods->setFixedHeight(220);
        goods->SetOneLevel(true);
        goods->SetCtrlButtonsSize(56);
        goods->SetColumns(2);
        goods->SetFixedBtnCount(true);
        goods->IdFld = "id";
        goods->NameFld = "name";
        // With one level shown, this field list supplies the second caption line, price then unit.
        // Both names must match columns of the select below.
        goods->ParentIdFld = "portion_price,unit_name";
        goods->TableName = "dict_assortment";
        // The subselect takes the newest price by date. An item without a price of this type stays
        // in the list with a NULL portion_price.
        goodsRows.setSelectSQL(
            "select a.id, a.name, a.unit_name, (select first 1 p.price from dict_price_list p "
            "where p.assort_id = a.id and p.type_price_id = 3 order by p.dat desc) as portion_price "
            "from dict_assortment a where a.grp_id = :grp order by a.name");
        goods->Dataset = &goodsRows;
        goods->OnGetText = [](QObject *, const QString &fld, const QString &txt) {
            if (fld == "portion_price")
                return txt.isEmpty() ? QString() : QLocale().toString(txt.toDouble(), 'f', 2) + " грн";
            return txt;
        };
        lay->addWidget(groups);
        lay->addWidget(goods);
        // The query is closed before the new group id is bound, and reopened before Build so that
        // the panel reads the new group's rows.
        groups->OnNewRow = [this](QObject *, const QString &id) {
            goodsRows.Close();
            goodsRows.ParamByName("grp")->setValue(id.toInt());
            goodsRows.Open();
            goods->Build("0");
        };
        goods->OnNewRow = [this](QObject *, const QString &id) { chosen << id; };
        groups->Loaded();
        goods->Loaded();
        groups->SetVisibleCount(4);
        goods->SetVisibleCount(4);
        ShowAndWait(&window);
    }
    QStringList captions(TeDbButtonPanel *p) const
    {
        QStringList out;
        for (int i = 0; i < p->ButtonCount(); ++i)
            out << p->GetButton(i)->text();
        return out;
    }
    // Returns the first match, or -1. "Борщ" finds the button reading "Борщ\r\n 85,00 грн порц"
    // because only the part before the line break is compared.
    int indexOf(TeDbButtonPanel *p, const QString &caption) const
    {
        const QStringList c = captions(p);
        for (int i = 0; i < c.size(); ++i)
            if (c[i].section("\r\n", 0, 0) == caption)
                return i;
        return -1;
    }
    void touch(TeDbButtonPanel *p, const QString &caption)
    {
        const int i = indexOf(p, caption);
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_GE(i, 0) << caption.toStdString();
        TouchTap(p->GetButton(i));
        QApplication::processEvents();
    }
};

} // namespace

TEST(DemoVenueMenu, WalksTheAssortmentToAnItem)
{
    DemoMenus m;
    m.groups->Build(m.groups->HomeId);
    // The cash orders' group is a root of its own, outside the menu (no workstation sells from it).
    EXPECT_EQ(m.captions(m.groups), (QStringList{"Кассовые операции", "Меню"}));
    m.touch(m.groups, "Меню");
    EXPECT_GE(m.groups->ItemsCount, 5);
    EXPECT_GE(m.indexOf(m.groups, "Горячие блюда"), 0);
    EXPECT_TRUE(m.groups->HomeButton()->isEnabled());
    m.touch(m.groups, "Горячие блюда");
    EXPECT_EQ(m.groups->CurrentId, "2");
    // Must stop the test on failure, because the next line uses the index to fetch the button.
    ASSERT_GE(m.indexOf(m.goods, "Борщ"), 0);
    EXPECT_EQ(m.goods->GetButton(m.indexOf(m.goods, "Борщ"))->text(), "Борщ\r\n 85,00 грн порц");
    // Drops ids recorded earlier, so the list checked below holds just this tap.
    m.chosen.clear();
    m.touch(m.goods, "Борщ");
    EXPECT_EQ(m.chosen, QStringList{"101"});
    // The dataset must also stand on the tapped row, not merely report its id.
    EXPECT_EQ(m.goodsRows.FieldByName("name")->asString(), "Борщ");

    // Images are written only when this variable names a directory; otherwise the test ends here.
    const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        m.window.grab().save(QDir(dir).filePath("demo_touch_menu.png"));
        QLineEdit edit(&m.window);
        Tdigits_fm pad;
        pad.ParentControl = &edit;
        pad.Tag = 1;
        pad.btNeg->show();
        ShowAndWait(&pad);
        for (const char *k : {"2", ",", "5"})
            TouchTap(pad.Key(k));
        pad.grab().save(QDir(dir).filePath("demo_numeric_pad.png"));
    }
}
