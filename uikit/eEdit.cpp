/*
 * Runs a line edit whose stored value, RefDescr.KeyValue, can differ from the text on screen: a
 * lookup key, a pick-list number, a bit mask or a colour. Loaded ties the editor to its grid, tree
 * or held strings; Refresh and, on painting, refreshDisplayText turn the key into text. The other
 * way round, Enter sends the typed text through TestVal, which sets the key, and then through
 * EndEdit, which reports the end and refreshes. The State flags carry between these steps whether
 * a value was tested, is being edited or has a choice open, while m_prevKey and m_prevText hold
 * what Escape restores.
 */
#include "uikit/eEdit.h"

#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/ExprEval.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/PrgSettings.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/eChcForm.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridFib.h"
#include "uikit/eDbTree.h"
#include "uikit/eStEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

// Bit k of the mask stands for lines[k], and every name taken is followed by a comma, the last one
// too: mask 5 (bits 0 and 2) over A, B, C gives "A,C,". Bits beyond the list or beyond FlagBits
// add nothing.
QString FlagSetText(const QStringList &lines, qint64 mask)
{
    QString out;
    for (int k = 0; k < std::min<int>(lines.size(), TeStateEdit::FlagBits); ++k)
        if (mask & (qint64(1) << k))
            out += lines[k] + ",";
    return out;
}

// Starts at 1 because name 0 is the field shown in the editor (ResField). A field the dataset
// lacks still adds an empty string, so each value keeps its place in the list. Values are
// appended, so the caller clears the list first if it is to be filled anew.
void TeRefDescr::LoadResultValues(const TeGridDataSet &ds, int row)
{
    const QStringList names = ResultFieldNames();
    for (int i = 1; i < names.size(); ++i) {
        const int f = ds.fieldIndex(names[i]);
        ResultValues << (f >= 0 ? ds.value(row, f).toString() : QString());
    }
}

// The same rules for the current row of an open query: one entry per name after the first, empty
// when the field is not found.
void TeRefDescr::LoadResultValuesFromQuery(const TeFIBQuery &q)
{
    const QStringList names = ResultFieldNames();
    for (int i = 1; i < names.size(); ++i) {
        TFibField *f = q.FieldByName(names[i]);
        ResultValues << (f ? f->asString() : QString());
    }
}

namespace
{
QString sysMessage(int id, const char *def)
{
    return GetLocaleText(QStringLiteral("system"), id, QString::fromUtf8(def));
}
// TestVal upper-cases the typed text by this answer, and the lookup SQL is built with the same
// answer, so both sides of the comparison must keep using it.
bool namesUpperCased()
{
    return Settings::CaseSensitive == 0;
}
// Null for a dataset of another kind; Loaded then leaves the query's database as it is and falls
// back to m_database.
TFibDatabase *databaseOf(TeGridDataSet *ds)
{
    if (auto *f = qobject_cast<TeFibGridDataSet *>(ds))
        return f->fibDataSet()->effectiveDatabase();
    return nullptr;
}
} // namespace

std::function<int(QDialog *)> TeEdit::ExecHook;
std::function<int(const QStringList &, int, int, int)> TeEdit::PickListHook;

TeEdit::TeEdit(QWidget *parent) : QLineEdit(parent), m_query(std::make_unique<TeFIBQuery>())
{
    m_query->setObjectName("qr_" + objectName());
    // Without tracking, moves arrive only while a mouse button is held, and mouseMoveEvent could
    // not switch the cursor over the button.
    setMouseTracking(true);
}

TeEdit::~TeEdit() = default;

TFibDatabase *TeEdit::Database() const
{
    return m_database;
}
TeDBGrid *TeEdit::RefGrid() const
{
    return m_refGrid;
}
TeDbTree *TeEdit::RefTree() const
{
    return m_refTree;
}
TeChoiceFrm *TeEdit::chc() const
{
    return m_chc;
}

// Fills the query's database only if it has none, so one taken from the reference grid or tree in
// Loaded is not replaced by a later call.
void TeEdit::SetDatabase(TFibDatabase *db)
{
    m_database = db;
    if (!m_query->Database())
        m_query->setDatabase(db);
}

