#pragma once

#include <QPushButton>
#include <QSize>
#include <QString>

// A button of the sales windows' touch panels: "\r\n" in its caption breaks the line, it takes no keyboard
// focus (the pads and grids keep it), and it is at least the given size.
inline QPushButton *SalesButton(const QString &caption, QWidget *parent, const char *name, QSize minimum)
{
    auto *b = new QPushButton(QString(caption).replace(QLatin1String("\r\n"), QLatin1String("\n")), parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(minimum);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
