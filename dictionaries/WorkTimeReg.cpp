/*
 * Registers employees' arrivals and leaves by card and lists the recent ones in a grid where notes
 * can be edited. A card typed by a reader, awaited by the button or delivered to the window ends
 * in the form's RegisterCard(), which lets the registry write the step in one unit of work, tells
 * the outcome and rereads the grid. The registry and the grid share periodStart(), so a stay that
 * a card can still close is also within the listed period. Editing and deleting depend on the
 * right to past periods, registering a card does not.
 */
#include "dictionaries/WorkTimeReg.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/DictFrame.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"
#include "uikit/keyb.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

// Midnight at the start of yesterday: at 10:00 on 15 March it gives 14 March 00:00. Reaching back
// a day lets a shift that runs past midnight be closed by the next card.
QDateTime TWorkTimeRegistry::periodStart()
{
    return QDateTime(Clock().now().date().addDays(-1), QTime(0, 0));
}

TWorkTimeRegistry::Result TWorkTimeRegistry::RegisterCard(const QString &card)
{
    Result r;
    if (card.isEmpty())
        return r;
    // A card toggles arrival and leave, so a lost commit reply is settled by looking the step up, never by
    // running it again blindly: the arrival by the key it took before its insert, the leave by its end set.
    int arrivalId = 0, stayId = 0;
    UnitRetry retry;
    retry.alreadyDone = [&] {
        TUnitOfWork look(m_db);
        // At most one of the two ids is set, since an attempt either inserts an arrival or closes
        // a stay. Both zero means the attempt reached neither write, and the answer is false.
        if (arrivalId > 0)
            return look.SelectOne("select id from jrn_work_time_registry where id=:id", {{"id", arrivalId}})
                .has_value();
        return stayId > 0 && look.SelectOne("select id from jrn_work_time_registry where id=:id and "
                                            "date_stop is not null",
                                            {{"id", stayId}})
                                 .has_value();
    };
    RunUnitOfWork(
        [&](TUnitOfWork &unit) {
            // The body may run again after a failed attempt, so the result and both ids start
            // afresh; otherwise the lookup could check a row of the earlier attempt.
            r = Result();
            arrivalId = stayId = 0;
            const auto partner = unit.SelectOne(
                "select id, name, post_id from dict_partners where card_key=:card", {{"card", card}});
            // A known partner without a post is treated like an unknown card, and nothing is
            // written.
            if (!partner || partner->value("post_id").isNull()) {
                r.outcome = NotEmployee;
                return;
            }
            r.employeeId = partner->value("id").toInt();
            r.name = partner->value("name").toString();
            // Read once, so the upper bound of the search and the stored time are the same moment.
            const QDateTime now = Clock().now();
            // Takes the newest open arrival in the period. Someone who came on 14 March at 22:00
            // and shows the card on 15 March at 06:00 gets that row closed; an arrival left open
            // on 13 March lies outside, so the card starts a new stay and the old row remains
            // open.
            const auto stay =
                unit.SelectOne("select first 1 id from jrn_work_time_registry where employee_id=:emp"
                               " and date_start between :since and :now and date_stop is null"
                               " order by date_start desc",
                               {{"emp", r.employeeId}, {"since", periodStart()}, {"now", now}});
            if (stay) {
                stayId = stay->value("id").toInt();
                unit.Exec("update jrn_work_time_registry set date_stop=:now where id=:id",
                          {{"now", now}, {"id", stayId}});
                r.outcome = Left;
            } else {
                // Zero stands for no work day and is stored as null.
                const int day = CurrentSession().WorkDayID;
                arrivalId = int(unit.NextId("GEN_JRN_WORK_TIME_REGISTRY_ID"));
                unit.Exec("insert into jrn_work_time_registry (id, employee_id, date_start, work_day_id)"
                          " values (:id, :emp, :now, :day)",
                          {{"id", arrivalId},
                           {"emp", r.employeeId},
                           {"now", now},
                           {"day", day ? QVariant(day) : QVariant()}});
                r.outcome = Arrived;
            }
        },
        retry, m_db);
    return r;
}

