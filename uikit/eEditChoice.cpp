// The button half of the value editor: the windows through which a value is chosen (calendar,
// calculator, text, colour, reference grid or tree, flag set, pick list) and the conditions the
// choice windows open with.
#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/ExprEval.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/TxtForm.h"
#include "uikit/eChcForm.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridFib.h"
#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"
#include "uikit/eMenu.h"
#include "uikit/eStEdit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <QHash>

#include <memory>

QString ChoiceColumnTitle(const QString &field)
{
    static const QHash<QString, QString> titles = {{QStringLiteral("ID"), QStringLiteral("Код")},
                                                   {QStringLiteral("KOD"), QStringLiteral("Код")},
                                                   {QStringLiteral("NAME"), QStringLiteral("Наименование")},
                                                   {QStringLiteral("NUM"), QStringLiteral("Номер")},
                                                   {QStringLiteral("CARD_KEY"), QStringLiteral("Карта")},
                                                   {QStringLiteral("ARTICLE"), QStringLiteral("Артикул")},
                                                   {QStringLiteral("NOTES"), QStringLiteral("Примечание")}};
    // The name is trimmed and upper-cased for the lookup alone, so " name " finds NAME; a field
    // missing from the table comes back exactly as it was passed.
    return titles.value(field.trimmed().toUpper(), field);
}

