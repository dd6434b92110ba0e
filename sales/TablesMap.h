#pragma once

#include "core/eForms.h"
#include "sales/TablesMapState.h"

#include <QPointer>
#include <QWidget>

class QCalendarWidget;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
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
    // The search's client, from a card read on the reader (mode 2).
    TablesMap::SearchClient searchClient;
    // Opens a table's reservations (mode 1); set by whoever owns the reservation window.
    std::function<void(int tableId, const QDate &date)> openReservations;

    QString CurrentHall;
    TablesMap::StateColors colors;
    QList<TeShape *> shapes() const;
    QList<QPushButton *> hallButtons() const { return m_hallButtons; }

    QPushButton *btOk, *btClose;
    QScrollArea *plMap;
    QWidget *map;
    QLabel *img;
    QListWidget *grDictTables;
    QCalendarWidget *calendar1;
    QWidget *plHalls;

    bool graphicView() const;
    // What FormShow does before the window is shown: colours, halls, the first drawing, the list.
    void FormShow();
    void ShowTables(int hallId);
    // A tap on a shape.
    void CtrlOnMouseUp(TeShape *shape);
    void btOkClick();
    void ProximityHandle(const QString &card);
    void btCancelClick() { reject(); }

private:
    QList<QPushButton *> m_hallButtons;
    QHBoxLayout *m_hallLayout;
    QDate calendarDate() const;
};

// Runs the hall map modally; true when a table was chosen (mode 0) or a search condition built (mode 2).
bool RunTablesMap(int mode, const QString &condition, const QString &prefix, int &tableId, QString &tableName,
                  QWidget *parent = nullptr);
