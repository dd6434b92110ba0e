#include "tests/support/TempDatabase.h"

#include "core/DbBootstrap.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace
{

// Every test runs in a process of its own, so a template is built once per build of a test program and kept
// in the temporary folder, keyed by the program, the build (its file time) and the text of the schema
// scripts; each fixture copies it. A template from an older build is removed when a new one is made.
QString templateKey(TempDatabase::Content content)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    hash.addData(exe.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(exe.lastModified().toMSecsSinceEpoch()));
    const QDir db(TempDatabase::scriptDir());
    for (const QString &sub : {QStringLiteral("."), QStringLiteral("demo")}) {
        const QDir d(db.filePath(sub));
        for (const QString &name : d.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly)) {
                hash.addData(name.toUtf8());
                hash.addData(f.readAll());
            }
        }
    }
    // The prefix names the program by its full path, so that builds in other folders (other checkouts running
    // their tests at the same time) never take each other's templates for stale ones.
    const QByteArray where =
        QCryptographicHash::hash(exe.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return exe.fileName() + QLatin1Char('-') + QString::fromLatin1(where) + QLatin1Char('-') +
           QString::number(int(content)) + QLatin1Char('-') +
           QString::fromLatin1(hash.result().toHex().left(16));
}

QString templateFor(TempDatabase::Content content)
{
    static std::map<int, QString> made;
    auto it = made.find(int(content));
    if (it != made.end())
        return it->second;
    const QDir dir(QDir::temp().filePath(QStringLiteral("tavernalink-test-templates")));
    QDir().mkpath(dir.path());
    const QString key = templateKey(content);
    const QString path = dir.filePath(key + QStringLiteral(".fdb"));
    if (!QFileInfo::exists(path)) {
        const QString building =
            path + QStringLiteral(".") + QString::number(QCoreApplication::applicationPid());
        QFile::remove(building);
        if (content == TempDatabase::Empty)
            TFibDatabase::CreateDatabase(building);
        else
            DbBootstrap::createDatabase(building, content == TempDatabase::SchemaAndDemo,
                                        TempDatabase::scriptDir());
        // Another test process may have finished the same template first: either copy will do.
        if (!QFile::rename(building, path))
            QFile::remove(building);
        const QString stalePrefix = key.left(key.lastIndexOf(QLatin1Char('-')) + 1);
        for (const QString &old : dir.entryList({stalePrefix + QStringLiteral("*.fdb")}, QDir::Files))
            if (old != key + QStringLiteral(".fdb"))
                QFile::remove(dir.filePath(old));
    }
    made[int(content)] = path;
    return path;
}

} // namespace

QString TempDatabase::scriptDir()
{
    QString root = qEnvironmentVariable("TL_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(TL_SOURCE_DIR);
    return QDir(root).filePath(QStringLiteral("db"));
}

TempDatabase::TempDatabase(Content content, const QString &charSet)
{
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    if (!QFile::copy(templateFor(content), m_path))
        throw EFIBError(0, 0, QStringLiteral("Cannot copy the template database to %1").arg(m_path));
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    m_db = std::make_unique<TFibDatabase>();
    m_db->DataBaseName = m_path;
    m_db->CharSet = charSet;
    m_db->Open();
    m_previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(m_db.get());
}

TempDatabase::~TempDatabase()
{
    if (TFibDatabase::defaultDatabase() == m_db.get())
        TFibDatabase::setDefaultDatabase(m_previous);
    m_db.reset();
}

std::unique_ptr<TFibDatabase> TempDatabase::connect(const QString &charSet) const
{
    auto db = std::make_unique<TFibDatabase>();
    db->DataBaseName = m_path;
    db->CharSet = charSet;
    db->Open();
    return db;
}

void TempDatabase::exec(const QString &script)
{
    DbBootstrap::applyScript(*m_db, script);
}
