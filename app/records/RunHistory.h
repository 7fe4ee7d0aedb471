// The history of runs: $XDG_STATE_HOME/quorvel/runs, one run folder's
// absolute path a line, oldest first, appended at each run's start.
//
// An append is one write with O_APPEND, synced (fdatasync) before it
// returns, under an exclusive flock of the file, so two programs appending
// at once lose no line.  The file never holds more than kRunHistoryCap
// lines: an append that would pass the cap rewrites the file with the
// newest lines (a temporary file in the same folder, synced, renamed over
// it; the folder synced).  A link or anything but a regular file at the
// path is refused, never followed or replaced.  The folder and file are
// made 0700 and 0600.
#pragma once

#include <QString>
#include <QStringList>

#include "core/Expected.h"

// The most lines the history holds.
constexpr int kRunHistoryCap = 10000;

// $XDG_STATE_HOME/quorvel/runs; empty when there is no home folder.
QString RunHistoryPath();

// Appends `folder` (made absolute and clean) to the history at
// `historyPath`.  A failure: no path, a path that holds a newline, a link
// or no regular file there, or a failed write.
Expected<void> AppendRunHistory(const QString& historyPath, const QString& folder);
// The same at RunHistoryPath(), for a run's start: a failure is told in
// one stderr line and the run goes on.
void RecordRunInHistory(const QString& folder);

// The run folders of the history at `historyPath`, newest first: each
// folder once (its newest line), only lines that are absolute paths of
// printable characters (a line with a NUL or another control character is
// skipped) and end with a newline (a torn last line is skipped), only
// folders that still exist (real folders, not links), hold a Result.json
// regular file (not a link) and are not under /proc, /sys or /dev.  Reads at most the file's last
// kRunHistoryCap lines; a missing, unreadable or foreign file is no runs.
QStringList ReadRunHistory(const QString& historyPath);
// The same at RunHistoryPath().
QStringList RunHistory();

// The run folder a user names on the command line: "@N" is the N-th newest
// of `history` (ReadRunHistory's order; "@1" the latest), a folder is
// itself, a file named "Result.json" is its folder; each made absolute and
// clean (a folder named "@1" is "./@1").  A failure (one line naming the
// reference) for "@0", "@x", "@", an "@N" beyond the history, a missing
// path or another file.
Expected<QString> ResolveRunReference(const QString& reference, const QStringList& history);
// The same over RunHistory().
Expected<QString> ResolveRunReference(const QString& reference);
