/*
 * Reads and stores the language and the load profile as two keys of one ini section. A read uses
 * the configuration file, or the shipped one when that does not exist; a write changes one key in
 * the file's text and replaces the file atomically. The functions ending in From and To take their
 * paths from the caller, and the plain ones look the paths up and pass them on. A failed write is
 * reported through Diag and returns false.
 */
#include "lang/Config.h"

#include "core/qvTypes.h"
#include "lang/IniFile.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

// The section and key names are what existing files hold; changing one would leave stored choices
// unread.
const QString kSection = QStringLiteral("QV2003");
const QString kKey = QStringLiteral("LANGUAGE");
const QString kDefault = QStringLiteral("English");
const QString kLoadKey = QStringLiteral("LOAD");

QString ShippedConfigFile() { return qvpaths::DataFile(QStringLiteral("qv2003.ini")); }

bool SameFile(const QString& a, const QString& b)
{
    // Compares absolute paths as text and does not resolve symbolic links, so a link and its
    // target count as two files.
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// The value of `key`: from `configPath`, or from `fallbackPath` when that
// does not exist.
QString ReadValue(const QString& configPath, const QString& fallbackPath, const QString& key,
                  const QString& defaultValue)
{
    QString file = configPath;
    // The choice is made per file, not per key: once the configuration file exists, a key missing
    // from it gives defaultValue even if the fallback file has that key.
    if (!QFileInfo::exists(configPath) && !fallbackPath.isEmpty())
        file = fallbackPath;
    return TIniFile(file).ReadString(kSection, key, defaultValue);
}

// Stores one key; `what` names the value in the messages ("the language").
// A new configuration file starts from the fallback file's lines.
bool WriteValue(const QString& configPath, const QString& fallbackPath, const QString& key,
                const QString& value, const char* what)
{
    if (configPath.isEmpty()) {
        Diag("cannot store %s: no home folder for the configuration file", what);
        return false;
    }
    if (!qvpaths::EnsureParentDir(configPath)) {
        Diag("cannot store %s: cannot create the folder of \"%s\"", what, qPrintable(configPath));
        return false;
    }
    const TIniFile ini(configPath);
    QByteArray content = ini.Content();
    // Only a file that does not exist is seeded, so an existing one keeps its own lines. Since a
    // read consults a single file, seeding is what carries the other key over: storing LOAD in a
    // new file keeps the shipped LANGUAGE line.
    if (!ini.Exists() && !QFileInfo::exists(configPath) && !fallbackPath.isEmpty() && !SameFile(configPath, fallbackPath))
        content = TIniFile(fallbackPath).Content();
    bool ok = false;
    const QByteArray next = TIniFile::WithValue(content, kSection, key, value, &ok);
    // This text stands when WithValue fails, because the && below then skips the write; a write
    // that fails can put its own message here.
    QString error = QStringLiteral("the name or value cannot be stored in an ini file");
    if (ok && TIniFile::WriteFileAtomically(configPath, next, &error))
        return true;
    Diag("cannot store %s: %s", what, qPrintable(error));
    return false;
}

// The per-user file's fallback: the data folder's qv2003.ini, unless that
// is the configuration file itself.
QString FallbackFor(const QString& config)
{
    const QString shipped = ShippedConfigFile();
    // The empty path tells both ReadValue and WriteValue that there is no fallback.
    return SameFile(config, shipped) ? QString() : shipped;
}

} // namespace

QString ReadConfiguredLanguageFrom(const QString& configPath, const QString& fallbackPath)
{
    return CutTo255(ReadValue(configPath, fallbackPath, kKey, kDefault));
}

bool WriteConfiguredLanguageTo(const QString& configPath, const QString& name, const QString& fallbackPath)
{
    return WriteValue(configPath, fallbackPath, kKey, name, "the language");
}

LoadProfile ReadConfiguredLoadFrom(const QString& configPath, const QString& fallbackPath)
{
    // Case and outer blanks are forgiven, so " Heavy " is read as heavy; a text that names no
    // profile gives the default instead of an error.
    const QString name = ReadValue(configPath, fallbackPath, kLoadKey, QString()).trimmed().toLower();
    return ParseLoadProfile(name.toStdString()).value_or(kDefaultLoadProfile);
}

bool WriteConfiguredLoadTo(const QString& configPath, LoadProfile profile, const QString& fallbackPath)
{
    const std::string_view name = LoadProfileName(profile);
    // A string_view need not end in a null character, so its size is passed along.
    return WriteValue(configPath, fallbackPath, kLoadKey, QString::fromLatin1(name.data(), qsizetype(name.size())),
                      "the load profile");
}

QString ReadConfiguredLanguage()
{
    const QString config = qvpaths::ConfigFile();
    return ReadConfiguredLanguageFrom(config, FallbackFor(config));
}

LoadProfile ReadConfiguredLoad()
{
    const QString config = qvpaths::ConfigFile();
    return ReadConfiguredLoadFrom(config, FallbackFor(config));
}

void LoadChosenLanguage(const QString& chosen)
{
    // A language passed in wins over the configured one and is not stored here.
    LoadLanguage(chosen.isEmpty() ? ReadConfiguredLanguage() : CutTo255(chosen));
}

namespace {

// The configuration file to write, told on stderr when the data folder's
// file exists but cannot be replaced.
QString ConfigFileToWrite(const char* what)
{
    const QString config = qvpaths::ConfigFile();
    const QString shipped = ShippedConfigFile();
    const QFileInfo si(shipped);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to count
    // that as present too. The message is only a notice: the path is returned either way.
    if (!config.isEmpty() && !SameFile(config, shipped) && (si.exists() || si.isSymLink()))
        Diag("\"%s\" cannot be replaced (it or its folder is read-only); %s is stored in \"%s\"",
             qPrintable(shipped), what, qPrintable(config));
    return config;
}

} // namespace

bool WriteConfiguredLanguage(const QString& name)
{
    // The notice goes out before the write, so it appears even when the write then fails.
    const QString config = ConfigFileToWrite("the language");
    return WriteConfiguredLanguageTo(config, name, FallbackFor(config));
}

bool WriteConfiguredLoad(LoadProfile profile)
{
    const QString config = ConfigFileToWrite("the load profile");
    return WriteConfiguredLoadTo(config, profile, FallbackFor(config));
}
