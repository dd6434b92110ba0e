/*
 * Runs the modal window in which a cashier settles one check: it lays out the controls, turns
 * clicks, typed text and card reads into calls on `pay`, and redraws itself from the result.
 * Nearly every change takes the same path: a click handler stops the exit timer, `guarded()` runs
 * the operation and shows its error, and RefreshInfo() reloads the fields from `pay`. The header
 * dataset in `pay.ops` is shared with the rest of the program, so the window remembers its check's
 * id and moves the dataset back, or closes, before it shows anything. The constructor borrows the
 * card hooks and the destructor gives them back, while sizes, rights and currencies are set up on
 * show rather than on construction.
 */
#include "sales/CloseCheck.h"
#include "sales/SalesButton.h"
#include "sales/TablesMapState.h"

#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"
#include "uikit/eMenu.h"
#include "uikit/ePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// Width of the left sheet at scale 1. With kDesignHeight it is the base from which plLeftResize()
// derives both scale factors, so the controls of the left side have to fit into 400 by 600.
constexpr int kDesignLeft = 400;
constexpr int kDesignHeight = 600;

// The window shows the check as it is now after an action; while the connection is away its notice says so
// (the action's own message, if any, was shown already) and the window shows what it showed.
template <class W> void refreshAfterAction(W *w)
{
    // W needs nothing but a RefreshInfo() method. A lost connection is logged and swallowed here
    // because the fields still hold their last values; an error of another kind goes on to the
    // caller.
    try {
        w->RefreshInfo();
    } catch (const EAppError &e) {
        if (e.kind() != ErrorKind::ConnectionLost)
            throw;
        WriteDebug(QStringLiteral("the closing window is read again when the connection is back: ") +
                   e.message());
    }
}

// A change made from the window: an error is shown where the cashier acted, and the window shows the
// check as it is now in any case.
template <class W, class Fn> void guarded(W *w, Fn fn)
{
    // `fn` runs at once, before guarded() returns, so lambdas may capture `this` and locals
    // freely. The refresh stands outside the try block: it also runs after a failed operation,
    // which puts the stored value back in place of a rejected entry.
    try {
        fn();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    refreshAfterAction(w);
}

QPushButton *closingButton(const QString &caption, QWidget *parent, const char *name)
{
    return SalesButton(caption, parent, name, QSize(90, 44));
}

QLineEdit *edit(QWidget *parent, const char *name, bool readOnly = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumHeight(36);
    e->setReadOnly(readOnly);
    return e;
}

} // namespace

