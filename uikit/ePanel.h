#pragma once

#include <QFrame>
#include <QIcon>
#include <QPushButton>

// A panel whose owning window may scale its children; it keeps the factors last applied so the
// window can undo them later. The rescaling leaves the panel's own size alone.
class TePanel : public QFrame
{
    Q_OBJECT
public:
    explicit TePanel(QWidget *parent = nullptr);
    double ScaleX = 1.0;
    double ScaleY = 1.0;
};

// A plain push button that the window rescaling leaves untouched.
class TeButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TeButton(QWidget *parent = nullptr) : QPushButton(parent) {}
    explicit TeButton(const QString &text, QWidget *parent = nullptr) : QPushButton(text, parent) {}
};

// The skin section of a control ("BUTTON", "SPEEDBUTTON", "EXTRALINE"): the look it is drawn with.
// Kept as the dynamic property "skinSection" so style sheets (and tests) can see it.
void SetSkinSection(QWidget *w, const char *section);
QString SkinSection(const QWidget *w);

// The program's own small glyphs: "BTNUP", "BTNDOWN", "BTNLEFT", "BTNRIGHT", "BTNHOME", "BTNLEVUP",
// "OK", "CLOSE". Drawn, not loaded, so they scale to any size.
QIcon ButtonGlyph(const QString &name, int size = 32);

// The style sheet of the touch controls: large, high-contrast buttons, the highlighted one by its
// skin section.
QString TouchStyleSheet();
