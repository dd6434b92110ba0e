// Copying the grid's rows to the clipboard as a small XML text and pasting such a text back as new rows.
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridFib.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QXmlStreamReader>

namespace
{

// An attribute value: the XML escapes, so that any text (quotes, "<", "&", line ends) comes back as it was.
QString xmlAttr(const QString &v)
{
    QString r;
    r.reserve(v.size());
    for (const QChar ch : v) {
        switch (ch.unicode()) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        case '\n':
            r += "&#10;";
            break;
        case '\r':
            r += "&#13;";
            break;
        case '\t':
            r += "&#9;";
            break;
        default:
            r += ch;
        }
    }
    return r;
}

struct PastedRow {
    std::vector<std::pair<QString, QString>> cols;
};
} // namespace

QString TeDBGrid::GetRowXml() const
{
    QString t = "<row>\r\n";
    const int row = CurrentRow();
    for (const auto &c : m_columns)
        t += "<col name=\"" + xmlAttr(c->FieldName) + "\" value=\"" + xmlAttr(GetText(c.get(), row)) +
             "\"></col>\r\n";
    return t + "</row>\r\n";
}

void TeDBGrid::CopyToClipboard()
{
    if (!m_ds || !m_ds->isActive())
        return;
    const bool all = m_marks.isEmpty();
    QString text;
    int last = -1;
    for (int r : RowsToProcess(116, "Копировать диапазон записей?")) {
        m_ds->setCurrentRow(r);
        text += GetRowXml();
        if (all)
            text += "\r\n";
        last = r;
    }
    if (text.isEmpty())
        return;
    if (last >= 0)
        m_ds->setCurrentRow(last);
    QGuiApplication::clipboard()->setText("<grid name=\"" + xmlAttr(objectName()) + "\">\r\n" + text +
                                          "</grid>");
}

void TeDBGrid::PastFromClipboard()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        PasteRowsXml(text);
}

bool TeDBGrid::PasteRowsXml(const QString &text)
{
    if (!m_ds || !m_ds->isActive())
        return false;
    // The whole text is read first: a text that is not well-formed pastes nothing.
    QXmlStreamReader xml(text);
    std::vector<PastedRow> rows;
    bool isGrid = false, ours = false;
    int depth = 0;
    while (!xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                isGrid = xml.name() == QLatin1String("grid");
                ours = isGrid && xml.attributes().value("name").toString() == objectName();
            } else if (depth == 2) {
                rows.emplace_back();
            } else if (depth == 3 && !rows.empty()) {
                rows.back().cols.emplace_back(xml.attributes().value("name").toString(),
                                              xml.attributes().value("value").toString());
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xml.hasError()) {
        // Not a text of a grid at all (any other copied text) is no error of the paste.
        if (!isGrid)
            return false;
        MessageBoxes().show(MsgKind::Error, SystemText(262, "Ошибка вставки записи.") + " " + xml.errorString(),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    if (!ours || rows.empty())
        return false;
    // A grid that takes no new rows takes none from the clipboard either.
    if (ReadOnly || (GridAttr & GridAttr::NoInsert)) {
        MessageBoxes().show(MsgKind::Information, SystemText(13, "Вы не имеете прав для модификации таблицы"),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return false;
    }

    // On a database the paste is one unit of work: stopping it leaves the table as it was.
    std::unique_ptr<TUnitOfWork> unit;
    if (auto *fib = qobject_cast<TeFibGridDataSet *>(m_ds))
        unit = std::make_unique<TUnitOfWork>(fib->fibDataSet()->effectiveDatabase());
    const size_t historyBefore = m_history.size();
    const QString refused = SystemText(262, "Ошибка вставки записи.");
    bool stopped = false;
    int pasted = 0;
    int failed = 0; // rows refused and gone on from, for the row number of a refusal
    // A refused post is reported once, in the question of the row.
    QString postError;
    m_postErrorSink = [&postError](const EFIBError &e) {
        postError = FormatDbError(e.sqlCode(), e.message(), false);
    };
    struct SinkOff {
        TeDBGrid *g;
        ~SinkOff() { g->m_postErrorSink = nullptr; }
    } sinkOff{this};
    for (const PastedRow &row : rows) {
        QString error;
        postError.clear();
        try {
            if (!BegEdit(emSilentInsert))
                throw EAppError(ErrorKind::BadInput, refused);
            for (const auto &[name, value] : row.cols) {
                TeColumn *c = FindColumn(name);
                if (!c || c->isReadOnly())
                    continue;
                if (c->EditAttr & EditAttr::CheckBox) {
                    c->FCheckBox->setChecked(value == "1" || value.compare("true", Qt::CaseInsensitive) == 0);
                    if (!TestVal(c, value))
                        throw EAppError(ErrorKind::BadInput, refused);
                    continue;
                }
                InitEditor(c);
                c->eEditor->PickList = c->PickList;
                c->eEditor->setText(value);
                if (!c->eEditor->TestVal(value))
                    throw EAppError(ErrorKind::BadInput, refused);
            }
            if (OnCheckIncomingRow) {
                QVariantMap values;
                for (int f = 0; f < m_ds->fieldCount(); ++f)
                    values.insert(m_ds->fieldName(f).toUpper(), m_ds->currentValue(f));
                const QString why = OnCheckIncomingRow(this, values);
                if (!why.isEmpty())
                    throw EAppError(ErrorKind::BadInput,
                                    QStringLiteral("Строка %1: %2").arg(pasted + failed + 1).arg(why));
            }
            if (!EndEdit(this, true))
                throw EAppError(ErrorKind::BadInput, postError.isEmpty() ? refused : postError);
            ++pasted;
        } catch (const EAppError &e) {
            error = e.message();
        }
        if (!error.isEmpty()) {
            ++failed;
            if (m_ds->state() == TeGridDataSet::DsState::Insert ||
                m_ds->state() == TeGridDataSet::DsState::Edit)
                m_ds->cancel();
            State &= ~stIsEdit;
            EditMode = emNone;
            IsNewRow = false;
            QString q = error;
            if (!q.endsWith('.'))
                q += ".";
            q += " " + SystemText(261, "Продолжить?");
            if (AskDecision(q, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
                stopped = true;
                break;
            }
        }
    }
    if (unit) {
        try {
            if (stopped)
                unit->Rollback();
            else
                unit->Commit();
        } catch (const EAppError &e) {
            ShowAppError(e);
            stopped = true;
        }
        unit.reset();
        if (stopped) {
            // Nothing of the paste was written: the rows and undo entries it made go too.
            m_history.resize(std::min(m_history.size(), historyBefore));
            RefreshData();
            if (OnIncomingRowsDone)
                OnIncomingRowsDone(this, false);
            return false;
        }
    }
    if (OnIncomingRowsDone)
        OnIncomingRowsDone(this, pasted > 0);
    return pasted > 0;
}
