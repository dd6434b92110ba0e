/*
 * Gives dialogs a shared life cycle and adds helpers for fonts, scaling, redraw and pictures. The
 * first show drives a form through loading, a prepare event, one-time scaling, centring and
 * fitting into the screen, in that order; flags on the form keep loading and scaling from running
 * twice. Place and size live in one ini file per form in the desktop folder, read while loading
 * and written by the destructor of a form that was loaded. An application-wide event filter fits
 * other windows and dialogs as they show. The font functions are independent of this cycle and
 * keep their values as text lines in fonts.txt.
 */
#include "core/eForms.h"

#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/LocaleText.h"
#include "core/ProgramFolder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTextEdit>

#include <algorithm>

#include <cmath>

namespace
{

QString desktopFolder()
{
    return ProgramFile(QStringLiteral("desktop"));
}

// A caption as a file name: characters that would leave the folder or that file names cannot hold
// become '_'.
QString safeFileName(const QString &key)
{
    QString name = key;
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|' || c.category() == QChar::Other_Control)
            c = u'_';
    return name;
}

QRect screenRect(const QWidget *w)
{
    return AvailableScreenArea(w);
}

void centre(QWidget *w)
{
    const QRect s = screenRect(w);
    // Centred with its title bar and borders (the window manager's frame once it has one, else a title
    // bar's worth): a window as high as the screen's room keeps its bottom on the screen.
    QSize frame = w->frameGeometry().size();
    // A frame no taller than the window itself means the window manager has added no title bar
    // yet, so its size is estimated.
    if (!(w->windowFlags() & Qt::FramelessWindowHint) && frame.height() <= w->height())
        frame = w->size() + QSize(2, 26);
    // The outer max keeps the top left corner in view when the frame is larger than the area: 1200
    // wide on a 1000 wide screen gives -100, which becomes the screen's left edge.
    w->move(std::max(s.x(), s.x() + (s.width() - frame.width()) / 2),
            std::max(s.y(), s.y() + (s.height() - frame.height()) / 2));
}

// These numbers are what the geometry file stores under WindowState, and stateOf must stay their
// inverse. Maximised is tested first, so a window carrying both flags counts as 2.
int stateNumber(Qt::WindowStates s)
{
    if (s & Qt::WindowMaximized)
        return 2;
    if (s & Qt::WindowMinimized)
        return 1;
    return 0;
}

Qt::WindowStates stateOf(int n)
{
    switch (n) {
    case 1:
        return Qt::WindowMinimized;
    case 2:
        return Qt::WindowMaximized;
    // A number the file should not hold, such as 7, opens the window in its normal state.
    default:
        return Qt::WindowNoState;
    }
}

// Widths and lefts by x, heights and tops by y, rounded up; a control wider than the screen gets the
// screen's width. Controls placed by a layout follow their window.
void scaleTree(QWidget *w, double x, double y, int screenWidth)
{
    // Direct children only: positions are relative to the parent, and the recursion below reaches
    // each deeper level once. A recursive search here would scale grandchildren repeatedly.
    const QList<QWidget *> children = w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children) {
        // A child window has its own screen position and size, so it is left out along with its
        // contents.
        if (c->isWindow())
            continue;
        const bool laidOut = w->layout() && w->layout()->indexOf(c) >= 0;
        if (!laidOut) {
            const int width = std::min(static_cast<int>(std::ceil(c->width() * x)), screenWidth);
            c->setGeometry(static_cast<int>(std::ceil(c->x() * x)), static_cast<int>(std::ceil(c->y() * y)),
                           width, static_cast<int>(std::ceil(c->height() * y)));
        }
        // Children placed by a layout are still descended into, because their own children may be
        // placed by hand.
        scaleTree(c, x, y, screenWidth);
    }
}

// Returns what the user sees in a control, for the check of obligatory values. A control of
// another class answers through its "text" property, and one without such a property counts as
// empty.
QString controlText(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->displayText();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (auto *s = qobject_cast<const QAbstractSpinBox *>(w))
        return s->text();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return t->toPlainText();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return w->property("text").toString();
}

} // namespace

