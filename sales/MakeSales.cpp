#include "sales/MakeSales.h"
#include "sales/AssortSearch.h"
#include "sales/CheckColors.h"
#include "sales/CheckEdit.h"
#include "sales/CloseCheck.h"
#include "sales/SalesButton.h"
#include "sales/TablesMap.h"
#include "sales/TablesMapState.h"
#include "fiscal/CheckData.h"
#include "uikit/QuantityInput.h"

#include <cmath>

#include "core/AppInfo.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "uikit/digits.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eDbGrid.h"
#include "uikit/eMenu.h"
#include "uikit/ePanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{

// A column of the row being painted, by name (the grids' colour handlers).
QVariant paintedValue(const TeFibDataSet &ds, int row, const char *name)
{
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return ds.valueAt(row, i);
    return QVariant();
}

constexpr int kDesignRight = 420;
constexpr int kDesignTop = 233;

QPushButton *touchButton(const QString &caption, QWidget *parent, const char *name)
{
    return SalesButton(caption, parent, name, QSize(80, 48));
}
} // namespace

QString LineCaption(const QString &name, const QString &unit)
{
    const QString u = unit.trimmed();
    if (u.isEmpty())
        return name;
    // A name that already gives its measure in brackets ("Бильярд (минута)" sold by "мин") keeps it alone.
    const QString n = name.trimmed();
    const qsizetype open = n.lastIndexOf(QLatin1Char('('));
    if (n.endsWith(QLatin1Char(')')) && open >= 0) {
        QString own = n.mid(open + 1, n.size() - open - 2).trimmed();
        QString bare = u;
        if (bare.endsWith(QLatin1Char('.')))
            bare.chop(1);
        if (!bare.isEmpty() && own.startsWith(bare, Qt::CaseInsensitive))
            return name;
    }
    return name + QStringLiteral(" (") + u + QLatin1Char(')');
}

TMakeSalesLayout PrepareMakeSalesLayout(const QSize &screen, const QString &iniFile)
{
    TMakeSalesLayout l;
    l.window = QSize(std::min(screen.width(), 1024), std::min(screen.height(), 768));
    l.fx = l.window.width() / 800.0;
    l.fy = l.window.height() / 600.0;
    const TIniFile ini(iniFile);
    const int right = ini.readInteger(QStringLiteral("MakeSales"), QStringLiteral("RightPos"), -1);
    l.rightWidth = right < 0 ? int(kDesignRight * l.fx) : right;
    l.leftWidth = l.window.width() - l.rightWidth - 10;
    const int top = ini.readInteger(QStringLiteral("MakeSales"), QStringLiteral("TopPos"), -1);
    l.topHeight = top < 0 ? int(kDesignTop * l.fy) : top;
    l.bottomHeight = l.window.height() - l.topHeight - 10;
    l.fontSize = ini.readInteger(QStringLiteral("MakeSales"), QStringLiteral("FontSize"), -1);
    return l;
}

