// The data grid: construction, binding to its dataset, the popup menu, keys and mouse, marks,
// locating rows by key, deletion, sorting, filters and frozen leading columns.
#include "uikit/eDbGrid.h"
#include "uikit/eGrFilter.h"
#include "uikit/eGrPrintMaster.h"
#include "uikit/frxReportList.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/StringUtils.h"
#include "core/eForms.h"

#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGridFib.h"
#include <QDir>
#include <QGestureEvent>
#include <QSwipeGesture>

#include <QApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolTip>

// When set, ShowPopup hands the menu and the global position to this hook and does not run the
// menu itself, so the hook decides what is opened. Item visibility has already been brought up to
// date by then.
std::function<void(QMenu *, const QPoint &)> TeDBGrid::PopupExecHook;
// When set, SetFilter calls this in place of the built-in filter dialog. The hook is called even
// with no dataset bound or with a closed one, so it must check that itself.
std::function<void(TeDBGrid *)> TeDBGrid::FilterDialogHook;

namespace
{

// The popup menu: (index, text id, caption, shortcut shown, parent index or -1).
struct PopupItem {
    // The item's identity: the action's data and the last part of its object name both hold it,
    // and PopupItemClick switches on it.
    int index;
    // Number of the localized text, passed to SystemText together with the caption below. 0 marks
    // a separator, which gets no text, shortcut or handler.
    int id;
    const char *caption;
    // Read as Latin-1 and put on the action for display; an empty string leaves the action without
    // a shortcut. The key itself is handled in handleKey and afterKey, so a change here must be
    // matched there.
    const char *shortcut;
    // Index of the row whose submenu holds this item. -1 puts the item in the top menu.
    int parent;
};
// The rows are added in this order, so it is also the order on screen. A submenu's row must stand
// before its children: buildPopup looks the parent up among the menus made so far and falls back
// to the top menu. Row 40 with parent 0, for example, lands in the submenu made for row 0. An
// index without a case in PopupItemClick does nothing when chosen.
const PopupItem kPopup[] = {
    {0, 242, "Фильтр", "", -1},
    {40, 4, "Отфильтровать данные", "F8", 0},
    {41, 151, "Отменить фильтр", "Ctrl+F8", 0},
    {1, 31, "Поиск", "Ctrl+F", -1},
    {2, 243, "Вычисления", "", -1},
    {50, 114, "Просуммировать колонку", "", 2},
    {51, 166, "Рассчитать колонку по формуле", "Ctrl+E", 2},
    {3, 0, "-", "", -1},
    {4, 5, "Вставить запись", "Ins", -1},
    {5, 266, "Редактировать запись", "Space", -1},
    {6, 6, "Удалить запись", "Del", -1},
    {7, 161, "Отметить запись", "Shift+Ins", -1},
    {8, 0, "-", "", -1},
    {9, 7, "Сохранить таблицу", "", -1},
    {10, 287, "Загрузить", "", -1},
    {60, 8, "Загрузить таблицу", "", 10},
    {61, 288, "Мастер загрузки таблицы", "", 10},
    {11, 240, "Печать", "", -1},
    {20, 10, "Распечатать таблицу", "F9", 11},
    {21, 239, "Мастер печати", "Ctrl+F9", 11},
    {12, 0, "-", "", -1},
    {13, 123, "Настройка колонок", "", -1},
    {14, 241, "Шрифт", "", -1},
    {30, 139, "Выбрать шрифт", "", 14},
    {31, 140, "Выбрать шрифт шапки", "", 14},
    {32, 141, "Сохранить шрифт по-умолчанию", "", 14},
};
} // namespace

TeDBGrid::TeDBGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new TeGridModel(this);
    setupDrawing();
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionsMovable(true);
    // Lets a title be dragged down to nothing. A width of 0 then counts as hidden, both in the
    // resize handler below and in ApplyColumns.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(8);
    setGridStyle(Qt::SolidLine);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    TitleFont = font();
    m_markFont = palette().color(QPalette::HighlightedText);
    SetFixedCols(FixClmCount);

    // The base grid's column moves and resizes go back into the columns.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // A hidden section reports the size 0: the column keeps its width for when it is shown again.
        if (TeColumn *c = Column(logical); c && !m_syncing && !horizontalHeader()->isSectionHidden(logical)) {
            c->Width = size;
            // A column dragged to zero width becomes invisible in the column data too, so the next
            // ApplyColumns hides its section.
            c->Visible = size > 0;
        }
        if (m_frozen)
            updateFrozenView();
        // A narrower column wraps its texts into more lines.
        fitRowHeights();
    });
    // Qt has already moved the section visually when this runs. The move is undone in the header
    // and done on the columns instead, so that a column's logical and visual positions stay the
    // same number. Dragging title 3 to place 1 gives moveSection(1, 3), then MoveColumn(3, 1).
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        if (m_syncing)
            return;
        // moveSection emits sectionMoved again; the flag makes that nested call return at once
        // instead of undoing the undo.
        m_syncing = true;
        horizontalHeader()->moveSection(to, from);
        m_syncing = false;
        MoveColumn(from, to);
    });

    m_card = new TeGridCardFrm(this);
    // The record card ends its edit through the grid's own EndEdit, so edits made in the card and
    // in the cell finish along one path.
    m_card->OnCardEndEdit = [this](QObject *sender, bool isModify) { return EndEdit(sender, isModify); };
    // The table view's corner button is its direct child. Filtering its events lets eventFilter
    // paint the corner itself.
    if (QWidget *cb = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        cb->installEventFilter(this);
    buildPopup();
    // Without tracking, mouseMoveEvent would come only while a button is down, and the cell hint
    // would not go away when the mouse merely moves off the cell.
    viewport()->setMouseTracking(true);
    grabGesture(Qt::SwipeGesture);
}

TeDBGrid::~TeDBGrid()
{
    // The grid's own adapter goes with the grid: its end must not reach the half-destroyed grid.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    if (m_ownAdapter)
        disconnect(m_ownAdapter, nullptr, this, nullptr);
    // Plain items and separators were created as children of the window, not of the grid, so they
    // would outlive it with handlers and names that refer to it. The QPointer reads as null when
    // the window has already destroyed an action, which prevents a second delete.
    for (const QPointer<QAction> &a : m_popupItems)
        if (a && !a->menu()) // a submenu's own action goes with its menu
            delete a.data();
    // Must come before the columns are cleared below, while their widths and order still exist.
    SaveLayout();
    FormHide();
    // The record card may still hold the column editors: give them back before it goes.
    for (const auto &c : m_columns) {
        c->eEditor->setParent(viewport());
        c->FLabel->setParent(this);
        c->FCheckBox->setParent(this);
    }
    m_columns.clear();
}

QWidget *TeDBGrid::ownerForm() const
{
    // A grid without a parent is its own window, so the result is not null.
    return window();
}

// Builds the menu from kPopup in one pass. A row with id 0 becomes a separator, a row that other
// rows name as parent becomes a submenu, and the rest become actions that call PopupItemClick.
// Items barred by the workstation's settings are hidden rather than left out, so popupItem can
// still find them and they can be shown later.
void TeDBGrid::buildPopup()
{
    QWidget *owner = ownerForm();
    m_popup = new QMenu(this);
    m_reports = new QMenu(this);
    QHash<int, QMenu *> menus;
    const QString name = objectName();
    for (const PopupItem &it : kPopup) {
        QMenu *parentMenu = it.parent < 0 ? m_popup : menus.value(it.parent, m_popup);
        // Taken before the action is created, since a new action may itself become a child of the
        // window. The number goes into the object name and is kept in "itgCount" so that
        // renamePopupItems can build the same name again.
        const int count = int(owner->children().size());
        QAction *a;
        bool hasSub = false;
        for (const PopupItem &sub : kPopup)
            hasSub |= sub.parent == it.index;
        if (it.id == 0) {
            a = new QAction(owner);
            a->setSeparator(true);
        } else if (hasSub) {
            // The submenu belongs to the grid and owns its menuAction. That is why the destructor
            // leaves actions with a menu alone.
            QMenu *m = new QMenu(SystemText(it.id, it.caption), this);
            menus[it.index] = m;
            a = m->menuAction();
        } else {
            a = new QAction(SystemText(it.id, it.caption), owner);
            if (*it.shortcut)
                a->setShortcut(QKeySequence(QString::fromLatin1(it.shortcut)));
            a->setShortcutContext(Qt::WidgetShortcut); // shown only: the key handler does the work
            connect(a, &QAction::triggered, this, [this, a] {
                // The menu handlers can read the database again; an error is shown here so that it
                // does not pass out of the slot into Qt's event loop.
                try {
                    PopupItemClick(a);
                } catch (const EFIBError &err) {
                    showDbError(err);
                }
            });
        }
        // The form is "itg_", grid name, child count, "_", index. A grid still unnamed with 12
        // window children gives "itg_12_40" for item 40. PopupItemClick reads the number after the
        // last underscore, so the index must stay at the end.
        a->setObjectName(QString("itg_%1%2_%3").arg(name).arg(count).arg(it.index));
        a->setData(it.index);
        a->setProperty("itgCount", count);
        parentMenu->addAction(a);
        m_popupItems.push_back(a);
    }
    auto item = [this](int index) { return popupItem(index); };
    // Hides the column setup for everybody at this point; focusInEvent shows it again for SYSDBA.
    if (Settings::ClmSetup == 0)
        if (QAction *a = item(13))
            a->setVisible(false);
    if (Settings::CanPrintTable != "Yes")
        if (QAction *a = item(11))
            a->setVisible(false);
    // Without the export right the grid writes no file either.
    if (Settings::CanExportTable != "Yes")
        for (int i : {9, 10, 11, 12})
            if (QAction *a = item(i))
                a->setVisible(false);
}

