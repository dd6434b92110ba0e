/*
 * Lets the user browse and change translation texts straight in the language table. Both pages
 * have the same build: three sort buttons serving as headings, a read-only grid, and one line edit
 * laid over the current cell of the text column. Moving to such a cell places the edit, and the
 * event filter turns its keys into a save or a cancel. Sorting or choosing an object type runs the
 * page's query again, while a save updates the database row and the grid cell without a reload.
 */
#include "uikit/lcEdit.h"

#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eForms.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>

namespace
{

// Indexed like the sort buttons, and the names also go into the order by clause.
const char *const kColumns[3] = {"rowid", "text", "origin"};
// Shared by the buttons and the grid columns, which keeps each button above its column.
const int kWidths[3] = {70, 320, 320};

// Expects an executed query and reads it by position (id, text, origin), so the first column may
// be rowid or string_id. Items lack the editable flag because editing goes through the separate
// line edit.
void fillGrid(QTableWidget *grid, QSqlQuery &q)
{
    grid->setRowCount(0);
    while (q.next()) {
        const int row = grid->rowCount();
        grid->insertRow(row);
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(q.value(c).toString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, c, item);
        }
    }
}

} // namespace

TLocaleEditFrm::TLocaleEditFrm(QWidget *ownerForm, const QString &appName, QWidget *parent)
    : QDialog(parent), m_owner(ownerForm), m_appName(appName)
{
    setObjectName(QStringLiteral("LocaleEditFrm"));
    setWindowTitle(QStringLiteral("Edit locale resourses"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pcPages"));
    layout->addWidget(m_tabs);
    // buildPage fills m_pages and, for page 0, edObjTypes, so both pages must exist before the
    // pointers are copied and the queries run.
    m_tabs->addTab(buildPage(0, QString()), QStringLiteral("Controls resources"));
    m_tabs->addTab(buildPage(1, QStringLiteral("1")), QStringLiteral("Interface messages"));
    m_tabs->widget(0)->setObjectName(QStringLiteral("tsRes"));
    m_tabs->widget(1)->setObjectName(QStringLiteral("tsItfMsg"));
    grResources = m_pages[0].grid;
    grInterfaceMsg = m_pages[1].grid;
    edit1 = m_pages[0].edit;
    edit2 = m_pages[1].edit;
    resize(760, 520);

    // The activated signal comes from a user's choice alone, so filling the list from code does
    // not start a query.
    connect(edObjTypes, &QComboBox::activated, this, [this] { fillResources(); });

    for (int p = 0; p < 2; ++p)
        syncButtons(p);
    // The type list comes first because fillResources reads its current index to decide on the
    // filter.
    fillObjectTypes();
    fillResources();
    fillMessages();
}

// Builds one page and stores its widgets in m_pages. The suffix keeps the button names of the two
// pages apart: plId on the first, plId1 on the second.
QWidget *TLocaleEditFrm::buildPage(int page, const QString &suffix)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *top = new QHBoxLayout;
    v->addLayout(top);
    if (page == 0) {
        auto *label = new QLabel(QStringLiteral("Objects types"), w);
        label->setObjectName(QStringLiteral("lbObjTypes"));
        top->addWidget(label);
        edObjTypes = new QComboBox(w);
        edObjTypes->setObjectName(QStringLiteral("edObjTypes"));
        edObjTypes->setMinimumWidth(200);
        top->addWidget(edObjTypes);
        top->addStretch();
        // The type selector keeps the first row, and from here the buttons go into a second one.
        top = new QHBoxLayout;
        top->setSpacing(0);
        v->addLayout(top);
    }
    Page &pg = m_pages[page];
    // The group is exclusive, so checking one sort button releases the other two.
    auto *group = new QButtonGroup(w);
    const QString names[3] = {QStringLiteral("plId"), QStringLiteral("plText"), QStringLiteral("plOrigin")};
    const QString captions[3] = {QStringLiteral("ID"), QStringLiteral("Text"), QStringLiteral("Origin")};
    for (int c = 0; c < 3; ++c) {
        auto *b = new QPushButton(captions[c], w);
        b->setObjectName(names[c] + suffix);
        b->setCheckable(true);
        // In a dialog, Enter could otherwise press a sort button.
        b->setAutoDefault(false);
        b->setFixedWidth(kWidths[c]);
        group->addButton(b);
        top->addWidget(b);
        pg.buttons[c] = b;
        const QString column = QString::fromLatin1(kColumns[c]);
        connect(b, &QPushButton::clicked, this, [this, page, column] { pressSort(page, column); });
    }
    top->addStretch();
    pg.grid = new QTableWidget(0, 3, w);
    pg.grid->setObjectName(page == 0 ? QStringLiteral("grResources") : QStringLiteral("grInterfaceMsg"));
    pg.grid->horizontalHeader()->hide();
    pg.grid->verticalHeader()->hide();
    pg.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    pg.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < 3; ++c)
        pg.grid->setColumnWidth(c, kWidths[c]);
    v->addWidget(pg.grid);
    // As a child of the viewport the edit shares the coordinates that visualRect returns.
    pg.edit = new QLineEdit(pg.grid->viewport());
    pg.edit->setObjectName(page == 0 ? QStringLiteral("edit1") : QStringLiteral("edit2"));
    pg.edit->hide();
    pg.edit->installEventFilter(this);
    // The grid is watched too, so that keys reaching it while the edit is open can be passed on.
    pg.grid->installEventFilter(this);
    connect(pg.grid, &QTableWidget::currentCellChanged, this, [this, page] { placeEdit(page); });
    return w;
}

