/*
 * Shows the rows of a database table as a tree and writes the user's inserts, renames, deletions
 * and moves back to it. The first show with a dataset runs Loaded once, then BuildTree, which
 * reads the table with a query of its own and makes nodes either from parent keys or, with
 * DirectBuild, from row order and level numbers. Each node carries its row's key, and every edit
 * uses that key to find the row in DataSet, a separate view of the same table. Inserting and
 * renaming pass through a small input frame or a handler and end in InsertItem or UpdateItem.
 * Edits are posted first and shown afterwards, so a database error leaves the nodes as they were.
 * A rebuild destroys all nodes, so code that rebuilds keeps the key, not the item pointer.
 */
#include "uikit/eDbTree.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/eNodeEdit.h"
#include "uikit/eTrSearch.h"

#include <QApplication>
#include <QCollator>
#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <unordered_map>
#include <unordered_set>

namespace
{

// Slots in column 0 of each item. SetInfo writes them and NodeInfo reads them back; FindNode and
// GetId read RoleId directly, so the key must stay a string there.
enum Roles { RoleId = Qt::UserRole, RoleRecNo, RoleLevel, RoleData };

// Registry of living trees in order of creation: the constructor adds, the destructor removes,
// FindTreeById searches. As a local static it is built on first use, whichever tree comes first.
QList<TeDbTree *> &Trees()
{
    static QList<TeDbTree *> trees;
    return trees;
}

// One text shared by all trees. Loaded reads it anew and DeleteText fills it if it is still empty.
QString &DeleteConfirmText()
{
    static QString text;
    return text;
}

void ShowTreeDbError(const EFIBError &e)
{
    ShowDbError(e, QMessageBox::Cancel);
}

// Splits a comma list into trimmed names, dropping empty parts and whatever comes after the first
// max names: "NAME, CODE,,NOTE" gives NAME, CODE, NOTE. The builders use the result both for the
// select list and to count columns when reading, so the two stay in step.
QStringList FieldList(const QString &fields, int max = 11)
{
    QStringList out;
    for (const QString &f : fields.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (out.size() < max)
            out << f.trimmed();
    return out;
}

// A parent of NULL, read as an empty string, and a parent of 0 both mean the top level.
bool IsRootKey(const QString &key)
{
    return key.isEmpty() || key == QLatin1String("0");
}

} // namespace

// Empty values leave no stray comma: "Bolt", "", "M8" gives "Bolt, M8", and a list of empty values
// gives an empty string.
QString JoinNodeValues(const QStringList &values)
{
    QString out;
    for (const QString &v : values) {
        if (v.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += v;
    }
    return out;
}

// Finds each row's parent from the order of rows and their levels alone. The result holds the
// parent's row index, -1 for a top row and -2 for a skipped one. Levels 0, 1, 1, 2, 0 give -1, 0,
// 0, 2, -1. A parent index is smaller than the row's own, which lets BuildAll make nodes in one
// pass.
std::vector<int> BuildAllParents(const std::vector<TreeLevelRow> &rows)
{
    std::vector<int> parents(rows.size(), -2);
    // Holds the path from the top down to the last placed row. A skipped row is not put on it, so
    // it cannot become a parent.
    std::vector<std::pair<int, int>> stack; // (row index, level)
    int a = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int b = rows[i].level;
        // The empty test catches the first row: its level may be 0, equal to the starting a, and
        // the next branch would then pop an empty stack. Going deeper by several levels at once
        // still means one step down.
        if (b > a || stack.empty()) {
            parents[i] = stack.empty() ? -1 : stack.back().first;
            stack.push_back({int(i), b});
        } else if (b == a) {
            // The previous row was a sibling: it leaves the stack so that its parent is on top.
            stack.pop_back();
            parents[i] = stack.empty() ? -1 : stack.back().first;
            stack.push_back({int(i), b});
        } else {
            int found = -1;
            for (int k = int(stack.size()) - 1; k >= 0; --k)
                if (stack[size_t(k)].second == b) {
                    found = k;
                    break;
                }
            if (found < 0) {
                a = b; // a jump back to a level not on the stack: the row is skipped
                continue;
            }
            // Cuts away the earlier row of the same level along with everything below it, which
            // leaves that row's parent on top. In 0, 1, 2, 1 the last row finds index 1, the stack
            // shrinks to the first row, and that is its parent.
            stack.resize(size_t(found));
            parents[i] = stack.empty() ? -1 : stack.back().first;
            stack.push_back({int(i), b});
        }
        a = b;
    }
    return parents;
}

// Sets up the view, the input frame and the menu but reads no data: DataSet and the field names
// are set later, and Loaded and BuildTree wait for the first show.
TeDbTree::TeDbTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // renaming goes through the node frame
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(QStringLiteral("QTreeWidget { font-size: 15px; } QTreeWidget::item { min-height: 30px; }"));
    m_nodeFrm = new TNodeFrm(this);
    MakeMenu();
    Trees().append(this);
}

// Leaving the registry first keeps FindTreeById from returning a tree that is being destroyed.
TeDbTree::~TeDbTree()
{
    Trees().removeAll(this);
    if (m_searchFrm)
        m_searchFrm->close();
}

