#pragma once

#include "fiscal/DatecsProtocol.h"

#include <QByteArray>
#include <QList>

// The whole request frames in what the program wrote to a Datecs register, in order (bytes between frames
// and a damaged frame are passed over, an unfinished last frame is left out).
inline QList<DatecsWire::TFrame> DatecsRequestFrames(QByteArray written)
{
    QList<DatecsWire::TFrame> out;
    for (;;) {
        DatecsWire::LeadingBytes(written);
        DatecsWire::TFrame f;
        const DatecsWire::Scan sc = DatecsWire::TakeRequest(written, f);
        if (sc == DatecsWire::Scan::Incomplete)
            break;
        if (sc == DatecsWire::Scan::Frame)
            out << f;
    }
    return out;
}
