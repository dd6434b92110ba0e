#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

// The on-screen keyboards' own layouts. The program switches among these itself; the operating
// system's keyboard layout is never touched.
struct TouchKeyboardLayout {
    QString name;          // shown on the layout switch
    QStringList rows;      // the three letter rows, upper case
    QString extra;         // further letters of the language, appended to the first row of the full keyboard
    QString shiftedDigits; // what Shift makes of "1234567890-="
};
const QList<TouchKeyboardLayout> &TouchKeyboardLayouts();

// The layout in use program-wide; every on-screen keyboard follows it.
class TouchKeyboardLayoutSwitch : public QObject
{
    Q_OBJECT
public:
    static TouchKeyboardLayoutSwitch &instance();
    int current() const { return m_current; }
    void activate(int index);

signals:
    void layoutChanged(int index);

private:
    int m_current = 0;
};

// One key of the on-screen keyboard. Code -2 and -1 are text keys; 0 tab, 1 shift, 2 enter,
// 3 backspace, 4 up, 5 down, 6 left, 7 right, 8 tall enter are drawn as line glyphs.
class TeKeybButton : public QToolButton
{
    Q_OBJECT
public:
    TeKeybButton(int code, const QString &caption, QWidget *parent);
    int Code() const { return m_code; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int m_code;
};

// The embeddable touch keyboard ("Standard" layout): digits, the letters of the program's current
// layout, Shift, Tab, Enter, Backspace, space and the arrows. Keys go to `Target` when set, else to
// the widget that has the focus; the keys themselves never take the focus.
class TeTouchKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit TeTouchKeyboard(QWidget *parent = nullptr);
    QPointer<QWidget> Target;
    QColor GradientStart = QColor(0xc0, 0xc0, 0xc0); // silver
    QColor GradientEnd = QColor(0x80, 0x80, 0x80);   // grey
    bool ShiftDown() const { return m_shift; }
    TeKeybButton *FindKey(const QString &caption) const;
    TeKeybButton *FindKeyByCode(int code) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Rebuild();
    void LayOut();
    void KeyPressed(TeKeybButton *key);
    void SetShift(bool on);
    QList<QList<TeKeybButton *>> m_rows;
    bool m_shift = false;
};

// Switches the program's on-screen keyboard layout: a pick list of the layouts below the button.
class TeLangButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TeLangButton(QWidget *parent = nullptr);
    QStringList FLangList;
    QList<int> FLangIds;
    int FCurrentLang = 0;

protected:
    void Click();
};

// Sends one key to a widget as though it were typed.
void SendKeyTo(QWidget *target, int key, const QString &text = QString(),
               Qt::KeyboardModifiers mods = Qt::NoModifier);
