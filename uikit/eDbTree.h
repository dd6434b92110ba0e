#pragma once

#include "core/eForms.h"
#include "uikit/eTrSearch.h"

#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

class TeFibDataSet;
class TeFIBQuery;
class TNodeFrm;
class QMenu;

// What every node of a data tree carries (kept in the item's data roles).
struct TTreeNodeInfo {
    QString Id; // the row's key as text
    int RecNo = 0;
    int Level = 0; // 0 for roots
    QString Data;  // the DataField values joined by ", "
};

// One row of a direct build: its level number, key and shown texts.
struct TreeLevelRow {
    int level = 0;
    QString id;
    QString caption;
    QString data;
};
// Where each row of a direct build goes: the index of its parent row (-1 for a root), or -2 when
// the row is skipped (a jump back to a level that is not on the stack).
std::vector<int> BuildAllParents(const std::vector<TreeLevelRow> &rows);

// A self-referencing table shown as a tree (report folders, assortment groups, client categories).
// It builds itself when first shown, keeps per node the row's key and level, and adds, renames,
// deletes, moves and finds items by writing straight into its dataset.
class TeDbTree : public QTreeWidget, public IDataControl
{
    Q_OBJECT
public:
    enum TEnhTreeStateFlag { tsIsShow = 1, tsIsInit = 2, tsIsChoice = 4 };

    explicit TeDbTree(QWidget *parent = nullptr);
    ~TeDbTree() override;

    int Id = 0; // the tree's program-wide id
    bool HideItemCode = false;
    bool DirectBuild = false; // FieldParentId holds a level number; rows come in display order
    bool ReadOnly = false;
    QPointer<TeFibDataSet> DataSet;
    // The window's own menu for the tree: its items are appended to the tree's menu when loaded.
    QPointer<QMenu> UserPopupMenu;
    // Node pictures: image 0 for a node with children, image 1 for a leaf (none: no pictures).
    QList<QIcon> Images;
    QString FieldId, FieldParentId, FieldName, TableName, DataField;
    int EnhState = 0;
    QString start_item = QStringLiteral("0"); // key to select after the next build

    std::function<bool(QObject *sender, QString &idValue, QString &nameValue)> OnBeforeInsert;
    std::function<void(QObject *sender, QString &idValue)> OnAfterInsert;
    std::function<bool(QObject *sender, QString &idValue, QString &nameValue)> OnBeforeUpdate;
    std::function<QString(QObject *sender, TeFIBQuery *query)> OnGetFilter;
    std::function<void(QObject *sender)> OnLoaded;

    virtual void Loaded();
    virtual void Init();
    void BuildTree();
    void ClearTree();
    QString GetId() const;
    int GetIntId() const;
    QString GetName() const;
    QString GetData() const;
    int GetLevel() const;
    int GetRecNo() const;
    void ExpandItem(const QString &itemId);
    void FormHide() override;
    void Assign(const TeDbTree &source);
    static TeDbTree *FindTreeById(int id);

    // editing
    void BeginInsert(bool makeChild);
    void InsertItem(QString id, QString name);
    void BeginRename();
    void UpdateItem(QString id, QString name);
    void DeleteItem();
    void MoveLeft();
    void MoveRight();
    // Re-parents the dragged node under the target (none: makes it a root). A drop onto the node
    // itself or onto one of its own descendants is refused.
    void DropNode(QTreeWidgetItem *dragged, QTreeWidgetItem *target);
    void ShowSearch();

    static TTreeNodeInfo NodeInfo(const QTreeWidgetItem *item);
    QTreeWidgetItem *FindNode(const QString &id) const;
    TNodeFrm *NodeFrm() const { return m_nodeFrm; }
    TTrSearchFrm *TrSearchFrm() const { return m_searchFrm; }
    QMenu *PopupMenu() const { return m_pm; }
    // The delete-confirmation text ("Удалить элемент " by default).
    static QString DeleteText();

    // The frame's answer: insert (1026) or rename (1027) with the typed texts.
    void NodeFrameDone(unsigned msgId, const QString &id, const QString &name);

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    friend class TTrSearchFrm;
    void BuildItemsByParentId(const QString &baseFilter, const QString &order);
    void BuildAll(const QString &baseFilter, const QString &order);
    QTreeWidgetItem *MakeNode(QTreeWidgetItem *parent, const TTreeNodeInfo &info, const QString &caption);
    void SetInfo(QTreeWidgetItem *item, const TTreeNodeInfo &info);
    void SetImage(QTreeWidgetItem *item);
    QString FirstNameField() const;
    bool LocateKey(const QString &key);
    bool HasChildRows(const QString &key);
    bool WriteParent(const QString &key, const QString &parentKey); // false: the row is gone
    void ShowRowGone(const QTreeWidgetItem *item);
    bool CanWrite() const;
    void MakeMenu();
    void NewItemClick(const QString &itemName);

    QMenu *m_pm = nullptr;
    TNodeFrm *m_nodeFrm = nullptr;
    QPointer<TTrSearchFrm> m_searchFrm;
    bool m_makeChildItem = false;
    QString m_baseFilter;
    bool m_loaded = false;
};

// Joins the non-empty values with ", ".
QString JoinNodeValues(const QStringList &values);