QString TeDbTree::DeleteText()
{
    if (DeleteConfirmText().isEmpty())
        DeleteConfirmText() =
            GetLocaleText(QStringLiteral("system"), 152, QStringLiteral("Удалить элемент "));
    return DeleteConfirmText();
}

void TeDbTree::MakeMenu()
{
    m_pm = new QMenu(this);
    // The number of objects in the window at this moment is a suffix for the object names, as in
    // "itt_Rename37"; every item made here gets the same one.
    const QString n = QString::number(window()->findChildren<QObject *>().size());
    auto item = [this, &n](const char *name, int id, const char *def, auto slot) {
        QAction *a = m_pm->addAction(GetLocaleText(QStringLiteral("system"), id, QString::fromUtf8(def)));
        a->setObjectName(QLatin1String(name) + n);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto sep = [this, &n](const char *name) { m_pm->addSeparator()->setObjectName(QLatin1String(name) + n); };
    // These two get an empty slot at first, because their handlers need the action's own name and
    // the action exists only once item() has returned. The real handlers are connected just below.
    QAction *newItem = item("itt_NewItem", 100, "Создать новый элемент", [] {});
    QAction *newChild = item("itt_NewChild", 99, "Создать новый дочерний элемент", [] {});
    connect(newItem, &QAction::triggered, this, [this, newItem] { NewItemClick(newItem->objectName()); });
    connect(newChild, &QAction::triggered, this, [this, newChild] { NewItemClick(newChild->objectName()); });
    sep("itt_itSepar1");
    item("itt_Rename", 101, "Переименовать", [this] { BeginRename(); });
    item("itt_Delete", 102, "Удалить", [this] { DeleteItem(); });
    sep("itt_itSepar2");
    item("itt_Left", 103, "Сдвинуть влево", [this] { MoveLeft(); });
    item("itt_Right", 104, "Сдвинуть вправо", [this] { MoveRight(); });
    sep("itt_itSepar3");
    item("itt_Search", 31, "Найти", [this] { ShowSearch(); });
    // The key is taken before the rebuild, which deletes the current item, and is used to find the
    // new node afterwards.
    item("itt_Update", 122, "Обновить", [this] {
        const QString id = GetId();
        BuildTree();
        ExpandItem(id);
    });
}

void TeDbTree::NewItemClick(const QString &itemName)
{
    // Decides by the object name given in MakeMenu: from "itt_NewChild37" the eight characters
    // after "itt_" are "NewChild", while "itt_NewItem37" gives "NewItem3" and so means a sibling.
    // Renaming these actions changes what they do.
    BeginInsert(itemName.mid(4, 8) == QLatin1String("NewChild"));
}

// One-time setup on the first show. Without a dataset it returns before m_loaded is set, so the
// next show tries again.
void TeDbTree::Loaded()
{
    if (!DataSet)
        return;
    DeleteConfirmText() = GetLocaleText(QStringLiteral("system"), 152, QStringLiteral("Удалить элемент "));
    // Called before DirectBuild and UserPopupMenu are looked at, so settings made by the handler
    // still take effect.
    if (OnLoaded)
        OnLoaded(this);
    // A drop stores a new parent key; a DirectBuild tree takes its shape from row order and
    // levels, so dragging stays off there.
    if (!DirectBuild) {
        setDragEnabled(true);
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::InternalMove);
        setDropIndicatorShown(true);
    }
    if (UserPopupMenu) {
        const QString n = QString::number(window()->findChildren<QObject *>().size());
        m_pm->addSeparator()->setObjectName(QStringLiteral("itSepar4") + n);
        for (QAction *src : UserPopupMenu->actions()) {
            if (src->isSeparator()) {
                m_pm->addSeparator();
                continue;
            }
            // The copy takes over icon and text as they are now, and a click on it triggers the
            // original action, whose own handlers then run.
            QAction *copy = m_pm->addAction(src->icon(), src->text());
            copy->setObjectName(src->objectName() + QLatin1Char('1'));
            connect(copy, &QAction::triggered, src, &QAction::trigger);
        }
    }
    m_loaded = true;
    Init();
}

void TeDbTree::Init() {}

// Tells whether the database can be reached; ReadOnly plays no part in it. BuildTree asks it
// before reading as well.
bool TeDbTree::CanWrite() const
{
    return DataSet && DataSet->effectiveDatabase() && DataSet->effectiveDatabase()->Connected();
}

// Of the fields that make up a caption, the first is the one that inserting and renaming write.
// Gives an empty string if FieldName is empty.
QString TeDbTree::FirstNameField() const
{
    return FieldList(FieldName).value(0);
}

void TeDbTree::ClearTree()
{
    setUpdatesEnabled(false);
    clear();
    setUpdatesEnabled(true);
}

void TeDbTree::SetInfo(QTreeWidgetItem *item, const TTreeNodeInfo &info)
{
    item->setData(0, RoleId, info.Id);
    item->setData(0, RoleRecNo, info.RecNo);
    item->setData(0, RoleLevel, info.Level);
    item->setData(0, RoleData, info.Data);
}

