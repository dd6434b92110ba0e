#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class IScales;
class TComPort;

// The weight on the workstation's scales, in kilograms; 0 whenever no settled positive weight was read.
//   "Digi": the object's GetScaleData, counted only while Stable;
//   "BTA…": the object's GetWeight on the channel named by the type's fifth character;
//   "UNS-15T": a request on the scales port and its twelve-byte digit reply.
double ReadScalesWeight(const QString &scaleType, IScales *scale, TComPort *port, int replyWaitMs = 1000);

// The UNS-15T reply: six 16-bit little-endian values, each one decimal digit of the grams, the sixth the
// most significant (a value outside 1 to 9 is the digit 0). Fewer than twelve bytes give 0.
double Uns15tWeight(const QByteArray &reply);

// Where the order entry reads the weight: the program sets the scales its main window opened.
void SetScalesWeightSource(std::function<double()> source);
double ScalesWeight();
