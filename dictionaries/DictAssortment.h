#pragma once

#include <QSet>

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The price of an item and its portion price move together while the portion size is above 0.
struct TItemPrices {
    QVariant price, portionPrice;
};
// The prices after `field` ("PRICE", "PORTION_PRICE" or "PORTION_SZ", any case) was edited.
TItemPrices LinkPortionPrice(const QString &field, const QVariant &price, const QVariant &portionPrice,
                             double portionSz);

// One user attribute of the items: it adds the column ATTR_<id> to the item lists.
struct TItemAttribute {
    int id = 0;
    QString name;
    int type = 0; // 2 number, 3 date, 4 check box, 5 pick list, other text
    QString column() const { return "ATTR_" + QString::number(id); }
};

// The assortment window's work without widgets: the price list of the window's date, price type and
// currency, the pending price of the row being edited, the user attributes and the barcodes.
class TAssortmentService
{
public:
    QDate priceDate = QDate::currentDate();
    int typePriceId = 0;
    int currencyId = 0;

    // The price type the tills sell by when no time rule switches them (the workstation's own), whatever
    // price type the window shows.
    int baseTypePriceId = 0;

    // The session's price type and currency, or the first ones when the session has none.
    void initPriceKeys(int sessionTypePrice, int sessionCurrency);

    static QList<TItemAttribute> attributes();
    // The select-list text of the attribute columns (the item lists' @@attributes@ macro): built from the
    // integer ids only.
    static QString attributesMacro(const QList<TItemAttribute> &attrs);
    static QStringList attributeValues(int attributeId);
    // Stores the text of an attribute cell for an item (one row per item and attribute).
    static void writeAttribute(int attributeId, int assortId, const QString &value);
    // The attribute id of a column named ATTR_<id>; 0 for other columns.
    static int attributeIdOf(const QString &column);
    // Why an item pasted or imported (values by upper-case field name) is refused: an article another item
    // holds, or no price. Empty when it is taken.
    static QString incomingItemRefusal(const QVariantMap &values);
    // Why an item of this group with this portion size could never be sold: every tap on it orders the
    // portion size, which a group sold in whole quantities refuses when it is not whole. Empty when it sells.
    static QString saleRefusal(int groupId, const QVariant &portionSz, const QString &name);
    // "«name» не будет в меню днем: нет цены «Основная»" when the item has no price of the base price type
    // (of the window's currency, by today): the tills leave it out of the menu whenever no time rule
    // switches them to a price type it has. Empty when it has one.
    QString menuGapText(int assortId, const QString &name) const;

    // The price and portion price of the newest row for the window's keys not after its date.
    std::optional<TItemPrices> currentPrice(int assortId) const;
    // Inserts or replaces the price row of the window's date, price type and currency.
    void writePrice(int assortId, double price, double portionPrice) const;

    // The pending price belongs to the row being edited: remembered when a price cell's edit ends, written
    // with that row's post (kept while the post fails and the edit stays open), dropped when its edit is
    // cancelled.
    void rememberPrice(const QVariant &price, const QVariant &portionPrice);
    bool pricePending() const { return m_pending; }
    void dropPendingPrice() { m_pending = false; }
    // Writes the pending price for the posted item; false when nothing was pending.
    bool writePendingPrice(int assortId);
    // The price of an item written by an import (values by upper-case field name) goes the same way: both
    // prices as given, or the one given with the other following the portion size as an edit of that cell
    // would. False when the row gives no price or the prices the item shows (an existing item keeps its
    // own); a price that is not a number raises.
    bool writeIncomingPrice(int assortId, const QVariantMap &values);
    // The price just written is pending again (its unit of work runs again).
    void restorePendingPrice() { m_pending = true; }

    // Items can be added only to a group without sub-groups.
    static bool isLeafGroup(int groupId);
    // The group's name when no workstation sells the group (its items reach no waiter's menu), else empty.
    static QString groupOnNoWorkstation(int groupId);
    // The groups that can hold items and that a workstation sells with no print department (neither a
    // print nor a write-off department): their orders reach no printer there. Each as «name» with the
    // workstations in brackets, by name.
    static QStringList groupsWithoutPrinting();
    // The tax group a new goods group starts with (the venue's constant 'DEFAULT TAX GROUP'); empty when
    // the venue has none.
    static QString defaultTaxGroup();
    // The group's name when its items would be left out of the fiscal receipt: no tax group, and not a
    // partner's goods (those are printed on a slip of their own). Empty otherwise.
    static QString groupWithoutTaxGroup(int groupId);
    static void setTaxGroup(int groupId, const QString &taxGroup);

    // The items carrying a barcode (empty when none).
    static void assignBarcode(int assortId, const QString &code);

private:
    bool m_pending = false;
    double m_price = 0, m_portionPrice = 0;
};

