#include "core/PrgSettings.h"
#include "tests/support/CpuTime.h"

#include "core/LocaleText.h"
#include "core/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

namespace
{

class PrgSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setProgramFolder(m_dir.path());
        Settings::ResetSettingValues();
    }
    void TearDown() override
    {
        setProgramFolder(QString());
        Settings::ResetSettingValues();
    }

    void writeIni(const QByteArray &text)
    {
        QFile f(m_dir.filePath("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray fileBytes(const QString &name)
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The main store as the start-up opens it.
    std::unique_ptr<TeProgramSettings> start()
    {
        auto sts = std::make_unique<TeProgramSettings>();
        sts->Loaded();
        sts->Open();
        return sts;
    }
    const TeProgramSettings::Row *row(const TeProgramSettings &sts, const QString &name)
    {
        for (const auto &r : sts.rows())
            if (r.name == name)
                return &r;
        return nullptr;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PrgSettingsTest, FirstStartCreatesEveryKeyAndSecondStartReadsTheValuesBack)
{
    {
        auto sts = start();
        ASSERT_TRUE(QFile::exists(m_dir.filePath("config.cfg")));
        EXPECT_TRUE(sts->rows().empty());
        ASSERT_TRUE(sts->LoadSettings()) << sts->lastError().toStdString();
        const QStringList keys = SettingKeyNames();
        // the 107 keys read at load, NightTimeStart, AdminPasswordHash, ServerAdminPasswordHash, the two
        // fiscal driver passwords, the two fiscal register codes, the DatecsFP3141T operator's and the three
        // Shtrih-M passwords
        EXPECT_EQ(keys.size(), 118);
        ASSERT_EQ(sts->rows().size(), size_t(118));
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(sts->rows()[i].name, keys[i]);
        const auto *r = row(*sts, "PrintMode");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sect, "Printing");
        EXPECT_EQ(r->value, "Standard");
        EXPECT_EQ(r->descr, "Режим печати счета (Standard-обычный,Fiscal-фискальный,Double-двойной)");
        EXPECT_EQ(row(*sts, "DataTerminator")->value, "32");
        EXPECT_EQ(row(*sts, "NightTimeStart")->sect, "Defaults");
        EXPECT_EQ(Settings::DataTerminator, 32);
        EXPECT_EQ(Settings::UndoSize, 100);
        EXPECT_EQ(Settings::LogoutInterval, 10000);
        EXPECT_EQ(Settings::CmdAttemptCount, 10);
        EXPECT_EQ(Settings::CodePage, "Win1251");
        EXPECT_EQ(Settings::CashUserName, "cashier");
        // The workstation saves its own values, the night shift among them.
        EXPECT_TRUE(sts->SaveParam("Printing", "PrintMode", "Fiscal", ""));
        EXPECT_TRUE(sts->SaveParam("Defaults", "NightTimeStart", "22", ""));
        EXPECT_TRUE(sts->SaveParam("System", "WorkStationID", "07", ""));
        EXPECT_TRUE(sts->LoadSettings());
    }
    // The file holds no readable text.
    const QByteArray bytes = fileBytes("config.cfg");
    EXPECT_FALSE(bytes.contains("PrintMode"));
    EXPECT_FALSE(bytes.contains("Fiscal"));
    EXPECT_EQ(QFile(m_dir.filePath("config.cfg")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    Settings::ResetSettingValues();
    auto sts = start();
    ASSERT_TRUE(sts->LoadSettings());
    EXPECT_EQ(Settings::PrintMode, "Fiscal");
    EXPECT_EQ(Settings::NightTimeStart, "22");
    EXPECT_EQ(Settings::WorkStationID, 7);
    EXPECT_EQ(sts->rows().size(), size_t(118));
}

TEST_F(PrgSettingsTest, DamagedOrWronglyKeyedFileIsRefusedAndLeftAsItWas)
{
    {
        auto sts = start();
        ASSERT_TRUE(sts->SaveParam("System", "HallID", "3", "Зал"));
    }
    const QByteArray good = fileBytes("config.cfg");
    auto expectRefused = [&](const QByteArray &content, const QString &key, const char *what) {
        {
            QFile f(m_dir.filePath("config.cfg"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        TeProgramSettings sts;
        sts.Loaded();
        if (!key.isNull())
            sts.Key = key;
        try {
            sts.Open();
            ADD_FAILURE() << what << ": opened";
        } catch (const ESettingsStoreError &e) {
            EXPECT_TRUE(e.message().contains("config.cfg")) << what;
        }
        EXPECT_FALSE(sts.isOpen()) << what;
        EXPECT_FALSE(sts.SaveParam("System", "HallID", "4", "")) << what;
        EXPECT_FALSE(sts.LoadSettings()) << what;
        EXPECT_EQ(fileBytes("config.cfg"), content) << what;
    };
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    expectRefused(flipped, QString(), "one bit changed");
    expectRefused(good.left(good.size() - 5), QString(), "truncated");
    expectRefused(QByteArray("NAME;SECT;DESCR;VALUE\n"), QString(), "not a store");
    expectRefused(QByteArray(), QString(), "empty");
    expectRefused(good, "another key", "wrong key");
    // A header asking for millions of key-derivation rounds is refused before any of them is run.
    QByteArray greedy = good;
    qToBigEndian<quint32>(9000000, greedy.data() + 10);
    CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
    expectRefused(greedy, QString(), "9,000,000 rounds");
    EXPECT_LT(t.elapsed(), 1000);

    // No file of the folder names the key: a store written under a key that config.ini names (with an
    // administrator password and an exchange address of whoever wrote the folder) is refused, and a new
    // store is the installation's.
    writeIni("[System]\nSettingsKey=our own key\n");
    QFile::remove(m_dir.filePath("config.cfg"));
    {
        TeProgramSettings planted;
        planted.DbName = m_dir.filePath("config.cfg");
        planted.Key = "our own key";
        planted.Open();
        ASSERT_TRUE(planted.SaveParam("Privilages", "AdminPasswordHash", "planted-hash", ""));
        ASSERT_TRUE(planted.SaveParam("Communications", "SyncURL", "6.6.6.6", ""));
    }
    const QByteArray planted = fileBytes("config.cfg");
    expectRefused(planted, QString(), "key named in config.ini");
    EXPECT_NE(Settings::AdminPasswordHash, "planted-hash");
    EXPECT_NE(Settings::SyncURL, "6.6.6.6");
    ASSERT_TRUE(QFile::remove(m_dir.filePath("config.cfg")));
    auto sts = start();
    EXPECT_EQ(sts->Key, InstallationStoreKey());
    EXPECT_TRUE(sts->SaveParam("System", "HallID", "5", ""));
    sts->Close();
    sts->Open();
    EXPECT_EQ(sts->LoadParam("System", "HallID", "", ""), "5");
}

// A folder made on one installation opens on another through its hand-over: only with the code, once, and
// never over a store that the installation's key opens.
TEST_F(PrgSettingsTest, AFolderMadeElsewhereIsTakenOverOnceWithItsCode)
{
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedCode = qgetenv(kHandOverCodeEnv);
    QTemporaryDir made, till;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(made.path()));
    QString code;
    {
        auto sts = start();
        ASSERT_TRUE(sts->SaveParam("Privilages", "CashPassword", "the-login-of-the-venue", ""));
        ASSERT_TRUE(sts->SaveParam("System", "WorkStationID", "2", ""));
        code = WriteHandOver(m_dir.path(), sts->rows());
    }
    EXPECT_EQ(code.size(), 29) << code.toStdString(); // six groups of four
    EXPECT_FALSE(fileBytes(kHandOverFile).contains("the-login")) << "the login in the clear";
    const QByteArray store = fileBytes("config.cfg"), handOver = fileBytes(kHandOverFile);

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(till.path()));
    auto refusedWith = [&](const char *what) {
        TeProgramSettings sts;
        sts.Loaded();
        try {
            sts.Open();
            ADD_FAILURE() << what << ": opened";
            return QString();
        } catch (const ESettingsStoreError &e) {
            EXPECT_EQ(fileBytes("config.cfg"), store) << what;
            return e.message();
        }
    };
    // No code: the start says where the settings wait and how to give the code.
    qunsetenv(kHandOverCodeEnv);
    EXPECT_TRUE(refusedWith("no code").contains(kHandOverCodeEnv));
    qputenv(kHandOverCodeEnv, "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF");
    EXPECT_TRUE(refusedWith("wrong code").contains("не подходит"));
    EXPECT_EQ(fileBytes(kHandOverFile), handOver);

    // The code as read out (small letters, blanks) opens it; the store is then this installation's.
    qputenv(kHandOverCodeEnv, code.toLower().replace('-', ' ').toUtf8());
    {
        auto sts = start();
        EXPECT_EQ(sts->LoadParam("Privilages", "CashPassword", "", ""), "the-login-of-the-venue");
        EXPECT_EQ(sts->LoadParam("System", "WorkStationID", "", ""), "2");
        EXPECT_FALSE(row(*sts, "HandOverId"));
    }
    EXPECT_FALSE(QFile::exists(m_dir.filePath(kHandOverFile)));
    qunsetenv(kHandOverCodeEnv);
    EXPECT_NO_THROW(start()) << "opens without the code from now on";

    // The same hand-over put back over a broken store is not taken again.
    const QByteArray taken = fileBytes("config.cfg");
    {
        QFile f(m_dir.filePath(kHandOverFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(handOver);
    }
    EXPECT_NO_THROW(start()) << "a store the installation's key opens stays";
    EXPECT_EQ(fileBytes("config.cfg"), taken);
    {
        QFile f(m_dir.filePath("config.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(store);
    }
    qputenv(kHandOverCodeEnv, code.toUtf8());
    {
        TeProgramSettings sts;
        sts.Loaded();
        try {
            sts.Open();
            ADD_FAILURE() << "a hand-over taken before was taken again";
        } catch (const ESettingsStoreError &e) {
            EXPECT_TRUE(e.message().contains("уже была принята")) << e.message().toStdString();
        }
    }
    EXPECT_EQ(fileBytes("config.cfg"), store);

    qputenv(kHandOverCodeEnv, savedCode);
    if (savedCode.isEmpty())
        qunsetenv(kHandOverCodeEnv);
    qputenv("XDG_CONFIG_HOME", savedHome);
}

// A first start that cannot write the settings it takes from the hand-over (a folder it may not write) leaves
// the hand-over good: once the folder can be written, the same code is taken.
TEST_F(PrgSettingsTest, AHandOverWhoseSettingsCannotBeWrittenCanBeTakenAgain)
{
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedCode = qgetenv(kHandOverCodeEnv);
    QTemporaryDir made, till;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(made.path()));
    QString code;
    {
        auto sts = start();
        ASSERT_TRUE(sts->SaveParam("System", "WorkStationID", "3", ""));
        code = WriteHandOver(m_dir.path(), sts->rows());
    }
    const QByteArray store = fileBytes("config.cfg");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(till.path()));
    qputenv(kHandOverCodeEnv, code.toUtf8());

    // The store's place cannot be written (even by the administrator: it lies on a file system that takes
    // no files).
    const QString cfg = m_dir.filePath("config.cfg");
    ASSERT_TRUE(QFile::remove(cfg));
    ASSERT_TRUE(QFile::link("/proc/version", cfg));
    {
        TeProgramSettings sts;
        sts.Loaded();
        try {
            sts.Open();
            ADD_FAILURE() << "opened without writing the settings";
        } catch (const ESettingsStoreError &e) {
            EXPECT_TRUE(e.message().contains("Не удалось перезаписать")) << e.message().toStdString();
        }
    }
    EXPECT_TRUE(QFile::exists(m_dir.filePath(kHandOverFile)));

    // The folder made writable: the same code takes the settings.
    ASSERT_TRUE(QFile::remove(cfg));
    {
        QFile f(cfg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(store);
    }
    {
        auto sts = start();
        EXPECT_EQ(sts->LoadParam("System", "WorkStationID", "", ""), "3");
    }
    EXPECT_FALSE(QFile::exists(m_dir.filePath(kHandOverFile)));

    qputenv(kHandOverCodeEnv, savedCode);
    if (savedCode.isEmpty())
        qunsetenv(kHandOverCodeEnv);
    qputenv("XDG_CONFIG_HOME", savedHome);
}

TEST_F(PrgSettingsTest, RowsAreFoundByNameAndBroughtInLine)
{
    auto sts = start();
    // "null" creates a missing row with an empty value and otherwise keeps the value.
    ASSERT_TRUE(sts->SaveParam("System", "HallID", "null", "Зал"));
    EXPECT_EQ(row(*sts, "HallID")->value, "");
    ASSERT_TRUE(sts->SaveParam("System", "HallID", "4", ""));
    ASSERT_TRUE(sts->SaveParam("Defaults", "hallid", "null", ""));
    EXPECT_EQ(sts->rows().size(), size_t(1));
    EXPECT_EQ(row(*sts, "HallID")->value, "4");
    EXPECT_EQ(row(*sts, "HallID")->sect, "Defaults");
    EXPECT_EQ(row(*sts, "HallID")->descr, "Зал"); // an empty description keeps the stored one
    ASSERT_TRUE(sts->SaveParam("Defaults", "HallID", "null", "Идентификатор зала"));
    EXPECT_EQ(row(*sts, "HallID")->descr, "Идентификатор зала");

    // A row under another section moves, its value stays.
    ASSERT_TRUE(sts->SaveParam("Defaults", "ComPort1", "3", "Порт"));
    EXPECT_EQ(sts->LoadParam("Periphery", "ComPort1", "Порт", ""), "3");
    EXPECT_EQ(row(*sts, "ComPort1")->sect, "Periphery");

    // A name in other letter case is read and takes the key's spelling, so the pack keeps it.
    ASSERT_TRUE(sts->SaveParam("System", "workstationid", "5", ""));
    EXPECT_EQ(sts->LoadParam("System", "WorkStationID", "", "01"), "5");
    ASSERT_TRUE(sts->PackParams({"WorkStationID"}));
    ASSERT_EQ(sts->rows().size(), size_t(1));
    EXPECT_EQ(sts->rows()[0].name, "WorkStationID");
    EXPECT_EQ(sts->rows()[0].value, "5");

    ASSERT_TRUE(sts->PackParams({}));
    EXPECT_TRUE(sts->rows().empty());

    sts->Close();
    EXPECT_THROW(sts->LoadParam("System", "HallID", "", ""), ESettingsStoreError);
    EXPECT_FALSE(sts->SaveParam("System", "HallID", "1", ""));
    EXPECT_FALSE(sts->lastError().isEmpty());
}

TEST_F(PrgSettingsTest, FailedWriteIsReportedAndUndone)
{
    QDir(m_dir.path()).mkdir("sub");
    TeProgramSettings sts;
    sts.DbName = m_dir.filePath("sub/qz.cfg");
    sts.Key = "k";
    sts.Open();
    ASSERT_TRUE(sts.SaveParam("System", "A", "1", ""));
    ASSERT_TRUE(QDir(m_dir.filePath("sub")).removeRecursively()); // the folder is gone
    EXPECT_FALSE(sts.SaveParam("System", "A", "2", ""));
    EXPECT_FALSE(sts.lastError().isEmpty());
    EXPECT_EQ(sts.LoadParam("System", "A", "", ""), "1"); // the change was undone
    EXPECT_FALSE(sts.LoadSettings());                     // a load whose writes fail says so
    EXPECT_FALSE(sts.lastError().isEmpty());
}

TEST_F(PrgSettingsTest, LoaderConvertsValuesByType)
{
    writeIni("[System]\nDataBaseName=/var/lib/venue.fdb\nLang=EN\nCmdAttemptCount=0\n"
             "[Colors]\nNormalColor=$FF00\n");
    auto sts = start();
    struct Stored {
        const char *section, *key, *value;
    };
    const Stored stored[] = {
        {"System", "WorkStationID", "01"},
        {"Periphery", "PrefixTerm", "|;"},
        {"Privilages", "CashUserName", "   "},
        {"Privilages", "CashPassword", ""},
        {"Privilages", "FreeDiscountLimit", "0,5"},
        {"Defaults", "TimeCheckInterval", "1.25"},
        {"Periphery", "DataPrefix", "65538"},
        {"Defaults", "AssortBtnCount", "много"},
        {"System", "Obsolete", "x"},
    };
    for (const auto &s : stored)
        ASSERT_TRUE(sts->SaveParam(s.section, s.key, s.value, ""));
    Settings::AssortBtnCount = 12; // a number that cannot be read keeps the value before the load
    ASSERT_TRUE(sts->LoadSettings());
    EXPECT_EQ(Settings::DatabaseName, "/var/lib/venue.fdb");
    EXPECT_EQ(Settings::Lang, "EN");
    EXPECT_EQ(Settings::CmdAttemptCount, 10);
    EXPECT_EQ(Settings::NormalColor, 0xFF00);
    EXPECT_EQ(Settings::OccupiedColor, 255);
    EXPECT_EQ(Settings::WorkStationID, 1);
    EXPECT_EQ(Settings::PrefixTerm, QChar(u'|'));
    EXPECT_EQ(Settings::CashUserName, "CASHIER");
    EXPECT_EQ(Settings::CashPassword, "cashier");
    EXPECT_DOUBLE_EQ(Settings::FreeDiscountLimit, 0.5);
    EXPECT_DOUBLE_EQ(Settings::TimeCheckInterval, 1.25);
    EXPECT_EQ(Settings::DataPrefix, 2);
    EXPECT_EQ(Settings::AssortBtnCount, 12);
    EXPECT_EQ(row(*sts, "AssortBtnCount")->value, "много"); // the stored text stays
    EXPECT_EQ(row(*sts, "Obsolete"), nullptr);

    ASSERT_TRUE(sts->SaveParam("Periphery", "PrefixTerm", "", ""));
    const auto before = sts->rows();
    ASSERT_TRUE(sts->LoadSettings());
    EXPECT_EQ(Settings::PrefixTerm, QChar(u';'));
    // A second load gives the same store.
    ASSERT_TRUE(sts->LoadSettings());
    const auto after = sts->rows();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].value, after[i].value) << before[i].name.toStdString();
}

TEST_F(PrgSettingsTest, LoadOnAClosedStoreKeepsTheInitialValues)
{
    TeProgramSettings sts;
    sts.Loaded();
    EXPECT_FALSE(sts.LoadSettings());
    EXPECT_FALSE(sts.lastError().isEmpty());
    EXPECT_EQ(Settings::UndoSize, 10);
    EXPECT_EQ(Settings::RepBtnCount, 8);
    EXPECT_EQ(Settings::CanModifyReport, "Yes");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("config.cfg")));
}

// The stores' key is the installation's: made at the first start in a file only its user may read; a store
// written by one installation is refused by another's and left as it is.
TEST_F(PrgSettingsTest, TheKeyIsTheInstallationsOwnAndAForeignStoreIsRefused)
{
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir here, there;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(here.path()));
    {
        auto sts = start();
        ASSERT_TRUE(sts->SaveParam("Privilages", "CashPassword", "a-long-word-of-this-till", ""));
    }
    const QString keyFile = InstallationKeyFile();
    EXPECT_TRUE(keyFile.startsWith(here.path()));
    EXPECT_EQ(QFile::permissions(keyFile),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QString key = InstallationStoreKey();
    EXPECT_GE(key.size(), 64);
    EXPECT_NE(key, QString::fromLatin1(TeProgramSettings::kDefaultStoreKey));
    EXPECT_FALSE(fileBytes("config.cfg").contains("a-long-word"));

    // Another installation: its own key, which does not open this store.
    const QByteArray written = fileBytes("config.cfg");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(there.path()));
    EXPECT_NE(InstallationStoreKey(), key);
    {
        TeProgramSettings sts;
        sts.Loaded();
        EXPECT_THROW(sts.Open(), ESettingsStoreError);
    }
    EXPECT_EQ(fileBytes("config.cfg"), written);

    qputenv("XDG_CONFIG_HOME", savedHome);
}

// A store under the key built into earlier versions is taken once, at the first start after the upgrade (the
// start that makes the installation's key), and written again under that key. At any later start such a store
// (one written into the folder by whoever can write there, with another administrator password and another
// exchange address) is refused like any foreign store and left as it is.
TEST_F(PrgSettingsTest, AnOldKeyStoreIsTakenOnlyAtTheStartThatMakesTheInstallationsKey)
{
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    auto writeOldStore = [&](const QString &password, const QString &exchange) {
        QFile::remove(m_dir.filePath("config.cfg"));
        TeProgramSettings old;
        old.DbName = m_dir.filePath("config.cfg");
        old.Key = QString::fromLatin1(TeProgramSettings::kDefaultStoreKey);
        old.Open();
        ASSERT_TRUE(old.SaveParam("Privilages", "AdminPasswordHash", password, ""));
        ASSERT_TRUE(old.SaveParam("Communications", "SyncURL", exchange, ""));
    };

    // The first start after an upgrade: no installation key yet.
    QTemporaryDir upgraded;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(upgraded.path()));
    writeOldStore("hash-of-the-venue", "10.0.0.5");
    const QByteArray oldBytes = fileBytes("config.cfg");
    {
        auto sts = start();
        EXPECT_TRUE(InstallationKeyMadeInThisRun());
        ASSERT_TRUE(row(*sts, "SyncURL"));
        EXPECT_EQ(row(*sts, "SyncURL")->value, "10.0.0.5");
    }
    EXPECT_NE(fileBytes("config.cfg"), oldBytes);
    {
        TeProgramSettings old;
        old.DbName = m_dir.filePath("config.cfg");
        old.Key = QString::fromLatin1(TeProgramSettings::kDefaultStoreKey);
        EXPECT_THROW(old.Open(), ESettingsStoreError) << "the old key opens it no more";
    }

    // A later start: the key was made by an earlier run (here: written as that run left it).
    QTemporaryDir later;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(later.path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(InstallationKeyFile()).absolutePath()));
    {
        QFile key(InstallationKeyFile());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(QByteArray(32, 'k').toHex() + '\n');
    }
    EXPECT_FALSE(InstallationKeyMadeInThisRun());
    writeOldStore("hash-of-someone-else", "203.0.113.9");
    const QByteArray planted = fileBytes("config.cfg");
    Settings::ResetSettingValues();
    {
        TeProgramSettings sts;
        sts.Loaded();
        EXPECT_THROW(sts.Open(), ESettingsStoreError);
        EXPECT_FALSE(sts.LoadSettings());
    }
    EXPECT_EQ(fileBytes("config.cfg"), planted) << "left as it is";
    EXPECT_NE(Settings::AdminPasswordHash, "hash-of-someone-else");
    EXPECT_NE(Settings::SyncURL, "203.0.113.9");
    qputenv("XDG_CONFIG_HOME", savedHome);
}