// To be run once the descriptor and attributes are set, and again when they change. A lookup
// searches the grids for RefObjId first and the trees second, and takes the database of what it
// finds; an editor that is no lookup uses RefObjId to fetch its pick list instead.
void TeEdit::Loaded()
{
    m_buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (EditAttr & EditAttr::Lookup) {
        m_refGrid = nullptr;
        m_refTree = nullptr;
        ResField = RefDescr.ResultFieldNames().value(0);
        if (RefDescr.RefObjId != 0) {
            if (TeDBGrid *g = FindGridById(RefDescr.RefObjId)) {
                m_refGrid = g;
                if (TFibDatabase *db = databaseOf(g->DataSet()))
                    m_query->setDatabase(db);
                State |= leRefLoaded;
            } else if (TeDbTree *t = TeDbTree::FindTreeById(RefDescr.RefObjId)) {
                m_refTree = t;
                if (t->DataSet)
                    m_query->setDatabase(t->DataSet->effectiveDatabase());
                State |= leRefLoaded;
            }
        }
        // Comes after the search, so the editor's own database serves only when the reference
        // supplied none.
        if (!m_query->Database() && m_database)
            m_query->setDatabase(m_database);
        m_query->Close();
        m_query->setSQL(LookupKeySql(RefDescr));
        // Whatever key was shown before came from the former SQL, so the next paint may no longer
        // rely on it.
        m_queriedValid = false;
    } else if (RefDescr.RefObjId > 0) {
        if (const QStringList *held = FindHeldStrings(RefDescr.RefObjId))
            PickList = *held;
    }
    updateMargins();
    applyBackground();
}

// ---------------------------------------------------------------------------------------------
// Stored value to text

QString TeEdit::displayOfKey(const QString &key, bool *ok)
{
    *ok = true;
    try {
        // Covers an editor that is drawn before Loaded has given the query its SQL.
        if (m_query->SQL().isEmpty()) {
            if (ResField.isEmpty())
                ResField = RefDescr.ResultFieldNames().value(0);
            m_query->setSQL(LookupKeySql(RefDescr));
        }
        m_query->Close();
        m_query->ParamByName("Key")->setValue(key);
        ++m_displayQueries;
        m_query->ExecQuery();
        QString out;
        // A key without a row returns an empty text with ok still true, which blanks the editor;
        // only a database error sets ok to false and keeps the old text. If ResField is not among
        // the columns, the first column is shown.
        if (!m_query->Eof()) {
            TFibField *f = m_query->FieldByName(ResField);
            out = (f ? f : m_query->Fields(0))->asString();
        }
        m_query->Close();
        return out;
    } catch (const EFIBError &e) {
        // a broken reference must not stop the window from drawing; the text stays as it was
        WriteDebug("TeEdit " + objectName() + ": " + e.message());
        m_query->Close();
        *ok = false;
        return QString();
    }
}

// Turns the stored key into names, asking the database once per key. A single key whose query
// fails leaves the text alone; in a list of keys the failed one is left out and the others are
// still shown.
void TeEdit::refreshLookupText()
{
    const QString k = RefDescr.KeyValue;
    if (!k.contains(';')) {
        // k is a copy and stays empty here, so the branch below still clears the text although the
        // stored key has become "0".
        if (k.isEmpty())
            RefDescr.KeyValue = "0";
        if (k.trimmed().isEmpty() || k.trimmed() == "0") {
            setText(QString());
        } else {
            bool ok = false;
            const QString d = displayOfKey(k, &ok);
            if (ok)
                setText(d);
        }
    } else {
        // "3;7;" splits into "3", "7" and an empty piece; the last is dropped and the two names
        // are shown joined by ", ".
        QStringList pieces = k.split(';');
        pieces.removeLast(); // what follows the last ";" is no key
        QStringList names;
        for (const QString &p : std::as_const(pieces)) {
            if (p.isEmpty())
                continue;
            bool ok = false;
            const QString d = displayOfKey(p, &ok);
            if (ok)
                names << d;
        }
        setText(names.join(", "));
    }
    // Noted even when the query failed; otherwise each repaint would send the same failing query
    // again. It is read from RefDescr rather than k because an empty key may have been turned into
    // "0" above.
    m_queriedKey = RefDescr.KeyValue;
    m_queriedValid = true;
    // The full text is offered as a tooltip only when it does not fit beside the button.
    setToolTip(fontMetrics().horizontalAdvance(text()) > width() - ButtonWidth() ? text() : QString());
}

