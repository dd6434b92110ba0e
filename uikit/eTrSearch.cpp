/*
 * Searches a tree's table by name and lists the hits, from which one can be opened in the tree.
 * Search builds its query from the tree's field and table names and fills resListBox and keys_list
 * in step; GoToHit takes the list's row number as the index into keys_list, so the two must keep
 * the same order and length. The window does not block the program, so the tree may vanish while
 * it is open, and both methods test for that.
 */
#include "uikit/eTrSearch.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/eDbTree.h"
#include "uikit/ePanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

TTrSearchFrm::TTrSearchFrm(TeDbTree *t) : QDialog(t ? t->window() : nullptr), tree(t)
{
    setObjectName(QStringLiteral("TrSearchFrm"));
    // Closing destroys the window, so it must be created with new, and a pointer kept to it goes
    // stale after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(GetLocaleText(QStringLiteral("system"), 175, QStringLiteral("Фильтр")));
    setStyleSheet(TouchStyleSheet());
    auto *lay = new QGridLayout(this);
    auto *label = new QLabel(GetLocaleText(QStringLiteral("system"), 91, QStringLiteral("Найти")), this);
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    label->setBuddy(edText);
    btOk = new QToolButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setIcon(ButtonGlyph(QStringLiteral("OK"), 32));
    btOk->setIconSize(QSize(28, 28));
    cbLike =
        new QCheckBox(GetLocaleText(QStringLiteral("system"), 29, QStringLiteral("учесть вхождения")), this);
    cbLike->setObjectName(QStringLiteral("cbLike"));
    resListBox = new QListWidget(this);
    resListBox->setObjectName(QStringLiteral("resListBox"));
    lay->addWidget(label, 0, 0);
    lay->addWidget(edText, 0, 1);
    lay->addWidget(btOk, 0, 2);
    lay->addWidget(cbLike, 1, 1, 1, 2);
    lay->addWidget(resListBox, 2, 0, 1, 3);
    resize(300, 260);
    edText->installEventFilter(this);
    resListBox->installEventFilter(this);
    connect(btOk, &QToolButton::clicked, this, &TTrSearchFrm::Search);
    connect(resListBox, &QListWidget::itemDoubleClicked, this, [this] { GoToHit(); });
}

void TTrSearchFrm::Search()
{
    const QString text = edText->text().trimmed();
    // Blank text leaves the previous hits in place.
    if (text.isEmpty() || !tree || !tree->DataSet)
        return;
    TeFibDataSet *ds = tree->DataSet;
    // reads only, in a read-only transaction of its own: nothing the window has pending is committed
    TFibTransaction tr;
    tr.setDefaultDatabase(ds->effectiveDatabase());
    tr.readOnly = true;
    // Declared after the transaction, so it is destroyed before the transaction it uses.
    TeFIBQuery q;
    q.setDatabase(ds->effectiveDatabase());
    q.setTransaction(&tr);
    // FieldName may hold several columns separated by commas. With "NAME, CODE" the condition
    // tests NAME alone, while both are selected and shown.
    const QString nameField = tree->FieldName.split(QLatin1Char(',')).first().trimmed();
    const bool like = cbLike->isChecked();
    // Names cannot be parameters in SQL, so they are joined into the statement; the text searched
    // for is passed as :par.
    q.setSQL(QStringLiteral("select ") + tree->FieldId + QLatin1Char(',') + tree->FieldName +
             QStringLiteral(" from ") + tree->TableName + QStringLiteral(" where upper(") + nameField +
             QStringLiteral(") ") +
             (like ? QStringLiteral(" like :par") : QStringLiteral(" starting with :par")));
    // Both sides are in upper case, so letter case does not matter. "abc" becomes "%ABC%" with the
    // box ticked and "ABC" without it.
    const QString upper = text.toUpper();
    q.ParamByName(QStringLiteral("par"))
        ->setValue(like ? QLatin1Char('%') + upper + QLatin1Char('%') : upper);
    resListBox->clear();
    keys_list.clear();
    try {
        q.ExecQuery();
        while (!q.Eof()) {
            QStringList names;
            // Field 0 is the key, so the names start at 1.
            for (int i = 1; i < q.FieldCount(); ++i)
                names << q.Fields(i)->asString().trimmed();
            resListBox->addItem(JoinNodeValues(names));
            keys_list << q.Fields(0)->asString();
            q.Next();
        }
        q.Close();
        tr.Commit();
    } catch (const EFIBError &e) {
        // Hits read before the failure stay listed.
        ShowDbError(e);
    }
}

void TTrSearchFrm::GoToHit()
{
    const int row = resListBox->currentRow();
    // currentRow() is -1 when nothing is selected.
    if (row < 0 || row >= keys_list.size() || !tree)
        return;
    tree->ExpandItem(keys_list[row]);
    // the tree's window becomes the active one, so the keys go on to the tree (the search
    // window stays on top for the next search)
    tree->window()->activateWindow();
    tree->setFocus();
}

bool TTrSearchFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (k->key() == Qt::Key_Escape) {
            // With delete on close Qt destroys the window later, from the event loop, so returning
            // through this filter is still valid.
            close();
            return true;
        }
        // Enter depends on where the focus is: in the text it searches, in the list it opens the
        // hit.
        if (enter && o == edText) {
            Search();
            return true;
        }
        if (enter && o == resListBox) {
            GoToHit();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
