/*
 * Runs the item search window on a list borrowed from the caller. Each change of the name or code
 * field starts a new query through AssortSearch, with the prices and workstation the caller has
 * set, and the grid shows that same list. Only one of the two fields is meant to hold text at a
 * time, which the focus filter sees to. OK copies the current row's id and the quantity into the
 * answer fields, and then done puts the list's conditions back, whichever way the window is
 * closed.
 */
#include "sales/AssortSearch.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/NumberHelpers.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "sales/AssortSearchState.h"
#include "uikit/eDbGrid.h"
#include "uikit/eTouchKeyb.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAssortSearchFrm::TAssortSearchFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("AssortSearchFrm"));
    setWindowTitle(QStringLiteral("Поиск товара"));
    resize(960, 768);
    auto *lay = new QVBoxLayout(this);
    grDictAssortSch = new TeDBGrid(this);
    grDictAssortSch->setObjectName(QStringLiteral("grDictAssortSch"));
    lay->addWidget(grDictAssortSch, 1);
    lbGroup = new QLabel(this);
    lbGroup->setObjectName(QStringLiteral("lbGroup"));
    lay->addWidget(lbGroup);
    auto *fields = new QGridLayout;
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edCnt = new QLineEdit(this);
    edCnt->setObjectName(QStringLiteral("edCnt"));
    cbFrom1st = new QCheckBox(QStringLiteral("с 1-го символа"), this);
    cbFrom1st->setObjectName(QStringLiteral("cbFrom1st"));
    fields->addWidget(new QLabel(QStringLiteral("Код"), this), 0, 0);
    fields->addWidget(edCode, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Наименование"), this), 0, 2);
    fields->addWidget(edName, 0, 3);
    fields->addWidget(new QLabel(QStringLiteral("Кол-во"), this), 0, 4);
    fields->addWidget(edCnt, 0, 5);
    fields->addWidget(cbFrom1st, 0, 6);
    btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btPhoto = new QPushButton(QStringLiteral("Фото товара"), this);
    btPhoto->setObjectName(QStringLiteral("btPhoto"));
    fields->addWidget(btOk, 0, 7);
    fields->addWidget(btClose, 0, 8);
    fields->addWidget(btPhoto, 0, 9);
    lay->addLayout(fields);
    auto *keys = new QHBoxLayout;
    auto *keyboard = new TeTouchKeyboard(this);
    keyboard->setObjectName(QStringLiteral("keyboard"));
    keyboard->setMinimumHeight(240);
    // The keyboard needs a target before the first focus event; from then on eventFilter moves it.
    keyboard->Target = edName;
    keys->addWidget(keyboard, 1);
    auto *lang = new TeLangButton(this);
    lang->setObjectName(QStringLiteral("btLang"));
    keys->addWidget(lang);
    lay->addLayout(keys);

    // The quantity field is filtered too, so the touch keyboard can type into it, but entering it
    // leaves the search text alone.
    for (QLineEdit *e : {edCode, edName, edCnt})
        e->installEventFilter(this);
    connect(edName, &QLineEdit::textChanged, this, [this] { edNameChange(); });
    connect(edCode, &QLineEdit::textChanged, this, [this] { edCodeChange(); });
    // The new mode applies to the search in force: the code field decides when it holds text,
    // otherwise the name does, even when it is empty.
    connect(cbFrom1st, &QCheckBox::toggled, this, [this] {
        if (edCode->text().isEmpty())
            edNameChange();
        else
            edCodeChange();
    });
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(btPhoto, &QPushButton::clicked, this, [this] { btPhotoClick(); });
    connect(grDictAssortSch, &QAbstractItemView::doubleClicked, this, [this] { btOkClick(); });
    m_keyboard = keyboard;
}