// Shows the stored value anew and makes the present key and text the ones Escape returns to.
// Unlike refreshDisplayText, it queries a lookup even when the key has not changed.
void TeEdit::Refresh()
{
    // Both are saved before the branches below can replace the key or the text.
    m_prevKey = RefDescr.KeyValue;
    m_prevText = text();
    setModified(false);
    if (EditAttr & EditAttr::Lookup) {
        refreshLookupText();
    } else if (EditAttr & EditAttr::Colour) {
        const QString k = RefDescr.KeyValue;
        // A colour is shown by the background alone; "-" marks that none is set.
        setText(k != "-1" && !k.isEmpty() ? QString() : QStringLiteral("-"));
    } else if (EditAttr & EditAttr::PickList) {
        if (RefDescr.KeyValue.isEmpty())
            RefDescr.KeyValue = "0";
        if (RefDescr.KeyValue.contains(';')) {
            setText(RefDescr.KeyValue);
        } else if (!RefDescr.KeyValue.trimmed().isEmpty()) {
            // Pick-list keys count from 1: key "2" shows PickList[1]. Zero, text that is no number
            // and a number past the end all show blank.
            const int n = RefDescr.KeyValue.trimmed().toInt();
            setText(n <= 0 || n > PickList.size() ? QString() : PickList[n - 1]);
        }
    } else if (EditAttr & EditAttr::FlagSet) {
        if (RefDescr.KeyValue.isEmpty())
            RefDescr.KeyValue = "0";
        setText(FlagSetText(PickList, RefDescr.KeyValue.toLongLong()));
    }
    applyBackground();
}

// Run before painting: the text follows a stored value set from outside. A lookup asks the
// database only when the key changed since it last did.
void TeEdit::refreshDisplayText()
{
    const QString k = RefDescr.KeyValue;
    if (EditAttr & EditAttr::Lookup) {
        if (m_queriedValid && m_queriedKey == k)
            return;
        // A single key does not refill a blank text here, so painting leaves an emptied field
        // empty; a list of keys is looked up regardless.
        if (k.contains(';') || (!k.trimmed().isEmpty() && k.trimmed() != "0" && !text().trimmed().isEmpty()))
            refreshLookupText();
    } else if (EditAttr & EditAttr::PickList) {
        if (k.isEmpty())
            RefDescr.KeyValue = "0";
        if (k.contains(';')) {
            if (text() != k)
                setText(k);
        } else if (!k.trimmed().isEmpty() && !text().trimmed().isEmpty()) {
            const int n = k.trimmed().toInt();
            if (n >= 1 && n <= PickList.size() && text() != PickList[n - 1])
                setText(PickList[n - 1]);
        }
    } else if (EditAttr & EditAttr::FlagSet) {
        // Setting a text can schedule another paint, and this runs from paintEvent, so it is set
        // only when it differs; otherwise the repainting would feed itself.
        const QString t = FlagSetText(PickList, (k.isEmpty() ? QStringLiteral("0") : k).toLongLong());
        if (text() != t)
            setText(t);
    }
}

// The colour attribute goes before the required tint. The normal colour is read from the
// application's palette, because the widget's own palette may already hold a colour that
// applyBackground put there.
QColor TeEdit::BackgroundColor() const
{
    if (EditAttr & EditAttr::Colour) {
        const QString k = RefDescr.KeyValue;
        bool ok = false;
        const qint64 n = k.toLongLong(&ok);
        // An empty or non-numeric key fails the conversion and gets the normal background, as "-1"
        // does.
        if (k != "-1" && ok)
            return TColorToQColor(n);
        return QApplication::palette(this).color(QPalette::Base);
    }
    if (EditAttr & EditAttr::Required)
        return QColor(254, 251, 207);
    return QApplication::palette(this).color(QPalette::Base);
}

