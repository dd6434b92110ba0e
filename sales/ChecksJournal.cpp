/*
 * Shows the checks journal window: a filter bar, the check list with a panel for the current check
 * and its payments, and the check's rows with a panel for the current row. Clicks and finished
 * edits go to the shared journal object or its ops and pay parts, which hold the data sets that
 * the grids display. Row changes in those sets come back as signals, and ShowCheckInfo and
 * ShowRowInfo refill the panels with journal.processed switched on, so that filling a control is
 * not taken for user input. ShowChecksJournal creates the window, hands over the hooks, runs
 * FormShow and only then exec.
 */
#include "sales/ChecksJournal.h"
#include "sales/SalesButton.h"

#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "sales/ClientCards.h"
#include "sales/SplitCheck.h"
#include "sales/TablesMapState.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"
#include "uikit/eMenu.h"
#include "uikit/keyb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// Widths up to 40 mark the small buttons: 36 becomes a fixed 44 x 32 and 40 becomes 48 x 32, while
// the default 72 keeps the 72 x 40 asked of SalesButton.
QPushButton *journalButton(const QString &caption, QWidget *parent, const char *name, int w = 72)
{
    auto *b = SalesButton(caption, parent, name, QSize(w, 40));
    // The small buttons beside a field keep their size.
    if (w <= 40)
        b->setFixedSize(w + 8, 32);
    return b;
}

// The check's and the row's panels scroll when the screen is too low for them (the window needs about 800
// pixels without): the window keeps its bottom row on a small screen.
QWidget *journalScroll(QWidget *panel, QWidget *parent)
{
    // The caller must put the returned widget into its layout, not the panel it passed in. At a
    // free height of 800 or more, or with no screen known, that is the panel itself; at 799 it is
    // a scroll area that has taken ownership of the panel.
    const QScreen *s = QGuiApplication::primaryScreen();
    if (!s || s->availableGeometry().height() >= 800)
        return panel;
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the panel follow the width and height of the area; without it the panel would keep its
    // own size and leave the rest of the area empty.
    area->setWidgetResizable(true);
    area->setWidget(panel);
    return area;
}

QLineEdit *journalField(QWidget *parent, const char *name, bool readOnly)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    return e;
}

QCheckBox *journalCheck(const QString &caption, QWidget *parent, const char *name)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Copies one row of the data set into a map with lower-case column names, the spelling in which
// the display code here looks values up. The row is given by number because painting needs rows
// other than the current one.
DbRow journalRowAt(const TeFibDataSet &ds, int row)
{
    DbRow r;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        r.insert(cols[i].name.toLower(), ds.valueAt(row, i));
    return r;
}

// Two decimals with a point whatever the locale: 12.5 gives "12.50". A null or non-numeric value
// converts to 0 and shows as "0.00".
QString journalMoney(const QVariant &v)
{
    return QString::number(v.toDouble(), 'f', 2);
}

} // namespace

