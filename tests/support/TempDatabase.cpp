#include "tests/support/TempDatabase.h"

#include "core/DbBootstrap.h"

#include <QDir>
#include <QFile>

#include <map>

namespace
{

// Building the schema once per test process and copying the file keeps each fixture fast.
QString templateFor(TempDatabase::Content content)
{
    static QTemporaryDir dir;
    static std::map<int, QString> made;
    auto it = made.find(int(content));
    if (it != made.end())
        return it->second;
    QString path = dir.filePath(QStringLiteral("template%1.fdb").arg(int(content)));
    if (content == TempDatabase::Empty)
        TFibDatabase::CreateDatabase(path);
    else
        DbBootstrap::createDatabase(path, content == TempDatabase::SchemaAndDemo, TempDatabase::scriptDir());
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