// For a null item it returns a default info, so the getters below work with no current node.
TTreeNodeInfo TeDbTree::NodeInfo(const QTreeWidgetItem *item)
{
    TTreeNodeInfo info;
    if (!item)
        return info;
    info.Id = item->data(0, RoleId).toString();
    info.RecNo = item->data(0, RoleRecNo).toInt();
    info.Level = item->data(0, RoleLevel).toInt();
    info.Data = item->data(0, RoleData).toString();
    return info;
}

// Picks the first image for a node with children and the second for a leaf, so it has to be called
// again whenever children come or go. A null item, such as the parent of a top node, or fewer than
// two images changes nothing.
void TeDbTree::SetImage(QTreeWidgetItem *item)
{
    if (item && Images.size() >= 2)
        item->setIcon(0, Images[item->childCount() > 0 ? 0 : 1]);
}

// The item's constructor attaches it at the end of the parent's children, so by the time the
// parent's image is set the new child is counted and a former leaf changes its picture.
QTreeWidgetItem *TeDbTree::MakeNode(QTreeWidgetItem *parent, const TTreeNodeInfo &info,
                                    const QString &caption)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, caption);
    SetInfo(item, info);
    SetImage(item);
    SetImage(parent);
    return item;
}

// Rebuilds the whole tree from the table. Both builders read all rows before making the first
// node, so a database error while reading leaves the tree empty, not half built.
void TeDbTree::BuildTree()
{
    if (!DataSet || !CanWrite())
        return;
    TeFIBQuery query;
    query.setDatabase(DataSet->effectiveDatabase());
    query.setTransaction(DataSet->effectiveTransaction());
    m_baseFilter = OnGetFilter ? OnGetFilter(this, &query) : QString();
    QString order;
    // A filter from the handler replaces the dataset's own condition; the latter is used when the
    // handler is not set or returns nothing.
    if (m_baseFilter.isEmpty())
        m_baseFilter = DataSet->MainWhereClause();
    order = DataSet->OrderClause();
    // While this flag is set showEvent does not start another build. It must be cleared on the
    // error path as well, or later shows would pass over the tree.
    EnhState |= tsIsInit;
    ClearTree();
    try {
        if (DirectBuild)
            BuildAll(m_baseFilter, order);
        else
            BuildItemsByParentId(m_baseFilter, order);
    } catch (const EFIBError &e) {
        EnhState &= ~tsIsInit;
        ShowTreeDbError(e);
        return;
    }
    // the top level in alphabetical order (its branches keep the table's order)
    QList<QTreeWidgetItem *> roots;
    // The items are taken out without being deleted, sorted and put back. The stable sort keeps
    // top nodes with equal captions in the table's order.
    while (topLevelItemCount() > 0)
        roots << takeTopLevelItem(0);
    QCollator coll;
    std::stable_sort(roots.begin(), roots.end(), [&coll](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return coll.compare(a->text(0), b->text(0)) < 0;
    });
    addTopLevelItems(roots);
    EnhState &= ~tsIsInit;
}

// Builds the tree from one select instead of one per node. Rows whose parent is not in the result,
// for example because the filter left it out, are never reached from the top and get no node.
void TeDbTree::BuildItemsByParentId(const QString &baseFilter, const QString &order)
{
    const QStringList names = FieldList(FieldName), data = FieldList(DataField);
    // This order fixes the column numbers used below: key 0, parent 1, then the names, then the
    // data fields. With two names and one data field the captions are columns 2 and 3 and the data
    // column 4.
    QStringList cols{FieldId, FieldParentId};
    cols << names << data;
    QString sql =
        QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from ") + TableName;
    if (!baseFilter.isEmpty())
        sql += QStringLiteral(" where ") + baseFilter;
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    TeFIBQuery q;
    q.setDatabase(DataSet->effectiveDatabase());
    q.setTransaction(DataSet->effectiveTransaction());
    q.setSQL(sql);
    q.ExecQuery();
    // all rows read once, grouped by parent in the table's order; a level is the rows whose parent
    // (NULL counting as 0) is the key of the node above
    struct Row {
        QString id, caption, data;
    };
    std::vector<Row> rows;
    std::unordered_map<QString, std::vector<size_t>> children;
    while (!q.Eof()) {
        Row r;
        r.id = q.Fields(0)->asString().left(255);
        QString parent = q.Fields(1)->isNull() ? QStringLiteral("0") : q.Fields(1)->asString();
        if (parent.isEmpty())
            parent = QStringLiteral("0");
        QStringList captionValues, dataValues;
        for (int i = 0; i < names.size(); ++i)
            captionValues << q.Fields(2 + i)->asString().trimmed();
        for (int i = 0; i < data.size(); ++i)
            dataValues << q.Fields(2 + int(names.size()) + i)->asString().trimmed();
        r.caption = JoinNodeValues(captionValues);
        r.data = JoinNodeValues(dataValues);
        // The size before push_back is the index this row is about to get. Indexes stay good while
        // rows grows, where pointers to its elements would not.
        children[parent].push_back(rows.size());
        rows.push_back(r);
        q.Next();
    }
    q.Close();
    // a key placed once is never placed again: a parent cycle in the data ends the branch there
    std::unordered_set<QString> placed;
    // Held in a std::function because the lambda calls itself. Each call adds the children of one
    // key and goes down into each before the next sibling.
    std::function<void(QTreeWidgetItem *, const QString &, int)> level =
        [&](QTreeWidgetItem *node, const QString &parentId, int lvl) {
            auto it = children.find(parentId);
            if (it == children.end())
                return;
            const std::vector<size_t> kids = it->second;
            for (size_t idx : kids) {
                const Row &r = rows[idx];
                // A repeated key is passed over too, so only its first row reached gets a node.
                // Two rows that name each other as parent are not reached from the top at all.
                if (!placed.insert(r.id).second)
                    continue;
                TTreeNodeInfo info;
                info.Id = r.id;
                info.Level = lvl;
                info.Data = r.data;
                QTreeWidgetItem *item = MakeNode(node, info, r.caption);
                level(item, r.id, lvl + 1);
            }
        };
    // Reserves the root key: a row with key 0 gets no node, and the rows below it appear at the
    // top instead of going through the root's list a second time.
    placed.insert(QStringLiteral("0"));
    level(nullptr, QStringLiteral("0"), 0);
}

