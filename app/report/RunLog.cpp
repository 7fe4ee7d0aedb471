/*
 * Builds the run log's lines and writes them as UTF-8 text ending with CR LF. The free functions
 * turn a time, a locale and a text into one line; TLog supplies its clock and the system locale
 * and sends the bytes to disk. Where a folder handle is held, the file is reached by name inside
 * that folder, otherwise by the path made from Folder. Create replaces an old log and has to come
 * first; the other writing methods append.
 */
#include "report/RunLog.h"
#include "core/RunFiles.h"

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

const QString kLogName = runfiles::Name(runfiles::kLog);
} // namespace

QString LogStartLine(const QDateTime& when, const QLocale& locale, const QString& note)
{
    const QString line = QStringLiteral("Log started: ") + DateTimeText(when, locale);
    return note.isEmpty() ? line : line + QLatin1Char(' ') + note;
}

QString LogLoadNote(LoadProfile profile, unsigned threads, const VideoRecord* video, const WebRecord* web)
{
    return QStringLiteral("(load ") + QString::fromStdString(LoadRecordText(profile, threads, video, web)) +
           QLatin1Char(')');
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

// Members are initialised in the order the class declares them, Folder, now_, held_, so Path() is
// read before the move empties `held`. The handle must not be null.
TLog::TLog(std::shared_ptr<const qvdurable::FolderHandle> held, Clock now)
    : Folder(held->Path()), now_(now), held_(std::move(held))
{
}

// With a held folder the writes don't use this path, so changing Folder then moves only the name
// given here, not the file written.
QString TLog::FileName() const { return Folder + QLatin1Char('/') + kLogName; }

void TLog::Create(const QString& note)
{
    const QByteArray start = LineBytes(LogStartLine(now_(), QLocale::system(), note));
    if (held_) {
        qvdurable::RemoveFileAt(*held_, kLogName);
        qvdurable::WriteFileAt(*held_, kLogName, start, durable::Target::RunFile);
    } else {
        const QString path = FileName();
        qvdurable::RemoveFile(path);
        qvdurable::WriteFile(path, start, durable::Target::RunFile);
    }
    // A second write of its own: if it fails, the start line is already in the file.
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
    AppendBytes(LineBytes(LogSeparatorLine()) + LineBytes(LogEndLine(now_(), QLocale::system())));
}

void TLog::Append(const QString& line) { AppendBytes(LineBytes(line)); }

// Both routes to the file meet here; the bytes must already carry their line ends.
void TLog::AppendBytes(const QByteArray& data)
{
    if (held_)
        qvdurable::AppendFileAt(*held_, kLogName, data);
    else
        qvdurable::AppendFile(FileName(), data);
}