namespace
{
// Every top-level window of the program, whatever its class, is fitted into the screen as it shows.
class ScreenFitting : public QObject
{
public:
    using QObject::QObject;
    // Acts on ordinary windows and dialogs; popups, tooltips and tool windows have other window
    // types and keep their place.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            if (w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                FitIntoScreen(w);
        }
        // False lets the show event go on to the widget; true would swallow it.
        return false;
    }
};
} // namespace

// Every TeForm constructor calls this, and one filter serves them all. The filter belongs to the
// application object, so the QPointer becomes null when that is destroyed and a later application
// gets a new filter. Before an application exists nothing happens, and the next call tries again.
void EnsureScreenFitting()
{
    static QPointer<ScreenFitting> fitting;
    if (!fitting && qApp) {
        fitting = new ScreenFitting(qApp);
        qApp->installEventFilter(fitting);
    }
}

TeForm::TeForm(QWidget *parent) : QDialog(parent)
{
    EnsureScreenFitting();
}

// A form that was never loaded has no place worth keeping, so its file is left as it is. The
// controls are told to hide here because the child widgets still exist at this point; the QWidget
// base destructor deletes them later.
TeForm::~TeForm()
{
    if (!m_loaded)
        return;
    HideDataControls(this);
    writeGeometry();
}

QString TeForm::localeModule() const
{
    return LocaleModuleOf(objectName());
}

// Reading and writing must arrive at the same name, so after loading the caption remembered by
// Loaded is used, and a title changed at run time does not lead to another file. With the RU
// language a caption "Orders: new" gives "Orders_ new.ini"; an empty caption, one with a dot, or
// another language falls back to the object name.
QString TeForm::geometryFileName() const
{
    const QString caption = m_loaded ? m_designedCaption : windowTitle();
    const bool byCaption =
        LocaleLanguage() == QLatin1String("RU") && !caption.isEmpty() && !caption.contains(u'.');
    return QDir(desktopFolder())
        .filePath(safeFileName(byCaption ? caption : objectName()) + QStringLiteral(".ini"));
}

QRect ScreenAreaOverride;

