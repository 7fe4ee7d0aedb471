/*
 * Hands a help page to the desktop's viewer once it is known to be a file, and reports either
 * failure on stderr.
 */
#include "platform/Help.h"

#include "platform/Diag.h"
#include "platform/Paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool OpenHelpFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile()) {
        Diag("help page %s not found", qPrintable(fi.absoluteFilePath()));
        return false;
    }
    // The absolute path keeps the URL independent of the working directory.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()))) {
        Diag("no viewer could open the help page %s", qPrintable(fi.absoluteFilePath()));
        return false;
    }
    return true;
}

bool OpenHelp()
{
    return OpenHelpFile(qvpaths::DataFile(QStringLiteral("qv2003.html")));
}
