#pragma once

#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <functional>
#include <optional>

class TeForm;

// Private messages of the base window (custom event types; their numbers are fixed).
constexpr QEvent::Type WM_FORM_SHOWN = static_cast<QEvent::Type>(2025); // posted to the application
constexpr QEvent::Type WM_FORM_CLOSING =
    static_cast<QEvent::Type>(2026); // posted to the application, sent to the controls
constexpr QEvent::Type WM_FORM_LOADED = static_cast<QEvent::Type>(2027);  // sent to the window
constexpr QEvent::Type WM_FORM_PREPARE = static_cast<QEvent::Type>(2028); // sent to the window

class TeFormEvent : public QEvent
{
public:
    TeFormEvent(QEvent::Type type, TeForm *form) : QEvent(type), m_form(form) {}
    TeForm *form() const { return m_form; }

private:
    QPointer<TeForm> m_form;
};

// How a window is placed when it opens (the geometry file is read unless it is placed as designed or
// centred on the screen).
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

// A data grid or tree stores its layout when its window goes (implemented by the window kit).
class IDataControl
{
public:
    virtual ~IDataControl() = default;
    virtual void FormHide() = 0;
};

// A control whose emptiness is not its text (the lookup editor: its key value). Returns whether it is
// empty, or nothing to judge it by its text.
class IObligeValue
{
public:
    virtual ~IObligeValue() = default;
    virtual std::optional<bool> obligeEmpty() const = 0;
};

// Base of the program's windows.
// - Loaded(): the geometry saved for the window in "desktop/<key>.ini" of the program folder is applied
//   (windows placed neither as designed nor centred), the window is translated through the localisation
//   store under its module (its object name up to the first '_') and WM_FORM_LOADED is sent to it. A
//   window calls Loaded() at the end of its constructor, once its controls exist; otherwise it runs
//   when the window is first shown.
// - Each show: WM_FORM_PREPARE (a handler may set ScaleX/ScaleY), scaling on the first show only, the
//   show itself, then WM_FORM_SHOWN posted to the application.
// - Each close: WM_FORM_CLOSING posted to the application and sent to every control of the window.
// - Destruction: grids and trees store their layout; the geometry is written.
class TeForm : public QDialog
{
    Q_OBJECT
public:
    explicit TeForm(QWidget *parent = nullptr);
    ~TeForm() override;

    double ScaleX = 0;
    double ScaleY = 0;
    // Suppresses the grid toolbar; no window of the program switches it off.
    bool NoMenu = true;
    TPosition Position = TPosition::poDefaultPosOnly;
    // A multiple-document child: hidden instead of closed, maximised when it has no saved geometry.
    bool MdiChild = false;

    void Loaded();
    bool isLoaded() const { return m_loaded; }
    bool isPrepared() const { return m_prepared; }
    // The caption as the window was built, before translation.
    QString designedCaption() const { return m_designedCaption; }
    // The module the window's texts are stored under.
    QString localeModule() const;
    // "desktop/<key>.ini": the designed caption in Russian when plain, else the object name.
    QString geometryFileName() const;

    // Opens the translation editor for this window (when the localisation store is open) and translates
    // the window again when it closes.
    void DoResourcesEdit(const QString &appModule = QStringLiteral("Tavernalink"));
    // The display names of the empty controls that "obliges.ini" lists for this window, joined by ", ".
    QString CheckObligeValues() const;
    // Lets every grid and tree among the control's children store its layout.
    static void HideDataControls(QWidget *control);

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void readGeometry();
    void writeGeometry();
    void scaleOnce();

    bool m_loaded = false;
    bool m_prepared = false;
    bool m_centredUnsaved = false; // centred at load for want of a saved place
    QString m_designedCaption;
};

// ---- window routines ----

// The part of the screen windows may take (the taskbar left out). Tests may set the area a window
// system would give (an empty rectangle: the screen's own).
QRect AvailableScreenArea(const QWidget *w);
extern QRect ScreenAreaOverride;
// Shrinks a top-level window to the available screen and moves it so that it lies inside it, its frame
// (a usual title bar and border until the window manager has framed it) included. A maximised or
// full-screen window is left to the window system.
void FitIntoScreen(QWidget *w);
// Fits every top-level window into the screen as it is shown (installed once on the application; the
// base window does it on its first construction).
void EnsureScreenFitting();

class QLabel;

// Font dialog on a copy of font; when confirmed the choice is copied back. Returns whether it was.
bool ExecuteFontDialog(QFont &font, QWidget *parent = nullptr);

// Fonts kept in "fonts.txt" (working folder, ini format). Section: the objectName of the control's
// nearest form or frame (a window, or a widget whose class name ends in "Frm" or "Frame"), key:
// the control's objectName + suffix. Value: name;size;colour;styles with styles the letters B, I, U
// present, colour a signed decimal colour number (0x00BBGGRR; negative for system colours).
// Suffix "" for a control's main font, "_alt" for a grid's title font.
bool LoadControlFont(const QWidget *control, QFont &font, int &color, const QString &suffix = QString());
void SaveControlFont(const QWidget *control, const QFont &font, int color, const QString &suffix = QString());
// The same in the section "Defaults", key = the control's class name + suffix.
bool LoadClassDefaultFont(const QWidget *control, QFont &font, int &color, const QString &suffix = QString());
void SaveClassDefaultFont(const QWidget *control, const QFont &font, int color,
                          const QString &suffix = QString());
QString FontsFilePath();

// Scales a control and its children once by x horizontally and y vertically (see the .cpp). A
// control's dynamic property "align" ("top", "bottom", "left", "right", "client") keeps the size
// its alignment gives it.
void ScaleControlTree(QWidget *control, double x, double y);

// Stops / resumes repainting of a window (the main window when none is given); resuming repaints
// it with its children.
void SuspendRedraw(QWidget *window = nullptr);
void ResumeRedraw(QWidget *window = nullptr, bool erase = false);

// Clears the picture; a non-null blob starting with "BM" is loaded as a bitmap, with FF D8 as a
// JPEG image; anything else leaves the picture empty.
void LoadImageFromBlob(QLabel *image, const QVariant &blob);

// The translation editor that DoResourcesEdit opens (modal) for a window and a module. It is a window of
// the UI kit, so the program registers it at start-up; without one DoResourcesEdit does nothing.
using ResourcesEditor = std::function<void(TeForm *form, const QString &appModule)>;
void SetResourcesEditor(ResourcesEditor editor);