// The timer, the new-check callback and the cards object may each be absent and are tested before
// the window uses them here. The dataset has to stand on the check to be closed already, since its
// id is taken once, at construction, and stays the window's check from then on.
TCloseCheckFrm::TCloseCheckFrm(TCheckOperations &ops, QTimer *exitTimer, std::function<void()> newCheck,
                               QWidget *parent, TClientCards *cards)
    : TeForm(parent), pay(ops), m_exitTimer(exitTimer), m_cards(cards), m_newCheck(std::move(newCheck))
{
    setObjectName(QStringLiteral("CloseCheckFrm"));
    setWindowTitle(QStringLiteral("Закрытие счета"));
    m_checkId = ops.currentCheckId();
    // Called when the header dataset changes row or is reloaded. It returns at once while the
    // dataset still stands on the window's check, which also ends the chain when followItsCheck()
    // moves the dataset back and that move raises the signal again.
    const auto follow = [this] {
        if (pay.ops.currentCheckId() == m_checkId)
            return;
        // The reread is queued so that the dataset is not moved from inside its own signal. By the
        // time it runs, the window may be hidden or its check gone, hence the second test inside.
        // With `this` as context the call is dropped if the window is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isVisible() || !followItsCheck())
                    return;
                try {
                    RefreshInfo();
                } catch (const EAppError &e) {
                    WriteDebug(QStringLiteral("the closing window read again: ") + e.message());
                }
            },
            Qt::QueuedConnection);
    };
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::currentRowChanged, this, follow);
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::rowsReset, this, follow);
    setModal(true);
    Position = TPosition::poScreenCenter;
    iniFile = ProgramFile(QStringLiteral("config.ini"));
    resize(800, 600);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    auto *numCaption = new QLabel(QStringLiteral("счет №"), this);
    edNum = new QLabel(this);
    edNum->setObjectName(QStringLiteral("edNum"));
    QFont big = edNum->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    edNum->setFont(big);
    btPayment = closingButton(QStringLiteral("оплата"), this, "btPayment");
    btClose = closingButton(QStringLiteral("X"), this, "btClose");
    top->addWidget(numCaption);
    top->addWidget(edNum, 1);
    top->addWidget(btPayment);
    top->addWidget(btClose);
    root->addLayout(top);

    splLeft = new QSplitter(Qt::Horizontal, this);
    splLeft->setObjectName(QStringLiteral("splLeft"));
    root->addWidget(splLeft, 1);

    // Left: the check's details.
    plLeft = new TePanel(splLeft);
    plLeft->setObjectName(QStringLiteral("plLeft"));
    m_sheet = new QWidget(plLeft);
    m_sheet->setObjectName(QStringLiteral("plLeftSheet"));
    // The sheet starts at its design size and plLeftResize() scales it later. Controls below are
    // created with plLeft as parent, but adding them to the sheet's layout makes them children of
    // the sheet.
    m_sheet->setGeometry(0, 0, kDesignLeft, kDesignHeight);
    auto *l = new QGridLayout(m_sheet);
    l->setContentsMargins(2, 2, 2, 2);
    edEmployee = new QLabel(plLeft);
    edEmployee->setObjectName(QStringLiteral("edEmployee"));
    edEmployee->setFont(big);
    l->addWidget(edEmployee, 0, 0, 1, 3);
    l->addWidget(new QLabel(QStringLiteral("сумма заказа"), plLeft), 1, 0);
    edSum = new QLabel(plLeft);
    edSum->setObjectName(QStringLiteral("edSum"));
    edSum->setFont(big);
    l->addWidget(edSum, 1, 1, 1, 2);
    btCard = closingButton(QStringLiteral("карта №"), plLeft, "btCard");
    edClientCard = edit(plLeft, "edClientCard");
    l->addWidget(btCard, 2, 0);
    l->addWidget(edClientCard, 2, 1, 1, 2);
    btClient = closingButton(QStringLiteral("клиент"), plLeft, "btClient");
    edClientName = edit(plLeft, "edClientName", true);
    l->addWidget(btClient, 3, 0);
    l->addWidget(edClientName, 3, 1, 1, 2);
    btDiscount = closingButton(QStringLiteral("скидка"), plLeft, "btDiscount");
    edDiscount = edit(plLeft, "edDiscount");
    edSumDiscount = edit(plLeft, "edSumDiscount");
    edDiscount->setPlaceholderText(QStringLiteral("%"));
    edSumDiscount->setPlaceholderText(QStringLiteral("сумма"));
    l->addWidget(btDiscount, 4, 0);
    l->addWidget(edDiscount, 4, 1);
    l->addWidget(edSumDiscount, 4, 2);
    btTempKey = closingButton(QStringLiteral("ключ №"), plLeft, "btTempKey");
    edtempKey = edit(plLeft, "edtempKey", true);
    l->addWidget(btTempKey, 5, 0);
    l->addWidget(edtempKey, 5, 1, 1, 2);
    btTable = closingButton(QStringLiteral("стол номер"), plLeft, "btTable");
    edTable = edit(plLeft, "edTable");
    l->addWidget(btTable, 6, 0);
    l->addWidget(edTable, 6, 1, 1, 2);
    btPersCnt = closingButton(QStringLiteral("кол-во\r\nперсон"), plLeft, "btPersCnt");
    edPersCnt = edit(plLeft, "edPersCnt");
    l->addWidget(btPersCnt, 7, 0);
    l->addWidget(edPersCnt, 7, 1, 1, 2);
    btSetTime = closingButton(QStringLiteral("на время"), plLeft, "btSetTime");
    edHCnt = edit(plLeft, "edHCnt");
    edMCnt = edit(plLeft, "edMCnt");
    l->addWidget(btSetTime, 8, 0);
    l->addWidget(edHCnt, 8, 1);
    l->addWidget(edMCnt, 8, 2);
    btSplitCheck = closingButton(QStringLiteral("разделить"), plLeft, "btSplitCheck");
    btAddService = closingButton(QStringLiteral("обслуживание"), plLeft, "btAddService");
    btDropServ = closingButton(QStringLiteral("без обслуж."), plLeft, "btDropServ");
    l->addWidget(btSplitCheck, 9, 0);
    l->addWidget(btAddService, 9, 1);
    l->addWidget(btDropServ, 9, 2);
    l->setRowStretch(10, 1);

    // Right: the payments.
    plRight = new QWidget(splLeft);
    plRight->setObjectName(QStringLiteral("plRight"));
    auto *r = new QGridLayout(plRight);
    r->setContentsMargins(2, 2, 2, 2);
    r->addWidget(new QLabel(QStringLiteral("к оплате"), plRight), 0, 0);
    edPayment = edit(plRight, "edPayment");
    edPayment->setFont(big);
    edPayment->setAlignment(Qt::AlignRight);
    r->addWidget(edPayment, 0, 1);
    edCurrency = new QComboBox(plRight);
    edCurrency->setObjectName(QStringLiteral("edCurrency"));
    edCurrency->setMinimumHeight(36);
    r->addWidget(edCurrency, 0, 2);
    r->addWidget(new QLabel(QStringLiteral("сдача"), plRight), 1, 0);
    edDelivery = edit(plRight, "edDelivery", true);
    edDelivery->setFont(big);
    edDelivery->setAlignment(Qt::AlignRight);
    r->addWidget(edDelivery, 1, 1);
    brAddPayRec = closingButton(QStringLiteral("наличный"), plRight, "brAddPayRec");
    sButton1 = closingButton(QStringLiteral("безналичный"), plRight, "sButton1");
    sButton2 = closingButton(QStringLiteral("кредитка"), plRight, "sButton2");
    sButton3 = closingButton(QStringLiteral("депозит/\r\nкредит"), plRight, "sButton3");
    btDelPayRec = closingButton(QStringLiteral("отменить"), plRight, "btDelPayRec");
    auto *payRow = new QHBoxLayout;
    for (QPushButton *b : {brAddPayRec, sButton1, sButton2, sButton3, btDelPayRec})
        payRow->addWidget(b);
    r->addLayout(payRow, 2, 0, 1, 3);
    grCheckPayments = new TeDBGrid(plRight);
    grCheckPayments->setObjectName(QStringLiteral("grCheckPayments"));
    grCheckPayments->AddColumn(QStringLiteral("PAYMENT_NAME"), QStringLiteral("Тип оплаты"), 130);
    grCheckPayments->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 90);
    grCheckPayments->AddColumn(QStringLiteral("CURRENCY_NAME"), QStringLiteral("Валюта"), 70);
    grCheckPayments->AddColumn(QStringLiteral("EXCHANGE_RATE"), QStringLiteral("Курс"), 80);
    grCheckPayments->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("0.00");
    grCheckPayments->FieldProps(QStringLiteral("EXCHANGE_RATE")).DisplayFormat = QStringLiteral("0.0000");
    grCheckPayments->ReadOnly = true;
    grCheckPayments->RowHeight = 30;
    grCheckPayments->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grCheckPayments->iniFileName = QStringLiteral("-");
    grCheckPayments->SetDataSet(&ops.qrCheckPayments);
    grCheckPayments->Loaded();
    r->addWidget(grCheckPayments, 3, 0, 1, 3);
    r->setRowStretch(3, 1);
    cbFiscal = new QCheckBox(QStringLiteral("печатать фискальный чек"), plRight);
    cbFiscal->setObjectName(QStringLiteral("cbFiscal"));
    r->addWidget(cbFiscal, 4, 0, 1, 3);
    btPrevPrint = closingButton(QStringLiteral("печать предв.\r\nсчета"), plRight, "btPrevPrint");
    btPrintSch = closingButton(QStringLiteral("печать счета"), plRight, "btPrintSch");
    // The captions of these two buttons may take two lines, so they get more height than the 44
    // pixels of the others.
    btPrevPrint->setMinimumHeight(56);
    btPrintSch->setMinimumHeight(56);
    auto *billRow = new QHBoxLayout;
    billRow->addWidget(btPrevPrint);
    billRow->addWidget(btPrintSch);
    r->addLayout(billRow, 5, 0, 1, 3);
    splLeft->setStretchFactor(1, 1);

    // Bindings.
    pay.chooseGuest = [this](const QStringList &names) {
        // The list counts lines from 1 and gives 0 on cancel, while the caller gets an index from
        // 0: the first name gives 0, the third gives 2, and a cancel gives -1.
        const int line =
            ChooseFromList(names, 0, 0, 0, QColor(), &edClientName->font(), GetMessageText(1165));
        return line - 1; // 0: cancelled
    };
    connect(btClose, &QPushButton::clicked, this, [this] {
        stdClick();
        close();
    });
    connect(btPayment, &QPushButton::clicked, this, [this] { btPaymentClick(); });
    // The number goes to brAddPayRecClick() as the payment kind; 0 is no payment but asks for the
    // deletion of one.
    const std::pair<QPushButton *, int> kinds[] = {
        {brAddPayRec, 1}, {sButton1, 2}, {sButton2, 3}, {sButton3, 4}, {btDelPayRec, 0}};
    for (const auto &[button, kind] : kinds)
        connect(button, &QPushButton::clicked, this, [this, k = kind] { brAddPayRecClick(k); });
    // textChanged also fires for setText(), so amounts filled in by the program recalculate the
    // change just as typed ones do.
    connect(edPayment, &QLineEdit::textChanged, this, [this] { edPaymentChange(); });
    connect(edCurrency, &QComboBox::activated, this, [this](int index) { edCurrencyEndEdit(index + 1); });
    connect(btPrevPrint, &QPushButton::clicked, this, [this] { btPrevPrintClick(); });
    connect(btPrintSch, &QPushButton::clicked, this, [this] { btPrintSchClick(); });
    connect(btDiscount, &QPushButton::clicked, this, [this] { btDiscountClick(); });
    // editingFinished also comes when the field merely loses the focus. The isModified() test
    // keeps an untouched field from being written to the check; setText() clears that flag, so
    // values filled in by RefreshInfo() do not count as edits. The other edits below are tested
    // for the same reason.
    connect(edSumDiscount, &QLineEdit::editingFinished, this, [this] {
        if (edSumDiscount->isModified())
            edSumDiscountEndEdit();
    });
    connect(btPersCnt, &QPushButton::clicked, this, [this] { btPersCntClick(); });
    connect(btClient, &QPushButton::clicked, this, [this] { btClientClick(); });
    connect(btTable, &QPushButton::clicked, this, [this] { btTableClick(); });
    connect(edHCnt, &QLineEdit::editingFinished, this, [this] {
        if (edHCnt->isModified())
            edHCntEndEdit();
    });
    connect(btSetTime, &QPushButton::clicked, this, [this] { btSetTimeClick(); });
    connect(btAddService, &QPushButton::clicked, this, [this] { btAddServiceClick(); });
    connect(btDropServ, &QPushButton::clicked, this, [this] { btDropServClick(); });
    connect(btSplitCheck, &QPushButton::clicked, this, [this] { btSplitCheckClick(); });
    // `clicked` is used rather than `toggled` because RefreshInfo() sets the box by setChecked(),
    // which must not write the value back to the check.
    connect(cbFiscal, &QCheckBox::clicked, this, [this] { cbFiscalClick(); });
    connect(btCard, &QPushButton::clicked, this, [this] { btCardClick(); });
    connect(btTempKey, &QPushButton::clicked, this, [this] { btTempKeyClick(); });
    connect(edClientCard, &QLineEdit::editingFinished, this, [this] {
        if (edClientCard->isModified())
            guarded(this, [this] { pay.ClientByCard(edClientCard->text()); });
    });
    connect(edtempKey, &QLineEdit::editingFinished, this, [this] {
        if (edtempKey->isModified())
            btTempKeyClick();
    });
    // The filter is what makes the panels rescale and the edits open the number pad. A new edit
    // that should take pad input has to be added to this list and to keypad().
    plLeft->installEventFilter(this);
    plRight->installEventFilter(this);
    for (QLineEdit *e : {edClientCard, edDiscount, edSumDiscount, edtempKey, edTable, edPersCnt, edPayment})
        e->installEventFilter(this);
    edClientName->installEventFilter(this);
    edHCnt->installEventFilter(this);
    edMCnt->installEventFilter(this);
    // The order entry's card handling: a card of no client is offered as a hotel room while the window is
    // shown, and the window follows what a card changed.
    if (m_cards) {
        pay.cards = m_cards;
        // The whole set of hooks is saved, but only the three that concern this window are
        // replaced; showPhoto keeps working as before. The new ones capture `this`, so they must
        // not outlive the window.
        m_savedHooks = m_cards->hooks;
        m_cards->hooks.closingWindowVisible = [this] { return isVisible(); };
        m_cards->hooks.fetchReservation = [this](const QString &card) { return FetchReservation(card); };
        m_cards->hooks.refreshClosingWindow = [this] {
            if (isVisible())
                RefreshInfo();
        };
    }
    // A card read on a reader while the window is active goes where the order entry sends it: a client's
    // card to the check, any other card as a temporary key.
    RegisterCardWindow(this, [this](const QString &card) {
        guarded(this, [this, card] {
            if (!card.isEmpty())
                pay.cards->ProximityHandle(card);
        });
    });
    Loaded();
}