// Searches by the stored index rather than by name, so it works before and after a rename. Returns
// null for an unknown index or an action that has been destroyed, and callers test for that.
QAction *TeDBGrid::popupItem(int index) const
{
    for (QAction *a : m_popupItems)
        if (a && a->data().toInt() == index)
            return a;
    return nullptr;
}

// The items carry the grid's name, which is known only once the window has named the grid.
void TeDBGrid::renamePopupItems()
{
    for (QAction *a : m_popupItems)
        if (a)
            a->setObjectName(QString("itg_%1%2_%3")
                                 .arg(objectName())
                                 .arg(a->property("itgCount").toInt())
                                 .arg(a->data().toInt()));
}

// Changes either the title font or the cell font, from menu items 30 and 31 or from Ctrl+Shift+C
// and Ctrl+Shift+F. When the dialog reports false, nothing is changed or saved. The title font is
// stored under the suffix "_alt", so the two settings do not overwrite each other.
void TeDBGrid::chooseFont(bool title)
{
    QFont f = title ? TitleFont : font();
    if (!ExecuteFontDialog(f, this))
        return;
    if (title)
        TitleFont = f;
    else
        setFont(f);
    ApplyColumnsFont();
    SaveControlFont(this, f,
                    ColorNumberFromColor(palette().color(title ? QPalette::WindowText : QPalette::Text)),
                    title ? "_alt" : "");
    update();
}

// Tells the user itself why access is refused, so a caller just skips its work on false. The
// workstation's setting is tested first, and no employee right overrides it.
bool TeDBGrid::FileAccessAllowed()
{
    // Writing a table to a file or reading one opens the file system to whoever sits at the till: the
    // workstation must allow it, and the employee must administer or keep the dictionaries. Before anyone
    // has logged on (first run, the database administrator) the workstation's setting decides alone.
    if (Settings::CanExportTable != QLatin1String("Yes")) {
        ShowInfo(
            GetMessageText(1022) +
            QStringLiteral("\nНа этой рабочей станции выключена настройка «Возможность экспорта таблиц»."));
        return false;
    }
    const TSession &s = CurrentSession();
    if (DbUserName == QLatin1String("SYSDBA") || !s.loggedOn() ||
        Rights::Has(s.CurrentPermissions, Rights::Admin) ||
        Rights::Has(s.CurrentPermissions, Rights::Dictionaries))
        return true;
    ShowInfo(GetMessageText(1022) +
             QStringLiteral("\nНужно право «%1» или «%2» в должности сотрудника.")
                 .arg(Rights::Caption(Rights::Admin), Rights::Caption(Rights::Dictionaries)));
    return false;
}

// Visibility is worked out anew on each opening because ReadOnly and GridAttr can change after the
// menu was built.
void TeDBGrid::ShowPopup(const QPoint &globalPos)
{
    // A grid that takes no new rows, no edits or no deletions offers none: an item that does nothing when
    // touched looks like a fault.
    const std::pair<int, bool> offered[] = {{4, !ReadOnly && !(GridAttr & GridAttr::NoInsert)},
                                            {5, !ReadOnly && !(GridAttr & GridAttr::NoEdit)},
                                            {6, !ReadOnly && !(GridAttr & GridAttr::NoDelete)}};
    for (const auto &[index, on] : offered)
        if (QAction *a = popupItem(index))
            a->setVisible(on);
    if (PopupExecHook)
        PopupExecHook(m_popup, globalPos);
    else
        m_popup->exec(globalPos);
}

// Runs the command behind a menu item. It does nothing until the grid is loaded and its dataset is
// open, so the commands below can count on an active dataset.
void TeDBGrid::PopupItemClick(QAction *item)
{
    if (!m_ds || !m_ds->isActive() || !m_loaded || !item)
        return;
    const QString n = item->objectName();
    bool ok = false;
    // A name such as "itg_Orders12_40" yields 40. A name whose tail is not a number leaves ok
    // false, and the click is ignored.
    const int index = n.mid(n.lastIndexOf('_') + 1).toInt(&ok);
    if (!ok)
        return;
    switch (index) {
    case 1:
        Search();
        break;
    case 4:
        BegEdit(emNewRow);
        break;
    case 5:
        BegEdit(emEditAll);
        break;
    case 6:
        DeleteRec();
        break;
    case 7:
        MarkRec(false);
        break;
    case 9:
        SaveGrid();
        break;
    case 13:
        SetupColumns();
        break;
    case 20:
        Print();
        break;
    case 21:
        LoadPrintDesigner();
        break;
    case 30:
        chooseFont(false);
        break;
    case 31:
        chooseFont(true);
        break;
    case 32:
        // Stores both fonts with their colours as the default for this class of control, the title
        // font again under "_alt" as in chooseFont.
        SaveClassDefaultFont(this, font(), ColorNumberFromColor(palette().color(QPalette::Text)));
        SaveClassDefaultFont(this, TitleFont, ColorNumberFromColor(palette().color(QPalette::WindowText)),
                             "_alt");
        break;
    case 40:
        SetFilter();
        break;
    case 41:
        ClrFilter(0);
        break;
    case 50:
        SumColumn();
        break;
    case 51:
        CalcColumn();
        break;
    case 60:
        if (FileAccessAllowed())
            LoadGridFromFile();
        break;
    case 61:
        if (FileAccessAllowed())
            LoadMaster();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------

void TeDBGrid::SetDataSet(TeFibDataSet *ds)
{
    // The former adapter is kept alive until the new one is bound, because the other overload
    // still disconnects from it. Deleting it first would make its destroyed signal reach the grid
    // and reset the model in the middle of the change.
    TeGridDataSet *old = m_ownAdapter;
    m_ownAdapter = ds ? new TeFibGridDataSet(ds, this) : nullptr;
    SetDataSet(m_ownAdapter);
    delete old;
    // A window may free its dataset before its grid: the grid then shows nothing instead of
    // reading a dataset that is gone.
    if (ds)
        connect(ds, &QObject::destroyed, m_ownAdapter,
                [this] { SetDataSet(static_cast<TeFibDataSet *>(nullptr)); });
}

// Binds the grid to an adapter, or unbinds it when given null. The old signals are cut first so
// that the former dataset can no longer move rows in the model. The adapter is not taken into
// ownership here; the overload above deletes the ones it creates.
void TeDBGrid::SetDataSet(TeGridDataSet *ds)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    m_model->reset();
    if (!ds)
        return;
    connect(ds, &QObject::destroyed, this, [this] {
        m_ds = nullptr;
        m_model->reset();
    });
    // The order matters. The model reset clears the view's current cell, the columns then get
    // their widths, the row heights are measured against those widths, and the cursor is put back
    // last.
    connect(ds, &TeGridDataSet::dataReset, this, [this] {
        m_model->reset();
        ApplyColumns();
        fitRowHeights();
        syncCurrentFromDataSet();
    });
    // Only the new rows are measured: 3 rows inserted at 5 means rows 5 to 7.
    connect(ds, &TeGridDataSet::rowsInsertedAt, this, [this](int r, int n) {
        m_model->rowsIn(r, n);
        fitRowHeights(r, r + n - 1);
    });
    connect(ds, &TeGridDataSet::rowsRemovedAt, this, [this](int r, int n) { m_model->rowsOut(r, n); });
    connect(ds, &TeGridDataSet::rowUpdated, this, [this](int r) {
        m_model->rowChanged(r);
        fitRowHeights(r, r);
    });
    connect(ds, &TeGridDataSet::currentRowChanged, this, [this](int) { syncCurrentFromDataSet(); });
    connect(ds, &TeGridDataSet::stateChanged, this, [this] {
        verticalHeader()->viewport()->update();
        viewport()->update();
    });
    syncCurrentFromDataSet();
}

// Data column of the current cell. It gives 0 when there is no current cell, so 0 alone does not
// prove that a cell is selected.
int TeDBGrid::SelectedIndex() const
{
    const int c = currentIndex().column();
    return c < 0 ? 0 : c;
}

// Moves the cursor to another column of the dataset's current row. m_syncing keeps currentChanged
// from treating this as a row move by the user.
void TeDBGrid::SetSelectedIndex(int dataColumn)
{
    if (!m_ds || m_ds->currentRow() < 0)
        return;
    m_syncing = true;
    setCurrentIndex(m_model->index(m_ds->currentRow(), dataColumn));
    m_syncing = false;
}

// While held, syncCurrentFromDataSet only notes that the view lags behind the dataset. Releasing
// the hold brings the view to the dataset's current row once, however many moves were made
// meanwhile.
void TeDBGrid::holdView(bool hold)
{
    m_viewHeld = hold;
    if (!hold)
        catchUpView();
}

// Brings a lagging view up to date even while the hold is on: the hold is lifted for one
// synchronization and then put back as it was.
void TeDBGrid::catchUpView()
{
    if (!m_viewBehind)
        return;
    const bool held = m_viewHeld;
    m_viewHeld = false;
    syncCurrentFromDataSet();
    m_viewHeld = held;
}

// Carries the cursor from dataset to view; currentChanged carries it the other way. m_syncing is
// raised during the move so that the two do not call each other in a loop.
void TeDBGrid::syncCurrentFromDataSet()
{
    if (!m_ds)
        return;
    // Recorded before the early return: it becomes true when this update is skipped and false when
    // it is carried out.
    m_viewBehind = m_viewHeld;
    if (m_viewHeld)
        return;
    const int row = m_ds->currentRow();
    m_syncing = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
    } else {
        // With no current cell the column is -1 and becomes 0. The inner max keeps the upper bound
        // from going below the lower one when the grid has no columns.
        const int col = std::clamp(currentIndex().column(), 0, std::max(0, ColumnCount() - 1));
        // Looks to the right for a visible column. With the cursor on 2, and 2 and 3 hidden, it
        // goes to 4; when nothing to the right is visible, the original column is kept.
        int c = col;
        while (c < ColumnCount() && isColumnHidden(c))
            ++c;
        if (c >= ColumnCount())
            c = col;
        setCurrentIndex(m_model->index(row, c));
    }
    m_syncing = false;
    verticalHeader()->viewport()->update();
    viewport()->update();
}

void TeDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // A move made by the user is passed on to the dataset while it is browsing. Moves made under
    // m_syncing came from the dataset or from code that wants no row change, so they are not sent
    // back.
    if (!m_syncing && m_ds && current.isValid() && current.row() != m_ds->currentRow()) {
        if (m_ds->state() == TeGridDataSet::DsState::Browse) {
            m_ds->setCurrentRow(current.row());
        } else {
            // A row being edited keeps the cursor: go back to it.
            m_syncing = true;
            // Goes back to the edited row but keeps the column the user went to, so moving across
            // the fields of an edited row stays possible.
            setCurrentIndex(m_model->index(m_ds->currentRow(), current.column()));
            m_syncing = false;
        }
    }
    if (previous.row() != current.row()) {
        verticalHeader()->viewport()->update();
        viewport()->update();
    }
}

// Copies the columns' visibility and width into the header. m_syncing is on throughout, otherwise
// the resulting sectionResized signals would write the header's sizes back into the columns being
// read.
void TeDBGrid::ApplyColumns()
{
    m_syncing = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        TeColumn *c = Column(i);
        // Either sign hides the section, and a hidden column's width is not pushed to the header.
        const bool hide = !c->Visible || c->Width <= 0;
        setColumnHidden(i, hide);
        if (!hide)
            setColumnWidth(i, c->Width);
    }
    verticalHeader()->setVisible(ShowIndicator);
    horizontalHeader()->setVisible(ShowTitles);
    m_syncing = false;
    if (m_frozen)
        updateFrozenView();
}

// Sets the default row height and the title height from the fonts, for the grid and the frozen
// view alike. With a font 15 pixels high, rows need 21: a designed RowHeight of 18 is raised to
// 21, one of 30 is kept.
void TeDBGrid::applyRowHeights()
{
    m_headerHeights = QFontMetrics(TitleFont).height() + 2;
    // A designed row height, or the font's; a font chosen larger than the designed rows gets rows it fits.
    const int fontRows = QFontMetrics(font()).height() + 6;
    const int def = RowHeight > 0 ? std::max(RowHeight, fontRows) : fontRows;
    // Setting the size walks every row's section, even when it does not change: only a change is set
    // (focus comes back to the grid after each row a formula run writes).
    if (verticalHeader()->defaultSectionSize() != def)
        verticalHeader()->setDefaultSectionSize(def);
    // With a title font 15 pixels high m_headerHeights is 17, so two title rows take (17 + 3) * 2
    // + 1 = 41 pixels. The max counts zero title rows as one.
    horizontalHeader()->setFixedHeight((m_headerHeights + 3) * std::max(1, m_titleRowCount) + 1);
    if (m_frozen) {
        if (m_frozen->verticalHeader()->defaultSectionSize() != def)
            m_frozen->verticalHeader()->setDefaultSectionSize(def);
        m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    }
    fitRowHeights();
}

