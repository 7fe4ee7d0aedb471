// Small file helpers of the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A fresh folder below the test's working folder (a real disk, not tmpfs).
inline QTemporaryDir MakeTestDir()
{
    return QTemporaryDir(QDir::currentPath() + QStringLiteral("/qvtest-XXXXXX"));
}

// The lines of a run folder's Log.txt (CRLF line ends), none when it is
// missing.
inline QStringList LogLines(const QString& folder)
{
    QFile f(folder + QStringLiteral("/Log.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
