/*
 * Runs the cash-operations window: three editable grids over jrn_cash for the open work day,
 * holding employees' cash, clients' cash and card payments. Each grid has its own dataset, and the
 * two are paired by TCashView; on_control remembers which pair the buttons act on. Edits pass the
 * grid's handlers (amount test, end-of-row test, delete test) before the dataset writes them, and
 * the rules about orders already on the register come from CashOperations. Printing an order and
 * closing the work day also go there, while the other register commands are handed to
 * CashWindowHost. A dataset must be given the work day and its conditions before it is opened,
 * which reopen does in that order.
 */
#include "fiscal/CashOperationsFrm.h"

#include "core/CashWindowHost.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/LocaleText.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"
#include "uikit/keyb.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CashOperations;

namespace
{

// The one window of this kind. It deletes itself on close, and the QPointer then turns null by
// itself, so showCashOperations can tell a closed window from an open one and no stale pointer is
// left.
QPointer<TCashOperationsFrm> instance;

// The columns of jrn_cash every view reads and writes; the card view adds the card number.
const char kCashSelect[] =
    "select c.id, c.dat, c.sum_in, c.sum_out, c.wallet_id, c.currency_id, c.notes, c.partner_id, "
    "c.articles_doc_id, c.budget_item_id, c.rate, c.payment_type, c.work_day_id, c.fiscal, "
    "c.cash_print_cnt, c.cash_print_time, c.print_cnt, c.print_time%1, p.name, "
    "(select name from dict_currency where id = c.currency_id) as currency_name, "
    "(select name from dict_budget_items where id = c.budget_item_id) as budget_item_name "
    "from jrn_cash c left join dict_partners p on p.id = c.partner_id "
    "where c.work_day_id = :work_day and c.payment_type = %2";

// Builds the dataset of one view. Employees and clients share payment type 1 and are told apart by
// the partner's attribute, through the two conditions that reopen switches; cards have payment
// type 3 and the extra column num. The texts for selecting, refreshing, inserting and updating
// must agree on their columns, so a new column has to be added to each of them.
TeFibDataSet *cashDataSet(QObject *owner, const char *name, bool cards)
{
    auto *ds = new TeFibDataSet(owner);
    ds->setObjectName(QLatin1String(name));
    const QString num = cards ? QStringLiteral(", c.num") : QString();
    const QString select = QString::fromLatin1(kCashSelect).arg(num, cards ? QStringLiteral("3") : "1");
    ds->setSelectSQL(select + QStringLiteral(" order by p.name, c.id"));
    // Re-reads a single row by swapping the work-day test for a test on the id. The replace works
    // on exact text: if the where clause of kCashSelect is reworded without changing this string,
    // nothing is replaced and the query still asks for a whole day.
    ds->RefreshSQL =
        QString::fromLatin1(kCashSelect)
            .arg(num, cards ? QStringLiteral("3") : "1")
            .replace(QStringLiteral("c.work_day_id = :work_day and "), QStringLiteral("c.id = :id and "));
    ds->AutoUpdateOptions.UpdateTableName = QStringLiteral("JRN_CASH");
    ds->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    ds->AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_JRN_CASH");
    const QString numCol = cards ? QStringLiteral(", num") : QString();
    const QString numPar = cards ? QStringLiteral(", :num") : QString();
    // Unlike the update, the insert does write the print marks; a new row brings the zeros set in
    // OnNewRecord. The looked-up names (partner, currency, budget item) are absent here because
    // jrn_cash holds only their ids.
    ds->InsertSQL =
        QStringLiteral("insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, currency_id, notes, "
                       "partner_id, articles_doc_id, budget_item_id, rate, payment_type, work_day_id, "
                       "fiscal, cash_print_cnt, cash_print_time, print_cnt, print_time%1) values (:id, "
                       ":dat, :sum_in, :sum_out, :wallet_id, :currency_id, :notes, :partner_id, "
                       ":articles_doc_id, :budget_item_id, :rate, :payment_type, :work_day_id, :fiscal, "
                       ":cash_print_cnt, :cash_print_time, :print_cnt, :print_time%2)")
            .arg(numCol, numPar);
    ds->UpdateSQL =
        QStringLiteral(
            "update jrn_cash set dat = :dat, sum_in = :sum_in, sum_out = :sum_out, wallet_id = :wallet_id, "
            "currency_id = :currency_id, notes = :notes, partner_id = :partner_id, articles_doc_id = "
            ":articles_doc_id, budget_item_id = :budget_item_id, rate = :rate, payment_type = "
            ":payment_type, work_day_id = :work_day_id, fiscal = :fiscal%1 where id = :old_id")
            .arg(cards ? QStringLiteral(", num = :num") : QString());
    // The print marks are the printing's own: an edit (or its undo) of a row never writes them.
    ds->DeleteSQL = QStringLiteral("delete from jrn_cash where id = :old_id");
    ds->AutoCommit = true;
    if (!cards) {
        ds->Conditions.Add(QStringLiteral("on_employee"), QStringLiteral("p.attr_employee=1"));
        ds->Conditions.Add(QStringLiteral("on_client"), QStringLiteral("p.attr_client=1"));
    } else {
        ds->Conditions.Add(QStringLiteral("on_payment_type"), QStringLiteral("payment_type=:pay_type"));
    }
    // A new row: now, the workstation's currency and no print marks.
    ds->OnNewRecord = [](TeFibDataSet &d) {
        d.FieldByName(QStringLiteral("DAT"))->setValue(Clock().now());
        const int currency = CurrentSession().CurrencyID;
        d.FieldByName(QStringLiteral("CURRENCY_ID"))
            ->setValue(currency > 0 ? QVariant(currency) : QVariant());
        // CURRENCY_NAME is a subselect of the query, so a row not yet stored has no value for it.
        // It is read by hand, so that the new row shows a name beside the CURRENCY_ID set above.
        if (currency > 0)
            if (const auto row = Db::SelectOne(QStringLiteral("select name from dict_currency where id = ") +
                                               QString::number(currency)))
                d.FieldByName(QStringLiteral("CURRENCY_NAME"))->setValue(row->value("name"));
        // Both amounts start at zero, which OnEndEdit refuses, so a new row cannot be stored until
        // one of them is filled in.
        d.FieldByName(QStringLiteral("SUM_IN"))->setValue(0.0);
        d.FieldByName(QStringLiteral("SUM_OUT"))->setValue(0.0);
        d.FieldByName(QStringLiteral("RATE"))->setValue(1.0);
        d.FieldByName(QStringLiteral("FISCAL"))->setValue(0);
        d.FieldByName(QStringLiteral("CASH_PRINT_CNT"))->setValue(0);
        d.FieldByName(QStringLiteral("PRINT_CNT"))->setValue(0);
    };
    // Every row posted belongs to the open work day, the workstation's wallet and the view's payment type.
    ds->BeforePost = [cards](TeFibDataSet &d) {
        // The session is read at each post, not when the dataset is built, so the row gets the
        // work day and wallet that hold at that moment. This applies to edited rows as well as new
        // ones, as the update writes these columns too. An id of 0 is stored as null rather than
        // as a key that points nowhere.
        const TSession &s = CurrentSession();
        d.FieldByName(QStringLiteral("WORK_DAY_ID"))
            ->setValue(s.WorkDayID > 0 ? QVariant(s.WorkDayID) : QVariant());
        d.FieldByName(QStringLiteral("WALLET_ID"))
            ->setValue(s.WalletID > 0 ? QVariant(s.WalletID) : QVariant());
        // Must match the payment type in the view's own select: a card row stored with 1 would
        // vanish from the card grid. DaySales also relies on 3, by which it counts a printed card
        // order even when its sum_in is 0.
        d.FieldByName(QStringLiteral("PAYMENT_TYPE"))->setValue(cards ? 3 : 1);
    };
    return ds;
}

// Adds a column that shows a name but stands for a key: for NAME the source field is PARTNER_ID,
// looked up in DICT_PARTNERS by ID. The filter narrows the choice list, for example to partners
// with ATTR_EMPLOYEE = 1, and is empty for currencies and budget items.
TeColumn *lookupColumn(TeDBGrid *g, const char *field, const QString &title, int width, const char *source,
                       const char *table, const QString &filter = QString())
{
    TeColumn *c = g->AddColumn(QLatin1String(field), title, width);
    c->EditAttr = EditAttr::Lookup;
    c->SourceField = QLatin1String(source);
    c->RefDescr.TableName = QLatin1String(table);
    c->RefDescr.KeyFields = QStringLiteral("ID");
    c->RefDescr.ResultField = QStringLiteral("NAME");
    c->RefDescr.Filter = filter;
    return c;
}

// Builds a view's grid and attaches the rules its rows must meet. The handlers keep plain pointers
// to the dataset, the column and the form; this holds because the dataset and the grid both live
// under the form.
TeDBGrid *cashGrid(TCashOperationsFrm *owner, QWidget *parent, const char *name, const QString &hint,
                   TCashView view, TeFibDataSet *ds)
{
    auto *g = new TeDBGrid(parent);
    g->setObjectName(QLatin1String(name));
    g->setToolTip(hint);
    g->Id = 0;
    const bool employees = view == TCashView::Employees;
    TeColumn *who = lookupColumn(
        g, "NAME", employees ? QStringLiteral("Сотрудник") : QStringLiteral("Клиент"), 200, "PARTNER_ID",
        "DICT_PARTNERS", employees ? QStringLiteral("ATTR_EMPLOYEE = 1") : QStringLiteral("ATTR_CLIENT = 1"));
    who->EditAttr |= EditAttr::Required;
    if (view == TCashView::Cards)
        g->AddColumn(QStringLiteral("NUM"), QStringLiteral("Номер карточки"), 140)->EllipsisButton = true;
    // The titles are Cyrillic and go through fromUtf8; QLatin1String, enough for the ASCII field
    // names, would garble them.
    for (const auto &[field, title] : {std::pair{"SUM_IN", "Приход"}, std::pair{"SUM_OUT", "Расход"}}) {
        TeColumn *c = g->AddColumn(QLatin1String(field), QString::fromUtf8(title), 100);
        c->Alignment = Qt::AlignRight | Qt::AlignVCenter;
        c->EllipsisButton = true;
        g->FieldProps(QLatin1String(field)).DisplayFormat = QStringLiteral("0.00");
    }
    lookupColumn(g, "CURRENCY_NAME", QStringLiteral("Валюта"), 80, "CURRENCY_ID", "DICT_CURRENCY");
    lookupColumn(g, "BUDGET_ITEM_NAME", QStringLiteral("Статья"), 150, "BUDGET_ITEM_ID", "DICT_BUDGET_ITEMS");
    if (!employees)
        g->AddColumn(QStringLiteral("FISCAL"), QStringLiteral("На кассу"), 80)->EditAttr = EditAttr::CheckBox;
    g->AddColumn(QStringLiteral("NOTES"), QStringLiteral("Примечание"), 220)->EllipsisButton = true;
    // A row without its employee or client would drop out of the view (it is shown by the partner's kind):
    // the row is not stored until one is chosen.
    // A row with no amount moves no money: it is not stored (an amount refused as typed leaves 0,00).
    // An order the register printed keeps the amount and currency it was printed with.
    g->OnEndEdit = [ds, who](TeDBGrid *, const QString &, bool &isModify) {
        // A row reported as not modified is let through untested, so leaving it costs no database
        // query and raises no message.
        if (!isModify)
            return true;
        // The tests run from cheapest to dearest and stop at the first refusal: partner, then
        // amounts, then the query for the register's mark. One filled amount is enough, so 0.00 in
        // and 50.00 out passes the second test.
        QString refusal;
        if (ds->FieldByName(QStringLiteral("PARTNER_ID"))->value().toInt() <= 0)
            refusal = SystemText(17, "Ячейка <%s> должна содержать значение")
                          .replace(QStringLiteral("%s"), who->TitleCaptionFlat());
        else if (ds->FieldByName(QStringLiteral("SUM_IN"))->value().toDouble() == 0 &&
                 ds->FieldByName(QStringLiteral("SUM_OUT"))->value().toDouble() == 0)
            refusal = QStringLiteral("Укажите сумму прихода или расхода.");
        else
            try {
                // The edited values are compared with the stored row, in whole cents. If an order
                // was printed at 100.00, typing 120.00 is refused, while changing only its notes
                // passes. A row that is not stored yet gives an empty refusal.
                refusal =
                    PrintedOrderChangeRefusal(ds->FieldByName(QStringLiteral("ID"))->value().toInt(),
                                              ds->FieldByName(QStringLiteral("SUM_IN"))->value().toDouble(),
                                              ds->FieldByName(QStringLiteral("SUM_OUT"))->value().toDouble(),
                                              ds->FieldByName(QStringLiteral("CURRENCY_ID"))->value());
            } catch (const EAppError &e) {
                ShowAppError(e); // the row stays in edit: nothing is written unseen
                return false;
            }
        if (refusal.isEmpty())
            return true;
        MessageBoxes().show(MsgKind::Information, refusal, QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
        return false;
    };
    // Money comes in or goes out: an amount is never below zero, nor beyond what a client's card takes.
    g->OnTestVal = [](TeDBGrid *grid, const QString &field, const QVariant &v) {
        // The test is called for any field of the grid; the prefix picks out SUM_IN and SUM_OUT,
        // and everything else passes. A new amount column has to start with SUM to be tested here,
        // right-sized by openPad and given the number pad below.
        if (!field.startsWith(QLatin1String("SUM")))
            return true;
        const double amount = v.toDouble();
        QString refusal;
        if (!AmountWithinBounds(amount))
            refusal = AmountTooLargeText(grid->FindColumn(field)->TitleCaptionFlat());
        else if (amount < 0)
            refusal = QStringLiteral("Сумма не может быть отрицательной");
        else if (!AmountInCents(amount))
            refusal = AmountNotInCentsText(grid->FindColumn(field)->TitleCaptionFlat());
        if (refusal.isEmpty())
            return true;
        MessageBoxes().show(MsgKind::Information, refusal, QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
        return false;
    };
    // An order on the register is not deleted (the key, marked rows): the correcting order is the way.
    g->OnBeforeDelete = [ds](TeDBGrid *) {
        // Asked for the dataset's current row. DeleteRec reaches it even when deleteRefused let
        // the request pass, as it does for marked rows.
        const QString refusal =
            OnRegisterRefusal(ds->FieldByName(QStringLiteral("ID"))->value().toInt(), OrderStep::Delete);
        if (refusal.isEmpty())
            return true;
        MessageBoxes().show(MsgKind::Information, refusal, QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
        return false;
    };
    g->iniFileName = QStringLiteral("-");
    g->RowHeight = 34;
    g->SetDataSet(ds);
    g->Loaded();
    // The pads belong to the amounts, the notes and the card number; the lookups keep their choice lists.
    for (int i = 0; i < g->ColumnCount(); ++i) {
        // Runs after SetDataSet and Loaded, and skips a column that has no editor. The field name
        // is copied into the handler, because the handler runs long after this loop has ended.
        TeColumn *c = g->Column(i);
        const bool padded = c->FieldName.startsWith(QLatin1String("SUM")) ||
                            c->FieldName == QLatin1String("NOTES") || c->FieldName == QLatin1String("NUM");
        if (padded && c->eEditor)
            c->eEditor->OnEditButtonClick = [owner, field = c->FieldName](TeEdit *ed) {
                // The click is marked as handled before the pad opens, since openPad runs the pad
                // modally and returns only when it is closed.
                ed->State |= leEventHandled;
                owner->openPad(field, ed);
            };
    }
    return g;
}

QToolButton *cashButton(QWidget *parent, const char *name, const QString &text, bool checkable = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(checkable);
    // Seven buttons in a row still fit a screen 800 pixels wide.
    b->setMinimumSize(100, 48);
    // A button that took the focus would pull it out of an open cell editor. Without focus,
    // pressing one leaves the cell and on_control as they were.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Lets a button do what the grid's own key does, so both ways run the same grid code. The focus
// goes to the grid first; the event may live on the stack because sendEvent returns only after it
// has been handled.
void sendGridKey(TeDBGrid *g, int key)
{
    g->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(g, &press);
}

} // namespace

// Null while the window is not open; callers have to test for that.
TCashOperationsFrm *CashOperationsFrm()
{
    return instance;
}

void TFiscalService::showCashOperations()
{
    if (!instance) {
        instance = new TCashOperationsFrm(nullptr);
        instance->setAttribute(Qt::WA_DeleteOnClose);
    }
    // An already open window is reused, but showEmployees runs on every call: the window comes
    // back on the employees' view with rows freshly read.
    instance->show();
    instance->showEmployees();
    instance->raise();
    instance->activateWindow();
}

TCashOperationsFrm::TCashOperationsFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("CashOperationsFrm"));
    setWindowTitle(QStringLiteral("Кассовые операции"));
    resize(1016, 740);
    Position = TPosition::poScreenCenter;

    // The datasets come before the grids, as cashGrid takes its dataset as an argument. Nothing is
    // read here: the first query runs when showEmployees or showClients calls reopen.
    qrCash = cashDataSet(this, "qrCash", false);
    qrClientsCash = cashDataSet(this, "qrClientsCash", false);
    qrCreditCards = cashDataSet(this, "qrCreditCards", true);

    auto *top = new QHBoxLayout;
    btSotr = cashButton(this, "btSotr", QStringLiteral("сотрудники"), true);
    btClients = cashButton(this, "btClients", QStringLiteral("клиенты"), true);
    btInsert = cashButton(this, "btInsert", QStringLiteral("добавить"));
    btEdit = cashButton(this, "btEdit", QStringLiteral("изменить"));
    btDel = cashButton(this, "btDel", QStringLiteral("удалить"));
    btPrint = cashButton(this, "btPrint", QStringLiteral("напечатать"));
    btClose = cashButton(this, "btClose", QStringLiteral("закрыть"));
    for (QToolButton *b : {btSotr, btClients, btInsert, btEdit, btDel, btPrint})
        top->addWidget(b);
    top->addStretch();
    top->addWidget(btClose);

    plEmployees = new QWidget(this);
    auto *le = new QVBoxLayout(plEmployees);
    le->setContentsMargins(0, 0, 0, 0);
    grEmployeesCash = cashGrid(this, plEmployees, "grEmployeesCash", QStringLiteral("Касса по сотрудникам"),
                               TCashView::Employees, qrCash);
    le->addWidget(grEmployeesCash);

    plClients = new QWidget(this);
    auto *lc = new QVBoxLayout(plClients);
    lc->setContentsMargins(0, 0, 0, 0);
    auto *t1 = new QLabel(QStringLiteral("Наличный расчет"), plClients);
    auto *t2 = new QLabel(QStringLiteral("Расчет карточками"), plClients);
    for (QLabel *l : {t1, t2}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    grClientsCash = cashGrid(this, plClients, "grClientsCash", QStringLiteral("Касса по клиентам"),
                             TCashView::Clients, qrClientsCash);
    grCards = cashGrid(this, plClients, "grCards", QStringLiteral("Расчеты кредитными карточками"),
                       TCashView::Cards, qrCreditCards);
    lc->addWidget(t1);
    lc->addWidget(grClientsCash, 3);
    lc->addWidget(t2);
    lc->addWidget(grCards, 2);

    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(plEmployees, 1);
    main->addWidget(plClients, 1);

    pmDop = new QMenu(this);
    pmDop->setObjectName(QStringLiteral("pmDop"));
    itCashOrder = pmDop->addAction(QStringLiteral("Кассовый ордер"));
    pmDop->addSeparator();
    itCheckCopy = pmDop->addAction(QStringLiteral("Копия чека"));
    itCheckAn = pmDop->addAction(QStringLiteral("Аннуляция чека"));
    pmDop->addSeparator();
    itNullZReport = pmDop->addAction(QStringLiteral("Нулевой Z-отчет"));
    itCloseWorkDay = pmDop->addAction(QStringLiteral("Закрыть смену"));
    // The menu's items are enabled anew each time it opens, so a change of the cash printer in the
    // settings shows without reopening the window.
    connect(pmDop, &QMenu::aboutToShow, this, [this] { preparePrintMenu(Settings::CashPrinter); });
    connect(itCashOrder, &QAction::triggered, this, &TCashOperationsFrm::itCashOrderClick);
    connect(itCheckCopy, &QAction::triggered, this,
            [] { CashWindowHost().runCashCommand(ICashWindowHost::Command::ReceiptCopy); });
    connect(itCheckAn, &QAction::triggered, this,
            [] { CashWindowHost().runCashCommand(ICashWindowHost::Command::CancelReceipt); });
    connect(itNullZReport, &QAction::triggered, this,
            [] { CashWindowHost().runCashCommand(ICashWindowHost::Command::NullZReport); });
    connect(itCloseWorkDay, &QAction::triggered, this, &TCashOperationsFrm::itCloseWorkDayClick);

    connect(btSotr, &QToolButton::clicked, this, &TCashOperationsFrm::showEmployees);
    connect(btClients, &QToolButton::clicked, this, &TCashOperationsFrm::showClients);
    connect(btInsert, &QToolButton::clicked, this, &TCashOperationsFrm::btInsertClick);
    connect(btEdit, &QToolButton::clicked, this, &TCashOperationsFrm::btEditClick);
    connect(btDel, &QToolButton::clicked, this, &TCashOperationsFrm::btDelClick);
    // The menu drops just below the button row: the buttons are at least 48 pixels high and the
    // menu is placed at 50 in the window's own coordinates.
    connect(btPrint, &QToolButton::clicked, this,
            [this] { pmDop->popup(mapToGlobal(QPoint(btPrint->x(), 50))); });
    connect(btClose, &QToolButton::clicked, this, &QWidget::close);

    for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards})
        grid(v)->installEventFilter(this);
    // Entering a grid (or its cell editor) makes it the grid the buttons act on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A cell editor is a descendant of its grid, hence the isAncestorOf test. When the focus
        // goes elsewhere, or now is null because the application lost it, on_control keeps the
        // last grid.
        for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards})
            if (now && (now == grid(v) || grid(v)->isAncestorOf(now)))
                on_control = int(v);
    });
    Loaded();
}

