// The grid layout file: column widths, visibility and order, defaults of new rows, the default
// filter and external reports; the loading step of the grid and the column set-up dialog.
#include "uikit/eDbGridLayout.h"

#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/StringUtils.h"
#include "core/eForms.h"

#include "uikit/eDbGrid.h"
#include "uikit/eXlsWriter.h"
#include "uikit/eStEdit.h"

#include "core/LocaleText.h"
#include "core/UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSaveFile>
#include <QTextStream>

// Makes a window caption usable as a file name: control characters and those file systems reject
// become underscores, so "Orders: 1/2" gives "Orders_ 1_2". The result can be empty, for which the
// caller has to provide.
QString SafeLayoutName(const QString &name)
{
    QString out;
    for (const QChar ch : name)
        out += (ch.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(ch)) ? QChar('_') : ch;
    out = out.trimmed();
    // These two names stand for directories, not files.
    if (out == "." || out == "..")
        out = "_";
    return out;
}

// ---------------------------------------------------------------------------------------------

QString TeDBGrid::SectionName() const
{
    // Name and Id together key the grid's section, for instance "grid_12". Loading and saving both
    // take it from here, so a change of the form would orphan the layouts already stored.
    return objectName().trimmed() + "_" + QString::number(Id);
}

QString TeDBGrid::windowNameForLayout() const
{
    // The walk goes from the grid's parent up to the form, so with nested frames the innermost one
    // gives the name.
    QWidget *w = ownerForm();
    // A frame names its grids' layout by its hint; a window by its caption, else by its name.
    for (QWidget *p = parentWidget(); p && p != w; p = p->parentWidget())
        if (p->property("isFrame").toBool())
            return p->toolTip().isEmpty() ? p->objectName() : p->toolTip();
    QString caption = w->windowTitle();
    // With the translated caption, a change of language would lead to another layout file and the
    // stored widths would seem lost.
    if (auto *form = qobject_cast<TeForm *>(w); form && form->isLoaded())
        caption = form->designedCaption(); // the caption as built, not as translated
    return caption.isEmpty() ? w->objectName() : caption;
}

void TeDBGrid::LoadUserFonts()
{
    // The class default first, then this grid's own.
    QFont f = font(), tf = TitleFont;
    // Each load starts from the font left by the one before, so the grid's own settings win over
    // the class default. The "_alt" entries are those of the column titles. The columns get the
    // result only at the end, when both fonts are final.
    int colour = 0;
    if (LoadClassDefaultFont(this, f, colour))
        setFont(f);
    if (LoadClassDefaultFont(this, tf, colour, "_alt"))
        TitleFont = tf;
    if (LoadControlFont(this, f, colour))
        setFont(f);
    if (LoadControlFont(this, tf, colour, "_alt"))
        TitleFont = tf;
    ApplyColumnsFont();
}

