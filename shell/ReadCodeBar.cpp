/*
 * Collects a keyboard scanner's keys into one string and decodes it into an article. Read seeds
 * the string with the key that started the scan, then runs a nested event loop while eventFilter
 * appends characters, until the terminator or the timeout ends it. Decode then fills the public
 * result fields, asking chooser when a code fits several names. The scan buffer, the done flag and
 * the loop pointer are shared by Read and eventFilter, so one object handles one scan at a time.
 */
#include "shell/ReadCodeBar.h"
#include "sales/ItemSources.h"

#include "shell/ShellSettings.h"

#include <QAction>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace
{

int popupChoice(const QStringList &names, int x, int y, const QFont &font, const QColor &color)
{
    QMenu menu;
    menu.setFont(font);
    if (color.isValid()) {
        QPalette p = menu.palette();
        p.setColor(QPalette::Window, color);
        menu.setPalette(p);
    }
    // Lines are numbered from 1 because 0 is the answer for a dismissed menu: picking the second
    // name returns 2.
    for (int i = 0; i < names.size(); ++i)
        menu.addAction(names.at(i))->setData(i + 1);
    const QAction *chosen = menu.exec(QPoint(x, y));
    return chosen ? chosen->data().toInt() : 0;
}

// Whether a key press is the key of a character code (terminator, prefix).
bool isKeyOf(const QKeyEvent *e, int code)
{
    // Tab and Enter are matched by key, the keypad's Enter included; other codes are compared with
    // the first typed character.
    if (code == 9)
        return e->key() == Qt::Key_Tab;
    if (code == 13)
        return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    return !e->text().isEmpty() && e->text().at(0).unicode() == code;
}

} // namespace

TReadCodeBar::TReadCodeBar(QWidget *owner) : QObject(owner)
{
    if (owner) {
        const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
        MenuX = origin.x() + 50;
        MenuY = origin.y() + 50;
    }
    // Font and colour are read when the menu opens, so values set after construction still apply.
    chooser = [this](const QStringList &names, int x, int y) {
        return popupChoice(names, x, y, MenuFont, MenuColor);
    };
}

void TReadCodeBar::Init()
{
    Count = 0;
}

bool TReadCodeBar::Read(QWidget *window, int firstKey, Qt::KeyboardModifiers modifiers,
                        const QString &firstText)
{
    m_scan.clear();
    // The range runs from '+' (43) to 'Z' (90); with another first key nothing is collected, and
    // Decode gets an empty text and returns false.
    if (firstKey >= 43 && firstKey <= 90 && window) {
        const int prefix = ShellConfig().dataPrefix;
        // The prefix is dropped only when it came with Shift, Ctrl or Alt; without a modifier it
        // stays as the first character of the code.
        const bool prefixDropped =
            prefix != 0 && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
            !firstText.isEmpty() && firstText.at(0).unicode() == prefix;
        if (!prefixDropped)
            m_scan = firstText.isEmpty() ? QString(QChar(firstKey)) : firstText;
        // The rest of the scan is taken from the window's keys, so it never reaches the focused control.
        m_done = false;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The window or its focus may change (or go) while the scan runs: the filters come off the
        // very widgets they were put on, so no control keeps losing its keys afterwards.
        const QPointer<QWidget> watchedWindow(window);
        const QPointer<QWidget> watchedFocus(window->focusWidget());
        window->installEventFilter(this);
        if (watchedFocus)
            watchedFocus->installEventFilter(this);
        // One limit for the whole scan, not restarted by each key; what has arrived by then is
        // still decoded.
        timeout.start(scanTimeoutMs);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        m_done = true;
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        if (watchedFocus)
            watchedFocus->removeEventFilter(this);
    }
    return Decode(m_scan);
}

bool TReadCodeBar::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_done)
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    if (isKeyOf(ke, ShellConfig().dataTerminator)) {
        m_done = true;
        if (m_loop)
            m_loop->quit();
        return true;
    }
    // The typed character, so that punctuation in a code arrives as it is printed.
    const QString t = ke->text();
    // Keys without a character, such as a lone Shift, and control characters are swallowed but not
    // added.
    if (!t.isEmpty() && t.at(0).unicode() >= 32 && t.at(0).unicode() <= 255)
        m_scan.append(t.at(0));
    return true;
}

bool TReadCodeBar::Decode(const QString &text)
{
    CodeExist = false;
    CodeBarType = cbtNone;
    CodeBar.clear();
    Origin = text;
    if (text.trimmed().isEmpty())
        return false;
    CodeBar = text;
    std::function<int(const QStringList &)> choose;
    if (chooser)
        choose = [this](const QStringList &names) { return chooser(names, MenuX, MenuY); };
    const TBarcode code = DecodeBarcode(text, choose);
    CodeExist = code.exists;
    // True here means only that there was text to look up: callers must test CodeExist before
    // using CodeTov and CodeGrp, which keep their earlier values for an unknown code.
    if (!CodeExist)
        return true;
    CodeBarType = code.kind == TBarcodeKind::SerialNo ? cbtSerialNo
                  : code.kind == TBarcodeKind::Weight ? cbtWeight
                                                      : cbtNone;
    CodeTov = code.assortId;
    CodeGrp = code.groupId;
    return true;
}