// Puts back the hooks as they were at construction, so a hook set by other code in the meantime is
// lost. If two such windows share one cards object, they have to be destroyed in the reverse order
// of their creation.
TCloseCheckFrm::~TCloseCheckFrm()
{
    if (m_cards)
        m_cards->hooks = m_savedHooks;
}

// Stops the pending automatic logout while the cashier is working. Nothing here restarts it; that
// is left to the two print handlers.
void TCloseCheckFrm::stdClick()
{
    if (m_exitTimer)
        m_exitTimer->stop();
}

void TCloseCheckFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    EnhFormShow();
}

// Runs on every show. The block under `started` fits the window and splitter once, while rights,
// currencies and the employee's name are read anew, as another employee may have logged on since
// the last show.
void TCloseCheckFrm::EnhFormShow()
{
    if (!started) {
        // The print buttons at the bottom stay on the screen under the title bar.
        const QSize scr = ClientAreaOnScreen(this);
        // The window is only ever made smaller here. On a screen 640 wide the factor becomes 0.8,
        // and the left side gets 320 of its 400 pixels unless a saved width exists.
        resize(std::min(width(), scr.width()), std::min(height(), scr.height()));
        const double factor = width() / 800.0;
        const TIniFile ini(iniFile);
        // -1 stands for no saved width. A saved 0 is a valid value and keeps the left side
        // collapsed.
        const int left = ini.readInteger(QStringLiteral("CloseCheck"), QStringLiteral("LeftPos"), -1);
        const int leftWidth = left >= 0 ? left : int(kDesignLeft * factor);
        // The layout has to be applied first, or the splitter would still have its old width in
        // the next statement. With a splitter of 792, a handle of 5 and a left side of 400, the
        // right side gets 387; max() keeps it from going negative when the saved left width is
        // larger than the window.
        layout()->activate();
        splLeft->setSizes({leftWidth, std::max(0, splLeft->width() - splLeft->handleWidth() - leftWidth)});
        const int fontSize = ini.readInteger(QStringLiteral("CheckEdit"), QStringLiteral("FontSize"), -1);
        if (fontSize > 0) {
            QFont f = font();
            f.setPointSize(fontSize);
            setFont(f);
        }
        splLeft->handle(1)->setEnabled(CanAdjustLayout);
        // Has to be set before the call below: until then plLeftResize() just stretches the sheet
        // over the panel and does no scaling.
        started = true;
        plLeftResize();
    }
    // No time edit has been touched yet, so the time button offers hours first.
    m_timeCtrl = nullptr;
    // The edits follow the logged-on employee's rights.
    const quint64 rights = CurrentSession().CurrentPermissions;
    const bool manual = Rights::Has(rights, Rights::ManualDiscount);
    edClientName->setReadOnly(true); // chosen from the list
    edDiscount->setReadOnly(!manual);
    edClientCard->setReadOnly(!manual);
    edSumDiscount->setReadOnly(manual);
    edtempKey->setReadOnly(!Rights::Has(rights, Rights::IssueKeys));
    // Fills pay.currencyNames, which the next lines copy to the box; the order matters because
    // edCurrencyEndEdit() passes back a line number of this same list. Clearing first keeps a
    // second show from doubling the entries.
    pay.BuildCurrencyList();
    edCurrency->clear();
    edCurrency->addItems(pay.currencyNames);
    // The button switches the left side on and off, which is of use only when one side has been
    // collapsed to zero width.
    btPayment->setVisible(splLeft->sizes().value(0) == 0 || splLeft->sizes().value(1) == 0);
    edEmployee->setText(CurrentSession().CurrentEmployeeName);
    edPayment->setFocus();
    RefreshInfo();
}