namespace
{

// Sees the user's input anywhere in the program while the log-off timer runs.
class LogoffInputWatch : public QObject
{
public:
    LogoffInputWatch(QObject *parent, std::function<void()> onInput)
        : QObject(parent), m_onInput(std::move(onInput))
    {
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            if (IsPersonsInput(e) && m_onInput)
                m_onInput();
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_onInput;
};

} // namespace

TMakeSalesFrm::TMakeSalesFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("MakeSalesFrm"));
    setWindowTitle(QStringLiteral("Ввод счетов"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setModal(false);
    Position = TPosition::poScreenCenter;
    iniFile = ProgramFile(QStringLiteral("config.ini"));

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    splLeft = new QSplitter(Qt::Horizontal, this);
    splLeft->setObjectName(QStringLiteral("splLeft"));
    root->addWidget(splLeft);

    // Left half: open checks above, the current check's lines below.
    plLeft = new QWidget(splLeft);
    plLeft->setObjectName(QStringLiteral("plLeft"));
    auto *leftLay = new QVBoxLayout(plLeft);
    leftLay->setContentsMargins(2, 2, 2, 2);
    splTop = new QSplitter(Qt::Vertical, plLeft);
    splTop->setObjectName(QStringLiteral("splTop"));
    leftLay->addWidget(splTop);

    plTop = new QWidget(splTop);
    plTop->setObjectName(QStringLiteral("plTop"));
    auto *topLay = new QVBoxLayout(plTop);
    topLay->setContentsMargins(0, 0, 0, 0);
    auto *captionRow = new QHBoxLayout;
    lbCaption = new QLabel(plTop);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btRecords = touchButton(QStringLiteral("записи"), plTop, "btRecords");
    btAssort1 = touchButton(QStringLiteral("ассортимент"), plTop, "btAssort1");
    captionRow->addWidget(lbCaption, 1);
    captionRow->addWidget(btRecords);
    captionRow->addWidget(btAssort1);
    topLay->addLayout(captionRow);
    auto *checksRow = new QHBoxLayout;
    grJrnHdChecks = new TeDBGrid(plTop);
    grJrnHdChecks->setObjectName(QStringLiteral("grJrnHdChecks"));
    grJrnHdChecks->AddColumn(QStringLiteral("NUM"), QStringLiteral("Номер"), 120);
    grJrnHdChecks->AddColumn(QStringLiteral("TABLE_NAME"), QStringLiteral("Стол"), 60);
    grJrnHdChecks->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 90);
    grJrnHdChecks->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("0.00");
    grJrnHdChecks->ReadOnly = true;
    grJrnHdChecks->RowHeight = 30;
    grJrnHdChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnHdChecks->iniFileName = QStringLiteral("-");
    grJrnHdChecks->SetDataSet(&ops.qrJrnHdChecks);
    grJrnHdChecks->Loaded();
    checksRow->addWidget(grJrnHdChecks, 1);
    auto *checkButtons = new QVBoxLayout;
    btNewCheck = touchButton(QStringLiteral("новый\r\nсчет"), plTop, "btNewCheck");
    btFilter = touchButton(QStringLiteral("поиск"), plTop, "btFilter");
    btCloseSch = touchButton(QStringLiteral("расчет"), plTop, "btCloseSch");
    btRetCheck = touchButton(QStringLiteral("счет на\r\nвозврат"), plTop, "btRetCheck");
    for (QPushButton *b : {btNewCheck, btFilter, btCloseSch, btRetCheck})
        checkButtons->addWidget(b);
    checkButtons->addStretch();
    checksRow->addLayout(checkButtons);
    topLay->addLayout(checksRow, 1);

    plBottom = new QWidget(splTop);
    plBottom->setObjectName(QStringLiteral("plBottom"));
    auto *bottomLay = new QVBoxLayout(plBottom);
    bottomLay->setContentsMargins(0, 0, 0, 0);
    plMiddle = new QWidget(plBottom);
    plMiddle->setObjectName(QStringLiteral("plMiddle"));
    auto *midLay = new QHBoxLayout(plMiddle);
    midLay->setContentsMargins(0, 0, 0, 0);
    btOrders = touchButton(QStringLiteral("счета"), plMiddle, "btOrders");
    btAssort = touchButton(QStringLiteral("ассортимент"), plMiddle, "btAssort");
    midLay->addWidget(btOrders);
    midLay->addWidget(btAssort);
    midLay->addStretch();
    bottomLay->addWidget(plMiddle);
    lbSum = new QLabel(plBottom);
    lbSum->setObjectName(QStringLiteral("lbSum"));
    QFont big = lbSum->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lbSum->setFont(big);
    // The caption never widens the left half nor grows a line: its width is the venue's layout, and the
    // buttons on both halves stay where the staff's fingers know them.
    lbSum->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbSum->setFixedHeight(QFontMetrics(big).height() + 4);
    lbSum->setMinimumWidth(1);
    bottomLay->addWidget(lbSum);
    auto *linesRow = new QHBoxLayout;
    grJrnRcChecks = new TeDBGrid(plBottom);
    grJrnRcChecks->setObjectName(QStringLiteral("grJrnRcChecks"));
    grJrnRcChecks->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 200);
    grJrnRcChecks->AddColumn(QStringLiteral("CNT"), QStringLiteral("Кол-во"), 60);
    grJrnRcChecks->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 80);
    grJrnRcChecks->FieldProps(QStringLiteral("CNT")).DisplayFormat = QStringLiteral("0.###");
    grJrnRcChecks->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("0.00");
    grJrnRcChecks->ReadOnly = true;
    grJrnRcChecks->RowHeight = 30;
    // A line with modifiers and notes grows to show them all; a plain line keeps the touch height.
    grJrnRcChecks->RowsFitText = true;
    grJrnRcChecks->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grJrnRcChecks->iniFileName = QStringLiteral("-");
    grJrnRcChecks->SetDataSet(&ops.qrJrnRcChecks);
    grJrnRcChecks->Loaded();
    linesRow->addWidget(grJrnRcChecks, 1);
    auto *lineButtons = new QVBoxLayout;
    btSearch = touchButton(QStringLiteral("выбор\r\nтовара"), plBottom, "btSearch");
    btEditOrder = touchButton(QStringLiteral("заказ"), plBottom, "btEditOrder");
    btPrintOrder = touchButton(QStringLiteral("печать"), plBottom, "btPrintOrder");
    btDel = touchButton(QStringLiteral("удаление"), plBottom, "btDel");
    for (QPushButton *b : {btSearch, btEditOrder, btPrintOrder, btDel})
        lineButtons->addWidget(b);
    btFilter->setCheckable(true);
    lineButtons->addStretch();
    linesRow->addLayout(lineButtons);
    bottomLay->addLayout(linesRow, 1);

    // Right half: the employee and the item panels.
    plRight = new QWidget(splLeft);
    plRight->setObjectName(QStringLiteral("plRight"));
    auto *rightLay = new QVBoxLayout(plRight);
    rightLay->setContentsMargins(2, 2, 2, 2);
    plTop1 = new QWidget(plRight);
    plTop1->setObjectName(QStringLiteral("plTop1"));
    auto *barLay = new QHBoxLayout(plTop1);
    barLay->setContentsMargins(0, 0, 0, 0);
    lbEmpl = new QLabel(QStringLiteral("сотрудник: "), plTop1);
    lbEmployee = new QLabel(plTop1);
    lbEmployee->setObjectName(QStringLiteral("lbEmployee"));
    lbEmployee->setFont(big);
    btOrders1 = touchButton(QStringLiteral("счета"), plTop1, "btOrders1");
    btCloseFrm = touchButton(QStringLiteral("X"), plTop1, "btCloseFrm");
    // The bar keeps to the panel width the venue chose: the caption gives way first and a long name wraps.
    lbEmpl->setMinimumWidth(1);
    lbEmployee->setWordWrap(true);
    barLay->addWidget(lbEmpl);
    barLay->addWidget(lbEmployee, 1);
    btQuickMenu = touchButton(QStringLiteral("быстрое\r\nменю"), plTop1, "btQuickMenu");
    btQuickMenu->setToolTip(QStringLiteral("Быстрое меню"));
    btQuickMenu->setCheckable(true);
    btStopList = touchButton(QStringLiteral("стоп-\r\nлист"), plTop1, "btStopList");
    btStopList->setToolTip(QStringLiteral("Стоп-лист"));
    btStopList->setCheckable(true);
    barLay->addWidget(btQuickMenu);
    barLay->addWidget(btStopList);
    barLay->addWidget(btOrders1);
    barLay->addWidget(btCloseFrm);
    rightLay->addWidget(plTop1);
    plBarcode = new QWidget(plRight);
    plBarcode->setObjectName(QStringLiteral("plBarcode"));
    auto *codeLay = new QHBoxLayout(plBarcode);
    codeLay->setContentsMargins(0, 0, 0, 0);
    codeLay->addWidget(new QLabel(QStringLiteral("Штрих-код, артикл товара"), plBarcode));
    edBarcode = new QLineEdit(plBarcode);
    edBarcode->setObjectName(QStringLiteral("edBarcode"));
    codeLay->addWidget(edBarcode, 1);
    plBarcode->hide();
    rightLay->addWidget(plBarcode);

    btplGroups = new TeDbButtonPanel(plRight);
    btplGroups->setObjectName(QStringLiteral("btplGroups"));
    btplGroups->SetOrientation(poVertical);
    btplGroups->TableName = QStringLiteral("dict_groups");
    btplGroups->IdFld = QStringLiteral("id");
    btplGroups->NameFld = QStringLiteral("name");
    btplGroups->ParentIdFld = QStringLiteral("parent_id");
    btplAssort = new TeDbButtonPanel(plRight);
    btplAssort->setObjectName(QStringLiteral("btplAssort"));
    btplAssort->SetOneLevel(true);
    btplAssort->SetOrientation(poVertical);
    btplAssort->SetColumns(2);
    btplAssort->IdFld = QStringLiteral("id");
    btplAssort->NameFld = QStringLiteral("name");
    btplAssort->ParentIdFld = QStringLiteral("portion_price,portion_sz,unit_name");
    btplAssort->TableName = QStringLiteral("dict_assortment");
    btplAssort->Dataset = &sources.qrDictAssort;
    // What a touch puts on the check: its sum in the workstation's currency and its quantity, worked out
    // as the line's (a stored portion price or portion size of 0 never shows in their place).
    btplAssort->OnGetText = [this](QObject *, const QString &field, const QString &text) {
        const bool sum = field.compare(QLatin1String("portion_price"), Qt::CaseInsensitive) == 0;
        if (!sum && field.compare(QLatin1String("portion_sz"), Qt::CaseInsensitive) != 0)
            return text;
        const TItemSources::Offer offer = sources.OfferAt(btplAssort->TextRow());
        if (!sum)
            return QLocale().toString(offer.cnt, 'g', 15);
        // No price in the price type in force: the item is refused when touched, and the button says why.
        if (offer.sum.isNull())
            return QStringLiteral("нет цены");
        return QLocale().toString(offer.sum.toDouble(), 'f', 2) + QLatin1Char(' ') +
               CurrentSession().CurrencyName;
    };
    // A column of groups beside two columns of items; their paging sizes come from the settings at every
    // show.
    auto *panelsLay = new QHBoxLayout;
    panelsLay->setSpacing(2);
    panelsLay->addWidget(btplGroups, 120);
    panelsLay->addWidget(btplAssort, 294);
    rightLay->addLayout(panelsLay, 1);
    btplGroups->OnNewRow = [this](QObject *, const QString &id) {
        try {
            sources.GroupChosen(id);
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        btQuickMenu->setChecked(false);
        rebuildItems();
    };
    // A touch adds the item (the panel's current-row event also fires when a page is built).
    btplAssort->OnClick = [this](QObject *, int button) {
        const int row = btplAssort->FirstItem + button;
        if (button >= 0 && row < sources.qrDictAssort.rowCount()) {
            AddAssortItem(sources.qrDictAssort.valueAt(row, 0).toInt());
        } else if (button >= 0) {
            // The list behind the buttons could not be read (the connection was away): the tap reads it
            // again, or says why not.
            try {
                sources.ReopenAsBefore();
            } catch (const EAppError &e) {
                ShowAppError(e);
            }
            rebuildItems();
        }
    };
    // An item stopped for sale shows it on its button, so the waiter knows before he touches it.
    btplAssort->OnButtonMade = [this](QToolButton *b, int row) { markStopped(b, row); };
    btplGroups->SetFixedBtnCount(true);
    btplAssort->SetFixedBtnCount(true);
    btplGroups->Loaded();
    btplAssort->Loaded();

    // The stop list takes the place of the checks and their lines while its button is down: the whole
    // left half, whatever the splitter between the checks and the lines was left at.
    plStopList = new QWidget(plLeft);
    plStopList->setObjectName(QStringLiteral("plStopList"));
    auto *stopLay = new QVBoxLayout(plStopList);
    stopLay->setContentsMargins(0, 0, 0, 0);
    grStopList = new TeDBGrid(plStopList);
    grStopList->setObjectName(QStringLiteral("grStopList"));
    // When the item was stopped, to the minute.
    grStopList->AddColumn(QStringLiteral("DATE_START"), QStringLiteral("Дата, время"), 130)->EditAttr |=
        EditAttr::WithTime;
    grStopList->AddColumn(QStringLiteral("ASSORT_NAME"), QStringLiteral("Товар"), 220);
    grStopList->ReadOnly = true;
    grStopList->RowHeight = 30;
    grStopList->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    grStopList->iniFileName = QStringLiteral("-");
    grStopList->SetDataSet(&sources.qrStopList);
    grStopList->Loaded();
    stopLay->addWidget(grStopList, 1);
    btStopListDel = touchButton(QStringLiteral("удалить"), plStopList, "btStopListDel");
    stopLay->addWidget(btStopListDel, 0, Qt::AlignRight);
    plStopList->hide();
    leftLay->addWidget(plStopList, 1);

    splLeft->setStretchFactor(0, 1);
    splTop->setStretchFactor(1, 1);

    // Operations and their refreshes.
    ops.hooks.stopLogoffTimer = [this] { StdClick(); };
    ops.hooks.chooseTable = [this](int &t) { return DoTableChoiceNew(t); };
    connect(&ops, &TCheckOperations::linesChanged, this, [this] { refreshView(); });
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::currentRowChanged, this, [this] { refreshView(); });
    // The deposit items are offered on a client's check and not on a guest's: the item list follows the
    // check, once the step that moved to it is over.
    connect(
        &ops.qrJrnHdChecks, &TeFibDataSet::currentRowChanged, this,
        [this] {
            if (!isVisible() || (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this))
                return;
            try {
                if (sources.FollowCheck())
                    rebuildItems();
            } catch (const EAppError &e) {
                WriteDebug(QStringLiteral("the item list for the check: ") + e.fullText());
            }
        },
        Qt::QueuedConnection);
    // The check's figures follow every re-read of its header (a line deleted, a discount, a payment).
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::rowChanged, this, [this](int row) {
        if (row == ops.qrJrnHdChecks.currentRow())
            refreshView();
    });
    connect(&ops.qrJrnHdChecks, &TeFibDataSet::rowsReset, this, [this] { refreshView(); });
    connect(&ops, &TCheckOperations::defaultStateRequested, this, [this] { DefaultState(); });
    // Message 1025 from another window (the closing window, the rows editor's service charge, a card):
    // the lists are read again on the same check and line; the rows editor's grid shows the same lines.
    connect(&ops, &TCheckOperations::refreshCheck, &ops, &TCheckOperations::OnRefreshCheck);
    connect(btNewCheck, &QPushButton::clicked, this, [this] { btNewCheckClick(); });
    connect(btFilter, &QPushButton::clicked, this, [this] { btFilterClick(); });
    connect(btRetCheck, &QPushButton::clicked, this, [this] { btRetCheckClick(); });
    connect(btCloseSch, &QPushButton::clicked, this, [this] { btCloseSchClick(); });
    connect(btPrintOrder, &QPushButton::clicked, this, [this] { btPrintOrderClick(); });
    connect(btDel, &QPushButton::clicked, this, [this] { btDelClick(); });
    connect(btQuickMenu, &QPushButton::clicked, this, [this] { btQuickMenuClick(); });
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
    // The photo of the client the card found, typed or read.
    cards.hooks.showPhoto = [](int clientId) { DictionaryService().showClientPhoto(clientId); };
    connect(btStopList, &QPushButton::clicked, this, [this] { btStopListClick(); });
    connect(btStopListDel, &QPushButton::clicked, this, [this] { btStopListDelClick(); });
    connect(edBarcode, &QLineEdit::editingFinished, this, [this] {
        if (edBarcode->isModified())
            edBarcodeEndEdit(true);
    });
    grJrnRcChecks->installEventFilter(this);
    // Lines by their state; the name with its unit.
    grJrnRcChecks->OnGetCellColor = [this](TeDBGrid *g, const QString &, QColor &font, QFont &style) {
        const TeFibDataSet &ds = ops.qrJrnRcChecks;
        const int row = g->PaintingRow();
        if (!ds.Active() || row < 0 || row >= ds.rowCount())
            return;
        auto value = [&](const char *name) { return paintedValue(ds, row, name); };
        const TLineLook look =
            LineLook(value("reject"), value("time_start"), value("time_stop"), value("to_print"));
        if (look.font.isValid())
            font = look.font;
        style.setStrikeOut(look.strikeOut);
    };
    grJrnRcChecks->OnClmDisplay = [this](TeDBGrid *, TeColumn *c, int row, QString &text) {
        const TeFibDataSet &ds = ops.qrJrnRcChecks;
        if (c->FieldName.compare(QLatin1String("NAME"), Qt::CaseInsensitive) != 0 || row < 0 ||
            row >= ds.rowCount())
            return;
        text = LineCaption(text, paintedValue(ds, row, "unit_name").toString());
        // Each modifier, addition, replacement and note on a line of its own under the name.
        const QString modifs = paintedValue(ds, row, "modifs").toString().trimmed();
        for (const QString &m : modifs.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            text += QStringLiteral("\n   ") + m.trimmed();
    };
    grJrnHdChecks->OnGetCellColor = [this](TeDBGrid *g, const QString &, QColor &font, QFont &) {
        const TeFibDataSet &ds = ops.qrJrnHdChecks;
        const int row = g->PaintingRow();
        if (!ds.Active() || row < 0 || row >= ds.rowCount())
            return;
        auto value = [&](const char *name) { return paintedValue(ds, row, name); };
        const QColor look = CheckLook(value("returned"), value("prev_print_cnt"), value("doc_type"));
        if (look.isValid())
            font = look;
    };
    RegisterCardWindow(this, [this](const QString &card) { ProximityHandle(card); });
    connect(btEditOrder, &QPushButton::clicked, this, [this] { btEditOrderClick(); });
    grJrnRcChecks->OnCellClick = [this](TeDBGrid *) { grJrnRcChecksCellClick(); };
    connect(btCloseFrm, &QPushButton::clicked, this, [this] { close(); });
    connect(btAssort, &QPushButton::clicked, this, [this] { btAssortClick(); });
    connect(btAssort1, &QPushButton::clicked, this, [this] { btAssortClick(); });
    connect(btOrders1, &QPushButton::clicked, this, [this] { btOrders1Click(); });
    connect(btOrders, &QPushButton::clicked, this, [this] { btOrdersClick(); });
    connect(btRecords, &QPushButton::clicked, this, [this] { btRecordsClick(); });
    connect(splLeft, &QSplitter::splitterMoved, this, [this] {
        UpdatePanelButtons();
        refreshView();
    });
    connect(splTop, &QSplitter::splitterMoved, this, [this] { UpdatePanelButtons(); });

    ExitTimer.setSingleShot(true);
    connect(&ExitTimer, &QTimer::timeout, this, [this] {
        ExitTimer.stop();
        // A closing window left open goes with the screen; any other window over the screen (a pad, a
        // question, the rows editor) means someone is at work: no log-off then.
        if (QWidget *active = QApplication::activeModalWidget(); active && active != this) {
            if (active->objectName() != QLatin1String("CloseCheckFrm"))
                return;
            active->close();
        }
        close();
    });
    tmPrices.setSingleShot(true);
    connect(&tmPrices, &QTimer::timeout, this, [this] {
        FollowPriceType();
        // Just after the next minute begins, when a rule's "hh:mm" may first hold.
        tmPrices.start(60000 - QTime::currentTime().msecsSinceStartOfDay() % 60000 + 200);
    });
    // Every action of the user stops the log-off, a tap on a grid or a key in a pad as much as a
    // button: the log-off is for a screen left alone, never for a payment in progress.
    m_logoffWatch = new LogoffInputWatch(this, [this] { StdClick(); });
    qApp->installEventFilter(m_logoffWatch);
    // F10 takes the barcode field while the screen is active (a window shortcut, not a system hot key).
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        if (plBarcode->isVisible())
            edBarcode->setFocus();
    });
}

