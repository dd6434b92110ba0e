#pragma once

#include "core/eForms.h"
#include "sales/CheckOperations.h"
#include "sales/ClientCards.h"
#include "sales/ItemSources.h"
#include "sales/OrderPanelScale.h"

#include <QPointer>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QSplitter;
class QFrame;
class TeDBGrid;
class TeDbButtonPanel;

// Where the order entry puts its halves: the window's size and the panels' sizes from the screen and the
// [MakeSales] section of config.ini.
struct TMakeSalesLayout {
    QSize window; // at most 1024 x 768
    double fx = 1, fy = 1;
    int rightWidth = 0; // plRight
    int leftWidth = 0;  // plLeft
    int topHeight = 0;  // plTop
    int bottomHeight = 0;
    int fontSize = -1;
};
TMakeSalesLayout PrepareMakeSalesLayout(const QSize &screen, const QString &iniFile);

// A line's name on the order screen with its unit in brackets, unless the name already gives that measure.
QString LineCaption(const QString &name, const QString &unit);

// The order-entry screen: the waiter's open checks and the lines of the current one on the left, the
// item panels on the right. The operations behind its buttons are TCheckOperations'.
class TMakeSalesFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TMakeSalesFrm(QWidget *parent = nullptr);
    ~TMakeSalesFrm() override;

    TCheckOperations ops;
    // The item panels' list, the stop list and barcodes; cards and keys read on the screen.
    TItemSources sources{ops};
    TClientCards cards{ops};

    // The first show's layout for a screen of this size.
    void Prepare(const QSize &screen);
    // Every show: the employee's name, the default list, the item panels.
    void FormShow();
    void DefaultState() { ops.DefaultState(); }
    void StdClick() { ExitTimer.stop(); }
    // Starts the waiter's log-off timer (after tickets or a bill were printed).
    void StartLogoffTimer();

    void btNewCheckClick();
    // "поиск": the hall map's search of the checks, or back to the work day's checks when it is on.
    void btFilterClick();
    // "расчет": the closing window of the current check (modal).
    void btCloseSchClick();
    // "печать": the order tickets; the log-off timer starts when they all went.
    void btPrintOrderClick();
    // "удаление": the current line or an empty check.
    void btDelClick();
    // "заказ": the rows editor of the current check, modally.
    void btEditOrderClick();
    // A touch on the quantity cell of a line (the second column).
    void grJrnRcChecksCellClick();
    void btRetCheckClick();
    // A touch on an item of the item panel: the check, or the stop list in stop-list mode.
    void AddAssortItem(int assortId);
    void btQuickMenuClick();
    // "выбор товара": the item search; its choice goes on the check.
    void btSearchClick();
    void btStopListClick();
    // Shows the stop list in place of the check's lines (on) or the lines again (off).
    void SetStopListMode(bool on);
    void btStopListDelClick();
    // The barcode field's text confirmed.
    // typed: the code was typed into the field (by hand or by a scanner that types), so a code no item
    // carries is refused in words; a reader's code the screen does not know goes on to the card routing.
    bool edBarcodeEndEdit(bool typed = false);
    // A barcode read on a serial reader (the session's card text); true when it named an item.
    bool BarcodeHandle();
    // A card or key read on a serial reader while the screen is active.
    void ProximityHandle(const QString &card);
    // Shows the barcode field (the workstation has a barcode reader).
    void SetUseBarcodes(bool on);
    // A plain list of tables in place of the hall map.
    bool DoTableChoiceNew(int &tableId);

    // Panel toggles for small screens.
    void btAssortClick();
    void btOrders1Click();
    void btOrdersClick();
    void btRecordsClick();
    void UpdatePanelButtons();
    // Scales the touch controls of the item half, the checks and the lines by their panels' sizes (at the
    // first show and after every resize of the window); the factors last applied are kept.
    void ScalePanels();
    TOrderPanelFactors panelScale;

    QLabel *lbCaption, *lbEmpl, *lbEmployee, *lbSum;
    QPushButton *btNewCheck, *btFilter, *btCloseSch, *btRetCheck;
    QPushButton *btRecords, *btAssort1, *btOrders, *btAssort, *btOrders1, *btCloseFrm;
    QPushButton *btSearch, *btEditOrder, *btPrintOrder, *btDel;
    QPushButton *btQuickMenu, *btStopList, *btStopListDel;
    QWidget *plBarcode, *plStopList;
    QLineEdit *edBarcode;
    TeDBGrid *grStopList;
    QWidget *plLeft, *plRight, *plTop, *plBottom, *plMiddle, *plTop1;
    QSplitter *splLeft, *splTop;
    TeDBGrid *grJrnHdChecks, *grJrnRcChecks;
    TeDbButtonPanel *btplGroups, *btplAssort;
    TeFibDataSet &qrDictAssort = sources.qrDictAssort;
    QTimer ExitTimer;
    // At each minute while the screen is up: a time rule may have switched the price type, and the item
    // buttons then show the new prices.
    QTimer tmPrices;
    // The item buttons follow a switch of the price type in force (what tmPrices does at each minute).
    void FollowPriceType();
    bool started = false;
    // The file the layout is read from and written to (config.ini of the program folder).
    QString iniFile;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QObject *m_logoffWatch = nullptr;
    void refreshView();
    void rebuildItems();
    void markStopped(QToolButton *button, int row);
    // The item list read again as the panel stands when a lost connection is back.
    void reopenItemsWhenBack();
    QMetaObject::Connection m_itemsWhenBack;
    // The items stopped for sale, read at every rebuild of the item panel.
    QSet<int> m_stopped;
    TMakeSalesLayout m_layout;
};
