#pragma once

#include "core/eFibQuery.h"
#include "sales/CheckOperations.h"
#include "uikit/ReadCodeBar.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Where the order entry's items come from: the item list of the chosen group or of the quick menu, the
// stop list, and barcodes typed, read on a serial reader or scanned into the rows grid. Every source ends in
// the check operations' add-item step. No widgets: the order screen binds its panels to the datasets.
class TItemSources : public QObject
{
    Q_OBJECT
public:
    explicit TItemSources(TCheckOperations &ops, QObject *parent = nullptr);

    // The item list the item panel shows (named conditions "on_grp_id", "on_id", "on_quick_menu",
    // "on_ws_id", "on_name"), with the prices a line is charged now: of the price type in force (a time rule
    // may switch it) and the session's currency; parameter "price_type".
    TeFibDataSet qrDictAssort;
    // Items stopped for sale now.
    TeFibDataSet qrStopList;

    // The quick menu is shown (btQuickMenu down).
    bool quickMenu = false;
    // The stop-list panel is shown: an item touch adds to the stop list instead of the check.
    bool stopListMode = false;
    // The group the group panel stands on.
    QString currentGroup;
    // The barcode reader of the screen: every code is looked up through it.
    TReadCodeBar ReadCodeBar;
    // The price type whose prices the list was last opened with.
    int listPriceType = 0;
    // The check the list was last opened for: the deposit items are offered on a client's check only.
    int listCheck = 0;

    // The path of a group from the root ("Меню / Напитки"); empty for no such group.
    static QString GroupPath(int groupId);
    // The item list's order: by article then name with AssortOrder "onArticle", else by name.
    void ApplyOrder();
    // Whether the venue has a quick menu at all (the screen then starts with it).
    static bool HasQuickMenu();
    // The group panel moved to a group: the quick menu goes off and the list shows the group's items.
    void GroupChosen(const QString &groupId);
    // btQuickMenu: on shows this workstation's quick menu whatever the groups; off returns to the group.
    void QuickMenuClick();
    // When a time rule has switched the price type since the list was opened, opens it again at the new
    // prices and says so (the panel must then be built again); else does nothing.
    bool FollowPriceType();
    // When the current check is another than the list was opened for, opens it again as it stands (the
    // panel must then be built again); else does nothing.
    bool FollowCheck();

    // The quantity an item touch puts on the check when the caller gave none.
    static double DefaultQuantity(double portionSize, const QString &unitName, qint64 groupAttributes);
    // What a touch on the item of a row of the list puts on the check: the default quantity and its sum at
    // the list price in force (null when the item has no price now). The item's button shows these, so
    // the button never names another sum than the line is charged, whatever portion price is stored.
    struct Offer {
        double cnt = 0;
        QVariant sum;
    };
    Offer OfferAt(int row) const;

    enum class Outcome { Added, Refused, StopListed, Released, Nothing };
    // An item touch (or the item search's answer when assortId was chosen there: presetAssort). cnt 0
    // takes the default quantity. The list is restored afterwards, whatever happened. In stop-list mode
    // the touch stops the item for sale, or releases it when it is stopped.
    Outcome ItemClick(int buttonAssort, double cnt = 0, int presetAssort = 0);
    // btStopListDel: the current stop-list row's item is for sale again (Released).
    Outcome StopListDelete();
    void ReloadStopList();
    // The items stopped for sale now (their buttons are marked).
    static QSet<int> StoppedItems();

    enum class BarcodeResult { Empty, Unknown, NoCheck, Inserted };
    // The barcode field's text confirmed: an unknown code is dropped silently; without a check 1031 (the
    // field keeps its text: NoCheck).
    BarcodeResult ConfirmBarcode(const QString &text);
    // A code the reader has just read from the rows grid: unknown codes are named in 1053.
    BarcodeResult Scanned();
    // A code scanned into the rows grid, looked up and handled as Scanned.
    BarcodeResult WedgeCode(const QString &code);
    // Whether a scan may begin on the rows grid (1031 without a check).
    bool CanStartScan();
    // Puts a barcode's item on the check; a weight code's quantity is its weight.
    TCheckOperations::Result InsertRecord(int assort, const QString &weight, const QString &CodeSerialNo,
                                          TCodeBarType CodeBarType);

    // Where the group panel starts for the start group (RootGrpID) at this workstation: home is the level
    // shown, current the group chosen on it (empty: the level's first). A start group with groups the
    // workstation sells beneath it is the home; one without (a leaf) is shown among the groups of its level
    // and chosen; a start group the workstation does not sell (or none) starts from the top.
    struct StartGroup {
        QString home = QStringLiteral("0");
        QString current;
    };
    static StartGroup StartGroupOf(int rootGroupId, int wsId);
    // The group panel's filter: the groups the workstation sells, not the cash order's group while it holds
    // no goods.
    static QString SoldGroupsFilter(int wsId);

    // The items of cash operations are no goods: a touch, a search's choice or a barcode of the cash
    // order's item is refused with this message (true), and of the deposit or its return unless the check
    // has a client or a card's key (a guest's check has neither).
    static bool RefuseCashOperation(int assortId, int checkId);
    static QString CashOperationItemText(const QString &itemName);

    // Opens the item list again as the panel stands (its group or the quick menu): after a lost connection
    // came back, the list a failed step left (closed, or narrowed to one item) is not what the buttons show.
    void ReopenAsBefore() { reopenAsBefore(currentGroup); }

private:
    void ensurePriceCondition();
    void reopenAsBefore(const QString &group);
    void openList();
    TCheckOperations &m_ops;
    bool m_priceCondition = false;
};
