/*
 * Shows the checks selected by a query in a grid and lets the user accept one with the button or
 * Enter, or close the window without a choice. The constructor builds the query and the grid but
 * does not open the list. The show event fits the window to the screen and then opens the list, so
 * a condition has to be in place before the window is shown. Accepting only ends the dialog; the
 * choice itself stays in the dataset as its current row.
 */
#include "sales/ChoiceCheck.h"

#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TChoiceCheckFrm *ChoiceCheckFrm = nullptr;

TChoiceCheckFrm::TChoiceCheckFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("ChoiceCheckFrm"));
    setWindowTitle(QStringLiteral("Выбор счета"));
    resize(460, 463);
    // Left joins keep a check that has no table, employee or client. sum_payment adds each payment
    // times its own exchange rate, so 10 at a rate of 2.5 counts as 25, and a check without
    // payments gives 0, not null.
    qrJrnHdChecks.setSelectSQL(QStringLiteral(
        "select hd.id, hd.open_time, hd.work_day_id, hd.employee_id, hd.summa, hd.sum_origin, hd.client_id, "
        "hd.discount, hd.table_id, hd.print_time, hd.print_cnt, hd.cash_print_cnt, hd.cash_print_time, "
        "hd.prev_print_cnt, hd.prev_print_time, hd.type_price_id, hd.notes, hd.fiscal, hd.num, hd.card_key, "
        "hd.auto_discount, hd.closed, hd.temp_key, hd.no_discount, hd.persons, hd.sum_discount, "
        "hd.wallet_id, "
        "hd.ws_id, t.name as table_name, e.name as employee_name, c.name as client_name, "
        "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p where p.doc_id=hd.id) "
        "as sum_payment from jrn_hd_checks hd left join dict_tables t on t.id=hd.table_id "
        "left join dict_partners e on e.id=hd.employee_id left join dict_partners c on c.id=hd.client_id "
        "order by hd.num"));
    qrJrnHdChecks.Conditions.Add(QStringLiteral("filter"), QString());

    auto *lay = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    btOk = new QToolButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btClose = new QToolButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    for (QToolButton *b : {btOk, btClose}) {
        b->setIconSize(QSize(32, 32));
        b->setMinimumSize(56, 48);
        bar->addWidget(b);
    }
    bar->addStretch();
    lay->addLayout(bar);
    grJrnHdChecks = new TeDBGrid(this);
    grJrnHdChecks->setObjectName(QStringLiteral("grJrnHdChecks"));
    grJrnHdChecks->AddColumn(QStringLiteral("NUM"), QStringLiteral("Номер чека"), 130);
    grJrnHdChecks->AddColumn(QStringLiteral("TABLE_NAME"), QStringLiteral("Стол"), 80);
    grJrnHdChecks->AddColumn(QStringLiteral("EMPLOYEE_NAME"), QStringLiteral("Сотрудник"), 180);
    grJrnHdChecks->ReadOnly = true;
    grJrnHdChecks->RowHeight = 30;
    grJrnHdChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnHdChecks->iniFileName = QStringLiteral("-");
    grJrnHdChecks->SetDataSet(&qrJrnHdChecks);
    grJrnHdChecks->Loaded();
    // Key presses go to the focused grid and not to the form, so the form has to watch the grid to
    // react to Enter.
    grJrnHdChecks->installEventFilter(this);
    lay->addWidget(grJrnHdChecks, 1);
    connect(btOk, &QToolButton::clicked, this, [this] { btOkClick(); });
    connect(btClose, &QToolButton::clicked, this, [this] { btCloseClick(); });
}

void TChoiceCheckFrm::FormShow(const QSize &screen)
{
    // The size is only ever reduced: 460 by 463 stays as it is on a 1024 by 768 screen and becomes
    // 320 by 240 on a screen of that size.
    resize(std::min(width(), screen.width()), std::min(height(), screen.height()));
    // A list that is already open is not read again, so a changed condition takes effect only
    // after the dataset has been closed.
    if (!qrJrnHdChecks.Active())
        qrJrnHdChecks.Open();
}

void TChoiceCheckFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    // With no screen known at all, the window's own size is passed on, which leaves it unchanged.
    const QScreen *s = screen() ? screen() : QApplication::primaryScreen();
    FormShow(s ? s->availableSize() : size());
}

bool TChoiceCheckFrm::eventFilter(QObject *o, QEvent *e)
{
    if (o == grJrnHdChecks && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btOkClick();
            // Returning true stops the key here, so the grid does not act on the same Enter after
            // the dialog has been accepted.
            return true;
        }
    }
    return TeForm::eventFilter(o, e);
}
