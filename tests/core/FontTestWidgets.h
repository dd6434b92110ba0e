#pragma once

#include <QWidget>

// A frame class as the font file sees one: its class name ends in "Frm".
class FakeFrm : public QWidget
{
    Q_OBJECT
};
