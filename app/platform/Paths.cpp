#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace qvpaths {

static QString g_loadFileOverride;

static QString ExecutableDir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

QString DataDir()
{
    if (QFileInfo(QStringLiteral("Data")).isDir())
        return QStringLiteral("Data");
    const QString installed = QDir::cleanPath(ExecutableDir() + QStringLiteral("/../share/quorvel/Data"));
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral("Data");
}

QString DataFile(const QString& name)
{
    return DataDir() + QLatin1Char('/') + name;
}

static QString XdgDir(const char* var, const char* fallbackUnderHome)
{
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QString::fromLocal8Bit(v);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

QString ConfigFile()
{
    const QString dir = DataDir();
    const QFileInfo di(dir);
    if (di.isDir() && access(QFile::encodeName(di.absoluteFilePath()).constData(), W_OK) == 0)
        return dir + QStringLiteral("/qv2003.ini");
    return XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/quorvel/qv2003.ini");
}

QString LoadFilePath()
{
    if (!g_loadFileOverride.isEmpty())
        return g_loadFileOverride;
    return XdgDir("XDG_CACHE_HOME", ".cache") + QStringLiteral("/quorvel/delete.me");
}

void SetLoadFilePath(const QString& path)
{
    g_loadFileOverride = path;
}

bool EnsureParentDir(const QString& filePath)
{
    const QString parent = QFileInfo(filePath).absolutePath();
    if (QFileInfo(parent).isDir())
        return true;
    return QDir().mkpath(parent) &&
           QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace qvpaths
