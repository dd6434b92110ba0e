#include "fiscal/CashOperationsFrm.h"

#include "core/CashWindowHost.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "uikit/digits.h"
#include "uikit/keyb.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CashOperations;

namespace
{

QPointer<TCashOperationsFrm> instance;

struct TColumn {
    const char *field;
    const char16_t *title;
};

QList<TColumn> columns(TCashView view)
{
    switch (view) {
    case TCashView::Employees:
        return {{"NAME", u"Сотрудник"},       {"SUM_IN", u"Приход"},           {"SUM_OUT", u"Расход"},
                {"CURRENCY_NAME", u"Валюта"}, {"BUDGET_ITEM_NAME", u"Статья"}, {"NOTES", u"Примечание"}};
    case TCashView::Clients:
        return {{"NAME", u"Клиент"},          {"SUM_IN", u"Приход"},           {"SUM_OUT", u"Расход"},
                {"CURRENCY_NAME", u"Валюта"}, {"BUDGET_ITEM_NAME", u"Статья"}, {"FISCAL", u"На кассу"},
                {"NOTES", u"Примечание"}};
    default:
        return {{"NAME", u"Клиент"},     {"NUM", u"Номер карточки"},   {"SUM_IN", u"Приход"},
                {"SUM_OUT", u"Расход"},  {"CURRENCY_NAME", u"Валюта"}, {"BUDGET_ITEM_NAME", u"Статья"},
                {"FISCAL", u"На кассу"}, {"NOTES", u"Примечание"}};
    }
}

QString cashMoney(double v)
{
    return v == 0 ? QString() : QString::number(v, 'f', 2);
}

QToolButton *button(QWidget *parent, const char *name, const QString &text, bool checkable = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(checkable);
    b->setMinimumSize(110, 48);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QTableWidget *makeGrid(QWidget *parent, const char *name, const QString &hint, TCashView view)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(QLatin1String(name));
    g->setToolTip(hint);
    const QList<TColumn> c = columns(view);
    g->setColumnCount(int(c.size()));
    QStringList titles;
    for (const TColumn &col : c)
        titles << QString::fromUtf16(col.title);
    g->setHorizontalHeaderLabels(titles);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(34);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    return g;
}

} // namespace

TCashOperationsFrm *CashOperationsFrm()
{
    return instance;
}

void TFiscalService::showCashOperations()
{
    if (!instance) {
        instance = new TCashOperationsFrm;
        instance->setAttribute(Qt::WA_DeleteOnClose);
    }
    instance->showEmployees();
    instance->show();
    instance->raise();
}

TCashOperationsFrm::TCashOperationsFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("CashOperationsFrm"));
    setWindowTitle(QStringLiteral("Кассовые операции"));
    // A screen smaller than the window shrinks it to the screen.
    QSize size(1016, 740);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableSize());
    resize(size);
    Position = TPosition::poScreenCenter;

    auto *top = new QHBoxLayout;
    btSotr = button(this, "btSotr", QStringLiteral("сотрудники"), true);
    btClients = button(this, "btClients", QStringLiteral("клиенты"), true);
    btInsert = button(this, "btInsert", QStringLiteral("добавить"));
    btEdit = button(this, "btEdit", QStringLiteral("изменить"));
    btDel = button(this, "btDel", QStringLiteral("удалить"));
    btPrint = button(this, "btPrint", QStringLiteral("напечатать"));
    btClose = button(this, "btClose", QStringLiteral("закрыть"));
    for (QToolButton *b : {btSotr, btClients, btInsert, btEdit, btDel, btPrint})
        top->addWidget(b);
    top->addStretch();
    top->addWidget(btClose);

    plEmployees = new QWidget(this);
    auto *le = new QVBoxLayout(plEmployees);
    le->setContentsMargins(0, 0, 0, 0);
    grEmployeesCash = makeGrid(plEmployees, "grEmployeesCash", QStringLiteral("Касса по сотрудникам"),
                               TCashView::Employees);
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
    grClientsCash =
        makeGrid(plClients, "grClientsCash", QStringLiteral("Касса по клиентам"), TCashView::Clients);
    grCards =
        makeGrid(plClients, "grCards", QStringLiteral("Расчеты кредитными карточками"), TCashView::Cards);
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
    itCheckAn = pmDop->addAction(QStringLiteral("Ануляция чека"));
    pmDop->addSeparator();
    itNullZReport = pmDop->addAction(QStringLiteral("Нулевой Z-отчет"));
    itCloseWorkDay = pmDop->addAction(QStringLiteral("Закрыть смену"));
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
    connect(btInsert, &QToolButton::clicked, this, &TCashOperationsFrm::insertRow);
    connect(btEdit, &QToolButton::clicked, this, &TCashOperationsFrm::editRow);
    connect(btDel, &QToolButton::clicked, this, &TCashOperationsFrm::deleteRow);
    connect(btPrint, &QToolButton::clicked, this,
            [this] { pmDop->popup(mapToGlobal(QPoint(btPrint->x(), 50))); });
    connect(btClose, &QToolButton::clicked, this, &QWidget::close);

    for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards}) {
        QTableWidget *g = grid(v);
        g->installEventFilter(this);
        connect(g, &QTableWidget::itemChanged, this, [this, v](QTableWidgetItem *item) {
            if (m_filling)
                return;
            const QString field = QLatin1String(columns(v)[item->column()].field);
            if (field == QLatin1String("FISCAL"))
                setCell(v, item->row(), field, item->checkState() == Qt::Checked ? 1 : 0);
            else
                setCell(v, item->row(), field, item->text());
        });
        connect(g, &QTableWidget::cellDoubleClicked, this,
                [this, v](int row, int column) { openPad(v, row, column); });
    }
}

