#include "lang/Config.h"

#include "core/qvTypes.h"
#include "lang/IniFile.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("QV2003");
const QString kKey = QStringLiteral("LANGUAGE");
const QString kDefault = QStringLiteral("English");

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
    if (!qvpaths::EnsureParentDir(configPath))
        return false;
    TIniFile ini(configPath);
    return ini.WriteString(kSection, kKey, name);
}

QString ReadConfiguredLanguage()
{
    const QString config = qvpaths::ConfigFile();
    const QString shipped = qvpaths::DataFile(QStringLiteral("qv2003.ini"));
    const bool perUser = QFileInfo(config).absoluteFilePath() != QFileInfo(shipped).absoluteFilePath();
    return ReadConfiguredLanguageFrom(config, perUser ? shipped : QString());
}

bool WriteConfiguredLanguage(const QString& name)
{
    return WriteConfiguredLanguageTo(qvpaths::ConfigFile(), name);
}