// Builds the controls, then the callbacks, then the connections. The currency list, the base
// condition and the rights are left to FormShow, which has to run before the window is used.
TChecksJournalFrm::TChecksJournalFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("ChecksJournalFrm"));
    setWindowTitle(QStringLiteral("Реестр чеков"));
    // The window deletes itself when closed, so it must be created with new, and its pointer is
    // not to be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    Position = TPosition::poScreenCenter;
    resize(1024, 768);
    TCheckOperations &ops = journal.ops;

    auto *root = new QVBoxLayout(this);
    // The filter bar.
    auto *filters = new QHBoxLayout;
    // Builds one filter: a caption, a field and its two small buttons, returned through the
    // reference parameters. The field starts read-only because its text only names the record
    // whose id setKey stores beside it, and typing would part the two.
    auto filterField = [&](const QString &caption, const char *name, const char *choose, const char *clear,
                           QLineEdit *&ed, QPushButton *&btChoose, QPushButton *&btClear) {
        filters->addWidget(new QLabel(caption, this));
        ed = journalField(this, name, true);
        ed->setMinimumWidth(60);
        btChoose = journalButton(QStringLiteral("..."), this, choose, 36);
        btClear = journalButton(QStringLiteral("x"), this, clear, 36);
        filters->addWidget(ed, 1);
        filters->addWidget(btChoose);
        filters->addWidget(btClear);
    };
    filterField(QStringLiteral("сотрудник"), "edEmployee", "btEmployee", "btEmployeeClear", edEmployee,
                btEmployee, btEmployeeClear);
    filterField(QStringLiteral("клиент"), "edClient", "btClient", "btClientClear", edClient, btClient,
                btClientClear);
    filterField(QStringLiteral("стол"), "edTable", "btTable", "btTableClear", edTable, btTable, btTableClear);
    edTable->setReadOnly(false); // a name typed here limits the hall map to the tables it begins
    edTempKey = journalField(this, "edTempKey", false);
    edTempKey->setMinimumWidth(60);
    btApplyKey = journalButton(QStringLiteral("OK"), this, "btApplyKey", 40);
    btKeyClear = journalButton(QStringLiteral("x"), this, "btKeyClear", 36);
    cbAll = journalCheck(QStringLiteral("все счета"), this, "cbAll");
    cbOpenOnly = journalCheck(QStringLiteral("незакрытые"), this, "cbOpenOnly");
    root->addLayout(filters);
    // The key and the two list switches on a second line, with the close button.
    btClose = journalButton(QStringLiteral("закрыть"), this, "btClose");
    auto *keys = new QHBoxLayout;
    keys->addWidget(new QLabel(QStringLiteral("ключ"), this));
    keys->addWidget(edTempKey, 1);
    keys->addWidget(btApplyKey);
    keys->addWidget(btKeyClear);
    keys->addSpacing(20);
    keys->addWidget(cbAll);
    keys->addWidget(cbOpenOnly);
    keys->addStretch(2);
    keys->addWidget(btClose);
    root->addLayout(keys);

    // The buttons.
    auto *buttons = new QHBoxLayout;
    btClientSch = journalButton(QStringLiteral("клиентский"), this, "btClientSch");
    btPrevSch = journalButton(QStringLiteral("предв.чек"), this, "btPrevSch");
    btOrders = journalButton(QStringLiteral("рабочий"), this, "btOrders");
    btPrintRet = journalButton(QStringLiteral("отказ"), this, "btPrintRet");
    btSetCost = journalButton(QStringLiteral("по себест."), this, "btSetCost");
    btUpdServ = journalButton(QStringLiteral("обслужи-\r\nвание"), this, "btUpdServ");
    btDropServ = journalButton(QStringLiteral("−"), this, "btDropServ", 40);
    btCard = journalButton(QStringLiteral("карта"), this, "btCard");
    btRetDeposit = journalButton(QStringLiteral("расчет"), this, "btRetDeposit");
    for (QPushButton *b : {btClientSch, btPrevSch, btOrders, btPrintRet, btSetCost, btUpdServ, btDropServ,
                           btCard, btRetDeposit})
        buttons->addWidget(b);
    buttons->addStretch();
    root->addLayout(buttons);

    // The header list and the check panel.
    auto *middle = new QHBoxLayout;
    grJrnHdChecks = new TeDBGrid(this);
    grJrnHdChecks->setObjectName(QStringLiteral("grJrnHdChecks"));
    // The click handler of this grid addresses columns by position: 1 is the check number used for
    // marking and 2 is the client cell. Inserting or moving a column here means changing those
    // indexes too.
    grJrnHdChecks->AddColumn(QStringLiteral("EMPLOYEE_NAME"), QStringLiteral("Сотрудник"), 150);
    grJrnHdChecks->AddColumn(QStringLiteral("NUM"), QStringLiteral("№ счета"), 110);
    grJrnHdChecks->AddColumn(QStringLiteral("CLIENT_NAME"), QStringLiteral("Клиент"), 150);
    grJrnHdChecks->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 80);
    grJrnHdChecks->AddColumn(QStringLiteral("SUM_PAYMENT"), QStringLiteral("Сумма|оплаты"), 80);
    grJrnHdChecks->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("#######0.00");
    grJrnHdChecks->FieldProps(QStringLiteral("SUM_PAYMENT")).DisplayFormat = QStringLiteral("######0.00");
    grJrnHdChecks->ReadOnly = true;
    grJrnHdChecks->RowHeight = 28;
    grJrnHdChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnHdChecks->iniFileName = QStringLiteral("-");
    // The grid asks for a colour cell by cell while painting, so the row comes from PaintingRow
    // and not from the current row. An invalid colour means no opinion and leaves the grid's own
    // font colour.
    grJrnHdChecks->OnGetCellColor = [this](TeDBGrid *g, const QString &, QColor &font, QFont &) {
        const QColor c =
            TChecksJournal::HeaderColor(journalRowAt(journal.ops.qrJrnHdChecks, g->PaintingRow()));
        if (c.isValid())
            font = c;
    };
    grJrnHdChecks->SetDataSet(&ops.qrJrnHdChecks);
    grJrnHdChecks->Loaded();
    middle->addWidget(grJrnHdChecks, 3);

    pcCheck = new QTabWidget(this);
    pcCheck->setObjectName(QStringLiteral("pcCheck"));
    auto *info = new QWidget(pcCheck);
    auto *form = new QFormLayout(info);
    edHdPrintTime = journalField(info, "edHdPrintTime", true);
    edPersCnt = journalField(info, "edPersCnt", false);
    edSumCredit = journalField(info, "edSumCredit", true);
    edDiscount = journalField(info, "edDiscount", false);
    edHdTable = journalField(info, "edHdTable", true);
    edPrim = journalField(info, "edPrim", false);
    cbOpl = journalCheck(QStringLiteral("оплачен"), info, "cbOpl");
    cbNoSales = journalCheck(QStringLiteral("без скидки"), info, "cbNoSales");
    cbFiscal = journalCheck(QStringLiteral("на кассу"), info, "cbFiscal");
    btChSale = journalButton(QStringLiteral("..."), info, "btChSale", 36);
    btChPersCnt = journalButton(QStringLiteral("..."), info, "btChPersCnt", 36);
    btChHdPrim = journalButton(QStringLiteral("..."), info, "btChHdPrim", 36);
    // The row layout is created without a parent; form->addRow takes it over, so each result has
    // to be handed to a layout.
    auto withButton = [info](QLineEdit *ed, QPushButton *b) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(ed, 1);
        row->addWidget(b);
        return row;
    };
    form->addRow(QStringLiteral("время печати"), edHdPrintTime);
    form->addRow(QStringLiteral("кол-во персон"), withButton(edPersCnt, btChPersCnt));
    form->addRow(QStringLiteral("сумма кредита"), edSumCredit);
    form->addRow(QStringLiteral("скидка"), withButton(edDiscount, btChSale));
    form->addRow(QStringLiteral("стол"), edHdTable);
    form->addRow(QStringLiteral("примечания"), withButton(edPrim, btChHdPrim));
    auto *flags = new QHBoxLayout;
    flags->addWidget(cbOpl);
    flags->addWidget(cbNoSales);
    flags->addWidget(cbFiscal);
    form->addRow(flags);
    pcCheck->addTab(info, QStringLiteral("Информация"));
    auto *payPage = new QWidget(pcCheck);
    auto *payLayout = new QVBoxLayout(payPage);
    grCheckPayments = new TeDBGrid(payPage);
    grCheckPayments->setObjectName(QStringLiteral("grCheckPayments"));
    grCheckPayments->AddColumn(QStringLiteral("PAYMENT_NAME"), QStringLiteral("Тип оплаты"), 110);
    grCheckPayments->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 70);
    grCheckPayments->AddColumn(QStringLiteral("CURRENCY_NAME"), QStringLiteral("Валюта"), 60);
    grCheckPayments->AddColumn(QStringLiteral("EXCHANGE_RATE"), QStringLiteral("Курс"), 60);
    grCheckPayments->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("######0.00");
    grCheckPayments->FieldProps(QStringLiteral("EXCHANGE_RATE")).DisplayFormat =
        QStringLiteral("######0.0###");
    grCheckPayments->ReadOnly = true;
    grCheckPayments->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grCheckPayments->iniFileName = QStringLiteral("-");
    grCheckPayments->SetDataSet(&ops.qrCheckPayments);
    grCheckPayments->Loaded();
    payLayout->addWidget(grCheckPayments, 1);
    auto *payForm = new QGridLayout;
    edPayment = journalField(payPage, "edPayment", false);
    edCurrency = new QComboBox(payPage);
    edCurrency->setObjectName(QStringLiteral("edCurrency"));
    edCurrency->setMinimumHeight(32);
    edDelivery = journalField(payPage, "edDelivery", true);
    edOrg = journalField(payPage, "edOrg", true);
    // A button in spite of its prefix: it starts the choice of a payer, and edOrg beside it shows
    // the resulting name.
    edChTypeOpl = journalButton(QStringLiteral("..."), payPage, "edChTypeOpl", 36);
    payForm->addWidget(new QLabel(QStringLiteral("к оплате"), payPage), 0, 0);
    payForm->addWidget(edPayment, 0, 1);
    payForm->addWidget(edCurrency, 0, 2, 1, 2);
    payForm->addWidget(new QLabel(QStringLiteral("сдача"), payPage), 1, 0);
    payForm->addWidget(edDelivery, 1, 1);
    payForm->addWidget(new QLabel(QStringLiteral("плательщик"), payPage), 2, 0);
    payForm->addWidget(edOrg, 2, 1, 1, 2);
    payForm->addWidget(edChTypeOpl, 2, 3);
    payLayout->addLayout(payForm);
    brAddPayRec = journalButton(QStringLiteral("наличный"), payPage, "brAddPayRec", 70);
    sButton1 = journalButton(QStringLiteral("безнал"), payPage, "sButton1", 70);
    sButton2 = journalButton(QStringLiteral("кредитка"), payPage, "sButton2", 70);
    sButton3 = journalButton(QStringLiteral("депозит\nкредит"), payPage, "sButton3", 70);
    btDelPayRec = journalButton(QStringLiteral("отменить"), payPage, "btDelPayRec", 70);
    auto *payButtons = new QGridLayout;
    payButtons->addWidget(brAddPayRec, 0, 0);
    payButtons->addWidget(sButton1, 0, 1);
    payButtons->addWidget(sButton2, 0, 2);
    payButtons->addWidget(sButton3, 1, 0);
    payButtons->addWidget(btDelPayRec, 1, 2);
    payLayout->addLayout(payButtons);
    pcCheck->addTab(payPage, QStringLiteral("Оплаты"));
    middle->addWidget(journalScroll(pcCheck, this), 2);
    root->addLayout(middle, 3);

    // The rows list and the row panel.
    auto *bottom = new QHBoxLayout;
    grJrnRcChecks = new TeDBGrid(this);
    grJrnRcChecks->setObjectName(QStringLiteral("grJrnRcChecks"));
    grJrnRcChecks->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование товара"), 220);
    grJrnRcChecks->AddColumn(QStringLiteral("UNIT_NAME"), QStringLiteral("Ед|изм."), 50);
    grJrnRcChecks->AddColumn(QStringLiteral("CNT"), QStringLiteral("Кол-во"), 70);
    grJrnRcChecks->AddColumn(QStringLiteral("PRICE"), QStringLiteral("Цена"), 70);
    grJrnRcChecks->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 80);
    grJrnRcChecks->FieldProps(QStringLiteral("CNT")).DisplayFormat = QStringLiteral("######0.0###");
    grJrnRcChecks->FieldProps(QStringLiteral("PRICE")).DisplayFormat = QStringLiteral("######0.00");
    grJrnRcChecks->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("#######0.00");
    grJrnRcChecks->ReadOnly = true;
    grJrnRcChecks->RowHeight = 28;
    grJrnRcChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnRcChecks->iniFileName = QStringLiteral("-");
    grJrnRcChecks->OnGetCellColor = [this](TeDBGrid *g, const QString &, QColor &font, QFont &style) {
        bool struck = false;
        const QColor c =
            TChecksJournal::RowColor(journalRowAt(journal.ops.qrJrnRcChecks, g->PaintingRow()), struck);
        if (c.isValid())
            font = c;
        // Set for every cell in both directions, so the strike-out follows the row being painted
        // and never depends on what the font held before.
        style.setStrikeOut(struck);
    };
    grJrnRcChecks->SetDataSet(&ops.qrJrnRcChecks);
    grJrnRcChecks->Loaded();
    bottom->addWidget(grJrnRcChecks, 3);
    auto *rowPanel = new QWidget(this);
    auto *rowForm = new QFormLayout(rowPanel);
    edRcPrintTime = journalField(rowPanel, "edRcPrintTime", true);
    edTimeStart = journalField(rowPanel, "edTimeStart", true);
    edTimeStop = journalField(rowPanel, "edTimeStop", true);
    cbNoPrinted = journalCheck(QStringLiteral("к печати"), rowPanel, "cbNoPrinted");
    cbReject = journalCheck(QStringLiteral("отказ"), rowPanel, "cbReject");
    edRejectType = journalField(rowPanel, "edRejectType", true);
    btChBrakReason = journalButton(QStringLiteral("..."), rowPanel, "btChBrakReason", 36);
    btRejectTypeClear = journalButton(QStringLiteral("x"), rowPanel, "btRejectTypeClear", 36);
    edRcPrim = journalField(rowPanel, "edRcPrim", false);
    btCheckSplit = journalButton(QStringLiteral("разделить"), rowPanel, "btCheckSplit");
    rowForm->addRow(QStringLiteral("время печати"), edRcPrintTime);
    rowForm->addRow(QStringLiteral("время начала"), edTimeStart);
    rowForm->addRow(QStringLiteral("время окончания"), edTimeStop);
    rowForm->addRow(cbNoPrinted);
    rowForm->addRow(cbReject);
    auto *reason = new QHBoxLayout;
    reason->addWidget(edRejectType, 1);
    reason->addWidget(btChBrakReason);
    reason->addWidget(btRejectTypeClear);
    rowForm->addRow(QStringLiteral("причина отказа"), reason);
    btChPrim = journalButton(QStringLiteral("..."), rowPanel, "btChPrim", 36);
    auto *rowNote = new QHBoxLayout;
    rowNote->addWidget(edRcPrim, 1);
    rowNote->addWidget(btChPrim);
    rowForm->addRow(QStringLiteral("примечания"), rowNote);
    rowForm->addRow(btCheckSplit);
    bottom->addWidget(journalScroll(rowPanel, this), 2);
    root->addLayout(bottom, 2);

    choose = [this](const QString &caption, const QList<QPair<int, QString>> &items) {
        QStringList texts;
        for (const auto &i : items)
            texts << i.second;
        const int line = ChooseFromList(texts, 0, 0, 0, QColor(), nullptr, caption);
        return line >= 1 && line <= items.size() ? items[line - 1].first : 0;
    };
    // Opens the digit pad or the keyboard below the field and returns true only when it ends with
    // 1. The field's rectangle is converted to screen coordinates first, because the pad is a
    // window of its own and is placed within the screen's free area.
    padInput = [this](QLineEdit *ed, bool numeric) {
        const QRect under(ed->mapToGlobal(QPoint(0, 0)), ed->size());
        if (numeric) {
            Tdigits_fm *pad = digits_fm();
            pad->Tag = 1;
            pad->ParentControl = ed;
            pad->move(PlaceUnderControl(under, WindowFrameSize(pad), screen()->availableGeometry()));
            return pad->exec() == 1;
        }
        TKeyboard_fm *kb = Keyboard_fm();
        kb->ParentControl = ed;
        kb->move(PlaceUnderControl(under, WindowFrameSize(kb), screen()->availableGeometry()));
        return kb->exec() == 1;
    };
    // Gives the payment code a way to ask the user without knowing this window. The list holds the
    // partners flagged attr_org=1, and 0 comes back when nothing is chosen.
    journal.pay.choosePayer = [this] {
        return chooseFrom(
            QStringLiteral("Плательщик"),
            QStringLiteral("select id, name from dict_partners where attr_org=1 order by name"));
    };
    // The same arrangement for reject reasons. The button beside the reason field calls this
    // callback directly as well, so both ways show one list.
    journal.chooseRejectReason = [this] {
        return chooseFrom(QStringLiteral("Причина отказа"),
                          QStringLiteral("select id, name from dict_reject_types order by name"));
    };

    // The filters.
    connect(cbAll, &QCheckBox::clicked, this, [this] { cbAllClick(false); });
    // Both switches share cbAllClick and differ only in the argument, which makes them work as a
    // pair: one of them is on and the other off after each handled click.
    connect(cbOpenOnly, &QCheckBox::clicked, this, [this] { cbAllClick(true); });
    connect(btEmployee, &QPushButton::clicked, this, [this] { edEmployeeChoose(); });
    connect(btClient, &QPushButton::clicked, this, [this] { edClientChoose(); });
    connect(btTable, &QPushButton::clicked, this, [this] { edTableChoose(); });
    // The clear buttons empty the text and the stored id together and then filter by 0, the value
    // that stands for no record in these fields.
    connect(btEmployeeClear, &QPushButton::clicked, this, [this] {
        setKey(edEmployee, 0, QString());
        journal.FilterBy(TChecksJournal::Filter::Employee, 0);
    });
    connect(btClientClear, &QPushButton::clicked, this, [this] {
        setKey(edClient, 0, QString());
        journal.FilterBy(TChecksJournal::Filter::Client, 0);
    });
    connect(btTableClear, &QPushButton::clicked, this, [this] {
        setKey(edTable, 0, QString());
        journal.FilterBy(TChecksJournal::Filter::Table, 0);
    });
    connect(btApplyKey, &QPushButton::clicked, this, [this] { btApplyKeyClick(); });
    connect(edTempKey, &QLineEdit::returnPressed, this, [this] { btApplyKeyClick(); });
    // With NewCheckMode "Ticket" the button does nothing: the key stays in the field and the list
    // stays limited by it. In other modes the field is emptied and an empty key is applied.
    connect(btKeyClear, &QPushButton::clicked, this, [this] {
        if (Settings::NewCheckMode == QLatin1String("Ticket"))
            return;
        edTempKey->clear();
        journal.KeyFilter(QString());
    });

    // Marking: with CloseCheckMode "Marked" a click on the check number marks the check for the bills.
    // The client of a check is corrected in its "Клиент" cell: the client chosen from the list.
    connect(grJrnHdChecks, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (Settings::CloseCheckMode == QLatin1String("Marked") && index.column() == 1)
            grJrnHdChecks->MarkRec(false);
        // m_clientEditable comes from the discount rights read in FormShow. ClientChangeAllowed is
        // asked last, so it runs only for a click on the client cell by a user who has those
        // rights, and before the list of clients is opened.
        if (index.column() == 2 && m_clientEditable && journal.ClientChangeAllowed()) {
            const int id = chooseFrom(QStringLiteral("Клиент"),
                                      QStringLiteral("select id, name from dict_partners where attr_client=1 "
                                                     "order by name"));
            if (id > 0)
                journal.SetClient(id);
        }
    });
    // Printing through the order entry's routines, on the journal's check, with its marks.
    auto syncMarks = [this] {
        journal.ops.markedChecks.clear();
        for (const QString &key : grJrnHdChecks->MarkList())
            journal.ops.markedChecks << key.toInt();
    };
    // The marks live in the grid while the bill routines read ops.markedChecks, so they are copied
    // right before printing. The copy starts by clearing the set; otherwise marks removed since
    // the last printing would still count. Refresh then shows what the printing changed.
    connect(btClientSch, &QPushButton::clicked, this, [this, syncMarks] {
        syncMarks();
        journal.ops.PrintClientSch(true, 3);
        journal.Refresh();
    });
    connect(btPrevSch, &QPushButton::clicked, this, [this, syncMarks] {
        syncMarks();
        journal.ops.PrintPrevSch();
        journal.Refresh();
    });
    connect(btOrders, &QPushButton::clicked, this, [this] { journal.ops.PrintOrders(); });
    connect(btPrintRet, &QPushButton::clicked, this, [this] { journal.ops.PrintReject(); });

    // Corrections.
    connect(btSetCost, &QPushButton::clicked, this, [this] { journal.SetCostPrice(); });
    connect(btUpdServ, &QPushButton::clicked, this, [this] { journal.AddServiceCharge(); });
    connect(btDropServ, &QPushButton::clicked, this, [this] { journal.DropServiceCharge(); });
    // The settlement gets the key as typed and the id of the client filter, which is 0 when no
    // client has been chosen there.
    connect(btRetDeposit, &QPushButton::clicked, this,
            [this] { journal.DepositSettlement(edTempKey->text(), keyOf(edClient)); });
    // editingFinished comes on Enter as well as on leaving the field, also when nothing was typed.
    // isModified is set by typing and reset by setText, so a value that was merely displayed is
    // not written back. The person count and the notes below follow the same pattern.
    connect(edDiscount, &QLineEdit::editingFinished, this, [this] {
        if (!journal.processed && edDiscount->isModified())
            journal.SetDiscount(edDiscount->text());
    });
    connect(edPersCnt, &QLineEdit::editingFinished, this, [this] {
        if (!journal.processed && edPersCnt->isModified())
            journal.SetPersons(edPersCnt->text());
    });
    connect(edPrim, &QLineEdit::editingFinished, this, [this] {
        if (!journal.processed && edPrim->isModified())
            journal.SetNote(edPrim->text());
    });
    // clicked is emitted for the user's action but not for setChecked, so filling the panel does
    // not store anything through these boxes; the test of processed also keeps out a click that
    // arrives while the panel is being filled.
    connect(cbOpl, &QCheckBox::clicked, this, [this](bool on) {
        if (!journal.processed)
            journal.SetPaid(on);
    });
    connect(cbNoSales, &QCheckBox::clicked, this, [this](bool on) {
        if (!journal.processed)
            journal.SetNoDiscount(on);
    });
    connect(cbFiscal, &QCheckBox::clicked, this, [this](bool on) {
        if (!journal.processed)
            journal.SetFiscal(on);
    });

    // The row panel.
    connect(cbReject, &QCheckBox::clicked, this, [this] { cbRejectClick(); });
    connect(btChBrakReason, &QPushButton::clicked, this, [this] {
        if (journal.processed || cbReject->isChecked())
            return;
        // A cancelled list or an unset callback gives 0. It must not be passed on, because
        // RejectReasonEdited(0) is the call by which the clear button withdraws the reject.
        const int reason = journal.chooseRejectReason ? journal.chooseRejectReason() : 0;
        if (reason > 0)
            journal.RejectReasonEdited(reason);
        ShowRowInfo();
    });
    // Clearing the reason withdraws the row's reject.
    connect(btRejectTypeClear, &QPushButton::clicked, this, [this] {
        // With no current row there is nothing to withdraw; the row map is empty then, for
        // instance when a check has no rows.
        if (journal.processed || journal.currentRow().isEmpty())
            return;
        journal.RejectReasonEdited(0);
        ShowRowInfo();
    });
    connect(cbNoPrinted, &QCheckBox::clicked, this, [this](bool on) {
        if (!journal.processed)
            journal.SetToPrint(on);
    });
    connect(edRcPrim, &QLineEdit::editingFinished, this, [this] {
        if (!journal.processed && edRcPrim->isModified())
            journal.SetRowNote(edRcPrim->text());
    });
    connect(btCheckSplit, &QPushButton::clicked, this, [this] { btCheckSplitClick(); });
    connect(btChSale, &QPushButton::clicked, this, [this] { btChSaleClick(); });
    connect(btChPersCnt, &QPushButton::clicked, this, [this] { btChPersCntClick(); });
    connect(btChHdPrim, &QPushButton::clicked, this, [this] { btChHdPrimClick(); });
    connect(btChPrim, &QPushButton::clicked, this, [this] { btChPrimClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btCard, &QPushButton::clicked, this, [this] { btCardClick(); });

    // The payments.
    int kind = 1;
    // The order of this list assigns the payment kinds: brAddPayRec is 1, sButton1 is 2, sButton2
    // is 3 and sButton3 is 4. The lambda captures kind by value, so each button keeps its own
    // number although the counter goes on. Kind 0 is kept for the delete button below.
    for (QPushButton *b : {brAddPayRec, sButton1, sButton2, sButton3}) {
        b->setProperty("tag", kind);
        connect(b, &QPushButton::clicked, this, [this, kind] { brAddPayRecClick(kind); });
        ++kind;
    }
    connect(btDelPayRec, &QPushButton::clicked, this, [this] { brAddPayRecClick(0); });
    connect(edCurrency, &QComboBox::activated, this, [this](int index) { edCurrencyChoose(index + 1); });
    // textChanged is used and not textEdited, so that the change is counted again also when the
    // amount is set by code, as edCurrencyChoose does.
    connect(edPayment, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The offered rest leaves no change.
        if (journal.processed) {
            edDelivery->setText(QStringLiteral("0"));
            return;
        }
        const std::optional<double> change = journal.pay.Change(text);
        edDelivery->setText(change ? QString::number(*change, 'f', 2) : QStringLiteral("0"));
    });
    // A QLineEdit has no signal for a click, so the touch that opens the numeric pad is caught in
    // eventFilter.
    edPayment->installEventFilter(this);
    connect(edChTypeOpl, &QPushButton::clicked, this, [this] { edChTypeOplClick(); });
    // A payment can have its own payer, so moving through the payments has to update edOrg even
    // though the check stays the same.
    connect(&ops.qrCheckPayments, &TeFibDataSet::currentRowChanged, this, [this] { showPayer(); });

    // These connections keep the panels in step with the data: a new check or a changed one
    // refills everything, while a change of rows refills only the row panel. ShowCheckInfo calls
    // ShowRowInfo itself, so the row panel follows in either case.
    connect(&journal, &TChecksJournal::checkChanged, this, [this] { ShowCheckInfo(); });
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::currentRowChanged, this, [this] { ShowCheckInfo(); });
    connect(&ops, &TCheckOperations::linesChanged, this, [this] { ShowRowInfo(); });
    connect(&ops.qrJrnRcChecks, &TeFibDataSet::currentRowChanged, this, [this] { ShowRowInfo(); });
    // A card read while this window is registered arrives in ProximityHandle and is used as a key
    // for the list.
    RegisterCardWindow(this, [this](const QString &card) { ProximityHandle(card); });
    Loaded();
}

