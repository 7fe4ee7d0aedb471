/*
 * Builds the operating system's display name from an os-release file and the kernel release, and
 * tests whether the power-supply class directory can be opened. DetectOSName reads the text, the
 * parser finds the key and passes its raw value to the unquoting step, and ComposeOSName joins the
 * parts. Missing pieces give empty strings, not errors.
 */
#include "platform/OsDetect.h"

#include "PowerSupplySysfs.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <sys/utsname.h>

// Opening the directory tests read permission as well as existence; an empty directory still
// counts as true.
bool IsNTClassAt(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

bool IsNTClass()
{
    return IsNTClassAt(qvsysfs::PowerSupplyRoot());
}

// Walks the value as a shell would, joining quoted and bare pieces: 'a b'"c"d becomes a bcd.
QString UnquoteOsReleaseValue(const QByteArray& raw)
{
    const QByteArray v = raw.trimmed();
    QByteArray out;
    out.reserve(v.size());
    qsizetype i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\'') {
            // Single quotes: everything literal up to the closing quote.
            qsizetype end = v.indexOf('\'', i + 1);
            // Without a closing quote the rest of the value is taken, and i then lands past the
            // end, which stops the loop.
            if (end < 0)
                end = v.size();
            out += v.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '"') {
            ++i;
            while (i < v.size() && v[i] != '"') {
                // Inside double quotes a backslash is dropped only before these four characters;
                // before another one it stays, so \n remains two characters.
                if (v[i] == '\\' && i + 1 < v.size() &&
                    (v[i + 1] == '"' || v[i + 1] == '\\' || v[i + 1] == '$' || v[i + 1] == '`')) {
                    out += v[i + 1];
                    i += 2;
                } else {
                    out += v[i++];
                }
            }
            ++i; // closing quote
        } else if (c == '\\' && i + 1 < v.size()) {
            out += v[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return QString::fromUtf8(out);
}

QString ParseOsReleasePrettyName(const QByteArray& content)
{
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" (-1) and those with an empty key (0).
        if (eq <= 0)
            continue;
        if (line.left(eq).trimmed() == "PRETTY_NAME")
            return UnquoteOsReleaseValue(line.mid(eq + 1));
    }
    return QString();
}

QString ComposeOSName(const QString& prettyName, const QString& kernelRelease)
{
    const QString name = prettyName.isEmpty() ? QStringLiteral("Linux") : prettyName;
    return name + QStringLiteral(" Ver. ") + kernelRelease;
}

QString DetectOSName()
{
    QString pretty;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            pretty = ParseOsReleasePrettyName(f.read(65536));
            // The first file that opens decides, even if it has no PRETTY_NAME; the second path is
            // tried only when the first cannot be opened.
            break;
        }
    }
    struct utsname u;
    QString release;
    // If uname fails, release stays empty and the name ends after " Ver. ".
    if (uname(&u) == 0)
        release = QString::fromUtf8(u.release);
    return ComposeOSName(pretty, release);
}
