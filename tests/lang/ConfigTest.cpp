/*
 * Exercises reading and writing the LANGUAGE and LOAD choices in qv2003.ini. Most tests pass
 * explicit paths: WriteFile prepares a file in a temporary folder, the function under test runs on
 * it, and the result is compared either through the matching reader or as raw bytes from ReadFile.
 * The remaining tests let the program find its own paths, which depend on the current folder and
 * $XDG_CONFIG_HOME. Those are shared by the whole process, so they must be set before the call and
 * put back before the temporary folder is removed.
 */
#include "lang/Config.h"
#include "lang/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Guards.h"

namespace {

// Replaces the whole file, so nothing of an earlier content remains. The bytes are on disk once
// the function returns, because f closes itself there. A failed open ends only this helper, not
// the calling test.
void WriteFile(const QString& path, const QByteArray& content)
{
    // Opening a file for writing does not create folders, and callers pass paths such as
    // xdg/quorvel/qv2003.ini in an otherwise empty folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against non-empty content.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ConfiguredLanguage, DefaultsToEnglish)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("none.ini"), QString()), "English");
    // Here the file and its section exist and only the key is absent, which gives the same default
    // as no file at all.
    WriteFile(dir.filePath("other.ini"), "[QV2003]\nOTHER=1\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("other.ini"), QString()), "English");
}

TEST(ConfiguredLanguage, ReadCaseInsensitiveAndCut)
{
    QTemporaryDir dir;
    // Section and key are in lower case, the lines end in CRLF and blanks surround the value: "
    // German " must come back as "German".
    WriteFile(dir.filePath("a.ini"), "[qv2003]\r\nlanguage = German \r\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("a.ini"), QString()), "German");
    // Reading cuts a long name: 300 characters in the file come back as 255.
    WriteFile(dir.filePath("b.ini"), "[QV2003]\nLANGUAGE=" + QByteArray(300, 'n') + "\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(dir.filePath("b.ini"), QString()), QString(255, QLatin1Char('n')));
}

TEST(ConfiguredLanguage, FallbackOnlyWhenConfigMissing)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/quorvel/qv2003.ini");
    const QString shipped = dir.filePath("Data/qv2003.ini");
    WriteFile(shipped, "[QV2003]\nLANGUAGE=Russian\n");
    // Nothing exists at the config path yet, so the shipped file supplies the value.
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "Russian");
    WriteFile(config, "[QV2003]\nLANGUAGE=German\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "German");
    // A per-user file without the key does not fall back.
    WriteFile(config, "[QV2003]\n");
    // The existence of the per-user file decides, not the presence of the key: the result is the
    // default English, although the shipped file still says Russian.
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, shipped), "English");
}

TEST(ConfiguredLanguage, WriteCreatesFolderAndKeepsOtherLines)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/quorvel/qv2003.ini");
    // The folder xdg/quorvel does not exist at this point, so the writer has to create it before
    // the file.
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "German"));
    EXPECT_EQ(ReadFile(config), "[QV2003]\nLANGUAGE=German\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, QString()), "German");

    WriteFile(config, "; mine\n[QV2003]\nLANGUAGE=German\nZ=1\n");
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "Russian"));
    EXPECT_EQ(ReadFile(config), "; mine\n[QV2003]\nLANGUAGE=Russian\nZ=1\n");
    // The same choice again rewrites the same value.
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "Russian"));
    // The value is replaced in its own line. Appending instead would leave two LANGUAGE lines, of
    // which the reader would take the first.
    EXPECT_EQ(ReadFile(config), "; mine\n[QV2003]\nLANGUAGE=Russian\nZ=1\n");
}

TEST(ConfiguredLanguage, WriteStoresNameUncut)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("qv2003.ini");
    const QString name(300, QLatin1Char('n'));
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, name));
    // Read through TIniFile directly, because ReadConfiguredLanguageFrom cuts at 255 characters
    // and would hide whether all 300 were stored.
    EXPECT_EQ(TIniFile(config).ReadString("QV2003", "LANGUAGE", ""), name);
}

TEST(ConfiguredLoad, MissingOrUnknownIsMax)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadConfiguredLoadFrom(dir.filePath("none.ini"), QString()), LoadProfile::Max);
    // Max stands for a missing key, an unknown word, an empty value and a key in another section.
    // As it is also the default, the Heavy and Light rows are the ones that show the value is
    // really taken from the file.
    const struct {
        const char* content;
        LoadProfile expected;
    } cases[] = {
        {"[QV2003]\nLANGUAGE=German\n", LoadProfile::Max},
        {"[QV2003]\nLOAD=turbo\n", LoadProfile::Max},
        {"[QV2003]\nLOAD=\n", LoadProfile::Max},
        {"[OTHER]\nLOAD=light\n", LoadProfile::Max},
        {"[QV2003]\nLOAD=heavy\n", LoadProfile::Heavy},
        {"[qv2003]\r\nload = Light \r\n", LoadProfile::Light},
        {"[QV2003]\nLOAD=max\n", LoadProfile::Max},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each row, which relies on WriteFile truncating it.
        WriteFile(dir.filePath("c.ini"), c.content);
        EXPECT_EQ(ReadConfiguredLoadFrom(dir.filePath("c.ini"), QString()), c.expected) << c.content;
    }
}