QTableWidget *TCashOperationsFrm::grid(TCashView view) const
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

bool TCashOperationsFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusIn)
        for (TCashView v : {TCashView::Employees, TCashView::Clients, TCashView::Cards})
            if (o == grid(v))
                on_control = int(v);
    return TeForm::eventFilter(o, e);
}

void TCashOperationsFrm::showEmployees()
{
    plClients->hide();
    plEmployees->show();
    on_control = 1;
    btSotr->setChecked(true);
    btClients->setChecked(false);
    reload(TCashView::Employees);
    grEmployeesCash->setFocus();
}

void TCashOperationsFrm::showClients()
{
    plEmployees->hide();
    plClients->show();
    on_control = 2;
    btSotr->setChecked(false);
    btClients->setChecked(true);
    reload(TCashView::Clients);
    reload(TCashView::Cards);
    grClientsCash->setFocus();
}

void TCashOperationsFrm::reload(TCashView view)
{
    try {
        m_rows[int(view) - 1] = Rows(view, CurrentSession().WorkDayID);
    } catch (const EFIBError &e) {
        ShowDbError(e);
        m_rows[int(view) - 1].clear();
    }
    fill(view);
}

void TCashOperationsFrm::fill(TCashView view)
{
    m_filling = true;
    QTableWidget *g = grid(view);
    const QList<TCashRow> &rows = m_rows[int(view) - 1];
    const QList<TColumn> cols = columns(view);
    g->setRowCount(int(rows.size()));
    const auto partners = Partners(view), currencies = Currencies(), items = BudgetItems();
    for (int r = 0; r < rows.size(); ++r) {
        const TCashRow &row = rows[r];
        for (int c = 0; c < cols.size(); ++c) {
            const QString field = QLatin1String(cols[c].field);
            auto pick = [&](const QList<QPair<int, QString>> &list, int id, const QString &target) {
                auto *box = new QComboBox(g);
                box->addItem(QString(), 0);
                for (const auto &p : list)
                    box->addItem(p.second, p.first);
                box->setCurrentIndex(qMax(0, box->findData(id)));
                connect(box, &QComboBox::activated, this,
                        [this, view, r, box, target] { setCell(view, r, target, box->currentData()); });
                g->setCellWidget(r, c, box);
            };
            if (field == QLatin1String("NAME"))
                pick(partners, row.partnerId, QStringLiteral("PARTNER_ID"));
            else if (field == QLatin1String("CURRENCY_NAME"))
                pick(currencies, row.currencyId, QStringLiteral("CURRENCY_ID"));
            else if (field == QLatin1String("BUDGET_ITEM_NAME"))
                pick(items, row.budgetItemId, QStringLiteral("BUDGET_ITEM_ID"));
            else {
                auto *item = new QTableWidgetItem;
                if (field == QLatin1String("SUM_IN"))
                    item->setText(cashMoney(row.sumIn));
                else if (field == QLatin1String("SUM_OUT"))
                    item->setText(cashMoney(row.sumOut));
                else if (field == QLatin1String("NOTES"))
                    item->setText(row.notes);
                else if (field == QLatin1String("NUM"))
                    item->setText(row.num);
                else if (field == QLatin1String("FISCAL")) {
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                    item->setCheckState(row.fiscal == 1 ? Qt::Checked : Qt::Unchecked);
                }
                if (field.startsWith(QLatin1String("SUM")))
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                g->setItem(r, c, item);
            }
        }
    }
    g->resizeColumnsToContents();
    for (int c = 0; c < cols.size(); ++c)
        g->setColumnWidth(c, qMax(g->columnWidth(c), 110));
    m_filling = false;
}

