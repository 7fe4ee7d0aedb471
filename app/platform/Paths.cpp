#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <vector>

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

QString HomeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home) && home != QStringLiteral("/"))
        return QDir::cleanPath(home);
    // No usable $HOME: the home folder of the password database.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        const QString dir = QFile::decodeName(found->pw_dir);
        if (QDir::isAbsolutePath(dir) && dir != QStringLiteral("/"))
            return QDir::cleanPath(dir);
    }
    return QString();
}

// An XDG base folder: the variable when it holds an absolute path, else
// the fallback under the home folder; empty when there is neither.
static QString XdgDir(const char* var, const char* fallbackUnderHome)
{
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QString::fromLocal8Bit(v);
    const QString home = HomeDir();
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

QString StateDir()
{
    const QString base = XdgDir("XDG_STATE_HOME", ".local/state");
    return base.isEmpty() ? QString() : base + QStringLiteral("/quorvel");
}

QString ConfigFile()
{
    // The data folder's file when that folder is the current directory's
    // Data/ and the file can be replaced there: the new file is made beside
    // it, so the folder must be writable, and a file made read-only is left
    // as it is.  The installed data folder (or the build tree's copy) never
    // holds a user's choice, even for root.
    const QString dir = DataDir();
    const QFileInfo di(dir);
    if (dir != QStringLiteral("Data")) {
        const QString base = XdgDir("XDG_CONFIG_HOME", ".config");
        return base.isEmpty() ? QString() : base + QStringLiteral("/quorvel/qv2003.ini");
    }
    const QByteArray folder = QFile::encodeName(di.absoluteFilePath());
    const QByteArray file = folder + "/qv2003.ini";
    if (di.isDir() && access(folder.constData(), W_OK | X_OK) == 0 &&
        (access(file.constData(), F_OK) != 0 || access(file.constData(), W_OK) == 0))
        return dir + QStringLiteral("/qv2003.ini");
    const QString base = XdgDir("XDG_CONFIG_HOME", ".config");
    return base.isEmpty() ? QString() : base + QStringLiteral("/quorvel/qv2003.ini");
}

QString LoadFilePath()
{
    if (!g_loadFileOverride.isEmpty())
        return g_loadFileOverride;
    const QString base = XdgDir("XDG_CACHE_HOME", ".cache");
    return base.isEmpty() ? QString() : base + QStringLiteral("/quorvel/delete.me");
}

QString WebCacheDir()
{
    const QString base = XdgDir("XDG_CACHE_HOME", ".cache");
    return base.isEmpty() ? QString() : base + QStringLiteral("/quorvel/web");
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
