/*
 * Turns an administrator password into a salted PBKDF2 text and tests a typed password against
 * such a text. HashAdminPassword and CheckAdminPassword share derive, and each stored text carries
 * its own salt and iteration count, so checking needs nothing else. Reading or writing the
 * settings is left to the callers. IsEmbeddedDatabaseName stands apart and judges a database name
 * by its form alone, without opening anything.
 */
#include "shell/AdminPassword.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace
{

constexpr int kIterations = 100000;

// The default earlier versions wrote into every new settings store (the engine's default password).
constexpr char kRetiredDefaultHash[] =
    "pbkdf2-sha256$100000$VGF2ZXLigG5saW5rLXNhAA==$DYU4BjV2LEyVAGsNGoW1BzNc/AlAaMOSNiSEVCW6NjY=";

// Gives 32 bytes, or an empty array when OpenSSL fails; HashAdminPassword must test for that
// before it builds a text.
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pass = password.toUtf8();
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return QByteArray();
    return out;
}

} // namespace

QString HashAdminPassword(const QString &password)
{
    // A fresh salt makes two hashes of one password differ, so stored texts cannot be compared to
    // see whether passwords are equal; CheckAdminPassword has to be used.
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return QString();
    const QByteArray hash = derive(password, salt, kIterations);
    if (hash.isEmpty())
        return QString();
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool CheckAdminPassword(const QString &password, const QString &stored)
{
    if (!AdminPasswordIsSet(stored))
        return false;
    const QStringList parts = stored.trimmed().split(u'$');
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    // The count comes from the text and not from kIterations, so changing the constant leaves
    // older hashes valid. The upper limit stops a damaged value from blocking the program for
    // long.
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    const QByteArray actual = derive(password, salt, iterations);
    // The size test also turns a failed derive into a refusal, and it must precede the compare,
    // which reads that many bytes from both. CRYPTO_memcmp takes the same time wherever the bytes
    // differ.
    return actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

bool AdminPasswordIsSet(const QString &stored)
{
    const QString s = stored.trimmed();
    return !s.isEmpty() && s != QLatin1String(kRetiredDefaultHash);
}

bool IsEmbeddedDatabaseName(const QString &databaseName)
{
    const QString name = databaseName.trimmed();
    if (name.contains(QLatin1String("://")))
        return false;
    // "host:path" or "host/port:path"; a single letter before ':' is a Windows drive.
    static const QRegularExpression remote(QStringLiteral("^[^/\\\\:]{2,}(/[0-9A-Za-z_]+)?:"));
    // "srv:/data/a.fdb" and "srv/3050:/data/a.fdb" match and are remote; "C:\data\a.fdb" and
    // "/data/a.fdb" do not. An empty name also counts as embedded, so callers test for it first.
    return !remote.match(name).hasMatch();
}