TWorkTimeRegFrm::TWorkTimeRegFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName("WorkTimeRegFrm");
    setWindowTitle("Табелирование сотрудников");
    resize(780, 520);
    qrTabReg = new TeFibDataSet(this);
    qrTabReg->setObjectName("qrTabReg");
    // The left joins keep a row in the list even if its employee or post is not found.
    qrTabReg->setSelectSQL(
        "select r.id, r.employee_id, r.post_id, r.date_start, r.date_stop, r.notes, r.work_day_id,"
        " e.name as employee_name, p.name as post_name from jrn_work_time_registry r"
        " left join dict_partners e on e.id=r.employee_id left join dict_posts p on p.id=r.post_id"
        " where r.date_start between :since and :now order by e.name, r.date_start");
    qrTabReg->AutoUpdateOptions.UpdateTableName = "JRN_WORK_TIME_REGISTRY";
    qrTabReg->AutoUpdateOptions.KeyFields = "ID";
    qrTabReg->AutoUpdateOptions.GeneratorName = "GEN_JRN_WORK_TIME_REGISTRY_ID";
    // Only the note and the work day are written back; the employee and both times are read-only
    // columns in the grid.
    qrTabReg->UpdateSQL = "update jrn_work_time_registry set notes=:notes, work_day_id=:work_day_id"
                          " where id=:old_id";
    qrTabReg->AutoCommit = true;
    // a row edited here belongs to the session's work day
    qrTabReg->BeforePost = [](TeFibDataSet &ds) {
        const int day = CurrentSession().WorkDayID;
        ds.FieldByName("WORK_DAY_ID")->setValue(day ? QVariant(day) : QVariant());
    };

    auto *root = new QHBoxLayout(this);
    grTabReg = new TeDBGrid(this);
    grTabReg->setObjectName("grTabReg");
    grTabReg->Id = 153;
    TDictColumn emp, start, stop, notes;
    emp.field = "EMPLOYEE_NAME";
    emp.title = "Сотрудник";
    emp.width = 220;
    emp.readOnly = true;
    emp.editAttr = EditAttr::Lookup;
    emp.sourceField = "EMPLOYEE_ID";
    emp.refTable = "DICT_PARTNERS";
    emp.refObjId = 5;
    start.field = "DATE_START";
    start.title = "Дата,время|прихода";
    start.width = 150;
    start.readOnly = true;
    start.editAttr = EditAttr::WithTime;
    // Takes over the width, the read-only flag and the date-time editing; only field and title
    // differ.
    stop = start;
    stop.field = "DATE_STOP";
    stop.title = "Дата,время|ухода";
    notes.field = "NOTES";
    notes.title = "Примечания";
    notes.width = 220;
    // The order matters: the notes come fourth and are addressed as Column(3) here and in
    // editNotes().
    SetupDictGrid(grTabReg, qrTabReg, {emp, start, stop, notes});
    grTabReg->FieldProps("DATE_START").DisplayFormat = "dd.mm.yyyy hh:nn";
    grTabReg->FieldProps("DATE_STOP").DisplayFormat = "dd.mm.yyyy hh:nn";
    grTabReg->GridAttr = GridAttr::NoInsert;
    grTabReg->Column(3)->EllipsisButton = true;
    root->addWidget(grTabReg, 1);
    auto *buttons = new QVBoxLayout;
    root->addLayout(buttons);
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumSize(110, 48);
        // The buttons take no focus, so it stays in the grid after a click and the next card typed
        // by a reader still arrives there.
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
        return b;
    };
    btCard = button("btCard", "карта");
    btDel = button("btDel", "удалить");
    buttons->addStretch(1);
    btClose = button("btClose", "Закрыть");
    connect(btCard, &QPushButton::clicked, this, &TWorkTimeRegFrm::btCardClick);
    connect(btDel, &QPushButton::clicked, this, &TWorkTimeRegFrm::btDelClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);

    // A keyboard-wedge reader types the card into the grid: its first character starts the collection.
    grTabReg->OnKeyDown1st = [this](TeDBGrid *g, int &key, Qt::KeyboardModifiers mods) {
        // No card is collected while a cell is being edited, so the prefix character can be typed
        // into a note, nor without a configured prefix or with Ctrl held.
        if (g->EditMode != emNone || Settings::CardPrefix.isEmpty() || (mods & Qt::ControlModifier))
            return true;
        // Qt's key codes for letters are those of the capitals, hence toUpper(): a prefix starting
        // with "a" is compared as 0x41, which is Qt::Key_A. Only the first character of the prefix
        // is tested.
        if (key != Settings::CardPrefix.at(0).toUpper().unicode())
            return true;
        // The key is used up here, so the prefix character does not also act on the grid. An empty
        // card from the collection is ignored by RegisterCard().
        key = 0;
        RegisterCard(WorkstationHost().GetCardInfo(this, 1000));
        return false;
    };
    // The right is asked at each start of an edit, not just when the window is shown.
    grTabReg->OnBegEdit = [this](TeDBGrid *, const QString &) { return editable(); };
    grTabReg->Loaded();
    if (TeEdit *ed = grTabReg->Column(3)->eEditor)
        ed->OnEditButtonClick = [this](TeEdit *) { editNotes(); };
    RegisterCardWindow(this, [this](const QString &card) { RegisterCard(card); });
    Loaded();
}

