#include "platform/Help.h"

#include "platform/Paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

bool OpenHelpFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile()) {
        std::fprintf(stderr, "quorvel: help page %s not found\n", qPrintable(fi.absoluteFilePath()));
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()))) {
        std::fprintf(stderr, "quorvel: no viewer could open the help page %s\n", qPrintable(fi.absoluteFilePath()));
        return false;
    }
    return true;
}

bool OpenHelp()
{
    return OpenHelpFile(qvpaths::DataFile(QStringLiteral("qv2003.html")));
}
