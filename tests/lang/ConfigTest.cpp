#include "lang/Config.h"
#include "lang/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ConfiguredLanguage, DefaultsToEnglish)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("none.ini"), QString()), "English");
    WriteFile(dir.filePath("other.ini"), "[QV2003]\nOTHER=1\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("other.ini"), QString()), "English");
}

TEST(ConfiguredLanguage, ReadCaseInsensitiveAndCut)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("a.ini"), "[qv2003]\r\nlanguage = German \r\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("a.ini"), QString()), "German");
    WriteFile(dir.filePath("b.ini"), "[QV2003]\nLANGUAGE=" + QByteArray(300, 'n') + "\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("b.ini"), QString()), QString(255, QLatin1Char('n')));
}

TEST(ConfiguredLanguage, FallbackOnlyWhenConfigMissing)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/quorvel/qv2003.ini");
    const QString shipped = dir.filePath("Data/qv2003.ini");
    WriteFile(shipped, "[QV2003]\nLANGUAGE=Russian\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "Russian");
    WriteFile(config, "[QV2003]\nLANGUAGE=German\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "German");
    // A per-user file without the key does not fall back.
    WriteFile(config, "[QV2003]\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "English");
}

TEST(ConfiguredLanguage, WriteCreatesFolderAndKeepsOtherLines)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/quorvel/qv2003.ini");
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "German"));
    EXPECT_EQ(ReadFile(config), "[QV2003]\nLANGUAGE=German\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, QString()), "German");

    WriteFile(config, "; mine\n[QV2003]\nLANGUAGE=German\nZ=1\n");
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "Russian"));
    EXPECT_EQ(ReadFile(config), "; mine\n[QV2003]\nLANGUAGE=Russian\nZ=1\n");
    // The same choice again rewrites the same value.
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "Russian"));
    EXPECT_EQ(ReadFile(config), "; mine\n[QV2003]\nLANGUAGE=Russian\nZ=1\n");
}

TEST(ConfiguredLanguage, WriteStoresNameUncut)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("qv2003.ini");
    const QString name(300, QLatin1Char('n'));
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, name));
    EXPECT_EQ(TIniFile(config).ReadString("QV2003", "LANGUAGE", ""), name);
}

// Through the program's own paths: run in a folder with a writable Data/.
TEST(ConfiguredLanguage, RoundTripInDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(ReadConfiguredLanguage(), "English");
    EXPECT_TRUE(WriteConfiguredLanguage("German"));
    EXPECT_EQ(ReadConfiguredLanguage(), "German");
    EXPECT_TRUE(QFile::exists(dir.filePath("Data/qv2003.ini")));
    QDir::setCurrent(old);
}

// Without a data folder the configuration goes to the per-user folder.
TEST(ConfiguredLanguage, PerUserFileWithoutDataFolder)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    EXPECT_EQ(ReadConfiguredLanguage(), "English");
    EXPECT_TRUE(WriteConfiguredLanguage("Russian"));
    EXPECT_EQ(ReadConfiguredLanguage(), "Russian");
    EXPECT_TRUE(QFile::exists(dir.filePath("config/quorvel/qv2003.ini")));
    EXPECT_FALSE(QFile::exists(dir.filePath("Data")));
    if (oldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldXdg);
    QDir::setCurrent(old);
}

} // namespace