// A non-empty ScreenAreaOverride wins over the real screen. Next come the widget's own screen and
// the primary one, and 800 by 600 stands in when there is no screen at all.
QRect AvailableScreenArea(const QWidget *w)
{
    if (!ScreenAreaOverride.isEmpty())
        return ScreenAreaOverride;
    const QScreen *screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void FitIntoScreen(QWidget *w)
{
    if (!w || !w->isWindow() || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect area = AvailableScreenArea(w);
    const QRect g = w->geometry();
    // The frame the window manager adds: a usual title bar and border, or more where it is known to be.
    QMargins frame;
    if (!(w->windowFlags() & Qt::FramelessWindowHint) &&
        (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
        frame = QMargins(4, 30, 4, 4);
    // Once the window is visible its real frame can be measured, and the larger of estimate and
    // measurement is taken on each side.
    if (w->isVisible()) {
        const QRect f = w->frameGeometry();
        frame = QMargins(std::max(frame.left(), g.left() - f.left()), std::max(frame.top(), g.top() - f.top()),
                         std::max(frame.right(), f.right() - g.right()),
                         std::max(frame.bottom(), f.bottom() - g.bottom()));
    }
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    // The minimum size is applied last and so wins over the available room; such a window may
    // still reach past the right or lower edge.
    QSize size = g.size().boundedTo(room).expandedTo(w->minimumSize());
    if (size != g.size())
        w->resize(size);
    // A top-level window's position is its frame's.
    const int frameW = size.width() + frame.left() + frame.right();
    const int frameH = size.height() + frame.top() + frame.bottom();
    const QPoint at = w->pos();
    // The left and top edges take precedence. In an area from 0 to 1920, a frame 500 wide at 1700
    // moves to 1420; a frame 2000 wide would give -80 and is put at 0, which keeps the title bar
    // in reach.
    const int x = std::max(area.left(), std::min(at.x(), area.left() + area.width() - frameW));
    const int y = std::max(area.top(), std::min(at.y(), area.top() + area.height() - frameH));
    if (QPoint(x, y) != at)
        w->move(x, y);
}

// Runs once, from the first setVisible(true), when derived constructors have finished building the
// form.
void TeForm::Loaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Must be taken before TranslateComponent, which may replace the title that the geometry file
    // name is built from.
    m_designedCaption = windowTitle();
    QDir().mkpath(desktopFolder());
    if (Position != TPosition::poDesigned && Position != TPosition::poScreenCenter) {
        // Changing window flags hides a widget that is already showing, so this has to happen
        // before the first show.
        setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
        readGeometry();
    }
    TranslateComponent(localeModule(), this);
    // sendEvent handles the event before it returns and takes no ownership, so the event can live
    // on the stack.
    TeFormEvent loaded(WM_FORM_LOADED, this);
    QCoreApplication::sendEvent(this, &loaded);
}

void TeForm::readGeometry()
{
    const QString file = geometryFileName();
    if (!QFileInfo::exists(file)) {
        centre(this);
        // The size may still change when the form is scaled; this flag makes setVisible centre it
        // a second time.
        m_centredUnsaved = true;
        if (MdiChild)
            setWindowState(Qt::WindowMaximized);
        return;
    }
    const TIniFile ini(file);
    const QString sys = QStringLiteral("System");
    // Each missing key falls back to the window's present value, so a partly filled file is
    // usable.
    resize(ini.readInteger(sys, QStringLiteral("Width"), width()),
           ini.readInteger(sys, QStringLiteral("Height"), height()));
    move(ini.readInteger(sys, QStringLiteral("Left"), x()), ini.readInteger(sys, QStringLiteral("Top"), y()));
    const int state =
        ini.readInteger(sys, QStringLiteral("WindowState"), MdiChild ? 2 : stateNumber(windowState()));
    // Set after size and position, so that those describe the normal window a maximised one
    // returns to.
    setWindowState(stateOf(state));
}

void TeForm::writeGeometry()
{
    QDir().mkpath(desktopFolder());
    TIniFile ini(geometryFileName());
    const QString sys = QStringLiteral("System");
    // The size and place of a maximised or minimised window are those it returns to.
    const QRect normal =
        windowState() & (Qt::WindowMaximized | Qt::WindowMinimized) && normalGeometry().isValid()
            ? normalGeometry()
            : QRect(pos(), size());
    ini.writeInteger(sys, QStringLiteral("Width"), normal.width());
    ini.writeInteger(sys, QStringLiteral("Height"), normal.height());
    // Negative positions are stored as 0, so a window at -8 comes back at the left edge.
    ini.writeInteger(sys, QStringLiteral("Left"), std::max(0, normal.x()));
    ini.writeInteger(sys, QStringLiteral("Top"), std::max(0, normal.y()));
    ini.writeInteger(sys, QStringLiteral("WindowState"), stateNumber(windowState()));
    if (!ini.save())
        qWarning("window geometry not saved: %s", qPrintable(ini.fileName()));
}

// Scaling multiplies the current geometry, so a second run would enlarge the form again;
// m_prepared is set even when there is nothing to scale. A factor of zero or less counts as 1.
// With ScaleX 1.25 a width of 641 becomes 801.25 and is rounded up to 802, limited to the screen's
// width.
void TeForm::scaleOnce()
{
    if (m_prepared)
        return;
    m_prepared = true;
    const bool sx = ScaleX > 0 && ScaleX != 1;
    const bool sy = ScaleY > 0 && ScaleY != 1;
    if (!sx && !sy)
        return;
    const double x = ScaleX > 0 ? ScaleX : 1;
    const double y = ScaleY > 0 ? ScaleY : 1;
    const int screenWidth = screenRect(this).width();
    resize(std::min(static_cast<int>(std::ceil(width() * x)), screenWidth),
           static_cast<int>(std::ceil(height() * y)));
    scaleTree(this, x, y, screenWidth);
}

void TeForm::setVisible(bool visible)
{
    // Hiding, or showing a window that is already visible, skips all the preparation.
    if (!visible || isVisible()) {
        QDialog::setVisible(visible);
        return;
    }
    // Loading comes first because the prepare handlers and the scaling work on the restored,
    // translated form. It returns at once on later shows, whereas the prepare event is sent on
    // each of them.
    Loaded();
    TeFormEvent prepare(WM_FORM_PREPARE, this);
    QCoreApplication::sendEvent(this, &prepare);
    // Read before scaleOnce, which sets m_prepared.
    const bool first = !m_prepared;
    scaleOnce();
    // A window centred before its constructor gave it its final size is centred again with that size, so
    // that its lower edge does not run under a taskbar the window manager does not report.
    if (first && (Position == TPosition::poScreenCenter || (m_centredUnsaved && !isMaximized())))
        centre(this);
    // A saved or designed place from a larger screen must not put the window out of reach.
    FitIntoScreen(this);
    QDialog::setVisible(true);
    // Posted, so it is handled once control is back in the event loop. Qt deletes a posted event,
    // which is why this one is allocated on the heap.
    QCoreApplication::postEvent(QCoreApplication::instance(), new TeFormEvent(WM_FORM_SHOWN, this));
}

void TeForm::closeEvent(QCloseEvent *event)
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new TeFormEvent(WM_FORM_CLOSING, this));
    // All descendants are told, at any depth, and have handled the event before the window goes
    // away; the application object gets its own copy later through the queue.
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *c : controls) {
        TeFormEvent closing(WM_FORM_CLOSING, this);
        QCoreApplication::sendEvent(c, &closing);
    }
    // An MDI child is hidden instead of closed, so the same object can be shown again without
    // reloading its geometry.
    if (MdiChild) {
        event->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(event);
}

void TeForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double-clicking the form's surface returns a maximised or minimised window to normal; other
    // state flags are kept.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    QDialog::mouseDoubleClickEvent(event);
}

