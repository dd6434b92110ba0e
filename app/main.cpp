#include "AppInfo.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::programName());
    QApplication::setApplicationVersion(AppInfo::version());

    QMainWindow w;
    w.setWindowTitle(AppInfo::programName());
    auto *label = new QLabel(QStringLiteral("Tavernalink %1").arg(AppInfo::version()), &w);
    label->setAlignment(Qt::AlignCenter);
    w.setCentralWidget(label);
    w.resize(1024, 768);
    w.show();
    return app.exec();
}
