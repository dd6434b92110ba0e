// A 100-row receipt on the DatecsFP3530T model at 9600 baud, against the time the line needs for every byte
// that went both ways at that rate (build/benchmarks/bench_serial_fiscal).
#include "core/UiServices.h"
#include "fiscal/DatecsReceipts.h"
#include "fiscal/DatecsWireRegister.h"
#include "tests/support/PtyWire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The first benchmark prints a return through TDatecsDevice into a pseudo-terminal, whose other
// end passes the bytes to TDatecsWireRegister and so to the TFiscalRegister behind it. The bytes
// of both directions are counted and left in lastBytes. The second benchmark sleeps for as long as
// that many bytes take at kBaud, which gives the floor to compare with. It must therefore run
// after the first: on its own it finds zero bytes and measures next to nothing.
constexpr int kBaud = 9600;
std::atomic<qint64> lastBytes{0};

TCheckData hundredRows()
{
    TCheckData c;
    c.id = 1;
    c.num = QStringLiteral("100050001");
    // Every fifth row has 10% off. Row 5 has origin price 15, price 13.5 and count 3, so its sum
    // is 40.5.
    for (int i = 0; i < 100; ++i) {
        TCheckRow r;
        r.id = 1000 + i;
        r.assortId = 101;
        r.name = QStringLiteral("Позиция меню %1").arg(i);
        r.taxGroup = QStringLiteral("А");
        r.cnt = 1 + i % 3;
        r.originPrice = 10 + i;
        r.price = i % 5 == 0 ? r.originPrice * 0.9 : r.originPrice;
        r.summa = r.price * r.cnt;
        c.summa += r.summa;
        c.rows.append(r);
    }
    // A single payment of the whole total, so it is added after the loop has summed the rows.
    c.payments.append({c.summa, 1, 1});
    return c;
}

void BM_Receipt100RowsAt9600(benchmark::State &state)
{
    QTemporaryDir dir;
    TPendingReceipts pending(dir.filePath("pending.txt"));
    // Both globals are given pointers to locals, and are reset at the end before those locals go.
    setPendingReceipts(&pending);
    ScriptedMessageBoxes boxes;
    setMessageBoxService(&boxes);
    const TCheckData check = hundredRows();
    for (auto _ : state) {
        state.PauseTiming();
        TFiscalRegister reg(QStringLiteral("DatecsFP3530T"));
        // The sale the return reverses: the printer's document 1.
        reg.handle({QStringLiteral("begin"), {true, QString()}, 1});
        // These calls go straight to the register, not over the wire, so the sale adds nothing to
        // the byte count.
        reg.handle({QStringLiteral("item"), {QStringLiteral("Позиция"), 1, 10.0, 1.0}, 2});
        reg.handle({QStringLiteral("payRest"), {1}, 3});
        TDatecsWireRegister wire(reg, QStringLiteral("DatecsFP3530T"));
        wire.paceBaud = kBaud;
        qint64 bytes = 0;
        // The callback holds wire and bytes by reference. They are declared earlier, so they
        // outlive the pty. Each chunk counts with its reply.
        PtyWire pty([&](const QByteArray &b) {
            QByteArray out = wire.feed(b);
            bytes += b.size() + out.size();
            return out;
        });
        TDatecsDevice dev(QStringLiteral("DatecsFP3530T"), {});
        dev.OpenPort(pty.path(), kBaud);
        TDatecsReceiptOptions o;
        o.employee = 1;
        // Turns the receipt into a return; 0000001 refers to the sale made above.
        o.storno = TDatecsStorno{'R',
                                 {QStringLiteral("0000001"), QDateTime(QDate(2026, 1, 5), QTime(12, 0)),
                                  QStringLiteral("02000001"), QStringLiteral("DT000001"), QString()},
                                 QStringLiteral("Возврат")};
        state.ResumeTiming();
        // A return of document 1: nothing to mark in a database.
        if (!PrintReceiptDatecsFP3530T(dev, check, false, false, o))
            state.SkipWithError("the receipt was not printed");
        state.PauseTiming();
        // The callback changes bytes, so the count is read through withDevice and not directly.
        lastBytes = pty.withDevice([&] { return bytes; });
        state.counters["bytes"] = double(lastBytes);
        // Ten bits a byte make 960 bytes a second at 9600 baud, so 4,800 bytes give 5,000 ms.
        state.counters["wire_ms"] = double(lastBytes) * 10 * 1000 / kBaud;
        state.ResumeTiming();
    }
    setMessageBoxService(nullptr);
    setPendingReceipts(nullptr);
}
// Real time, because the work is mostly waiting for the line and processor time would hardly show
// it.
BENCHMARK(BM_Receipt100RowsAt9600)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The line's own time for the same bytes: every byte both ways at 9600 baud, 10 bits a byte.
void BM_WireTimeOfTheSameBytes(benchmark::State &state)
{
    // The product is 64-bit, and 4,800 bytes come to 5,000,000 microseconds.
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::microseconds(lastBytes.load() * 10 * 1000000 / kBaud));
    state.counters["bytes"] = double(lastBytes);
}
BENCHMARK(BM_WireTimeOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