bool TCashOperationsFrm::setCell(TCashView view, int row, const QString &column, const QVariant &value)
{
    QList<TCashRow> &rows = m_rows[int(view) - 1];
    if (row < 0 || row >= rows.size())
        return false;
    TCashRow &r = rows[row];
    const QString text = value.toString().trimmed();
    auto amount = [&](double &target) {
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = t.isEmpty() ? 0 : t.toDouble(&ok);
        if (!t.isEmpty() && (!ok || v < 0))
            return false;
        target = v;
        return true;
    };
    bool ok = true;
    if (column == QLatin1String("SUM_IN"))
        ok = amount(r.sumIn);
    else if (column == QLatin1String("SUM_OUT"))
        ok = amount(r.sumOut);
    else if (column == QLatin1String("NOTES"))
        r.notes = value.toString().left(250);
    else if (column == QLatin1String("NUM"))
        r.num = value.toString().left(50);
    else if (column == QLatin1String("FISCAL"))
        r.fiscal = value.toInt() == 1 ? 1 : 0;
    else if (column == QLatin1String("PARTNER_ID"))
        r.partnerId = value.toInt();
    else if (column == QLatin1String("CURRENCY_ID"))
        r.currencyId = value.toInt();
    else if (column == QLatin1String("BUDGET_ITEM_ID"))
        r.budgetItemId = value.toInt();
    else
        return false;
    if (!ok) {
        ShowError(QStringLiteral("Неверная сумма: ") + text);
        fill(view);
        return false;
    }
    try {
        Post(r, view);
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return false;
    }
    return true;
}

void TCashOperationsFrm::insertRow()
{
    QList<TCashRow> &rows = m_rows[on_control - 1];
    rows.append(NewRow());
    fill(current());
    QTableWidget *g = grid(current());
    g->setCurrentCell(int(rows.size()) - 1, 0);
    g->setFocus();
}

void TCashOperationsFrm::editRow()
{
    QTableWidget *g = grid(current());
    if (QTableWidgetItem *item = g->currentItem())
        g->editItem(item);
    g->setFocus();
}

void TCashOperationsFrm::deleteRow()
{
    QTableWidget *g = grid(current());
    const int r = g->currentRow();
    QList<TCashRow> &rows = m_rows[on_control - 1];
    if (r < 0 || r >= rows.size() || !AskYesNo(QStringLiteral("Удалить запись?")))
        return;
    try {
        if (rows[r].id > 0)
            Delete(rows[r].id);
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return;
    }
    rows.removeAt(r);
    fill(current());
}

void TCashOperationsFrm::openPad(TCashView view, int row, int column)
{
    const QString field = QLatin1String(columns(view)[column].field);
    QTableWidget *g = grid(view);
    QLineEdit editor;
    const QRect cell = g->visualRect(g->model()->index(row, column));
    const QRect screenCell(g->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    if (field.startsWith(QLatin1String("SUM"))) {
        Tdigits_fm *pad = digits_fm();
        pad->Tag = 1;
        pad->ParentControl = &editor;
        pad->Calc_ed->clear();
        pad->move(screenCell.left(), screenCell.top() + screenCell.height());
        if (pad->exec() == 1)
            setCell(view, row, field, editor.text());
    } else if (field == QLatin1String("NOTES") || field == QLatin1String("NUM")) {
        TKeyboard_fm *pad = Keyboard_fm();
        pad->ParentControl = &editor;
        pad->edText->clear();
        pad->move(screenCell.left(), screenCell.top() + screenCell.height());
        if (pad->exec() == 1)
            setCell(view, row, field, editor.text());
    } else {
        return;
    }
    fill(view);
}

void TCashOperationsFrm::preparePrintMenu(const QString &cashPrinter)
{
    itCheckCopy->setEnabled(!cashPrinter.isEmpty());
    itCheckAn->setEnabled(!cashPrinter.isEmpty());
    itNullZReport->setEnabled(cashPrinter == QLatin1String("Mariya301"));
}

void TCashOperationsFrm::itCashOrderClick()
{
    const TCashView view = current();
    const int r = grid(view)->currentRow();
    const QList<TCashRow> &rows = m_rows[on_control - 1];
    if (r < 0 || r >= rows.size())
        return;
    try {
        PrintCashOrder(rows[r], view);
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
    if (view != TCashView::Employees)
        reload(view); // the marks of a printed order
}

void TCashOperationsFrm::itCloseWorkDayClick()
{
    try {
        CloseWorkDay(CurrentSession().WorkDayID);
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return;
    }
    close();
    CashWindowHost().closeAdminPanel();
}