#include "core/eForms.h"

class ICalcCardReports;
class TAssortCompositionPanel;
class TAssortDetailPanel;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class TeDBGrid;
class TeDbTree;
class TeEdit;
class TeFibDataSet;

// "Ассортимент": the group tree (picker 4) with the items of the chosen group (picker 23), and the full list,
// with the prices of the window's date, price type and currency and the user attribute columns.
class TDictAssortmentFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TDictAssortmentFrm(QWidget *parent = nullptr);
    ~TDictAssortmentFrm() override;

    TAssortmentService service;
    QTabWidget *pc1;
    TeDbTree *trGroups;
    TeDBGrid *grDictAssort, *grAssortment;
    QDateEdit *edDat;
    TeEdit *edTypePrice, *edCurrency;
    QPushButton *btGrpParams, *btPhoto, *btCalc, *btHistory, *btClose;
    // Under the group tree: the groups whose orders no printer gets (hidden when there are none).
    QLabel *lbNoPrint;
    void showGroupsWithoutPrinting();
    // the detail ("Информация по товару") and composition ("Состав") panels under the item lists
    TAssortDetailPanel *pnHistory;
    TAssortCompositionPanel *pnCalc;
    QPushButton *btCalcByGroup, *btCalcByAssort; // on the composition panel
    TeFibDataSet *qrDictGroups, *qrDictAssort, *qrAssortment;

    bool byGroup() const;
    TeDBGrid *activeGrid() const;
    TeFibDataSet *activeItems() const;
    // The id of the active list's current item; 0 when it has none or a new row is being added.
    int currentItem() const;
    // Re-reads the shown panels for the active list's current item.
    void itemChanged();
    QList<TItemAttribute> itemAttributes() const { return m_attrs; }
    // Reopens both item lists with the window's date, price type and currency.
    void reopenItems();
    // Shows the items of the tree's chosen group.
    void groupChosen();
    void btGrpParamsClick();
    // The photo window of the active tab's current item.
    void btPhotoClick();
    // A scanned code: jump to its item, or offer to give it to the current item (1138).
    bool BarcodeHandle(const QString &code);
    // Looks scanned codes up; made with the window.
    class TReadCodeBar *ReadCodeBar = nullptr;
    // Calculation cards of the chosen group, or of the marked (else the current) items of the active tab.
    bool btCalcByGroupClick();
    bool btCalcByAssortClick();
    ICalcCardReports *reports = nullptr; // null: the program's report manager

    static std::function<int(QDialog *)> ExecHook; // tests answer the group parameters window
    // Chooses one of the items sharing a scanned code (1-based, 0: none) from a pop-up list at a screen
    // point; tests answer it.
    static std::function<int(const QStringList &names, QPoint at)> ChooseItem;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    TeFibDataSet *makeItems(const QString &name, const QString &condition);
    void setupItemGrid(TeDBGrid *grid, TeFibDataSet *ds, bool withGroup);
    bool endEdit(TeDBGrid *grid, const QString &field, bool modified);
    // The items pasted or imported without a base price, named in one note when the paste or import ends.
    QStringList m_menuGaps;
    void askTaxGroup(int grp);
    QList<TItemAttribute> m_attrs;
    QList<QPair<int, QString>> m_pendingAttrs;
    QSet<int> m_hintedGroups; // groups on no workstation already pointed out in this window
    QSet<int> m_taxAskedGroups; // groups without a tax group already asked about in this window
    bool m_shown = false;
    bool m_followingItem = false; // the tree is moved to the item's group: the list stays as it is
};

class TfrxReport;

// The report manager's calls that print calculation cards (the real manager, or a fake in tests).
class ICalcCardReports
{
public:
    virtual ~ICalcCardReports() = default;
    virtual int ReportByName(const QString &name) = 0;
    virtual TfrxReport *Prepare(int repId) = 0;
    virtual void InitParamByName(TfrxReport *rep, const QString &name, const QVariant &value) = 0;
    virtual bool MakeReport(TfrxReport *rep, int toDo, bool askParams) = 0;
};
// The program's report manager.
ICalcCardReports &ReportManagerCalcCards();

namespace CalcCards
{
// The "assort_list" parameter: the marked items' ids, each followed by ';', in double quotes; the current
// item's alone when nothing is marked; empty when there is neither.
QString assortList(const QList<int> &marked, int current);
// Previews the calculation card (the report named by message 1162) with one parameter ("grp_id" or
// "assort_list"), asking for the others. False, showing nothing, when the value is empty or no report has
// that name.
bool print(ICalcCardReports &reports, const QString &param, const QVariant &value);
} // namespace CalcCards