bool TCloseCheckFrm::followItsCheck()
{
    // True means that the fields may be filled. Without an id of its own (0 or less) the window
    // accepts whichever check is current; otherwise it stays put or moves the dataset back to its
    // check. LocateCheck() is reached only when the dataset stands elsewhere.
    if (m_checkId <= 0 || pay.ops.currentCheckId() == m_checkId || pay.ops.LocateCheck(m_checkId))
        return true;
    // The check can no longer be found, so the window goes away. The close is queued because this
    // may run within showEvent() or a click handler that has to finish first.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
    return false;
}

// Overwrites every field from the stored check, so text typed but not yet submitted is lost. It
// throws on database errors; callers that cannot let these through wrap it.
void TCloseCheckFrm::RefreshInfo()
{
    if (!followItsCheck())
        return;
    m_processed = true;
    const TCloseInfo i = pay.RefreshInfo();
    edNum->setText(i.num);
    edSum->setText(i.sum);
    edDiscount->setText(i.discount);
    edSumDiscount->setText(i.sumDiscount);
    cbFiscal->setChecked(i.fiscal);
    edtempKey->setText(i.tempKey);
    const auto table =
        i.tableId.isNull()
            ? std::nullopt
            : Db::SelectOne(QStringLiteral("select name from dict_tables where id=:id"), {{"id", i.tableId}});
    // The name is cleared both when the check has no table and when the id matches no row.
    edTable->setText(table ? table->value(QStringLiteral("name")).toString() : QString());
    // btTableClick() takes the field's text as typed input only when this flag is set, so the name
    // shown here must not look like an edit.
    edTable->setModified(false);
    edCurrency->setCurrentIndex(0);
    edPayment->setText(i.payment);
    edPersCnt->setText(i.persons);
    edClientName->setText(i.clientName);
    edClientCard->setText(i.clientCard);
    edClientCard->setModified(false);
    edHCnt->setText(i.hour);
    edMCnt->setText(i.minute);
    edHCnt->setModified(false);
    m_processed = false;
    // Called directly because textChanged stays silent when the amount to pay is the same as
    // before, and the change still has to be worked out again.
    edPaymentChange();
}