// This body runs before the members and the child widgets are destroyed, so the header set is
// closed while the grids that show it still exist.
TChecksJournalFrm::~TChecksJournalFrm()
{
    journal.ops.qrJrnHdChecks.Close();
}

// Both cases do their sizing first and then pass the event on to TeForm, which still has to handle
// it.
bool TChecksJournalFrm::event(QEvent *e)
{
    if (e->type() == QEvent::Show) {
        // The controls are scaled to a small screen, but the window keeps the screen's room (scaling it
        // too would leave it smaller than the screen it was fitted to).
        FitToScreenRoom(this, QSize(1024, 768));
    }
    if (e->type() == WM_FORM_PREPARE) {
        // The screen's room with the title bar on it, up to 1024 x 768.
        const QSize avail = ClientAreaOnScreen(this);
        // A room of 800 x 600 gives a window of that size, if the window takes it, and scales of
        // 800 / 1024 = 0.78125 and 600 / 768 = 0.78125. With 1024 x 768 or more the window is 1024
        // x 768 and both scales keep their values. The size is read back after resize, so the
        // scales fit the window as it really is.
        resize(std::min(avail.width(), 1024), std::min(avail.height(), 768));
        if (width() < 1024)
            ScaleX = width() / 1024.0;
        if (height() < 768)
            ScaleY = height() / 768.0;
    }
    return TeForm::event(e);
}

