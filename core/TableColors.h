#pragma once

#include <QColor>
#include <QString>

#include <array>

// The table colours of the hall map (free, reserved, occupied) as Windows colour numbers (0x00BBGGRR), kept
// in the cfg_parameters row 'TABLE COLORS' as "free;reserved;busy" in decimal. The designer writes the row
// and the order screen's map reads it; both read it through here, so they always agree.
struct TTableColors {
    std::array<int, 3> colors{};

    // The [Colors] defaults of config.ini.
    static TTableColors defaults();
    // A stored value over `base`: only a value of exactly three parts is read, in order, and the first part
    // that is not an integer stops the reading (it and the later colours keep `base`). `valid` tells whether
    // all three parts were read.
    static TTableColors parse(const QString &value, const TTableColors &base, bool *valid = nullptr);
    static TTableColors parse(const QString &value, bool *valid = nullptr)
    {
        return parse(value, defaults(), valid);
    }
    // The defaults overridden by the stored row; `stored` (when given) tells whether the row exists.
    static TTableColors read(bool *stored = nullptr);
    QString format() const;

    // A Windows colour number as a colour and back.
    static QColor toColor(int value);
    static int fromColor(const QColor &c);
};
