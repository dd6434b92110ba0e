#pragma once

#include "core/eForms.h"
#include "sales/TablesMapState.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class TeDbButtonPanel;
class TeEdit;
class TeFibDataSet;
class TTablesMapFrm;

// One table on the hall's plan: a rectangle in its state colour with its caption and, while reservations
// are taken, the start times of its reservations in the lower right corner.
class TeShape : public QWidget
{
    Q_OBJECT
public:
    TeShape(TTablesMapFrm *form, QWidget *parent, int index, const TablesMap::MapTable &table,
            const QColor &brush);
    int Tag = 0;
    int index = 0;
    QColor brush;
    QColor pen;
    QString caption;
    QStringList times;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    TTablesMapFrm *m_form;
};

// The hall map ("Карта столов"): picks the table of a new check (mode 0), opens a table's reservations
// (mode 1) or puts a table into the order screen's search (mode 2).
class TTablesMapFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TTablesMapFrm(QWidget *parent = nullptr);

    int TablesMapMode = 0;
    // The list view's condition on dict_tables (alias t) and the name prefix it binds.
    QString listCondition;
    QString listPrefix;
    // The chosen table (mode 0) and the search condition (mode 2) when the window was accepted.
    int TableID = 0;
    QString TableName;
    QString searchCondition;
    // The search's client, from a card or key read or typed (mode 2).
    TablesMap::SearchClient searchClient;
    // Opens a table's reservations (mode 1); set by whoever owns the reservation window.
    std::function<void(int tableId, const QDate &date)> openReservations;

    QString CurrentHall;
    TablesMap::StateColors colors;
    QList<TeShape *> shapes() const;
    // The hall buttons of the touch menu now on the panel.
    QList<QAbstractButton *> hallButtons() const;

    QPushButton *btOk, *btClose;
    QScrollArea *plMap;
    QWidget *map;
    QLabel *img;
    QListWidget *grDictTables;
    QCalendarWidget *calendar1;
    TeDbButtonPanel *btnHalls;
    // The search panel (mode 2): the client by card, key or lookup, the table by tap or lookup, the digit
    // pad.
    QWidget *plSearch, *plDigits;
    QPushButton *btCard, *btClient, *btTempKey, *btTable;
    QLineEdit *edCardNum, *edtempKey;
    TeEdit *edClient, *edTable;
    // The field the digit pad types into (none until the card or key field is clicked).
    QPointer<QLineEdit> curr_ctrl;

    bool graphicView() const;
    // What FormShow does before the window is shown: colours, halls, the first drawing, the list.
    void FormShow();
    void ShowTables(int hallId);
    // A tap on a shape.
    void CtrlOnMouseUp(TeShape *shape);
    void btOkClick();
    void ProximityHandle(const QString &card);
    void btCancelClick() { reject(); }
    // The search panel's buttons.
    void btCardClick();
    void btTempKeyClick();
    void btClientClick();
    void btTableClick();
    void RefreshClient(const QString &card);
    void DigitClick(const QString &caption);
    // The order screen's check list the search sets its "filter" on (none: only searchCondition is set).
    TeFibDataSet *searchTarget = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool m_cardTyped = false, m_keyTyped = false;
    bool m_buildingHalls = false;
    QDate calendarDate() const;
    void setSearchTable(int tableId);
    void buildHallButtons(const TablesMap::HallChoice &choice);
};

// Runs the hall map modally; true when a table was chosen (mode 0) or a search condition built (mode 2).
bool RunTablesMap(int mode, const QString &condition, const QString &prefix, int &tableId, QString &tableName,
                  QWidget *parent = nullptr);

// The search of the order screen: runs the hall map with its search panel; on "Выбрать" the check list gets
// the chosen client's or table's checks as its "filter" and is reopened. True when the search was set.
bool RunTableSearch(TeFibDataSet &checks, QWidget *parent = nullptr);