// Brings the grid from its designed state to the user's: fonts and colours, the layout file, the
// default filter, then the popup menu. The columns are applied last, since widths, visibility and
// order may all have changed by then.
void TeDBGrid::Loaded()
{
    renamePopupItems();
    const QString loadError =
        GetLocaleText("system", 12, QString::fromUtf8("Ошибка загрузки размеров колонок"));
    Filtered = false;
    // The first column speaks for the whole grid here, as it does for the title colour below.
    if (!m_columns.empty())
        TitleFont = m_columns.front()->TitleFont;
    LoadUserFonts();
    GridColor = Qt::white;
    if (!m_columns.empty() && m_columns.front()->TitleColor.isValid())
        FixedColor = m_columns.front()->TitleColor;
    ApplyColumnsColor();
    m_markBrush = QColor(0x00, 0x80, 0x80);
    m_markFont = palette().color(QPalette::HighlightedText);

    // A file name set beforehand is kept, and "-" means that the grid reads and writes no layout.
    // Otherwise the file is named after the window or frame, so grids of one window share it and
    // are told apart by their sections.
    if (iniFileName.isEmpty()) {
        const QString dir = ProgramFile("desktop");
        QDir().mkpath(dir);
        QString name = SafeLayoutName(windowNameForLayout());
        if (name.isEmpty())
            name = "_";
        iniFileName = dir + "/" + name + ".ini";
    }
    CountTitleRows();

    if (m_ds) {
        for (const auto &c : m_columns) {
            // The first matching case wins: a lookup or date column gets the button even if it is
            // also marked as a check box, and a held list is looked up only for columns that are
            // neither.
            if (c->EditAttr & (EditAttr::Lookup | EditAttr::CalendarDate))
                c->EllipsisButton = true;
            else if (c->EditAttr & EditAttr::CheckBox)
                c->ReadOnly = true; // toggled by the grid itself
            else if (c->RefDescr.RefObjId > 0)
                if (const QStringList *held = FindHeldStrings(c->RefDescr.RefObjId))
                    c->PickList = *held;
        }
        // Kept before the default filter is added, so that the filter can be joined to it and
        // taken off again if the query fails.
        SavedFilter = m_ds->mainWhere();
        QString defaultFilter;
        if (iniFileName != "-") {
            TIniFile ini(iniFileName);
            const QString sec = SectionName();
            const QString winName = ownerForm()->objectName();
            bool failed = false;
            for (int i = 0; i < ColumnCount(); ++i) {
                TeColumn *c = Column(i);
                // The fallback when the file has no entry is the present width, or 0 for a column
                // hidden by design or by DefHide. A column of width 80 with DefHide thus starts
                // hidden, but an entry of 90 in the file shows it at 90.
                int w = c->Visible ? c->Width : 0;
                c->DefWidth = c->Width;
                if (c->DefHide)
                    w = 0;
                // A width that is not a number keeps the column's own, as an absent one does.
                w = ini.readInteger(sec, "It_" + c->FieldName, w);
                if (w != 0) {
                    c->Width = w;
                    c->Visible = true;
                } else {
                    // Width is left as it was, so the column can be shown again at a sensible
                    // size.
                    c->Visible = false;
                }
                const QString d = ini.readString(
                    "Defaults", winName + "_" + objectName().trimmed() + "_" + QString::number(i + 1),
                    QString());
                if (c->hasField() && !d.isEmpty()) {
                    TeFieldProps &fp = FieldProps(c->FieldName);
                    // The entry is an expression with an optional format after the bar. For a
                    // Float field "0|0.00" gives the default 0 and the format 0.00; for other
                    // kinds the part after the bar is dropped.
                    const int bar = d.indexOf('|');
                    fp.DefaultExpression = bar < 0 ? d : d.left(bar);
                    if (bar >= 0 && m_ds->fieldKind(c->FieldIndex()) == TeFieldKind::Float) {
                        fp.EditFormat = d.mid(bar + 1);
                        fp.DisplayFormat = d.mid(bar + 1);
                    }
                }
            }
            for (const QString &key : ini.readSection(sec + "_idx")) {
                const int p = ini.readInteger(sec + "_idx", key, -1);
                // Keys look like "It_NAME_id#7" with the position as value. The text after "id#"
                // finds the column, here the one with ID 7; entries without a number or with a
                // negative position are skipped.
                const int at = key.indexOf("id#");
                if (p < 0 || at < 0)
                    continue;
                bool ok = false;
                const int id = key.mid(at + 3).toInt(&ok);
                if (!ok)
                    continue;
                for (int i = 0; i < ColumnCount(); ++i)
                    if (Column(i)->ID() == id) {
                        // A position past the last column, left from a time when the grid had more
                        // of them, is ignored.
                        if (p < ColumnCount())
                            MoveColumn(i, p);
                        // The move has changed the order being walked, so the search must end
                        // here.
                        break;
                    }
            }
            defaultFilter = ini.readString(sec, "DefaultFilter", QString()).trimmed();
            // The default filter is a condition written into the SQL: a fragment that could end the
            // statement or hide the rest of it in a comment is not taken.
            if (defaultFilter.contains(';') || defaultFilter.contains("--") || defaultFilter.contains("/*")) {
                // A refused filter is dropped and the user told, but the rest of the layout stays
                // in force.
                defaultFilter.clear();
                failed = true;
            }
            if (!defaultFilter.isEmpty())
                Filtered = true;
            if (failed)
                MessageBoxes().show(MsgKind::Information, loadError, QString(), QMessageBox::Ok,
                                    QMessageBox::Ok);
        }
        if (!defaultFilter.isEmpty()) {
            // The dataset is reopened only if it was open before, so loading the layout does not
            // start a query by itself.
            const bool wasActive = m_ds->isActive();
            try {
                AddFilter = defaultFilter;
                m_ds->close();
                // The two parts are joined by a space alone; a connective such as "and" has to be
                // part of the stored filter.
                m_ds->setMainWhere(SavedFilter + " " + defaultFilter);
                if (wasActive)
                    m_ds->open();
            } catch (...) {
                // If the query fails with the stored filter, the grid goes back to the condition
                // it came with instead of staying closed.
                AddFilter.clear();
                Filtered = false;
                m_ds->close();
                m_ds->setMainWhere(SavedFilter);
                if (wasActive)
                    m_ds->open();
            }
        }
    }
    // The form's own menu is added to the grid's popup as copies. Each copy triggers its source
    // action, so the handlers stay with the source.
    if (PopupMenu && !PopupMenu->actions().isEmpty()) {
        QWidget *owner = ownerForm();
        auto *sep = new QAction(owner);
        sep->setSeparator(true);
        sep->setObjectName("itGrSepar_" + QString::number(owner->children().size()));
        m_popup->addAction(sep);
        for (QAction *src : PopupMenu->actions()) {
            auto *a = new QAction(src->text(), owner);
            // The suffix is the grid's Tag plus one: with Tag 0, or none, "itOpen" becomes
            // "itOpen1".
            a->setObjectName(src->objectName() + QString::number(property("Tag").toInt() + 1));
            a->setSeparator(src->isSeparator());
            connect(a, &QAction::triggered, src, &QAction::trigger);
            m_popup->addAction(a);
        }
    }
    // SaveLayout() does nothing until this is set; an earlier save would write the designed widths
    // over the user's stored ones.
    m_loaded = true;
    applyRowHeights();
    ApplyColumns();
    SetFixedCols(m_fixedCols);
    syncCurrentFromDataSet();
    if (m_ds && m_ds->currentRow() >= 0)
        SetSelectedIndex(0);
    // The handler finds columns, order and filter in place. The sort list is built after it.
    if (OnLoaded)
        OnLoaded(this);
    SetupSortList();
}

