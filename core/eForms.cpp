#include "eForms.h"

#include "IniFile.h"
#include "LocaleText.h"
#include "ProgramFolder.h"
#include "lcEdit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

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
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void centre(QWidget *w)
{
    const QRect s = screenRect(w);
    w->move(s.x() + (s.width() - w->width()) / 2, s.y() + (s.height() - w->height()) / 2);
}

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
    default:
        return Qt::WindowNoState;
    }
}

// Widths and lefts by x, heights and tops by y, rounded up; a control wider than the screen gets the
// screen's width. Controls placed by a layout follow their window.
void scaleTree(QWidget *w, double x, double y, int screenWidth)
{
    const QList<QWidget *> children = w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children) {
        if (c->isWindow())
            continue;
        const bool laidOut = w->layout() && w->layout()->indexOf(c) >= 0;
        if (!laidOut) {
            const int width = std::min(static_cast<int>(std::ceil(c->width() * x)), screenWidth);
            c->setGeometry(static_cast<int>(std::ceil(c->x() * x)), static_cast<int>(std::ceil(c->y() * y)),
                           width, static_cast<int>(std::ceil(c->height() * y)));
        }
        scaleTree(c, x, y, screenWidth);
    }
}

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

TeForm::TeForm(QWidget *parent) : QDialog(parent) {}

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

QString TeForm::geometryFileName() const
{
    const QString caption = m_loaded ? m_designedCaption : windowTitle();
    const bool byCaption =
        LocaleLanguage() == QLatin1String("RU") && !caption.isEmpty() && !caption.contains(u'.');
    return QDir(desktopFolder())
        .filePath(safeFileName(byCaption ? caption : objectName()) + QStringLiteral(".ini"));
}

void TeForm::Loaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_designedCaption = windowTitle();
    QDir().mkpath(desktopFolder());
    if (Position != TPosition::poDesigned && Position != TPosition::poScreenCenter) {
        setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
        readGeometry();
    }
    TranslateComponent(localeModule(), this);
    TeFormEvent loaded(WM_FORM_LOADED, this);
    QCoreApplication::sendEvent(this, &loaded);
}

void TeForm::readGeometry()
{
    const QString file = geometryFileName();
    if (!QFileInfo::exists(file)) {
        centre(this);
        if (MdiChild)
            setWindowState(Qt::WindowMaximized);
        return;
    }
    const TIniFile ini(file);
    const QString sys = QStringLiteral("System");
    resize(ini.readInteger(sys, QStringLiteral("Width"), width()),
           ini.readInteger(sys, QStringLiteral("Height"), height()));
    move(ini.readInteger(sys, QStringLiteral("Left"), x()), ini.readInteger(sys, QStringLiteral("Top"), y()));
    const int state =
        ini.readInteger(sys, QStringLiteral("WindowState"), MdiChild ? 2 : stateNumber(windowState()));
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
    ini.writeInteger(sys, QStringLiteral("Left"), std::max(0, normal.x()));
    ini.writeInteger(sys, QStringLiteral("Top"), std::max(0, normal.y()));
    ini.writeInteger(sys, QStringLiteral("WindowState"), stateNumber(windowState()));
    if (!ini.save())
        qWarning("window geometry not saved: %s", qPrintable(ini.fileName()));
}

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
    if (!visible || isVisible()) {
        QDialog::setVisible(visible);
        return;
    }
    Loaded();
    TeFormEvent prepare(WM_FORM_PREPARE, this);
    QCoreApplication::sendEvent(this, &prepare);
    const bool first = !m_prepared;
    scaleOnce();
    if (first && Position == TPosition::poScreenCenter)
        centre(this);
    QDialog::setVisible(true);
    QCoreApplication::postEvent(QCoreApplication::instance(), new TeFormEvent(WM_FORM_SHOWN, this));
}

void TeForm::closeEvent(QCloseEvent *event)
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new TeFormEvent(WM_FORM_CLOSING, this));
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *c : controls) {
        TeFormEvent closing(WM_FORM_CLOSING, this);
        QCoreApplication::sendEvent(c, &closing);
    }
    if (MdiChild) {
        event->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(event);
}

void TeForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    QDialog::mouseDoubleClickEvent(event);
}

void TeForm::HideDataControls(QWidget *control)
{
    const QList<QWidget *> children = control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children) {
        if (auto *d = dynamic_cast<IDataControl *>(c))
            d->FormHide();
        HideDataControls(c);
    }
}

void TeForm::DoResourcesEdit(const QString &appModule)
{
    if (!LocaleStoreOpen())
        return;
    struct Retranslate {
        TeForm *form;
        ~Retranslate()
        {
            TranslateComponent(form->localeModule(), form);
            form->update();
        }
    } retranslate{this};
    TLocaleEditFrm editor(this, appModule, QApplication::activeWindow());
    editor.exec();
}

QString TeForm::CheckObligeValues() const
{
    const TIniFile ini(ProgramFile(QStringLiteral("obliges.ini")));
    if (!ini.exists())
        return QString();
    QStringList empty;
    const QStringList keys = ini.readSection(objectName());
    for (const QString &key : keys) {
        QWidget *control = findChild<QWidget *>(key);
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
        if (!isEmpty) {
            const QString text = controlText(control).replace(u'_', u' ').trimmed();
            isEmpty = text.isEmpty() || text == QLatin1String(":") || text == QLatin1String(".  .");
        }
        if (*isEmpty)
            empty << ini.readString(objectName(), key, QString());
    }
    return empty.join(QStringLiteral(", "));
}
