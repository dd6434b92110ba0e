/*
 * Draws a restaurant hall as clickable table rectangles over the hall's photo, or as a plain list,
 * and turns the operator's pick into a result for the caller. TablesMapMode decides what a pick
 * means: 0 chooses a table for a new check, 1 opens its reservations, 2 fills a search field. A
 * caller sets the mode and list condition, calls FormShow to load colours, halls and tables, then
 * runs the dialog and reads its public fields after acceptance. A tap travels from TeShape to
 * CtrlOnMouseUp, which may redraw the hall through ShowTables. Cards and keys, read or typed, meet
 * in RefreshClient, and btOkClick builds the search condition.
 */
#include "sales/TablesMap.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "sales/TimeReserv.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eEdit.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace TablesMap;

// Copies what painting needs out of the MapTable, so the shape does not depend on the list it was
// built from. Tag carries the dict_tables id that a tap hands on, while index is only the position
// in the loaded list.
TeShape::TeShape(TTablesMapFrm *form, QWidget *parent, int index_, const MapTable &table,
                 const QColor &brush_)
    : QWidget(parent), Tag(table.id), index(index_), brush(brush_), pen(DarkenColor(brush_)),
      times(table.times), m_form(form)
{
    setObjectName(QStringLiteral("shape%1").arg(table.id));
    // The floor of 1 keeps the division below valid if the font reports no width for the letter.
    const int w = qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('W')));
    // The width is passed in letters, not pixels: a 100 pixel table with an 11 pixel W gives 9.09,
    // rounded to 9.
    caption = table.caption(qRound(double(table.rect.width()) / w));
    setGeometry(table.rect);
    setCursor(Qt::PointingHandCursor);
}

// Paints in layers: the coloured box, the bold caption, then the reservation times, which appear
// only in mode 1. The form's mode is read at paint time, so it is not stored in the shape.
void TeShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(pen, 1));
    p.setBrush(brush);
    // A one-pixel outline is drawn on the rectangle's right and bottom edges, one pixel past its
    // width and height; without the adjustment those two sides would be clipped by the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    // The caption in a lighter shade of the map's own colour, so that it reads on every state colour.
    p.setPen(LightenColor(parentWidget()->palette().color(QPalette::Window)));
    const QString text = QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p.drawText(rect().adjusted(3, 2, -3, -2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    if (m_form->TablesMapMode != 1 || times.isEmpty())
        return;
    // The reservation times, newest last, stacked upwards from the lower right corner as far as they fit.
    QFont small = font();
    small.setPointSize(8);
    p.setFont(small);
    const QFontMetrics fm(small);
    const int cellH = fm.height() + 2;
    // One width serves all cells, measured on the first time, which relies on the times having
    // much the same length.
    const int cellW = fm.horizontalAdvance(times.first()) + 4;
    // Measured with the same bold font, margins and wrapping as the drawn caption, so that the
    // times start below its real last line.
    const int captionBottom =
        QFontMetrics(bold)
            .boundingRect(rect().adjusted(3, 2, -3, -2), Qt::TextWordWrap | Qt::AlignLeft, text)
            .bottom();
    // For a height of 80, a caption ending at 30 and cells of 15, (80 - 1 - 30) / 15 gives 3 rows.
    // A caption that fills the box would make this negative, hence the floor of 0.
    const int fit = qMax(0, (height() - 1 - captionBottom) / cellH);
    const int shown = qMin(fit, int(times.size()));
    for (int i = 0; i < shown; ++i) {
        // With 3 rows of 15 in a height of 80 the tops are 34, 49 and 64, so the last one drawn
        // ends at the bottom edge. If there are more times than rows, the entries at the start of
        // the list are the ones drawn.
        const QRect cell(width() - cellW - 1, height() - 1 - (shown - i) * cellH, cellW, cellH);
        p.drawText(cell, Qt::AlignCenter, times.at(i));
    }
}

void TeShape::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_form->CtrlOnMouseUp(this);
}