TEST(ConfiguredLoad, RoundTripKeepsTheLanguageBothWays)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("xdg/quorvel/qv2003.ini");
    // Max comes last because the raw content checked after the loop holds the value of the last
    // round. Three writes must still leave a single LOAD line.
    for (const LoadProfile p : {LoadProfile::Light, LoadProfile::Heavy, LoadProfile::Max}) {
        EXPECT_TRUE(WriteConfiguredLoadTo(config, p));
        EXPECT_EQ(ReadConfiguredLoadFrom(config, QString()), p);
    }
    EXPECT_EQ(ReadFile(config), "[QV2003]\nLOAD=max\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, QString()), "English");

    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "German"));
    EXPECT_TRUE(WriteConfiguredLoadTo(config, LoadProfile::Light));
    EXPECT_TRUE(WriteConfiguredLanguageTo(config, "Russian"));
    // LANGUAGE follows LOAD because a new key is added after the section's last line. The two
    // later writes change their values in place, so the order stays.
    EXPECT_EQ(ReadFile(config), "[QV2003]\nLOAD=light\nLANGUAGE=Russian\n");
    EXPECT_EQ(ReadConfiguredLanguageFrom(config, QString()), "Russian");
    EXPECT_EQ(ReadConfiguredLoadFrom(config, QString()), LoadProfile::Light);
}

// A per-user file made by one choice starts from the data folder's file, so
// the other choice stored there is not lost.
TEST(ConfiguredLoad, ANewPerUserFileKeepsTheDataFoldersOtherValue)
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath("Data/qv2003.ini");
    WriteFile(shipped, "[QV2003]\nLANGUAGE=German\nLOAD=heavy\n");

    const QString a = dir.filePath("a/quorvel/qv2003.ini");
    EXPECT_TRUE(WriteConfiguredLoadTo(a, LoadProfile::Light, shipped));
    EXPECT_EQ(ReadConfiguredLoadFrom(a, shipped), LoadProfile::Light);
    // The per-user file exists after the write, so the shipped file is no longer consulted for
    // keys. German can be read here only because it was copied into the new file.
    EXPECT_EQ(ReadConfiguredLanguageFrom(a, shipped), "German");

    const QString b = dir.filePath("b/quorvel/qv2003.ini");
    EXPECT_TRUE(WriteConfiguredLanguageTo(b, "Russian", shipped));
    EXPECT_EQ(ReadConfiguredLanguageFrom(b, shipped), "Russian");
    EXPECT_EQ(ReadConfiguredLoadFrom(b, shipped), LoadProfile::Heavy);

    // The data folder's file is only read.
    EXPECT_EQ(ReadFile(shipped), "[QV2003]\nLANGUAGE=German\nLOAD=heavy\n");
    // An existing per-user file is not mixed with it.
    EXPECT_TRUE(WriteConfiguredLoadTo(b, LoadProfile::Max, shipped));
    // LANGUAGE stands first since the order was taken over from the shipped file when b was
    // created. The shipped LOAD=heavy must not return.
    EXPECT_EQ(ReadFile(b), "[QV2003]\nLANGUAGE=Russian\nLOAD=max\n");
}

// Through the program's own paths: run in a folder with a writable Data/.
TEST(ConfiguredLanguage, RoundTripInDataFolder)
{
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the process leaves the temporary folder
    // before that folder is deleted.
    const RestoresProcessState restored{};
    // Data has to exist before the first write, since its presence makes the program keep the file
    // there instead of in the per-user folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(ReadConfiguredLanguage(), "English");
    EXPECT_TRUE(WriteConfiguredLanguage("German"));
    EXPECT_EQ(ReadConfiguredLanguage(), "German");
    EXPECT_TRUE(QFile::exists(dir.filePath("Data/qv2003.ini")));
}

// Without a data folder the configuration goes to the per-user folder.
TEST(ConfiguredLanguage, PerUserFileWithoutDataFolder)
{
    QTemporaryDir dir;
    const RestoresProcessState restored{"XDG_CONFIG_HOME"};
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    EXPECT_EQ(ReadConfiguredLanguage(), "English");
    EXPECT_TRUE(WriteConfiguredLanguage("Russian"));
    EXPECT_EQ(ReadConfiguredLanguage(), "Russian");
    EXPECT_TRUE(QFile::exists(dir.filePath("config/quorvel/qv2003.ini")));
    // The write must not create a data folder, or later runs would choose another place for the
    // file.
    EXPECT_FALSE(QFile::exists(dir.filePath("Data")));
}

