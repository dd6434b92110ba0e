#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// Widget tests need a QApplication; the offscreen platform is set by CTest's environment and
// defaulted here so a test binary run by hand behaves the same.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