QString TLocaleEditFrm::windowModule() const
{
    return m_owner ? LocaleModuleOf(m_owner->objectName()) : QString();
}

// setChecked does not emit clicked, so this cannot lead back into pressSort.
void TLocaleEditFrm::syncButtons(int page)
{
    for (int c = 0; c < 3; ++c)
        if (m_sort[page].column == QLatin1String(kColumns[c]))
            m_pages[page].buttons[c]->setChecked(true);
}

// The column name is pasted into the SQL text, since a name in order by cannot be bound as a
// value; the check below limits it to known names.
void TLocaleEditFrm::pressSort(int page, const QString &column)
{
    if (page < 0 || page > 1 ||
        (column != QLatin1String("rowid") && column != QLatin1String("text") &&
         column != QLatin1String("origin")))
        return; // only the three columns of the grid
    Sort &s = m_sort[page];
    // An empty direction means ascending. From the initial rowid order, pressing rowid gives
    // descending, pressing it again gives ascending, and pressing text then gives text ascending.
    if (s.column == column && s.direction.isEmpty()) {
        s.direction = QStringLiteral("desc");
    } else {
        s.column = column;
        s.direction.clear();
    }
    syncButtons(page);
    if (page == 0)
        fillResources();
    else
        fillMessages();
}

void TLocaleEditFrm::fillObjectTypes()
{
    edObjTypes->clear();
    const QString table = LocaleTableSql();
    if (table.isEmpty())
        return;
    QSqlQuery q(LocaleDatabase());
    // Grouping gives one entry per type, and rows without a type are left out.
    q.prepare(QStringLiteral("select object_type from %1 where module = ? collate nocase and "
                             "object_type is not null and object_type <> '' group by object_type")
                  .arg(table));
    q.addBindValue(windowModule());
    if (!q.exec())
        return;
    while (q.next())
        edObjTypes->addItem(q.value(0).toString());
    // Adding the first item to an empty combo box selects it. Index -1 undoes that, and
    // fillResources takes it as no type filter.
    edObjTypes->setCurrentIndex(-1);
}

void TLocaleEditFrm::fillResources()
{
    // The edit goes first, as the row it covers is about to vanish. The grid is emptied before the
    // query, so a missing table or a failed query leaves it empty.
    m_pages[0].edit->hide();
    m_pages[0].grid->setRowCount(0);
    const QString table = LocaleTableSql();
    if (table.isEmpty())
        return;
    const bool byType = edObjTypes->currentIndex() >= 0;
    QString sql =
        QStringLiteral("select rowid, text, origin from %1 where module = ? collate nocase").arg(table);
    if (byType)
        sql += QStringLiteral(" and object_type = ? collate nocase");
    sql += QStringLiteral(" order by %1 %2").arg(m_sort[0].column, m_sort[0].direction);
    QSqlQuery q(LocaleDatabase());
    q.prepare(sql);
    // Values are bound in the order of the question marks: module first, then the type if that
    // condition was added.
    q.addBindValue(windowModule());
    if (byType)
        q.addBindValue(edObjTypes->currentText());
    if (q.exec())
        fillGrid(m_pages[0].grid, q);
}

void TLocaleEditFrm::fillMessages()
{
    m_pages[1].edit->hide();
    m_pages[1].grid->setRowCount(0);
    const QString table = LocaleTableSql();
    if (table.isEmpty())
        return;
    QSqlQuery q(LocaleDatabase());
    // The id column holds string_id here, not rowid, and save relies on that to find the message.
    q.prepare(QStringLiteral("select string_id, text, origin from %1 where module = ? collate nocase and "
                             "string_id > 0 order by %2 %3")
                  .arg(table, m_sort[1].column, m_sort[1].direction));
    q.addBindValue(m_appName);
    if (q.exec())
        fillGrid(m_pages[1].grid, q);
}

