/*
 * Shows the program settings as one tab per section, each with a table of name, description and
 * value, and saves a value as soon as it is edited. The rows come from the store on each refill(),
 * which runs when the tab, the name filter or the sort order changes and rebuilds the current
 * tab's table. Typed edits and picked colours both go through setValue(), which writes to the
 * store. The m_filling flag marks changes made by the code itself, so that they are not taken for
 * edits by the user.
 */
#include "uikit/ViewSettings.h"

#include "core/PrgSettings.h"
#include "core/UiServices.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>

namespace
{
// These indexes must agree with the header labels and with the order of the texts in refill().
constexpr int kName = 0, kDescr = 1, kValue = 2;
const QString kColors = QStringLiteral("Colors");
} // namespace

TViewSettings_fm::TViewSettings_fm(TeProgramSettings *store, QWidget *parent)
    : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("ViewSettings_fm"));
    setWindowTitle(QStringLiteral("Параметры программы"));
    resize(900, 560);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    auto *label = new QLabel(QStringLiteral("Параметр"), this);
    label->setObjectName(QStringLiteral("lbName"));
    top->addWidget(label);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    top->addWidget(edName);
    auto *sort = new QGroupBox(QStringLiteral("Сортировка"), this);
    sort->setObjectName(QStringLiteral("rgSort"));
    auto *sortLayout = new QHBoxLayout(sort);
    rbByName = new QRadioButton(QStringLiteral("По имени"), sort);
    rbByName->setObjectName(QStringLiteral("rbByName"));
    rbByDescr = new QRadioButton(QStringLiteral("По описанию"), sort);
    rbByDescr->setObjectName(QStringLiteral("rbByDescr"));
    sortLayout->addWidget(rbByName);
    sortLayout->addWidget(rbByDescr);
    rbByName->setChecked(true);
    top->addWidget(sort);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcSections"));
    layout->addWidget(m_pages);
    // Tabs follow the order in which sections first appear in the store. The tab text doubles as
    // the section key in refill() and setValue(), so it must stay equal to the stored name.
    QStringList sections;
    for (const auto &r : m_store->rows())
        if (!sections.contains(r.sect))
            sections << r.sect;
    for (const QString &section : sections) {
        auto *g = new QTableWidget(0, 3);
        g->setObjectName(QStringLiteral("grid1"));
        g->setHorizontalHeaderLabels(
            {QStringLiteral("Параметр"), QStringLiteral("Описание"), QStringLiteral("Значение")});
        g->horizontalHeader()->setStretchLastSection(true);
        g->setColumnWidth(kName, 180);
        g->setColumnWidth(kDescr, 420);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
        // Wheel events of a table arrive at its viewport, so the filter is set there and not on
        // the table.
        g->viewport()->installEventFilter(this);
        connect(g, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
            // The signal is also sent when code fills or changes a cell, and without the flag each
            // filled row would be saved again.
            if (!m_filling && item->column() == kValue)
                setValue(item->row(), item->text());
        });
        m_pages->addTab(g, section);
    }
    // Connected after the tabs are added, so adding the first one does not start a refill; the
    // call at the end fills it.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] { refill(); });
    connect(edName, &QLineEdit::textChanged, this, [this] { refill(); });
    // The two buttons exclude each other, so a change of this one covers both directions.
    connect(rbByName, &QRadioButton::toggled, this, [this] { refill(); });
    refill();
}

QTableWidget *TViewSettings_fm::grid(int page) const
{
    return qobject_cast<QTableWidget *>(m_pages->widget(page));
}