void TeForm::HideDataControls(QWidget *control)
{
    const QList<QWidget *> children = control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children) {
        // IDataControl is a plain interface that a widget class may implement beside QWidget,
        // hence the dynamic_cast across the hierarchy. A control is told before its own children.
        if (auto *d = dynamic_cast<IDataControl *>(c))
            d->FormHide();
        HideDataControls(c);
    }
}

namespace
{
// A function-local static is constructed on first use, so an editor can be registered even during
// the start-up of other static objects.
ResourcesEditor &resourcesEditor()
{
    static ResourcesEditor editor;
    return editor;
}
} // namespace

void SetResourcesEditor(ResourcesEditor editor)
{
    resourcesEditor() = std::move(editor);
}

void TeForm::DoResourcesEdit(const QString &appModule)
{
    if (!LocaleStoreOpen())
        return;
    // The destructor of this guard retranslates the form on every way out from here, including an
    // exception from the editor.
    struct Retranslate {
        TeForm *form;
        ~Retranslate()
        {
            TranslateComponent(form->localeModule(), form);
            form->update();
        }
    } retranslate{this};
    if (const auto &editor = resourcesEditor())
        editor(this, appModule);
}

// The section of obliges.ini named after the form lists control names as keys and the labels to
// show as values. Returns the labels of the empty controls, such as "Name, Date"; an empty string
// means that nothing is missing or that there is no such file.
QString TeForm::CheckObligeValues() const
{
    const TIniFile ini(ProgramFile(QStringLiteral("obliges.ini")));
    if (!ini.exists())
        return QString();
    QStringList empty;
    const QStringList keys = ini.readSection(objectName());
    for (const QString &key : keys) {
        QWidget *control = findChild<QWidget *>(key);
        // An exact match is tried first; the slower search ignoring case covers names typed
        // differently in the file. A key without a control is skipped.
        if (!control) {
            const QList<QWidget *> all = findChildren<QWidget *>();
            for (QWidget *w : all)
                if (w->objectName().compare(key, Qt::CaseInsensitive) == 0) {
                    control = w;
                    break;
                }
        }
        if (!control)
            continue;
        std::optional<bool> isEmpty;
        if (auto *o = dynamic_cast<IObligeValue *>(control))
            isEmpty = o->obligeEmpty();
        // Still unset for a control that does not implement IObligeValue, and then its visible
        // text decides.
        if (!isEmpty) {
            // An unfilled input mask must count as empty. A time "__:__" is reduced to ":", and a
            // date "__.__.____" to ".  ." with two spaces between the dots.
            const QString text = controlText(control).replace(u'_', u' ').trimmed();
            isEmpty = text.isEmpty() || text == QLatin1String(":") || text == QLatin1String(".  .");
        }
        if (*isEmpty)
            empty << ini.readString(objectName(), key, QString());
    }
    return empty.join(QStringLiteral(", "));
}