bool TChecksJournalFrm::eventFilter(QObject *o, QEvent *e)
{
    // A touch on the amount opens the numeric pad under it.
    if (o == edPayment && e->type() == QEvent::MouseButtonRelease && padInput &&
        journal.currentCheckId() > 0) {
        // The pad's answer can be ignored here, since the amount is read from the field when a
        // payment button is pressed. Returning true ends the handling of this release; without a
        // current check the event goes the normal way and no pad opens.
        padInput(edPayment, true);
        return true;
    }
    return TeForm::eventFilter(o, e);
}

// Keeps the record's id as a dynamic property of the field that shows its name. The two are
// written together so that keyOf always answers for the name last set from here; text typed into
// edTable leaves the id as it was.
void TChecksJournalFrm::setKey(QLineEdit *ed, int id, const QString &text)
{
    ed->setProperty("key", id);
    ed->setText(text);
}

// A field that never had a key set has no such property, which converts to 0, the same as a
// cleared one.
int TChecksJournalFrm::keyOf(QLineEdit *ed) const
{
    return ed->property("key").toInt();
}

// The query must return columns named id and name. The result is the chosen id, or 0 when the user
// chose nothing or no choose callback is set, so callers go on only with a value above 0.
int TChecksJournalFrm::chooseFrom(const QString &caption, const QString &sql, const DbParams &params)
{
    QList<QPair<int, QString>> items;
    for (const DbRow &r : Db::Select(sql, params))
        items << qMakePair(r.value(QStringLiteral("id")).toInt(), r.value(QStringLiteral("name")).toString());
    return choose ? choose(caption, items) : 0;
}

