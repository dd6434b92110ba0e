/*
 * Lets a user arrange the tables of a hall on its picture, and manages the halls themselves.
 * TMapPlan turns mouse and drop events into signals, and the form answers them by changing the
 * TSizeRect children of the plan, which are the only record of unsaved positions. Marks are kept
 * apart, as table ids in m_marked in marking order, and drawTables clears them when it rebuilds
 * the frames. Moves and alignments set m_changed and wait for saveMap, while drops, names,
 * pictures and price types are stored at once. Steps that would lose unsaved places ask through
 * askSaveChanges first where they need the user's consent.
 */
#include "dictionaries/TablesMapDesignFrm.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "dictionaries/GroupAttr.h"
#include "dictionaries/SizeRect.h"
#include "uikit/eEdit.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

// The list that starts the drag and the plan that receives it both use this key, so a drag of
// another kind is not taken for a table.
const char *const TMapPlan::TableMime = "application/x-tavernalink-table-id";

TMapPlan::TMapPlan(QWidget *parent) : QWidget(parent)
{
    // Qt delivers drag and drop events only to widgets that accept drops. The filled background
    // covers what a small or absent picture leaves bare.
    setAcceptDrops(true);
    setAutoFillBackground(true);
}

void TMapPlan::setPicture(const QImage &picture)
{
    // Only the image is replaced; the widget keeps its size until showHall resizes it.
    m_picture = picture;
    update();
}

void TMapPlan::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The picture is drawn unscaled from the corner, so widget coordinates, drop points and stored
    // frame positions share the same pixels.
    if (!m_picture.isNull())
        p.drawImage(0, 0, m_picture);
    if (m_banding) {
        // drawn over the plan and dropped on release, in place of an XOR rectangle
        p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band());
    }
}

void TMapPlan::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_banding = true;
    // Both corners start at the press point, so no end point from an earlier band is drawn before
    // the mouse moves.
    m_bandStart = m_bandEnd = e->position().toPoint();
    update();
}

void TMapPlan::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_banding)
        return;
    m_bandEnd = e->position().toPoint();
    update();
}

void TMapPlan::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_banding || e->button() != Qt::LeftButton)
        return;
    m_bandEnd = e->position().toPoint();
    const QRect r = band();
    m_banding = false;
    update();
    // A band must be at least 11 pixels both ways. Anything smaller counts as a click on the plan
    // and leaves the marks as they were.
    if (r.width() > 10 && r.height() > 10)
        emit bandSelected(r);
}

void TMapPlan::dragEnterEvent(QDragEnterEvent *e)
{
    // A drag that is not accepted on entry gets no drop, so other content is turned away here
    // already.
    if (e->mimeData()->hasFormat(TableMime))
        e->acceptProposedAction();
}

void TMapPlan::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData()->hasFormat(TableMime))
        e->acceptProposedAction();
}

void TMapPlan::dropEvent(QDropEvent *e)
{
    bool ok = false;
    const int id = QString::fromLatin1(e->mimeData()->data(TableMime)).toInt(&ok);
    // The payload is the id as decimal text. A list line not yet stored carries id 0 and is
    // refused here, so a table needs its row in the database before it can be placed.
    if (!ok || id <= 0)
        return;
    e->acceptProposedAction();
    emit tableDropped(id, e->position().toPoint());
}

namespace
{
// The unplaced tables list: a row dragged out carries the table's id.
class TUnplacedList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // Replaces the list's own item format, so the drag offers nothing but the table id.
    QStringList mimeTypes() const override { return {TMapPlan::TableMime}; }
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        // Without data Qt starts no drag. Otherwise the caller takes ownership of the new object,
        // and only the first item travels.
        if (items.isEmpty())
            return nullptr;
        auto *m = new QMimeData;
        m->setData(TMapPlan::TableMime, QByteArray::number(items.first()->data(Qt::UserRole).toInt()));
        return m;
    }
};

