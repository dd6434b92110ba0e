#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QTabWidget;
class TeDBGrid;
class TeFibDataSet;

// The id of the assortment window's current item (0 when the active list has none or a new row is edited).
using TCurrentItem = std::function<int()>;

// "Информация по товару": the barcodes, the price history and the extra units of the current item. Every
// row posted here belongs to the current item; the price history is edited in place (date, prices, unused)
// and takes no new rows, since a price row's type and currency are chosen in the item list.
class TAssortDetailPanel : public QWidget
{
    Q_OBJECT
public:
    TAssortDetailPanel(TCurrentItem currentItem, QWidget *parent = nullptr);

    TeFibDataSet *qrArticles, *qrAssortPrices, *qrDictUnits;
    TeDBGrid *grArticles, *grAssortPrices, *grDictUnits;

    // The grids' user settings, once the window that holds the panel is first shown.
    void loaded();
    // Reads the rows of an item again (the price history and the units only while the panel is shown).
    void reopen(int assortId);
    void closeData();

private:
    TCurrentItem m_current;
};

// "Состав": the calculations of the current item by date, the ingredient lines of the current calculation
// and the seasonal changes of the item as an ingredient, with the calculation-card buttons.
class TAssortCompositionPanel : public QWidget
{
    Q_OBJECT
public:
    TAssortCompositionPanel(TCurrentItem currentItem, QWidget *parent = nullptr);

    TeFibDataSet *qrHdCalc, *qrRcCalc, *qrSeasonNormDiff;
    TeDBGrid *grHdCalc, *grRcCalc, *grSeasonNormDiff;
    QTabWidget *pcCalc;
    QPushButton *btCalcByGroup, *btCalcByAssort;

    void loaded();
    // The calculations and seasonal changes of an item, the lines of its first calculation.
    void reopen(int assortId);
    void closeData();
    // The id of the current calculation; 0 when there is none (or it is a new row not yet posted).
    int currentCalc() const;

private:
    void reopenLines();
    void unitOfLine();
    TCurrentItem m_current;
};