// Clearing the other field fires its textChanged, so the list is searched at once with an empty
// text and shows the workstation's items again before the first new key is typed. The event itself
// is passed on, as the field still has to take the focus.
bool TAssortSearchFrm::eventFilter(QObject *o, QEvent *e)
{
    // Clicking into the name empties the code and the other way round; the keyboard types into it.
    if (e->type() == QEvent::FocusIn) {
        if (o == edName && !edCode->text().isEmpty())
            edCode->clear();
        else if (o == edCode && !edName->text().isEmpty())
            edName->clear();
        if (auto *w = qobject_cast<QWidget *>(o))
            m_keyboard->Target = w;
    }
    return TeForm::eventFilter(o, e);
}

void TAssortSearchFrm::FormShow()
{
    // The window can be shown many times with the same grid; the mark on the grid keeps the
    // columns from being added again on the next showing. Without a list nothing is bound and the
    // mark stays off, so a later showing can still do it.
    if (list && !grDictAssortSch->property("bound").toBool()) {
        grDictAssortSch->AddColumn(QStringLiteral("GRP_NAME"), QStringLiteral("Группа"), 150);
        grDictAssortSch->AddColumn(QStringLiteral("ARTICLE"), QStringLiteral("Артикул"), 100);
        grDictAssortSch->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 400);
        grDictAssortSch->AddColumn(QStringLiteral("UNIT_NAME"), QStringLiteral("Ед"), 60);
        grDictAssortSch->AddColumn(QStringLiteral("PRICE"), QStringLiteral("Цена"), 90);
        grDictAssortSch->ReadOnly = true;
        grDictAssortSch->RowHeight = 30;
        grDictAssortSch->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
        grDictAssortSch->iniFileName = QStringLiteral("-");
        grDictAssortSch->SetDataSet(list);
        grDictAssortSch->Loaded();
        grDictAssortSch->setProperty("bound", true);
    }
    setResult(QDialog::Rejected);
    // With signals blocked, emptying the fields starts no queries; the one call of edNameChange at
    // the end then lists everything. Without the blockers each field that still held text would
    // run a query of its own.
    const QSignalBlocker b1(edName), b2(edCode);
    edName->clear();
    edCode->clear();
    edCnt->clear();
    edName->setFocus();
    edNameChange();
}

void TAssortSearchFrm::edNameChange()
{
    if (!list)
        return;
    try {
        AssortSearch::SearchByName(*list, edName->text(), cbFrom1st->isChecked(), typePrice, currency, wsId);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TAssortSearchFrm::edCodeChange()
{
    if (!list)
        return;
    try {
        AssortSearch::SearchByCode(*list, edCode->text(), cbFrom1st->isChecked(), typePrice, currency, wsId);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TAssortSearchFrm::btOkClick()
{
    // An earlier answer must not survive: with no list, a closed one or no rows the id stays 0,
    // and the window closes as rejected.
    assort_id = 0;
    if (list && list->Active() && !list->IsEmpty()) {
        // The id has to be read before done is called, because done closes and reopens the list
        // and the current row is lost with it.
        assort_id = list->FieldByName(QStringLiteral("ID"))->asInteger();
        if (!edCnt->text().trimmed().isEmpty()) {
            bool ok = false;
            // Text that does not come out as a number is passed over: the item is still accepted
            // and assort_cnt keeps the value it had.
            const double v = EvalNumberText(edCnt->text()).toDouble(&ok);
            if (ok)
                assort_cnt = v;
        }
    }
    done(assort_id > 0 ? QDialog::Accepted : QDialog::Rejected);
}

void TAssortSearchFrm::btPhotoClick()
{
    if (!list || !list->Active() || list->IsEmpty())
        return;
    // The photo opens over this window and leaves the search and the answer as they are.
    const int id = list->FieldByName(QStringLiteral("ID"))->asInteger();
    if (id > 0)
        DictionaryService().showAssortPhoto(id, this);
}

// OK, the close button and the dialog's own reject all end here, so this is the one place that
// gives the list back. A database error while restoring is shown, but the window closes all the
// same with the result asked for.
void TAssortSearchFrm::done(int r)
{
    if (list) {
        try {
            AssortSearch::Restore(*list);
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
    }
    TeForm::done(r);
}