// In this mode FieldParentId names a column with a level number, not a parent key. Without it
// every row has level 0 and the tree is a flat list.
void TeDbTree::BuildAll(const QString &baseFilter, const QString &order)
{
    const QStringList names = FieldList(FieldName), data = FieldList(DataField);
    QStringList cols{FieldId};
    cols << names;
    if (!FieldParentId.isEmpty())
        cols << FieldParentId;
    cols << data;
    QString sql =
        QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from ") + TableName;
    if (!baseFilter.isEmpty())
        sql += QStringLiteral(" where ") + baseFilter;
    // An order is needed here, because a row's parent is worked out from the rows before it; the
    // key field serves when the dataset has none.
    sql += QStringLiteral(" order by ") + (order.isEmpty() ? FieldId : order);
    TeFIBQuery q;
    q.setDatabase(DataSet->effectiveDatabase());
    q.setTransaction(DataSet->effectiveTransaction());
    q.setSQL(sql);
    q.ExecQuery();
    std::vector<TreeLevelRow> rows;
    // With two name fields the level is column 3 and the data starts at 4; with no level field
    // levelCol is -1 and the data starts at 3.
    const int levelCol = FieldParentId.isEmpty() ? -1 : 1 + int(names.size());
    const int dataCol = 1 + int(names.size()) + (levelCol >= 0 ? 1 : 0);
    while (!q.Eof()) {
        TreeLevelRow r;
        r.id = q.Fields(0)->asString().left(255);
        QStringList captionValues, dataValues;
        for (int i = 0; i < names.size(); ++i)
            captionValues << q.Fields(1 + i)->asString().trimmed();
        for (int i = 0; i < data.size(); ++i)
            dataValues << q.Fields(dataCol + i)->asString().trimmed();
        r.caption = JoinNodeValues(captionValues);
        r.data = JoinNodeValues(dataValues);
        r.level = levelCol >= 0 ? q.Fields(levelCol)->asInteger() : 0;
        rows.push_back(r);
        q.Next();
    }
    q.Close();
    const std::vector<int> parents = BuildAllParents(rows);
    std::vector<QTreeWidgetItem *> items(rows.size(), nullptr);
    std::vector<int> depth(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (parents[i] == -2)
            continue;
        // The parent's node already exists, since it comes from an earlier row and skipped rows
        // are never parents.
        QTreeWidgetItem *parent = parents[i] >= 0 ? items[size_t(parents[i])] : nullptr;
        // The stored level is the real depth in the tree, not the table's number: levels 0 and 5
        // in sequence give depths 0 and 1.
        depth[i] = parents[i] >= 0 ? depth[size_t(parents[i])] + 1 : 0;
        TTreeNodeInfo info;
        info.Id = rows[i].id;
        info.Level = depth[i];
        info.Data = rows[i].data;
        items[i] = MakeNode(parent, info, rows[i].caption);
    }
}

// Walks the nodes from top to bottom, collapsed ones included, and returns the first with this
// key. The cost grows with the tree, and the cast is there because the iterator takes a non-const
// widget.
QTreeWidgetItem *TeDbTree::FindNode(const QString &id) const
{
    for (QTreeWidgetItemIterator it(const_cast<TeDbTree *>(this)); *it; ++it)
        if ((*it)->data(0, RoleId).toString() == id)
            return *it;
    return nullptr;
}

// Makes the node current and visible by opening its ancestors; the node itself is not opened. An
// unknown key changes nothing, so callers can pass the key of a row that may have gone.
void TeDbTree::ExpandItem(const QString &itemId)
{
    QTreeWidgetItem *node = FindNode(itemId);
    if (!node)
        return;
    for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        p->setExpanded(true); // the path to the node opens
    setCurrentItem(node);
    scrollToItem(node);
    setFocus();
    viewport()->update();
}

QString TeDbTree::GetId() const
{
    return currentItem() ? currentItem()->data(0, RoleId).toString() : QString();
}

