#include "testrun/RunFolder.h"

#include <QFile>

#include <sys/stat.h>

namespace {

bool EntryExists(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool FolderHoldsRun(const QString& folder)
{
    return EntryExists(folder + QStringLiteral("/Log.txt")) || EntryExists(folder + QStringLiteral("/Result.json"));
}

QString ChooseRunFolder(const QString& dated)
{
    if (!FolderHoldsRun(dated))
        return dated;
    for (int n = 2;; ++n) {
        const QString candidate = dated + QStringLiteral(" (%1)").arg(n);
        if (!FolderHoldsRun(candidate))
            return candidate;
    }
}