// Prepares the window for the current session: currencies first, then the base condition, then the
// first list limited to open checks, and last the controls the user's rights allow. The rights set
// flags that other handlers test later, so a change here reaches further than the look of the
// window.
void TChecksJournalFrm::FormShow()
{
    const quint64 rights = CurrentSession().CurrentPermissions;
    journal.pay.BuildCurrencyList();
    edCurrency->clear();
    edCurrency->addItems(journal.pay.currencyNames);
    journal.SetBaseCondition();
    cbAllClick(true);
    // Either of the two rights is enough. The result governs both the discount field and the
    // client cell, and btChSaleClick tests the field's read-only state instead of asking for the
    // rights again.
    const bool discounts =
        Rights::Has(rights, Rights::ManualDiscount) || Rights::Has(rights, Rights::ClientListDiscount);
    m_clientEditable = discounts;
    edDiscount->setReadOnly(!discounts);
    // btApplyKeyClick tests this read-only state, so without the right neither the OK button nor
    // Enter applies a key.
    edTempKey->setReadOnly(!Rights::Has(rights, Rights::IssueKeys));
    const bool noEntry = Rights::Has(rights, Rights::NoCheckEntry);
    for (QPushButton *b : {btPrintRet, btSetCost, btOrders})
        b->setEnabled(!noEntry);
    btRetDeposit->setVisible(CurrentSession().deposit_serv > 0);
}