// Creates the widgets of all three modes once and wires them; FormShow later decides which are
// visible. No hall or table list is loaded here, because the mode and the list condition are set
// on the form only after construction.
TTablesMapFrm::TTablesMapFrm(QWidget *parent) : TeForm(parent)
{
    RegisterCardWindow(this, [this](const QString &card) { ProximityHandle(card); });
    setObjectName(QStringLiteral("TablesMapFrm"));
    setWindowTitle(QStringLiteral("Карта столов"));
    // Its size follows the view and the mode each time it shows, never a size saved from another view.
    Position = TPosition::poScreenCenter;
    resize(1024, 768);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // The halls as a touch menu of one level, one button per hall.
    btnHalls = new TeDbButtonPanel(this);
    btnHalls->setObjectName(QStringLiteral("btnHalls"));
    btnHalls->TableName = QStringLiteral("dict_halls");
    btnHalls->IdFld = QStringLiteral("id");
    btnHalls->NameFld = QStringLiteral("name");
    btnHalls->SetOneLevel(true);
    btnHalls->HideNavigator = true;
    btnHalls->SetColumns(1);
    btnHalls->SetButtonWidth(120);
    btnHalls->SetButtonHeight(50);
    btnHalls->SetCtrlButtonsSize(50);
    btnHalls->setFixedHeight(58);
    btnHalls->Loaded();
    btnHalls->SetAllowAllUp(true);
    // Building the page offers its first hall; only a touch draws one.
    btnHalls->OnNewRow = [this](QObject *, const QString &id) {
        // CurrentHall is set before drawing because later redraws, after a tap or a change of
        // date, take the hall from it. The flag is raised by buildHallButtons and by the resize
        // branch of eventFilter.
        if (m_buildingHalls)
            return;
        CurrentHall = id;
        ShowTables(id.toInt());
    };
    btnHalls->installEventFilter(this);
    top->addWidget(btnHalls, 1);
    btOk = new QPushButton(QStringLiteral("Выбрать"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton *b : {btOk, btClose}) {
        b->setMinimumSize(120, 50);
        top->addWidget(b);
    }
    lay->addLayout(top);
    auto *body = new QHBoxLayout;
    plMap = new QScrollArea(this);
    plMap->setObjectName(QStringLiteral("plMap"));
    // Created without a parent because the scroll area takes ownership in setWidget. The picture
    // label and the table shapes are its children, so they scroll together and share its
    // coordinates.
    map = new QWidget;
    map->setObjectName(QStringLiteral("map"));
    img = new QLabel(map);
    img->setObjectName(QStringLiteral("img"));
    img->move(0, 0);
    plMap->setWidget(map);
    body->addWidget(plMap, 1);
    grDictTables = new QListWidget(this);
    grDictTables->setObjectName(QStringLiteral("grDictTables"));
    body->addWidget(grDictTables, 1);
    calendar1 = new QCalendarWidget(this);
    calendar1->setObjectName(QStringLiteral("calendar1"));
    calendar1->setFixedWidth(240);
    body->addWidget(calendar1, 0, Qt::AlignTop);

    plSearch = new QWidget(this);
    plSearch->setObjectName(QStringLiteral("plSearch"));
    plSearch->setFixedWidth(232);
    auto *search = new QVBoxLayout(plSearch);
    search->setContentsMargins(4, 0, 0, 0);
    // Adds a button with its edit below it to the search column and stores the new button in the
    // member passed by reference. The edits must exist before the calls, and the order of the
    // calls is the order on screen.
    auto field = [&](QPushButton *&button, const QString &caption, const char *name, QWidget *edit) {
        button = new QPushButton(caption, plSearch);
        button->setObjectName(QLatin1String(name));
        button->setMinimumHeight(44);
        search->addWidget(button);
        edit->setMinimumHeight(36);
        search->addWidget(edit);
    };
    edCardNum = new QLineEdit(plSearch);
    edCardNum->setObjectName(QStringLiteral("edCardNum"));
    edClient = new TeEdit(plSearch);
    edClient->setObjectName(QStringLiteral("edClient"));
    edClient->EditAttr = EditAttr::Lookup | EditAttr::ReadOnlyChoice;
    edClient->Caption = QStringLiteral("Клиенты");
    edClient->RefDescr.TableName = QStringLiteral("DICT_PARTNERS");
    edClient->RefDescr.KeyFields = QStringLiteral("ID");
    edClient->RefDescr.ResultField = QStringLiteral("NAME");
    // Clients only, not their categories.
    edClient->RefDescr.Filter = QStringLiteral("attr_client = 1 and bin_and(coalesce(attributes, 0), 1) = 0");
    edClient->setReadOnly(true);
    edClient->Loaded();
    edtempKey = new QLineEdit(plSearch);
    edtempKey->setObjectName(QStringLiteral("edtempKey"));
    edtempKey->setReadOnly(true);
    edTable = new TeEdit(plSearch);
    edTable->setObjectName(QStringLiteral("edTable"));
    edTable->EditAttr = EditAttr::Lookup | EditAttr::ReadOnlyChoice;
    edTable->Caption = QStringLiteral("Столы");
    edTable->RefDescr.TableName = QStringLiteral("DICT_TABLES");
    edTable->RefDescr.KeyFields = QStringLiteral("ID");
    edTable->RefDescr.ResultField = QStringLiteral("NAME");
    edTable->setReadOnly(true);
    edTable->Loaded();
    field(btCard, QStringLiteral("карта №"), "btCard", edCardNum);
    field(btClient, QStringLiteral("клиент"), "btClient", edClient);
    field(btTempKey, QStringLiteral("ключ №"), "btTempKey", edtempKey);
    field(btTable, QStringLiteral("стол номер"), "btTable", edTable);
    plDigits = new QWidget(plSearch);
    plDigits->setObjectName(QStringLiteral("plDigits"));
    auto *pad = new QGridLayout(plDigits);
    pad->setContentsMargins(0, 8, 0, 0);
    pad->setSpacing(4);
    const QStringList keys{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("1"), QStringLiteral("2"),
                           QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("<-")};
    // The first nine keys fill a 3 x 3 grid by index: i = 5, the key "6", lands in row 1, column
    // 2. The last row is placed by hand, with "0" in one column and "<-" across two.
    for (int i = 0; i < keys.size(); ++i) {
        auto *b = new QPushButton(keys.at(i), plDigits);
        b->setObjectName(QStringLiteral("btDigit%1").arg(i));
        b->setFocusPolicy(Qt::NoFocus); // the caret stays in the field being typed into
        b->setMinimumSize(60, 50);
        const QString key = keys.at(i);
        connect(b, &QPushButton::clicked, this, [this, key] { DigitClick(key); });
        if (i == 9)
            pad->addWidget(b, 3, 0);
        else if (i == 10)
            pad->addWidget(b, 3, 1, 1, 2);
        else
            pad->addWidget(b, i / 3, i % 3);
    }
    search->addWidget(plDigits);
    search->addStretch();
    body->addWidget(plSearch);
    lay->addLayout(body, 1);

    // Lets eventFilter notice which of the two fields was last clicked or focused, which is where
    // the digit pad types.
    for (QLineEdit *e : {edCardNum, static_cast<QLineEdit *>(edtempKey)})
        e->installEventFilter(this);
    // textEdited fires for typing but not for setText, so a card number filled in by the program
    // does not count as typed.
    connect(edCardNum, &QLineEdit::textEdited, this, [this] { m_cardTyped = true; });
    connect(edCardNum, &QLineEdit::returnPressed, this, [this] { btCardClick(); });
    connect(btCard, &QPushButton::clicked, this, [this] { btCardClick(); });
    connect(btTempKey, &QPushButton::clicked, this, [this] { btTempKeyClick(); });
    connect(btClient, &QPushButton::clicked, this, [this] { btClientClick(); });
    connect(btTable, &QPushButton::clicked, this, [this] { btTableClick(); });

    // The default action, replaceable through the public member. It runs the reservation window
    // modally with 12:00 filled in; CtrlOnMouseUp redraws the hall as soon as this returns, so a
    // replacement that does not wait would leave the redraw too early.
    openReservations = [this](int tableId, const QDate &date) {
        TTimeReservFrm reserv(this);
        reserv.date = date;
        reserv.tableId = tableId;
        reserv.edHours->setText(QStringLiteral("12"));
        reserv.edMinutes->setText(QStringLiteral("00"));
        reserv.EnhFormShow();
        reserv.exec();
    };
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(grDictTables, &QListWidget::itemActivated, this, [this] { btOkClick(); });
    // Setting the date in FormShow can also raise this signal; on the first show CurrentHall is
    // still empty, so nothing is drawn before the colours are read.
    connect(calendar1, &QCalendarWidget::selectionChanged, this, [this] {
        if (TablesMapMode == 1 && !CurrentHall.isEmpty())
            ShowTables(CurrentHall.toInt());
    });
}

// Any value of the setting other than "Graphic" means the list view.
bool TTablesMapFrm::graphicView() const
{
    return Settings::TableChoiceMode == QLatin1String("Graphic");
}

// The map's child widgets are the only register of shapes; no separate list has to be kept in step
// when the hall is redrawn.
QList<TeShape *> TTablesMapFrm::shapes() const
{
    return map->findChildren<TeShape *>(Qt::FindDirectChildrenOnly);
}

// Only reservations look at a chosen day; the other modes show the tables' state for today by the
// program's clock.
QDate TTablesMapFrm::calendarDate() const
{
    return TablesMapMode == 1 ? calendar1->selectedDate() : Clock().now().date();
}

QList<QAbstractButton *> TTablesMapFrm::hallButtons() const
{
    QList<QAbstractButton *> buttons;
    if (btnHalls->isHidden())
        return buttons;
    for (int i = 0; i < btnHalls->ButtonCount(); ++i)
        if (QToolButton *b = btnHalls->GetButton(i); b && !b->isHidden())
            buttons.append(b);
    return buttons;
}

// Limits the panel to the permitted halls: ids 2 and 5 give "id in (2,5)", and an empty list gives
// no filter, so no hall is excluded.
void TTablesMapFrm::buildHallButtons(const HallChoice &choice)
{
    QStringList ids;
    for (int id : choice.onlyHalls)
        ids << QString::number(id);
    btnHalls->Filter =
        ids.isEmpty() ? QString() : QStringLiteral("id in (%1)").arg(ids.join(QLatin1Char(',')));
    // Restores the flag when the scope ends, also if Build throws; a flag left up would make the
    // hall buttons ignore touches.
    const QScopedValueRollback building(m_buildingHalls, true);
    btnHalls->Build(btnHalls->HomeId);
}

// Resets the search fields and fills the window for the current mode, which must therefore be set
// beforehand. An application error while loading is shown and ends the loading, but the caller can
// still run the window with whatever was filled by then.
void TTablesMapFrm::FormShow()
{
    const bool graphic = graphicView();
    calendar1->setVisible(TablesMapMode == 1);
    plSearch->setVisible(TablesMapMode == 2);
    // The property marks that today was set once, so showing the same window again keeps the day
    // the user picked.
    if (!calendar1->property("set").toBool()) {
        calendar1->setSelectedDate(Clock().now().date());
        calendar1->setProperty("set", true);
    }
    plMap->setVisible(graphic);
    grDictTables->setVisible(!graphic);
    // The map takes up to 1024 x 768 of the screen; the list needs only its column (name, hall and state) and
    // the search panel or the reservations' calendar beside it.
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // In the list view the width is the side panel plus 402, but at least 420 and at most the
    // screen: 232 + 402 = 634 for the search, 240 + 10 + 402 = 652 for reservations, and 420 in
    // mode 0.
    if (graphic)
        resize(qMin(screenArea.width(), 1024), qMin(screenArea.height(), 768));
    else
        resize(qMin(screenArea.width(), qMax(420, (TablesMapMode == 2   ? plSearch->width()
                                                    : TablesMapMode == 1 ? calendar1->width() + 10
                                                                         : 0) +
                                                       402)),
               qMin(screenArea.height(), 768));
    // On the map in mode 1 a tap opens the reservations directly, so there is nothing for this
    // button to confirm.
    btOk->setVisible(!graphic || TablesMapMode != 1);
    curr_ctrl = nullptr;
    edCardNum->clear();
    edtempKey->clear();
    m_cardTyped = m_keyTyped = false;
    searchClient = SearchClient();
    try {
        edClient->RefDescr.KeyValue = QStringLiteral("0");
        edClient->Refresh();
        setSearchTable(0);
        // Must come before the hall and the list are filled, since both translate a table's state
        // into these colours.
        colors = ReadTableColors();
        const HallChoice choice = ParseHallID(Settings::HallID, graphic);
        btnHalls->setVisible(choice.showButtons);
        if (choice.showButtons)
            buildHallButtons(choice);
        // Without a hall to draw the map waits for a touch on a hall button.
        if (choice.drawHall > 0) {
            CurrentHall = QString::number(choice.drawHall);
            ShowTables(choice.drawHall);
        }
        if (!graphic) {
            grDictTables->clear();
            DbParams p;
            // A parameter is bound only if the caller's condition mentions it, so a condition may
            // use either, both or neither.
            if (listCondition.contains(QLatin1String(":prefix")))
                p.insert(QStringLiteral("prefix"), listPrefix);
            if (listCondition.contains(QLatin1String(":today")))
                p.insert(QStringLiteral("today"), Clock().now().date());
            // Each table with its hall and its state, coloured as on the map.
            const TSession &s = CurrentSession();
            const QDate date = calendarDate();
            for (const ListedTable &t :
                 LoadTableList(listCondition, p, date, MapWorkDay(date, s.WorkDayID, s.WorkDayStartAt))) {
                auto *item = new QListWidgetItem(t.text(), grDictTables);
                // The id travels with the row; btOkClick and btTableClick read it back from here
                // rather than from the text.
                item->setData(Qt::UserRole, t.table.id);
                item->setSizeHint(QSize(200, 44));
                const int colour = t.table.state == TableState::Busy       ? colors.busy
                                   : t.table.state == TableState::Reserved ? colors.reserved
                                                                           : colors.normal;
                item->setForeground(WinColor(colour));
            }
            // Preselects the first table so that the button works without a tap; with an empty
            // list there is no current item, and btOkClick then does nothing.
            grDictTables->setCurrentRow(0);
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Rebuilds the drawing of one hall from the database: picture, then tables in their state on
// calendarDate. It catches no errors itself, so they pass to the caller. In the list view it
// returns at once, which lets callers skip that check.
void TTablesMapFrm::ShowTables(int hallId)
{
    if (!graphicView())
        return;
    qDeleteAll(shapes());
    const auto hall = Db::SelectOne(QStringLiteral("select photo from dict_halls where id = :id"),
                                    {{QStringLiteral("id"), hallId}});
    QImage picture;
    if (hall)
        picture.loadFromData(hall->value(QStringLiteral("photo")).toByteArray()); // unreadable: no picture
    img->setPixmap(QPixmap::fromImage(picture));
    img->resize(picture.size());
    const QDate date = calendarDate();
    const TSession &s = CurrentSession();
    const QList<MapTable> tables = LoadHall(hallId, date, MapWorkDay(date, s.WorkDayID, s.WorkDayStartAt));
    // Starts from the picture and grows to take in each table, so tables beyond the picture stay
    // reachable by scrolling. With an 800 wide picture, a table at x = 780 and 60 wide has right()
    // = 839, so the map becomes 840 wide. Without a picture the tables alone set the size.
    QSize extent = picture.size();
    for (int i = 0; i < tables.size(); ++i) {
        const MapTable &t = tables.at(i);
        const int c = t.state == TableState::Busy       ? colors.busy
                      : t.state == TableState::Reserved ? colors.reserved
                                                        : colors.normal;
        auto *shape = new TeShape(this, map, i, t, WinColor(c));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        shape->show();
        extent = extent.expandedTo(QSize(t.rect.right() + 1, t.rect.bottom() + 1));
    }
    map->resize(extent);
    map->update();
}

// The meaning of a tap depends on the mode: mode 0 may close the window with a result, mode 1
// opens the reservations and stays, and mode 2 only fills the search's table field, leaving the
// search itself to btOkClick.
void TTablesMapFrm::CtrlOnMouseUp(TeShape *shape)
{
    const int tableId = shape->Tag;
    try {
        if (TablesMapMode == 0) {
            // Only Choose ends the dialog. After CheckMade the window stays open and the hall is
            // redrawn to show the table's new state.
            switch (ClickForNewCheck(tableId, CurrentSession().WorkDayID)) {
            case ClickResult::Nothing:
                return;
            case ClickResult::CheckMade:
                if (!CurrentHall.isEmpty())
                    ShowTables(CurrentHall.toInt());
                return;
            case ClickResult::Choose: {
                TableID = tableId;
                const auto row = Db::SelectOne(QStringLiteral("select name from dict_tables where id = :id"),
                                               {{QStringLiteral("id"), tableId}});
                // A table whose row is not found is still accepted by its id, with an empty name.
                TableName = row ? row->value(QStringLiteral("name")).toString() : QString();
                accept();
                return;
            }
            }
        } else if (TablesMapMode == 1) {
            if (openReservations)
                openReservations(tableId, calendar1->selectedDate());
            // Reservations may have changed while their window was open, so states and times are
            // loaded again.
            if (!CurrentHall.isEmpty())
                ShowTables(CurrentHall.toInt());
        } else {
            setSearchTable(tableId);
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Keeps TableID and the lookup field in step; 0 stands for no table, and FormShow uses it to drop
// the choice of an earlier run.
void TTablesMapFrm::setSearchTable(int tableId)
{
    TableID = tableId;
    edTable->RefDescr.KeyValue = QString::number(tableId);
    edTable->Refresh();
}

bool TTablesMapFrm::eventFilter(QObject *o, QEvent *e)
{
    // The page of hall buttons is as long as the panel is wide: a new width lays out a new page.
    if (o == btnHalls && e->type() == QEvent::Resize && btnHalls->ItemsCount > 0) {
        // Laying out the page again offers its first hall just as the first build does; without
        // the flag a mere resize would switch the map to that hall.
        const QScopedValueRollback building(m_buildingHalls, true);
        btnHalls->Rebuild(btnHalls->ParentId());
    }
    // Focus counts as well as a click, so reaching a field with the Tab key or through setFocus
    // also directs the digit pad to it.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) {
        if (o == edCardNum || o == edtempKey)
            curr_ctrl = static_cast<QLineEdit *>(o);
    }
    // Nothing is swallowed here: the fields and the panel still get their events unless the base
    // class stops them.
    return TeForm::eventFilter(o, e);
}

// Edits the field chosen last at its caret. With "125" and the caret after the 1, "<-" removes
// that 1, leaving "25" with the caret at 0; at the very start it does nothing.
void TTablesMapFrm::DigitClick(const QString &caption)
{
    if (!curr_ctrl)
        return;
    QString text = curr_ctrl->text();
    int at = curr_ctrl->cursorPosition();
    if (caption == QLatin1String("<-")) {
        if (at <= 0)
            return;
        text.remove(at - 1, 1);
        --at;
    } else {
        text.insert(at, caption);
        ++at;
    }
    // setText moves the caret to the end and raises no textEdited, so both the caret and the typed
    // flag have to be set by hand afterwards.
    curr_ctrl->setText(text);
    curr_ctrl->setCursorPosition(caption == QLatin1String("<-") ? at : int(text.size()));
    (curr_ctrl == edCardNum ? m_cardTyped : m_keyTyped) = true;
}

// Uses the number typed since the last press, or else waits for the reader up to the configured
// time. The flag is cleared on use, so the next press without typing reads a card again.
void TTablesMapFrm::btCardClick()
{
    if (m_cardTyped) {
        m_cardTyped = false;
    } else {
        // A keyboard-wedge reader types the card into the window while it waits.
        edCardNum->setFocus();
        // Handles pending events, such as those of the focus change, before the wait for the card
        // begins.
        QCoreApplication::processEvents();
        edCardNum->setText(WorkstationHost().GetCardInfo(this, Settings::TimeOutInputInterval));
    }
    RefreshClient(edCardNum->text().trimmed());
}

// Works as btCardClick does, but the field is read-only to the keyboard, so only the digit pad can
// mark it as typed.
void TTablesMapFrm::btTempKeyClick()
{
    if (m_keyTyped) {
        m_keyTyped = false;
    } else {
        edtempKey->setFocus();
        QCoreApplication::processEvents();
        edtempKey->setText(WorkstationHost().GetCardInfo(this, Settings::TimeOutInputInterval));
    }
    RefreshClient(edtempKey->text().trimmed());
}

void TTablesMapFrm::btClientClick()
{
    // Either of the two rights is enough to pick a client from the list; without both the press
    // has no effect and shows no message.
    const quint64 rights = CurrentSession().CurrentPermissions;
    if (!Rights::Has(rights, Rights::ManualDiscount) && !Rights::Has(rights, Rights::ClientListDiscount))
        return;
    edClient->EditButtonClick(false);
    searchClient.id = edClient->GetKeyValue().toInt();
}

void TTablesMapFrm::btTableClick()
{
    // In the list view the list's current table; a second press, and always on the map, clears the field.
    QListWidgetItem *item = grDictTables->currentItem();
    const int listed = !graphicView() && item ? item->data(Qt::UserRole).toInt() : 0;
    // With table 7 current in the list, the first press puts 7 in the field and the second finds 7
    // there and sets 0. On the map listed is 0, so the result is 0 at once.
    setSearchTable(listed > 0 && edTable->GetKeyValue().toInt() != listed ? listed : 0);
}

// Looks up the client and overwrites the card, key and client fields together, so they describe
// the same client whichever was entered. If the lookup fails, the previous client and fields stay
// as they were.
void TTablesMapFrm::RefreshClient(const QString &card)
{
    try {
        // The qualifier is needed: inside the class the plain name means this method, which hides
        // the function of the namespace.
        searchClient = TablesMap::RefreshClient(card);
        edCardNum->setText(searchClient.cardKey);
        edtempKey->setText(searchClient.tempKey);
        edClient->RefDescr.KeyValue = QString::number(searchClient.id);
        edClient->Refresh();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Receives a card from the handler registered in the constructor, so a card can select the client
// without the card button being pressed.
void TTablesMapFrm::ProximityHandle(const QString &card)
{
    RefreshClient(card);
}

// In mode 2 it turns the client and table fields into a condition and applies it to the check
// list; otherwise it takes the current row of the list view. With no condition or no row the
// window stays open.
void TTablesMapFrm::btOkClick()
{
    if (TablesMapMode == 2) {
        // Reads the ids from the lookup fields, so a client found by card and one picked from the
        // list are treated alike.
        searchCondition = SearchCondition(edClient->GetKeyValue().toInt(), edTable->GetKeyValue().toInt());
        if (searchCondition.isEmpty())
            return;
        if (searchTarget) {
            try {
                searchTarget->Close();
                // The condition is added once and then reused by name, so a new search replaces
                // the previous one instead of narrowing it further.
                if (!searchTarget->Conditions.FindByName(QStringLiteral("filter")))
                    searchTarget->Conditions.Add(QStringLiteral("filter"), QString());
                TFibCondition &filter = searchTarget->Conditions.ByName(QStringLiteral("filter"));
                filter.Value = searchCondition;
                filter.Enabled = true;
                // The new value has to be applied to the query before it is opened again,
                // otherwise the list would reopen with its former selection. A failure in these
                // steps is shown and leaves the window open.
                searchTarget->ApplyConditions();
                searchTarget->Open();
                searchTarget->First();
            } catch (const EAppError &e) {
                ShowAppError(e);
                return;
            }
        }
        accept();
        return;
    }
    QListWidgetItem *item = grDictTables->currentItem();
    // On the map a table is chosen by tapping it, so here only the list view can supply one.
    if (graphicView() || !item)
        return;
    TableID = item->data(Qt::UserRole).toInt();
    TableName = item->text();
    accept();
}

// Writes tableId and tableName only when the window is accepted; after a cancel the caller's
// values are unchanged.
bool RunTablesMap(int mode, const QString &condition, const QString &prefix, int &tableId, QString &tableName,
                  QWidget *parent)
{
    TTablesMapFrm frm(parent);
    frm.TablesMapMode = mode;
    frm.listCondition = condition;
    frm.listPrefix = prefix;
    frm.FormShow();
    if (frm.exec() != QDialog::Accepted)
        return false;
    tableId = frm.TableID;
    tableName = frm.TableName;
    return true;
}

// The window keeps only a pointer to checks for the length of this modal call. The result is left
// in the data set itself, as its reopened, filtered contents; a cancel does not touch it.
bool RunTableSearch(TeFibDataSet &checks, QWidget *parent)
{
    TTablesMapFrm frm(parent);
    frm.TablesMapMode = 2;
    frm.searchTarget = &checks;
    frm.FormShow();
    return frm.exec() == QDialog::Accepted;
}
