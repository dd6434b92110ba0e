#pragma once

#include "core/eForms.h"
#include "dictionaries/TablesMapDesign.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class TSizeRect;
class TeEdit;

// The plan of a hall: its picture at its own size, the table frames as children, a rubber band for marking
// and the drop target of the unplaced tables.
class TMapPlan : public QWidget
{
    Q_OBJECT
public:
    explicit TMapPlan(QWidget *parent = nullptr);
    // The mime type of a dragged unplaced table (its id as decimal text).
    static const char *const TableMime;

    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    QRect band() const { return m_banding ? QRect(m_bandStart, m_bandEnd).normalized() : QRect(); }

signals:
    void tableDropped(int tableId, QPoint at);
    // A rubber band over 10 pixels each way, released.
    void bandSelected(QRect band);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    QImage m_picture;
    bool m_banding = false;
    QPoint m_bandStart, m_bandEnd;
};

// "Залы": the halls with their plan pictures and price types, the tables placed on a plan as frames that
// are moved, resized and aligned, and the colours of the hall map.
class TTablesMapDesignFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TTablesMapDesignFrm(QWidget *parent = nullptr);

    QWidget *btnHalls;
    QHBoxLayout *hallsLayout;
    QList<QPushButton *> hallButtons;
    QPushButton *btNew, *btEdit, *btDelete, *btLoad, *btClear, *btSave, *btClose;
    QPushButton *btLeftAlign, *btRightAlign, *btTopAlign, *btBottomAlign, *btSameSizes, *btHSpaceEqAlign,
        *btVSpaceEqAlign, *btClearMark, *btRemove;
    QPushButton *edNormalColor, *edReservColor, *edBusyColor;
    TeEdit *edTypePrice;
    QListWidget *grDictTables;
    QScrollArea *plMap;
    TMapPlan *img;

    int hallId() const { return m_hallId; }
    bool changed() const { return m_changed; }
    // The marked tables' ids in marking order.
    QList<int> marked() const { return m_marked; }
    QList<TSizeRect *> frames() const;
    TSizeRect *frameOf(int tableId) const;
    TTableColors colors() const { return m_colors; }

    // Chooses a hall (asks 1129 first when the map changed; false when the user stays).
    bool chooseHall(int hallId);
    // Places an unplaced table on the current plan, stored at once.
    bool placeTable(int tableId, QPoint at);
    // A left click released on a frame: Ctrl toggles its mark, otherwise an unmarked frame is marked alone.
    void frameClicked(int tableId, bool ctrl);
    void markInBand(const QRect &band);
    void clearMarks();
    void alignMarked(MapAlign::Kind kind);
    void removeMarked();
    bool saveMap();
    void newHall();
    void renameHall();
    void deleteHall();
    void loadPicture();
    void clearPicture();
    void storePriceType();
    void chooseColor(int index);
    // The unplaced list is edited in place: Insert or "Новый стол" starts a new table's name, F2, a
    // double click or "Переименовать" the current one's; a table is stored only with a name.
    void newTable();
    void renameTable();

    // Tests answer the name question, the picture file and the colour dialog.
    static std::function<bool(const QString &title, QString &name)> AskHallName;
    static std::function<QString()> ChoosePlanFile;
    static std::function<bool(QColor &color)> ChooseColor;

protected:
    void done(int r) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool askSaveChanges(); // false on Cancel
    void rebuildHalls();
    void showHall();
    void drawTables();
    void reopenUnplaced();
    void refreshMarks();
    void showColors();
    void frameResized(TSizeRect *sender, int dLeft, int dHeight, int dWidth, int dTop);
    void frameReleased(TSizeRect *sender, QMouseEvent *e);
    void tableNameEdited(QListWidgetItem *item);
    void storeTableName(int id, const QString &name);

    int m_hallId = 0;
    bool m_changed = false;
    QList<int> m_marked;
    TTableColors m_colors;
};