// Sets both boxes from the argument and not from their own state. A click on a box that is already
// on would turn it off; here it is switched back on. setChecked emits no clicked signal, so this
// does not call itself.
void TChecksJournalFrm::cbAllClick(bool openOnly)
{
    if (journal.processed)
        return;
    journal.FilterSwitch(openOnly);
    cbOpenOnly->setChecked(openOnly);
    cbAll->setChecked(!openOnly);
}

// Refills the check panel from the current header and then the payer and the row panel. An empty
// header, as in an empty list, is allowed: texts become empty, sums "0.00", the person count 0 and
// the boxes off. Handlers also call it after a refused or cancelled action to bring back the
// stored values.
void TChecksJournalFrm::ShowCheckInfo()
{
    if (journal.processed)
        return;
    const DbRow hd = journal.currentHeader();
    // From here the writes below are display only. Handlers that test the flag do nothing, and a
    // nested call of this method returns at its first test.
    journal.processed = true;
    cbFiscal->setChecked(hd.value(QStringLiteral("fiscal")).toInt() == 1);
    cbOpl->setChecked(hd.value(QStringLiteral("closed")).toInt() == 1);
    cbNoSales->setChecked(hd.value(QStringLiteral("no_discount")).toInt() == 1);
    const QVariant printTime = hd.value(QStringLiteral("print_time"));
    edHdPrintTime->setText(printTime.isNull() ? QString()
                                              : printTime.toDateTime().toString(QStringLiteral("hh:mm")));
    edDiscount->setText(journalMoney(hd.value(QStringLiteral("discount"))));
    edSumCredit->setText(journalMoney(hd.value(QStringLiteral("sum_credit"))));
    edPersCnt->setText(QString::number(hd.value(QStringLiteral("persons")).toInt()));
    edHdTable->setText(hd.value(QStringLiteral("table_name")).toString());
    edPrim->setText(hd.value(QStringLiteral("notes")).toString());
    // A key being typed is not overwritten while the field has the focus. With no check in the
    // list the text is kept too, so a key that finds nothing stays visible for correction.
    if (!edTempKey->hasFocus() && !hd.isEmpty())
        edTempKey->setText(hd.value(QStringLiteral("temp_key")).toString());
    // The values just shown count as untouched again; otherwise leaving a field could store the
    // value of one check into the next.
    for (QLineEdit *e : {edDiscount, edPersCnt, edPrim})
        e->setModified(false);
    // The payment: back to the workstation's currency, offering the unpaid rest.
    journal.pay.currencyLine = 1;
    edCurrency->setCurrentIndex(0);
    edPayment->setText(QString::number(journal.PaymentRest(), 'f', 2));
    // The flag must be off before ShowRowInfo, which returns at once while it is on and would
    // leave the previous check's row in the panel.
    journal.processed = false;
    showPayer();
    ShowRowInfo();
}