// Runs in a folder of its own with $XDG_CONFIG_HOME below it; restores
// both afterwards.
class ConfigFolder : public ::testing::Test {
protected:
    // The members already exist when this runs, so restored_ was constructed before the current
    // folder and the variable change. If an assertion fails here, the test body is not run.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    }
    // Some tests never create Data. The chmod then fails and its result is ignored on purpose.
    void TearDown() override
    {
        // Writable again, so the temporary folder can be removed.
        chmod(QFile::encodeName(dir_.filePath("Data")).constData(), 0755);
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Must stay above restored_: members are destroyed in reverse order, and swapping the two
    // would delete the folder while it is still the current one.
    QTemporaryDir dir_;
    // Put back before the folder goes.
    const RestoresProcessState restored_{"XDG_CONFIG_HOME"};
};

// When the data folder's qv2003.ini cannot be replaced (read-only folder or
// read-only file), the choice goes to the per-user file, is read back from
// there, and stderr says where it went.
TEST_F(ConfigFolder, UnreplaceableDataFileFallsBackToPerUserFile)
{
    // Root is not held back by permission bits, so the write to Data would succeed and no fallback
    // would take place.
    SKIP_AS_ROOT();
    // In the first case no file can be created or renamed inside Data. In the second a rename over
    // the file would be possible, so the fallback depends on the writer respecting the file's own
    // read-only mode.
    const struct {
        const char* name;
        mode_t folderMode, fileMode;
    } cases[] = {
        {"read-only folder, writable file", 0555, 0644},
        {"writable folder, read-only file", 0755, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A per-user file left by the previous round would be read in preference to the data file
        // and break the German check below.
        QDir(Path("config")).removeRecursively();
        // The first round leaves the folder at 0555, in which the old file could not be removed or
        // a new one created.
        chmod(QFile::encodeName(Path("Data")).constData(), 0755);
        QFile::remove(Path("Data/qv2003.ini"));
        WriteFile(Path("Data/qv2003.ini"), "[QV2003]\nLANGUAGE=German\n");
        ASSERT_EQ(chmod(QFile::encodeName(Path("Data/qv2003.ini")).constData(), c.fileMode), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Path("Data")).constData(), c.folderMode), 0);
        EXPECT_EQ(ReadConfiguredLanguage(), "German");

        ::testing::internal::CaptureStderr();
        const bool written = WriteConfiguredLanguage("Russian");
        const std::string said = ::testing::internal::GetCapturedStderr();
        // A choice stored in the per-user file counts as success, even though the data file stayed
        // as it was.
        EXPECT_TRUE(written) << said;
        EXPECT_NE(said.find("config/quorvel/qv2003.ini"), std::string::npos) << said;
        // Both files now hold a language, Data still German. The per-user one has to win, or the
        // user's choice would seem lost.
        EXPECT_EQ(ReadConfiguredLanguage(), "Russian");
        EXPECT_EQ(ReadFile(Path("Data/qv2003.ini")), "[QV2003]\nLANGUAGE=German\n");
        EXPECT_EQ(ReadFile(Path("config/quorvel/qv2003.ini")), "[QV2003]\nLANGUAGE=Russian\n");
    }
}

// The configuration file is anything but a regular file: reading gives
// the default, writing is refused with a message, and nothing blocks.
TEST_F(ConfigFolder, SpecialConfigFileIsRefused)
{
    const QString config = Path("config/quorvel/qv2003.ini");
    ASSERT_TRUE(QDir().mkpath(Path("config/quorvel")));
    ASSERT_EQ(mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    QString language;
    // Starts as the opposite of the expected result, so the check below also fails if the write
    // was never reached.
    bool written = true;
    std::string said;
    // Opening a FIFO normally waits for the other end, which nobody opens here. The calls
    // therefore run inside Finishes, with Unblock given for the case that they hang.
    EXPECT_TRUE(Finishes(
        [&] {
            language = ReadConfiguredLanguageFrom(config, QString());
            ::testing::internal::CaptureStderr();
            written = WriteConfiguredLanguageTo(config, "German");
            said = ::testing::internal::GetCapturedStderr();
        },
        [&] { Unblock(config); }));
    EXPECT_EQ(language, "English");
    EXPECT_FALSE(written);
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    // Shows that the refused write did not put a regular file in the FIFO's place. lstat looks at
    // the path itself and opens nothing.
    struct stat st{};
    ASSERT_EQ(lstat(QFile::encodeName(config).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