// Makes each row in the range as tall as its tallest wrapped text, but not lower than the default
// height. A negative or too large last means up to the final row. Does nothing unless RowsFitText
// is on and the dataset is open. It reads every visible cell of the range, so callers pass a
// narrow range when they know which rows changed.
void TeDBGrid::fitRowHeights(int first, int last)
{
    if (!RowsFitText || !m_ds || !m_ds->isActive())
        return;
    const int rows = m_model->rowCount();
    if (last < 0 || last >= rows)
        last = rows - 1;
    const int def = verticalHeader()->defaultSectionSize();
    for (int row = std::max(0, first); row <= last; ++row) {
        int height = def;
        for (int i = 0; i < ColumnCount(); ++i) {
            TeColumn *c = Column(i);
            // Columns this narrow have at most one pixel left for text after the 3 pixels taken
            // off below, and wrapping into that would make absurdly tall rows.
            if (isColumnHidden(i) || columnWidth(i) <= 4)
                continue;
            // The text and font as the cell is painted (DrawCellText: 2 pixels in, the cell's last pixel
            // left to the grid line).
            const QString text = GetText(c, row);
            if (text.isEmpty())
                continue;
            QFont font = c->Font;
            if (OnGetCellColor) {
                QColor colour;
                // The handler may replace the font, which changes the height. m_paintRow tells the
                // grid which row is being asked about, since it need not be the current one, and
                // returns to -1 right after the call.
                m_paintRow = row;
                OnGetCellColor(this, c->FieldName, colour, font);
                m_paintRow = -1;
            }
            const QFontMetrics fm(font, viewport());
            // The rectangle is as wide as the text area, for example 97 pixels in a column of 100,
            // and practically unlimited in height, so that only the width makes the text wrap.
            const QRect need = fm.boundingRect(QRect(0, 0, columnWidth(i) - 3, 1 << 20),
                                               int(c->Alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                                                   Qt::TextExpandTabs | Qt::TextWordWrap,
                                               text);
            // Adds 5 pixels to the measured text: text 32 pixels high asks for a row of 37.
            height = std::max(height, need.height() + 2 + 1 + 2);
        }
        if (verticalHeader()->sectionSize(row) != height)
            verticalHeader()->resizeSection(row, height);
        if (m_frozen && m_frozen->verticalHeader()->sectionSize(row) != height)
            m_frozen->verticalHeader()->resizeSection(row, height);
    }
}

// gridCol counts the indicator column as well, while the model does not. With an offset of 1, grid
// column 3 is model column 2.
QRect TeDBGrid::GetCellRect(int gridCol, int row) const
{
    return visualRect(m_model->index(row, gridCol - IndicatorOffset()));
}

// Puts the dataset back on a row remembered before the frozen columns were changed. A row outside
// the present range is ignored.
void TeDBGrid::restoreRow(int row)
{
    if (m_ds && row >= 0 && row < m_ds->rowCount())
        m_ds->setCurrentRow(row);
}

// ---------------------------------------------------------------------------------------------
// Keys

// A command of the grid that meets a database error (a lost connection while the data is read
// again, sorted or filtered) shows it; the error must not leave the event handler.
void TeDBGrid::keyPressEvent(QKeyEvent *e)
{
    try {
        keyDown(e);
    } catch (const EFIBError &err) {
        showDbError(err);
    }
}

// A key passes through four stages: the grid's commands in handleKey, the OnKeyDown1st handler,
// the base view, and afterKey for commands that need the cursor already moved. Setting stop ends
// it after the first stage; setting key to 0 skips the last two.
void TeDBGrid::keyDown(QKeyEvent *e)
{
    if (!m_ds || !m_ds->isActive() || !m_loaded) {
        QTableView::keyPressEvent(e);
        return;
    }
    int key = e->key();
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    bool stop = false;
    handleKey(key, mods, stop);
    if (stop)
        return;
    // This also runs for a key that handleKey has consumed without stop, so the handler may be
    // given key 0. Its false ends the processing.
    if (OnKeyDown1st && !OnKeyDown1st(this, key, mods))
        return;
    if (key != 0) {
        // The view's own copy of the current cell would replace the rows the grid has just copied.
        if (key == e->key() && !e->matches(QKeySequence::Copy))
            QTableView::keyPressEvent(e);
        // Skipping Ctrl keeps Ctrl+F8 and Ctrl+F9, already done in handleKey, from also running
        // the plain F8 and F9 commands.
        if (!(mods & Qt::ControlModifier))
            afterKey(key, mods);
    }
}

// Handles the commands that must come before the view's own reaction. Key and stop are references
// through which the caller learns the outcome: key 0 means consumed, stop means nothing further
// may run. Returning false leaves the key to the later stages, even where a command has already
// been carried out.
bool TeDBGrid::handleKey(int &key, Qt::KeyboardModifiers mods, bool &stop)
{
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool editing = State & stIsEdit;
    const int row = CurrentRow();
    auto consume = [&] {
        key = 0;
        return true;
    };
    // The bounds test matters because m_curMark can be -1 or can stay at 0 after the marks have
    // been cleared.
    auto goMark = [&] {
        if (m_curMark >= 0 && m_curMark < m_marks.size())
            GoToPrimaryKey(m_marks[m_curMark]);
    };
    if (shift) {
        if (key == Qt::Key_Insert) {
            // Shift+Ins marks the row and steps to the next one; with Alt held as well, the cursor
            // stays.
            MarkRec(!(mods & Qt::AltModifier));
            stop = true;
            return consume();
        }
        if (ctrl && (key == Qt::Key_C || key == Qt::Key_F))
            chooseFont(key == Qt::Key_C);
        // Other Shift combinations leave here, so Ctrl+Shift with a letter does not reach the Ctrl
        // commands below.
        return false;
    }
    if (ctrl) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            BegEdit(emEditAll);
            return consume();
        case Qt::Key_PageUp:
            // Closing and opening reads the data again before going to the first row;
            // Ctrl+PageDown does the same and goes to the last.
            m_ds->close();
            m_ds->open();
            m_ds->setCurrentRow(0);
            return false;
        case Qt::Key_PageDown:
            m_ds->close();
            m_ds->open();
            m_ds->setCurrentRow(m_ds->rowCount() - 1);
            return consume();
        case Qt::Key_End:
            if (editing)
                return false;
            // m_curMark is the position within the list of marks, and -1 means there is none to
            // start from. Ctrl with Home, End, Up and Down walks that list and jumps to the marked
            // rows.
            if (m_curMark >= 0) {
                m_curMark = int(m_marks.size()) - 1;
                goMark();
            }
            return consume();
        case Qt::Key_Home:
            if (editing)
                return false;
            if (m_curMark >= 0) {
                m_curMark = 0;
                goMark();
            }
            return consume();
        case Qt::Key_Up:
            if (!editing && m_curMark > 0) {
                --m_curMark;
                goMark();
            }
            return consume();
        case Qt::Key_Down:
            if (!editing && m_curMark >= 0 && m_curMark < m_marks.size() - 1) {
                ++m_curMark;
                goMark();
            }
            return consume();
        case Qt::Key_Left:
            // Unfreezes the leading columns before the view moves the cursor left, so that they
            // can scroll. The row is restored afterwards.
            SetFixedCols(IndicatorOffset());
            restoreRow(row);
            return false;
        case Qt::Key_Right:
            if (FixClmCount > 0) {
                SetFixedCols(FixClmCount);
                restoreRow(row);
            }
            return false;
        case Qt::Key_Delete:
            // Swallowed on purpose of the case order: with Ctrl held, Delete does not fall through
            // to the plain key that deletes a record.
            return consume();
        case Qt::Key_A:
            // Works as a switch: with no marks it marks all rows, otherwise it clears them.
            // MarkAll toggles, so it must start from an empty list to mark everything.
            if (m_marks.isEmpty()) {
                MarkAll();
            } else {
                ClearMarks();
                m_curMark = 0;
                viewport()->update();
            }
            return false;
        case Qt::Key_C:
            CopyToClipboard();
            return false;
        case Qt::Key_E:
            CalcColumn();
            return false;
        case Qt::Key_F:
            Search();
            return false;
        case Qt::Key_V:
            PastFromClipboard();
            return false;
        case Qt::Key_Z:
            DoUndo();
            return false;
        case Qt::Key_F8:
            ClrFilter(0);
            return false;
        case Qt::Key_F9:
            // Keys reach no more than the menu does: without the printing setting, no print master.
            if (Settings::CanPrintTable == QLatin1String("Yes"))
                LoadPrintDesigner();
            return false;
        default:
            return false;
        }
    }
    const bool hasRow = !m_ds->isEof();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (hasRow && (State & stIsChoice)) {
            // The call is queued, so the dialog closes after this key event has been fully handled
            // and not while the grid is still inside it.
            if (auto *dlg = qobject_cast<QDialog *>(ownerForm()))
                QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
            return consume();
        }
        return false;
    case Qt::Key_Escape:
        if (State & stIsChoice)
            if (auto *dlg = qobject_cast<QDialog *>(ownerForm()))
                QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
        return false;
    case Qt::Key_Space:
        if (hasRow) {
            consume();
            BegEdit(emEditCurr);
            return true;
        }
        return false;
    case Qt::Key_F2:
        if (hasRow) {
            consume();
            // Opens the in-place edit, then passes F2 on to the editor. Posting delivers it after
            // this handler has returned; FEditColumn is tested because an edit may have no column
            // editor.
            if (BegEdit(emEditCurr) && FEditColumn)
                QCoreApplication::postEvent(FEditColumn->eEditor,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier));
            return true;
        }
        return false;
    case Qt::Key_Insert:
        BegEdit(emNewRow);
        stop = true;
        return consume();
    case Qt::Key_Delete:
        DeleteRec();
        stop = true;
        return consume();
    case Qt::Key_0:
    case Qt::Key_1: {
        TeColumn *c = Column(SelectedIndex());
        // On a check box column the keys 0 and 1 set that value directly instead of flipping it.
        // Elsewhere, or in a read-only field, the key goes on to the later stages.
        if (hasRow && c && c->hasField() && !m_ds->fieldReadOnly(c->FieldIndex()) &&
            (c->EditAttr & EditAttr::CheckBox)) {
            toggleCheckBox(true, key == Qt::Key_1 ? 1 : 0);
            return consume();
        }
        return false;
    }
    case Qt::Key_End:
        if (FixClmCount > 0) {
            SetFixedCols(FixClmCount);
            restoreRow(row);
        }
        return false;
    case Qt::Key_Home:
        if (ColumnCount() == 1) {
            stop = true;
            return consume();
        }
        SetFixedCols(IndicatorOffset());
        restoreRow(row);
        return false;
    case Qt::Key_Left: {
        // Unfreezes the columns when the step left would enter them. With FixClmCount 3 the first
        // scrolling grid column is 3: there d is -1 and the columns are released. In column 4 d is
        // 0, and they are released only if the left neighbour has no width, since the cursor would
        // jump over it into the frozen ones.
        const int d = Col() - FixClmCount - 1;
        const int left = SelectedIndex() - 1;
        if (d < 0 || (d == 0 && Col() > IndicatorOffset() - 1 && left >= 0 && columnWidth(left) <= 0)) {
            SetFixedCols(IndicatorOffset());
            restoreRow(row);
        }
        return false;
    }
    default:
        return false;
    }
}

// Runs after the view has moved the cursor, so Col() and SelectedIndex() give the new position.
void TeDBGrid::afterKey(int key, Qt::KeyboardModifiers)
{
    switch (key) {
    case Qt::Key_Right:
        // The cursor has arrived at the first scrolling column, so the leading columns are frozen
        // again.
        if (Col() == FixClmCount && FixClmCount > 0)
            SetFixedCols(FixClmCount);
        break;
    case Qt::Key_F5:
        if (!(State & stIsEdit))
            RefreshData();
        break;
    case Qt::Key_F6:
        SortGrid(SelectedIndex(), 0);
        break;
    case Qt::Key_F8:
        SetFilter();
        break;
    case Qt::Key_F9:
        if (Settings::CanPrintTable == QLatin1String("Yes"))
            Print();
        break;
    case Qt::Key_F12:
        // The key opens the same menu as the right button, and only for whom the right button opens it.
        if (!(GridAttr & GridAttr::AdminPopup) || DbUserName == "SYSDBA")
            ShowPopup(mapToGlobal(QPoint(0, 0)));
        break;
    default:
        break;
    }
}

