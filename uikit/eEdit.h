#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>

// The reference descriptor shared by the single-line editor and the grid column: where the stored
// value of a lookup comes from, and the stored value itself (`KeyValue`).
class TeRefDescr
{
public:
    QString KeyValue;
    QString TableName;
    QString KeyFields;
    QString SecondaryKeys;
    QString ResultField;
    int RefObjId = 0;
    QString Filter;
    QStringList ResultValues; // extra result fields of the last lookup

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
};

class TeColumn;

// The editor of a value: keeps the stored value (`RefDescr.KeyValue`) apart from the text shown.
// This build covers what the grid's own editing needs: plain text, numbers, dates, pick lists,
// flag sets (through the flag-set dialog) and colours; lookups keep their key as given.
class TeEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum EditStyle { esSimple, esEllipsis, esPickList };

    explicit TeEdit(QWidget *parent = nullptr);

    TeRefDescr RefDescr;
    qint64 EditAttr = 0;
    QStringList PickList;
    QString EditField;
    QString Caption;
    EditStyle Style = esSimple;
    TeColumn *Column = nullptr;
    bool ReadOnlyEditor = false;

    std::function<bool(TeEdit *, const QVariant &)> OnTestVal;
    std::function<bool(TeEdit *, bool isModify)> OnEndEdit;

    void Refresh();                              // text from the stored value
    virtual bool TestVal(const QVariant &value); // typed text to the stored value
    virtual bool EndEdit(bool isModify);
    virtual bool EditButtonClick(); // F2 / the button: flag sets open their dialog
    QString GetKeyValue() const
    {
        return RefDescr.KeyValue.isEmpty() ? QStringLiteral("0") : RefDescr.KeyValue;
    }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString m_prevKey, m_prevText;
};

// A colour number as stored by the system (0x00BBGGRR) as a QColor.
inline QColor TColorToQColor(qint64 v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Flag-set text: the pick-list lines whose bit (line index mod 32) is set, each followed by ",".
QString FlagSetText(const QStringList &lines, qint64 mask);
