/*
 * Drives the simulator made for the IKS model through its printer interface, then reads the tape
 * file back from a temporary program folder and checks the order and sums of the reports.
 */
#include "fiscal/RegisterSimulators.h"
#include "core/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The administrator's X report, Z report and a second X report as the demo's simulator prints them.
TEST(RegisterSimulators, IksTapeFileShowsXZAndAnEmptyX)
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    auto prn = CreateRegisterSimulator(QStringLiteral("IKS"));
    auto *iks = dynamic_cast<IIksPrinter *>(prn.get());
    ASSERT_NE(iks, nullptr);
    iks->CashIn(5000);
    iks->PrintXReport(0);
    iks->PrintZReport(0);
    iks->PrintXReport(0);
    // The folder is global, so it is reset before the temporary directory is deleted and later
    // tests cannot inherit its path.
    setProgramFolder({});

    QFile f(dir.filePath("fiscal-tape-IKS.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Matches whole lines; with a single X report both searches would give the same index and the
    // check against z would fail.
    const int firstX = lines.indexOf("X-ОТЧЕТ"), z = lines.indexOf("Z-ОТЧЕТ"),
              secondX = lines.lastIndexOf("X-ОТЧЕТ");
    ASSERT_GE(firstX, 0);
    ASSERT_GT(z, firstX);
    ASSERT_GT(secondX, z);
    // CashIn takes hundredths: 5000 shows as 50.00.
    EXPECT_TRUE(lines.mid(firstX, z - firstX).contains("В КАССЕ: 50.00"));
    EXPECT_TRUE(lines.mid(z).contains("Z № 1"));
    EXPECT_TRUE(lines.mid(secondX).contains("В КАССЕ: 0.00"));
    EXPECT_TRUE(lines.mid(secondX).contains("ПРОДАЖИ: 0.00"));
    // Models without a receipt keep the recording simulator.
    EXPECT_NE(CreateRegisterSimulator(QStringLiteral("SamsungER350"))->simulatorLog(), nullptr);
    EXPECT_EQ(CreateRegisterSimulator(QStringLiteral("FPU550"))->simulatorLog(), nullptr);
}
