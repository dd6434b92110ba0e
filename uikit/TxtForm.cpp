/*
 * Builds a small dialog with a plain text editor under a bar of two buttons; the caller reaches
 * the text through the public editor1 and learns from the dialog result whether it was accepted.
 */
#include "uikit/TxtForm.h"

#include "uikit/ePanel.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

TeTxtForm::TeTxtForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("eTxtForm"));
    setWindowTitle(QStringLiteral("Редактор текста"));
    setStyleSheet(TouchStyleSheet());
    resize(373, 337);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *sbTop = new QFrame(this);
    sbTop->setObjectName(QStringLiteral("sbTop"));
    sbTop->setFixedHeight(50);
    auto *top = new QHBoxLayout(sbTop);
    top->setContentsMargins(2, 1, 2, 1);
    // Buttons line up from left to right in the order of the calls.
    auto make = [&](const char *name, const char *glyph, const QString &hint) {
        auto *b = new QToolButton(sbTop);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(47, 47);
        b->setIcon(ButtonGlyph(QLatin1String(glyph), 40));
        b->setIconSize(QSize(36, 36));
        b->setToolTip(hint);
        top->addWidget(b);
        return b;
    };
    btOk = make("btOk", "OK", QStringLiteral("Выбрать"));
    btExit = make("btExit", "CLOSE", QStringLiteral("Выход"));
    // Takes up the rest of the bar, so the buttons stay together at the left.
    top->addStretch();
    editor1 = new QPlainTextEdit(this);
    editor1->setObjectName(QStringLiteral("editor1"));
    lay->addWidget(sbTop);
    lay->addWidget(editor1, 1);
    // Accepting does not copy the text anywhere; it stays in the editor until the caller reads it.
    connect(btOk, &QToolButton::clicked, this, &QDialog::accept);
    connect(btExit, &QToolButton::clicked, this, &QDialog::reject);
}