// Sets a check box field to keyValue, or flips it when the call comes from the mouse. Outside an
// edit it opens one and finishes it itself; inside an open edit it just changes the value and
// leaves the ending to that edit. Returns false when there is no field or row, or the edit could
// not be opened.
bool TeDBGrid::toggleCheckBox(bool fromKey, int keyValue)
{
    TeColumn *c = Column(SelectedIndex());
    if (!c || !c->hasField())
        return false;
    bool opened = false;
    if (!(State & stIsEdit)) {
        if (m_ds->isEof())
            return false;
        // Raised just around BegEdit, so it marks this one opening as a check box edit and is
        // lowered again whatever the result.
        s_checkBoxEdit = true;
        const bool ok = BegEdit(emEditCurr);
        s_checkBoxEdit = false;
        if (!ok)
            return false;
        opened = true;
    }
    const int f = c->FieldIndex();
    int v;
    if (fromKey) {
        v = keyValue;
    } else {
        // Empty, zero or non-numeric text becomes 1, and any other number becomes 0: "" gives 1,
        // "1" gives 0, "5" gives 0.
        const QString t = m_ds->currentValue(f).toString();
        v = !t.isEmpty() && t.toInt() != 0 ? 0 : 1;
    }
    m_ds->setValue(f, v);
    if (opened) {
        // The handler's answer decides whether the edit is ended as changed or as unchanged.
        // Without a handler the change is accepted.
        const bool modify = OnTestVal ? OnTestVal(this, c->FieldName, m_ds->currentValue(f)) : true;
        // A toggle has no editor to finish it later: when the row cannot be stored (the error is
        // shown), the toggle is taken back instead of leaving the grid in an edit nothing can end.
        if (!EndEdit(this, modify) && (State & stIsEdit))
            EndEdit(this, false);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TeDBGrid::TitlePress(int logical, const QPoint &, int, Qt::KeyboardModifiers mods)
{
    if (!m_ds || !m_ds->isActive() || !m_loaded)
        return;
    const int gridCol = logical + IndicatorOffset();
    // With an offset of 1 and FixClmCount 3, a press on title 0 or 1 releases the frozen columns
    // and a press on title 2 or later freezes them. With FixClmCount 0 nothing is ever frozen
    // here.
    SetFixedCols(gridCol < FixClmCount || FixClmCount == 0 ? IndicatorOffset() : FixClmCount);
    SetSelectedIndex(logical);
    // Shift gives the column a width of 50 and skips sorting; Alt, below, only selects the column.
    if (mods & Qt::ShiftModifier) {
        Column(logical)->Width = 50;
        setColumnWidth(logical, 50);
        return;
    }
    if (mods & Qt::AltModifier)
        return;
    try {
        // Ctrl adds the column to the present sort order; a plain press sorts by this column
        // alone.
        SortGrid(logical, (mods & Qt::ControlModifier) ? 1 : 0);
    } catch (const EFIBError &err) {
        showDbError(err);
    }
}

void TeDBGrid::mousePressEvent(QMouseEvent *e)
{
    if (!m_ds || !m_ds->isActive() || !m_loaded) {
        QTableView::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    if ((State & stIsEdit) && FEditColumn && FEditColumn->eEditor->isVisible()) {
        // A press outside the open editor just ends the edit. It is not passed to the view, so the
        // cursor stays where it was even when the value is refused.
        if (!FEditColumn->eEditor->geometry().contains(pos) && !m_ds->isEof()) {
            leaveInPlaceEditor();
            return;
        }
    }
    // The position before the press is kept because the base handler moves the current cell, and
    // the tests below compare old with new.
    const int oldCol = SelectedIndex();
    const int oldRow = CurrentRow();
    const int oldGridCol = Col();
    QTableView::mousePressEvent(e);
    const int newGridCol = Col();
    // Crossing from the frozen columns into the scrolling ones freezes the leading columns, and
    // crossing the other way releases them, as the arrow keys do.
    if (oldGridCol < FixClmCount && newGridCol >= FixClmCount)
        SetFixedCols(FixClmCount);
    else if (oldGridCol >= FixClmCount && newGridCol < FixClmCount)
        SetFixedCols(IndicatorOffset());

    cellPressed(indexAt(pos), e->button(), e->modifiers(), viewport()->mapToGlobal(pos), oldCol, oldRow);
}

// What a press on a data cell does after the current cell has moved there: the popup menu, check
// box toggles, marks and the click event.
void TeDBGrid::cellPressed(const QModelIndex &cell, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                           const QPoint &globalPos, int oldCol, int)
{
    if (button == Qt::RightButton) {
        // No menu while a row is being edited. With AdminPopup set, the menu opens for SYSDBA
        // alone.
        if (!(State & stIsEdit) && (!(GridAttr & GridAttr::AdminPopup) || DbUserName == "SYSDBA"))
            ShowPopup(globalPos);
        return;
    }
    if (button != Qt::LeftButton || !cell.isValid())
        return;
    const bool ctrl = mods & Qt::ControlModifier;
    // Ctrl with a click works on check boxes in any grid; a plain click toggles them only where
    // ClickToggles is set. On other columns Ctrl with a click marks the row.
    if (ctrl || (GridAttr & GridAttr::ClickToggles)) {
        TeColumn *c = Column(SelectedIndex());
        if (c && (c->EditAttr & EditAttr::CheckBox) && c->hasField() &&
            !m_ds->fieldReadOnly(c->FieldIndex())) {
            // A toggle that was not carried out ends the press here, and neither click handler is
            // told of it.
            if (!toggleCheckBox(false, 0))
                return;
        } else if (ctrl && !(State & stIsEdit)) {
            MarkRec(false);
        }
    }
    // A press that stays in the same column is a click, whichever row it went to.
    if (oldCol == SelectedIndex() && OnClick)
        OnClick(this);
    if (OnCellClick && !ctrl)
        OnCellClick(this);
}

void TeDBGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (!m_ds || !m_ds->isActive() || !m_loaded || e->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(e);
        return;
    }
    const QModelIndex cell = indexAt(e->position().toPoint());
    if (!cell.isValid())
        return;
    TeColumn *c = Column(cell.column());
    if (State & stIsChoice) {
        // Posting the Return key sends the choice through handleKey, so a double click closes the
        // dialog exactly as Enter does. The Space key posted below likewise opens the cell edit.
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    } else if (c && (c->EditAttr & EditAttr::CheckBox)) {
        if (c->hasField() && !m_ds->fieldReadOnly(c->FieldIndex()))
            toggleCheckBox(false, 0);
    } else {
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
    }
}

// A press elsewhere ends the in-place edit. A changed text is tested and stored first, as Enter
// does, so that what was typed is not dropped while the row is posted as changed; a value the test
// refuses keeps the edit open.
bool TeDBGrid::leaveInPlaceEditor()
{
    // Callers must have checked FEditColumn. Returns false when the value was refused and the
    // editor kept, otherwise what EndEdit returns. A hidden or read-only editor counts as
    // unmodified.
    TeEdit *ed = FEditColumn->eEditor;
    const bool modified = ed->isVisible() && ed->isModified() && !ed->isReadOnly();
    if (modified && !ed->TestVal(ed->text())) {
        ed->setFocus();
        return false;
    }
    return EndEdit(this, modified);
}

void TeDBGrid::mouseReleaseEvent(QMouseEvent *e)
{
    QTableView::mouseReleaseEvent(e);
}

void TeDBGrid::mouseMoveEvent(QMouseEvent *e)
{
    // The hint belongs to the current cell: it goes when the mouse is over another one.
    if (QToolTip::isVisible() && indexAt(e->position().toPoint()) != currentIndex())
        QToolTip::hideText();
    QTableView::mouseMoveEvent(e);
}

void TeDBGrid::wheelEvent(QWheelEvent *e)
{
    if (!m_ds || !m_ds->isActive()) {
        QTableView::wheelEvent(e);
        return;
    }
    // The wheel does nothing during an edit, since moving the cursor would leave the edited row.
    if (State & stIsEdit)
        return;
    if (e->modifiers() != Qt::NoModifier || e->buttons() != Qt::NoButton) {
        QTableView::wheelEvent(e);
        return;
    }
    // The wheel moves the current row, not just the view. One notch is 120 units and a positive
    // delta goes up: 240 at row 10 gives 2 steps and row 8. A delta below 60 rounds to zero.
    const int steps = qRound(e->angleDelta().y() / 120.0);
    if (steps != 0 && m_ds->rowCount() > 0)
        m_ds->setCurrentRow(std::clamp(m_ds->currentRow() - steps, 0, m_ds->rowCount() - 1));
    e->accept();
}

void TeDBGrid::focusInEvent(QFocusEvent *e)
{
    // Fonts and RowHeight may have been set since the last focus, so the heights are worked out
    // again here.
    applyRowHeights();
    QTableView::focusInEvent(e);
    if (Settings::ClmSetup == 0 && DbUserName == "SYSDBA")
        if (QAction *a = popupItem(13))
            a->setVisible(true);
}

// Replaces the standard tooltips. A hint appears only over the current cell and not during an
// edit; over other cells any hint on screen is hidden.
bool TeDBGrid::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && m_ds && m_ds->isActive()) {
        auto *he = static_cast<QHelpEvent *>(e);
        const QModelIndex idx = indexAt(he->pos());
        TeColumn *c = Column(idx.column());
        if (idx.isValid() && idx == currentIndex() && c) {
            const QString hint = (State & stIsEdit) ? QString() : CellHint(idx.row(), c);
            if (!hint.isEmpty()) {
                const QRect r = visualRect(idx);
                // Passing the cell's rectangle makes Qt drop the hint once the mouse leaves that
                // cell.
                QToolTip::showText(viewport()->mapToGlobal(r.topLeft() - QPoint(1, 1)), hint, viewport(), r);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QTableView::viewportEvent(e);
}

// Serves three kinds of watched object: the viewport of the frozen columns, the editors in the
// record card's panel, and the corner button. Returning true keeps the event from the object
// itself.
bool TeDBGrid::eventFilter(QObject *o, QEvent *e)
{
    // Presses on the frozen columns act as on the grid's own cells.
    if (m_frozen && o == m_frozen->viewport() && m_ds && m_ds->isActive() && m_loaded &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        auto *me = static_cast<QMouseEvent *>(e);
        const QModelIndex idx = m_frozen->indexAt(me->position().toPoint());
        if ((State & stIsEdit) && FEditColumn && !m_ds->isEof()) {
            leaveInPlaceEditor();
            return true;
        }
        const int oldCol = SelectedIndex(), oldRow = CurrentRow();
        if (idx.isValid())
            setCurrentIndex(idx);
        // The frozen view accepts no focus, so the grid takes it; otherwise the next keys would go
        // elsewhere.
        setFocus(Qt::MouseFocusReason);
        if (e->type() == QEvent::MouseButtonDblClick) {
            TeColumn *c = Column(idx.column());
            if (State & stIsChoice)
                QCoreApplication::postEvent(this,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            else if (c && (c->EditAttr & EditAttr::CheckBox))
                toggleCheckBox(false, 0);
            else if (idx.isValid())
                QCoreApplication::postEvent(this,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
        } else {
            cellPressed(idx, me->button(), me->modifiers(),
                        m_frozen->viewport()->mapToGlobal(me->position().toPoint()), oldCol, oldRow);
        }
        return true;
    }
    if (e->type() == QEvent::KeyPress && m_card && o->parent() == m_card->panel1) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
            // Enter and Escape in a card editor go to the grid's card handler rather than to the
            // editor. Other keys stay with the editor.
            cardKeyDown(static_cast<QWidget *>(o), k);
            return true;
        }
    }
    // The corner of the titles shows "F" while a default filter is applied.
    if (e->type() == QEvent::Paint && qobject_cast<QAbstractButton *>(o) && o->parent() == this) {
        auto *w = static_cast<QWidget *>(o);
        QPainter p(w);
        p.fillRect(w->rect(), FixedColor);
        if (Filtered) {
            QFont f = TitleFont;
            f.setPointSize(7);
            f.setBold(true);
            p.setFont(f);
            p.setPen(palette().color(QPalette::WindowText));
            DrawCellText(&p, w->rect(), 2, 2, "F", Qt::AlignHCenter);
        }
        return true;
    }
    return QTableView::eventFilter(o, e);
}

void TeDBGrid::ScrollPgDown()
{
    if (!m_ds || m_ds->isEof())
        return;
    // The page is counted in rows of the default height: a viewport of 400 pixels with rows of 21
    // makes 19. The max calls prevent a division by zero and a step of zero rows.
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
    m_ds->setCurrentRow(std::min(m_ds->rowCount() - 1, m_ds->currentRow() + page));
}

void TeDBGrid::ScrollPgUp()
{
    if (!m_ds || m_ds->isEof())
        return;
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
    m_ds->setCurrentRow(std::max(0, m_ds->currentRow() - std::max(1, page - 1)));
}

// Copies the look, the columns, the key field and the listed handlers from another grid. The
// dataset, the marks and the sort list are left as they are. Width is copied but height is not.
void TeDBGrid::Assign(const TeDBGrid &src)
{
    verticalHeader()->setDefaultSectionSize(src.verticalHeader()->defaultSectionSize());
    Id = src.Id;
    ShowIndicator = src.ShowIndicator;
    ShowTitles = src.ShowTitles;
    resize(src.width(), height());
    GridAttr = src.GridAttr;
    ReadOnly = src.ReadOnly;
    TitleFont = src.TitleFont;
    // The columns are cleared inside the model's reset so that the view does not ask for columns
    // that are already gone.
    m_model->resetAround([this] { m_columns.clear(); });
    for (int i = 0; i < src.ColumnCount(); ++i)
        AddColumn(QString())->Assign(*src.Column(i));
    GridColor = src.GridColor;
    RowHeight = src.RowHeight;
    setFont(src.font());
    FixClmCount = src.FixClmCount;
    SetFixedCols(src.m_fixedCols);
    PrimaryKeyFields = src.PrimaryKeyFields;
    OnBegEdit = src.OnBegEdit;
    OnClmDisplay = src.OnClmDisplay;
    OnTestVal = src.OnTestVal;
    OnEndEdit = src.OnEndEdit;
    OnLoaded = src.OnLoaded;
    // Comes last, when the copied columns and display flags are in place for the header to read.
    ApplyColumns();
}

// Fills the report menu from two sources: report files in the current directory whose names start
// with the grid's name and Id, and entries in the settings file. Both counters are reset before
// their part runs, so an early return leaves them correct.
void TeDBGrid::BuildReportsMenu()
{
    m_reports->clear();
    m_reportsCount = 0;
    const QString name = objectName();
    const QStringList files =
        QDir::current().entryList({name + QString::number(Id).trimmed() + "*.frf"}, QDir::Files);
    for (const QString &file : files) {
        QString caption = SystemText(131, "Безымянный");
        // The caption is the text in parentheses: "Grid17(Sales).frf" shows "Sales". Without a
        // closing parenthesis the rest of the name is taken, and without an opening one the
        // default caption stays.
        const int open = int(file.indexOf('('));
        if (open >= 0) {
            const int close = int(file.indexOf(')'));
            caption = file.mid(open + 1, close > open ? close - open - 1 : -1);
        }
        auto *a = m_reports->addAction(caption);
        a->setObjectName("itr_" + name + QString::number(m_reports->actions().size() - 1));
        a->setData(file);
        connect(a, &QAction::triggered, this, [this, a] {
            if (OnReportItemClick)
                OnReportItemClick(a);
            else
                ReportItemClick(a);
        });
        ++m_reportsCount;
    }
    m_extReportsCount = 0;
    if (iniFileName.isEmpty() || iniFileName == "-")
        return;
    // A "_cfg.txt" file beside the settings file takes precedence when it exists.
    const QString source = QFile::exists(iniFileName + "_cfg.txt") ? iniFileName + "_cfg.txt" : iniFileName;
    TIniFile ini(source);
    const QStringList keys = ini.readSection(SectionName());
    for (int k = 0; k < keys.size(); ++k) {
        if (!keys[k].contains("RepItem"))
            continue;
        auto *a = m_reports->addAction(ini.readString(SectionName(), keys[k], QString()));
        a->setObjectName("ext_it" + name + "_" + QString::number(k));
        // These entries have no built-in action: without an OnReportItemClick handler choosing one
        // does nothing, unlike the file reports above.
        connect(a, &QAction::triggered, this, [this, a] {
            if (OnReportItemClick)
                OnReportItemClick(a);
        });
        ++m_extReportsCount;
    }
}

QString TeDBGrid::RefSetFilter(TeEdit *editor) const
{
    if (!OnLookupFiltered || !editor)
        return QString();
    return OnLookupFiltered(const_cast<TeDBGrid *>(this), m_ds, editor->EditField);
}

// ---------------------------------------------------------------------------------------------
// Marks and keys

int TeDBGrid::PrimaryKeyField() const
{
    if (!m_ds)
        return -1;
    // A configured key field is used on its own; KOD and then ID are tried only when none is
    // configured.
    if (!PrimaryKeyFields.isEmpty())
        return m_ds->fieldIndex(PrimaryKeyFields);
    const int kod = m_ds->fieldIndex("KOD");
    return kod >= 0 ? kod : m_ds->fieldIndex("ID");
}

// The row's identity: the full text of its key field, compared exactly everywhere (marks, undo,
// locating), so that keys differing only in case or beyond any length never stand for each other.
QString TeDBGrid::PrimaryKeyOf(int row) const
{
    const int f = PrimaryKeyField();
    // "0" stands for a missing key field as well as for a missing row.
    if (f < 0 || row < 0)
        return "0";
    return m_ds->value(row, f).toString();
}

// Asked per row, so the lookup uses the set instead of searching the list. The empty test comes
// first to avoid reading the key when nothing is marked.
bool TeDBGrid::IsMarked(int row) const
{
    return !m_markSet.isEmpty() && m_markSet.contains(PrimaryKeyOf(row));
}

// m_marks keeps the order of marking for walking and deleting, m_markSet serves quick lookup. The
// two must be changed together.
void TeDBGrid::ClearMarks()
{
    m_marks.clear();
    m_markSet.clear();
}

// Moves the dataset to the row with this key and tells whether it was found. An empty key means
// the first row and counts as found. stIsSearch is set just for the duration of the move.
bool TeDBGrid::GoToPrimaryKey(const QString &key)
{
    if (!m_ds || !m_ds->isActive())
        return false;
    State |= stIsSearch;
    bool found = true;
    if (key.isEmpty())
        m_ds->setCurrentRow(0);
    else
        found = m_ds->locateExact(PrimaryKeyField(), key);
    State &= ~stIsSearch;
    return found;
}

void TeDBGrid::RefreshData()
{
    if (!m_ds)
        return;
    // The key must be read before closing, as there is no current row afterwards. If the row is
    // gone after the reload, the failed search is not reported.
    const QString key = GetPrimaryKey();
    m_ds->close();
    m_ds->open();
    GoToPrimaryKey(key);
}

// Toggles the mark of the current row. With needToMove the result is false when there was no next
// row to step to. When marking is not allowed at all, needToMove is returned unchanged.
bool TeDBGrid::MarkRec(bool needToMove)
{
    bool result = needToMove;
    if (!m_ds || m_ds->isEof() || (GridAttr & GridAttr::NoMarks) || (State & stIsEdit))
        return result;
    const QString key = GetPrimaryKey();
    const int i = m_marks.indexOf(key);
    if (i < 0) {
        m_marks.append(key);
        m_markSet.insert(key);
        m_curMark = int(m_marks.size()) - 1;
    } else {
        m_marks.removeAt(i);
        m_markSet.remove(key);
        // The position moves to the mark before the removed one. With marks A, B, C, removing B
        // gives 0, which is A; removing A gives -1.
        m_curMark = i - 1;
    }
    if (needToMove) {
        const int r = m_ds->currentRow();
        if (r + 1 >= m_ds->rowCount())
            result = false;
        else
            m_ds->setCurrentRow(r + 1);
    }
    viewport()->update();
    return result;
}

void TeDBGrid::MarkAll()
{
    if (!m_ds || m_ds->isEof() || (GridAttr & GridAttr::NoMarks) || (State & stIsEdit))
        return;
    // Every row in turn, as a mark toggle on each would do, without walking the cursor through them.
    m_ds->setCurrentRow(0);
    // A mark set before the call is removed by it, because each row is toggled. The list and the
    // set are changed side by side, as in MarkRec.
    for (int r = 0; r < m_ds->rowCount(); ++r) {
        const QString key = PrimaryKeyOf(r);
        const int i = int(m_marks.indexOf(key));
        if (i < 0) {
            m_marks.append(key);
            m_markSet.insert(key);
            m_curMark = int(m_marks.size()) - 1;
        } else {
            m_marks.removeAt(i);
            m_markSet.remove(key);
            m_curMark = i - 1;
        }
    }
    m_ds->setCurrentRow(0);
    viewport()->update();
}

void TeDBGrid::showDbError(const EFIBError &e)
{
    ShowDbError(e, QMessageBox::Cancel);
}

// The current row's values in field order, kept for the undo entry. Needs a bound dataset.
std::vector<QVariant> TeDBGrid::rowValues() const
{
    std::vector<QVariant> v;
    for (int f = 0; f < m_ds->fieldCount(); ++f)
        v.push_back(m_ds->currentValue(f));
    return v;
}

// Deletes the current row, or the marked rows when there are any and marks are allowed, after one
// question. Automatic commit is off during the run and work is committed in batches. A row that
// fails is reported and skipped, and the remaining ones are still tried.
void TeDBGrid::DeleteRec()
{
    if (!m_ds || ReadOnly || (State & stIsEdit) || (GridAttr & GridAttr::NoDelete) || m_ds->isEof())
        return;
    const bool single = (GridAttr & GridAttr::NoMarks) || m_marks.isEmpty();
    const QString question = single ? SystemText(19, "Вы хотите удалить текущую запись?")
                                    : SystemText(18, "Вы хотите удалить ОТМЕЧЕННЫЕ записи?");
    if (MessageBoxes().show(MsgKind::Question, question, QString(), QMessageBox::Ok | QMessageBox::Cancel,
                            QMessageBox::Ok) != QMessageBox::Ok)
        return;
    m_ds->setAutoCommit(false);
    const int commitAfter = std::max(1, Settings::CommitAfter);
    int counter = 0;
    // Position of the next mark to handle. A handled mark is removed, so p stays; a failed one
    // stays, so p advances. With marks A, B, C and B failing, A goes at 0, B fails at 0, C goes at
    // 1, and B remains marked.
    int p = 0;
    // Fixed before the loop because m_marks shrinks while it runs.
    const int passes = single ? 1 : int(m_marks.size());
    // Must run however the loop ends, as it turns automatic commit back on and commits the last
    // unfinished batch.
    auto finish = [&] {
        m_curMark = p - 1;
        m_ds->setAutoCommit(true);
        m_ds->commitRetaining();
    };
    try {
        for (int pass = 0; pass < passes; ++pass) {
            // Reading the row again and finding a marked row belong to the row's deletion: a row
            // another workstation removed, or a lost connection, fails this row like a refused
            // delete does (shown, the mark stays) instead of escaping from the key handler.
            try {
                bool found;
                if (single) {
                    if (m_ds->hasRefreshStatement())
                        m_ds->refreshRow();
                    found = true;
                } else {
                    found = p < m_marks.size() && GoToPrimaryKey(m_marks[p]);
                }
                if (found) {
                    const bool allowed = OnBeforeDelete ? OnBeforeDelete(this) : true;
                    if (allowed) {
                        // The undo entry is recorded only once the row is really gone.
                        const std::vector<QVariant> values = rowValues();
                        const QString key = GetPrimaryKey();
                        m_ds->deleteCurrent();
                        if (Settings::UndoSize > 0)
                            pushUndo({'D', key, values});
                        // With CommitAfter at 100, deleting 250 rows commits after 100 and after
                        // 200, and finish commits the last 50.
                        if (++counter >= commitAfter) {
                            counter = 0;
                            m_ds->commitRetaining();
                        }
                    }
                }
            } catch (const EFIBError &e) {
                showDbError(e);
                ++p;
                continue;
            } catch (const std::exception &e) {
                ShowError(QString::fromUtf8(e.what()));
                ++p;
                continue;
            }
            if (!single) {
                const QString key = m_marks.value(p);
                m_marks.removeAt(p);
                // The key leaves the set only when no further entry in the list still holds it.
                if (!m_marks.contains(key))
                    m_markSet.remove(key);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    viewport()->update();
}

bool TeDBGrid::event(QEvent *e)
{
    if (e->type() == QEvent::Gesture) {
        // Swipes: left and right go to the last and first column, up and down page through rows.
        auto *ge = static_cast<QGestureEvent *>(e);
        if (auto *sw = static_cast<QSwipeGesture *>(ge->gesture(Qt::SwipeGesture));
            sw && sw->state() == Qt::GestureFinished) {
            // Horizontal swipes are posted as End and Home keys, so they follow the same path as
            // the keyboard, including the handling of frozen columns.
            if (sw->horizontalDirection() == QSwipeGesture::Left)
                QCoreApplication::postEvent(this,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
            else if (sw->horizontalDirection() == QSwipeGesture::Right)
                QCoreApplication::postEvent(this,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier));
            else if (sw->verticalDirection() == QSwipeGesture::Up)
                ScrollPgDown();
            else if (sw->verticalDirection() == QSwipeGesture::Down)
                ScrollPgUp();
            ge->accept(sw);
            return true;
        }
    }
    // Marks do not survive the closing of the window, except in a grid opened for choosing.
    // FormHide applies the same rule.
    if (e->type() == WM_FORM_CLOSING && !(State & stIsChoice))
        ClearMarks();
    return QTableView::event(e);
}

void TeDBGrid::FormHide()
{
    if (!(State & stIsChoice))
        ClearMarks();
}

// ---------------------------------------------------------------------------------------------
// Sorting and filters

void TeDBGrid::SetupSortList()
{
    // Rebuilds the sort list from the dataset's order clause, so that the titles match an order
    // that was not set by SortGrid. Parts that name no column of the grid are left out.
    m_sortList.clear();
    if (!m_ds)
        return;
    QStringList parts;
    const int count = StrSplitToArray(m_ds->orderClause(), ',', parts, 2);
    for (int i = 0; i < count; ++i) {
        const QString part = parts[i];
        QString name, rest;
        StrSplitFirstIdentifier(part, name, rest);
        if (name.isEmpty())
            continue;
        // A number in the clause is a field position counted from 1: "2 desc" becomes the name of
        // field 1, counted from 0, in descending order. A number out of range stays as it is and
        // is looked up as a name.
        if (!name.isEmpty() && name[0].isDigit()) {
            bool ok = false;
            const int num = name.toInt(&ok);
            if (ok && num >= 1 && num <= m_ds->fieldCount())
                name = m_ds->fieldName(num - 1);
        }
        if (TeColumn *c = FindColumn(name))
            m_sortList.push_back({IndexOf(c), rest.contains("desc")});
    }
    horizontalHeader()->viewport()->update();
}

// Sorts by rewriting the order clause and opening the dataset again. A negative column removes the
// sorting, state 1 adds a column to the present order, and state 0 sorts by one column, reversing
// it when it is already the sole one. The cursor ends on the first row.
void TeDBGrid::SortGrid(int clmNo, int state)
{
    if (!m_ds || Settings::CanSortTable != "Yes" || (GridAttr & GridAttr::NoSort))
        return;
    if (clmNo < 0) {
        m_sortList.clear();
        m_ds->close();
        m_ds->setOrderClause(QString());
    } else {
        TeColumn *col = Column(clmNo);
        if (!col || !col->hasField())
            return;
        if ((col->EditAttr & EditAttr::NoSortByOrigin) && !m_ds->fieldOrigin(col->FieldIndex()).isEmpty())
            return;
        // A field without an origin is sorted by its position counted from 1, so field 4 becomes
        // "5"; others are sorted by name.
        auto sortName = [this](TeColumn *c) {
            const int f = c->FieldIndex();
            return m_ds->fieldOrigin(f).isEmpty() ? QString::number(f + 1) : m_ds->fieldName(f);
        };
        QString clause;
        // The clause is rebuilt from the whole list, flipping the pressed column. Sorted by PRICE,
        // Ctrl on NAME gives " PRICE, NAME"; Ctrl on PRICE after that gives " PRICE desc, NAME".
        if ((m_sortList.size() == 1 && m_sortList[0].column == clmNo) || state == 1) {
            bool present = false;
            for (SortEntry &e : m_sortList) {
                TeColumn *c = Column(e.column);
                if (!c)
                    continue;
                if (e.column == clmNo) {
                    e.desc = !e.desc;
                    present = true;
                }
                if (!clause.isEmpty())
                    clause += ",";
                clause += " " + sortName(c) + (e.desc ? " desc" : "");
            }
            if (state == 1 && !present) {
                if (!clause.isEmpty())
                    clause += ",";
                clause += " " + sortName(col);
                m_sortList.push_back({clmNo, false});
            }
        } else {
            m_sortList.clear();
            clause = sortName(col);
            m_sortList.push_back({clmNo, false});
        }
        // The state is saved while the dataset is still open, the clause changes while it is
        // closed, and the state is loaded before it opens again.
        m_ds->saveState();
        m_ds->close();
        m_ds->setOrderClause(clause);
        m_ds->loadState();
    }
    m_ds->open();
    m_ds->setCurrentRow(0);
    horizontalHeader()->viewport()->update();
}

void TeDBGrid::SetFilter()
{
    if (FilterDialogHook)
        FilterDialogHook(this);
    else if (m_ds && m_ds->isActive())
        TGrFilterFrm::Execute(this);
}

// Drops the user's filter and reads the data again. Mode 0 also puts SavedFilter back as the main
// condition; other modes leave that condition alone.
void TeDBGrid::ClrFilter(int clrMode)
{
    if (!m_ds)
        return;
    State &= ~stIsFiltered;
    m_ds->saveState();
    m_ds->close();
    if (clrMode == 0)
        m_ds->setMainWhere(SavedFilter);
    AddFilter.clear();
    m_ds->loadState();
    m_ds->open();
    m_ds->setCurrentRow(0);
}

// ---------------------------------------------------------------------------------------------
// Frozen leading columns: an overlay view over the same model shows them at the left edge while
// the grid scrolls the rest.

void TeDBGrid::SetFixedCols(int n)
{
    // n is counted in grid columns, indicator included, and cannot go below the indicator. With an
    // offset of 1, n = 3 freezes two data columns.
    m_fixedCols = std::max(n, IndicatorOffset());
    // The overlay is created when first needed and afterwards merely shown or hidden, so a grid
    // without frozen columns does not pay for a second view.
    if (m_fixedCols > IndicatorOffset() && !m_frozen) {
        m_frozen = new QTableView(this);
        m_frozen->setObjectName("FrozenColumns");
        m_frozen->setHorizontalHeader(makeTitleHeader());
        m_frozen->setModel(m_model);
        m_frozen->setItemDelegate(itemDelegate());
        // Sharing the selection model gives both views one current cell. It must follow setModel,
        // which gives the view a selection model of its own.
        m_frozen->setSelectionModel(selectionModel());
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->verticalHeader()->hide();
        m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_frozen->horizontalHeader()->setMinimumSectionSize(0);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollMode(verticalScrollMode());
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setStyleSheet("QTableView { border: none; border-right: 2px solid #8c8c8c; }");
        m_frozen->viewport()->installEventFilter(this);
        // The two scroll bars drive each other. This does not loop, because setting a bar to the
        // value it already has emits no signal.
        connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
                &QAbstractSlider::setValue);
        applyRowHeights();
    }
    if (m_frozen) {
        updateFrozenView();
        m_frozen->setVisible(m_fixedCols > IndicatorOffset());
    }
}

// Shows the first k columns in the overlay with the grid's own widths and hides the rest. Must be
// called again whenever a width or visibility changes.
void TeDBGrid::updateFrozenView()
{
    if (!m_frozen)
        return;
    const int k = m_fixedCols - IndicatorOffset();
    for (int i = 0; i < ColumnCount(); ++i) {
        const bool show = i < k && !isColumnHidden(i);
        m_frozen->setColumnHidden(i, !show);
        if (show)
            m_frozen->setColumnWidth(i, columnWidth(i));
    }
    m_frozen->horizontalHeader()->setVisible(ShowTitles);
    placeFrozenView();
}

void TeDBGrid::placeFrozenView()
{
    if (!m_frozen)
        return;
    const int k = m_fixedCols - IndicatorOffset();
    int w = 0;
    for (int i = 0; i < k && i < ColumnCount(); ++i)
        if (!isColumnHidden(i))
            w += columnWidth(i);
    // Starts right of the row indicator, inside the frame, and covers titles and rows together.
    // The 2 extra pixels hold the border on the right set by the style sheet.
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), w + 2,
                          viewport()->height() + horizontalHeader()->height());
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TeDBGrid::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    placeFrozenView();
}

void TeDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (m_frozen && dy)
        m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

// Keeps the target cell from ending up beneath the frozen columns, which cover the left part of
// the viewport without the base view knowing it.
void TeDBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int k = m_fixedCols - IndicatorOffset();
    if (m_frozen && m_frozen->isVisible() && index.column() < k) {
        // The cell is shown by the frozen view: scroll rows only.
        QTableView::scrollTo(m_model->index(index.row(), std::min(k, ColumnCount() - 1)), hint);
        return;
    }
    QTableView::scrollTo(index, hint);
    if (m_frozen && m_frozen->isVisible()) {
        // If the cell begins at 30 and the overlay is 120 wide, the scroll value drops by 90 and
        // the cell then begins at 120. This relies on the scrolling by pixel set in the
        // constructor.
        const QRect r = visualRect(index);
        const int frozenW = m_frozen->width();
        if (r.left() < frozenW)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + r.left() - frozenW);
    }
}