// ---- window routines: fonts of controls, one-time scaling, redraw, pictures ----

bool ExecuteFontDialog(QFont &font, QWidget *parent)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    if (ok) {
        // Attributes are copied singly, so whatever else the caller's font carries stays; after a
        // cancel the font is unchanged.
        font.setFamily(chosen.family());
        font.setPointSize(chosen.pointSize());
        font.setBold(chosen.bold());
        font.setItalic(chosen.italic());
        font.setUnderline(chosen.underline());
        font.setStrikeOut(chosen.strikeOut());
    }
    return ok;
}

// ---- font file ----

namespace
{

// A minimal ini file: sections and keys compared ignoring case, lines kept in order so that a
// rewrite changes only the value written.
class IniFile
{
public:
    explicit IniFile(const QString &path) : m_path(path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            m_lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // Trailing blank lines are dropped because write ends the file with a line break, and they
        // would otherwise pile up. A file that cannot be opened reads as empty.
        while (!m_lines.isEmpty() && m_lines.last().trimmed().isEmpty())
            m_lines.removeLast();
    }

    // An empty result stands both for a missing key and for a key without a value.
    QString read(const QString &section, const QString &key) const
    {
        const int at = findKey(section, key);
        return at < 0 ? QString() : valueOf(m_lines[at]);
    }

    bool write(const QString &section, const QString &key, const QString &value)
    {
        const QString line = key + u'=' + value;
        const int at = findKey(section, key);
        if (at >= 0) {
            m_lines[at] = line;
        } else {
            int sec = findSection(section);
            if (sec < 0) {
                m_lines << (QStringLiteral("[") + section + u']');
                sec = int(m_lines.size()) - 1;
            }
            // A new key goes after the section's last non-blank line. With "[A]", "x=1", "", "[B]"
            // the scan stops at index 3, steps back over the blank to 2 and inserts there, which
            // keeps the gap before "[B]".
            int end = sec + 1;
            while (end < m_lines.size() && !isSectionLine(m_lines[end]))
                ++end;
            while (end > sec + 1 && m_lines[end - 1].trimmed().isEmpty())
                --end;
            m_lines.insert(end, line);
        }
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        return f.write((m_lines.join(u'\n') + u'\n').toUtf8()) >= 0;
    }

private:
    static bool isSectionLine(const QString &l)
    {
        const QString t = l.trimmed();
        return t.startsWith(u'[') && t.endsWith(u']');
    }
    // Splits at the first '=', so a value may contain more of them. The line must have one, which
    // findKey guarantees.
    static QString valueOf(const QString &l) { return l.mid(l.indexOf(u'=') + 1).trimmed(); }