// The name editor of a table in the list: a framed field of a full line's height that says what to type, so a
// new, still empty line is an editor one can see and touch.
class TTableNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The editor and the row share this minimum, so the field fits its line. A font 16 pixels high
    // gives 30 and is raised to 32; one of 20 gives 34.
    static int lineHeight(const QWidget *w) { return w ? std::max(32, w->fontMetrics().height() + 14) : 32; }

    // Only the look is set here. The inherited delegate copies the text in and out through the
    // line edit's text property, and the view disposes of the editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *ed = new QLineEdit(parent);
        ed->setObjectName("edTableName");
        ed->setFrame(true);
        ed->setPlaceholderText("Название стола");
        return ed;
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override
    {
        QRect r = option.rect;
        // The row may be lower than the field needs, in which case the editor reaches over the
        // line below.
        r.setHeight(std::max(r.height(), lineHeight(editor)));
        editor->setGeometry(r);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), lineHeight(option.widget)));
        return s;
    }
};

void paintColorButton(QPushButton *b, int winColor)
{
    const QColor c = TTableColors::toColor(winColor);
    // The caption colour follows the lightness, which runs from 0 to 255: navy, at about 64, gets
    // white text, and white, at 255, gets black.
    b->setStyleSheet(
        QString("background-color: %1; color: %2")
            .arg(c.name(), c.lightness() < 128 ? QStringLiteral("white") : QStringLiteral("black")));
}
} // namespace

// These three dialogs are held in static function objects, so they can be replaced by assignment
// without touching the form. This one leaves the name untouched on cancel and returns false; a
// confirmed name may still be blank, which callers check themselves.
std::function<bool(const QString &, QString &)> TTablesMapDesignFrm::AskHallName = [](const QString &title,
                                                                                      QString &name) {
    bool ok = false;
    const QString typed = QInputDialog::getText(nullptr, title, title, QLineEdit::Normal, name, &ok);
    if (ok)
        name = typed;
    return ok;
};
// Cancelling returns an empty path, which loadPicture takes as nothing to do.
std::function<QString()> TTablesMapDesignFrm::ChoosePlanFile = [] {
    return QFileDialog::getOpenFileName(nullptr, QString(), QString(), "Bitmap (*.bmp)");
};
// A cancelled dialog returns an invalid colour, so the caller's value is replaced only after a
// real choice.
std::function<bool(QColor &)> TTablesMapDesignFrm::ChooseColor = [](QColor &color) {
    const QColor c = QColorDialog::getColor(color);
    if (!c.isValid())
        return false;
    color = c;
    return true;
};