// Setting a palette causes a change event and a repaint, so an unchanged colour ends here.
void TeEdit::applyBackground()
{
    const QColor c = BackgroundColor();
    if (palette().color(QPalette::Base) == c)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// Typed text to stored value

bool TeEdit::TestVal(const QVariant &valueIn)
{
    // The key before this test: finishTest puts it back when OnTestVal refuses, and a typed "-" in
    // a pick list does so too.
    m_prevKey = RefDescr.KeyValue;
    // Values of the formerly chosen row must not outlive it; lookupByText fills them again once a
    // row is taken.
    RefDescr.ResultValues.clear();
    QVariant value = valueIn;
    if (OnPreTestVal)
        OnPreTestVal(this, value);
    QString t = value.toString();
    if (namesUpperCased())
        t = t.toUpper();
    // Lookups and pick lists are left out because a blank one opens its choice further down
    // instead of showing a message.
    if ((EditAttr & EditAttr::Required) && !(EditAttr & (EditAttr::Lookup | EditAttr::PickList)) &&
        t.trimmed().isEmpty()) {
        MessageBoxes().show(MsgKind::Information, sysMessage(14, "Эта ячейка не может быть пустой"),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        Refresh();
        return false;
    }
    if (EditAttr & EditAttr::Number) {
        // Brings the text into the form the evaluator reads: "1 234,5" becomes "1234.5", ",5"
        // becomes "0.5" and blank becomes "0". The text is then evaluated as an expression, and
        // its result replaces what was typed.
        t.replace(',', '.');
        t.remove(' ');
        if (t.isEmpty())
            t = "0";
        if (t.startsWith('.'))
            t.prepend('0');
        try {
            t = ExprValue::fromNumber(EvaluateExpression(t).toNumber()).toText();
        } catch (const EExpression &) {
            // the text stays for the user to correct; it is no value
            MessageBoxes().show(MsgKind::Error, sysMessage(107, "Неверное числовое значение"), QString(),
                                QMessageBox::Cancel, QMessageBox::Cancel);
            return false;
        }
        if (t.trimmed().isEmpty())
            t = "0";
        setText(t);
    } else if (EditAttr & EditAttr::CalendarDate) {
        // Text with a time part is not normalised here. For a plain date an empty answer means the
        // text could not be read, and what was typed stays for correction.
        if (!t.trimmed().isEmpty() && !(EditAttr & EditAttr::WithTime)) {
            t = NormalizeDateText(t);
            if (t.isEmpty()) {
                MessageBoxes().show(MsgKind::Error, sysMessage(15, "Неверный формат даты"), QString(),
                                    QMessageBox::Retry, QMessageBox::Retry);
                return false;
            }
            setText(t);
        }
        if (t.trimmed().isEmpty() && (EditAttr & EditAttr::Required))
            return EditButtonClick(false);
    }
    // Taken only when empty, so over several failed attempts it keeps the key from before the
    // first one; finishTest clears it on success.
    if (m_oldKey.isEmpty())
        m_oldKey = RefDescr.KeyValue;
    if (EditAttr & EditAttr::Lookup) {
        if (!t.trimmed().isEmpty()) {
            bool done = false;
            const bool r = lookupByText(t, done);
            // With done set, the result is final (a choice, an error or no match). Otherwise the
            // key has been stored and OnTestVal still has to agree.
            if (done)
                return r;
        } else {
            if (EditAttr & EditAttr::Required)
                return EditButtonClick(false);
            RefDescr.KeyValue = "0";
        }
    } else if (EditAttr & EditAttr::PickList) {
        if (t.isEmpty()) {
            RefDescr.KeyValue = "0";
        } else if (t == "-") {
            // A lone "-" keeps the stored key and is accepted at once, without asking OnTestVal.
            RefDescr.KeyValue = m_prevKey;
            return true;
        } else {
            RefDescr.KeyValue = IndexOfTextCI(PickList, t);
        }
        if (RefDescr.KeyValue == "0" && (EditAttr & EditAttr::Required))
            return EditButtonClick(false);
    }
    return finishTest(valueIn);
}

// The row a typed lookup text stands for: a key typed as digits, else the names starting with the
// text. One match is taken; none or several open the choice (a hidden editor fails instead).
// done is false when the test goes on to its events.
bool TeEdit::lookupByText(const QString &t, bool &done)
{
    done = true;
    // t must not be empty here; TestVal calls this only for text that is not blank.
    const bool keyTyped = (EditAttr & EditAttr::KeyTyping) && t[0] >= '0' && t[0] <= '9';
    if (ResField.isEmpty())
        ResField = RefDescr.ResultFieldNames().value(0);
    QString key, display;
    bool second = false;
    QStringList results;
    try {
        // A query of its own, on the same database and transaction, leaves the SQL and parameter
        // of m_query intact for displayOfKey.
        TeFIBQuery q;
        q.setDatabase(m_query->Database());
        q.setTransaction(m_query->Transaction());
        if (keyTyped) {
            q.setSQL(LookupByKeySql(RefDescr));
        } else {
            const QString f = OnRefSetFilter ? OnRefSetFilter(this, nullptr) : QString();
            q.setSQL(LookupByNameSql(RefDescr, ResField, namesUpperCased(), f));
        }
        q.ParamByName("par")->setValue(t);
        q.ExecQuery();
        if (!q.Eof()) {
            key = q.Fields(0)->asString();
            TFibField *d = q.FieldByName(ResField);
            display = (d ? d : q.Fields(0))->asString();
            // Only ResultField is needed to list the names. The values wait in results, so
            // RefDescr is changed only once a row is definitely taken.
            TeRefDescr tmp;
            tmp.ResultField = RefDescr.ResultField;
            tmp.LoadResultValuesFromQuery(q);
            results = tmp.ResultValues;
            // A second row is looked for only when the answer may be ambiguous. If the first row's
            // text equals what was typed, or a key was typed, that row is taken; a hidden editor,
            // which cannot offer a choice, also takes the first row.
            if (isVisible() && display != t && !keyTyped) {
                q.Next();
                second = !q.Eof();
            }
        }
        q.Close();
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return false;
    }
    if (second)
        return EditButtonClick(false);
    if (key.trimmed().isEmpty())
        return isVisible() ? EditButtonClick(false) : false;
    RefDescr.KeyValue = key;
    RefDescr.ResultValues = results;
    setText(display);
    // The text for this key is already known, so the next paint need not query for it.
    m_queriedKey = key;
    m_queriedValid = true;
    done = false;
    return true;
}

bool TeEdit::finishTest(const QVariant &value)
{
    if (OnTestVal && !OnTestVal(this, value)) {
        RefDescr.KeyValue = m_prevKey;
        return false;
    }
    m_oldKey.clear();
    return true;
}

bool TeEdit::EndEdit(bool isModify)
{
    // A read-only editor still ends its edit and reports it, but as unmodified.
    if (ReadOnlyEditor || isReadOnly()) {
        setModified(false);
        isModify = false;
    }
    // A refusal leaves before State changes, so the editor counts as still being edited.
    if (OnEndEdit && !OnEndEdit(this, isModify))
        return false;
    State &= ~leIsEdit;
    if (isModify)
        State |= leIsModify;
    // Rebuilds the text from the stored key, so a lookup or list shows what was stored rather than
    // what was typed.
    Refresh();
    return true;
}

// Takes the first row in key order that passes the filter; with no rows the key stays as it was.
void TeEdit::ShowFirst()
{
    if (!(EditAttr & EditAttr::Lookup))
        return;
    // The destructor refreshes the editor on every way out, also when the query throws. Declared
    // before q, it runs after q has been destroyed.
    struct After {
        TeEdit *e;
        ~After() { e->Refresh(); }
    } after{this};
    TeFIBQuery q;
    q.setDatabase(m_query->Database());
    q.setTransaction(m_query->Transaction());
    QString sql = "select " + LookupSelectList(RefDescr) + " from " + RefDescr.TableName + " tbl";
    if (!RefDescr.Filter.trimmed().isEmpty())
        sql += " where " + RefDescr.Filter;
    q.setSQL(sql + " order by " + RefDescr.KeyFields);
    q.ExecQuery();
    if (!q.Eof())
        RefDescr.KeyValue = q.Fields(0)->asString();
    q.Close();
}

// The reverse of displayOfKey: finds the key for a shown text and returns it without storing it.
// Empty when there is no row, when value is empty or when the editor is no lookup; a database
// error passes to the caller.
QString TeEdit::RestoreKeyValue(const QString &value)
{
    if (value.isEmpty() || !(EditAttr & EditAttr::Lookup))
        return QString();
    if (ResField.isEmpty())
        ResField = RefDescr.ResultFieldNames().value(0);
    TeFIBQuery q;
    q.setDatabase(m_query->Database());
    q.setTransaction(m_query->Transaction());
    q.setSQL(LookupByDisplaySql(RefDescr, ResField, namesUpperCased()));
    q.ParamByName("par")->setValue(namesUpperCased() ? value.toUpper() : value);
    q.ExecQuery();
    const QString key = q.Eof() ? QString() : q.Fields(0)->asString();
    q.Close();
    return key;
}

// ---------------------------------------------------------------------------------------------
// Masks

bool TeEdit::SetEditMask(const QString &mask)
{
    m_editMask = mask;
    // Reset first, so that after an empty or rejected mask ValueText returns the plain text.
    m_saveLiterals = true;
    if (mask.isEmpty()) {
        setInputMask(QString());
        return true;
    }
    const FormatSettings &fs = ProgramFormatSettings();
    // The separator is taken from the third character of the time format: "hh.mm" gives ".", while
    // "h:mm" gives the letter "m", for which ":" is used below.
    const QChar timeSep = fs.shortTimeFormat.size() > 2 ? fs.shortTimeFormat[2] : QChar(':');
    const auto conv = ConvertEditMask(mask, fs.dateSeparator.isNull() ? QChar('.') : fs.dateSeparator,
                                      timeSep.isLetter() ? QChar(':') : timeSep);
    if (!conv) {
        WriteDebug("TeEdit " + objectName() + ": input mask left off: " + mask);
        setInputMask(QString());
        return false;
    }
    setInputMask(conv->inputMask);
    m_saveLiterals = conv->saveLiterals;
    return true;
}

QString TeEdit::ValueText() const
{
    if (inputMask().isEmpty() || m_saveLiterals)
        return text();
    // displayText still has a character for every mask position, so literals can be matched
    // against the mask by place.
    return StripMaskLiterals(displayText(), inputMask()).trimmed();
}

// ---------------------------------------------------------------------------------------------
// Keys and focus

void TeEdit::CapitalizeLastWord()
{
    const QString t = text();
    const int p = cursorPosition();
    // Acts only with the cursor at the very end, so edits in the middle of the text are left
    // alone.
    if (p < 1 || p < t.size())
        return;
    // the word's letters in any alphabet (the routine of the old code pages knew only its own)
    int start = p;
    // Walks back to the start of the word: "new york" with the cursor at 8 stops at 4 and becomes
    // "new York". After a space or a full stop nothing is walked and the text stays.
    while (start > 0 && (t[start - 1].isLetterOrNumber() || t[start - 1] == '_' || t[start - 1] == '$'))
        --start;
    if (start >= p)
        return;
    QString out = t;
    out[start] = QLocale().toUpper(QString(out[start])).at(0);
    // setText moves the cursor and clears the undo history, so it is skipped when the letter is
    // already a capital.
    if (out != t) {
        setText(out);
        setCursorPosition(p);
    }
}

// Queued rather than sent, so the key is handled after the present handler has returned. The event
// queue owns and deletes the event.
void TeEdit::postKey(int key)
{
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

bool TeEdit::event(QEvent *e)
{
    // Tab has to be caught here: Qt uses it to move the focus before keyPressEvent would see it.
    if (e->type() == QEvent::KeyPress && (EditAttr & EditAttr::WordCapitals) &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab)
        CapitalizeLastWord();
    return QLineEdit::event(e);
}

// Where the user acts: a database error on the way is shown here, never left to the event loop.
void TeEdit::keyPressEvent(QKeyEvent *e)
{
    try {
        keyDown(e);
    } catch (const EFIBError &err) {
        ShowDbError(err);
    }
}

void TeEdit::keyDown(QKeyEvent *e)
{
    const int key = e->key();
    // a key posted after a choice that reaches an editor the grid has already closed does nothing
    if (!isVisible() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape))
        return;
    // Runs before the space goes in; afterwards the character left of the cursor would no longer
    // belong to the word.
    if ((EditAttr & EditAttr::WordCapitals) &&
        (e->text() == " " || key == Qt::Key_Return || key == Qt::Key_Enter))
        CapitalizeLastWord();
    switch (key) {
    case Qt::Key_Backspace:
        QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: {
        // While a choice is open, the key gets only its plain line-edit handling and no test
        // starts.
        if (State & leEditButtonHandle) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        // The choice and the event handlers can destroy the editor, so it is checked before
        // members are used again.
        QPointer<TeEdit> self(this);
        if (e->modifiers() & Qt::AltModifier) {
            EditButtonClick(true);
            if (!self)
                return;
        }
        // A value already tested is not tested twice, and the text of a multiple choice is a list
        // of names, which a search for one name would not match.
        const bool skipTest = (State & leTested) || ((EditAttr & EditAttr::Multiple) && !text().isEmpty());
        if (!skipTest && !TestVal(ValueText()))
            return;
        if (!self || !EndEdit(true))
            return;
        if (!self)
            return;
        // Another Enter then skips the test, until a typed key or a fresh entry into the editor
        // clears the flag.
        State |= leTested;
        if (!Column)
            QLineEdit::keyPressEvent(e); // on to the form (the grid's editor has ended)
        return;
    }
    case Qt::Key_Escape:
        // The first Escape only takes back what was typed; with nothing typed, Escape ends the
        // edit.
        if (isModified()) {
            setModified(false);
            RefDescr.KeyValue = m_prevKey;
            setText(m_prevText);
            return;
        }
        EndEdit(false);
        // EndEdit leaves before its own refresh when OnEndEdit refuses, so the stored value is
        // shown again here in either case.
        Refresh();
        if (!Column)
            e->ignore(); // on to the form
        return;
    case Qt::Key_F2:
        if (!isReadOnly()) {
            State |= leIsEdit;
            EditButtonClick(true);
        }
        return;
    default:
        State &= ~leTested;
        QLineEdit::keyPressEvent(e);
    }
}

void TeEdit::focusInEvent(QFocusEvent *e)
{
    m_buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    QLineEdit::focusInEvent(e);
    updateMargins();
    // coming back from a message or a choice window is no new entry: what was typed stays
    const auto r = e->reason();
    // A real entry starts afresh: the value counts as untested, and Refresh sets what Escape will
    // return to.
    if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && !(State & leEditButtonHandle)) {
        State &= ~leTested;
        Refresh();
    }
    update();
}

// The in-place editor of a grid is cancelled when the user leaves it for another control (not when
// a message or dialog takes the focus for a moment, nor while a choice window is open).
void TeEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    update();
    const auto r = e->reason();
    if (!Column || !OnEndEdit || !isVisible() || (State & leEditButtonHandle) ||
        (r != Qt::MouseFocusReason && r != Qt::TabFocusReason && r != Qt::BacktabFocusReason))
        return;
    QWidget *now = QApplication::focusWidget();
    // Queued so that OnEndEdit, which may close the editor, does not run in the middle of the
    // focus change. The conditions are checked again because the focus may have come back by then,
    // and Qt drops the call if the editor is gone.
    if (now && now->window() == window() && now != this)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible() && !hasFocus() && !(State & leEditButtonHandle))
                    EndEdit(false);
            },
            Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// The button