// Gives 0 both with no current node and for a key that is not a whole number, so 0 cannot be told
// from a real key of 0.
int TeDbTree::GetIntId() const
{
    bool ok = false;
    const int v = GetId().toInt(&ok);
    return ok ? v : 0;
}

QString TeDbTree::GetName() const
{
    return currentItem() ? currentItem()->text(0) : QString();
}
QString TeDbTree::GetData() const
{
    return NodeInfo(currentItem()).Data;
}
int TeDbTree::GetLevel() const
{
    return NodeInfo(currentItem()).Level;
}
int TeDbTree::GetRecNo() const
{
    return NodeInfo(currentItem()).RecNo;
}

void TeDbTree::FormHide()
{
    if (m_searchFrm)
        m_searchFrm->close();
}

// Copies settings, not contents: DataSet, DataField, Images and the handlers stay this tree's own,
// and nothing is rebuilt. Both trees then have the same Id, and FindTreeById returns the one
// created earlier that has a dataset.
void TeDbTree::Assign(const TeDbTree &s)
{
    DirectBuild = s.DirectBuild;
    FieldId = s.FieldId;
    FieldName = s.FieldName;
    FieldParentId = s.FieldParentId;
    HideItemCode = s.HideItemCode;
    setProperty("hideSelection", s.property("hideSelection"));
    Id = s.Id;
    setRootIsDecorated(s.rootIsDecorated());
    setSortingEnabled(s.isSortingEnabled());
    TableName = s.TableName;
    ReadOnly = s.ReadOnly;
    resize(s.width(), height());
}

// An Id of 0 means none was given. Trees without a dataset are passed over.
TeDbTree *TeDbTree::FindTreeById(int id)
{
    if (id == 0)
        return nullptr;
    for (TeDbTree *t : std::as_const(Trees()))
        if (t->Id == id && t->DataSet)
            return t;
    return nullptr;
}

void TeDbTree::showEvent(QShowEvent *e)
{
    QTreeWidget::showEvent(e);
    // Must come before the build, because the OnLoaded handler may still change the settings that
    // BuildTree reads.
    if (!m_loaded)
        Loaded();
    if (!(EnhState & tsIsInit) && DataSet && CanWrite()) {
        // The build belongs to the first show with a connected database; hiding and showing again
        // keeps the nodes. While there is no connection the flag stays unset and the next show
        // tries again.
        if (!(EnhState & tsIsShow)) {
            BuildTree();
            EnhState |= tsIsShow;
            if (topLevelItemCount() > 0)
                setCurrentItem(topLevelItem(0));
        }
        // Stands outside the first-show block, so a start key set between two shows works too. It
        // comes after the first node is selected and so overrides that, and it is cleared so that
        // later shows do not jump back.
        if (!IsRootKey(start_item)) {
            ExpandItem(start_item);
            start_item.clear();
        }
    }
}