// Same effect as typing the amount: the text change leads to edPaymentChange().
void TCloseCheckFrm::setPayment(const QString &text)
{
    edPayment->setText(text);
}

void TCloseCheckFrm::edPaymentChange()
{
    // Runs for amounts set by a refresh too, so each RefreshInfo() that reaches its end stops the
    // exit timer. Start the timer after a refresh, not before it.
    stdClick();
    // Remains in view when pay.Change() gives no value for the text.
    edDelivery->setText(QStringLiteral("0"));
    if (const std::optional<double> change = pay.Change(edPayment->text())) {
        // Nothing typed beyond the rest: the change of the payment booked on the check stays in view.
        const std::optional<double> kept = KeptChange(pay.ops.currentCheckId());
        // Example: a payment was booked with 120 kept as change, and the field now gives a change
        // of 0. Then 120.00 is shown and TenderedAmount is set back to 120. Had the cashier typed
        // enough for a change of 30, the 30.00 would win over the kept amount.
        if (*change == 0 && kept)
            TenderedAmount = *kept;
        edDelivery->setText(QString::number(*change == 0 && kept ? *kept : *change, 'f', 2));
    }
}

// When the choice is not accepted, both amounts stay as they are. Otherwise setting the payment
// field also recalculates the change. The next RefreshInfo() puts the box back on its first line.
void TCloseCheckFrm::edCurrencyEndEdit(int line)
{
    QString sum, rest;
    if (!pay.ChooseCurrency(line, &sum, &rest))
        return;
    edSum->setText(sum);
    edPayment->setText(rest);
}

