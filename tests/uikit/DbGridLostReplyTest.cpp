// Deleting rows in a grid on a server whose commit reply is lost: the cashier is never told that nothing
// was deleted, since the server may have deleted it.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbErrorText.h"
#include "core/eFibQuery.h"
#include "tests/support/RelayedDatabase.h"

#include <QTest>
#include <gtest/gtest.h>

struct GridLostReply : ::testing::Test, MemGridFixture {
};

TEST_F(GridLostReply, ADeletionWhoseCommitReplyIsLostIsNeverCalledNotDeleted)
{
    RelayedDatabase venue(TempDatabase::Schema, QStringLiteral("griddelete.fdb"));
    ASSERT_TRUE(venue.ok()) << FirebirdTestServer::instance().error().toStdString();
    Db::Exec("insert into dict_currency (id, name) values (71, 'Евро')");
    Db::Exec("insert into dict_currency (id, name) values (72, 'Доллар')");
    TeFibDataSet fds;
    fds.setSelectSQL("select id, name from dict_currency where id > 70 order by id");
    fds.AutoUpdateOptions.UpdateTableName = "DICT_CURRENCY";
    fds.AutoUpdateOptions.KeyFields = "ID";
    fds.AutoCommit = true;
    makeGrid();
    grid->AddColumn("ID", "Код", 50);
    grid->AddColumn("NAME", "Наименование", 160);
    grid->SetDataSet(&fds);
    fds.Open();
    grid->Loaded();
    window.show();
    grid->setFocus();

    // The deletion reached the server; the reply to the commit that follows it is lost.
    fds.AfterDelete = [&](TeFibDataSet &) { venue.relay->dropNextReplyAndCut(); };
    fds.setCurrentRow(1);
    boxes.answer(QMessageBox::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(boxes.lastText(), ConnectionLostUnknownText());
    fds.AfterDelete = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !venue.watch->waiting(); }, 5000));
    EXPECT_NO_THROW(Db::SelectOne("select count(*) from dict_currency"));
}
