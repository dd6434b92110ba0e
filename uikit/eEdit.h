#pragma once

#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCalendarWidget;
class QDialog;
class TeChoiceFrm;
class TeColumn;
class TeDBGrid;
class TeDbTree;
class TeFIBQuery;
class TeGridDataSet;
class TFibDatabase;

// Attribute bits (`EditAttr`) of a grid column and of the editor it hands them to. A few bits mean
// different things to the two (0x1000: the grid sorts by the shown text; the editor's choice
// window is not filtered).
namespace EditAttr
{
constexpr qint64 PickList = 0x1;
constexpr qint64 Lookup = 0x2;
constexpr qint64 Required = 0x4;
constexpr qint64 NewRowDate = 0x8;
constexpr qint64 KeyTyping = 0x10; // a typed text starting with a digit is a key
constexpr qint64 PasteKey = 0x20;
constexpr qint64 Multiple = 0x40;
constexpr qint64 RefWindow = 0x80; // choose in the window that owns the reference grid or tree
constexpr qint64 CheckBox = 0x100;
constexpr qint64 WithTime = 0x200;
constexpr qint64 FlagSet = 0x400;
constexpr qint64 NoSortByOrigin = 0x1000;
constexpr qint64 NoChoiceFilter = 0x1000;
constexpr qint64 Colour = 0x2000;
constexpr qint64 ReadOnlyChoice = 0x4000;
constexpr qint64 CalendarDate = 0x8000;
constexpr qint64 Number = 0x10000;
constexpr qint64 WordCapitals = 0x20000;
constexpr qint64 TextConditionAlone = 0x40000;
constexpr qint64 EmptyIsNull = 0x80000;
constexpr qint64 ZeroIsEmpty = 0x100000;
constexpr qint64 LongText = 0x200000;
} // namespace EditAttr

// The reference descriptor shared by the single-line editor and the grid column: where the stored
// value of a lookup comes from, and the stored value itself (`KeyValue`).
// The title of a column in a lookup's choice grid: the usual key and name fields in words, any other
// field by its name.
QString ChoiceColumnTitle(const QString &field);

class TeRefDescr
{
public:
    QString KeyValue;
    QString TableName;
    QString KeyFields;
    QString SecondaryKeys;
    QString ResultField; // display field first, then up to ten fields delivered with a choice
    int RefObjId = 0;
    QString Filter;
    // Entry i: the value of ResultField's field i + 2 in the row last chosen or found.
    QStringList ResultValues;

    // Copies everything but SecondaryKeys and ResultValues.
    void Assign(const TeRefDescr &src)
    {
        KeyValue = src.KeyValue;
        TableName = src.TableName;
        KeyFields = src.KeyFields;
        ResultField = src.ResultField;
        RefObjId = src.RefObjId;
        Filter = src.Filter;
    }
    // ResultField split at "," (trimmed), at most 11 names.
    QStringList ResultFieldNames() const;
    void LoadResultValues(const TeGridDataSet &ds, int row);
    void LoadResultValuesFromQuery(const TeFIBQuery &q);
};

enum TeEditOptions {
    leIsEdit = 0x1,
    leIsModify = 0x2,
    leTested = 0x4,
    leRefLoaded = 0x8,
    leEventHandled = 0x10,
    leEditButtonHandle = 0x20
};