TWorkTimeRegFrm::~TWorkTimeRegFrm() = default;

bool TWorkTimeRegFrm::editable()
{
    return Rights::Has(CurrentPermissions, Rights::PastPeriods);
}

void TWorkTimeRegFrm::reopen()
{
    try {
        qrTabReg->Close();
        // Both bounds are set anew at each opening. With the old :now, an arrival registered a
        // moment ago would have a later date_start and be missing from the list.
        qrTabReg->ParamByName("since")->setValue(TWorkTimeRegistry::periodStart());
        qrTabReg->ParamByName("now")->setValue(Clock().now());
        qrTabReg->Open();
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

void TWorkTimeRegFrm::RegisterCard(const QString &card)
{
    if (card.isEmpty())
        return;
    try {
        const TWorkTimeRegistry::Result r = TWorkTimeRegistry().RegisterCard(card);
        switch (r.outcome) {
        case TWorkTimeRegistry::NotEmployee:
            ShowError(GetMessageText(1005));
            // Nothing was written for this card, so the grid is not reread.
            return;
        case TWorkTimeRegistry::Arrived:
            ShowInfo(GetMessageText(1111) + QLatin1Char(' ') + r.name);
            break;
        case TWorkTimeRegistry::Left:
            ShowInfo(GetMessageText(1109) + QLatin1Char(' ') + r.name);
            break;
        case TWorkTimeRegistry::Ignored:
            return;
        }
    } catch (const EAppError &e) {
        // After an error the grid is still reread below, so it shows what the database really
        // holds.
        ShowAppError(e);
    }
    reopen();
}

void TWorkTimeRegFrm::btCardClick()
{
    const QString card = WorkstationHost().waitForCard();
    if (card.isEmpty()) {
        // The wait ended without a card: said here, or the press of "карта" would seem to do nothing.
        MessageBoxes().show(MsgKind::Information, QStringLiteral("Карта не считана."), windowTitle(),
                            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    RegisterCard(card);
}

void TWorkTimeRegFrm::btDelClick()
{
    // The right is checked here as well as by hiding the button in showEvent(), and an empty list
    // has no row to delete.
    if (!editable() || qrTabReg->IsEmpty())
        return;
    grTabReg->DeleteRec();
}

void TWorkTimeRegFrm::editNotes()
{
    TeEdit *ed = grTabReg->Column(3)->eEditor;
    if (!ed || !editable())
        return;
    TKeyboard_fm *kb = Keyboard_fm();
    // The on-screen keyboard works on the notes editor. It is placed in the window's lower right
    // corner: with a frame reaching x = 879 and a keyboard 600 wide, its left edge is at 279.
    kb->ParentControl = ed;
    const QRect r = frameGeometry();
    kb->move(r.right() - kb->width(), r.bottom() - kb->height());
    // the editor ends as if the key were pressed on it: Enter tests and stores the typed note, Escape drops
    // it
    const int key = kb->exec() == 1 ? Qt::Key_Return : Qt::Key_Escape;
    // On an empty dataset there is no note to drop, so Escape is not sent.
    if (key == Qt::Key_Escape && qrTabReg->IsEmpty())
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent() delivers before it returns, which is why the event can live on the stack.
    QApplication::sendEvent(ed, &press);
}

void TWorkTimeRegFrm::showEvent(QShowEvent *e)
{
    ShrinkToScreen(this);
    // Read at each show, so a window opened again under other permissions gets the matching grid
    // mode and delete button.
    const bool canEdit = editable();
    grTabReg->ReadOnly = !canEdit;
    btDel->setVisible(canEdit);
    reopen();
    TeForm::showEvent(e);
    // The reader's characters reach OnKeyDown1st only while the grid has the focus.
    grTabReg->setFocus();
}

void TWorkTimeRegFrm::changeEvent(QEvent *e)
{
    TeForm::changeEvent(e);
    // Coming back to the window opens the list only if it is closed, for instance after a failed
    // reopen(); an open one is left as it is.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !qrTabReg->Active())
        reopen();
}

void TWorkTimeRegFrm::closeEvent(QCloseEvent *e)
{
    // The dataset does not stay open behind a closed window; showEvent() opens it again with a
    // fresh period.
    qrTabReg->Close();
    TeForm::closeEvent(e);
}