void TeDbTree::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int key = e->key();
    // Plain keys act on the tree; with Ctrl only Insert has a meaning here, a new child instead of
    // a sibling. Other keys reach the base class.
    if (!ctrl) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // In choice mode Enter closes the dialog with acceptance; if the window is not a
            // dialog the cast gives null and the key is just swallowed.
            if (EnhState & tsIsChoice) {
                if (auto *dlg = qobject_cast<QDialog *>(window()))
                    dlg->accept();
            } else if (ReadOnly) {
                e->ignore(); // the window handles it
                return;
            }
            return; // swallowed
        }
        switch (key) {
        case Qt::Key_Escape:
            // Outside choice mode Escape goes on to the base class.
            if (EnhState & tsIsChoice) {
                if (auto *dlg = qobject_cast<QDialog *>(window()))
                    dlg->reject();
                return;
            }
            break;
        case Qt::Key_Insert:
            BeginInsert(false);
            return;
        case Qt::Key_Delete:
            DeleteItem();
            return;
        case Qt::Key_F5: {
            const QString id = GetId();
            BuildTree();
            ExpandItem(id);
            return;
        }
        case Qt::Key_F6:
            collapseAll();
            return;
        case Qt::Key_F7:
            ShowSearch();
            return;
        default:
            break;
        }
    } else if (key == Qt::Key_Insert) {
        BeginInsert(true);
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void TeDbTree::mousePressEvent(QMouseEvent *e)
{
    // The base class goes first so that the row under the pointer becomes current; the menu's
    // commands work on the current item.
    QTreeWidget::mousePressEvent(e);
    if (e->button() == Qt::RightButton)
        m_pm->popup(e->globalPosition().toPoint());
}

void TeDbTree::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click on the empty area does not accept the dialog.
    if ((EnhState & tsIsChoice) && e->button() == Qt::LeftButton && itemAt(e->position().toPoint())) {
        if (auto *dlg = qobject_cast<QDialog *>(window()))
            dlg->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

// ---- editing

bool TeDbTree::LocateKey(const QString &key)
{
    // On true the dataset stands on the row, so callers can go straight on to Edit, Delete or
    // reading fields. DataSet must be set; it is not tested here.
    if (!DataSet->Active())
        DataSet->Open();
    if (DataSet->Locate(FieldId, key))
        return true;
    // the tree is read straight from the table and may show rows written elsewhere after the
    // dataset was opened: read the dataset again before giving up on the row
    DataSet->FullRefresh();
    return DataSet->Locate(FieldId, key);
}

void TeDbTree::ShowRowGone(const QTreeWidgetItem *item)
{
    ShowInfo(QStringLiteral("Элемент \"%1\" не найден в базе данных. Обновите дерево (F5).")
                 .arg(item ? item->text(0).trimmed() : QString()));
}

void TeDbTree::BeginInsert(bool makeChild)
{
    if (ReadOnly)
        return;
    // Kept in a member because the input frame answers later, through NodeFrameDone, and
    // InsertItem then needs to know which kind of node was asked for.
    m_makeChildItem = makeChild;
    if (OnBeforeInsert) {
        QString id, name;
        // The handler takes the place of the frame: it fills id and name, and returning false
        // drops the insert.
        if (OnBeforeInsert(this, id, name))
            InsertItem(id, name);
        return;
    }
    setProperty("hideSelection", true);
    QPoint at(1, 1);
    if (currentItem())
        at = visualItemRect(currentItem()).topLeft();
    // 1026 marks an insert and 1027 a rename; NodeFrameDone chooses by the same numbers.
    m_nodeFrm->MsgId = 1026;
    // When a generator supplies the key, the code box is hidden and the focus starts in the name
    // box.
    const bool generated = DataSet && !DataSet->AutoUpdateOptions.GeneratorName.isEmpty();
    m_nodeFrm->SetCodeVisible(!generated);
    m_nodeFrm->edID->clear();
    m_nodeFrm->edName->clear();
    // Comes after the code box is shown or hidden and before the checks below, which need the
    // final size.
    m_nodeFrm->adjustSize();
    // Moves the frame up when it would stick out below: in a viewport 400 high, a frame of 80 at
    // 350 goes to 400 - 80 - 2 = 318. The max keeps it from starting above the edge of a very
    // small viewport.
    if (at.y() + m_nodeFrm->height() > viewport()->height())
        at.setY(std::max(0, viewport()->height() - m_nodeFrm->height() - 2));
    if (at.x() + m_nodeFrm->width() > viewport()->width())
        at.setX(std::max(0, viewport()->width() - m_nodeFrm->width() - 2));
    m_nodeFrm->move(at);
    m_nodeFrm->show();
    m_nodeFrm->raise();
    (generated ? m_nodeFrm->edName : m_nodeFrm->edID)->setFocus();
}

void TeDbTree::NodeFrameDone(unsigned msgId, const QString &id, const QString &name)
{
    if (msgId == 1026)
        InsertItem(id, name);
    else if (msgId == 1027)
        UpdateItem(id, name);
}

// Adds the row, then one node for it, without rebuilding the tree. The new node goes last among
// its siblings; the table's order, or the alphabetical one at the top, comes with the next
// BuildTree.
void TeDbTree::InsertItem(QString id, QString name)
{
    if (name.isEmpty() || !DataSet)
        return;
    const TAutoUpdateOptions &au = DataSet->AutoUpdateOptions;
    if (au.KeyFields.isEmpty() && au.GeneratorName.isEmpty() && id.isEmpty())
        return; // no key typed and none to be generated
    QTreeWidgetItem *sel = currentItem();
    QString parentKey = QStringLiteral("0");
    // A child goes under the selected node and a sibling under the selected node's parent. With no
    // selection, or a sibling of a top node, the key stays "0".
    if (sel) {
        if (m_makeChildItem)
            parentKey = NodeInfo(sel).Id;
        else if (sel->parent())
            parentKey = NodeInfo(sel->parent()).Id;
    }
    QString newKey;
    try {
        if (!DataSet->Active())
            DataSet->Open();
        DataSet->Append();
        DataSet->FieldByName(FirstNameField())->setValue(name);
        if (!id.isEmpty())
            DataSet->FieldByName(FieldId)->setValue(id);
        // At the top level the parent field is not written; BuildItemsByParentId reads a NULL
        // there as 0.
        if (!FieldParentId.isEmpty() && !IsRootKey(parentKey))
            DataSet->FieldByName(FieldParentId)->setValue(parentKey);
        DataSet->Post();
        newKey = DataSet->FieldByName(FieldId)->asString(); // picks up a generated key
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        // Drops the row begun by Append, so the dataset is not left in the middle of an insert.
        DataSet->Cancel();
        return;
    }
    TTreeNodeInfo info;
    info.Id = newKey;
    // Follows the same choice as parentKey above, so the node lands where the stored row belongs.
    QTreeWidgetItem *parentItem = sel ? (m_makeChildItem ? sel : sel->parent()) : nullptr;
    info.Level = parentItem ? NodeInfo(parentItem).Level + 1 : 0;
    QTreeWidgetItem *node = MakeNode(parentItem, info, name);
    if (parentItem)
        parentItem->setExpanded(true);
    setCurrentItem(node);
    // By now the new node is current, so the handler can use GetId and the other getters on it.
    if (OnAfterInsert)
        OnAfterInsert(this, newKey);
}

void TeDbTree::BeginRename()
{
    QTreeWidgetItem *sel = currentItem();
    if (ReadOnly || !sel)
        return;
    // These copies are passed to the handler by reference, and whatever it leaves in them is what
    // UpdateItem stores.
    QString id = NodeInfo(sel).Id, name = sel->text(0);
    // a caption joined from several fields is not a name: offer the name field's own value
    if (FieldList(FieldName).size() > 1 && DataSet && LocateKey(id))
        name = DataSet->FieldByName(FirstNameField())->asString().trimmed();
    if (OnBeforeUpdate) {
        if (OnBeforeUpdate(this, id, name))
            UpdateItem(id, name);
        return;
    }
    QPoint at = visualItemRect(sel).topLeft();
    m_nodeFrm->MsgId = 1027;
    const bool generated = DataSet && !DataSet->AutoUpdateOptions.GeneratorName.isEmpty();
    m_nodeFrm->SetCodeVisible(!generated);
    // With a generated key the hidden box is blank, and UpdateItem takes an empty id as "keep the
    // key". Otherwise the present key is offered and may be changed.
    m_nodeFrm->edID->setText(generated ? QString() : id);
    m_nodeFrm->edName->setText(name);
    m_nodeFrm->adjustSize();
    if (at.y() + m_nodeFrm->height() > viewport()->height())
        at.setY(std::max(0, viewport()->height() - m_nodeFrm->height() - 2));
    m_nodeFrm->move(at);
    m_nodeFrm->show();
    m_nodeFrm->raise();
    (generated ? m_nodeFrm->edName : m_nodeFrm->edID)->setFocus();
}

void TeDbTree::UpdateItem(QString id, QString name)
{
    QTreeWidgetItem *sel = currentItem();
    if (name.isEmpty() || !sel || !DataSet)
        return;
    const TAutoUpdateOptions &au = DataSet->AutoUpdateOptions;
    if (au.KeyFields.isEmpty() && au.GeneratorName.isEmpty() && id.isEmpty())
        return;
    // The row is looked up by the key it has now; id may already be a new one typed by the user.
    const QString key = NodeInfo(sel).Id;
    try {
        if (!LocateKey(key)) {
            ShowRowGone(sel);
            return;
        }
        DataSet->Edit();
        DataSet->FieldByName(FirstNameField())->setValue(name);
        // The key field is written only when a different key was given, so a plain rename does not
        // touch it.
        if (!id.isEmpty() && id != key)
            DataSet->FieldByName(FieldId)->setValue(id);
        DataSet->Post();
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        DataSet->Cancel();
        return;
    }
    setUpdatesEnabled(false);
    // The node takes the new key, or later edits would search for the old one.
    if (!id.isEmpty())
        sel->setData(0, RoleId, id);
    sel->setText(0, name);
    setUpdatesEnabled(true);
}

// Asks the table, not the tree, so it also finds children the tree does not show, such as rows
// outside the filter or added since the last build. With DirectBuild the field holds a level, so
// there is nothing to compare.
bool TeDbTree::HasChildRows(const QString &key)
{
    if (FieldParentId.isEmpty() || DirectBuild)
        return false;
    TeFIBQuery q;
    q.setDatabase(DataSet->effectiveDatabase());
    q.setTransaction(DataSet->effectiveTransaction());
    // One row is enough for the answer, so the query asks for no more than the first.
    q.setSQL(QStringLiteral("select first 1 1 from ") + TableName + QStringLiteral(" where ") +
             FieldParentId + QStringLiteral(" = :id"));
    q.ParamByName(QStringLiteral("id"))->setValue(key);
    q.ExecQuery();
    const bool any = !q.Eof();
    q.Close();
    return any;
}

void TeDbTree::DeleteItem()
{
    QTreeWidgetItem *sel = currentItem();
    if (ReadOnly || !sel || !DataSet)
        return;
    const QString key = NodeInfo(sel).Id;
    try {
        // deleting one row would leave its children pointing at nothing
        if (sel->childCount() > 0 || HasChildRows(key)) {
            ShowInfo(QStringLiteral("Элемент \"%1\" содержит вложенные элементы. Сначала удалите или "
                                    "перенесите их.")
                         .arg(sel->text(0).trimmed()));
            return;
        }
        if (!AskYesNo(DeleteText() + sel->text(0).trimmed() + QStringLiteral("\"?")))
            return;
        // Done after the question and right before Delete, so that the dataset stands on this row
        // when it is deleted.
        if (!LocateKey(key)) {
            ShowRowGone(sel);
            return;
        }
        DataSet->Delete();
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        // The error may come from the child query or the search, when no edit is under way and
        // there is nothing to cancel.
        if (DataSet->State() != TeFibDataSet::dsBrowse)
            DataSet->Cancel();
        return;
    }
    // The parent is fetched before the node is deleted; afterwards it may have become a leaf and
    // need the other image.
    QTreeWidgetItem *parent = sel->parent();
    delete sel;
    SetImage(parent);
}

// Stores a new parent for one row; the top level is stored as NULL. Returns false, with nothing
// written, if the row is gone. Database errors pass to the caller, which has to cancel the edit.
bool TeDbTree::WriteParent(const QString &key, const QString &parentKey)
{
    if (!LocateKey(key))
        return false;
    DataSet->Edit();
    if (IsRootKey(parentKey))
        DataSet->FieldByName(FieldParentId)->clear();
    else
        DataSet->FieldByName(FieldParentId)->setValue(parentKey);
    DataSet->Post();
    return true;
}

// Moves the node out one level by giving it its parent's parent. With 9 under 4 and 4 under 1,
// grand is 1 and 9 becomes a sibling of 4; if 4 is a top node, grand is empty and 9 goes to the
// top.
void TeDbTree::MoveLeft()
{
    QTreeWidgetItem *sel = currentItem();
    if (DirectBuild || ReadOnly || !CanWrite() || !sel || !sel->parent())
        return;
    const QString key = NodeInfo(sel).Id, parentKey = NodeInfo(sel->parent()).Id;
    try {
        // Reads the dataset anew, so the grandparent comes from the stored row and not from an
        // older copy.
        DataSet->FullRefresh();
        QString grand;
        if (LocateKey(parentKey))
            grand = DataSet->FieldByName(FieldParentId)->asString();
        if (!WriteParent(key, grand))
            ShowRowGone(sel);
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        DataSet->Cancel();
        return;
    }
    // The rebuild places the node by the table's order. It also runs when the row was gone, which
    // removes the dead node; ExpandItem then finds nothing and returns.
    BuildTree();
    ExpandItem(key);
}

void TeDbTree::MoveRight()
{
    QTreeWidgetItem *sel = currentItem();
    if (DirectBuild || ReadOnly || !CanWrite() || !sel)
        return;
    // This is the visible line above, not the previous sibling: if that sibling is open, the node
    // goes under its last visible descendant. For a first child it is the present parent, and the
    // move changes nothing. It cannot lie in the node's own branch, which is drawn below it.
    QTreeWidgetItem *above = itemAbove(sel);
    if (!above)
        return;
    const QString key = NodeInfo(sel).Id;
    try {
        DataSet->FullRefresh();
        if (!WriteParent(key, NodeInfo(above).Id))
            ShowRowGone(sel);
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        DataSet->Cancel();
        return;
    }
    BuildTree();
    ExpandItem(key);
}

// Stores the new parent and then moves the existing item, with its whole branch, without a
// rebuild. A null target means the top level. The item goes to the end of its new siblings until
// the next BuildTree.
void TeDbTree::DropNode(QTreeWidgetItem *dragged, QTreeWidgetItem *target)
{
    if (DirectBuild || !dragged || !CanWrite())
        return;
    // a node dropped onto itself or into its own branch would become its own ancestor
    for (QTreeWidgetItem *t = target; t; t = t->parent())
        if (t == dragged) {
            ShowInfo(QStringLiteral("Элемент нельзя перенести в него самого или в его вложенный элемент."));
            return;
        }
    const QString key = NodeInfo(dragged).Id;
    try {
        // the node moves in the view only when its new parent is stored
        if (!WriteParent(key, target ? NodeInfo(target).Id : QString())) {
            ShowRowGone(dragged);
            return;
        }
    } catch (const EFIBError &e) {
        ShowTreeDbError(e);
        DataSet->Cancel();
        return;
    }
    QTreeWidgetItem *from = dragged->parent();
    if (from) {
        // Detaches the item without deleting it; its children stay attached. The old parent may
        // now be a leaf, hence the new image.
        from->removeChild(dragged);
        SetImage(from);
    } else
        takeTopLevelItem(indexOfTopLevelItem(dragged));
    if (target) {
        target->addChild(dragged);
        SetImage(target);
        target->setExpanded(true);
    } else {
        addTopLevelItem(dragged);
    }
    setCurrentItem(dragged);
}

void TeDbTree::dragEnterEvent(QDragEnterEvent *e)
{
    // Only drags that began in this tree are taken, since DropNode works on this tree's own
    // current item.
    if (e->source() == this) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void TeDbTree::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->source() == this) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void TeDbTree::dropEvent(QDropEvent *e)
{
    QTreeWidgetItem *target = itemAt(e->position().toPoint());
    // With single selection the row whose press began the drag is the current one. A drop on the
    // empty area gives a null target and moves it to the top level.
    QTreeWidgetItem *dragged = currentItem();
    // the tree moves the node itself; the view must not remove the dragged row afterwards
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    DropNode(dragged, target);
}

void TeDbTree::ShowSearch()
{
    // One search window per tree: while it is set, another call does nothing.
    if (m_searchFrm)
        return;
    m_searchFrm = new TTrSearchFrm(this);
    // The window goes just below the tree in screen coordinates and is lifted if it would pass the
    // bottom edge: with the bottom at 1079 and a height of 200, a start at 1000 becomes 879.
    QPoint at = mapToGlobal(QPoint(0, height()));
    const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    if (at.y() + m_searchFrm->height() > scr.bottom())
        at.setY(scr.bottom() - m_searchFrm->height());
    m_searchFrm->move(at);
    m_searchFrm->show();
    m_searchFrm->edText->setFocus();
}