// Shows the payer of the current payment and stores the id in edOrg. With the set closed, empty or
// without a current row the field is not read and the payer is 0, which gives an empty name and
// skips the query.
void TChecksJournalFrm::showPayer()
{
    const TeFibDataSet &p = journal.ops.qrCheckPayments;
    int payer = 0;
    if (p.Active() && !p.IsEmpty() && p.currentRow() >= 0)
        payer = p.FieldByName(QStringLiteral("PARTNER_ID"))->value().toInt();
    const auto r = payer > 0 ? Db::SelectOne(QStringLiteral("select name from dict_partners where id=:id"),
                                             {{"id", payer}})
                             : std::nullopt;
    setKey(edOrg, payer, r ? r->value(QStringLiteral("name")).toString() : QString());
}

// Kind 0 deletes a payment; 1 to 4 add one with the amount from the field. Only a completed
// operation reads the lists again; in the other cases the panel is refilled, which puts the unpaid
// rest back into the amount.
void TChecksJournalFrm::brAddPayRecClick(int kind)
{
    if (journal.currentCheckId() <= 0)
        return;
    const TCheckPayments::Result r =
        kind == 0 ? journal.pay.DeletePayment() : journal.pay.AddPayment(kind, edPayment->text());
    if (r == TCheckPayments::Result::Done)
        journal.Refresh();
    else
        ShowCheckInfo();
}

// The amount is replaced only when the currency was accepted. processed is off at this point, so
// the new text also makes the textChanged handler count the change again.
void TChecksJournalFrm::edCurrencyChoose(int line)
{
    QString rest;
    if (journal.pay.ChooseCurrency(line, nullptr, &rest))
        edPayment->setText(rest);
}

void TChecksJournalFrm::edChTypeOplClick()
{
    // The payer is read again from the payments set and not taken from the choice, so the field
    // shows what the set holds.
    if (journal.pay.ChoosePayer() == TCheckPayments::Result::Done)
        showPayer();
}

void TChecksJournalFrm::btCardClick()
{
    if (journal.currentCheckId() <= 0)
        return;
    // The card-read window waits for a card; nothing read hands an empty text on, as the order entry does.
    const QString card = journal.ops.hooks.readCard ? journal.ops.hooks.readCard() : QString();
    TClientCards cards(journal.ops);
    // The card handler works on the same ops and header set as the window. The lists are read
    // again afterwards whatever the outcome.
    cards.CardHandle(this, journal.ops.qrJrnHdChecks, card);
    journal.Refresh();
}

// Fills the row panel under the same flag as the check panel. With no current row the map is
// empty, so the texts are cleared and the boxes go off.
void TChecksJournalFrm::ShowRowInfo()
{
    if (journal.processed)
        return;
    const DbRow row = journal.currentRow();
    journal.processed = true;
    auto time = [&](const char *name) {
        // A missing column and a null value both count as null here and give an empty text, not a
        // made-up date. The day is shown as well, unlike in the check's print time.
        const QVariant v = row.value(QLatin1String(name));
        return v.isNull() ? QString() : v.toDateTime().toString(QStringLiteral("dd.MM hh:mm"));
    };
    edRcPrintTime->setText(time("print_time"));
    edTimeStart->setText(time("time_start"));
    edTimeStop->setText(time("time_stop"));
    edRejectType->setText(row.value(QStringLiteral("reject_name")).toString());
    cbReject->setChecked(row.value(QStringLiteral("reject")).toInt() == 1);
    cbNoPrinted->setChecked(row.value(QStringLiteral("to_print")).toInt() == 1);
    edRcPrim->setText(row.value(QStringLiteral("notes")).toString());
    edRcPrim->setModified(false);
    journal.processed = false;
}

// Offers only employees who have at least one check in the journal, whatever the day. The list
// returns just the id, so the name is read separately for the field.
void TChecksJournalFrm::edEmployeeChoose()
{
    const int id = chooseFrom(
        QStringLiteral("Сотрудник"),
        QStringLiteral("select p.id, p.name from dict_partners p where p.attr_employee=1 and exists("
                       "select 1 from jrn_hd_checks hd where hd.employee_id=p.id) order by p.name"));
    if (id <= 0)
        return;
    const auto r = Db::SelectOne(QStringLiteral("select name from dict_partners where id=:id"), {{"id", id}});
    setKey(edEmployee, id, r ? r->value(QStringLiteral("name")).toString() : QString());
    journal.FilterBy(TChecksJournal::Filter::Employee, id);
}

