/*
 * Reads a weight in kilograms from the configured kind of scales and turns failures into 0.
 * ReadScalesWeight picks the way to read by the type's name; for a serial reply it goes through
 * readUns15t, which collects bytes for Uns15tWeight to decode. Separately, ScalesWeight asks
 * whatever function SetScalesWeightSource stored last, and gives 0 while none is stored.
 */
#include "fiscal/ScalesWeight.h"

#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/NumberHelpers.h"
#include "fiscal/ComPort.h"
#include "fiscal/FiscalDevices.h"

#include <QDeadlineTimer>

namespace
{

std::function<double()> &weightSource()
{
    static std::function<double()> source;
    return source;
}

double readUns15t(TComPort &port, int waitMs)
{
    if (!port.isOpen())
        return 0;
    // Drops leftovers of an earlier exchange, which would otherwise be decoded as the start of
    // this reply.
    port.clearBuffers();
    port.write(QByteArray("*\x03", 2));
    // The reply's first twelve bytes are all that count: reading stops at twelve or when the wait is over.
    QByteArray reply;
    QDeadlineTimer deadline(waitMs);
    while (reply.size() < 12 && !deadline.hasExpired()) {
        if (port.bytesAvailable() > 0 ||
            port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            reply += port.read(18 - reply.size());
    }
    return Uns15tWeight(reply);
}

} // namespace

double Uns15tWeight(const QByteArray &reply)
{
    if (reply.size() < 12)
        return 0;
    int grams = 0;
    // Runs from the most significant digit down. Values 5, 2, 1, 0, 0, 0 in reply order build 1,
    // 12, 125 grams, returned as 0.125.
    for (int i = 5; i >= 0; --i) {
        const int v = quint8(reply[2 * i]) | (quint8(reply[2 * i + 1]) << 8);
        grams = grams * 10 + (v >= 1 && v <= 9 ? v : 0);
    }
    return grams / 1000.0;
}

double ReadScalesWeight(const QString &scaleType, IScales *scale, TComPort *port, int replyWaitMs)
{
    double w = 0;
    try {
        if (scaleType == QLatin1String("Digi")) {
            if (auto *digi = dynamic_cast<IDigiScales *>(scale)) {
                w = EvalNumberText(digi->GetScaleData()).toDouble();
                if (!digi->Stable())
                    w = 0;
            }
        } else if (scaleType.startsWith(QLatin1String("BTA"))) {
            // "BTA-2" gives channel 2; a missing or non-digit fifth character gives channel 0.
            if (auto *bta = dynamic_cast<IBtaScales *>(scale))
                w = bta->GetWeight(scaleType.mid(4, 1).toInt());
        } else if (scaleType == QLatin1String("UNS-15T") && port) {
            w = readUns15t(*port, replyWaitMs);
        }
    } catch (const EAppError &e) {
        // a scales fault weighs nothing: the line stays as it was
        WriteDebug(QStringLiteral("scales: ") + QString::fromUtf8(e.what()));
        w = 0;
    }
    // Negative readings, and NaN, fail this test and become 0.
    return w > 0 ? w : 0;
}

void SetScalesWeightSource(std::function<double()> source)
{
    weightSource() = std::move(source);
}

double ScalesWeight()
{
    return weightSource() ? weightSource()() : 0;
}