TCashOperationsFrm::~TCashOperationsFrm() = default;

// Pairs with dataSet below: both must answer for the same view. Cards fall under default, so a
// view added to TCashView would silently get the card grid until it has its own case in both, and
// the loops that name the three views need it too.
TeDBGrid *TCashOperationsFrm::grid(TCashView view) const
{
    switch (view) {
    case TCashView::Employees:
        return grEmployeesCash;
    case TCashView::Clients:
        return grClientsCash;
    default:
        return grCards;
    }
}

TeFibDataSet *TCashOperationsFrm::dataSet(TCashView view) const
{
    switch (view) {
    case TCashView::Employees:
        return qrCash;
    case TCashView::Clients:
        return qrClientsCash;
    default:
        return qrCreditCards;
    }
}

bool TCashOperationsFrm::event(QEvent *e)
{
    // A screen smaller than the window: the window is scaled down to it once, by the form's own scaling.
    if (e->type() == WM_FORM_PREPARE && !isPrepared()) {
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        const QSize avail = s ? s->availableSize() : size();
        // Dividing by 1024, a little more than the window's 1016, leaves a small margin: on a
        // screen 800 wide the factor is 0.78125, which makes the window about 794 wide. The height
        // works alike, with 768 against 740.
        if (avail.width() < width())
            ScaleX = avail.width() / 1024.0;
        if (avail.height() < height())
            ScaleY = avail.height() / 768.0;
    }
    return TeForm::event(e);
}