// The editor through which a value is typed or chosen: a single-line edit with an optional button
// at its right edge. It keeps the stored value (`RefDescr.KeyValue`) apart from the text shown;
// its attribute bits make it a text, number, date, colour, pick-list, flag-set, long-text or
// reference (lookup) editor.
class TeEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum EditStyle { esSimple, esEllipsis, esPickList };

    explicit TeEdit(QWidget *parent = nullptr);
    ~TeEdit() override;

    TeRefDescr RefDescr;
    qint64 EditAttr = 0;
    QStringList PickList;
    QString EditField;
    QString Caption;
    EditStyle Style = esSimple;
    TeColumn *Column = nullptr;
    bool ReadOnlyEditor = false;
    int RowHeight = 0; // item height of the pick-list pop-up (0: measured)
    int State = 0;     // TeEditOptions
    QString ResField;  // the display field: ResultField up to its first ","

    QString OldKeyValue() const { return m_oldKey; }
    QString PrevKeyValue() const { return m_prevKey; }
    TFibDatabase *Database() const;
    void SetDatabase(TFibDatabase *db);
    TeDBGrid *RefGrid() const;
    TeDbTree *RefTree() const;
    TeFIBQuery *Query() const { return m_query.get(); }
    TeChoiceFrm *chc() const;
    bool Pressed() const { return m_pressed; }
    bool Tracking() const { return m_tracking; }

    // Called before the built-in work of the button; adding leEventHandled to State says the
    // handler did the work itself.
    std::function<void(TeEdit *)> OnEditButtonClick;
    std::function<bool(TeEdit *, const QVariant &)> OnTestVal;
    std::function<void(TeEdit *, QVariant &)> OnPreTestVal;
    std::function<bool(TeEdit *, bool isModify)> OnEndEdit;
    // Extra condition on the reference rows (nullptr dataset: the typed-name search).
    std::function<QString(TeEdit *, TeGridDataSet *)> OnRefSetFilter;
    // The choice window's base condition in place of the dataset's own.
    std::function<QString(TeEdit *, TeGridDataSet *)> OnPrepareRefFilter;

    void Loaded();  // finds the reference object and prepares the key query
    void Refresh(); // text from the stored value
    void ShowFirst();
    QString RestoreKeyValue(const QString &value);
    QString GetKeyValue() const
    {
        return RefDescr.KeyValue.isEmpty() ? QStringLiteral("0") : RefDescr.KeyValue;
    }
    bool IsEmptyKeyValue() const { return RefDescr.KeyValue.isEmpty() || RefDescr.KeyValue == "0"; }
    virtual bool TestVal(const QVariant &value); // typed text to the stored value
    virtual bool EndEdit(bool isModify);
    // The button's work by kind; after a choice with doEndEdit an Enter is posted to the editor.
    virtual bool EditButtonClick(bool doEndEdit = true);
    void CapitalizeLastWord();

    // The choice window's conditions on ds for the typed text; returns the condition "show all"
    // goes back to.
    QString ApplyChoiceFilter(TeGridDataSet *ds, const QString &typed);
    void ApplyTreeFilter(TeDbTree *tree);

    // Input mask in the stored form "mask;saveLiterals;blank". A mask that cannot be converted is
    // left off (and logged); the result says whether it was applied.
    bool SetEditMask(const QString &mask);
    QString EditMask() const { return m_editMask; }
    // The text as the value sees it: without the mask's literals when the mask does not keep them.
    QString ValueText() const;

    int ButtonWidth() const { return Style == esSimple ? 0 : m_buttonWidth; }
    QRect ButtonRect() const;
    QColor BackgroundColor() const;
    // Queries of the display text run so far (the paint-time refresh must not repeat them).
    int DisplayQueries() const { return m_displayQueries; }

    // Every modal window the editor opens runs through this (tests answer windows without a user).
    static std::function<int(QDialog *)> ExecHook;
    static int ExecModal(QDialog *dlg);
    // The single pick-list pop-up: (lines, x, y, preselected line) -> 1-based line or 0.
    static std::function<int(const QStringList &, int, int, int)> PickListHook;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool event(QEvent *e) override;

private:
    friend struct TeEditButtonRun;
    void keyDown(QKeyEvent *e);
    void refreshLookupText();
    QString displayOfKey(const QString &key, bool *ok);
    void refreshDisplayText();
    void updateMargins();
    void applyBackground();
    void trackButton(const QPoint &pos);
    void stopTracking();
    bool lookupByText(const QString &text, bool &done);
    bool finishTest(const QVariant &value);
    void exitPosting(bool chosen, bool doEndEdit);
    static QString MultiKeys(const QStringList &keys);
    void postKey(int key);
    QString typedText() const;
    // the kinds of the button
    bool chooseDate(bool doEndEdit);
    void chooseNumber();
    void chooseLongText();
    void chooseColour();
    bool chooseInRefWindow(bool doEndEdit);
    bool chooseInTree(bool doEndEdit);
    bool chooseInGrid(bool doEndEdit, bool &ended);
    bool chooseFlags();
    bool choosePickList(bool doEndEdit, bool &endedEarly);
    void placeBelow(QWidget *w, bool narrowLeft, QWidget *narrowAlso = nullptr);
    void placeFromOwner(QWidget *w);

    std::unique_ptr<TeFIBQuery> m_query;
    QPointer<TFibDatabase> m_database;
    QPointer<TeDBGrid> m_refGrid;
    QPointer<TeDbTree> m_refTree;
    QPointer<TeChoiceFrm> m_chc;
    QPointer<QCalendarWidget> m_calendar;
    QString m_oldKey, m_prevKey, m_prevText;
    QString m_editMask;
    bool m_saveLiterals = true;
    QString m_queriedKey; // the key whose display text was last fetched
    bool m_queriedValid = false;
    int m_displayQueries = 0;
    int m_buttonWidth = 0;
    bool m_pressed = false, m_tracking = false, m_mouseIn = false;
};