// Writes what Loaded() reads back. A column NAME with ID 7, width 80 and index 2 gives "It_NAME" =
// 80 in the grid's section and "It_NAME_id#7" = 2 in the "_idx" section. A hidden column is stored
// as 0, so its width is not kept in the file.
void TeDBGrid::SaveLayout()
{
    if (iniFileName.isEmpty() || iniFileName == "-" || !m_loaded)
        return;
    TIniFile ini(iniFileName);
    const QString sec = SectionName();
    for (int i = 0; i < ColumnCount(); ++i) {
        TeColumn *c = Column(i);
        ini.writeString(sec, "It_" + c->FieldName, QString::number(c->Visible ? c->Width : 0));
        ini.writeString(sec + "_idx", "It_" + c->FieldName + "_id#" + QString::number(c->ID()),
                        QString::number(i));
    }
    ini.save();
}

void TeDBGrid::SaveExtReports(const QStringList &captions)
{
    if (iniFileName.isEmpty() || iniFileName == "-")
        return;
    TIniFile ini(iniFileName);
    const QString sec = SectionName();
    // The old entries go first: if three reports were stored and two are saved now, RepItem_2
    // would otherwise remain.
    for (const QString &k : ini.readSection(sec))
        if (k.contains("RepItem"))
            ini.deleteKey(sec, k);
    for (int k = 0; k < captions.size(); ++k)
        ini.writeString(sec, "RepItem_" + QString::number(k), captions[k]);
    ini.save();
}

namespace
{
// The text of one line in the column dialog, numbered from 1: index 2 with the title Price and the
// default 0 gives "3.Price (0)".
QString setupLine(TeDBGrid *g, int i)
{
    TeColumn *c = g->Column(i);
    QString line = QString::number(i + 1) + "." + c->Title;
    const QString def = g->FieldProps(c->FieldName).DefaultExpression;
    if (c->hasField() && !def.isEmpty())
        line += " (" + def + ")";
    return line;
}
} // namespace

// When set, this stands in for the input dialog in every grid. It gets the present text, may
// change it, and returns whether the input is accepted.
std::function<bool(QString &value, const QString &prompt)> TeDBGrid::DefaultValueInputHook;

void TeDBGrid::ColumnDefaultDblClick(QListWidget *list)
{
    // The line number serves as the column index, which holds because SetupColumns() adds one line
    // per column in column order.
    const int i = list->currentRow();
    TeColumn *c = Column(i);
    if (!c || !c->hasField())
        return;
    TeFieldProps &fp = FieldProps(c->FieldName);
    const bool isFloat = m_ds->fieldKind(c->FieldIndex()) == TeFieldKind::Float;
    QString value = fp.DefaultExpression;
    // A Float field is edited together with its format in one text, such as "0|0.00", the same
    // form the layout file uses.
    if (isFloat)
        value += "|" + fp.DisplayFormat;
    bool ok;
    if (DefaultValueInputHook) {
        ok = DefaultValueInputHook(value, c->Title);
    } else {
        value = QInputDialog::getText(
            list->window(), GetLocaleText("system", 124, QString::fromUtf8("Значение по-умолчанию")),
            c->Title, QLineEdit::Normal, value, &ok);
    }
    if (ok) {
        const int bar = value.indexOf('|');
        const QString v = bar < 0 ? value : value.left(bar);
        const QString fmt = bar < 0 ? QString() : value.mid(bar + 1);
        // Leaving out the bar or the format keeps the formats the field had; it does not clear
        // them.
        if (!fmt.isEmpty() && isFloat) {
            fp.EditFormat = fmt;
            fp.DisplayFormat = fmt;
        }
        fp.DefaultExpression = v;
        // The default is stored at once, so cancelling the column dialog afterwards does not take
        // it back.
        if (iniFileName != "-" && !iniFileName.isEmpty()) {
            TIniFile ini(iniFileName);
            ini.writeString("Defaults",
                            ownerForm()->objectName() + "_" + objectName() + "_" + QString::number(i + 1),
                            fmt.isEmpty() ? v : v + "|" + fmt);
            ini.save();
        }
    }
    if (QListWidgetItem *it = list->item(i))
        it->setText(setupLine(this, i));
}

