#include "uikit/ReadCodeBar.h"

#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"
#include "uikit/eMenu.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace
{

// Whether a key press is the key of a character code (terminator, prefix).
bool isKeyOfCode(const QKeyEvent *e, int code)
{
    if (code == 9)
        return e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    if (code == 13)
        return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    return !e->text().isEmpty() && e->text().at(0).unicode() == code;
}

// A scales label: an in-store EAN-13 ("2", a prefix digit, five digits of the item, five of the weight in
// grams, a check digit). The item is registered under the label's first seven digits.
bool scalesLabel(const QString &text, QString *article, QString *grams)
{
    if (text.size() != 13 || !text.startsWith(QLatin1Char('2')))
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        if (text.at(i).unicode() < '0' || text.at(i).unicode() > '9')
            return false;
        if (i < 12)
            sum += (text.at(i).unicode() - '0') * (i % 2 ? 3 : 1);
    }
    if ((10 - sum % 10) % 10 != text.at(12).unicode() - '0')
        return false;
    *article = text.left(7);
    *grams = QString::number(text.mid(7, 5).toInt());
    return true;
}

} // namespace

TReadCodeBar::TReadCodeBar(QWidget *owner) : QObject(owner)
{
    if (owner) {
        const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
        MenuX = origin.x() + 50;
        MenuY = origin.y() + 50;
    }
    chooser = [this](const QStringList &names, int x, int y) {
        return ShowPopupList(names, x, y, 0, MenuColor, MenuFont == QFont() ? nullptr : &MenuFont);
    };
}

void TReadCodeBar::Init()
{
    Count = 0;
    m_scan.clear();
}

bool TReadCodeBar::Read(QWidget *window, int firstKey, Qt::KeyboardModifiers modifiers,
                        const QString &firstText)
{
    m_scan.clear();
    const int prefix = Settings::DataPrefix;
    // The prefix arrives as the shifted character's key ('#' rather than the key of '3'), so it starts
    // a scan by its character as well as by its key.
    const bool prefixKey = prefix != 0 &&
                           (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
                           ((!firstText.isEmpty() && firstText.at(0).unicode() == prefix) ||
                            firstKey == QChar(prefix).toUpper().unicode());
    if (window && (prefixKey || (firstKey >= 43 && firstKey <= 90))) {
        if (!prefixKey)
            m_scan = firstText.isEmpty() ? QString(QChar(firstKey)) : firstText.left(1);
        // The rest of the scan is taken from the keys sent to the window and its controls, whichever of
        // them has the focus (or gets it meanwhile), so it never reaches a control.
        m_done = false;
        m_window = window->window();
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        qApp->installEventFilter(this);
        timeout.start(scanTimeoutMs);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        m_done = true;
        qApp->removeEventFilter(this);
        m_window = nullptr;
    }
    return Decode(m_scan);
}

bool TReadCodeBar::eventFilter(QObject *watched, QEvent *event)
{
    if (m_done || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || !m_window || target->window() != m_window)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // a scanned character never fires a shortcut
        return true;
    }
    auto *ke = static_cast<QKeyEvent *>(event);
    if (isKeyOfCode(ke, Settings::DataTerminator)) {
        m_done = true;
        if (m_loop)
            m_loop->quit();
        return true;
    }
    // The typed character, so that punctuation in a code arrives as it is printed.
    const QString t = ke->text();
    if (!t.isEmpty() && t.at(0).unicode() >= 32 && t.at(0).unicode() <= 255)
        m_scan.append(t.at(0));
    return true;
}

bool TReadCodeBar::Decode(const QString &text)
{
    CodeExist = false;
    ChoiceDismissed = false;
    CodeBarType = cbtNone;
    CodeBar.clear();
    Weight.clear();
    CodeSerialNo.clear();
    Origin = text;
    if (text.trimmed().isEmpty())
        return false;
    CodeBar = text;
    const QString select =
        QStringLiteral("select a.assort_id, g.attributes, t.grp_id, t.name from dict_articles a "
                       "join dict_assortment t on t.id=a.assort_id "
                       "join dict_groups g on g.id=t.grp_id where a.article=:barcode "
                       "order by t.name");
    auto rows = Db::Select(select, {{"barcode", text}});
    // A code no article carries may be a scales label of a weighed item: its weight comes with it.
    QString article, grams;
    if (rows.isEmpty() && scalesLabel(text, &article, &grams)) {
        rows = Db::Select(select, {{"barcode", article}});
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const DbRow &r) {
                                      const qint64 attrs = r.value(QStringLiteral("attributes")).toLongLong();
                                      return (attrs & 1) || !(attrs & 2);
                                  }),
                   rows.end());
        if (!rows.isEmpty())
            Weight = grams;
    }
    if (rows.isEmpty())
        return true;
    int chosen = 0;
    if (rows.size() > 1 && chooser) {
        QStringList names;
        for (const DbRow &r : rows)
            names << r.value(QStringLiteral("name")).toString().trimmed();
        const int line = chooser(names, MenuX, MenuY);
        // A choice dismissed takes no article: nothing is put on a check or jumped to by a guess.
        if (line < 1 || line > rows.size()) {
            Weight.clear();
            ChoiceDismissed = true;
            return true;
        }
        chosen = line - 1;
    }
    const DbRow &row = rows.at(chosen);
    const qint64 attrs = row.value(QStringLiteral("attributes")).toLongLong();
    CodeExist = true;
    CodeTov = row.value(QStringLiteral("assort_id")).toInt();
    CodeGrp = row.value(QStringLiteral("grp_id")).toInt();
    CodeBarType = (attrs & 1) ? cbtSerialNo : (attrs & 2) ? cbtWeight : cbtNone;
    return true;
}
