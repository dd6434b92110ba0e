/*
 * Shows the reservations of one table on one date and lets the user add, change, cancel or turn
 * them into checks. EnhFormShow is the central load: it reads the day into m_list, rebuilds the
 * grid and fills the entry fields through ShowReserv, and a successful save, a confirmed cancel
 * and a created check all end in it. It works from date and tableId, so both must be set before it
 * is called. Grid rows and m_list share their indexes. CardModified marks unsaved input, new_card
 * tells a new entry from a stored one, and m_loading and processed silence the row handler.
 */
#include "sales/TimeReserv.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "uikit/digits.h"
#include "uikit/eEdit.h"
#include "uikit/keyb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace TimeReserv;

// Builds the widgets and connects them but loads no reservations; the grid and the date and table
// labels stay empty until EnhFormShow runs.
TTimeReservFrm::TTimeReservFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("TimeReservFrm"));
    setWindowTitle(QStringLiteral("Резерв столов"));
    resize(740, 600);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Дата"), this));
    edDat = new QLabel(this);
    edDat->setObjectName(QStringLiteral("edDat"));
    top->addWidget(edDat);
    top->addWidget(new QLabel(QStringLiteral("Столик"), this));
    edTable = new QLabel(this);
    edTable->setObjectName(QStringLiteral("edTable"));
    top->addWidget(edTable);
    top->addWidget(new QLabel(QStringLiteral("Время"), this));
    edHours = new QLineEdit(QStringLiteral("12"), this);
    edHours->setObjectName(QStringLiteral("edHours"));
    edMinutes = new QLineEdit(QStringLiteral("00"), this);
    edMinutes->setObjectName(QStringLiteral("edMinutes"));
    for (QLineEdit *e : {edHours, edMinutes}) {
        // The mask admits digits only but not just valid times: "75" can be typed as the hour. The
        // range is checked in SaveCard through FieldTime.
        e->setInputMask(QStringLiteral("99"));
        e->setFixedWidth(48);
        e->installEventFilter(this);
    }
    top->addWidget(edHours);
    top->addWidget(new QLabel(QStringLiteral(":"), this));
    top->addWidget(edMinutes);
    btTsHUp = new QPushButton(QStringLiteral("▲"), this);
    btTsHUp->setObjectName(QStringLiteral("btTsHUp"));
    btTsHDown = new QPushButton(QStringLiteral("▼"), this);
    btTsHDown->setObjectName(QStringLiteral("btTsHDown"));
    top->addWidget(btTsHUp);
    top->addWidget(btTsHDown);
    top->addStretch();
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    top->addWidget(btClose);
    lay->addLayout(top);

    // EnhFormShow fills the columns by position, and column 2 holds a check box instead of text.
    // Moving a column means changing the header labels, the widths and the cell list together.
    Mn_Time_Reserv_gr = new QTableWidget(0, 5, this);
    Mn_Time_Reserv_gr->setObjectName(QStringLiteral("Mn_Time_Reserv_gr"));
    Mn_Time_Reserv_gr->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Клиент"),
                                                  QStringLiteral("Отмена"), QStringLiteral("Контактное лицо"),
                                                  QStringLiteral("Сумма")});
    Mn_Time_Reserv_gr->setSelectionBehavior(QAbstractItemView::SelectRows);
    Mn_Time_Reserv_gr->setSelectionMode(QAbstractItemView::SingleSelection);
    Mn_Time_Reserv_gr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Mn_Time_Reserv_gr->horizontalHeader()->setStretchLastSection(true);
    Mn_Time_Reserv_gr->verticalHeader()->setDefaultSectionSize(32);
    Mn_Time_Reserv_gr->setColumnWidth(0, 150);
    Mn_Time_Reserv_gr->setColumnWidth(1, 160);
    Mn_Time_Reserv_gr->setColumnWidth(2, 70);
    Mn_Time_Reserv_gr->setColumnWidth(3, 200);
    lay->addWidget(Mn_Time_Reserv_gr, 1);

    auto *entry = new QGridLayout;
    btCard = new QPushButton(QStringLiteral("карта №"), this);
    btCard->setObjectName(QStringLiteral("btCard"));
    edCardNum = new QLineEdit(this);
    edCardNum->setObjectName(QStringLiteral("edCardNum"));
    edClient = new TeEdit(this);
    edClient->setObjectName(QStringLiteral("edClient"));
    edClient->EditAttr = EditAttr::Lookup | EditAttr::ReadOnlyChoice;
    edClient->Caption = QStringLiteral("Клиенты");
    edClient->RefDescr.TableName = QStringLiteral("DICT_PARTNERS");
    edClient->RefDescr.KeyFields = QStringLiteral("ID");
    edClient->RefDescr.ResultField = QStringLiteral("NAME,CARD_KEY");
    // Clients only, not their categories.
    edClient->RefDescr.Filter = QStringLiteral("attr_client = 1 and bin_and(coalesce(attributes, 0), 1) = 0");
    edClient->setReadOnly(true);
    edClient->Loaded();
    btClient = new QPushButton(QStringLiteral("клиент"), this);
    btClient->setObjectName(QStringLiteral("btClient"));
    btChClient = new QPushButton(QStringLiteral("..."), this);
    btChClient->setObjectName(QStringLiteral("btChClient"));
    btRes4Edit = new QPushButton(QStringLiteral("..."), this);
    btRes4Edit->setObjectName(QStringLiteral("btRes4Edit"));
    btNotesEdit = new QPushButton(QStringLiteral("..."), this);
    btNotesEdit->setObjectName(QStringLiteral("btNotesEdit"));
    for (QPushButton *b : {btChClient, btRes4Edit, btNotesEdit})
        b->setFixedWidth(56);
    edPersCnt = new QLineEdit(this);
    edPersCnt->setObjectName(QStringLiteral("edPersCnt"));
    edReserved4 = new QLineEdit(this);
    edReserved4->setObjectName(QStringLiteral("edReserved4"));
    edReserved4->setMaxLength(250);
    edNotes = new QLineEdit(this);
    edNotes->setObjectName(QStringLiteral("edNotes"));
    edNotes->setMaxLength(250);
    entry->addWidget(btCard, 0, 0);
    entry->addWidget(edCardNum, 0, 1);
    entry->addWidget(btClient, 1, 0);
    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(edClient, 1);
    clientRow->addWidget(btChClient);
    entry->addLayout(clientRow, 1, 1);
    entry->addWidget(new QLabel(QStringLiteral("Кол-во персон"), this), 2, 0);
    entry->addWidget(edPersCnt, 2, 1);
    entry->addWidget(new QLabel(QStringLiteral("Контактное лицо"), this), 3, 0);
    auto *contactRow = new QHBoxLayout;
    contactRow->addWidget(edReserved4, 1);
    contactRow->addWidget(btRes4Edit);
    entry->addLayout(contactRow, 3, 1);
    entry->addWidget(new QLabel(QStringLiteral("Примечания"), this), 4, 0);
    auto *notesRow = new QHBoxLayout;
    notesRow->addWidget(edNotes, 1);
    notesRow->addWidget(btNotesEdit);
    entry->addLayout(notesRow, 4, 1);
    auto *buttons = new QVBoxLayout;
    img_new = new QLabel(QStringLiteral("Новый"), this);
    img_new->setObjectName(QStringLiteral("img_new"));
    btNew = new QPushButton(QStringLiteral("новый"), this);
    btNew->setObjectName(QStringLiteral("btNew"));
    btSave = new QPushButton(QStringLiteral("сохранить"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btCreateCheck = new QPushButton(QStringLiteral("создать счет"), this);
    btCreateCheck->setObjectName(QStringLiteral("btCreateCheck"));
    buttons->addWidget(img_new);
    for (QPushButton *b : {btNew, btSave, btCreateCheck, btCard, btClient, btChClient, btRes4Edit,
                           btNotesEdit, btTsHUp, btTsHDown, btClose})
        b->setMinimumHeight(44);
    buttons->addWidget(btNew);
    buttons->addWidget(btSave);
    buttons->addWidget(btCreateCheck);
    buttons->addStretch();
    entry->addLayout(buttons, 0, 2, 5, 1);
    lay->addLayout(entry);

    // A click on an arrow may take the focus out of the time field, so the field to step comes
    // from on_control, which eventFilter keeps. The value 1 means the hours, and anything else
    // steps the minutes.
    connect(btTsHUp, &QPushButton::clicked, this, [this] {
        QLineEdit *f = on_control == 1 ? edHours : edMinutes;
        f->setText(on_control == 1 ? StepHours(f->text(), true) : StepMinutes(f->text(), true));
        // setText() does not emit textEdited, so the handler that marks typed changes does not run
        // and the flag has to be set here.
        CardModified = true;
    });
    connect(btTsHDown, &QPushButton::clicked, this, [this] {
        QLineEdit *f = on_control == 1 ? edHours : edMinutes;
        f->setText(on_control == 1 ? StepHours(f->text(), false) : StepMinutes(f->text(), false));
        CardModified = true;
    });
    connect(btNew, &QPushButton::clicked, this, [this] { btNewClick(); });
    connect(btSave, &QPushButton::clicked, this, [this] { SaveCard(); });
    connect(btCreateCheck, &QPushButton::clicked, this, [this] { btCreateCheckClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btCard, &QPushButton::clicked, this, [this] { btCardOkClick(); });
    connect(btClient, &QPushButton::clicked, this, [this] { btCardReadClick(); });
    connect(btChClient, &QPushButton::clicked, this, [this] { btChClientClick(); });
    // The contact and the notes on the on-screen keyboard.
    for (auto [button, field] : {std::pair{btRes4Edit, edReserved4}, std::pair{btNotesEdit, edNotes}})
        connect(button, &QPushButton::clicked, this, [this, field] {
            TKeyboard_fm *kb = Keyboard_fm();
            kb->ParentControl = field;
            const QRect under(field->mapToGlobal(QPoint(0, 0)), field->size());
            kb->move(PlaceUnderControl(under, WindowFrameSize(kb), screen()->availableGeometry()));
            // The text is compared before and after because the keyboard may write into the field
            // without textEdited being emitted. Closing it without a change leaves CardModified as
            // it was.
            const QString before = field->text();
            kb->exec();
            kb->ParentControl = nullptr;
            if (field->text() != before)
                CardModified = true;
        });
    connect(edCardNum, &QLineEdit::returnPressed, this, [this] { CardHandle(edCardNum->text().trimmed()); });
    // A card read on the serial reader while this window is active names the reservation's client.
    RegisterCardWindow(this, [this](const QString &card) { CardHandle(card); });
    // Any change the user makes to an entry field marks the entry as changed.
    for (QLineEdit *e : {edHours, edMinutes, edCardNum, edPersCnt, edReserved4, edNotes})
        connect(e, &QLineEdit::textEdited, this, [this] { CardModified = true; });
    // Moving between cells of the same row keeps the entry. The handler also stays quiet while
    // EnhFormShow rebuilds the grid and while SaveCard is working, since ShowReserv would
    // otherwise overwrite the fields in the middle of either.
    connect(Mn_Time_Reserv_gr, &QTableWidget::currentCellChanged, this, [this](int row, int, int prev) {
        if (m_loading || processed || row == prev)
            return;
        CardModified = false;
        ShowReserv();
    });
}

// Remembers which time field was used last, for the arrow buttons. The event is only observed and
// goes on to the base class, so the fields still react as usual.
bool TTimeReservFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) {
        if (o == edHours)
            on_control = 1;
        else if (o == edMinutes)
            on_control = 2;
    }
    return TeForm::eventFilter(o, e);
}