// Runs on each change of the current cell. Outside the text column, or with no current row as
// after emptying the grid, the edit just stays hidden.
void TLocaleEditFrm::placeEdit(int page)
{
    Page &pg = m_pages[page];
    pg.edit->hide();
    const int row = pg.grid->currentRow();
    if (row < 0 || pg.grid->currentColumn() != 1)
        return;
    const QRect cell = pg.grid->visualRect(pg.grid->model()->index(row, 1));
    pg.edit->setGeometry(cell);
    pg.edit->setText(pg.grid->item(row, 1) ? pg.grid->item(row, 1)->text() : QString());
    pg.edit->show();
    pg.edit->setModified(false);
    pg.edit->setFocus();
}

// Writes the edit's text to the row shown in the current grid line. Resources are found by rowid;
// messages by application module and string_id together.
void TLocaleEditFrm::save(int page)
{
    Page &pg = m_pages[page];
    const int row = pg.grid->currentRow();
    if (row < 0 || !pg.grid->item(row, 0))
        return;
    const QString text = pg.edit->text();
    QSqlQuery q(LocaleDatabase());
    const QString table = LocaleTableSql();
    if (page == 0) {
        q.prepare(QStringLiteral("update %1 set text = ? where rowid = ?").arg(table));
        q.addBindValue(text);
        q.addBindValue(pg.grid->item(row, 0)->text().toLongLong());
    } else {
        q.prepare(QStringLiteral("update %1 set text = ? where module = ? collate nocase and string_id = ?")
                      .arg(table));
        q.addBindValue(text);
        q.addBindValue(m_appName);
        q.addBindValue(pg.grid->item(row, 0)->text().toLongLong());
    }
    // With no table name the statement is not executed. After an error the grid cell keeps its old
    // text.
    if (table.isEmpty() || !q.exec()) {
        ShowError(q.lastError().text());
        return;
    }
    // The cell is changed in place, so a row sorted by text keeps its position until the next
    // fill.
    pg.grid->item(row, 1)->setText(text);
    pg.edit->hide();
    // Leaving the text column means that returning to it changes the current cell, which is what
    // brings the edit back.
    pg.grid->setCurrentCell(row, 0);
    pg.grid->setFocus();
}

// The grid cell was never touched while typing, so hiding the edit is enough to restore the old
// text. The current cell stays the same, so the edit reappears after moving away and back.
void TLocaleEditFrm::cancel(int page)
{
    m_pages[page].edit->hide();
    m_pages[page].grid->setFocus();
}

bool TLocaleEditFrm::eventFilter(QObject *watched, QEvent *event)
{
    for (int page = 0; page < 2; ++page) {
        Page &pg = m_pages[page];
        if (watched == pg.edit) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    save(page);
                    // Consuming the key keeps the dialog from handling Enter itself; likewise
                    // Escape below cancels the edit without closing the window.
                    return true;
                }
                if (key == Qt::Key_Up || key == Qt::Key_Down) {
                    save(page);
                    // The bounds check stops at the ends: Up in row 0 gives -1, so the text is
                    // saved but the row does not change.
                    const int row = pg.grid->currentRow() + (key == Qt::Key_Up ? -1 : 1);
                    if (row >= 0 && row < pg.grid->rowCount())
                        pg.grid->setCurrentCell(row, pg.grid->currentColumn());
                    return true;
                }
                if (key == Qt::Key_Escape) {
                    cancel(page);
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut && pg.edit->isVisible()) {
                pg.edit->hide(); // leaving the edit drops what was typed
            }
        } else if (watched == pg.grid && event->type() == QEvent::KeyPress && pg.edit->isVisible() &&
                   pg.grid->currentColumn() == 1) {
            pg.edit->setFocus();
            // The forwarded event passes through this filter again with the edit as its target, so
            // Enter, Escape and the arrows work the same from the grid.
            QCoreApplication::sendEvent(pg.edit, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterResourcesEditor()
{
    SetResourcesEditor([](TeForm *form, const QString &appModule) {
        // The editor keeps a plain pointer to the form, so the form must outlive it; exec blocks
        // until the window closes, and the editor is destroyed right after.
        TLocaleEditFrm editor(form, appModule, QApplication::activeWindow());
        editor.exec();
    });
}