    int findSection(const QString &section) const
    {
        for (int i = 0; i < m_lines.size(); ++i) {
            const QString t = m_lines[i].trimmed();
            if (isSectionLine(t) &&
                t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int findKey(const QString &section, const QString &key) const
    {
        const int sec = findSection(section);
        if (sec < 0)
            return -1;
        // The search ends at the next section header, and the first match wins when a key is
        // repeated. A line beginning with '=' has no key and is passed over.
        for (int i = sec + 1; i < m_lines.size() && !isSectionLine(m_lines[i]); ++i) {
            const qsizetype eq = m_lines[i].indexOf(u'=');
            if (eq > 0 && m_lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QString m_path;
    QStringList m_lines;
};

// className() gives the nearest class with its own meta-object, so a frame class needs Q_OBJECT
// for its name ending to be recognised.
bool isFormOrFrame(const QWidget *w)
{
    const QString cls = QLatin1String(w->metaObject()->className());
    return w->isWindow() || cls.endsWith(QLatin1String("Frm")) || cls.endsWith(QLatin1String("Frame"));
}

// Font settings are grouped by the nearest enclosing form or frame, so equally named controls in
// two frames do not share one. The search starts at the parent; a control without a parent uses
// its own name.
QString ownerSection(const QWidget *control)
{
    const QWidget *w = control->parentWidget();
    while (w && !isFormOrFrame(w))
        w = w->parentWidget();
    if (!w)
        w = control->window();
    return w->objectName().trimmed();
}

constexpr int kMinFontPointSize = 6;
constexpr int kMaxFontPointSize = 72; // the largest size the font dialog offers

// Reads "family;size;colour;styles": "Arial;10;255;BU" gives Arial at 10 points, colour 255, bold
// and underlined. The result is meant to be used when true is returned; on false color is
// untouched, but the family may already have been set.
bool parseFont(const QString &value, QFont &font, int &color)
{
    if (value.isEmpty())
        return false;
    const QStringList parts = value.split(u';');
    if (parts.size() < 3)
        return false;
    font.setFamily(parts[0]);
    bool okSize = false, okColor = false;
    const int size = parts[1].trimmed().toInt(&okSize);
    const int c = parts[2].trimmed().toInt(&okColor);
    if (!okSize || !okColor)
        return false;
    // A size typed into the file by hand is kept within what a screen can show: 3000 points would make
    // every row of a grid taller than the screen, and the grid one blank row.
    if (size > 0)
        font.setPointSize(std::clamp(size, kMinFontPointSize, kMaxFontPointSize));
    color = c;
    // Styles are cleared first so that a missing letter, or a missing fourth part, turns the style
    // off.
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (parts.size() >= 4) {
        font.setBold(parts[3].contains(u'B'));
        font.setItalic(parts[3].contains(u'I'));
        font.setUnderline(parts[3].contains(u'U'));
    }
    return true;
}

// Must stay in step with parseFont. Strikeout has no letter and is not stored.
QString formatFont(const QFont &font, int color)
{
    QString styles;
    if (font.bold())
        styles += u'B';
    if (font.italic())
        styles += u'I';
    if (font.underline())
        styles += u'U';
    return font.family() + u';' + QString::number(font.pointSize()) + u';' + QString::number(color) + u';' +
           styles;
}

QString classKey(const QWidget *control, const QString &suffix)
{
    return QLatin1String(control->metaObject()->className()) + suffix;
}

} // namespace

QString FontsFilePath()
{
    // Beside the program's other files: the folder where config.ini is, whatever folder the program runs in.
    return ProgramFile(QStringLiteral("fonts.txt"));
}

// The suffix lets one control keep several fonts under separate keys. The file is read again on
// each call, so an edit made meanwhile is seen; without an entry it returns false and leaves font
// and color alone.
bool LoadControlFont(const QWidget *control, QFont &font, int &color, const QString &suffix)
{
    return parseFont(IniFile(FontsFilePath()).read(ownerSection(control), control->objectName() + suffix),
                     font, color);
}

void SaveControlFont(const QWidget *control, const QFont &font, int color, const QString &suffix)
{
    IniFile(FontsFilePath())
        .write(ownerSection(control), control->objectName() + suffix, formatFont(font, color));
}

// Keyed by class name in a common section, so one entry serves all controls of that class.
bool LoadClassDefaultFont(const QWidget *control, QFont &font, int &color, const QString &suffix)
{
    return parseFont(IniFile(FontsFilePath()).read(QStringLiteral("Defaults"), classKey(control, suffix)),
                     font, color);
}

void SaveClassDefaultFont(const QWidget *control, const QFont &font, int color, const QString &suffix)
{
    IniFile(FontsFilePath())
        .write(QStringLiteral("Defaults"), classKey(control, suffix), formatFont(font, color));
}

namespace
{
int scaledUp(int v, double f)
{
    // The small subtraction absorbs floating-point error: 100 * 1.1 comes out slightly above 110,
    // and a bare ceil would make it 111.
    return int(std::ceil(v * f - 1e-9));
}
} // namespace

// Works from the current geometry without remembering that it ran, so each call scales again.
// Splitters, their handles and TeButton controls are skipped with everything inside them, as are
// controls with no width or height.
void ScaleControlTree(QWidget *control, double x, double y)
{
    if (!control || x <= 0 || y <= 0 || (x == 1 && y == 1))
        return;
    if (control->inherits("QSplitter") || control->inherits("QSplitterHandle") ||
        control->inherits("TeButton"))
        return;
    if (control->width() == 0 || control->height() == 0)
        return;
    // A TePanel keeps its own geometry while its children are scaled; a TeButtonPanel is the
    // reverse.
    if (!control->inherits("TePanel")) {
        const QString align = control->property("align").toString().toLower();
        QRect g = control->geometry();
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : QSize(INT_MAX, INT_MAX);
        // A control aligned to the top, bottom or whole client area takes its width from its
        // parent, so its horizontal values are left alone; the next test does the same for height.
        // With x 1.5 and y 2, a "top" control of 100 by 20 becomes 100 by 40.
        if (align != QLatin1String("top") && align != QLatin1String("bottom") &&
            align != QLatin1String("client")) {
            const int w = std::min(scaledUp(g.width(), x), screenSize.width());
            g.moveLeft(scaledUp(g.left(), x));
            g.setWidth(w);
        }
        if (align != QLatin1String("left") && align != QLatin1String("right") &&
            align != QLatin1String("client") && g.height() > 0) {
            const int h = std::min(scaledUp(g.height(), y), screenSize.height());
            g.moveTop(scaledUp(g.top(), y));
            g.setHeight(h);
        }
        control->setGeometry(g);
    }
    if (!control->inherits("TeButtonPanel")) {
        const auto children = control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children)
            ScaleControlTree(child, x, y);
        control->update();
    }
}

namespace
{
QWidget *mainWindow()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return QApplication::activeWindow();
}
} // namespace

// Null stands for the main window, or the active one when there is no QMainWindow. Calls are not
// counted: a single ResumeRedraw turns updates on again however often this was called.
void SuspendRedraw(QWidget *window)
{
    if (!window)
        window = mainWindow();
    if (window)
        window->setUpdatesEnabled(false);
}

void ResumeRedraw(QWidget *window, bool erase)
{
    if (!window)
        window = mainWindow();
    if (!window)
        return;
    // Must precede the painting, as repaint() does nothing while updates are off. With erase the
    // window is painted before the call returns, otherwise when the event loop gets to it.
    window->setUpdatesEnabled(true);
    if (erase)
        window->repaint();
    else
        window->update();
}

void LoadImageFromBlob(QLabel *image, const QVariant &blob)
{
    if (!image)
        return;
    // Cleared first, so a null or unreadable blob leaves the label empty instead of showing the
    // previous picture.
    image->clear();
    if (blob.isNull())
        return;
    const QByteArray bytes = blob.toByteArray();
    const char *format = nullptr;
    if (bytes.startsWith("BM"))
        format = "BMP";
    else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8)
        format = "JPEG";
    QPixmap pm;
    if (format && pm.loadFromData(bytes, format))
        image->setPixmap(pm);
}