// An empty or non-numeric key gives 0, the same value that setClient(0) uses for no client.
int TTimeReservFrm::currentClient() const
{
    return edClient->GetKeyValue().toInt();
}

// Puts the key into the lookup field and lets it read the matching texts. A database error is
// shown here and not passed on, so callers carry on filling the other fields.
void TTimeReservFrm::setClient(int id)
{
    edClient->RefDescr.KeyValue = QString::number(id);
    try {
        edClient->Refresh();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TTimeReservFrm::btCardOkClick()
{
    Tdigits_fm *pad = digits_fm();
    pad->Tag = -1;
    pad->Calc_ed->setText(edCardNum->text());
    pad->Calc_ed->selectAll();
    const QRect under(edCardNum->mapToGlobal(QPoint(0, 0)), edCardNum->size());
    pad->move(PlaceUnderControl(under, WindowFrameSize(pad), screen()->availableGeometry()));
    // Any result other than 1 leaves both the card number and the client as they were.
    if (pad->exec() != 1)
        return;
    edCardNum->setText(pad->Calc_ed->text().trimmed());
    CardHandle(edCardNum->text());
}

void TTimeReservFrm::btCardReadClick()
{
    edCardNum->setFocus();
    const QString card = WorkstationHost().waitForCard().trimmed();
    // A wait given up or run out brings no card: the client already chosen stays.
    if (card.isEmpty())
        return;
    // Only a non-empty card gets this far, because CardHandle treats an empty text as an order to
    // clear the client.
    CardHandle(card);
}

void TTimeReservFrm::btChClientClick()
{
    const QString before = edClient->GetKeyValue();
    edClient->EditButtonClick(false);
    // The key is compared with the one from before the lookup, so closing the list or picking the
    // same client again neither touches the card field nor marks the entry as changed.
    if (edClient->GetKeyValue() == before)
        return;
    edCardNum->setText(edClient->RefDescr.ResultValues.value(0));
    CardModified = true;
}

// Returns null when the grid has no current row. The pointer leads into m_list and is valid only
// until EnhFormShow loads the list again, so copy what is needed before a reload.
const Reservation *TTimeReservFrm::currentReservation() const
{
    const int row = Mn_Time_Reserv_gr->currentRow();
    return row >= 0 && row < m_list.size() ? &m_list.at(row) : nullptr;
}

// Loads everything anew and makes the row with the id keepId current; if that id is not in the
// day's list, the first row is taken. When reading fails, the list is emptied, so the window shows
// a blank entry and not rows of an earlier load.
void TTimeReservFrm::EnhFormShow(int keepId)
{
    edDat->setText(QLocale().toString(date, QLocale::ShortFormat));
    btCreateCheck->setEnabled(CreateCheckEnabled(date, CurrentSession().WorkDayStartAt));
    try {
        const auto t = Db::SelectOne(QStringLiteral("select name from dict_tables where id = :id"),
                                     {{QStringLiteral("id"), tableId}});
        edTable->setText(t ? t->value(QStringLiteral("name")).toString() : QString());
        m_list = DayList(tableId, date);
    } catch (const EAppError &e) {
        m_list.clear();
        ShowAppError(e);
    }
    // setRowCount() and setCurrentCell() can emit currentCellChanged while the rows are only half
    // built. The flag mutes the handler, and ShowReserv is called once at the end instead.
    m_loading = true;
    Mn_Time_Reserv_gr->setRowCount(int(m_list.size()));
    int current = 0;
    for (int i = 0; i < m_list.size(); ++i) {
        const Reservation &r = m_list.at(i);
        if (r.id == keepId)
            current = i;
        const QStringList cells{r.openTime.toString(QStringLiteral("dd.MM.yyyy HH:mm")), r.clientName,
                                QString(), r.reservedFor, QString::number(r.summa, 'f', 2)};
        // Cancelled rows grey, rows already turned into a check blue.
        const QColor colour = r.returned      ? QColor(128, 128, 128)
                              : r.usedCnt > 0 ? QColor(0, 0, 255)
                                              : QColor();
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (colour.isValid())
                item->setForeground(colour);
            Mn_Time_Reserv_gr->setItem(i, c, item);
        }
        auto *box = new QCheckBox(Mn_Time_Reserv_gr);
        box->setChecked(r.returned);
        // The captured index i fits m_list because the boxes are created again with every load.
        // clicked is emitted for user clicks and not by setChecked(), so putting the tick back
        // does not call this handler again.
        connect(box, &QCheckBox::clicked, this, [this, i, box](bool on) {
            box->setChecked(!on); // the list shows the stored state until the change is confirmed
            cancelRow(i, on);
        });
        Mn_Time_Reserv_gr->setCellWidget(i, 2, box);
    }
    if (!m_list.isEmpty())
        Mn_Time_Reserv_gr->setCurrentCell(current, 0);
    m_loading = false;
    // Ends the state that SaveCard began. A successful save relies on this line to make the row
    // handler work again.
    processed = false;
    CardModified = false;
    ShowReserv();
}

// Starts an empty entry but leaves the hours and minutes as they stand. The grid keeps its current
// row, so from here on new_card is what tells SaveCard not to use that row's id.
void TTimeReservFrm::ClearReserv()
{
    setClient(0);
    edCardNum->clear();
    edNotes->clear();
    edReserved4->clear();
    edPersCnt->clear();
    new_card = true;
    img_new->setVisible(true);
}

void TTimeReservFrm::ShowReserv()
{
    const Reservation *r = currentReservation();
    // With no reservation on the day the window goes straight to a new entry, so the first one can
    // be typed without pressing the button for a new one.
    if (!r) {
        ClearReserv();
        return;
    }
    new_card = false;
    edHours->setText(r->openTime.toString(QStringLiteral("HH")));
    edMinutes->setText(r->openTime.toString(QStringLiteral("mm")));
    setClient(r->clientId);
    edCardNum->setText(r->clientCard);
    edNotes->setText(r->notes);
    edReserved4->setText(r->reservedFor);
    edPersCnt->setText(r->persons.isNull() ? QString() : r->persons.toString());
    CardModified = false;
    img_new->setVisible(false);
}

// Returns true when the caller may go on: nothing was changed, the user chose not to save, or the
// save succeeded. It returns false only when the user wanted to save and SaveCard did not manage
// it, so that the input is not lost.
bool TTimeReservFrm::askSaveChanges()
{
    if (!CardModified)
        return true;
    const auto answer = MessageBoxes().show(MsgKind::Question, GetMessageText(1124), QString(),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer != QMessageBox::Yes || SaveCard();
}

void TTimeReservFrm::btNewClick()
{
    if (!askSaveChanges())
        return;
    ClearReserv();
    // After the answer No the flag is still set from the discarded input. Without this reset the
    // empty entry would at once count as changed and closing would ask again.
    CardModified = false;
}

// Returns true only when the reservation was stored and the list reloaded. On every other outcome
// the fields keep their content, which askSaveChanges relies on to stop closing or starting a new
// entry.
bool TTimeReservFrm::SaveCard()
{
    // From here to the end the row handler is silent. Each early return has to set the flag back
    // to false, or selecting another row would no longer fill the fields.
    processed = true;
    const auto time = FieldTime(edHours->text(), edMinutes->text());
    if (!time) {
        // Hours 00-23 and minutes 00-59 only; nothing is stored and the entry stays.
        MessageBoxes().show(MsgKind::Information,
                            QStringLiteral("Неверное время: %1:%2").arg(edHours->text(), edMinutes->text()),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        processed = false;
        return false;
    }
    Entry e;
    const Reservation *current = currentReservation();
    // The id of the current row is used only when the entry shows that row. After the button for a
    // new entry, or with an empty list, the id is 0 even if a row is still highlighted.
    e.id = !new_card && current ? current->id : 0;
    e.tableId = tableId;
    e.at = QDateTime(date, *time);
    e.clientId = currentClient();
    e.reservedFor = edReserved4->text();
    e.notes = edNotes->text();
    e.persons = edPersCnt->text();
    try {
        if (Save(e) != SaveResult::Saved) {
            processed = false;
            return false;
        }
    } catch (const EAppError &err) {
        // The entry stays in the fields so that it can be corrected and saved again.
        ShowAppError(err, QMessageBox::Cancel);
        processed = false;
        return false;
    }
    EnhFormShow(e.id);
    return true;
}

void TTimeReservFrm::btCreateCheckClick()
{
    const Reservation *r = currentReservation();
    if (!r || !btCreateCheck->isEnabled())
        return;
    try {
        // r points into m_list, which the reload replaces. Its id is copied as the argument before
        // that happens, and r must not be used afterwards. Without a created check the window
        // stays as it is.
        if (CreateCheck(*r, CurrentSession().WorkDayID, Settings::WorkStationID))
            EnhFormShow(r->id);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Asks before changing the stored state, with No as the default button. The row handed over is
// checked against the list, and "cancelled" is the tick the user asked for, so clearing a tick
// takes the same path as setting one.
void TTimeReservFrm::cancelRow(int row, bool cancelled)
{
    if (row < 0 || row >= m_list.size())
        return;
    if (MessageBoxes().show(MsgKind::Question, GetMessageText(1159), QString(),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The id is taken before the reload, because the same row may hold another reservation
    // afterwards. The list is read again even after an error, so the grid shows what the database
    // holds.
    const int id = m_list.at(row).id;
    try {
        Cancel(id, cancelled);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    EnhFormShow(id);
}

// Common end of the ways a card number comes in: the number pad, Enter in the field and the card
// reader. A known card sets the client; an unknown one clears the client and the field and shows
// message 1118 with the number. If the lookup itself fails, the error is shown and the client
// chosen before stays.
void TTimeReservFrm::CardHandle(const QString &card)
{
    if (card.isEmpty()) {
        setClient(0);
        edCardNum->clear();
        return;
    }
    try {
        if (const auto id = ClientByCard(card)) {
            setClient(*id);
            edCardNum->setText(card);
        } else {
            setClient(0);
            edCardNum->clear();
            MessageBoxes().show(MsgKind::Information,
                                GetMessageText(1118).replace(QStringLiteral("%s"), card), QString(),
                                QMessageBox::Ok, QMessageBox::Ok);
        }
        CardModified = true;
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// The close button calls close() and so passes through here too. When the changes should be saved
// but could not be, the event is ignored and the window stays open with the input.
void TTimeReservFrm::closeEvent(QCloseEvent *e)
{
    if (!askSaveChanges()) {
        e->ignore();
        return;
    }
    TeForm::closeEvent(e);
}