TTablesMapDesignFrm::TTablesMapDesignFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName("TablesMapDesignFrm");
    setWindowTitle("Залы");
    // the map is kept by one administrator at a time: the other windows wait until the designer closes
    setWindowModality(Qt::ApplicationModal);
    resize(1024, 700);
    auto *root = new QVBoxLayout(this);

    btnHalls = new QWidget(this);
    btnHalls->setObjectName("btnHalls");
    hallsLayout = new QHBoxLayout(btnHalls);
    hallsLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(btnHalls);

    // Fills the member passed by reference and returns it for the layout call. Without a focus
    // policy a click on such a button leaves the keyboard focus where it was, for instance in the
    // tables list.
    auto button = [this](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto *hallBar = new QHBoxLayout;
    root->addLayout(hallBar);
    hallBar->addWidget(button(btNew, "btNew", "Новый зал"));
    hallBar->addWidget(button(btEdit, "btEdit", "Изменить название"));
    hallBar->addWidget(button(btDelete, "btDelete", "Удалить зал"));
    hallBar->addWidget(button(btLoad, "btLoad", "Загрузить картинку зала"));
    hallBar->addWidget(button(btClear, "btClear", "Очистить картинку зала"));
    hallBar->addWidget(new QLabel("Тип цены зала", this));
    // The chosen price type travels in RefDescr.KeyValue: showHall puts the hall's key there and
    // storePriceType reads it back. The visible name is only the lookup's result.
    edTypePrice = new TeEdit(this);
    edTypePrice->setObjectName("edTypePrice");
    edTypePrice->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    edTypePrice->Style = TeEdit::esEllipsis;
    edTypePrice->RefDescr.TableName = "DICT_TYPES_PRICES";
    edTypePrice->RefDescr.KeyFields = "ID";
    edTypePrice->RefDescr.ResultField = "NAME";
    edTypePrice->RefDescr.RefObjId = 13;
    hallBar->addWidget(edTypePrice);
    hallBar->addStretch(1);

    auto *middle = new QHBoxLayout;
    root->addLayout(middle, 1);
    auto *left = new QVBoxLayout;
    middle->addLayout(left);
    left->addWidget(new QLabel("Не расставленные столы", this));
    grDictTables = new TUnplacedList(this);
    grDictTables->setObjectName("grDictTables");
    grDictTables->setDragEnabled(true);
    grDictTables->setDragDropMode(QAbstractItemView::DragOnly);
    grDictTables->setMaximumWidth(200);
    grDictTables->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    grDictTables->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The view does not take ownership of a delegate, so the list is made its parent.
    grDictTables->setItemDelegate(new TTableNameDelegate(grDictTables));
    auto *newTableAction = new QAction("Новый стол", grDictTables);
    newTableAction->setShortcut(QKeySequence(Qt::Key_Insert));
    // The shortcuts work only while the list itself has the focus, so Insert and F2 typed
    // elsewhere in the form do not reach these actions.
    newTableAction->setShortcutContext(Qt::WidgetShortcut);
    connect(newTableAction, &QAction::triggered, this, &TTablesMapDesignFrm::newTable);
    auto *renameTableAction = new QAction("Переименовать", grDictTables);
    renameTableAction->setShortcut(QKeySequence(Qt::Key_F2));
    renameTableAction->setShortcutContext(Qt::WidgetShortcut);
    connect(renameTableAction, &QAction::triggered, this, &TTablesMapDesignFrm::renameTable);
    grDictTables->addActions({newTableAction, renameTableAction});
    // This signal also fires when code changes an item, which is why reopenUnplaced and newTable
    // block the list's signals while they fill it.
    connect(grDictTables, &QListWidget::itemChanged, this, &TTablesMapDesignFrm::tableNameEdited);
    // A new line closed without a name (nothing changed, so no itemChanged) is dropped.
    connect(grDictTables->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // The removal is queued because the view is still finishing with the editor and its item.
        // If a name was typed, storeTableName was queued earlier and has already rebuilt the list.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Going backwards keeps the remaining indexes valid as lines are taken out.
                // takeItem hands the item over, so it has to be deleted here.
                for (int i = grDictTables->count() - 1; i >= 0; --i)
                    if (grDictTables->item(i)->data(Qt::UserRole).toInt() == 0 &&
                        grDictTables->item(i)->text().trimmed().isEmpty())
                        delete grDictTables->takeItem(i);
            },
            Qt::QueuedConnection);
    });
    left->addWidget(grDictTables, 1);

    auto *colorsBox = new QGroupBox("Настройка цвета столов", this);
    auto *colorsLayout = new QVBoxLayout(colorsBox);
    colorsLayout->addWidget(button(edNormalColor, "edNormalColor", "Свободно"));
    colorsLayout->addWidget(button(edReservColor, "edReservColor", "Забронировано"));
    colorsLayout->addWidget(button(edBusyColor, "edBusyColor", "Занято"));
    left->addWidget(colorsBox);

    plMap = new QScrollArea(this);
    plMap->setObjectName("plMap");
    img = new TMapPlan;
    img->setObjectName("img");
    // The scroll area takes ownership of the plan. It does not resize the plan to fit, so the size
    // set by showHall and drawTables holds and larger plans scroll.
    plMap->setWidget(img);
    middle->addWidget(plMap, 1);

    auto *tools = new QVBoxLayout;
    middle->addLayout(tools);
    tools->addWidget(button(btLeftAlign, "btLeftAlign", "Выровнять влево"));
    tools->addWidget(button(btRightAlign, "btRightAlign", "Выровнять вправо"));
    tools->addWidget(button(btTopAlign, "btTopAlign", "Выровнять вверх"));
    tools->addWidget(button(btBottomAlign, "btBottomAlign", "Выровнять вниз"));
    tools->addWidget(button(btSameSizes, "btSameSizes", "Одинаковый размер"));
    tools->addWidget(button(btHSpaceEqAlign, "btHSpaceEqAlign", "Равный интервал\nпо горизонтали"));
    tools->addWidget(button(btVSpaceEqAlign, "btVSpaceEqAlign", "Равный интервал\nпо вертикали"));
    tools->addWidget(button(btClearMark, "btClearMark", "Отменить выделение\nвсех объектов"));
    tools->addWidget(button(btRemove, "btRemove", "Убрать стол из зала"));
    tools->addStretch(1);
    tools->addWidget(button(btSave, "btSave", "Сохранить"));
    tools->addWidget(button(btClose, "btClose", "Закрыть"));

    connect(btNew, &QPushButton::clicked, this, &TTablesMapDesignFrm::newHall);
    connect(btEdit, &QPushButton::clicked, this, &TTablesMapDesignFrm::renameHall);
    connect(btDelete, &QPushButton::clicked, this, &TTablesMapDesignFrm::deleteHall);
    connect(btLoad, &QPushButton::clicked, this, &TTablesMapDesignFrm::loadPicture);
    connect(btClear, &QPushButton::clicked, this, &TTablesMapDesignFrm::clearPicture);
    connect(btSave, &QPushButton::clicked, this, &TTablesMapDesignFrm::saveMap);
    // Closing goes through reject to done, where unsaved changes are asked about.
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    const std::pair<QPushButton *, MapAlign::Kind> aligns[] = {
        {btLeftAlign, MapAlign::Kind::Left},
        {btRightAlign, MapAlign::Kind::Right},
        {btTopAlign, MapAlign::Kind::Top},
        {btBottomAlign, MapAlign::Kind::Bottom},
        {btSameSizes, MapAlign::Kind::SameSize},
        {btHSpaceEqAlign, MapAlign::Kind::HSpaceEqual},
        {btVSpaceEqAlign, MapAlign::Kind::VSpaceEqual}};
    for (const auto &[b, kind] : aligns)
        connect(b, &QPushButton::clicked, this, [this, kind = kind] { alignMarked(kind); });
    connect(btClearMark, &QPushButton::clicked, this, &TTablesMapDesignFrm::clearMarks);
    connect(btRemove, &QPushButton::clicked, this, &TTablesMapDesignFrm::removeMarked);
    connect(edNormalColor, &QPushButton::clicked, this, [this] { chooseColor(0); });
    connect(edReservColor, &QPushButton::clicked, this, [this] { chooseColor(1); });
    connect(edBusyColor, &QPushButton::clicked, this, [this] { chooseColor(2); });
    // The price type is stored when the field is left or Enter is pressed, without waiting for the
    // save button.
    connect(edTypePrice, &QLineEdit::editingFinished, this, &TTablesMapDesignFrm::storePriceType);
    connect(img, &TMapPlan::tableDropped, this, [this](int id, QPoint at) { placeTable(id, at); });
    connect(img, &TMapPlan::bandSelected, this, &TTablesMapDesignFrm::markInBand);
    Loaded();

    // showing: the colours, the halls (one is made for a hall-less database), the unplaced tables
    try {
        // The colours come first because drawing the frames uses them. A failure skips the steps
        // after it, shows its message and still lets the form open.
        m_colors = TablesMapStore::readColors();
        showColors();
        rebuildHalls();
        reopenUnplaced();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

QList<TSizeRect *> TTablesMapDesignFrm::frames() const
{
    // The plan's children are the list of frames, so there is no second list to keep in step. They
    // come back in creation order, which is the order of placedTables and serves alignMarked as
    // the drawing order.
    return img->findChildren<TSizeRect *>(QString(), Qt::FindDirectChildrenOnly);
}

TSizeRect *TTablesMapDesignFrm::frameOf(int tableId) const
{
    for (TSizeRect *f : frames())
        if (f->property("tableId").toInt() == tableId)
            return f;
    // Callers must expect null, since a marked id may have no frame on the plan.
    return nullptr;
}

void TTablesMapDesignFrm::showColors()
{
    paintColorButton(edNormalColor, m_colors.colors[0]);
    paintColorButton(edReservColor, m_colors.colors[1]);
    paintColorButton(edBusyColor, m_colors.colors[2]);
    // Frames in the designer show only the free colour, whether active or not; the other two
    // colours appear just on their buttons. The repaint of the plan brings the new brushes to the
    // screen.
    for (TSizeRect *f : frames())
        f->NormalBrush = f->ActiveBrush = TTableColors::toColor(m_colors.colors[0]);
    img->update();
}

void TTablesMapDesignFrm::chooseColor(int index)
{
    QColor c = TTableColors::toColor(m_colors.colors[size_t(index)]);
    if (!ChooseColor(c))
        return;
    // The choice is held in m_colors and reaches the database when saveMap writes it along with
    // the frames.
    m_colors.colors[size_t(index)] = TTableColors::fromColor(c);
    showColors();
}

void TTablesMapDesignFrm::rebuildHalls()
{
    // The buttons are deleted at once, so this must not run from a hall button's own click. That
    // is why chooseHall calls showHall instead.
    qDeleteAll(hallButtons);
    hallButtons.clear();
    const auto halls = TablesMapStore::halls();
    bool currentKept = false;
    for (const auto &[id, name] : halls) {
        auto *b = new QPushButton(name, btnHalls);
        b->setObjectName("hall_" + QString::number(id));
        b->setCheckable(true);
        b->setMinimumHeight(40);
        b->setProperty("hallId", id);
        connect(b, &QPushButton::clicked, this, [this, id = id] { chooseHall(id); });
        hallsLayout->addWidget(b);
        hallButtons.append(b);
        currentKept = currentKept || id == m_hallId;
    }
    // When the current hall is gone, or none was chosen yet, the first by name is opened.
    // Otherwise only the check marks are renewed and the plan is left alone, so a caller that
    // changed m_hallId itself has to call showHall.
    if (!currentKept && !halls.isEmpty()) {
        m_hallId = halls.first().first;
        showHall();
    } else {
        for (QPushButton *b : std::as_const(hallButtons))
            b->setChecked(b->property("hallId").toInt() == m_hallId);
    }
}

bool TTablesMapDesignFrm::askSaveChanges()
{
    // True means the caller may go on. Cancel and a failed save both return false and keep
    // m_changed set; No gives up the changes by clearing the flag.
    if (!m_changed)
        return true;
    const auto answer =
        MessageBoxes().show(MsgKind::Question, GetMessageText(1129), windowTitle(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes && !saveMap())
        return false;
    m_changed = false;
    return true;
}

bool TTablesMapDesignFrm::chooseHall(int hallId)
{
    if (hallId != m_hallId && !askSaveChanges()) {
        // The click has already toggled the checkable button, so the marks are set back to the
        // hall that is still shown.
        for (QPushButton *b : std::as_const(hallButtons))
            b->setChecked(b->property("hallId").toInt() == m_hallId);
        return false;
    }
    m_hallId = hallId;
    m_changed = false;
    showHall();
    return true;
}

void TTablesMapDesignFrm::showHall()
{
    for (QPushButton *b : std::as_const(hallButtons))
        b->setChecked(b->property("hallId").toInt() == m_hallId);
    try {
        // The picture and the plan's size must be set before drawTables, which reads both: without
        // a picture it starts from the visible area and grows the plan until the frames fit.
        const TablesMapStore::THallInfo h = TablesMapStore::hallInfo(m_hallId);
        edTypePrice->RefDescr.KeyValue = QString::number(h.typePriceId);
        edTypePrice->Refresh();
        // a damaged picture shows as none
        const QImage picture = PictureFromBlob(h.photo);
        img->setPicture(picture);
        const QSize area = plMap->viewport()->size();
        img->resize(picture.isNull() ? area : picture.size().expandedTo(QSize(1, 1)));
        drawTables();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapDesignFrm::drawTables()
{
    // Old frames are deleted at once, so this must not be called from a signal of a frame. Callers
    // that want to keep marks or unsaved positions save them beforehand and put them back
    // afterwards.
    m_marked.clear();
    qDeleteAll(frames());
    const QColor free = TTableColors::toColor(m_colors.colors[0]);
    const QColor text = TTableColors::toColor(Settings::TextColor);
    QSize extent = img->size();
    for (const TTableFrame &t : TablesMapStore::placedTables(m_hallId)) {
        auto *f = new TSizeRect(img);
        f->setProperty("tableId", t.id);
        f->setGeometry(t.bounds);
        f->setDisplayInfo(true);
        f->setDisplayInfoFormat(t.name);
        f->NormalBrush = f->ActiveBrush = free;
        f->NormalPen = f->ActivePen = QPen(text);
        f->setAutoHideBoxes(true);
        connect(f, &TSizeRect::OnSetSize, this, &TTablesMapDesignFrm::frameResized);
        connect(f, &TSizeRect::mouseReleased, this, &TTablesMapDesignFrm::frameReleased);
        // A child added to a parent that is already visible stays hidden until it is shown.
        f->show();
        // QRect's right and bottom lie inside the rectangle, hence the added 1: a frame at left 10
        // with width 40 has right 49 and needs a plan 50 wide.
        extent = extent.expandedTo(QSize(t.bounds.right() + 1, t.bounds.bottom() + 1));
    }
    // With a picture the plan keeps the picture's size, even if a frame lies beyond it.
    if (img->picture().isNull())
        img->resize(extent);
}

void TTablesMapDesignFrm::reopenUnplaced()
{
    // Blocks itemChanged, which would otherwise send each filled line to tableNameEdited as a
    // rename. The view still updates, because it listens to the model and not to the list widget.
    const QSignalBlocker block(grDictTables);
    grDictTables->clear();
    for (const TTableFrame &t : TablesMapStore::unplacedTables()) {
        auto *item = new QListWidgetItem(t.name, grDictTables);
        item->setData(Qt::UserRole, t.id);
        item->setData(Qt::UserRole + 1, t.name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

void TTablesMapDesignFrm::newTable()
{
    QListWidgetItem *item;
    {
        const QSignalBlocker block(grDictTables);
        item = new QListWidgetItem(QString(), grDictTables);
        // Id 0 marks a line that has no row in the database yet. storeTableName inserts such a
        // line, and the cleanup after closeEditor looks for it.
        item->setData(Qt::UserRole, 0);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // The signal block has ended by now, so the name typed in the editor is reported through
    // itemChanged.
    grDictTables->setCurrentItem(item);
    grDictTables->setFocus();
    grDictTables->editItem(item);
}

void TTablesMapDesignFrm::renameTable()
{
    if (QListWidgetItem *item = grDictTables->currentItem())
        grDictTables->editItem(item);
}

void TTablesMapDesignFrm::tableNameEdited(QListWidgetItem *item)
{
    // The id and name are copied because the item may be deleted before the queued call runs.
    const int id = item->data(Qt::UserRole).toInt();
    const QString name = item->text().trimmed();
    // Stored once the editor has closed: the list is rebuilt, which the closing editor must not see.
    QMetaObject::invokeMethod(this, [this, id, name] { storeTableName(id, name); }, Qt::QueuedConnection);
}

void TTablesMapDesignFrm::storeTableName(int id, const QString &name)
{
    // For a new table the id stays 0 until addTable succeeds, so a failed or blank entry selects
    // no line after the rebuild.
    int current = id;
    try {
        if (id == 0 && !name.isEmpty())
            current = TablesMapStore::addTable(name);
        else if (id != 0)
            TablesMapStore::renameTable(id, name);
        // a new line left without a name is no table
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Rebuilding also undoes a refused rename: the line shows the stored name again.
    reopenUnplaced();
    for (int i = 0; i < grDictTables->count(); ++i)
        if (current && grDictTables->item(i)->data(Qt::UserRole).toInt() == current)
            grDictTables->setCurrentRow(i);
}

bool TTablesMapDesignFrm::placeTable(int tableId, QPoint at)
{
    // Every drag starts from the unplaced list, so an empty list has nothing to place, and a drop
    // needs a hall to go to.
    if (grDictTables->count() == 0 || m_hallId <= 0)
        return false;
    try {
        TablesMapStore::dropTable(tableId, m_hallId, at);
    } catch (const EAppError &e) {
        ShowAppError(e);
        return false;
    }
    // the frames on the plan keep their unsaved places and marks; only the new one joins them
    const QList<int> keep = m_marked;
    // Positions are collected before drawTables, which destroys the frames and rereads their
    // stored places. The new table is not in the map, so it keeps its stored 40 by 40 at the drop
    // point.
    QHash<int, QRect> moved;
    for (TSizeRect *f : frames())
        moved.insert(f->property("tableId").toInt(), f->geometry());
    drawTables();
    for (TSizeRect *f : frames()) {
        const int id = f->property("tableId").toInt();
        if (moved.contains(id))
            f->setGeometry(moved.value(id));
    }
    // drawTables emptied the marks. m_changed is not touched, so earlier unsaved moves still count
    // as unsaved.
    m_marked = keep;
    refreshMarks();
    reopenUnplaced();
    return true;
}

void TTablesMapDesignFrm::refreshMarks()
{
    // Frames do not know that they are marked, so this has to follow each change of m_marked for
    // the screen to agree with it.
    for (TSizeRect *f : frames()) {
        // a marked frame always shows its handles, the others only under the mouse
        f->setAutoHideBoxes(!m_marked.contains(f->property("tableId").toInt()));
        f->update();
    }
}

void TTablesMapDesignFrm::frameClicked(int tableId, bool ctrl)
{
    // With Ctrl the mark is toggled and a new one goes to the end. From marks 5, 8 a Ctrl click on
    // 5 leaves 8, and another gives 8, 5, so 8 is now the reference for alignment. A plain click
    // on a marked frame keeps the group, which allows it to be dragged together.
    if (ctrl) {
        if (!m_marked.removeOne(tableId))
            m_marked.append(tableId);
    } else if (!m_marked.contains(tableId)) {
        m_marked = {tableId};
    }
    refreshMarks();
}

void TTablesMapDesignFrm::frameReleased(TSizeRect *sender, QMouseEvent *e)
{
    // Marking happens on release, so it also follows the end of a drag.
    if (e->button() == Qt::LeftButton)
        frameClicked(sender->property("tableId").toInt(), e->modifiers() & Qt::ControlModifier);
}

void TTablesMapDesignFrm::frameResized(TSizeRect *sender, int dLeft, int dHeight, int dWidth, int dTop)
{
    m_changed = true;
    // The other marked frames follow the one being dragged or resized. The deltas are subtracted,
    // so dLeft -5 moves a frame from 100 to 105 and dWidth -5 widens it by 5. All four are plain
    // ints in the order left, height, width, top, which is easy to mix up.
    for (int id : std::as_const(m_marked)) {
        TSizeRect *f = frameOf(id);
        if (!f || f == sender)
            continue;
        QRect g = f->geometry();
        g.moveLeft(g.left() - dLeft);
        g.moveTop(g.top() - dTop);
        g.setWidth(g.width() - dWidth);
        g.setHeight(g.height() - dHeight);
        f->setGeometry(g);
    }
}

void TTablesMapDesignFrm::markInBand(const QRect &band)
{
    m_marked.clear();
    auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    for (TSizeRect *f : frames()) {
        const QRect g = f->geometry();
        // A frame is marked when one of its corners lies in the band, borders included. A frame
        // from 100 to 199 is not caught by a band from 120 to 180, which crosses only its middle.
        // The marks follow creation order, so the first caught by name becomes the reference.
        if ((within(g.left(), band.left(), band.right()) || within(g.right(), band.left(), band.right())) &&
            (within(g.top(), band.top(), band.bottom()) || within(g.bottom(), band.top(), band.bottom())))
            m_marked.append(f->property("tableId").toInt());
    }
    refreshMarks();
}

void TTablesMapDesignFrm::clearMarks()
{
    m_marked.clear();
    refreshMarks();
}

void TTablesMapDesignFrm::alignMarked(MapAlign::Kind kind)
{
    if (m_marked.size() < 2)
        return;
    const QList<TSizeRect *> all = frames();
    QList<TSizeRect *> marked;
    QList<QRect> bounds;
    QList<int> drawOrder;
    // The three lists are filled together and share indexes, and an id without a frame is left out
    // of all of them. Walking m_marked keeps the marking order, which decides the reference frame.
    for (int id : std::as_const(m_marked))
        if (TSizeRect *f = frameOf(id)) {
            marked.append(f);
            bounds.append(f->geometry());
            drawOrder.append(int(all.indexOf(f)));
        }
    const QList<QRect> aligned = MapAlign::align(kind, bounds, drawOrder);
    // The new bounds stay on the plan only, until saveMap stores them.
    for (int i = 0; i < marked.size(); ++i)
        marked[i]->setGeometry(aligned[i]);
    m_changed = true;
}

void TTablesMapDesignFrm::removeMarked()
{
    // The redraw below rereads stored places, so unsaved moves must be settled first. Saving here
    // keeps the selection, because saveMap puts the marks back after its own redraw.
    if (!askSaveChanges() || m_marked.isEmpty())
        return;
    // Only a group needs confirming; a single table is taken off without a question.
    if (m_marked.size() > 1 && !AskYesNo(GetMessageText(1130), windowTitle()))
        return;
    try {
        TablesMapStore::removeTables(m_marked);
    } catch (const EAppError &e) {
        ShowAppError(e);
        // The marks stay after a failure, so the same removal can be tried again.
        return;
    }
    m_marked.clear();
    // The removal is already stored at this point, so an error while redrawing is only reported.
    try {
        drawTables();
        reopenUnplaced();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

bool TTablesMapDesignFrm::saveMap()
{
    QList<TTableFrame> stored;
    // All frames are collected, moved or not. The name is left empty because the store writes only
    // geometry.
    for (TSizeRect *f : frames())
        stored.append({f->property("tableId").toInt(), QString(), f->geometry()});
    try {
        TablesMapStore::saveMap(stored, m_colors);
    } catch (const EAppError &e) {
        // nothing was written; the frames keep their places so the user can try again
        ShowAppError(e);
        return false;
    }
    // The flag is cleared as soon as the data is stored. A failed redraw afterwards is shown but
    // still returns true, since askSaveChanges only needs to know that the changes are kept.
    m_changed = false;
    const QList<int> keep = m_marked;
    try {
        drawTables();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    m_marked = keep;
    refreshMarks();
    return true;
}

void TTablesMapDesignFrm::newHall()
{
    // The suggested name ends in the number of halls plus one, so with two halls it ends in 3.
    QString name = GetMessageText(1127) + " " + QString::number(hallButtons.size() + 1);
    if (!AskHallName(GetMessageText(1140), name) || name.trimmed().isEmpty())
        return;
    if (!askSaveChanges())
        return;
    try {
        // The id is assigned before rebuildHalls, which then finds the current hall in the list
        // and does not open another. The new hall's plan is therefore shown by the explicit
        // showHall. If addHall throws, the old hall stays current.
        m_hallId = TablesMapStore::addHall(name.trimmed());
        m_changed = false;
        rebuildHalls();
        showHall();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapDesignFrm::renameHall()
{
    QString name = TablesMapStore::hallInfo(m_hallId).name;
    if (!AskHallName(GetMessageText(1128), name) || name.trimmed().isEmpty())
        return;
    try {
        TablesMapStore::renameHall(m_hallId, name.trimmed());
        // The buttons are sorted by name, so a rename can move them. The current hall is kept, and
        // the plan with its unsaved places is not redrawn.
        rebuildHalls();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapDesignFrm::deleteHall()
{
    // The only hall is refused before the user is asked. The store counts again inside its own
    // unit, as this number comes from the last rebuild of the buttons.
    if (hallButtons.size() <= 1 || !AskYesNo(GetMessageText(1141), windowTitle()))
        return;
    try {
        if (!TablesMapStore::deleteHall(m_hallId))
            return;
        // Id 0 matches no button, so rebuildHalls opens the first remaining hall. The freed tables
        // then appear in the unplaced list.
        m_hallId = 0;
        m_changed = false;
        rebuildHalls();
        reopenUnplaced();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapDesignFrm::loadPicture()
{
    const QString path = ChoosePlanFile();
    if (path.isEmpty())
        return;
    QFile file(path);
    QByteArray bytes;
    // A file that cannot be opened leaves the bytes empty and goes through the same check as a
    // wrong format.
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // only a readable bitmap is stored: the hall map of the order taking shows it as it is
    if (SniffPicture(bytes) != PictureKind::Bmp || PictureFromBlob(bytes).isNull()) {
        ShowError(QString("Файл \"%1\" не является картинкой BMP.").arg(path), windowTitle());
        return;
    }
    try {
        TablesMapStore::setHallPhoto(m_hallId, bytes);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    showHall();
}

void TTablesMapDesignFrm::clearPicture()
{
    try {
        // Empty bytes are stored as NULL, after which showHall sizes the plan by the visible area
        // and the frames.
        TablesMapStore::setHallPhoto(m_hallId, {});
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    showHall();
}

void TTablesMapDesignFrm::storePriceType()
{
    try {
        // The key is read, not the visible text. A key that is empty or not a number converts to 0
        // and clears the hall's price type.
        TablesMapStore::setHallPriceType(m_hallId, edTypePrice->RefDescr.KeyValue.toInt());
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTablesMapDesignFrm::keyPressEvent(QKeyEvent *e)
{
    // The key arrives here only if the focused widget did not use it itself, as a text field does
    // while editing. Going through the button gives the same path as a mouse click.
    if (e->key() == Qt::Key_Delete) {
        btRemove->click();
        return;
    }
    TeForm::keyPressEvent(e);
}

void TTablesMapDesignFrm::done(int r)
{
    // Accepting, rejecting and closing the dialog all end here. Returning without the base call
    // leaves the window open with its unsaved places.
    if (!askSaveChanges())
        return;
    TeForm::done(r);
}