void TCashOperationsFrm::closeEvent(QCloseEvent *e)
{
    // Edits are dropped, not stored: false is the same answer btCancelClick gives. This comes
    // before the datasets close, so no grid is left editing a row of a closed dataset.
    for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards})
        if (grid(v)->State & stIsEdit)
            grid(v)->EndEdit(this, false);
    qrCash->Close();
    qrClientsCash->Close();
    qrCreditCards->Close();
    TeForm::closeEvent(e);
}

// Reads a view again for the session's current work day. The dataset is closed first, then gets
// its parameter and conditions, and only then opens, as both shape the query. If the database
// fails, the error is shown and the dataset may stay closed, which is why other methods test
// Active before they touch a row.
void TCashOperationsFrm::reopen(TCashView view)
{
    TeFibDataSet *ds = dataSet(view);
    try {
        ds->Close();
        ds->ParamByName(QStringLiteral("work_day"))->setValue(CurrentSession().WorkDayID);
        // Only the two cash datasets were given these conditions. One is switched on and the other
        // off, so a partner who is both employee and client appears in each view for its own
        // reason.
        if (view != TCashView::Cards) {
            ds->Conditions.ByName(QStringLiteral("on_employee")).Enabled = view == TCashView::Employees;
            ds->Conditions.ByName(QStringLiteral("on_client")).Enabled = view == TCashView::Clients;
        }
        ds->ApplyConditions();
        ds->Open();
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

void TCashOperationsFrm::showEmployees()
{
    plClients->hide();
    plEmployees->show();
    // Set directly as well as through the focus signal, because setFocus changes nothing when the
    // grid already has the focus or the window is not active yet.
    on_control = 1;
    // Clicking a checkable button toggles it, so a second press on the current view would leave it
    // unchecked; setting both states here keeps exactly one of them down.
    btSotr->setChecked(true);
    btClients->setChecked(false);
    reopen(TCashView::Employees);
    grEmployeesCash->setFocus();
}

void TCashOperationsFrm::showClients()
{
    plEmployees->hide();
    plClients->show();
    on_control = 2;
    btSotr->setChecked(false);
    btClients->setChecked(true);
    reopen(TCashView::Clients);
    // The card grid shares the panel with the clients' cash, so both are read. The buttons act on
    // the cash grid until the card grid is entered.
    reopen(TCashView::Cards);
    grClientsCash->setFocus();
}

void TCashOperationsFrm::btInsertClick()
{
    sendGridKey(grid(current()), Qt::Key_Insert);
}

void TCashOperationsFrm::btEditClick()
{
    sendGridKey(grid(current()), Qt::Key_Space);
}

// An order on the register is refused, in words, before the question whether to delete it (true).
bool TCashOperationsFrm::deleteRefused(TCashView view)
{
    TeDBGrid *g = grid(view);
    TeFibDataSet *ds = dataSet(view);
    // False here means only that there is nothing to refuse at this point. With marked rows the
    // current row says nothing about the others, so they are left to the grid's OnBeforeDelete.
    if (!ds->Active() || ds->IsEmpty() || ds->State() != TeFibDataSet::dsBrowse || !g->MarkList().isEmpty())
        return false;
    QString refusal;
    try {
        refusal =
            OnRegisterRefusal(ds->FieldByName(QStringLiteral("ID"))->value().toInt(), OrderStep::Delete);
    } catch (const EAppError &e) {
        // When the register's mark cannot be read, the deletion counts as refused: an order that
        // may be on the tape is not deleted on a guess.
        ShowAppError(e);
        return true;
    }
    if (refusal.isEmpty())
        return false;
    MessageBoxes().show(MsgKind::Information, refusal, windowTitle(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
    return true;
}

void TCashOperationsFrm::btDelClick()
{
    TeDBGrid *g = grid(current());
    g->setFocus();
    if (!deleteRefused(current()))
        g->DeleteRec();
}

// The grid's Delete key is the "удалить" button's step: an order on the register is refused first.
bool TCashOperationsFrm::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(e);
        // Ctrl+Delete and a Delete pressed while a row is being edited go on to the grid
        // untouched. Returning true swallows the key, so the grid never starts its own deletion of
        // a refused order.
        if (key->key() == Qt::Key_Delete && !(key->modifiers() & Qt::ControlModifier))
            for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards})
                if (watched == grid(v) && !(grid(v)->State & stIsEdit) && deleteRefused(v))
                    return true;
    }
    return TeForm::eventFilter(watched, e);
}

