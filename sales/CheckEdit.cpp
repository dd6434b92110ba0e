/*
 * Shows the lines of the open check and lets the waiter change them, with the current line's
 * modifiers, additions and notes beside them. Button and cell handlers pass the work to rows,
 * timer and modif, show application errors, and then bring the window back in step with the data.
 * RefreshCheckEditForm is the centre of that: it runs when the current row or the lines change and
 * sets the lookups, the timer button and the modification lists from the row. The dialogs that ask
 * for text, quantity or a choice are function members set in the constructor, so handlers can work
 * with other ones.
 */
#include "sales/CheckEdit.h"
#include "uikit/QuantityInput.h"
#include "sales/SalesButton.h"

#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "sales/CheckOperations.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"
#include "uikit/eMenu.h"
#include "uikit/keyb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace
{

// 72 pixels hold every caption of the window (the long ones in two lines), so that six buttons of the top bar
// fit the rows' part of an 800-pixel screen.
QPushButton *editorButton(const QString &caption, QWidget *parent, const char *name, int width = 72)
{
    return SalesButton(caption, parent, name, QSize(width, 48));
}

// One-column list that cannot be edited in place; a tap on it is handled by the window. The grid
// works on the caller's data set, so ds has to outlive its use here.
TeDBGrid *listGrid(QWidget *parent, const char *name, TeFibDataSet &ds, const QString &field,
                   const QString &title, int width)
{
    auto *g = new TeDBGrid(parent);
    g->setObjectName(QLatin1String(name));
    g->AddColumn(field, title, width);
    g->ReadOnly = true;
    g->RowHeight = 30;
    g->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    g->iniFileName = QStringLiteral("-");
    g->SetDataSet(&ds);
    g->Loaded();
    return g;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The skin of a button that stays down.
void setDown(QPushButton *b, bool down)
{
    // setChecked has an effect only on checkable buttons, which is why the ones passed here are
    // made checkable in the constructor. The skin property carries the same state to the drawing.
    b->setChecked(down);
    b->setProperty("skin", down ? QStringLiteral("SPEEDBUTTON") : QStringLiteral("BUTTON"));
}

// Names are compared without case; -1 means the data set has no such column.
int columnIndex(const TeFibDataSet &ds, const QString &name)
{
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// The order of the tests decides. A rejected line is grey whatever its times are; a stopped one is
// green even if it still waits for printing; a line with TO_PRINT 1 that is running is red, since
// blue asks for no start time.
TRowLook CheckRowLook(const QVariant &reject, const QVariant &timeStart, const QVariant &timeStop,
                      const QVariant &toPrint)
{
    if (reject.toInt() == 1)
        return {QColor(128, 128, 128), true};
    if (!timeStop.isNull())
        return {QColor(0, 128, 0), false};
    if (timeStart.isNull() && toPrint.toInt() == 1)
        return {QColor(0, 0, 255), false};
    if (!timeStart.isNull())
        return {QColor(255, 0, 0), false};
    return {};
}

TCheckEditFrm::TCheckEditFrm(TCheckOperations &operations, QWidget *parent)
    : TeForm(parent), ops(operations), rows(operations), timer(operations)
{
    setObjectName(QStringLiteral("CheckEditFrm"));
    setWindowTitle(QStringLiteral("Записи заказа"));
    // Closing only hides the window, so the same object can be shown again. State that must not
    // carry over is therefore reset in showEvent, not here.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It takes the whole screen (up to 1024 x 768) when it prepares, so it is placed on the screen then.
    Position = TPosition::poScreenCenter;
    iniFile = ProgramFile(QStringLiteral("config.ini"));

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    splLeft = new QSplitter(Qt::Horizontal, this);
    splLeft->setObjectName(QStringLiteral("splLeft"));
    root->addWidget(splLeft);

    // Left: the rows with their actions.
    plLeft = new QWidget(splLeft);
    plLeft->setObjectName(QStringLiteral("plLeft"));
    auto *left = new QVBoxLayout(plLeft);
    left->setContentsMargins(2, 2, 2, 2);
    auto *top = new QHBoxLayout;
    btTimer = editorButton(QStringLiteral("таймер"), plLeft, "btTimer");
    btTimer->setCheckable(true);
    btAddServ = editorButton(QStringLiteral("обслужи-\r\nвание"), plLeft, "btAddServ");
    btDelRec = editorButton(QStringLiteral("удалить"), plLeft, "btDelRec");
    btPrintReject = editorButton(QStringLiteral("печать\r\nотказа"), plLeft, "btPrintReject");
    btPrintOrder = editorButton(QStringLiteral("печать\r\nзаказа"), plLeft, "btPrintOrder");
    btModifiers = editorButton(QStringLiteral("модифи-\r\nкаторы"), plLeft, "btModifiers");
    btModifiers->hide();
    btClose = editorButton(QStringLiteral("X"), plLeft, "btClose", 48);
    for (QPushButton *b : {btTimer, btAddServ, btDelRec, btPrintReject, btPrintOrder, btModifiers})
        top->addWidget(b);
    top->addStretch();
    top->addWidget(btClose);
    left->addLayout(top);

    grJrnRcChecks = new TeDBGrid(plLeft);
    grJrnRcChecks->setObjectName(QStringLiteral("grJrnRcChecks"));
    // The order of these columns is relied on: 0 is the name, 1 to 4 are unit, quantity, price and
    // sum, 5 to 7 are print mark, reject mark and reason. applyRejectColumns shows and hides them
    // by number, and the quantity pad is placed by the widths of the first two.
    grJrnRcChecks->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование товара"), 200);
    grJrnRcChecks->AddColumn(QStringLiteral("UNIT_NAME"), QStringLiteral("Ед"), 50);
    grJrnRcChecks->AddColumn(QStringLiteral("CNT"), QStringLiteral("Кол-во"), 68);
    grJrnRcChecks->AddColumn(QStringLiteral("PRICE"), QStringLiteral("Цена"), 77);
    grJrnRcChecks->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 80);
    grJrnRcChecks->AddColumn(QStringLiteral("TO_PRINT"), QStringLiteral("В печать"), 57)->EditAttr |=
        EditAttr::CheckBox;
    grJrnRcChecks->AddColumn(QStringLiteral("REJECT"), QStringLiteral("Отказ"), 69)->EditAttr |=
        EditAttr::CheckBox;
    grJrnRcChecks->AddColumn(QStringLiteral("REJECT_NAME"), QStringLiteral("Причина отказа"), 150);
    grJrnRcChecks->FieldProps(QStringLiteral("CNT")).DisplayFormat = QStringLiteral("#####0.###");
    grJrnRcChecks->FieldProps(QStringLiteral("PRICE")).DisplayFormat = QStringLiteral("0.00");
    grJrnRcChecks->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("0.00");
    grJrnRcChecks->ReadOnly = true;
    grJrnRcChecks->RowHeight = 34;
    grJrnRcChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnRcChecks->iniFileName = QStringLiteral("-");
    grJrnRcChecks->SetDataSet(&ops.qrJrnRcChecks);
    grJrnRcChecks->Loaded();
    // The name takes what the other columns leave, so the sum is in sight on a narrow screen.
    grJrnRcChecks->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grJrnRcChecks->OnGetCellColor = [this](TeDBGrid *, const QString &, QColor &colour, QFont &font) {
        const TeFibDataSet &ds = ops.qrJrnRcChecks;
        // The colour is asked for each painted cell, so the values must come from the row being
        // painted; currentValue would give the selected row and colour the whole grid alike.
        const int row = grJrnRcChecks->PaintingRow();
        // The grid may paint a row the data set does not have, for example after lines were
        // removed; such a row keeps the grid's own look.
        if (row < 0 || row >= ds.rowCount())
            return;
        auto value = [&](const char *field) {
            return ds.valueAt(row, columnIndex(ds, QLatin1String(field)));
        };
        const TRowLook look =
            CheckRowLook(value("REJECT"), value("TIME_START"), value("TIME_STOP"), value("TO_PRINT"));
        if (look.colour.isValid())
            colour = look.colour;
        if (look.struckOut)
            font.setStrikeOut(true);
    };
    grJrnRcChecks->OnCellClick = [this](TeDBGrid *) { grJrnRcChecksCellClick(); };
    left->addWidget(grJrnRcChecks, 1);

    auto *direction = new QHBoxLayout;
    direction->addWidget(caption(QStringLiteral("направление"), plLeft));
    edDepartment = new QComboBox(plLeft);
    edDepartment->setObjectName(QStringLiteral("edDepartment"));
    edDepartment->setMinimumHeight(40);
    btSetDirection = editorButton(QStringLiteral("сменить"), plLeft, "btSetDirection");
    btViewReject = editorButton(QStringLiteral("отказы"), plLeft, "btViewReject");
    btViewReject->setCheckable(true);
    btRowCopy = editorButton(QStringLiteral("копия\r\nстроки"), plLeft, "btRowCopy");
    direction->addWidget(edDepartment, 1);
    direction->addWidget(btSetDirection);
    direction->addWidget(btViewReject);
    direction->addWidget(btRowCopy);
    left->addLayout(direction);
    auto *employee = new QHBoxLayout;
    employee->addWidget(caption(QStringLiteral("сотрудник"), plLeft));
    edEmployee = new QComboBox(plLeft);
    edEmployee->setObjectName(QStringLiteral("edEmployee"));
    edEmployee->setMinimumHeight(40);
    btChSotr = editorButton(QStringLiteral("сменить"), plLeft, "btChSotr");
    employee->addWidget(edEmployee, 1);
    employee->addWidget(btChSotr);
    left->addLayout(employee);

    // Right: the modifications of the current row.
    plRight = new QWidget(splLeft);
    plRight->setObjectName(QStringLiteral("plRight"));
    auto *right = new QVBoxLayout(plRight);
    right->setContentsMargins(2, 2, 2, 2);
    plRcModif = new QWidget(plRight);
    plRcModif->setObjectName(QStringLiteral("plRcModif"));
    auto *lists = new QVBoxLayout(plRcModif);
    lists->setContentsMargins(0, 0, 0, 0);
    grModify = listGrid(plRcModif, "grModify", modif.qrModify, QStringLiteral("NAME"),
                        QStringLiteral("Несписываемые"), 250);
    grAdditions = listGrid(plRcModif, "grAdditions", modif.qrAdditions, QStringLiteral("NAME"),
                           QStringLiteral("Списываемые"), 250);
    grJrnIngrRepl = listGrid(plRcModif, "grJrnIngrRepl", modif.qrJrnIngrRepl, QStringLiteral("DESCR"),
                             QStringLiteral("Модификации записи"), 250);
    // A tap on an entry of these two lists adds it to the line at once; there is no separate
    // confirm button.
    grModify->OnClick = [this](TeDBGrid *) { grModifyCellClick(); };
    grAdditions->OnClick = [this](TeDBGrid *) { grAdditionsCellClick(); };
    lists->addWidget(grModify, 3);
    lists->addWidget(grAdditions, 2);
    lists->addWidget(grJrnIngrRepl, 3);
    auto *notes = new QHBoxLayout;
    btReplAdd = editorButton(QStringLiteral("добавить"), plRcModif, "btReplAdd");
    btReplUpd = editorButton(QStringLiteral("изменить"), plRcModif, "btReplUpd");
    btReplDel = editorButton(QStringLiteral("удалить"), plRcModif, "btReplDel");
    btIngr = editorButton(QStringLiteral("состав"), plRcModif, "btIngr");
    btIngr->setCheckable(true);
    btIngrRepl = editorButton(QStringLiteral("заменить"), plRcModif, "btIngrRepl");
    btOrder = editorButton(QStringLiteral("заказ"), plRcModif, "btOrder");
    for (QPushButton *b : {btReplAdd, btReplUpd, btReplDel, btIngr, btIngrRepl, btOrder})
        notes->addWidget(b);
    // The ingredient view and its buttons are built but kept out of the layout's sight.
    btIngr->hide();
    btIngrRepl->hide();
    btOrder->hide();
    lists->addLayout(notes);
    right->addWidget(plRcModif, 1);
    plIngr = new QWidget(plRight);
    plIngr->setObjectName(QStringLiteral("plIngr"));
    auto *ingr = new QVBoxLayout(plIngr);
    ingr->setContentsMargins(0, 0, 0, 0);
    grViewIngrOut = new TeDBGrid(plIngr);
    grViewIngrOut->setObjectName(QStringLiteral("grViewIngrOut"));
    grViewIngrOut->AddColumn(QStringLiteral("INGR_NAME"), QStringLiteral("Наименование ингредиента"), 334);
    grViewIngrOut->AddColumn(QStringLiteral("UNIT_NAME"), QStringLiteral("Ед"), 75);
    grViewIngrOut->AddColumn(QStringLiteral("INGR_CNT"), QStringLiteral("Кол-во"), 82);
    grViewIngrOut->FieldProps(QStringLiteral("INGR_CNT")).DisplayFormat = QStringLiteral("#####0.00#");
    grViewIngrOut->ReadOnly = true;
    grViewIngrOut->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grViewIngrOut->iniFileName = QStringLiteral("-");
    grViewIngrOut->SetDataSet(&modif.qrViewIngrOut);
    grViewIngrOut->Loaded();
    ingr->addWidget(grViewIngrOut);
    plIngr->hide();
    right->addWidget(plIngr);
    splLeft->setStretchFactor(0, 3);
    splLeft->setStretchFactor(1, 2);

    // The answers of the waiter, on the program's own pads and lists.
    typeText = [this](const QString &text) -> std::optional<QString> {
        TKeyboard_fm *kb = Keyboard_fm();
        // The pad edits this local field, so the caller's text stays as it was until the pad is
        // accepted.
        QLineEdit editor(text);
        kb->ParentControl = &editor;
        const QRect me = frameGeometry();
        // Puts the keyboard into the lower right corner of the window: its right and bottom edges
        // meet those of the frame.
        kb->move(me.left() + me.width() - kb->width(), me.top() + me.height() - kb->height());
        const int answer = kb->exec();
        // The pad outlives this call while the editor does not, so the pointer has to be taken
        // back before either return.
        kb->ParentControl = nullptr;
        // No value means the pad was cancelled; an accepted empty text is returned as an empty
        // string, and callers can tell the two apart.
        if (answer != 1)
            return std::nullopt;
        return editor.text();
    };
    askQuantity = [this](double cnt) -> std::optional<double> {
        Tdigits_fm *pad = digits_fm();
        pad->Tag = -1;
        // Rounds to three decimals, as the grid shows the quantity: 1.23456 becomes 1234.56, then
        // 1235, then 1.235. The text is selected so that the first key replaces it.
        pad->Calc_ed->setText(QString::number(std::round(cnt * 1000) / 1000));
        pad->Calc_ed->selectAll();
        const QRect cell = grJrnRcChecks->visualRect(grJrnRcChecks->currentIndex());
        QPoint at = grJrnRcChecks->viewport()->mapToGlobal(cell.bottomLeft());
        // The pad lines up with the quantity column whichever cell is current: with the name 400
        // and the unit 50 pixels wide it starts 452 pixels from the left edge of the rows.
        at.rx() = grJrnRcChecks->viewport()->mapToGlobal(QPoint(0, 0)).x() + grJrnRcChecks->columnWidth(0) +
                  grJrnRcChecks->columnWidth(1) + 2;
        const QRect me = frameGeometry();
        // A pad that would reach below the window goes above the row instead. With the row's
        // bottom at 700, a row height of 34 and a pad of 300 its top moves to 366, so it ends
        // where the row begins and the row stays in sight.
        if (at.y() + pad->height() > me.bottom())
            at.ry() -= cell.height() + pad->height();
        pad->move(at);
        if (pad->exec() != 1)
            return std::nullopt;
        // ReadQuantity has to know whether the check is a return. Without an open header row, or
        // without the RETURNED field, it counts as an ordinary check.
        const bool returnCheck =
            ops.qrJrnHdChecks.Active() && !ops.qrJrnHdChecks.IsEmpty() &&
            ops.qrJrnHdChecks.FindField(QStringLiteral("RETURNED")) &&
            ops.qrJrnHdChecks.FieldByName(QStringLiteral("RETURNED"))->value().toInt() == 1;
        const TQuantityInput typed = ReadQuantity(pad->Calc_ed->text(), returnCheck);
        // A text that is not accepted is reported here and answered with no value, so the caller
        // leaves the quantity alone and needs no message of its own.
        if (!typed.value)
            ShowError(typed.error);
        return typed.value;
    };
    chooseItem = [this](const QStringList &items, const QString &title) {
        const QPoint at = mapToGlobal(QPoint(width() / 3, height() / 4));
        // The list's answer counts from 1 and callers need an index: 3 becomes 2, and 0 becomes
        // -1, which chooseReason takes as nothing chosen.
        return ChooseFromList(items, at.x(), at.y(), 0, QColor(), nullptr, title, 30) - 1;
    };
    modif.chooseFromList = [this](const QStringList &names) {
        const QPoint at = btIngrRepl->mapToGlobal(QPoint(0, 0));
        return ChooseFromList(names, at.x(), at.y(), 0, QColor(), &grViewIngrOut->font(),
                              GetMessageText(1026), 30) -
               1;
    };
    timer.refreshCheckEditForm = [this] {
        // The row is re-read first, because the refresh of the window takes the start and stop
        // times from it; in another order the timer button would show the old state.
        ops.qrJrnRcChecks.RefreshRow();
        ops.RefreshSchInfo();
        RefreshCheckEditForm();
    };

    connect(btTimer, &QPushButton::clicked, this, [this] { btTimerClick(); });
    connect(btDelRec, &QPushButton::clicked, this, [this] { DelRec_btClick(); });
    connect(btViewReject, &QPushButton::clicked, this, [this] { btViewRejectClick(); });
    connect(btPrintOrder, &QPushButton::clicked, this, [this] { btPrintOrderClick(); });
    connect(btPrintReject, &QPushButton::clicked, this, [this] { btPrintRejectClick(); });
    connect(btAddServ, &QPushButton::clicked, this, [this] { btAddServClick(); });
    connect(btRowCopy, &QPushButton::clicked, this, [this] { btRowCopyClick(); });
    connect(btSetDirection, &QPushButton::clicked, this, [this] { btSetDirectionClick(); });
    connect(btChSotr, &QPushButton::clicked, this, [this] { btChSotrClick(); });
    connect(btReplAdd, &QPushButton::clicked, this, [this] { btReplAddClick(); });
    connect(btReplUpd, &QPushButton::clicked, this, [this] { btReplUpdClick(); });
    connect(btReplDel, &QPushButton::clicked, this, [this] { btReplDelClick(); });
    connect(btIngr, &QPushButton::clicked, this, [this] { btIngrClick(); });
    connect(btIngrRepl, &QPushButton::clicked, this, [this] { btIngrReplClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { close(); });
    // On a small screen one panel may take the whole window: each then offers the way to the other.
    connect(btModifiers, &QPushButton::clicked, this, [this] {
        // A width of 0 folds a panel away completely, which is also how updatePanelButtons
        // recognises it. setSizes does not fire splitterMoved, so the buttons are updated by hand.
        splLeft->setSizes({0, width()});
        updatePanelButtons();
    });
    connect(btOrder, &QPushButton::clicked, this, [this] {
        splLeft->setSizes({width(), 0});
        updatePanelButtons();
    });
    connect(splLeft, &QSplitter::splitterMoved, this, [this] { updatePanelButtons(); });
    // Both signals lead to the same refresh. They may also arrive while a refresh is running, and
    // m_binding stops that second entry.
    connect(&ops.qrJrnRcChecks, &TeFibDataSet::currentRowChanged, this, [this] { RefreshCheckEditForm(); });
    connect(&ops, &TCheckOperations::linesChanged, this, [this] { RefreshCheckEditForm(); });

    // The lookups have to be filled before the window is refreshed, since the refresh finds the
    // row's department and employee among their items.
    fillLookups();
    applyRejectColumns();
}

TCheckEditFrm::~TCheckEditFrm() = default;

void TCheckEditFrm::fillLookups()
{
    try {
        // The ids are kept as item data beside the names; the refresh searches by them and the
        // change buttons send them. An error in the first query leaves the employee box as it was.
        edDepartment->clear();
        for (const DbRow &d : rows.Departments())
            edDepartment->addItem(d.value(QStringLiteral("name")).toString(), d.value(QStringLiteral("id")));
        edEmployee->clear();
        for (const DbRow &e : rows.Employees())
            edEmployee->addItem(e.value(QStringLiteral("name")).toString(), e.value(QStringLiteral("id")));
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Gives an invalid value when the list is closed or empty, has no current row or lacks the field.
// Callers can use the result without checks of their own: toInt then gives 0 and isNull is true.
QVariant TCheckEditFrm::currentValue(const char *field) const
{
    const TeFibDataSet &ds = ops.qrJrnRcChecks;
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return {};
    const TFibField *f = ds.FindField(QLatin1String(field));
    return f ? f->value() : QVariant();
}

// Setting the boxes, the timer and the modification lists could cause the signals that call this
// method. The flag makes such a nested call return at once, so the outer one finishes with one
// consistent row.
void TCheckEditFrm::RefreshCheckEditForm()
{
    if (m_binding)
        return;
    m_binding = true;
    try {
        // An id that is not in the list gives index -1, which leaves the box without a selection
        // instead of showing the previous line's department.
        edDepartment->setCurrentIndex(edDepartment->findData(currentValue("DEPARTMENT_ID")));
        edEmployee->setCurrentIndex(edEmployee->findData(currentValue("EMPLOYEE_ID")));
        timer.SetState(currentValue("TIME_START"), currentValue("TIME_STOP"));
        setDown(btTimer, timer.down);
        // Without a current row the id is 0, and the modification lists are bound to that, so they
        // do not keep the previous line's entries.
        modif.Bind(currentValue("ID").toInt());
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Cleared after the catch, so an application error does not leave the flag set; if it did, the
    // window would not follow the rows again.
    m_binding = false;
}

// ---- geometry ----

bool TCheckEditFrm::event(QEvent *e)
{
    // The form's own handling goes first, and its answer is what is returned; the sizes set below
    // are then the last word.
    const bool result = TeForm::event(e);
    if (e->type() == WM_FORM_PREPARE) {
        // The screen's room with the title bar on it, up to 1024 x 768.
        const QSize screenSize = ClientAreaOnScreen(this);
        const int w = std::min(screenSize.width(), 1024);
        resize(w, std::min(screenSize.height(), 768));
        const TIniFile ini(iniFile);
        const int leftPos = ini.readInteger(QStringLiteral("CheckEdit"), QStringLiteral("LeftPos"), -1);
        // With no saved position the left part gets 600 of 1024 in proportion: at 800 pixels
        // 468.75 is cut to 468 and the right part gets 332. A saved 900 on that screen would leave
        // -100, so the right part is held at 0.
        const int leftWidth = leftPos >= 0 ? leftPos : int(600 * (w / 1024.0));
        splLeft->setSizes({leftWidth, std::max(0, w - leftWidth)});
        const int fontSize = ini.readInteger(QStringLiteral("CheckEdit"), QStringLiteral("FontSize"), -1);
        // A missing entry reads as -1 and leaves the font as it is.
        if (fontSize >= 0) {
            QFont f = font();
            f.setPointSize(fontSize);
            setFont(f);
        }
    }
    return result;
}

void TCheckEditFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    if (!started) {
        started = true;
        // A divider of width 0 cannot be grasped, so the panels can be resized by hand only when
        // layout changes are allowed. The flag keeps this to the first showing.
        splLeft->setHandleWidth(CanAdjustLayout ? 5 : 0);
    }
    updatePanelButtons();
    // Every opening starts with the rejects view off.
    rows.SetRejectsViewOff();
    // The columns have to follow the view that was just switched off, otherwise a window closed in
    // the rejects view would open with its columns still in place.
    applyRejectColumns();
    RefreshCheckEditForm();
}

void TCheckEditFrm::closeEvent(QCloseEvent *e)
{
    if (CanAdjustLayout) {
        TIniFile ini(iniFile);
        // The left width is read back when the form is next prepared. 0 is a real position, with
        // the left panel folded away, which is why a missing entry is marked by -1 there.
        ini.writeInteger(QStringLiteral("CheckEdit"), QStringLiteral("LeftPos"), splLeft->sizes().value(0));
        ini.save();
    }
    TeForm::closeEvent(e);
}

// ---- rows ----

void TCheckEditFrm::updatePanelButtons()
{
    const QList<int> sizes = splLeft->sizes();
    // The way to a folded panel is offered on the one still in sight: this button sits in the left
    // panel and btOrder in the right one.
    btModifiers->setVisible(sizes.value(1) == 0);
    btOrder->setVisible(sizes.value(0) == 0);
}

void TCheckEditFrm::btTimerClick()
{
    try {
        timer.btTimerClick(currentValue("ID"));
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Qt has already flipped the checkable button by the time of the click. If the timer did not
    // change, or failed with an error, this puts the button back to the timer's real state.
    setDown(btTimer, timer.down);
}

void TCheckEditFrm::DelRec_btClick()
{
    try {
        // Nothing is refreshed here by hand; the row and line signals connected in the constructor
        // bring the window up to date.
        rows.DelRec();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::applyRejectColumns()
{
    const bool on = rows.rejectsView();
    // The name in column 0 stays in both views. The rejects view shows 5 to 7 and the normal one 1
    // to 4, so a line shows either its price and sum or its print and reject marks.
    for (int i = 1; i <= 7; ++i)
        if (TeColumn *c = grJrnRcChecks->Column(i))
            c->Visible = on ? i >= 5 : i <= 4;
    grJrnRcChecks->ApplyColumns();
    setDown(btViewReject, on);
}

void TCheckEditFrm::btViewRejectClick()
{
    try {
        rows.ViewRejectClick();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Done after an error too, so that columns and button agree with the view rows is really in,
    // not with the click.
    applyRejectColumns();
}

void TCheckEditFrm::btPrintOrderClick()
{
    try {
        rows.PrintOrder();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btPrintRejectClick()
{
    try {
        rows.PrintReject();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btAddServClick()
{
    try {
        rows.AddService();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btRowCopyClick()
{
    try {
        rows.RowCopy();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btSetDirectionClick()
{
    // The choice is taken before the call, because a refresh during it would set the box back to
    // the row's present department.
    const QVariant key = edDepartment->currentData();
    try {
        rows.SetDirection(key, true);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Runs after an error as well, so a change that was not made does not leave the waiter's
    // choice standing in the box.
    RefreshCheckEditForm();
}

void TCheckEditFrm::btChSotrClick()
{
    rows.SetEmployee(edEmployee->currentData());
    // The box is set again from the row, so it shows the employee the line really has, not the one
    // picked.
    RefreshCheckEditForm();
}

// Names are collected in the order of the query, so the chosen index also finds the id in reasons.
// Closing the list without a choice, or having no chooser, passes on a null reason. Errors are
// left to the caller, which shows them.
void TCheckEditFrm::chooseReason()
{
    const auto reasons = Db::Select(QStringLiteral("select id, name from dict_reject_types order by name"));
    QStringList names;
    for (const DbRow &r : reasons)
        names << r.value(QStringLiteral("name")).toString();
    const int chosen = chooseItem ? chooseItem(names, QStringLiteral("Причина отказа")) : -1;
    rows.SetRejectReason(chosen >= 0 && chosen < reasons.size() ? reasons[chosen].value(QStringLiteral("id"))
                                                                : QVariant());
}

void TCheckEditFrm::grJrnRcChecksCellClick()
{
    // Without a current line there is nothing to change, and a tap on an empty grid ends here.
    if (currentValue("ID").isNull())
        return;
    // The action depends on the field name and not on the column number, so reordering the columns
    // does not change what a tap does. With no column the name is empty and no branch is taken.
    const QString field = grJrnRcChecks->Column(grJrnRcChecks->SelectedIndex())
                              ? grJrnRcChecks->Column(grJrnRcChecks->SelectedIndex())->FieldName.toUpper()
                              : QString();
    try {
        if (field == QLatin1String("CNT")) {
            // Permission is checked before the pad opens, so the waiter does not type a quantity
            // that could not be stored.
            if (!rows.QuantityPadAllowed() || !askQuantity)
                return;
            // A cancelled pad or a text that was not accepted gives no value, and the line keeps
            // its quantity.
            if (const auto cnt = askQuantity(currentValue("CNT").toDouble()))
                rows.SetQuantity(*cnt);
        } else if (field == QLatin1String("REJECT") && rows.CanEdit(field)) {
            // The tap turns the mark over: 1 becomes not rejected, anything else, null included,
            // becomes rejected. The reason is asked only if SetReject answers true.
            if (rows.SetReject(currentValue("REJECT").toInt() != 1))
                chooseReason();
        } else if (field == QLatin1String("REJECT_NAME") && rows.CanEdit(field)) {
            // Lets the reason be picked again without touching the reject mark.
            chooseReason();
        } else if (field == QLatin1String("TO_PRINT") && rows.CanEdit(field)) {
            rows.SetToPrint(currentValue("TO_PRINT").toInt() != 1);
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// ---- modifications ----

// The line shows its modifiers, additions and notes under its name at once, on this window and on the order
// screen beneath, long before its ticket goes to the kitchen.
void TCheckEditFrm::lineModified()
{
    if (ops.qrJrnRcChecks.Active() && !ops.qrJrnRcChecks.IsEmpty())
        ops.qrJrnRcChecks.RefreshRow();
}

void TCheckEditFrm::grModifyCellClick()
{
    try {
        modif.AddModifier();
        // Comes after the change and inside the same try, so a modifier that failed with an error
        // does not lead to a re-read of the line.
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::grAdditionsCellClick()
{
    try {
        modif.AddAddition();
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btReplAddClick()
{
    try {
        // Checked before the keyboard opens, so no note is typed for a line that cannot take one.
        if (!modif.Modifiable() || !typeText)
            return;
        // Cancelling adds nothing, while an accepted empty text still goes to AddNote, which has
        // to deal with it.
        if (const auto text = typeText(QString()))
            modif.AddNote(*text);
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btReplUpdClick()
{
    try {
        if (!modif.CanEditCurrent() || !typeText)
            return;
        // The keyboard starts with the present note, so the waiter corrects it instead of typing
        // it anew. The text comes from the modification list's current row, because currentValue
        // reads the check's lines only.
        if (const auto text =
                typeText(modif.qrJrnIngrRepl.FieldByName(QStringLiteral("NOTES"))->value().toString()))
            modif.UpdateNote(*text);
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btReplDelClick()
{
    try {
        modif.DeleteCurrent();
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckEditFrm::btIngrClick()
{
    // The new state is taken from the panel, not from the button, which Qt has already flipped
    // when the click arrives. Panel, button and replace button then follow this one flag and
    // cannot disagree.
    const bool show = !plIngr->isVisible();
    setDown(btIngr, show);
    plIngr->setVisible(show);
    btIngrRepl->setVisible(show);
}

void TCheckEditFrm::btIngrReplClick()
{
    try {
        modif.ReplaceIngredient();
        // The line is read again after the replacement so that its text under the name follows the
        // new ingredient.
        lineModified();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}
