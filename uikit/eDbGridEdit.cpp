// Editing rows in the grid: the start of an edit, the in-place editor, the record card, value
// tests, post and cancel, and the undo history.
#include "uikit/eDbGrid.h"

#include "core/DbError.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

// Opens, tests, stores and closes edits of a grid row, and reverses finished ones. BegEdit puts
// the dataset into edit or insert state and then opens an in-place editor, the modal record card
// or nothing visible. Values pass from the column's editor through TestVal into the dataset, and
// EndEdit posts or cancels them. The stIsEdit flag marks an open edit, while EditMode and IsNewRow
// tell EndEdit which kind it is ending. Each successful post adds an entry to m_history, which
// DoUndo takes back newest first.
std::function<void(TeGridCardFrm *)> TeDBGrid::CardExecHook;

namespace
{

QIcon cardIcon(bool ok)
{
    QPixmap pm(32, 32);
    // A new QPixmap holds undefined pixels, so it is cleared before the strokes are drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ok ? QColor(0x2E, 0x7D, 0x32) : QColor(0xB0, 0x30, 0x30), 4, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    p.setPen(pen);
    if (ok) {
        p.drawPolyline(QPolygon({QPoint(6, 17), QPoint(13, 24), QPoint(26, 8)}));
    } else {
        p.drawLine(8, 8, 24, 24);
        p.drawLine(24, 8, 8, 24);
    }
    return QIcon(pm);
}
} // namespace

// While this is true, BegEdit lets an edit start on a read-only column if that column is a check
// box.
bool TeDBGrid::s_checkBoxEdit = false;

// ---------------------------------------------------------------------------------------------

TeGridCardFrm::TeGridCardFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName("TeChoiceFrm");
    resize(320, 204);
    panel1 = new QWidget(this);
    panel1->setObjectName("panel1");
    sPanel1 = new QWidget(this);
    sPanel1->setObjectName("sPanel1");
    sPanel1->setFixedWidth(50);
    auto mk = [&](const char *name, bool ok) {
        auto *b = new QToolButton(sPanel1);
        b->setObjectName(name);
        b->setFixedSize(47, 47);
        b->setIcon(cardIcon(ok));
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        // Clicking a button must not take the keyboard focus away from the editor being filled in.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    btOk = mk("btOk", true);
    btCancel = mk("btCancel", false);
    btOk->move(1, 1);
    btCancel->move(1, 49);
    connect(btOk, &QAbstractButton::clicked, this, &TeGridCardFrm::ClickOk);
    connect(btCancel, &QAbstractButton::clicked, this, &TeGridCardFrm::ClickCancel);
}

// The card closes only when the handler agrees. If the handler returns false, for example because
// a required cell is empty, the dialog stays open with its values. Without a handler it simply
// accepts.
void TeGridCardFrm::ClickOk()
{
    if (!OnCardEndEdit || OnCardEndEdit(this, true))
        accept();
}

// The handler's answer is ignored here, so cancelling closes the card whatever it returns.
void TeGridCardFrm::ClickCancel()
{
    if (OnCardEndEdit)
        OnCardEndEdit(this, false);
    reject();
}

// Moves the focus to the next visible text editor or check box of the card. From the last one, or
// from a widget that is not in the list, it presses OK instead, so Enter pressed repeatedly walks
// through the record and then saves it.
void TeGridCardFrm::GoForward(QWidget *current)
{
    QList<QWidget *> order;
    for (QWidget *w : panel1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && (qobject_cast<TeEdit *>(w) || qobject_cast<QCheckBox *>(w)))
            order << w;
    // The order follows the cardOrder property, which openRecordCard sets to the column's index in
    // the grid.
    std::stable_sort(order.begin(), order.end(), [](QWidget *a, QWidget *b) {
        return a->property("cardOrder").toInt() < b->property("cardOrder").toInt();
    });
    const int i = int(order.indexOf(current));
    if (i >= 0 && i + 1 < order.size())
        order[i + 1]->setFocus();
    else
        btOk->click();
}

// Escape is handled here because QDialog would call reject() directly and the OnCardEndEdit
// handler would not be told.
void TeGridCardFrm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        ClickOk();
    else if (e->key() == Qt::Key_Escape)
        ClickCancel();
    else
        QDialog::keyPressEvent(e);
}