void TCloseCheckFrm::brAddPayRecClick(int kind)
{
    // A booked payment keeps the change the cashier saw while typing, with its check; a deleted one drops
    // it.
    const double tendered = TenderedAmount;
    // Both values are taken before the payment is booked: putting the capped amount in the field
    // runs edPaymentChange(), which can overwrite TenderedAmount, and the change has to be stored
    // under the check that was paid.
    const int checkId = pay.ops.currentCheckId();
    try {
        QString capped;
        const TCheckPayments::Result r =
            kind == 0 ? pay.DeletePayment() : pay.AddPayment(kind, edPayment->text(), &capped);
        // `capped` is filled when the amount to book differs from the typed one; the field then
        // shows that amount.
        if (!capped.isEmpty())
            edPayment->setText(capped);
        if (r == TCheckPayments::Result::Done) {
            // Stored before the reread and the refresh, so that edPaymentChange() finds it there.
            // Deleting a payment stores 0, and a result other than Done leaves the kept change
            // alone.
            KeepChange(checkId, kind != 0 ? tendered : 0);
            pay.ops.rereadAfterWrite(checkId, [this] { pay.ops.RefreshSchInfo(); });
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    refreshAfterAction(this);
}

void TCloseCheckFrm::btPrevPrintClick()
{
    try {
        // The logout countdown starts only after a bill was really printed and with an interval
        // set. The window closes in either case, also after an error has been shown.
        if (pay.PrintPrevSch() && Settings::LogoutInterval > 0 && m_exitTimer)
            m_exitTimer->start(Settings::LogoutInterval);
        pay.ops.RefreshSchInfo();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    close();
}

void TCloseCheckFrm::btPrintSchClick()
{
    bool printed = false;
    try {
        printed = pay.PrintClientSch();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Unlike the preliminary bill, a bill that was not printed keeps the window open, so the
    // cashier can correct the payment and try again.
    if (!printed) {
        refreshAfterAction(this);
        return;
    }
    // Automatic logout takes precedence: with an interval set, no new check is opened even if
    // AutoNewCheck is "Yes", since the employee is about to be logged off.
    if (Settings::LogoutInterval > 0) {
        if (m_exitTimer)
            m_exitTimer->start(Settings::LogoutInterval);
    } else if (Settings::AutoNewCheck == QLatin1String("Yes") && m_newCheck) {
        m_newCheck();
    }
    // Queued, so the window closes after this click handler has returned.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TCloseCheckFrm::btPaymentClick()
{
    // Read before the panel is switched, because the caption below depends on the state it had.
    const bool hide = plLeft->isVisible();
    plLeft->setVisible(!hide);
    btPayment->setText(GetMessageText(hide ? 1101 : 1125));
}

// The text of a card field the cashier changed (the change taken), else a card read in the card wait.
QString TCloseCheckFrm::cardTyped(QLineEdit *e)
{
    // Clearing the flag marks the text as taken; otherwise the editingFinished that follows when
    // the focus moves would submit the same card again.
    if (e->isModified()) {
        e->setModified(false);
        return e->text();
    }
    e->setFocus();
    // Without a reader hook the result is an empty string, which the callers pass on like any
    // other text.
    return pay.ops.hooks.readCard ? pay.ops.hooks.readCard() : QString();
}

void TCloseCheckFrm::btCardClick()
{
    stdClick();
    const QString card = cardTyped(edClientCard);
    guarded(this, [this, card] { pay.CardForCheck(card); });
}

void TCloseCheckFrm::btTempKeyClick()
{
    stdClick();
    const QString key = cardTyped(edtempKey);
    guarded(this, [this, key] { pay.TempKey(key); });
}

void TCloseCheckFrm::plLeftResize()
{
    btPayment->setVisible(plLeft->width() == 0 || plRight->width() == 0);
    // This covers resize events before the first show as well as a fixed layout: the sheet fills
    // the panel and its layout places the controls, with no change of scale.
    if (!CanAdjustLayout || !started) {
        m_sheet->setGeometry(plLeft->rect());
        return;
    }
    // The previous scaling is undone first; the controls then go back to their design size exactly, so
    // that rounding never adds up over many resizes.
    ScaleControlTree(plLeft, 1 / plLeft->ScaleX, 1 / plLeft->ScaleY);
    plLeft->ScaleX = plLeft->ScaleY = 1.0;
    m_sheet->setGeometry(0, 0, kDesignLeft, kDesignHeight);
    // Both factors are measured from the design size. A left side 500 wide gives x = 1.25, and a
    // height of 480 gives y = 0.8. The height comes from plRight, which stands beside plLeft in
    // the same splitter.
    const double x = plLeft->width() / double(kDesignLeft);
    const double y = plRight->height() / double(kDesignHeight);
    // A collapsed side gives a factor of 0. The scale then stays at 1.0, which also keeps the
    // division by ScaleX and ScaleY above valid at the next resize.
    if (x > 0 && y > 0) {
        ScaleControlTree(plLeft, x, y);
        plLeft->ScaleX = x;
        plLeft->ScaleY = y;
    }
    // The controls of the sheet take their places in its new size.
    m_sheet->layout()->invalidate();
    m_sheet->layout()->activate();
}

void TCloseCheckFrm::btDiscountClick()
{
    stdClick();
    // The percent is typed only with the manual discount right; without it the button says so.
    if (edDiscount->isReadOnly()) {
        MessageBoxes().show(MsgKind::Information, MissingRightText(Rights::Caption(Rights::ManualDiscount)),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    guarded(this, [this] { pay.SetDiscountPercent(edDiscount->text()); });
}

void TCloseCheckFrm::edSumDiscountEndEdit()
{
    guarded(this, [this] {
        QString shown;
        pay.SetDiscountAmount(edSumDiscount->text(), &shown);
        // Shows the text that SetDiscountAmount() gave back; if the refresh after it fails because
        // the connection is lost, this is what stays in the field.
        edSumDiscount->setText(shown);
    });
}

void TCloseCheckFrm::btClientClick()
{
    stdClick();
    guarded(this, [this] {
        // The list is handed over as a callback, so the query and the dialog run only if
        // ClientFromList() asks for them. It returns the chosen client's id, or 0 when nothing was
        // chosen.
        pay.ClientFromList([this] {
            const QList<DbRow> clients = Db::Select(QStringLiteral("select id, name from dict_partners where "
                                                                   "(attr_client=1) order by name"));
            QStringList names;
            for (const DbRow &c : clients)
                names << c.value(QStringLiteral("name")).toString();
            const int line =
                ChooseFromList(names, 0, 0, 0, QColor(), &edClientName->font(), btClient->text());
            return line >= 1 && line <= clients.size() ? clients[line - 1].value(QStringLiteral("id")).toInt()
                                                       : 0;
        });
    });
}

void TCloseCheckFrm::btPersCntClick()
{
    stdClick();
    guarded(this, [this] { pay.SetPersons(edPersCnt->text()); });
}

void TCloseCheckFrm::btTableClick()
{
    stdClick();
    guarded(this, [this] {
        int table = 0;
        // A typed name that is no table's opens the hall map with the tables whose name starts with it.
        const QString typed = edTable->isModified() ? edTable->text().trimmed() : QString();
        // An exact match of the name settles the table without the map. With nothing typed, or
        // with a name not found, `table` stays 0 and the map opens.
        if (!typed.isEmpty()) {
            const auto row =
                Db::SelectOne(QStringLiteral("select id from dict_tables where name=:n"), {{"n", typed}});
            table = row ? row->value(QStringLiteral("id")).toInt() : 0;
        }
        QString name;
        const QString condition = TablesMap::TableListCondition(Settings::NewCheckMode,
                                                                Settings::TableChoiceMode, !typed.isEmpty());
        if (table == 0 && !SalesService().chooseTable(0, condition, typed, table, name))
            table = 0;
        // Also reached with 0 when the map was closed without a choice.
        pay.SetTable(table);
    });
}

void TCloseCheckFrm::btSetTimeClick()
{
    const bool minutes = m_timeCtrl == edMCnt;
    QStringList items;
    for (int v = 0; v < (minutes ? 60 : 24); v += minutes ? 5 : 1)
        items << QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    const int line = ChooseFromList(items, 0, 0, 0, QColor(), nullptr, btSetTime->text());
    if (line < 1 || line > items.size())
        return;
    if (minutes) {
        // The minutes alone are written with the next change of the hour.
        edMCnt->setText(items[line - 1]);
        return;
    }
    edHCnt->setText(items[line - 1]);
    // Called directly because setText() raises no editingFinished. It writes hour and minutes
    // together, including minutes picked earlier.
    edHCntEndEdit();
}

void TCloseCheckFrm::edHCntEndEdit()
{
    guarded(this, [this] { pay.SetOpenTime(edHCnt->text(), edMCnt->text()); });
}

void TCloseCheckFrm::btAddServiceClick()
{
    stdClick();
    guarded(this, [this] { pay.AddService(); });
}

void TCloseCheckFrm::btDropServClick()
{
    stdClick();
    guarded(this, [this] { pay.DropService(); });
}

void TCloseCheckFrm::btSplitCheckClick()
{
    stdClick();
    guarded(this, [this] { pay.SplitCheck(); });
}

void TCloseCheckFrm::cbFiscalClick()
{
    stdClick();
    if (m_processed)
        return;
    guarded(this, [this] { pay.SetFiscal(cbFiscal->isChecked()); });
}

void TCloseCheckFrm::edClientNameDblClick()
{
    stdClick();
    // An empty text means there is nothing to tell, and no message appears.
    const QString text = pay.ClientBalanceText();
    if (!text.isEmpty())
        MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Ok, QMessageBox::Ok);
}

// Called through the fetchReservation hook while a card is being handled. An error is shown here
// and reported as false, so the caller goes on as with a card that was not taken.
bool TCloseCheckFrm::FetchReservation(const QString &card)
{
    bool ok = false;
    try {
        ok = pay.FetchReservation(card);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    RefreshInfo();
    return ok;
}

// Opens the number pad on the edit and then starts the action that belongs to it, as if its button
// had been pressed. For a read-only edit it only stops the exit timer.
void TCloseCheckFrm::keypad(QLineEdit *e)
{
    stdClick();
    if (e->isReadOnly())
        return;
    // Clears a lone zero so that a new number starts from an empty field: 5 instead of 05.
    if (e->text() == QLatin1String("0"))
        e->clear();
    Tdigits_fm *pad = digits_fm();
    pad->ParentControl = e;
    pad->Tag = 1;
    pad->InitCoord();
    // A result of 1 is the confirmed entry. The payment field needs no action, since its
    // textChanged has already updated the change.
    if (pad->exec() != 1 || e == edPayment)
        return;
    // The card, key and table handlers read the field only if it is marked as edited, and text put
    // in by the program does not carry that mark.
    e->setModified(true);
    if (e == edClientCard)
        guarded(this, [this] { pay.ClientByCard(edClientCard->text()); });
    else if (e == edtempKey)
        btTempKeyClick();
    else if (e == edTable)
        btTableClick();
    else if (e == edPersCnt)
        btPersCntClick();
    else if (e == edDiscount)
        btDiscountClick();
    else if (e == edSumDiscount)
        edSumDiscountEndEdit();
}

bool TCloseCheckFrm::eventFilter(QObject *o, QEvent *e)
{
    // Watching both sides catches a moved splitter as well as a resized window. The event is
    // passed on, as the panels still have to lay themselves out.
    if (e->type() == QEvent::Resize && (o == plLeft || o == plRight)) {
        plLeftResize();
        return false;
    }
    if (e->type() == QEvent::MouseButtonDblClick && o == edClientName) {
        edClientNameDblClick();
        return true;
    }
    // The time edits take no pad: the time button opens their pick lists.
    if (e->type() == QEvent::MouseButtonRelease && (o == edHCnt || o == edMCnt)) {
        // Only remembers which edit was touched; btSetTimeClick() reads it to choose between hours
        // and minutes.
        m_timeCtrl = static_cast<QLineEdit *>(o);
        return false;
    }
    if (e->type() == QEvent::MouseButtonRelease && o == edClientName)
        stdClick();
    // The release is consumed even if the edit is read-only and no pad opened.
    if (e->type() == QEvent::MouseButtonRelease && o != edClientName)
        if (auto *le = qobject_cast<QLineEdit *>(o)) {
            keypad(le);
            return true;
        }
    return TeForm::eventFilter(o, e);
}

void TCloseCheckFrm::closeEvent(QCloseEvent *e)
{
    // Saved under the key that EnhFormShow() reads at the first show of the next window. With a
    // fixed layout the stored width is left untouched.
    if (CanAdjustLayout) {
        TIniFile ini(iniFile);
        ini.writeInteger(QStringLiteral("CloseCheck"), QStringLiteral("LeftPos"), plLeft->width());
        ini.save();
    }
    TeForm::closeEvent(e);
}