TMakeSalesFrm::~TMakeSalesFrm() = default;

void TMakeSalesFrm::Prepare(const QSize &screen)
{
    if (started)
        return;
    m_layout = PrepareMakeSalesLayout(screen, iniFile);
    resize(m_layout.window);
    if (m_layout.fontSize >= 0) {
        QFont f = font();
        f.setPointSize(m_layout.fontSize);
        setFont(f);
    }
    splLeft->setSizes({m_layout.leftWidth, m_layout.rightWidth});
    splTop->setSizes({m_layout.topHeight, m_layout.bottomHeight});
}

bool TMakeSalesFrm::event(QEvent *e)
{
    if (e->type() == WM_FORM_PREPARE && !started) {
        const QScreen *s = screen() ? screen() : QApplication::primaryScreen();
        Prepare(s ? s->size() : QSize(1024, 768));
    }
    return TeForm::event(e);
}

void TMakeSalesFrm::FormShow()
{
    if (!started) {
        lbCaption->setText(QStringLiteral("QUORVEL v") + AppInfo::version());
        started = true;
        ScalePanels();
    }
    const int handle = CanAdjustLayout ? 5 : 3;
    splLeft->setHandleWidth(handle);
    splTop->setHandleWidth(handle);
    // Only an employee who may adjust the layout resizes the grids' columns.
    for (TeDBGrid *g : {grJrnHdChecks, grJrnRcChecks})
        g->horizontalHeader()->setSectionResizeMode(CanAdjustLayout ? QHeaderView::Interactive
                                                                    : QHeaderView::Fixed);
    // The name takes what the quantity and the sum leave, so the sum is always in sight.
    grJrnRcChecks->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    btNewCheck->setEnabled(Settings::NewCheckMode != QLatin1String("Ticket"));
    sources.ReadCodeBar.Init();
    lbEmployee->setText(CurrentSession().CurrentEmployeeName);
    // A print button pressed as the screen appears is the touch that opened it.
    ops.TouchPrintTick();
    try {
        DefaultState();
        sources.ApplyOrder();
        // The groups sold at this workstation, from the venue's start group; the group of cash operations is
        // never one of them, also where it was once linked to the workstation. A start group without groups
        // beneath it is shown chosen among the groups of its level.
        btplGroups->Filter = TItemSources::SoldGroupsFilter(Settings::WorkStationID);
        const TItemSources::StartGroup start =
            TItemSources::StartGroupOf(Settings::RootGrpID.trimmed().toInt(), Settings::WorkStationID);
        btplGroups->HomeId = start.home;
        btplGroups->SetCtrlButtonsSize(std::max(1, Settings::CtrlButtonHeight));
        btplAssort->SetCtrlButtonsSize(std::max(1, Settings::CtrlButtonHeight));
        btplGroups->SetVisibleCount(std::max(1, Settings::GrpBtnCount));
        btplAssort->SetVisibleCount(std::max(1, Settings::AssortBtnCount));
        btplGroups->Build(btplGroups->HomeId);
        if (!start.current.isEmpty())
            btplGroups->SetCurrentItem(start.current);
        // No group to stand on: the items the workstation sells.
        if (btplGroups->ButtonCount() == 0) {
            sources.GroupChosen(QString());
            rebuildItems();
        }
        // A venue with a quick menu starts with it.
        if (TItemSources::HasQuickMenu()) {
            sources.quickMenu = false;
            btQuickMenuClick();
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    UpdatePanelButtons();
    tmPrices.start(60000 - QTime::currentTime().msecsSinceStartOfDay() % 60000 + 200);
    reopenItemsWhenBack();
}

void TMakeSalesFrm::reopenItemsWhenBack()
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    if (!db || m_itemsWhenBack)
        return;
    m_itemsWhenBack = connect(
        db, &TFibDatabase::connectionRestored, this,
        [this] {
            // A window over the screen (the item search drives the same list) is left alone.
            if (!isVisible() ||
                (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this))
                return;
            try {
                sources.ReopenAsBefore();
            } catch (const EAppError &e) {
                WriteDebug(QStringLiteral("the item list when the connection is back: ") + e.fullText());
            }
            rebuildItems();
        },
        Qt::QueuedConnection);
}

void TMakeSalesFrm::FollowPriceType()
{
    // A window over the screen (the item search drives the same list, a pad, a question) is left alone:
    // the next minute tries again, and every touch of an item opens the list afresh anyway.
    if (!isVisible() || (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this))
        return;
    try {
        if (sources.FollowPriceType())
            rebuildItems();
    } catch (const EAppError &e) {
        // Nobody acted: no message. A connection that is away has its notice up, and the next minute
        // tries again.
        WriteDebug(QStringLiteral("the item list at the minute: ") + e.fullText());
    }
}

void TMakeSalesFrm::StartLogoffTimer()
{
    if (Settings::LogoutInterval > 0)
        ExitTimer.start(Settings::LogoutInterval);
}

void TMakeSalesFrm::btNewCheckClick()
{
    try {
        ops.NewCheck(false);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    grJrnRcChecks->setFocus();
}

void TMakeSalesFrm::btFilterClick()
{
    StdClick();
    try {
        if (ops.searchMode) {
            // The search ends: the work day's checks again.
            if (TFibCondition *filter = ops.qrJrnHdChecks.Conditions.FindByName(QStringLiteral("filter")))
                filter->Enabled = false;
            ops.qrJrnHdChecks.Close();
            ops.qrJrnHdChecks.ApplyConditions();
            ops.searchMode = false;
            DefaultState();
        } else {
            ops.searchMode = RunTableSearch(ops.qrJrnHdChecks, this);
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    btFilter->setChecked(ops.searchMode);
    SetSkinSection(btFilter, ops.searchMode ? "SPEEDBUTTON" : "BUTTON");
    refreshView();
}

void TMakeSalesFrm::btPrintOrderClick()
{
    StdClick();
    try {
        if (ops.PrintOrders())
            StartLogoffTimer();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    grJrnHdChecks->ClearMarks();
}

void TMakeSalesFrm::btDelClick()
{
    try {
        ops.DeleteCurrent();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TMakeSalesFrm::btEditOrderClick()
{
    StdClick();
    if (Settings::NewCheckMode == QLatin1String("Ticket") ||
        Settings::NewCheckMode == QLatin1String("RentVIP") || ops.currentCheckId() <= 0)
        return;
    try {
        const QVariant keep = ops.qrJrnRcChecks.Active() && !ops.qrJrnRcChecks.IsEmpty()
                                  ? ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value()
                                  : QVariant();
        ops.ReloadLines();
        if (!keep.isNull())
            ops.qrJrnRcChecks.Locate(QStringLiteral("ID"), keep);
        TCheckEditFrm editor(ops, this);
        editor.exec();
        // The lines as the editor left them (modifiers and notes under unsent lines too), on the same line.
        const QVariant current = ops.qrJrnRcChecks.Active() && !ops.qrJrnRcChecks.IsEmpty()
                                     ? ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value()
                                     : QVariant();
        ops.ReloadLines();
        if (!current.isNull())
            ops.qrJrnRcChecks.Locate(QStringLiteral("ID"), current);
        ops.RefreshSchInfo();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    refreshView();
}

void TMakeSalesFrm::grJrnRcChecksCellClick()
{
    if (grJrnRcChecks->SelectedIndex() != 1)
        return;
    try {
        if (ops.QuantityCellClick() != TCheckOperations::CellAction::OpenPad)
            return;
        const double cnt = ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble();
        Tdigits_fm *pad = digits_fm();
        pad->Tag = -1;
        pad->Calc_ed->setText(QString::number(std::round(cnt * 1000) / 1000));
        pad->Calc_ed->selectAll();
        const QRect cell = grJrnRcChecks->visualRect(grJrnRcChecks->currentIndex());
        const QPoint under = grJrnRcChecks->viewport()->mapToGlobal(cell.bottomLeft());
        const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
        pad->move(screen.left() + 10, under.y() + pad->height() > screen.bottom()
                                          ? std::max(screen.top(), under.y() - cell.height() - pad->height())
                                          : under.y());
        if (pad->exec() != 1)
            return;
        const bool returnCheck =
            ops.qrJrnHdChecks.Active() && !ops.qrJrnHdChecks.IsEmpty() &&
            ops.qrJrnHdChecks.FindField(QStringLiteral("RETURNED")) &&
            ops.qrJrnHdChecks.FieldByName(QStringLiteral("RETURNED"))->value().toInt() == 1;
        const TQuantityInput typed = ReadQuantity(pad->Calc_ed->text(), returnCheck);
        if (!typed.value) {
            ShowError(typed.error);
            return;
        }
        TCheckOperations::AddItem item;
        item.cnt = *typed.value;
        item.changeMode = true;
        item.fromEditor = true;
        ops.InsertRow(item);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TMakeSalesFrm::btRetCheckClick()
{
    try {
        ops.NewCheck(true);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TMakeSalesFrm::AddAssortItem(int assortId)
{
    StdClick();
    try {
        sources.ItemClick(assortId);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    rebuildItems();
}

void TMakeSalesFrm::rebuildItems()
{
    try {
        m_stopped = TItemSources::StoppedItems();
    } catch (const EAppError &e) {
        // The buttons still work without their marks; the add-item step refuses a stopped item anyway.
        m_stopped.clear();
        WriteDebug(QStringLiteral("stop list for the item buttons: ") + e.message());
    }
    btplAssort->Build(QStringLiteral("0"));
}

void TMakeSalesFrm::markStopped(QToolButton *b, int row)
{
    const TeFibDataSet &list = sources.qrDictAssort;
    const bool stopped =
        row >= 0 && row < list.rowCount() && m_stopped.contains(list.valueAt(row, 0).toInt());
    if (b->property("stopped").toBool() == stopped)
        return;
    b->setProperty("stopped", stopped);
    b->setStyleSheet(stopped ? QStringLiteral("color: #a01010; background: #eadada; "
                                              "text-decoration: line-through;")
                             : QString());
    b->setToolTip(stopped ? QStringLiteral("В стоп-листе") : QString());
}

void TMakeSalesFrm::btQuickMenuClick()
{
    StdClick();
    try {
        sources.QuickMenuClick();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    btQuickMenu->setChecked(sources.quickMenu);
    rebuildItems();
}

void TMakeSalesFrm::btSearchClick()
{
    StdClick();
    if (!sources.CanStartScan())
        return;
    try {
        sources.FollowCheck(); // the search lists what the current check may take
    } catch (const EAppError &e) {
        ShowAppError(e);
        return;
    }
    TAssortSearchFrm search(this);
    search.list = &sources.qrDictAssort;
    search.typePrice = CurrentSession().TypePriceID;
    search.currency = CurrentSession().CurrencyID;
    search.wsId = Settings::WorkStationID;
    // While the search is up its label names the current item's group path.
    const auto groupPath =
        connect(&sources.qrDictAssort, &TeFibDataSet::currentRowChanged, &search, [this, &search](int row) {
            const int group =
                row >= 0 && row < sources.qrDictAssort.rowCount()
                    ? sources.qrDictAssort.FieldByName(QStringLiteral("GRP_ID"))->value().toInt()
                    : 0;
            try {
                search.lbGroup->setText(group > 0 ? TItemSources::GroupPath(group) : QString());
            } catch (const EAppError &e) {
                ShowAppError(e);
            }
        });
    search.FormShow();
    try {
        const bool picked = search.exec() == QDialog::Accepted && search.assort_id > 0;
        disconnect(groupPath);
        if (picked)
            sources.ItemClick(0, search.assort_cnt, search.assort_id);
        else
            sources.ReopenAsBefore(); // the search left the list on what it found
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    rebuildItems();
}

void TMakeSalesFrm::btStopListClick()
{
    StdClick();
    SetStopListMode(!sources.stopListMode);
}

void TMakeSalesFrm::SetStopListMode(bool on)
{
    sources.stopListMode = on;
    btStopList->setChecked(on);
    splTop->setVisible(!on);
    plStopList->setVisible(on);
    if (on) {
        try {
            sources.ReloadStopList();
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
    }
}

void TMakeSalesFrm::btStopListDelClick()
{
    try {
        sources.StopListDelete();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    rebuildItems();
}

// Several items on one code: the choice of their names pops up at a point of the rows grid, in its colours
// and font.
static void PlaceCodeChoice(TReadCodeBar &reader, QWidget *grid, const QPoint &at)
{
    const QPoint p = grid->mapToGlobal(at);
    reader.MenuX = p.x();
    reader.MenuY = p.y();
    reader.MenuFont = grid->font();
    reader.MenuColor = grid->palette().color(QPalette::Base);
}

bool TMakeSalesFrm::edBarcodeEndEdit(bool typed)
{
    bool inserted = false;
    PlaceCodeChoice(sources.ReadCodeBar, grJrnRcChecks,
                    QPoint(50, 2 * grJrnRcChecks->verticalHeader()->defaultSectionSize()));
    try {
        const QString code = edBarcode->text();
        const auto r = sources.ConfirmBarcode(code);
        inserted = r == TItemSources::BarcodeResult::Inserted;
        if (typed && r == TItemSources::BarcodeResult::Unknown)
            MessageBoxes().show(MsgKind::Information,
                                GetMessageText(1053) + QStringLiteral("(") + code.trimmed() +
                                    QStringLiteral(")"),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
        if (r != TItemSources::BarcodeResult::NoCheck)
            edBarcode->clear();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    edBarcode->setModified(false);
    return inserted;
}

bool TMakeSalesFrm::BarcodeHandle()
{
    edBarcode->setText(CurrentSession().CardStr);
    return edBarcodeEndEdit();
}

void TMakeSalesFrm::ProximityHandle(const QString &card)
{
    try {
        cards.ProximityHandle(card);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    refreshView();
}

void TMakeSalesFrm::SetUseBarcodes(bool on)
{
    plBarcode->setVisible(on);
}

// A scanner typing as a keyboard into the rows grid: the prefix with Shift starts the code, which the
// reader then collects up to its terminator.
bool TMakeSalesFrm::eventFilter(QObject *o, QEvent *e)
{
    if (o != grJrnRcChecks || e->type() != QEvent::KeyPress)
        return TeForm::eventFilter(o, e);
    auto *ke = static_cast<QKeyEvent *>(e);
    const QChar prefixChar(Settings::DataPrefix);
    const bool prefix = Settings::DataPrefix != 0 && (ke->modifiers() & Qt::ShiftModifier) &&
                        !(ke->modifiers() & Qt::ControlModifier) &&
                        (ke->text() == QString(prefixChar) || ke->key() == prefixChar.toUpper().unicode());
    if (!prefix)
        return TeForm::eventFilter(o, e);
    StdClick();
    const QRect row = grJrnRcChecks->visualRect(grJrnRcChecks->currentIndex());
    PlaceCodeChoice(sources.ReadCodeBar, grJrnRcChecks->viewport(),
                    row.isValid() ? row.bottomLeft() : QPoint());
    if (!sources.CanStartScan())
        return true;
    try {
        sources.ReadCodeBar.Read(this, ke->key(), ke->modifiers(), ke->text());
        sources.Scanned();
    } catch (const EAppError &ex) {
        ShowAppError(ex);
    }
    return true;
}

bool TMakeSalesFrm::DoTableChoiceNew(int &tableId)
{
    // The hall map (or its list of tables when the workstation picks tables from a list).
    QString name;
    const QString condition =
        TablesMap::TableListCondition(Settings::NewCheckMode, Settings::TableChoiceMode, false);
    if (!RunTablesMap(0, condition, QString(), tableId, name, this))
        return false;
    CurrentSession().CurrentTableName = name;
    return tableId > 0;
}

void TMakeSalesFrm::btAssortClick()
{
    splLeft->setSizes({width(), 0});
    UpdatePanelButtons();
}

void TMakeSalesFrm::btOrders1Click()
{
    splLeft->setSizes({0, width()});
    UpdatePanelButtons();
}

void TMakeSalesFrm::btOrdersClick()
{
    splTop->setSizes({height(), 0});
    UpdatePanelButtons();
}

void TMakeSalesFrm::btRecordsClick()
{
    splTop->setSizes({0, height()});
    UpdatePanelButtons();
}

// The toggles of small screens follow the panels after every resize, not only before the first show.
void TMakeSalesFrm::UpdatePanelButtons()
{
    const int left = splLeft->sizes().value(0);
    const int right = splLeft->sizes().value(1);
    const int top = splTop->sizes().value(0);
    const int bottom = splTop->sizes().value(1);
    btAssort1->setVisible(right == 0);
    btAssort->setVisible(right == 0 || top == 0);
    btOrders1->setVisible(left == 0);
    btOrders->setVisible(top == 0);
    btRecords->setVisible(bottom == 0);
    plMiddle->setVisible(btOrders->isVisibleTo(plMiddle) || btAssort->isVisibleTo(plMiddle));
}

void TMakeSalesFrm::resizeEvent(QResizeEvent *e)
{
    TeForm::resizeEvent(e);
    if (started) {
        UpdatePanelButtons();
        ScalePanels();
    }
    refreshView();
}

void TMakeSalesFrm::ScalePanels()
{
    const QList<int> halves = splLeft->sizes();
    const QList<int> rows = splTop->sizes();
    const int rightWidth = halves.value(1);
    panelScale = OrderPanelFactors(
        halves.value(0), QSize(rightWidth, plRight->height() > 0 ? plRight->height() : splLeft->height()),
        rows.value(0), rows.value(1));
    // The stop list takes the lines' factors.
    const std::pair<QWidget *, const TPanelFactors *> panels[] = {{plRight, &panelScale.right},
                                                                  {plTop, &panelScale.top},
                                                                  {plBottom, &panelScale.bottom},
                                                                  {plStopList, &panelScale.bottom}};
    for (const auto &[panel, f] : panels)
        if (f->apply)
            ScaleTouchControls(panel, f->x, f->y);
}

void TMakeSalesFrm::closeEvent(QCloseEvent *e)
{
    ExitTimer.stop();
    tmPrices.stop();
    // The stop list goes with the screen: the next employee's screen opens on the check's lines, and his
    // item touches go on his check, not on the stop list.
    if (sources.stopListMode)
        SetStopListMode(false);
    if (CanAdjustLayout) {
        TIniFile ini(iniFile);
        ini.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("RightPos"), splLeft->sizes().value(1));
        ini.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("TopPos"), splTop->sizes().value(0));
        ini.save();
    }
    TeForm::closeEvent(e);
}

void TMakeSalesFrm::refreshView()
{
    const DbRow hd = [this] {
        DbRow row;
        const TeFibDataSet &ds = ops.qrJrnHdChecks;
        if (!ds.Active() || ds.IsEmpty())
            return row;
        const auto &cols = ds.columns();
        for (int i = 0; i < cols.size(); ++i)
            row.insert(cols[i].name.toLower(), ds.valueAt(ds.currentRow(), i));
        return row;
    }();
    if (hd.isEmpty()) {
        lbSum->clear();
        return;
    }
    const QString num = hd.value(QStringLiteral("num")).toString();
    const QString sum = QLocale().toString(hd.value(QStringLiteral("summa")).toDouble(), 'f', 2);
    QString gap = QStringLiteral("   ");
    const auto caption = [&](const QString &table) {
        return QStringLiteral("Счет %1%4стол %2%4сумма %3").arg(num, table, sum, gap);
    };
    const QString fullTable = hd.value(QStringLiteral("table_name")).toString();
    lbSum->setToolTip(caption(fullTable));
    // One line whatever the table's name: on a narrow half the gaps close up and a long name is shortened,
    // so the caption never pushes the lines and their buttons down; the whole caption is in the hint.
    QString table = fullTable;
    const QFontMetrics fm(lbSum->font());
    const int room = lbSum->contentsRect().width();
    if (room > 0 && fm.horizontalAdvance(caption(table)) > room) {
        gap = QStringLiteral(" ");
        if (fm.horizontalAdvance(caption(table)) > room) {
            table = fm.elidedText(table, Qt::ElideRight,
                                  std::max(0, room - fm.horizontalAdvance(caption(QString()))));
            if (table.isEmpty() && !fullTable.isEmpty())
                table = QStringLiteral("…");
        }
    }
    lbSum->setText(caption(table));
}

void TMakeSalesFrm::btCloseSchClick()
{
    StdClick();
    if (ops.currentCheckId() <= 0)
        return;
    auto *w = new TCloseCheckFrm(
        ops, &ExitTimer, [this] { btNewCheckClick(); }, this, &cards);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The window routes the cards to itself while it is up (a card no client carries may be a room to
    // charge).
    w->exec();
    try {
        ops.ReloadLines(true);
        ops.RefreshSchInfo();
    } catch (const EAppError &e) {
        // What the closing window did was told there; a connection that went since has its notice up, and
        // the lines are read again when it is back.
        if (e.kind() != ErrorKind::ConnectionLost)
            ShowAppError(e);
    }
    refreshView();
}
