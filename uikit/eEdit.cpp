#include "uikit/eEdit.h"

#include "core/ExprEval.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/eStEdit.h"

#include <QApplication>
#include <QKeyEvent>

QString FlagSetText(const QStringList &lines, qint64 mask)
{
    QString out;
    for (int k = 0; k < std::min<int>(lines.size(), TeStateEdit::FlagBits); ++k)
        if (mask & (qint64(1) << k))
            out += lines[k] + ",";
    return out;
}

TeEdit::TeEdit(QWidget *parent) : QLineEdit(parent) {}

void TeEdit::Refresh()
{
    m_prevKey = RefDescr.KeyValue;
    m_prevText = text();
    setModified(false);
    if (EditAttr & 0x2000) {
        const QString k = RefDescr.KeyValue;
        if (k != "-1" && !k.isEmpty()) {
            QPalette p = palette();
            p.setColor(QPalette::Base, TColorToQColor(k.toLongLong()));
            setPalette(p);
            setText(QString());
        } else {
            setPalette(QPalette());
            setText("-");
        }
    } else if (EditAttr & 0x1) {
        if (RefDescr.KeyValue.isEmpty())
            RefDescr.KeyValue = "0";
        if (RefDescr.KeyValue.contains(';')) {
            setText(RefDescr.KeyValue);
        } else if (!RefDescr.KeyValue.trimmed().isEmpty()) {
            const int n = RefDescr.KeyValue.trimmed().toInt();
            setText(n <= 0 || n > PickList.size() ? QString() : PickList[n - 1]);
        }
    } else if (EditAttr & 0x400) {
        if (RefDescr.KeyValue.isEmpty())
            RefDescr.KeyValue = "0";
        setText(FlagSetText(PickList, RefDescr.KeyValue.toLongLong()));
    }
}

bool TeEdit::TestVal(const QVariant &value)
{
    m_prevKey = RefDescr.KeyValue;
    RefDescr.ResultValues.clear();
    QString t = value.toString();
    if ((EditAttr & 0x4) && !(EditAttr & 0x3) && t.trimmed().isEmpty()) {
        ShowInfo(GetLocaleText("system", 14, QString::fromUtf8("Эта ячейка не может быть пустой")));
        Refresh();
        return false;
    }
    if (EditAttr & 0x10000) {
        t.replace(',', '.');
        t.remove(' ');
        if (t.isEmpty())
            t = "0";
        if (t.startsWith('.'))
            t.prepend('0');
        try {
            t = EvaluateExpression(t).toText();
        } catch (const EExpression &) {
            ShowError(GetLocaleText("system", 107, QString::fromUtf8("Неверное числовое значение")));
        }
        if (t.trimmed().isEmpty())
            t = "0";
        setText(t);
    } else if ((EditAttr & 0x8000) && !(EditAttr & 0x200) && !t.trimmed().isEmpty()) {
        QDate d = QLocale().toDate(t.trimmed(), QLocale::ShortFormat);
        if (!d.isValid())
            d = QDate::fromString(t.trimmed(), "dd.MM.yyyy");
        if (!d.isValid()) {
            ShowError(GetLocaleText("system", 15, QString::fromUtf8("Неверный формат даты")));
            return false;
        }
        t = d.toString("dd.MM.yyyy");
        setText(t);
    }
    if (EditAttr & 0x1) {
        if (t.isEmpty()) {
            RefDescr.KeyValue = "0";
        } else if (t == "-") {
            RefDescr.KeyValue = m_prevKey;
            return true;
        } else {
            RefDescr.KeyValue = "0";
            for (int i = 0; i < PickList.size(); ++i)
                if (PickList[i].compare(t, Qt::CaseInsensitive) == 0) {
                    RefDescr.KeyValue = QString::number(i + 1);
                    break;
                }
        }
    }
    if (OnTestVal && !OnTestVal(this, value)) {
        RefDescr.KeyValue = m_prevKey;
        return false;
    }
    return true;
}

bool TeEdit::EndEdit(bool isModify)
{
    if (ReadOnlyEditor || isReadOnly()) {
        setModified(false);
        isModify = false;
    }
    if (OnEndEdit && !OnEndEdit(this, isModify))
        return false;
    Refresh();
    return true;
}

bool TeEdit::EditButtonClick()
{
    if (!(EditAttr & 0x400) || PickList.isEmpty())
        return false;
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
    dlg.SetValue(RefDescr.KeyValue.toLongLong());
    if (TeStateEdit::Exec(&dlg) && dlg.IsChoice()) {
        RefDescr.KeyValue = QString::number(dlg.GetValue());
        setText(FlagSetText(PickList, dlg.GetValue()));
        return true;
    }
    return false;
}

// The in-place editor of a grid is cancelled when the user leaves it for another control (not when
// a message or dialog takes the focus for a moment).
void TeEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    const auto r = e->reason();
    if (!Column || !OnEndEdit || !isVisible() ||
        (r != Qt::MouseFocusReason && r != Qt::TabFocusReason && r != Qt::BacktabFocusReason))
        return;
    QWidget *now = QApplication::focusWidget();
    if (now && now->window() == window() && now != this)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible() && !hasFocus())
                    EndEdit(false);
            },
            Qt::QueuedConnection);
}

void TeEdit::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Flag sets, colours and pick lists keep the key their choice gave; text kinds are tested.
        if (!TestVal(text()))
            return;
        EndEdit(true);
        return;
    case Qt::Key_Escape:
        if (isModified()) {
            setModified(false);
            RefDescr.KeyValue = m_prevKey;
            setText(m_prevText);
            return;
        }
        EndEdit(false);
        return;
    case Qt::Key_F2:
        if (!isReadOnly())
            EditButtonClick();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}
