// The run log: "Log.txt" in the run folder.
//
// Lines end with CR LF and are UTF-8.  The file is never held open: each
// operation opens it, writes one line, syncs it to disk and closes it, so
// the file on disk is complete after every line and the object stays
// usable after any failure (the next operation simply tries again).
//
// Every operation that touches the file throws QVError (core/QVError.h)
// carrying the system's message; the line being written is lost.  Callers
// are timer and event handlers on the main thread and catch it there:
//     try { RunLog->WriteError(QStringLiteral("[Graph] Can'not save graph")); }
//     catch (const QVError& e) { Diag("%s", e.what()); }
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <memory>

#include "core/LoadProfile.h"
#include "core/QVError.h"
#include "report/DurableFile.h"

// Line texts (without the CR LF).
// "Log started: <short date> <long time>", and " <note>" when a note is
// given.
QString LogStartLine(const QDateTime& when, const QLocale& locale, const QString& note = QString());
// The start line's note of a run's load: "(load max, 15 threads)".
// The video profile's: "(load video: CLIP (...), decoder NAME (software), ...)".
QString LogLoadNote(LoadProfile profile, unsigned threads, const VideoRecord* video = nullptr,
                    const WebRecord* web = nullptr);
// 79 "=".
QString LogSeparatorLine();
// "<long time>  Error:<text>"
QString LogErrorLine(const QDateTime& when, const QLocale& locale, const QString& text);
// "Log ended: <short date> <long time>"
QString LogEndLine(const QDateTime& when, const QLocale& locale);

class TLog {
public:
    using Clock = QDateTime (*)();

    // Keeps the folder; touches no file (call Create).  Dates and times use
    // the user's locale; `now` gives the current time (tests fix it).
    explicit TLog(const QString& folder, Clock now = &QDateTime::currentDateTime);
    // The log of a held folder (a run's): every operation makes and appends
    // "Log.txt" by name in that folder (openat), whatever is later put at
    // its path.  Folder is the held folder's path.
    explicit TLog(std::shared_ptr<const qvdurable::FolderHandle> held,
                  Clock now = &QDateTime::currentDateTime);
    virtual ~TLog() = default;

    // Deletes any "Log.txt" of the folder, creates it anew with the start
    // line (ended by `note` when one is given), then writes the separator.
    // A folder that does not exist fails at the creation of the file and no
    // start line is written.
    void Create(const QString& note = QString());
    // Appends "<long time>  Error:<text>".
    void WriteError(const QString& text);
    // Appends the 79-character separator.
    void WriteSeparator();
    // Closing step of a run that stopped normally (mains back, render
    // window closed): the separator, then "Log ended: <date> <time>".
    // A log without it tells that the run ended with the machine.
    void WriteEnd();

    QString FileName() const; // Folder + "/Log.txt"

    QString Folder;

private:
    void Append(const QString& line);
    void AppendBytes(const QByteArray& data);
    Clock now_;
    std::shared_ptr<const qvdurable::FolderHandle> held_;
};