// A colour number as stored by the system (0x00BBGGRR) as a QColor, and back.
inline QColor TColorToQColor(qint64 v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
inline qint64 QColorToTColor(const QColor &c)
{
    return qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16);
}

// Flag-set text: the pick-list lines whose bit (line index mod 32) is set, each followed by ",".
QString FlagSetText(const QStringList &lines, qint64 mask);

// --- statements and conditions of the editor (pure: tested without windows)

// "K" or "K,R1,R2" (the result fields only when they differ from the key field).
QString LookupSelectList(const TeRefDescr &r);
// The key query of Refresh: one row by ":Key".
QString LookupKeySql(const TeRefDescr &r);
// A typed key: "... where K = :par" and the reference filter.
QString LookupByKeySql(const TeRefDescr &r);
// A typed name: the display field starting with ":par" (upper-cased when upper), the event
// condition and the reference filter, ordered by the display field.
QString LookupByNameSql(const TeRefDescr &r, const QString &resField, bool upper, const QString &eventCond);
// A shown text back to its key: the display field equal to ":par".
QString LookupByDisplaySql(const TeRefDescr &r, const QString &resField, bool upper);
// The choice grid's own statement when no reference grid gives one.
QString ChoiceGridSql(const TeRefDescr &r);

struct TeChoiceFilterInput {
    QString base;       // the dataset's main WHERE (or the prepare event's)
    QString table;      // the dataset's main table (or its alias)
    QString resField;   // display field
    bool typed = false; // a typed start is used (text not empty, modified, filtering allowed)
    bool upper = true;  // names compared upper-cased
    bool textAlone = false;
    QString eventCond; // the filter event's condition (empty with filtering off)
    QString filter;    // the reference's own filter
};
struct TeChoiceFilter {
    QString where;    // with the typed start
    QString fallback; // without it, when the first finds nothing
    QString saved;    // what "show all" goes back to
};
TeChoiceFilter BuildChoiceFilter(const TeChoiceFilterInput &in);

// A stored mask "mask;saveLiterals;blank" as a Qt input mask; nothing when it holds something the
// converter does not know.
struct TeInputMask {
    QString inputMask; // with ";blank" appended
    bool saveLiterals = true;
    QChar blank = QLatin1Char('_');
};
std::optional<TeInputMask> ConvertEditMask(const QString &mask, QChar dateSeparator = QLatin1Char('.'),
                                           QChar timeSeparator = QLatin1Char(':'));
// text with the literal positions of a Qt input mask removed.
QString StripMaskLiterals(const QString &text, const QString &inputMask);

// The time part " HH:mm" of a text that reads as a date and time (a date alone: " 00:00"); empty
// when it does not read as one.
QString TimePartOfText(const QString &text);
// Where a pop-up goes: wanted (top-left and size, global) moved left and up to stay on screen;
// when it would leave at the left edge it is narrowed by narrowBy and starts at the screen's left.
QRect PlacePopup(const QRect &wanted, const QRect &screen, int *narrowBy = nullptr);
// The stored value of a multiple pick-list choice: every checked line's number followed by ";".
QString MultiPickValue(const QList<int> &checkedLines);
QList<int> MultiPickLines(const QString &keyValue);
// A number as the calculator gives it back ("#######0.#####").
QString FormatCalcNumber(double v);

// The stand-alone calendar pop-up at the control; true when a date was chosen.
bool ChooseDate(QWidget *control, QDate &date);
