/*
 * Builds the run log's lines and writes them to "Log.txt" under Folder, as UTF-8 text ending with
 * CR LF. The free functions make one line each from a time, a locale and a text; TLog adds its
 * clock and the system locale and passes the result to the durable file functions by path. Create
 * starts the file afresh and comes before the methods that append.
 */
#include "report/c_logs.h"

#include "core/TimeText.h"
#include "core/qvVars.h"
#include "report/DurableFile.h"

namespace {
// The long time of the locale, without a time zone.
QString LongTimeText(const QDateTime& when, const QLocale& locale)
{
    return locale.toString(when.time(), LongTimeFormat(locale));
}

QString DateTimeText(const QDateTime& when, const QLocale& locale)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + LongTimeText(when, locale);
}

QByteArray LineBytes(const QString& line) { return (line + QStringLiteral("\r\n")).toUtf8(); }
} // namespace

QString LogStartLine(const QDateTime& when, const QLocale& locale)
{
    return QStringLiteral("Log started: ") + DateTimeText(when, locale);
}

QString LogSeparatorLine() { return QString(79, QLatin1Char('=')); }

QString LogErrorLine(const QDateTime& when, const QLocale& locale, const QString& text)
{
    return LongTimeText(when, locale) + QStringLiteral("  Error:") + text;
}

QString LogEndLine(const QDateTime& when, const QLocale& locale)
{
    return QStringLiteral("Log ended: ") + DateTimeText(when, locale);
}

TLog::TLog(const QString& folder, Clock now) : Folder(folder), now_(now) {}

// Made from Folder at each call, so a changed Folder sends the next line to another place.
QString TLog::FileName() const { return Folder + QStringLiteral("/Log.txt"); }

void TLog::Create()
{
    // One path serves removal and creation, so both touch the same name; the old log goes first,
    // then the start line makes the new file and the separator is appended to it.
    const QString path = FileName();
    qvdurable::RemoveFile(path);
    qvdurable::WriteFile(path, LineBytes(LogStartLine(now_(), QLocale::system())), durable::Target::RunFile);
    WriteSeparator();
}

void TLog::WriteError(const QString& text)
{
    Append(LogErrorLine(now_(), QLocale::system(), text));
}

void TLog::WriteSeparator() { Append(LogSeparatorLine()); }

void TLog::WriteEnd()
{
    // Both lines in one write, so the end line never stands without its
    // separator.
    qvdurable::AppendFile(FileName(), LineBytes(LogSeparatorLine()) +
                                          LineBytes(LogEndLine(now_(), QLocale::system())));
}

void TLog::Append(const QString& line) { qvdurable::AppendFile(FileName(), LineBytes(line)); }
