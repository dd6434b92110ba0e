// The grid's spreadsheet export.
#include "core/UiServices.h"
#include "uikit/eDbGrid.h"

#include "core/PrgSettings.h"
#include "uikit/eGridEscWatch.h"
#include "uikit/eXlsWriter.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QDesktopServices>
#include <QUrl>

// When set, it stands in for the modal dialog in SaveGrid and its result counts as accepted or
// not; the file is still taken from the dialog object it was given.
std::function<bool(TeGridSaveDialog *)> TeDBGrid::SaveDialogHook;
std::function<void(const QString &)> TeDBGrid::OpenFileHook;

// Returns false without filling error when there is no active dataset, so a caller may get a
// failure with an empty message. rows, if given, is kept up to date row by row and holds a usable
// count after an early stop.
bool TeDBGrid::ExportXlsx(const QString &file, QString *error, int *rows)
{
    if (rows)
        *rows = 0;
    if (!m_ds || !m_ds->isActive())
        return false;
    if (OnBeforeExport)
        OnBeforeExport(this);
    TXlsxWriter w(file);
    const QString sheetName = toolTip().trimmed().isEmpty() ? objectName() : toolTip().trimmed();
    const int sheet = w.addSheet(sheetName);
    std::vector<TeColumn *> cols;
    // Hidden columns and those 24 pixels wide or less stay out; cols fixes the sheet's column
    // numbers for the titles and the data alike.
    for (const auto &c : m_columns)
        if (c->Visible && c->Width > 24)
            cols.push_back(c.get());
    for (size_t i = 0; i < cols.size(); ++i) {
        w.text(sheet, 0, int(i), cols[i]->TitleCaptionFlat(), TXlsxWriter::stTitle);
        w.columnPixels(sheet, int(i), std::max(cols[i]->Width, 24));
    }
    // Sheet row 0 holds the titles, so data starts at 1 and out - 1 is the number of rows written:
    // after the first row out is 2 and the count 1.
    int out = 1, last = -1;
    TGridEscWatch esc;
    for (int r : RowsToProcess(116, "Копировать диапазон записей?")) {
        for (size_t i = 0; i < cols.size(); ++i) {
            TeColumn *c = cols[i];
            const int f = c->FieldIndex();
            // A float field with a pick list or lookup goes out as its displayed text, not as the
            // stored number. A null number becomes text too, but keeps the number style.
            const bool number = f >= 0 && m_ds->fieldKind(f) == TeFieldKind::Float &&
                                !(c->EditAttr & (EditAttr::PickList | EditAttr::Lookup));
            const QVariant v = f >= 0 ? m_ds->value(r, f) : QVariant();
            if (number && !v.isNull())
                w.number(sheet, out, int(i), v.toDouble());
            else
                w.text(sheet, out, int(i), GetText(c, r),
                       number ? TXlsxWriter::stNumber : TXlsxWriter::stText);
        }
        ++out;
        if (rows)
            *rows = out - 1;
        last = r;
        // Esc stops the export after the question; what was written stays.
        QPointer<TeDBGrid> self(this);
        if (esc.escPressed() && esc.confirmStop())
            break;
        if (!self)
            return false;
    }
    // The last exported row becomes current; last is still -1 when no row was written, and the
    // position is then left alone.
    if (last >= 0)
        m_ds->setCurrentRow(last);
    return w.close(error);
}

void TeDBGrid::SaveGrid()
{
    if (!m_ds || !m_ds->isActive() || !FileAccessAllowed())
        return;
    TeGridSaveDialog dlg(this);
    dlg.setNameFilter("Excel (*.xlsx)");
    dlg.setDefaultSuffix("xlsx");
    // Marks left in m_marks do not count while NoMarks is set, so neither the dialog nor the
    // closing message speaks of them.
    const int marked = (GridAttr & GridAttr::NoMarks) ? 0 : int(m_marks.size());
    dlg.SetMarkedRows(marked);
    const bool accepted = SaveDialogHook ? SaveDialogHook(&dlg) : dlg.exec() == QDialog::Accepted;
    if (!accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString file = TXlsxWriter::WithXlsxExtension(dlg.selectedFiles().first());
    QString error;
    if (dlg.DataExchange) {
        // An exchange workbook is for another database, not for reading: it is not opened.
        if (!ExportExchange(file, dlg.CopyLinks, &error))
            ShowError(error);
        return;
    }
    int written = 0;
    // written can be lower than marked when Esc stopped the export; the message therefore shows
    // the written count.
    if (!ExportXlsx(file, &error, &written)) {
        ShowError(error);
        return;
    }
    // Part of the table saved is said, with the file, so that nobody takes it for the whole table.
    if (marked > 0)
        ShowInfo(QString::fromUtf8("Сохранены только отмеченные строки: %1 из %2.\n%3")
                     .arg(written)
                     .arg(m_ds->rowCount())
                     .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
    if (OpenFileHook)
        OpenFileHook(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