void TeGridCardFrm::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The button strip keeps its fixed width at the right edge and panel1 takes the rest: a card
    // 320 wide gives the editors 270.
    sPanel1->setGeometry(width() - sPanel1->width(), 0, sPanel1->width(), height());
    panel1->setGeometry(0, 0, width() - sPanel1->width(), height());
}

// ---------------------------------------------------------------------------------------------

QVariant TeDBGrid::valueForField(int f, const QString &text) const
{
    // Turns typed text into the type of field f. Empty text for a number gives a null value. Text
    // that cannot be read as the field's type is returned unchanged as a string, so callers must
    // not assume the result has the field's type.
    switch (m_ds->fieldKind(f)) {
    case TeFieldKind::Integer: {
        if (text.trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        // A whole number is tried first, because going through double would lose digits above
        // 2^53.
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (ok)
            return v;
        const double d = text.trimmed().toDouble(&ok);
        // Fractions are rounded, not cut: "12.6" is stored as 13.
        return ok ? QVariant(qlonglong(qRound64(d))) : QVariant(text);
    }
    case TeFieldKind::Float: {
        if (text.trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        // Both decimal signs are accepted, so "3,5" and "3.5" give 3.5. With a thousands
        // separator, "1.234,5" becomes "1.234.5", fails to parse and comes back as text.
        const double d = QString(text).replace(',', '.').trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant(text);
    }
    case TeFieldKind::Date: {
        // The program's own format wins over the two fixed ones, which matters when a text could
        // be read in more than one way.
        const QString fmt = ProgramFormatSettings().shortDateFormat;
        QDate d = QDate::fromString(text.trimmed(), fmt);
        if (!d.isValid())
            d = QDate::fromString(text.trimmed(), "dd.MM.yyyy");
        if (!d.isValid())
            d = QDate::fromString(text.trimmed(), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant(text);
    }
    case TeFieldKind::DateTime: {
        // QDateTime::fromString must match the whole text, so each way of writing needs its own
        // pattern. A pattern without a time gives midnight: "05.03.2024" becomes 05.03.2024 00:00.
        for (const char *fmt :
             {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy", "dd.MM.yy HH:mm", "dd.MM.yy"}) {
            const QDateTime dt = QDateTime::fromString(text.trimmed(), QString::fromLatin1(fmt));
            if (dt.isValid())
                return dt;
        }
        const QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return dt.isValid() ? QVariant(dt) : QVariant(text);
    }
    default:
        return text;
    }
}

// Returns false when the edit is refused. In the card modes the dialog runs inside this call, so
// by the time true comes back the edit has normally already been saved or cancelled.
bool TeDBGrid::BegEdit(TEditMode mode)
{
    // An edit already open keeps its own mode: ending it must still know whether it inserts.
    if (State & stIsEdit)
        return false;
    EditMode = mode;
    IsNewRow = mode == emNewRow || mode == emSilentInsert;
    TeColumn *cur = Column(SelectedIndex());
    if (!m_ds || !m_ds->isActive() || ReadOnly)
        return false;
    // NoEdit stops every mode except emNewRow, so it also stops emSilentInsert. NoInsert below
    // concerns emNewRow alone.
    if ((GridAttr & GridAttr::NoEdit) && mode != emNewRow)
        return false;
    if (mode == emNewRow && (GridAttr & GridAttr::NoInsert))
        return false;
    if ((mode == emEditCurr || mode == emSilentEdit) &&
        (!cur || (cur->isReadOnly() && !((cur->EditAttr & EditAttr::CheckBox) && s_checkBoxEdit))))
        return false;
    // Past the last record there is no row to change; inserting is still possible.
    if (!IsNewRow && m_ds->isEof())
        return false;
    // The card later uses this row to place itself and, in emEditAll, to read the cell texts.
    m_editRow = CurrentRow();
    try {
        if (IsNewRow) {
            m_ds->insert();
            for (const auto &c : m_columns) {
                const int f = c->FieldIndex();
                if (f < 0)
                    continue;
                TeFieldProps &fp = FieldProps(c->FieldName);
                const TeFieldKind kind = m_ds->fieldKind(f);
                // Only the first matching rule gives the default: the field's own expression, then
                // the current date, then the colour value, then zero for a numeric key. Fields
                // that match none are left as insert() made them.
                if (!fp.DefaultExpression.isEmpty()) {
                    if (fp.DefaultExpression == "date")
                        m_ds->setValue(f, valueForField(f, Clock().now().date().toString(
                                                               ProgramFormatSettings().shortDateFormat)));
                    else
                        m_ds->setValue(f, valueForField(f, fp.DefaultExpression));
                } else if (c->EditAttr & EditAttr::NewRowDate) {
                    // The clock is read once, so the date and the time stored come from the same
                    // moment.
                    const QDateTime now = Clock().now();
                    if (c->EditAttr & EditAttr::WithTime)
                        m_ds->setValue(f, now);
                    else if (kind == TeFieldKind::Date)
                        m_ds->setValue(f, now.date());
                    else
                        m_ds->setValue(f, QDateTime(now.date(), QTime(0, 0)));
                } else if (c->EditAttr & EditAttr::Colour) {
                    m_ds->setValue(f, -1);
                } else if ((kind == TeFieldKind::Integer || kind == TeFieldKind::Float) &&
                           m_ds->fieldName(f).compare(PrimaryKeyFields, Qt::CaseInsensitive) == 0) {
                    // PrimaryKeyFields is compared as a whole with the field name, so this applies
                    // only when the key is a single field.
                    m_ds->setValue(f, 0);
                }
                fp.Tag = 0;
            }
        } else {
            // The row is read again before its values are copied, and copied before edit(), so
            // m_oldValues holds what an undo has to put back.
            m_ds->refreshRow();
            m_oldValues = rowValues();
            m_ds->edit();
        }
    } catch (const EFIBError &) {
        // No edit began: a row half set up (an insert whose defaults were refused) is dropped.
        if (m_ds->state() == TeGridDataSet::DsState::Edit || m_ds->state() == TeGridDataSet::DsState::Insert)
            m_ds->cancel();
        MessageBoxes().show(MsgKind::Error, SystemText(13, "Вы не имеете прав для модификации таблицы"),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return false;
    }
    // The handler is asked after the dataset has entered its edit state, so a refusal has to
    // cancel that state. It gets the field name for a one-cell edit and an empty name when the
    // whole row is edited.
    if (OnBegEdit) {
        const QString fn =
            (mode == emEditAll || mode == emNewRow) ? QString() : (cur ? cur->FieldName : QString());
        if (!OnBegEdit(this, fn)) {
            m_ds->cancel();
            State &= ~stIsEdit;
            return false;
        }
    }
    // Must be set before the card opens: the card's modal loop can run EndEdit, which clears the
    // flag, and openRecordCard tests it when the dialog closes.
    State |= stIsEdit;
    switch (mode) {
    case emEditAll:
    case emNewRow:
        openRecordCard();
        break;
    case emEditCurr:
    case emNone:
        openInPlaceEditor();
        break;
    case emSilentEdit:
        prepareEditor();
        break;
    // The dataset stays in insert state with its defaults; there is no editor to prepare.
    case emSilentInsert:
        break;
    }
    return true;
}

// The current cell's editor made ready as for an in-place edit, but neither placed nor shown: a run
// over many rows tests and posts each value through it without drawing it or moving the focus.
void TeDBGrid::prepareEditor()
{
    FEditColumn = Column(SelectedIndex());
    // A check box column has no text editor to prepare, but FEditColumn stays set, so EndEdit
    // still reports its field name.
    if (!FEditColumn || (FEditColumn->EditAttr & EditAttr::CheckBox))
        return;
    TeColumn *c = FEditColumn;
    FieldProps(c->FieldName).Tag = 0;
    m_oldValue = m_ds->currentValue(c->FieldIndex()).toString();
    TeEdit *ed = c->eEditor;
    ed->OnEndEdit = [this](TeEdit *, bool isModify) { return EndEdit(this, isModify); };
    InitEditor(c);
    // The cell's own text is not put into it: nobody sees it, and the run sets the value tested.
    ed->RefDescr.KeyValue = c->RefDescr.KeyValue;
    ed->PickList = c->PickList;
    ed->Refresh();
}

void TeDBGrid::openInPlaceEditor()
{
    FEditColumn = Column(SelectedIndex());
    if (!FEditColumn || (FEditColumn->EditAttr & EditAttr::CheckBox))
        return;
    TeColumn *c = FEditColumn;
    const QRect r = visualRect(currentIndex());
    FieldProps(c->FieldName).Tag = 0;
    m_oldValue = m_ds->currentValue(c->FieldIndex()).toString();
    TeEdit *ed = c->eEditor;
    // visualRect gives viewport coordinates, so the editor must be a child of the viewport for the
    // rectangle to fit.
    ed->setParent(viewport());
    // In a low row the editor keeps its natural height: with a row of 18 and a hint of 22 it is 22
    // high and covers part of the next row.
    ed->setGeometry(r.left(), r.top(), r.width(), std::max(r.height(), ed->sizeHint().height()));
    ed->OnEndEdit = [this](TeEdit *, bool isModify) { return EndEdit(this, isModify); };
    // This clears the editor's text and resets its key, so it has to come before the cell's own
    // text and key are put in.
    InitEditor(c);
    ed->setText(GetText(c, CurrentRow()));
    ed->RefDescr.KeyValue = c->RefDescr.KeyValue;
    ed->PickList = c->PickList;
    ed->Refresh();
    ed->show();
    ed->setFocus();
    // Puts the cursor at the start without selecting, so a long text shows its beginning.
    ed->home(false);
}

void TeDBGrid::InitEditor(TeColumn *c)
{
    c->FLabel->setFont(TitleFont);
    if (c->EditAttr & EditAttr::CheckBox) {
        // This method runs for each edit on the same check box. Without the disconnect the
        // handlers would pile up and one click would be tested several times.
        QObject::disconnect(c->FCheckBox, &QCheckBox::clicked, this, nullptr);
        connect(c->FCheckBox, &QCheckBox::clicked, this, [this, c] { cardCheckBoxClick(c->FCheckBox); });
        c->FCheckBox->setFont(font());
        c->FLabel->adjustSize();
    } else {
        TeEdit *ed = c->eEditor;
        ed->RefDescr.Assign(c->RefDescr);
        // Copied afresh each time; the date and number flags added below go to the editor only and
        // leave the column's attributes alone.
        ed->EditAttr = c->EditAttr;
        ed->EditField = c->FieldName;
        ed->setObjectName(c->FieldName + "Editor");
        const int f = c->FieldIndex();
        if (f >= 0) {
            const TeFieldKind k = m_ds->fieldKind(f);
            if (k == TeFieldKind::Date || k == TeFieldKind::DateTime)
                ed->EditAttr |= EditAttr::CalendarDate;
            if (k == TeFieldKind::Float)
                ed->EditAttr |= EditAttr::Number;
        }
        ed->Style = TeEdit::esSimple;
        ed->RefDescr.KeyValue = "0";
        ed->setText(QString());
        if ((ed->EditAttr & (EditAttr::Lookup | EditAttr::PickList)) || c->EllipsisButton)
            ed->Style = TeEdit::esEllipsis;
        // The editor's tests come back to the grid through editorTestVal, and so end in the same
        // TestVal that EndEdit uses.
        ed->OnTestVal = [this](TeEdit *e, const QVariant &v) { return editorTestVal(e, v); };
        ed->setFont(font());
        ed->Loaded();
    }
    c->FLabel->setText(c->TitleCaptionFlat());
}

// An editor that belongs to no column has no field to store into, so its value is accepted.
bool TeDBGrid::editorTestVal(TeEdit *ed, const QVariant &value)
{
    return ed->Column ? TestVal(ed->Column, value) : true;
}

// Stores the column's value in the current record and then asks OnTestVal about it. The argument
// serves only the first handler and the test for emptiness: what gets stored is read from the
// editor or check box itself, so that control must be set before the call. A refusal does not
// restore the field's earlier value.
bool TeDBGrid::TestVal(TeColumn *c, const QVariant &valueIn)
{
    QVariant value = valueIn;
    if (OnBeforeTestVal && !OnBeforeTestVal(this, c->FieldName, value))
        return false;
    const int f = c->FieldIndex();
    if (f < 0)
        return true;
    TeEdit *ed = c->eEditor;
    const qint64 a = c->EditAttr;
    const TeFieldKind kind = m_ds->fieldKind(f);
    const bool emptyValue = value.toString().isEmpty();
    if (a & (EditAttr::PickList | EditAttr::FlagSet)) {
        // A pick list shows a text but stores its key.
        m_ds->setValue(f, valueForField(f, ed->RefDescr.KeyValue));
    } else if (a & EditAttr::CheckBox) {
        m_ds->setValue(f, c->FCheckBox->isChecked() ? 1 : 0);
    } else if (a & EditAttr::Lookup) {
        // A lookup stores the chosen key in SourceField, not in the displayed field. Key "42" is
        // converted to that field's type; an empty key or "0" clears the reference to null.
        const int sf = m_ds->fieldIndex(c->SourceField);
        if (sf >= 0) {
            const QString k = ed->RefDescr.KeyValue;
            m_ds->setValue(sf, k.isEmpty() || k == "0" ? QVariant() : valueForField(sf, k));
        }
    } else if (a & EditAttr::Colour) {
        m_ds->setValue(f, valueForField(f, ed->RefDescr.KeyValue));
    } else if ((kind == TeFieldKind::Date || kind == TeFieldKind::DateTime) && emptyValue) {
        // valueForField would hand back the empty text for a date, so null is set directly.
        m_ds->setValue(f, QVariant());
    } else if (kind == TeFieldKind::Integer || kind == TeFieldKind::Float) {
        if (emptyValue && (a & EditAttr::EmptyIsNull))
            m_ds->setValue(f, QVariant());
        else
            m_ds->setValue(f, valueForField(f, EvalNumberText(ed->text())));
    } else {
        m_ds->setValue(f, valueForField(f, ed->text()));
    }
    bool result = true;
    // The handler sees the value read back from the dataset, not the text typed.
    if (OnTestVal)
        result = OnTestVal(this, c->FieldName, m_ds->currentValue(f));
    // Bit 1 of Tag marks the field as having passed its test; starting an edit clears it.
    if (result)
        FieldProps(c->FieldName).Tag |= 1;
    return result;
}

bool TeDBGrid::EndEdit(QObject *, bool isModify)
{
    // Ending an edit shows messages and hides editors, which can lead back here. A nested call is
    // turned away, and Guard resets the flag on every way out, including the early returns.
    if (m_processed)
        return false;
    m_processed = true;
    struct Guard {
        bool &flag;
        ~Guard() { flag = false; }
    } guard{m_processed};

    // Remembered now because EditMode is reset before the method ends.
    const bool card = EditMode == emEditAll || EditMode == emNewRow;
    if (isModify && card) {
        State |= stIsTestAll;
        struct Clear {
            int &st;
            ~Clear() { st &= ~stIsTestAll; }
        } clear{State};
        // Only the columns that have an editor on the card are tested and stored: a hidden
        // column's editor holds no value of this row and must not overwrite its field.
        for (const auto &cp : m_columns) {
            TeColumn *c = cp.get();
            if (c->isReadOnly() || !c->Visible || c->Width <= 0)
                continue;
            // A check box always gives "1" or "0", so Required never rejects one.
            const QString text = (c->EditAttr & EditAttr::CheckBox) ? (c->FCheckBox->isChecked() ? "1" : "0")
                                                                    : c->eEditor->text();
            if (text.isEmpty() && (c->EditAttr & EditAttr::Required)) {
                MessageBoxes().show(
                    MsgKind::Information,
                    SystemText(17, "Ячейка <%s> должна содержать значение").replace("%s", c->TitleCaptionFlat()),
                    QString(), QMessageBox::Cancel, QMessageBox::Cancel);
                return false;
            }
            if (!TestVal(c, text))
                return false;
        }
    }
    if (OnEndEdit) {
        const QString fn = FEditColumn ? FEditColumn->FieldName : QStringLiteral("ALL");
        // A handler can stop a save but not a cancel.
        if (!OnEndEdit(this, fn, isModify) && isModify)
            return false;
    }
    if (isModify) {
        // A text longer than its column would come back as the server's "string right truncation",
        // which names no field: it is refused here with the column's title. (A paste collects the
        // database's refusals of its rows itself.)
        for (const auto &c : m_columns) {
            // -1 skips the column: it has no field, or the caller collects database errors through
            // m_postErrorSink.
            const int f = !m_postErrorSink && c->hasField() ? c->FieldIndex() : -1;
            const int max = f >= 0 ? m_ds->fieldMaxChars(f) : 0;
            const int typed = f >= 0 ? int(CharCount(m_ds->currentValue(f).toString())) : 0;
            // A maximum of 0 means no limit is checked. With a maximum of 20, 20 characters pass
            // and 21 are refused.
            if (max > 0 && typed > max) {
                MessageBoxes().show(MsgKind::Information,
                                    QStringLiteral("Поле «%1»: не больше %2 символов (введено %3).")
                                        .arg(c->TitleCaptionFlat())
                                        .arg(max)
                                        .arg(typed),
                                    QString(), QMessageBox::Cancel, QMessageBox::Cancel);
                return false;
            }
        }
        try {
            m_ds->post();
        } catch (const EFIBError &e) {
            // After a refused post stIsEdit stays set and the editor stays open, so the user can
            // correct the value or cancel. The false result also keeps the card from closing.
            if (m_postErrorSink)
                m_postErrorSink(e);
            else
                showDbError(e);
            for (const auto &c : m_columns)
                FieldProps(c->FieldName).Tag = 0;
            return false;
        }
    } else {
        m_ds->cancel();
    }
    State &= ~stIsEdit;
    if (FEditColumn) {
        FEditColumn->eEditor->hide();
        FEditColumn = nullptr;
    } else if (card) {
        // The card borrowed each column's editor, label and check box by making them its children;
        // here they go back to the grid.
        for (const auto &c : m_columns) {
            c->eEditor->hide();
            c->eEditor->setParent(viewport());
            c->FLabel->hide();
            c->FLabel->setParent(this);
            c->FCheckBox->hide();
            c->FCheckBox->setParent(this);
        }
    }
    if (isModify) {
        // Done while IsNewRow still tells an insert from an update, and before RefreshData reloads
        // the rows, because the entry records the key of the row just posted.
        if (Settings::UndoSize > 0)
            AddToUndo(IsNewRow ? 'I' : 'U');
        State |= stIsModify;
        if (IsNewRow)
            RefreshData();
    }
    EditMode = emNone;
    IsNewRow = false;
    setFocus();
    viewport()->update();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The record card: one editor per visible column, at most 15 one under another.

void TeDBGrid::openRecordCard()
{
    TeGridCardFrm *card = m_card;
    // m_editRow can be negative, so the card is then lined up with row 0.
    const QRect cell = visualRect(m_model->index(std::max(0, m_editRow), 0));
    const QPoint origin = viewport()->mapToGlobal(QPoint(0, 0));
    card->move(origin.x() + 12, origin.y() + cell.top());
    card->setWindowTitle(EditMode == emNewRow ? SystemText(172, "Новая запись")
                                              : SystemText(259, "Карточка"));
    card->first_control = nullptr;

    std::vector<TeColumn *> visible;
    for (const auto &c : m_columns)
        if (c->Visible && c->Width > 0)
            visible.push_back(c.get());
    const int n = int(visible.size());
    // L is the number of layout columns and R the rows in each. 14 fields give one column of 14;
    // 15 give L = 2 and R = 8; 20 give two columns of 10. R is at least 1, so the remainders taken
    // below never divide by zero.
    const int L = n / 15 + 1;
    const int R = std::max(1, n / L + (n % L > 0 ? 1 : 0));
    int x = 10, y = 10, h = 0, wl = 0, we = 0, p = 0;
    auto editorOf = [](TeColumn *c) -> QWidget * {
        return (c->EditAttr & EditAttr::CheckBox) ? static_cast<QWidget *>(c->FCheckBox) : c->eEditor;
    };
    // The editors of visible[from..to] stand right of the widest label of their layout column.
    auto placeEditors = [&](int from, int to) {
        // Only the horizontal position changes here; the loop below has already set the vertical
        // one. It has to wait until the layout column is full, because the widest label is not
        // known earlier.
        for (int k = from; k <= to; ++k)
            editorOf(visible[k])->move(x + wl + 5, editorOf(visible[k])->y());
    };
    for (TeColumn *c : visible) {
        const int i = IndexOf(c);
        c->FLabel->setParent(card->panel1);
        QWidget *ed;
        if (c->EditAttr & EditAttr::CheckBox) {
            QCheckBox *cb = c->FCheckBox;
            cb->setParent(card->panel1);
            cb->installEventFilter(this);
            cb->show();
            cb->setText(QString());
            cb->adjustSize();
            we = std::max(we, 200);
            ed = cb;
        } else {
            TeEdit *e = c->eEditor;
            e->setParent(card->panel1);
            // A read-only editor can still be clicked into, for example to copy its text, but Tab
            // passes it by.
            e->ReadOnlyEditor = c->isReadOnly();
            e->setReadOnly(c->isReadOnly());
            e->setFocusPolicy(c->isReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
            e->installEventFilter(this);
            // A handler left over from an in-place edit would end the whole edit from a single
            // field. On the card only its buttons do that.
            e->OnEndEdit = nullptr;
            e->PickList = c->PickList;
            e->Caption = c->TitleCaptionFlat();
            e->resize(std::max(c->Width, c->DefWidth), e->sizeHint().height());
            e->show();
            we = std::max(we, e->width());
            ed = e;
        }
        ed->setProperty("cardOrder", i);
        c->FLabel->show();
        // Comes before the label is measured, since it sets the label's font and text, and before
        // the values are loaded, since it empties the editor.
        InitEditor(c);
        c->FLabel->adjustSize();
        // The first control's height sets the row height for the entire card.
        if (h == 0)
            h = ed->height();
        c->FLabel->move(x, y + std::max(0, (h - c->FLabel->height()) / 2));
        if (c->EditAttr & EditAttr::CheckBox) {
            QCheckBox *cb = c->FCheckBox;
            cb->move(cb->x(), y);
            // cardCheckBoxClick finds the column again through this index.
            cb->setProperty("Tag", i);
            // setChecked does not emit clicked, so filling the card does not run TestVal.
            cb->setChecked(false);
            if (!card->first_control)
                card->first_control = cb;
            const QVariant v = m_ds->currentValue(c->FieldIndex());
            if (EditMode == emEditAll ? v.toString() == "1"
                                      : (!v.isNull() && !v.toString().isEmpty() && v.toString() == "1"))
                cb->setChecked(true);
        } else {
            TeEdit *e = c->eEditor;
            e->move(e->x(), y);
            e->setProperty("Tag", i);
            if (EditMode == emEditAll) {
                e->setText(GetText(c, m_editRow));
                e->RefDescr.KeyValue = c->RefDescr.KeyValue;
            } else {
                const QVariant v = m_ds->currentValue(c->FieldIndex());
                // On a new row only fields that received a default get a text; the others stay
                // empty.
                if (!v.isNull() && !v.toString().isEmpty())
                    e->setText(GetText(c, CurrentRow()));
                // A default may supply a text without its key. If a pick list's raw value starts
                // with a digit it is taken as the key, so a default of 3 gives key "3"; anything
                // else goes through the editor's own TestVal.
                if (!e->text().isEmpty() && (c->EditAttr & (EditAttr::PickList | EditAttr::Lookup)) &&
                    (e->RefDescr.KeyValue.isEmpty() || e->RefDescr.KeyValue == "0")) {
                    const QString raw = v.toString();
                    if ((c->EditAttr & EditAttr::PickList) && !raw.isEmpty() && raw[0].isDigit()) {
                        e->RefDescr.KeyValue = raw;
                        e->Refresh();
                    } else {
                        e->TestVal(e->text());
                    }
                }
            }
            if (!card->first_control)
                card->first_control = e;
        }
        wl = std::max(wl, c->FLabel->width());
        // After every R-th field the layout column is closed and the next starts to its right.
        // With widest label 80 and widest editor 200, x goes from 10 to 10 + 80 + 200 + 25 = 315.
        if ((p + 1) % R != 0) {
            y += h + 10;
        } else {
            y = 10;
            placeEditors(p + 1 - R, p);
            x += wl + we + 25;
            wl = 0;
            we = 0;
        }
        ++p;
    }
    // The last layout column may be only partly filled, and then the loop has not placed its
    // editors. With 15 fields and R = 8, this places fields 8 to 14.
    if (p % R > 0) {
        placeEditors(p - p % R, p - 1);
        x += wl + we + 25;
    }
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The card is never lower than its two buttons need: 2 * 47 + 50 = 144. Ten rows of height 24
    // give 34 * 10 + 50 = 390.
    const int cardH = std::max((h + 10) * R + 50, 2 * card->btOk->height() + 50);
    const int cardW = card->sPanel1->width() + x + 10;
    card->resize(cardW, cardH);
    QPoint pos = card->pos();
    // A card that would run off the bottom or right edge is shifted back, but not to a negative
    // coordinate.
    if (pos.y() + cardH > screen.bottom())
        pos.setY(std::max(0, screen.bottom() - cardH));
    if (pos.x() + cardW > screen.right())
        pos.setX(std::max(0, screen.right() - cardW));
    card->move(pos);
    // The typing starts in the first control that takes a value.
    for (TeColumn *c : visible)
        if (!c->isReadOnly() || (c->EditAttr & EditAttr::CheckBox)) {
            editorOf(c)->setFocus();
            break;
        }
    // The same dialog object is used for each card, so an Accepted left from the last time would
    // hide a cancel from the test below.
    card->setResult(0);
    // When set, the hook takes the place of the modal loop and has to leave the dialog's result
    // behind.
    if (CardExecHook)
        CardExecHook(card);
    else
        card->exec();
    // Closing the window by its frame rejects the dialog without going through ClickCancel, which
    // would leave the edit open. After the cancel button stIsEdit is already clear, so nothing is
    // cancelled twice.
    if (card->result() != QDialog::Accepted && (State & stIsEdit))
        EndEdit(this, false);
}

void TeDBGrid::cardKeyDown(QWidget *sender, QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Shift+Enter saves from any field; plain Enter goes on to the next one.
        if (e->modifiers() & Qt::ShiftModifier)
            m_card->btOk->click();
        else
            m_card->GoForward(sender);
    } else if (e->key() == Qt::Key_Escape) {
        m_card->btCancel->click();
    }
}

void TeDBGrid::cardCheckBoxClick(QCheckBox *box)
{
    if (!m_card->isVisible() && !CardExecHook)
        return;
    TeColumn *c = Column(box->property("Tag").toInt());
    if (c && !TestVal(c, box->isChecked() ? 1 : 0)) {
        // A refused click is reversed, with signals blocked so that nothing reacts to the box
        // changing back.
        const QSignalBlocker block(box);
        box->setChecked(!box->isChecked());
    }
}

// ---------------------------------------------------------------------------------------------
// Undo

void TeDBGrid::pushUndo(TeUndoEntry e)
{
    const int size = Settings::UndoSize;
    if (size <= 0)
        return;
    // A loop, not a single removal, because the limit may have been lowered since: with 10 entries
    // and a new limit of 3, the oldest 8 go and the new one makes 3.
    while (int(m_history.size()) >= size)
        m_history.erase(m_history.begin());
    m_history.push_back(std::move(e));
}

void TeDBGrid::AddToUndo(QChar oper)
{
    // An insert needs only the key, since undoing it deletes the row. An update takes the values
    // BegEdit saved. For a delete the values are read from the current row, so the call must come
    // before the row is removed.
    TeUndoEntry e{oper, GetPrimaryKey(), {}};
    if (oper == 'U')
        e.Values = m_oldValues;
    else if (oper == 'D')
        e.Values = rowValues();
    pushUndo(std::move(e));
}

void TeDBGrid::DoUndo()
{
    if (m_history.empty() || !m_ds)
        return;
    // A copy, because the entry is removed from the history while its data may still be in use.
    const TeUndoEntry e = m_history.back();
    // A deleted row cannot be looked up, so only inserts and updates need their row found first.
    // If it is gone, the entry is dropped.
    if (e.Oper != 'D' && !GoToPrimaryKey(e.Key)) {
        ShowInfo(SystemText(126, "Ошибка отмены операции"));
        m_history.pop_back();
        return;
    }
    try {
        // Old values are written straight to the dataset and posted without EndEdit, so an undo
        // adds no entry of its own. Values match fields by position, and read-only fields are
        // skipped.
        if (e.Oper == 'U' || e.Oper == 'D') {
            if (e.Oper == 'U')
                m_ds->edit();
            else
                m_ds->insert();
            for (int k = 0; k < m_ds->fieldCount() && k < int(e.Values.size()); ++k)
                if (!m_ds->fieldReadOnly(k))
                    m_ds->setValue(k, e.Values[k]);
            m_ds->post();
        } else if (e.Oper == 'I') {
            m_ds->deleteCurrent();
        }
        m_history.pop_back();
    } catch (const EFIBError &err) {
        // The entry is dropped even when the undo fails; otherwise it would stay on top and block
        // all older ones. The half-made edit or insert is then cancelled before the error is
        // shown.
        m_history.pop_back();
        if (m_ds->state() == TeGridDataSet::DsState::Edit || m_ds->state() == TeGridDataSet::DsState::Insert)
            m_ds->cancel();
        showDbError(err);
    } catch (const std::exception &err) {
        m_history.pop_back();
        if (m_ds->state() == TeGridDataSet::DsState::Edit || m_ds->state() == TeGridDataSet::DsState::Insert)
            m_ds->cancel();
        ShowError(QString::fromUtf8(err.what()));
    }
    viewport()->update();
}