void TCashOperationsFrm::btPostClick()
{
    // Nothing happens when the current grid has no row in edit, so the method may be called at any
    // time.
    TeDBGrid *g = grid(current());
    if (!(g->State & stIsEdit))
        return;
    // The open editor tests and stores its text as Enter does; a card or a check box posts the row.
    if (g->FEditColumn && g->FEditColumn->eEditor && g->FEditColumn->eEditor->isVisible()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(g->FEditColumn->eEditor, &press);
    } else {
        g->EndEdit(this, true);
    }
}

void TCashOperationsFrm::btCancelClick()
{
    TeDBGrid *g = grid(current());
    if (g->State & stIsEdit)
        g->EndEdit(this, false);
}

// Opens the number pad for amounts and the keyboard for notes and card numbers; other fields are
// ignored. The pad is tied to the editor through ParentControl and shown right under it.
void TCashOperationsFrm::openPad(const QString &fieldName, TeEdit *editor)
{
    const bool amount = fieldName.startsWith(QLatin1String("SUM"));
    if (!amount && fieldName != QLatin1String("NOTES") && fieldName != QLatin1String("NUM"))
        return;
    // The editor is emptied before the pad opens, so its old text must be saved first: any answer
    // but 1 puts it back.
    const QString before = editor->text();
    editor->clear();
    const QPoint at = editor->mapToGlobal(QPoint(0, editor->height()));
    int answer = 0;
    if (amount) {
        Tdigits_fm *pad = digits_fm();
        pad->Tag = 1;
        pad->ParentControl = editor;
        pad->Calc_ed->clear();
        pad->move(at);
        answer = TeEdit::ExecModal(pad);
    } else {
        TKeyboard_fm *pad = Keyboard_fm();
        pad->ParentControl = editor;
        pad->edText->clear();
        pad->move(at);
        answer = TeEdit::ExecModal(pad);
    }
    if (answer != 1) {
        editor->setText(before); // a cancelled pad changes nothing
        return;
    }
    // In the grid's own cell the pad's text is stored at once (once the button's own work is over); on the
    // record card OK stores it.
    TeColumn *c = editor->Column;
    // The Enter is posted, not sent, so it arrives after this click has been dealt with. A posted
    // event belongs to Qt's queue, which deletes it, so it has to be created with new, unlike the
    // one in sendGridKey.
    if (c && c->Grid() && c->Grid()->FEditColumn == c)
        QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
}