// Unlike the employee list, this one is limited to clients with a check on the session's work day,
// passed as :wd.
void TChecksJournalFrm::edClientChoose()
{
    const int id =
        chooseFrom(QStringLiteral("Клиент"),
                   QStringLiteral("select p.id, p.name from dict_partners p where p.attr_client=1 and exists("
                                  "select 1 from jrn_hd_checks hd where hd.client_id=p.id and "
                                  "hd.work_day_id=:wd) order by p.name"),
                   {{"wd", CurrentSession().WorkDayID}});
    if (id <= 0)
        return;
    const auto r = Db::SelectOne(QStringLiteral("select name from dict_partners where id=:id"), {{"id", id}});
    setKey(edClient, id, r ? r->value(QStringLiteral("name")).toString() : QString());
    journal.FilterBy(TChecksJournal::Filter::Client, id);
    // Only the boxes are changed here. cbAllClick is not run, so the contents of the list come
    // from the FilterBy call above.
    cbOpenOnly->setChecked(false);
    cbAll->setChecked(true);
}

void TChecksJournalFrm::edTableChoose()
{
    // The hall map, on the tables whose names start with the field's text.
    const QString prefix = edTable->text().trimmed();
    // These are filled by chooseTable. A refusal or an id that is not positive leaves the field
    // and the filter as they were.
    int id = 0;
    QString name;
    // The condition only needs to know whether a prefix was given; the text itself goes to
    // chooseTable. A name left by an earlier choice counts as a prefix too, so the full map comes
    // back once the field is cleared.
    const QString condition =
        TablesMap::TableListCondition(Settings::NewCheckMode, Settings::TableChoiceMode, !prefix.isEmpty());
    if (!SalesService().chooseTable(0, condition, prefix, id, name) || id <= 0)
        return;
    // The map may return an id without a name; then the name is looked up, so that the field does
    // not stay empty while the filter is on.
    if (name.isEmpty()) {
        const auto r =
            Db::SelectOne(QStringLiteral("select name from dict_tables where id=:id"), {{"id", id}});
        name = r ? r->value(QStringLiteral("name")).toString() : QString();
    }
    setKey(edTable, id, name);
    journal.FilterBy(TChecksJournal::Filter::Table, id);
}

// An emptied field is applied as well and passes an empty key, as the clear button does.
void TChecksJournalFrm::btApplyKeyClick()
{
    if (edTempKey->isReadOnly())
        return;
    journal.KeyFilter(edTempKey->text());
}

// setText works on a read-only field too, so a card limits the list also for a user who may not
// type a key.
void TChecksJournalFrm::ProximityHandle(const QString &card)
{
    edTempKey->setText(card);
    journal.KeyFilter(card);
}

// The click has already switched the box when this runs, so isChecked is the state the user wants,
// not the stored one.
void TChecksJournalFrm::cbRejectClick()
{
    if (journal.processed)
        return;
    journal.SetReject(cbReject->isChecked());
    // The box shows what is stored, whatever happened.
    ShowRowInfo();
}

// Splitting starts only after SplitAllowed agrees. It works on the journal's own ops and may
// change the checks shown, so the lists are read again when it returns.
void TChecksJournalFrm::btCheckSplitClick()
{
    if (!journal.SplitAllowed())
        return;
    RunSplitCheck(journal.ops, journal.currentCheckId(), QStringLiteral("ChecksJournal"), {}, this);
    journal.Refresh();
}

// hooks may be null; the window then keeps the hooks it was built with. Only the card reading and
// the access check are taken over, and they are set before FormShow so that they are in place when
// the user can first act. The window deletes itself on closing, so w is not touched after exec.
void ShowChecksJournal(QWidget *parent, const TCheckOperations::Hooks *hooks)
{
    auto *w = new TChecksJournalFrm(parent);
    if (hooks) {
        w->journal.ops.hooks.readCard = hooks->readCard;
        w->journal.ops.hooks.checkAdminAccess = hooks->checkAdminAccess;
    }
    w->FormShow();
    w->exec();
}

void TChecksJournalFrm::btChSaleClick()
{
    if (edDiscount->isReadOnly() || journal.currentCheckId() <= 0)
        return;
    // A check with any payment keeps its discount: the user gets the message and neither the field
    // nor the check changes. This is tested before the field is cleared.
    if (journal.currentHeader().value(QStringLiteral("sum_payment")).toDouble() > 0) {
        MessageBoxes().show(MsgKind::Information, GetMessageText(1154), QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
        return;
    }
    // The pad starts from an empty field, so the digits replace the old value instead of extending
    // it. If the pad is cancelled, nothing is stored and ShowCheckInfo puts the stored discount
    // back.
    edDiscount->clear();
    if (padInput && padInput(edDiscount, true))
        journal.SetDiscount(edDiscount->text());
    ShowCheckInfo();
}

// Works like the discount button: the field is emptied for the pad, the count is stored only on a
// confirmed entry, and the final refill restores the old number after a cancel.
void TChecksJournalFrm::btChPersCntClick()
{
    if (journal.currentCheckId() <= 0)
        return;
    edPersCnt->clear();
    if (padInput && padInput(edPersCnt, true))
        journal.SetPersons(edPersCnt->text());
    ShowCheckInfo();
}

// The note is not emptied first, unlike the numeric fields, so the keyboard opens on the existing
// text and the user can extend it. A cancelled edit is replaced by the stored note.
void TChecksJournalFrm::btChHdPrimClick()
{
    if (journal.currentCheckId() <= 0)
        return;
    if (padInput && padInput(edPrim, false))
        journal.SetNote(edPrim->text());
    ShowCheckInfo();
}

// The row's counterpart of the check note: it needs a current row, not just a check, and refills
// only the row panel.
void TChecksJournalFrm::btChPrimClick()
{
    if (journal.currentRow().isEmpty())
        return;
    if (padInput && padInput(edRcPrim, false))
        journal.SetRowNote(edRcPrim->text());
    ShowRowInfo();
}