namespace
{
QRect screenOf(const QWidget *w)
{
    // A null widget, or one without a screen, falls back to the primary screen. With no screen at
    // all a fixed 1024 x 768 area still gives PlacePopup something to work with.
    QScreen *s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// The calendar of a date choice: Enter takes the date, Esc cancels, a click on a day takes it.
QCalendarWidget *putCalendar(TeChoiceFrm *frm)
{
    frm->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto *cal = new QCalendarWidget(frm->panel1);
    cal->setObjectName("calendar");
    cal->setGridVisible(true);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto *today = new QPushButton(GetLocaleText("system", 901, QString::fromUtf8("Сегодня")), frm->panel1);
    today->setObjectName("btToday");
    // Without focus on the button the keyboard stays with the calendar. The button just moves the
    // selection to the current date; the window stays open until the date is taken with Enter or a
    // click.
    today->setFocusPolicy(Qt::NoFocus);
    QObject::connect(today, &QPushButton::clicked, cal,
                     [cal] { cal->setSelectedDate(Clock().now().date()); });
    frm->panel1->layout()->addWidget(cal);
    frm->panel1->layout()->addWidget(today);
    QObject::connect(cal, &QCalendarWidget::clicked, frm, &TeChoiceFrm::btOkClick);
    QObject::connect(cal, &QCalendarWidget::activated, frm, &TeChoiceFrm::btOkClick);
    const QSize hint = cal->sizeHint();
    // The height has a floor of 3 * 49 + 2 = 149 pixels, used when the calendar, the button and 8
    // pixels of spacing ask for less.
    frm->resize(hint.width() + frm->sPanel1->width() + 3 + 4,
                std::max(hint.height() + today->sizeHint().height() + 2 + 6, 3 * 49 + 2));
    return cal;
}

void focusLater(QWidget *w)
{
    // Callers run this before the modal loop starts, when the window is not shown yet. The queued
    // call is delivered inside that loop, and with w as its context it is dropped if w is
    // destroyed first.
    QMetaObject::invokeMethod(
        w, [w] { w->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// A small calculator over the program's evaluator: the display takes the typed expression, "="
// shows its value, OK gives it back.
class TeCalcDlg : public QDialog
{
public:
    explicit TeCalcDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName("CalcDlg");
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        auto *lay = new QGridLayout(this);
        lay->setSpacing(2);
        lay->setContentsMargins(3, 3, 3, 3);
        Display = new QLineEdit(this);
        Display->setObjectName("edCalc");
        Display->setAlignment(Qt::AlignRight);
        lay->addWidget(Display, 0, 0, 1, 5);
        const char *keys[4][5] = {{"7", "8", "9", "/", "C"},
                                  {"4", "5", "6", "*", "("},
                                  {"1", "2", "3", "-", ")"},
                                  {"0", ".", "=", "+", "OK"}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                const QString k = QString::fromLatin1(keys[r][c]);
                auto *b = new QPushButton(k, this);
                b->setObjectName("bt" + k);
                b->setFixedSize(40, 36);
                // The buttons take no focus, so after a click on one of them typing continues in
                // the display.
                b->setFocusPolicy(Qt::NoFocus);
                lay->addWidget(b, r + 1, c);
                // The caption is captured by value, because k belongs to one pass of the loop
                // while the click comes long after it.
                connect(b, &QPushButton::clicked, this, [this, k] { press(k); });
            }
    }
    QLineEdit *Display;
    double Value = 0;

    bool evaluate()
    {
        // A comma is read as a decimal point, so "1,5" counts as 1.5, and an empty display counts
        // as 0. On failure neither Value nor the display text changes, and the user can correct
        // the expression.
        QString t = Display->text().trimmed();
        t.replace(',', '.');
        if (t.isEmpty())
            t = "0";
        try {
            Value = EvaluateExpression(t).toNumber();
            Display->setText(FormatCalcNumber(Value));
            return true;
        } catch (const EExpression &) {
            MessageBoxes().show(MsgKind::Error,
                                GetLocaleText("system", 107, QString::fromUtf8("Неверное числовое значение")),
                                QString(), QMessageBox::Cancel, QMessageBox::Cancel);
            return false;
        }
    }
    void press(const QString &k)
    {
        if (k == "C")
            Display->clear();
        else if (k == "=")
            evaluate();
        else if (k == "OK") {
            // The window is accepted after a successful evaluation, so a caller that sees Accepted
            // can rely on Value belonging to the displayed expression. A failing one shows the
            // message and leaves the window open.
            if (evaluate())
                accept();
        } else
            Display->insert(k);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Enter takes the same path as the OK button. Left to QDialog it could click a default
        // button instead of evaluating the expression.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            press("OK");
        else if (e->key() == Qt::Key_Escape)
            reject();
        else
            QDialog::keyPressEvent(e);
    }
};
} // namespace

int TeEdit::ExecModal(QDialog *dlg)
{
    return ExecHook ? ExecHook(dlg) : dlg->exec();
}

QString TeEdit::typedText() const
{
    // The same setting decides `upper` in ApplyChoiceFilter. The two must agree: a condition that
    // compares upper-cased names needs an upper-cased parameter, or typed lower-case letters would
    // find nothing.
    return Settings::CaseSensitive == 0 ? text().toUpper() : text();
}

void TeEdit::placeBelow(QWidget *w, bool narrowLeft, QWidget *narrowAlso)
{
    const QRect wanted(mapToGlobal(QPoint(0, height())), w->size());
    int n = 0;
    // PlacePopup may narrow the window just when it is given a place to report the amount, so n
    // stays 0 without narrowLeft. narrowAlso then loses the same width as the window around it.
    const QRect r = PlacePopup(wanted, screenOf(this), narrowLeft ? &n : nullptr);
    if (narrowAlso && n > 0)
        narrowAlso->resize(narrowAlso->width() - n, narrowAlso->height());
    w->move(r.topLeft());
    w->resize(r.size());
}

void TeEdit::placeFromOwner(QWidget *w)
{
    // pos() is in the parent's coordinates, so the parent has to map it; an editor without a
    // parent maps its own lower left corner. The window is moved but keeps its size, unlike in
    // placeBelow.
    const QPoint at = parentWidget() ? parentWidget()->mapToGlobal(pos() + QPoint(0, height()))
                                     : mapToGlobal(QPoint(0, height()));
    w->move(PlacePopup(QRect(at, w->size()), screenOf(this)).topLeft());
}

// ---------------------------------------------------------------------------------------------

bool TeEdit::EditButtonClick(bool doEndEdit)
{
    setFocus();
    // Cleared before anything opens, so that a cancelled or multiple choice does not leave the
    // fields of an earlier row behind.
    RefDescr.ResultValues.clear();
    // The handler and the modal windows run foreign code that may delete this editor. The guarded
    // pointer is what tells whether members may still be touched afterwards.
    QPointer<TeEdit> self(this);
    State |= leEditButtonHandle;
    // Takes the button bit off on every return below, including the early ones. It refers to
    // `self`, which must therefore be declared before it, and does nothing if the editor is gone.
    struct Clear {
        QPointer<TeEdit> &e;
        ~Clear()
        {
            if (e)
                e->State &= ~leEditButtonHandle;
        }
    } clear{self};
    if (OnEditButtonClick) {
        OnEditButtonClick(this);
        if (!self)
            return false;
        // The handled bit is consumed here, so it counts for one press. The run then ends without
        // a built-in window, without setting the modified flag and without calling OnTestVal.
        if (State & leEventHandled) {
            State &= ~leEventHandled;
            return false;
        }
    }
    const QString keyAtEntry = RefDescr.KeyValue;
    bool choice = false;
    // The order of the tests settles combined bits: with CalendarDate and PickList both set, the
    // calendar opens. Number, long text and colour leave `choice` false, so the result is false
    // even when they changed the value.
    if (EditAttr & EditAttr::CalendarDate) {
        choice = chooseDate(doEndEdit);
    } else if (EditAttr & EditAttr::Number) {
        chooseNumber();
    } else if (EditAttr & EditAttr::LongText) {
        chooseLongText();
    } else if (EditAttr & EditAttr::Colour) {
        chooseColour();
    } else if (EditAttr & EditAttr::Lookup) {
        if ((EditAttr & EditAttr::RefWindow) && (m_refGrid || m_refTree)) {
            choice = chooseInRefWindow(doEndEdit);
        } else if (m_refTree) {
            choice = chooseInTree(doEndEdit);
        } else {
            bool ended = false;
            choice = chooseInGrid(doEndEdit, ended);
            // `ended` means the run stops with the value as it was, for example when the rows
            // could not be read or there was none to take. Returning here skips the modified flag
            // and OnTestVal.
            if (ended)
                return false;
        }
    } else if (EditAttr & EditAttr::FlagSet) {
        choice = chooseFlags();
    } else if ((EditAttr & EditAttr::PickList) || !PickList.isEmpty()) {
        bool ended = false;
        choice = choosePickList(doEndEdit, ended);
        if (ended)
            return false;
    }
    if (!self)
        return false;
    // QLineEdit::setText resets the modified flag, so it is set again after the windows have
    // written their text. A cancelled window gets here too.
    setModified(true);
    if (!choice)
        return false;
    if (OnTestVal && !OnTestVal(this, text())) {
        // the value the run started from comes back (the choice's refresh already moved the
        // previous value on to the refused one)
        RefDescr.KeyValue = keyAtEntry;
        Refresh();
        setModified(true);
        return false;
    }
    return true;
}

void TeEdit::exitPosting(bool chosen, bool doEndEdit)
{
    // A choice posts Enter if doEndEdit asks for it. A cancel posts Escape if doEndEdit is set or
    // the editor belongs to a grid column; a free-standing editor called with doEndEdit false gets
    // no key.
    if (chosen) {
        if (doEndEdit)
            postKey(Qt::Key_Return);
    } else if (Column || doEndEdit) {
        postKey(Qt::Key_Escape);
    }
}

bool TeEdit::chooseDate(bool doEndEdit)
{
    auto frm = std::make_unique<TeChoiceFrm>(window());
    m_chc = frm.get();
    frm->setWindowTitle(Caption);
    QCalendarWidget *cal = putCalendar(frm.get());
    m_calendar = cal;
    const QString fmt = ProgramFormatSettings().shortDateFormat;
    const QString start = NormalizeDateText(text());
    // When the text gives no date the calendar keeps its own starting selection, the current day.
    // One format serves for reading the start date and for writing the chosen one.
    if (!start.isEmpty())
        cal->setSelectedDate(QDate::fromString(start, fmt));
    placeBelow(frm.get(), false);
    focusLater(cal);
    const bool ok = ExecModal(frm.get()) == QDialog::Accepted;
    if (ok) {
        // The time has to be taken before setText replaces the text. With WithTime, a text ending
        // in 14:30 keeps " 14:30" after another day is chosen; without the bit the time is
        // dropped.
        const QString time = (EditAttr & EditAttr::WithTime) ? TimePartOfText(text()) : QString();
        setText(cal->selectedDate().toString(fmt) + time);
        State |= leTested;
    }
    // The frame owns the calendar, so the date must have been read by now. Focus returns and the
    // key is posted after the frame is gone, and the key goes to the editor.
    frm.reset();
    m_chc = nullptr;
    m_calendar = nullptr;
    setFocus();
    exitPosting(ok, doEndEdit);
    return ok;
}

void TeEdit::chooseNumber()
{
    TeCalcDlg dlg(window());
    double v = 0;
    try {
        // The current text is evaluated as an expression, so an editor holding "2*3" opens the
        // calculator at 6.
        QString t = text().trimmed();
        t.replace(',', '.');
        if (!t.isEmpty())
            v = EvaluateExpression(t).toNumber();
    } catch (const EExpression &) {
        v = 0; // the calculator starts from 0
    }
    dlg.Display->setText(FormatCalcNumber(v));
    dlg.adjustSize();
    placeBelow(&dlg, false);
    focusLater(dlg.Display);
    if (ExecModal(&dlg) == QDialog::Accepted)
        setText(FormatCalcNumber(dlg.Value));
    setFocus();
}

void TeEdit::chooseLongText()
{
    TeTxtForm frm(window());
    frm.editor1->setPlainText(text());
    QFont f = frm.editor1->font();
    f.setFamily(font().family());
    // A font set in pixels reports a point size of -1, which setPointSizeF does not accept; the
    // form's own size then stays.
    if (font().pointSizeF() > 0)
        f.setPointSizeF(font().pointSizeF());
    frm.editor1->setFont(f);
    placeFromOwner(&frm);
    if (ExecModal(&frm) == QDialog::Accepted)
        setText(frm.editor1->toPlainText());
    setFocus();
}

void TeEdit::chooseColour()
{
    QColorDialog dlg(window());
    bool ok = false;
    const qint64 n = RefDescr.KeyValue.toLongLong(&ok);
    // An empty, non-numeric or negative value leaves the dialog at its default colour. The low
    // byte is red: 255 opens as pure red, 16711680 (0xFF0000) as pure blue.
    if (ok && n >= 0)
        dlg.setCurrentColor(TColorToQColor(n));
    if (ExecModal(&dlg) == QDialog::Accepted) {
        // selectedColor is filled when the dialog itself is accepted. If ExecHook answers in its
        // place it is invalid, and the current colour is taken.
        const QColor c = dlg.selectedColor().isValid() ? dlg.selectedColor() : dlg.currentColor();
        RefDescr.KeyValue = QString::number(QColorToTColor(c));
        setText(QString());
        applyBackground();
    }
    setFocus();
}

// The window that owns the reference grid or tree, shown modally in its choice state.
bool TeEdit::chooseInRefWindow(bool doEndEdit)
{
    // The grid wins when both references are set. The caller has checked that at least one of them
    // exists, so control is not null.
    TeDBGrid *g = m_refGrid;
    TeDbTree *t = g ? nullptr : m_refTree.data();
    QWidget *control = g ? static_cast<QWidget *>(g) : t;
    auto *form = qobject_cast<QDialog *>(control->window());
    if (!form)
        return false;
    // Qt applies modality when a window is shown, so a form that is already open is hidden first
    // and exec shows it again.
    if (form->isVisible())
        form->hide();
    const QString typed = typedText();
    TeGridDataSet *ds = g ? g->DataSet() : nullptr;
    TeFibDataSet *tds = t ? t->DataSet.data() : nullptr;
    if ((g && !ds) || (t && !tds))
        return false;
    const QString savedWhere = ds ? ds->mainWhere() : tds->MainWhereClause();
    const bool treeWasOpen = tds && tds->Active();
    const bool savedReadOnly = g ? g->ReadOnly : false;
    // whatever way the run ends, the reference grid or tree gets back its state and condition
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        if (g) {
            g->State = 0;
            g->ReadOnly = savedReadOnly;
            ds->close();
            ds->setMainWhere(savedWhere);
            ds->open();
        } else {
            t->EnhState &= ~TeDbTree::tsIsChoice;
            tds->Close();
            tds->setMainWhereClause(savedWhere);
            if (treeWasOpen)
                tds->Open();
        }
    }};
    if (g) {
        ApplyChoiceFilter(ds, typed);
        g->State |= stIsChoice;
        if (EditAttr & EditAttr::ReadOnlyChoice)
            g->ReadOnly = true;
    } else {
        ApplyTreeFilter(t);
    }
    focusLater(control);
    const bool ok = ExecModal(form) == QDialog::Accepted;
    if (ok) {
        // The old key is recorded when none is held yet, so several choices in a row keep the
        // first value and not the one in between.
        if (m_oldKey.isEmpty())
            m_oldKey = RefDescr.KeyValue;
        if (g) {
            // Marked rows win over the current one: marks on 3 and 7 give "3;7;", and no result
            // values are loaded for them. Without marks, a multiple editor takes the current row
            // like a plain one.
            if ((EditAttr & EditAttr::Multiple) && !g->MarkList().isEmpty()) {
                RefDescr.KeyValue = MultiKeys(g->MarkList());
                g->ClearMarks();
            } else {
                const int row = ds->currentRow();
                RefDescr.KeyValue = ds->value(row, ds->fieldIndex(RefDescr.KeyFields)).toString();
                g->ClearMarks();
                RefDescr.LoadResultValues(*ds, row);
            }
        } else {
            RefDescr.KeyValue = t->GetId();
        }
        Refresh();
        State |= leTested;
    }
    setFocus();
    exitPosting(ok, doEndEdit);
    return ok;
}

// A copy of the reference tree in a choice frame.
bool TeEdit::chooseInTree(bool doEndEdit)
{
    auto frm = std::make_unique<TeChoiceFrm>(window());
    m_chc = frm.get();
    frm->setWindowTitle(Caption);
    auto *tree = new TeDbTree(frm->panel1);
    tree->setObjectName("tree");
    frm->panel1->layout()->addWidget(tree);
    tree->Assign(*m_refTree);
    tree->setFont(m_refTree->font());
    // Assigned after Assign, and not added with |=, so that no state bit copied from the reference
    // tree survives in the copy.
    tree->EnhState = TeDbTree::tsIsChoice;
    auto *fds = new TeFibDataSet(frm.get());
    fds->setObjectName("pFibDataSet1");
    if (m_refTree->DataSet)
        fds->Assign(m_refTree->DataSet);
    tree->DataSet = fds;
    frm->resize(m_refTree->width() + frm->sPanel1->width() + 20, frm->height());
    placeBelow(frm.get(), true);
    // Needs the dataset already attached to the tree, since it changes that dataset's condition.
    // It is the copy's dataset, so the reference tree needs no restoring, unlike in
    // chooseInRefWindow.
    ApplyTreeFilter(tree);
    focusLater(tree);
    const bool ok = ExecModal(frm.get()) == QDialog::Accepted;
    if (ok) {
        // Must be read before frm.reset(), which destroys the tree with its frame.
        RefDescr.KeyValue = tree->GetId();
        Refresh();
        State |= leTested;
    }
    frm.reset();
    m_chc = nullptr;
    setFocus();
    exitPosting(ok, doEndEdit);
    return ok;
}

// A grid over the reference rows in a choice frame: a copy of the reference grid, or one built
// from the key and result fields.
bool TeEdit::chooseInGrid(bool doEndEdit, bool &ended)
{
    auto frm = std::make_unique<TeChoiceFrm>(window());
    m_chc = frm.get();
    frm->setWindowTitle(Caption);
    auto *grid = new TeDBGrid(frm->panel1);
    grid->setObjectName("grid");
    frm->panel1->layout()->addWidget(grid);
    frm->grid = grid;
    auto *fds = new TeFibDataSet(frm.get());
    fds->setObjectName("pFibDataSet1");
    // A reference grid can be copied if its dataset is a TeFibGridDataSet. With any other dataset
    // the grid is built from the descriptor, just as when there is no reference grid.
    auto *refFib = m_refGrid ? qobject_cast<TeFibGridDataSet *>(m_refGrid->DataSet()) : nullptr;
    const bool copy = refFib != nullptr;
    if (copy) {
        grid->Assign(*m_refGrid);
        fds->Assign(refFib->fibDataSet());
    } else {
        // This branch takes the database and transaction from the key query, so m_query must exist
        // before the button is used without a grid to copy.
        fds->setDatabase(m_query->Database());
        fds->setTransaction(m_query->Transaction());
        grid->PrimaryKeyFields = RefDescr.KeyFields;
        fds->setSelectSQL(ChoiceGridSql(RefDescr));
    }
    QFont f = copy ? m_refGrid->font() : font();
    f.setPointSize(10);
    grid->setFont(f);
    for (int i = 0; i < grid->ColumnCount(); ++i)
        grid->Column(i)->Font = f;
    grid->RowHeight = 0;
    grid->SetDataSet(fds);
    grid->iniFileName = "-"; // a choice grid keeps no layout file of its own
    TeGridDataSet *ds = grid->DataSet();
    try {
        // This also opens the dataset, which the width measuring below depends on. The returned
        // condition is the one "show all" goes back to.
        grid->SavedFilter = ApplyChoiceFilter(ds, typedText());
    } catch (const EFIBError &e) {
        // The frame dies on this return, so the pointer to it is dropped first. `ended` keeps the
        // caller from treating the failed query as a cancelled choice, and no key is posted.
        m_chc = nullptr;
        ShowDbError(e);
        ended = true;
        return false;
    }
    if (EditAttr & EditAttr::ReadOnlyChoice)
        grid->ReadOnly = true;
    grid->State = stIsChoice;
    int width = 0;
    if (!copy) {
        grid->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
        const QFontMetrics fm(f);
        // Measures the field name and at most the first 200 rows, plus 12 pixels. An unknown field
        // has index -1, which skips the rows and leaves the name's width.
        auto widthOf = [&](const QString &field) {
            int w = fm.horizontalAdvance(field) + 12;
            const int fi = ds->fieldIndex(field);
            for (int r = 0; fi >= 0 && r < std::min(ds->rowCount(), 200); ++r)
                w = std::max(w, fm.horizontalAdvance(ds->value(r, fi).toString()) + 12);
            return w;
        };
        // The column fits its title as well as its data but stops at 200 pixels: texts measuring
        // 340 still give 200.
        width = std::min(std::max(widthOf(RefDescr.KeyFields),
                                  fm.horizontalAdvance(ChoiceColumnTitle(RefDescr.KeyFields)) + 12),
                         200);
        grid->AddColumn(RefDescr.KeyFields, ChoiceColumnTitle(RefDescr.KeyFields), width);
        for (const QString &name : RefDescr.ResultFieldNames()) {
            // The key already has the first column, so it is left out here whatever its letter
            // case; "id" and "ID" count as the same field.
            if (name.isEmpty() || name.compare(RefDescr.KeyFields, Qt::CaseInsensitive) == 0)
                continue;
            const int w =
                std::min(std::max(widthOf(name), fm.horizontalAdvance(ChoiceColumnTitle(name)) + 12), 200);
            grid->AddColumn(name, ChoiceColumnTitle(name), w);
            width += w;
        }
        width += 30;
        grid->ReadOnly = true;
    } else {
        width = m_refGrid->width();
    }
    grid->Loaded();
    grid->ApplyColumnsFont();
    frm->resize(width + frm->sPanel1->width() + 20, frm->height());
    placeBelow(frm.get(), true);
    focusLater(grid);
    const bool ok = ExecModal(frm.get()) == QDialog::Accepted;
    bool chosen = false;
    if (ok) {
        if (m_oldKey.isEmpty())
            m_oldKey = RefDescr.KeyValue;
        // Everything is read from the grid and dataset here because frm.reset() below destroys
        // both. Marks win over the current row, as in the reference window.
        if ((EditAttr & EditAttr::Multiple) && !grid->MarkList().isEmpty()) {
            RefDescr.KeyValue = MultiKeys(grid->MarkList());
            chosen = true;
        } else if (ds->isEof()) {
            ended = true; // nothing to take: the value stays as it was
        } else {
            const int row = ds->currentRow();
            RefDescr.KeyValue = ds->value(row, ds->fieldIndex(RefDescr.KeyFields)).toString();
            RefDescr.LoadResultValues(*ds, row);
            chosen = true;
        }
        if (chosen) {
            Refresh();
            State |= leTested;
        }
    }
    frm.reset();
    m_chc = nullptr;
    setFocus();
    // A cancelled window posts its key here, but an accepted one with no rows does not, so the
    // editor stays open with its old value.
    if (!ended)
        exitPosting(chosen, doEndEdit);
    return chosen;
}

bool TeEdit::chooseFlags()
{
    if (PickList.size() > TeStateEdit::FlagBits) {
        // A longer list would need bits the stored value does not have.
        ShowError(
            GetLocaleText(QStringLiteral("system"), 900,
                          QStringLiteral("Список флагов длиннее %1 строк: значение не может их хранить."))
                .arg(TeStateEdit::FlagBits));
        return false;
    }
    TeStateEdit dlg(window());
    if (!Caption.isEmpty())
        dlg.setWindowTitle(Caption);
    dlg.AttrList()->addItems(PickList);
    // An empty or non-numeric value converts to 0, so the window opens with no flag set.
    dlg.SetValue(RefDescr.KeyValue.toLongLong());
    placeFromOwner(&dlg);
    if (TeStateEdit::Exec(&dlg) && dlg.IsChoice()) {
        RefDescr.KeyValue = QString::number(dlg.GetValue());
        // The stored value is the number and the text is derived from it: with lines A, B and C,
        // the value 5 has bits 0 and 2 set and shows "A,C,".
        setText(FlagSetText(PickList, dlg.GetValue()));
        return true;
    }
    return false;
}

bool TeEdit::choosePickList(bool doEndEdit, bool &ended)
{
    if (EditAttr & EditAttr::Multiple) {
        // every checked line is kept, however long the list (the value is a list of line numbers)
        TeStateEdit dlg(window());
        dlg.AttrList()->addItems(PickList);
        for (int n : MultiPickLines(RefDescr.KeyValue))
            if (n <= PickList.size())
                dlg.SetLineChecked(n - 1, true);
        placeFromOwner(&dlg);
        const bool ok = TeStateEdit::Exec(&dlg) && dlg.IsChoice();
        if (ok) {
            QList<int> lines;
            for (int i = 0; i < PickList.size(); ++i)
                if (dlg.LineChecked(i))
                    lines << i + 1;
            RefDescr.KeyValue = MultiPickValue(lines);
            Refresh();
        }
        exitPosting(ok, doEndEdit);
        return ok;
    }
    // "0" stands for no line, so nothing is preselected. It stays in KeyValue after a cancel as
    // well; IsEmptyKeyValue treats "0" and an empty value alike.
    if (RefDescr.KeyValue.trimmed().isEmpty())
        RefDescr.KeyValue = "0";
    if (PickList.isEmpty())
        return false;
    const QPoint at = mapToGlobal(QPoint(0, 0));
    const int preselected = RefDescr.KeyValue.toInt();
    int r;
    if (PickListHook) {
        r = PickListHook(PickList, at.x(), at.y() + height(), preselected);
    } else {
        const QFont f = font();
        r = ChooseFromList(PickList, at.x(), at.y() + height(), preselected, palette().color(QPalette::Base),
                           &f, QString(), RowHeight);
    }
    if (r < 1 || r > PickList.size()) {
        exitPosting(false, doEndEdit);
        return false;
    }
    // With the PickList bit the value is the line's number and Refresh produces the text. An
    // editor that merely has a list gets the line itself as text, and its KeyValue is not set to
    // the line number.
    if (EditAttr & EditAttr::PickList) {
        const QString prev = RefDescr.KeyValue;
        RefDescr.KeyValue = QString::number(r);
        Refresh();
        // A line shown as "-" cannot be taken: the previous number comes back, and `ended` leaves
        // without posting a key or calling OnTestVal.
        if (text() == "-") {
            RefDescr.KeyValue = prev;
            Refresh();
            ended = true;
            return false;
        }
    } else {
        setText(PickList[r - 1]);
    }
    exitPosting(true, doEndEdit);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Conditions of the choice windows

QString TeEdit::ApplyChoiceFilter(TeGridDataSet *ds, const QString &typed)
{
    TeDBGrid *owner = Column ? Column->Grid() : nullptr;
    // The order and the conditions are set while the dataset is closed; it opens once they are
    // complete.
    ds->close();
    if (ResField.isEmpty())
        ResField = RefDescr.ResultFieldNames().value(0);
    ds->setOrderClause(ResField);
    // The editor's own event goes before the grid's. Without either, the dataset's present
    // condition stays as the base, which is why in.base is read after this step.
    if (OnPrepareRefFilter)
        ds->setMainWhere(OnPrepareRefFilter(this, ds));
    else if (owner && owner->OnPrepareRefFilter)
        ds->setMainWhere(owner->OnPrepareRefFilter(owner, ds, EditField));
    TeChoiceFilterInput in;
    in.base = ds->mainWhere();
    in.table = ds->tableName();
    in.resField = ResField;
    in.upper = Settings::CaseSensitive == 0;
    in.textAlone = EditAttr & EditAttr::TextConditionAlone;
    in.filter = RefDescr.Filter;
    // NoChoiceFilter switches off the typed start and the event's condition. The reference's own
    // filter and the prepare event still apply.
    if (!(EditAttr & EditAttr::NoChoiceFilter)) {
        // An unmodified text is the current value and not a search, so opening the window on it
        // does not narrow the rows to that value.
        in.typed = !typed.isEmpty() && isModified();
        if (OnRefSetFilter)
            in.eventCond = OnRefSetFilter(this, ds);
        else if (owner && owner->OnLookupFiltered)
            in.eventCond = owner->OnLookupFiltered(owner, ds, EditField);
    }
    const TeChoiceFilter f = BuildChoiceFilter(in);
    ds->setMainWhere(f.where);
    // The parameter belongs to the condition just set, so it is given after setMainWhere and
    // before open, and not at all without a typed start.
    if (in.typed)
        ds->setParam("par", typed);
    ds->open();
    // If no name starts with the typed text, the window opens on the rows without that condition
    // instead of an empty grid.
    if (in.typed && ds->rowCount() == 0) {
        ds->close();
        ds->setMainWhere(f.fallback);
        ds->open();
    }
    return f.saved;
}

void TeEdit::ApplyTreeFilter(TeDbTree *tree)
{
    tree->Init();
    tree->start_item = RefDescr.KeyValue.left(255);
    tree->EnhState |= TeDbTree::tsIsChoice;
    tree->EnhState &= ~TeDbTree::tsIsShow; // built again with the condition when shown
    if (!tree->DataSet)
        return;
    TeDBGrid *owner = Column ? Column->Grid() : nullptr;
    // The callbacks expect a TeGridDataSet, so the tree's dataset is wrapped in a view that lives
    // until this method returns; a callback must not keep the pointer.
    TeFibGridDataSet view(tree->DataSet);
    QString e;
    if (!(EditAttr & EditAttr::NoChoiceFilter)) {
        if (OnRefSetFilter)
            e = OnRefSetFilter(this, &view);
        else if (owner && owner->OnLookupFiltered)
            e = owner->OnLookupFiltered(owner, &view, EditField);
    }
    if (e.trimmed().isEmpty())
        return;
    const QString w = tree->DataSet->MainWhereClause();
    const bool wasOpen = tree->DataSet->Active();
    tree->DataSet->Close();
    // The brackets keep an "or" inside either part from changing the meaning: "A=1 or B=2" with
    // "C=3" gives "(A=1 or B=2) and (C=3)".
    tree->DataSet->setMainWhereClause(w.trimmed().isEmpty() ? e : "(" + w + ") and (" + e + ")");
    if (wasOpen)
        tree->DataSet->Open();
}

QString TeEdit::MultiKeys(const QStringList &keys)
{
    QString out;
    for (const QString &k : keys)
        out += k + ";";
    return out;
}

// ---------------------------------------------------------------------------------------------

bool ChooseDate(QWidget *control, QDate &date)
{
    // A null control is allowed: the window then has no parent and opens near the top left of the
    // primary screen.
    TeChoiceFrm frm(control ? control->window() : nullptr);
    QCalendarWidget *cal = putCalendar(&frm);
    if (date.isValid())
        cal->setSelectedDate(date);
    const QPoint at = control ? control->mapToGlobal(QPoint(10, 10)) : QPoint(10, 10);
    frm.move(PlacePopup(QRect(at, frm.size()), screenOf(control)).topLeft());
    focusLater(cal);
    const bool ok = TeEdit::ExecModal(&frm) == QDialog::Accepted;
    // The caller's date changes on acceptance alone. An invalid date passed in starts the calendar
    // at the current day and remains invalid after a cancel.
    if (ok)
        date = cal->selectedDate();
    return ok;
}