void TeEdit::updateMargins()
{
    // The width can still be zero when a resize arrives before Loaded or the first focus.
    if (m_buttonWidth == 0)
        m_buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setTextMargins(0, 0, ButtonWidth(), 0);
}

QRect TeEdit::ButtonRect() const
{
    if (Style == esSimple)
        return QRect();
    const QRect cr = contentsRect();
    // QRect::right() is the last pixel inside, hence the + 1: with contents from 0 to 99 and a
    // button 17 wide, the button starts at 82 and ends at 99.
    return QRect(cr.right() + 1 - ButtonWidth(), cr.top(), ButtonWidth(), cr.height());
}

void TeEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    updateMargins();
}

void TeEdit::paintEvent(QPaintEvent *e)
{
    // Must come before the base class paints, so that a key set from outside shows in this same
    // paint.
    refreshDisplayText();
    QLineEdit::paintEvent(e);
    if (Style == esSimple)
        return;
    // A Style changed since the last resize can need another margin; comparing first avoids
    // setting it on each paint.
    if (textMargins().right() != ButtonWidth())
        updateMargins();
    QPainter p(this);
    const QRect r = ButtonRect().adjusted(2, 2, -2, -2);
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    opt.state |= m_pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (m_mouseIn && ButtonRect().contains(mapFromGlobal(QCursor::pos())))
        opt.state |= QStyle::State_MouseOver;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
    if (Style == esPickList) {
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = r.adjusted(2, 2, -2, -2).translated(m_pressed ? 1 : 0, m_pressed ? 1 : 0);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
    } else {
        // three black squares, centred, each two sides after the one before
        const int s = std::max(1, (height() - 2) / 8);
        const int shift = m_pressed ? 1 : 0;
        const int x0 = r.center().x() - (5 * s) / 2 + shift;
        const int y0 = r.center().y() - s / 2 + shift;
        for (int k = 0; k < 3; ++k)
            p.fillRect(QRect(x0 + k * 2 * s, y0, s, s), Qt::black);
    }
}