// Every column of the grid has its own line; the lines are read one by one, so any number of
// columns is served (not only as many as a 32-bit mask holds).
void TeDBGrid::SetupColumns()
{
    TeStateEdit dlg(this);
    dlg.setWindowTitle(GetLocaleText("system", 123, QString::fromUtf8("Настройка колонок")));
    for (int i = 0; i < ColumnCount(); ++i) {
        dlg.AttrList()->addItem(setupLine(this, i));
        // A column marked visible but without width cannot be seen, so it counts as unchecked.
        dlg.SetLineChecked(i, Column(i)->Visible && Column(i)->Width > 0);
    }
    connect(dlg.AttrList(), &QListWidget::itemDoubleClicked, this,
            [this, &dlg] { ColumnDefaultDblClick(dlg.AttrList()); });
    dlg.move(mapToGlobal(QPoint(0, 0)));
    if (!TeStateEdit::Exec(&dlg))
        return;
    for (int i = 0; i < ColumnCount(); ++i) {
        TeColumn *c = Column(i);
        const bool on = dlg.LineChecked(i);
        // A column switched on needs a width to appear: the one noted in Loaded(), or 64 if that
        // is not positive either. A column that still has its width keeps it.
        if (on && c->Width <= 0)
            c->Width = c->DefWidth > 0 ? c->DefWidth : 64;
        c->Visible = on;
    }
    ApplyColumns();
}

// ---------------------------------------------------------------------------------------------

TeGridSaveDialog::TeGridSaveDialog(QWidget *parent) : QFileDialog(parent)
{
    // Only Qt's own dialog has a layout that widgets can be added to; with the native one the
    // options below would not appear.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    auto *box = new QGroupBox(GetLocaleText("system", 244, QString::fromUtf8("Дополнительно")), this);
    box->setObjectName("grpOptions");
    m_exchange =
        new QCheckBox(GetLocaleText("system", 245, QString::fromUtf8("Экспорт для обмена данными")), box);
    m_exchange->setObjectName("chkDataExchange");
    m_links =
        new QCheckBox(GetLocaleText("system", 246, QString::fromUtf8("Включая связанные таблицы")), box);
    m_links->setObjectName("chkCopyLinks");
    auto *lay = new QHBoxLayout(box);
    lay->addWidget(m_exchange);
    lay->addWidget(m_links);
    m_marked = new QLabel(this);
    m_marked->setObjectName("lbMarkedRows");
    m_marked->setWordWrap(true);
    m_marked->setStyleSheet("color: #b00000; font-weight: bold");
    m_marked->hide();
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        // The row count is asked again for the second widget, so the option box lands below the
        // notice about marked rows.
        grid->addWidget(m_marked, grid->rowCount(), 0, 1, grid->columnCount());
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The choices are mirrored in plain fields, so the caller can read them after the dialog has
    // closed.
    connect(m_exchange, &QCheckBox::toggled, this, [this](bool on) { DataExchange = on; });
    connect(m_links, &QCheckBox::toggled, this, [this](bool on) { CopyLinks = on; });
}

// Warns that only marked rows will be saved; a count of 0 clears and hides the notice.
void TeGridSaveDialog::SetMarkedRows(int count)
{
    m_marked->setText(count > 0 ? QString::fromUtf8("Сохраняются только отмеченные строки (%1). Чтобы сохранить всю "
                                                    "таблицу, снимите отметки.")
                                      .arg(count)
                                : QString());
    m_marked->setVisible(count > 0);
}

void TeGridSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        // The name is completed before the base class accepts it, so its question about
        // overwriting concerns the file really written. A directory is left alone, because
        // accepting one opens it, and "list.XLSX" already passes.
        if (!chosen.isDir() && chosen.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
            selectFile(TXlsxWriter::WithXlsxExtension(files.first()));
    }
    QFileDialog::accept();
}

void TeGridSaveDialog::showEvent(QShowEvent *e)
{
    // The boxes take their state when the dialog is shown, so the caller may set both fields after
    // constructing it.
    m_exchange->setChecked(DataExchange);
    m_links->setChecked(CopyLinks);
    QFileDialog::showEvent(e);
}
