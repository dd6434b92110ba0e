#include "AppInfo.h"
#include "DbBootstrap.h"
#include "DbError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace
{

// "tavernalink --create-database PATH [--demo]": builds a new database from the schema scripts
// (and the demo venue's data) without starting the windows.
int createDatabaseCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString path;
    bool demo = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--create-database") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--demo"))
            demo = true;
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: tavernalink --create-database PATH [--demo]\n");
        return 2;
    }
    try {
        DbBootstrap::createDatabase(path, demo);
    } catch (const EFIBError &e) {
        std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("Database created: %s\n", path.toLocal8Bit().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--create-database") == 0)
            return createDatabaseCommand(argc, argv);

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
