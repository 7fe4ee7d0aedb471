// Small file helpers of the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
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
