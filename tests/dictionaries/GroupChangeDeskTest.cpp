// A group's parameters changed as the administrator changes them, on a desktop of the test's own.
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "dictionaries/DictAssortment.h"
#include "dictionaries/DictionaryService.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace
{

using D = DesktopDriver;

// Walks the whole tree depth-first, collapsed branches included, and returns the first node whose
// first column equals the name exactly. Null means no such node is loaded yet, so the caller polls
// instead of failing at once.
QTreeWidgetItem *groupNode(TeDbTree *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// An empty string stands for "no message box": the active modal widget may be absent or another
// kind of window, and the cast gives null for both. The waits below rely on this to see the
// refusal appear and go.
QString messageText()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->text() : QString();
}

} // namespace

// "Продажа целым количеством" ticked for a group one of whose items is sold by the half portion: the save is
// refused naming that item, the group stays as it was, and the item still sells.
TEST(GroupChangeDesk, AWholeQuantityGroupThatWouldStrandAnItemIsRefusedNamingIt)
{
    // A false result ends the test here, before the database or the rights are touched.
    if (!RunOnDesktop("GroupChangeDesk.AWholeQuantityGroupThatWouldStrandAnItemIsRefusedNamingIt"))
        return;
    TempDatabase db{TempDatabase::SchemaAndDemo};
    // The rights are held both in the global and in the session, so both are raised here and both
    // set back from this value at the end.
    const quint64 savedRights = CurrentPermissions;
    CurrentPermissions = Rights::DatabaseAdmin;
    CurrentSession().CurrentPermissions = Rights::DatabaseAdmin;
    // The portion of 0.5 is what clashes with whole quantities; group 2 is the one edited below.
    Db::Exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) "
             "values (105, 'Суп дня', 2, 'порц', 0.5)");
    {
        // The inner block destroys the service before the stored row is read.
        TDictionaryService service;
        service.createWindows();
        auto *w = qobject_cast<TDictAssortmentFrm *>(service.window(QStringLiteral("DictAssortmentFrm")));
        ASSERT_TRUE(w);
        w->show();
        w->pc1->setCurrentIndex(0);
        w->trGroups->ExpandItem("1");
        DesktopDriver driver;
        // A failed ASSERT inside the lambda leaves only the lambda, so the window is still closed
        // and the group's row still checked.
        driver.run([&](DesktopDriver &d) {
            QPoint at;
            // The condition also acts: each pass expands the parent and scrolls, until the node
            // has a visible rectangle. The last pass leaves its centre in "at", in viewport
            // coordinates, which is why the viewport is clicked.
            ASSERT_TRUE(d.waitFor([&] {
                QTreeWidgetItem *n = groupNode(w->trGroups, "Горячие блюда");
                if (!n)
                    return false;
                if (n->parent() && !n->parent()->isExpanded())
                    n->parent()->setExpanded(true);
                w->trGroups->scrollToItem(n);
                const QRect r = w->trGroups->visualItemRect(n);
                at = r.center();
                return r.isValid() && !r.isEmpty();
            }));
            ASSERT_TRUE(d.click([w] { return w->trGroups->viewport(); }, at));
            // The parameters button works on the current group, so the selection must have arrived
            // first.
            ASSERT_TRUE(d.waitFor([w] { return w->trGroups->GetIntId() == 2; }));
            ASSERT_TRUE(d.click([w] { return D::child(w, "btGrpParams"); }));
            // On the box itself: the check box's row is wider than its box and caption.
            ASSERT_TRUE(
                d.click([] { return D::child(D::window("GroupAttrFrm"), "cbWholeCnt"); }, QPoint(8, 10)));
            ASSERT_TRUE(d.waitFor([] {
                auto *box = qobject_cast<QCheckBox *>(D::child(D::window("GroupAttrFrm"), "cbWholeCnt"));
                return box && box->isChecked();
            }));
            ASSERT_TRUE(d.click([] { return D::child(D::window("GroupAttrFrm"), "btSave"); }));
            ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); })) << "saved without a word";
            const QString said = d.gui<QString>([] { return messageText(); });
            EXPECT_TRUE(said.contains("«Суп дня»") && said.contains("целым количеством"))
                << said.toStdString();
            // value(0) yields null for a box without buttons, where indexing would be out of
            // range.
            ASSERT_TRUE(d.click([] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box ? box->buttons().value(0) : nullptr;
            }));
            // Both halves matter: the message is gone, yet the form stays open after the refusal.
            ASSERT_TRUE(
                d.waitFor([] { return D::window("GroupAttrFrm") != nullptr && messageText().isEmpty(); }));
            ASSERT_TRUE(d.click([] { return D::child(D::window("GroupAttrFrm"), "btClose"); }));
            ASSERT_TRUE(d.waitFor([] { return D::window("GroupAttrFrm") == nullptr; }));
        });
        w->close();
    }
    // Read from the table, not the form, so a refusal that had still written the flag would show
    // as a non-zero value.
    const auto row = Db::SelectOne("select attributes from dict_groups where id = 2");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->first().toLongLong(), 0);
    CurrentPermissions = savedRights;
    CurrentSession().CurrentPermissions = savedRights;
}