// The filter compares the start of the name without regard to case, whichever sort order is
// chosen.
void TViewSettings_fm::refill()
{
    QTableWidget *g = grid(m_pages->currentIndex());
    if (!g)
        return;
    const QString section = m_pages->tabText(m_pages->currentIndex());
    const QString prefix = edName->text().toUpper();
    std::vector<TeProgramSettings::Row> rows;
    for (const auto &r : m_store->rows())
        if (r.sect == section && (prefix.isEmpty() || r.name.toUpper().startsWith(prefix)))
            rows.push_back(r);
    const bool byName = rbByName->isChecked();
    // A stable sort keeps rows with equal keys, such as empty descriptions, in store order.
    std::stable_sort(rows.begin(), rows.end(), [byName](const auto &a, const auto &b) {
        return byName ? a.name.toUpper() < b.name.toUpper() : a.descr.toUpper() < b.descr.toUpper();
    });
    m_filling = true;
    g->setRowCount(0);
    for (const auto &r : rows) {
        const int i = g->rowCount();
        g->insertRow(i);
        const QString texts[3] = {r.name, r.descr, r.value};
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (c != kValue)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            g->setItem(i, c, item);
        }
        if (section == kColors) {
            auto *button = new QPushButton(QStringLiteral("…"));
            button->setObjectName(QStringLiteral("btColor"));
            button->setFixedWidth(28);
            // The row number is captured at filling time. It stays right because a new filter or
            // sort order removes these buttons and builds new ones.
            connect(button, &QPushButton::clicked, this, [this, i] { chooseColour(i); });
            auto *cell = new QWidget;
            auto *l = new QHBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            l->addStretch();
            l->addWidget(button);
            g->setCellWidget(i, kValue, cell);
        }
    }
    m_filling = false;
}

// Works on the current tab, so the row must be one of its rows. The store is written first and the
// cell is changed to match afterwards; false means that nothing was saved.
bool TViewSettings_fm::setValue(int row, const QString &value)
{
    QTableWidget *g = grid(m_pages->currentIndex());
    if (!g || !g->item(row, kName))
        return false;
    const QString section = m_pages->tabText(m_pages->currentIndex());
    const QString name = g->item(row, kName)->text();
    if (!m_store->SaveParam(section, name, value, QString())) {
        ShowError(m_store->lastError());
        QString stored;
        for (const auto &r : m_store->rows())
            if (r.name == name)
                stored = r.value;
        m_filling = true;
        g->item(row, kValue)->setText(stored);
        m_filling = false;
        return false;
    }
    // The flag keeps setText() from calling this method again through itemChanged.
    m_filling = true;
    g->item(row, kValue)->setText(value);
    m_filling = false;
    return true;
}

// Red goes into the lowest byte and blue into the third. Red 255, green 128, blue 0 make 0x80FF,
// written with ten hex digits as $00000080FF.
QString TViewSettings_fm::colourText(const QColor &colour)
{
    const quint32 bgr = static_cast<quint32>(colour.red()) | (static_cast<quint32>(colour.green()) << 8) |
                        (static_cast<quint32>(colour.blue()) << 16);
    return QStringLiteral("$") + QStringLiteral("%1").arg(bgr, 10, 16, QLatin1Char('0')).toUpper();
}

void TViewSettings_fm::chooseColour(int row)
{
    QTableWidget *g = grid(m_pages->currentIndex());
    QColor current;
    if (g && g->item(row, kValue)) {
        const QString t = g->item(row, kValue)->text();
        bool ok = false;
        // Accepts hex after a dollar sign or a plain decimal number, and unpacks the bytes in the
        // order colourText() packs them. Other text leaves the colour invalid, and the dialog
        // opens without a colour from the cell.
        const uint v = t.startsWith(u'$') ? t.mid(1).toUInt(&ok, 16) : t.toUInt(&ok);
        if (ok)
            current = QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
    const QColor chosen = QColorDialog::getColor(current, this);
    // A cancelled dialog returns an invalid colour, and the setting stays as it was.
    if (chosen.isValid())
        setValue(row, colourText(chosen));
}

bool TViewSettings_fm::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel moves the current row by one row per step.
    if (event->type() == QEvent::Wheel) {
        QTableWidget *g = grid(m_pages->currentIndex());
        if (g && watched == g->viewport() && g->rowCount() > 0) {
            // One wheel notch is 120 units, so 240 gives two steps. Turning the wheel up is
            // positive and lowers the row number.
            const int steps = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
            // With no current row the number is -1, which the clamp brings into range. It needs at
            // least one row, hence the test above.
            const int row = std::clamp(g->currentRow() - steps, 0, g->rowCount() - 1);
            g->setCurrentCell(row, std::max(0, g->currentColumn()));
            // Stops the event here, so the table does not scroll by itself as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Blocks until the window is closed. The form keeps the bare pointer, so the store must live at
// least that long.
void EditSettings(TeProgramSettings *store)
{
    TViewSettings_fm form(store);
    form.exec();
}
