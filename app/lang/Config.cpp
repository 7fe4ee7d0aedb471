#include "lang/Config.h"

#include "core/qvTypes.h"
#include "lang/IniFile.h"
#include "lang/qvlanguage.h"
#include "platform/Diag.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("QV2003");
const QString kKey = QStringLiteral("LANGUAGE");
const QString kDefault = QStringLiteral("English");

QString ShippedConfigFile() { return qvpaths::DataFile(QStringLiteral("qv2003.ini")); }

bool SameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

QString ReadConfiguredLanguageFrom(const QString& configPath, const QString& fallbackPath)
{
    QString file = configPath;
    if (!QFileInfo::exists(configPath) && !fallbackPath.isEmpty())
        file = fallbackPath;
    return CutTo255(TIniFile(file).ReadString(kSection, kKey, kDefault));
}

bool WriteConfiguredLanguageTo(const QString& configPath, const QString& name)
{
    if (configPath.isEmpty()) {
        Diag("cannot store the language: no home folder for the configuration file");
        return false;
    }
    if (!qvpaths::EnsureParentDir(configPath)) {
        Diag("cannot store the language: cannot create the folder of \"%s\"", qPrintable(configPath));
        return false;
    }
    TIniFile ini(configPath);
    if (ini.WriteString(kSection, kKey, name))
        return true;
    Diag("cannot store the language: %s", qPrintable(ini.WriteError()));
    return false;
}

QString ReadConfiguredLanguage()
{
    const QString config = qvpaths::ConfigFile();
    const QString shipped = ShippedConfigFile();
    return ReadConfiguredLanguageFrom(config, SameFile(config, shipped) ? QString() : shipped);
}

void LoadChosenLanguage(const QString& chosen)
{
    LoadLanguage(chosen.isEmpty() ? ReadConfiguredLanguage() : CutTo255(chosen));
}

bool WriteConfiguredLanguage(const QString& name)
{
    const QString config = qvpaths::ConfigFile();
    const QString shipped = ShippedConfigFile();
    const QFileInfo si(shipped);
    if (!config.isEmpty() && !SameFile(config, shipped) && (si.exists() || si.isSymLink()))
        Diag("\"%s\" cannot be replaced (it or its folder is read-only); the language is stored in \"%s\"",
             qPrintable(shipped), qPrintable(config));
    return WriteConfiguredLanguageTo(config, name);
}