// With "FPU550" the receipt copy and the cancellation are enabled and the null Z report is not;
// with "Mariya301" all three are; with no printer none is. The cash order and the closing of the
// work day do not depend on the printer's name and are left alone.
void TCashOperationsFrm::preparePrintMenu(const QString &cashPrinter)
{
    itCheckCopy->setEnabled(!cashPrinter.isEmpty());
    itCheckAn->setEnabled(!cashPrinter.isEmpty());
    itNullZReport->setEnabled(cashPrinter == QLatin1String("Mariya301"));
}

void TCashOperationsFrm::itCashOrderClick()
{
    const TCashView view = current();
    TeFibDataSet *ds = dataSet(view);
    // Only a row at rest is printed. While a row is being edited the fields hold typed values that
    // may differ from the stored row, and the order is printed by its stored id.
    if (!ds->Active() || ds->IsEmpty() || ds->State() != TeFibDataSet::dsBrowse)
        return;
    const int id = ds->FieldByName(QStringLiteral("ID"))->value().toInt();
    // For clients' cash the amount taken in decides the direction: above 0 the receipt is a sale,
    // and a row with 0.00 in and 50.00 out prints as a return. Card rows always go as a sale.
    const double sumIn = ds->FieldByName(QStringLiteral("SUM_IN"))->value().toDouble();
    try {
        PrintCashOrder(id, sumIn, view);
        if (view != TCashView::Employees)
            ds->RefreshRow(); // the marks of a printed order
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCashOperationsFrm::itCloseWorkDayClick()
{
    TSession &s = CurrentSession();
    QString sales;
    try {
        // Open checks would stay behind unpaid in the closed day: they are listed first, with the day's
        // sales beside what the register took.
        sales = DaySalesText(DaySales(s.WorkDayID));
        // Called without withBilled, so a check whose bill is already printed does not bring up
        // the question. Answering no leaves before anything is written.
        const QStringList open = OpenChecksOfWorkDay(s.WorkDayID);
        if (!open.isEmpty() &&
            !AskYesNo(sales + QStringLiteral("\n\n") + OpenChecksQuestion(open), windowTitle()))
            return;
        CloseWorkDay(s.WorkDayID);
    } catch (const EFIBError &e) {
        // The session is changed only after the close has succeeded, so after a database error the
        // workstation still has its work day and the step can be repeated.
        ShowDbError(e);
        return;
    }
    // The workstation has no work day now: nothing is booked into the closed one, and the panel says so.
    s.PrevWorkDayID = s.WorkDayID;
    s.PrevWorkDayStartAt = s.WorkDayStartAt;
    // From here BeforePost would store a null work day, and a view read again would look for day
    // 0. The old id has to be copied to PrevWorkDayID before this line.
    s.WorkDayID = 0;
    // The summary is shown (and so logged) however the close was reached: also after the open checks'
    // question.
    MessageBoxes().show(MsgKind::Information, QStringLiteral("Смена закрыта.\n\n") + sales, windowTitle(),
                        QMessageBox::Ok, QMessageBox::Ok);
    // The window deletes itself on close, but Qt defers that deletion to the event loop, so this
    // method can still finish. Nothing after this line uses the window's members.
    close();
    CashWindowHost().closeAdminPanel();
}

// This handler and the five below hold no logic of their own: each passes one command to the host.
// They catch nothing, so an exception from the host goes on to the caller.
void TCashOperationsFrm::itZRepClick()
{
    CashWindowHost().runCashCommand(ICashWindowHost::Command::ZReport);
}
void TCashOperationsFrm::itXRepClick()
{
    CashWindowHost().runCashCommand(ICashWindowHost::Command::XReport);
}
void TCashOperationsFrm::itRepPeriodClick()
{
    CashWindowHost().runCashCommand(ICashWindowHost::Command::ReportByDate);
}
void TCashOperationsFrm::itRepPeriodDetaleClick()
{
    // The detailed period report is the command MemoryByDate, while the plain one above is
    // ReportByDate; the two are easily swapped.
    CashWindowHost().runCashCommand(ICashWindowHost::Command::MemoryByDate);
}
void TCashOperationsFrm::itIncassClick()
{
    CashWindowHost().runCashCommand(ICashWindowHost::Command::ServiceInput);
}
void TCashOperationsFrm::itArticulReportClick()
{
    CashWindowHost().runCashCommand(ICashWindowHost::Command::ArticleReport);
}