// The button looks pressed only while the held pointer is over it; sliding off raises it and
// coming back lowers it again.
void TeEdit::trackButton(const QPoint &pos)
{
    const bool now = ButtonRect().contains(pos);
    if (now != m_pressed) {
        m_pressed = now;
        update(ButtonRect());
    }
}

void TeEdit::stopTracking()
{
    m_tracking = false;
    if (m_pressed) {
        m_pressed = false;
        update(ButtonRect());
    }
}

void TeEdit::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && Style != esSimple &&
        ButtonRect().contains(e->position().toPoint())) {
        // The press is kept from QLineEdit, so clicking the button neither moves the cursor nor
        // changes the selection.
        m_tracking = true;
        trackButton(e->position().toPoint());
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void TeEdit::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    setCursor(Style != esSimple && ButtonRect().contains(pos) ? Qt::ArrowCursor : Qt::IBeamCursor);
    // While the button is held, moves do not reach QLineEdit, which would otherwise select text.
    if (m_tracking) {
        trackButton(pos);
        return;
    }
    QLineEdit::mouseMoveEvent(e);
}

void TeEdit::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_tracking) {
        trackButton(e->position().toPoint());
        // Read before stopTracking clears it: the click counts only if the pointer was released
        // over the button. Tracking ends before the choice opens, so the button is not left
        // looking pressed behind it.
        const bool wasPressed = m_pressed;
        stopTracking();
        if (wasPressed && (Style == esEllipsis || Style == esPickList) && !isReadOnly()) {
            try {
                EditButtonClick(true);
            } catch (const EFIBError &err) {
                ShowDbError(err);
            }
        }
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void TeEdit::enterEvent(QEnterEvent *e)
{
    // paintEvent highlights the button from this flag together with the pointer position.
    m_mouseIn = true;
    QLineEdit::enterEvent(e);
    update(ButtonRect());
}

void TeEdit::leaveEvent(QEvent *e)
{
    m_mouseIn = false;
    QLineEdit::leaveEvent(e);
    update(ButtonRect());
}
