// The latest run folder, kept across program starts in
// $XDG_STATE_HOME/quorvel/last-run, and the texts that tell what became
// of that run.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "core/Expected.h"
#include "records/ResultFile.h"

// $XDG_STATE_HOME/quorvel/last-run (default ~/.local/state/quorvel/last-run);
// empty when there is no home folder.
QString LastRunRecordPath();
// Records `folder` as the latest run folder.
Expected<void> RecordLastRun(const QString& folder);
// The recorded folder; nullopt when nothing is recorded.
std::optional<QString> ReadLastRun();
// Whether the next-start notice about the recorded run was shown.
bool LastRunNoticeShown();
// Notes in the record that the notice about `folder` was shown (nothing
// when another folder is recorded by now).
Expected<void> MarkLastRunNoticeShown(const QString& folder);

// Why a run ended, in words ("mains power came back", ...; a run still
// "running" on disk whose lock is free ended without a stop).
QString EndText(const RunResult& result);

// The files of a run folder that a run writes, those that exist.
QStringList RunFiles(const QString& folder);

// The summary of a run read back from its folder: why it ended (or, with
// `livePid`, that it is running in that process), its start (IsoTimeText),
// elapsed time, the estimate (as if the run began at 100 %) and, once
// known, the one from the energy used, the load profile and threads (when
// the file has them), start and end energy of each battery
// (WattHoursText), the energy figures (EnergySummary, when the file has
// them), the folder and its files, and the newest report ("  Report:   "
// and NewestReport's path, "(the newer of the two)" when both names
// exist).  Lines end with "\n".
// The energy lines: "  Energy:   " with the average watts, the energy used
// and the runtime at full charge, those that are known ("not yet known"
// when none is), then "  Health:   [Bat #N] " with each battery's health
// ("unknown" without its full and design capacity) and its cycles; the
// figures as FigureText gives them ("20.0 W average, 2.22 Wh used",
// "111.1 %").
QString EnergySummary(const EnergyFigures& energy);
// A stopped run's extrapolated runtimes, labelled as such: "7:40:00s. to
// empty from the start, 8:10:00s. at full charge (extrapolated from the
// energy used over the run)".
QString ExtrapolatedText(const RuntimeExtrapolation& extrapolated);
QString RunSummary(const QString& folder, const RunResult& result, std::optional<long long> livePid = std::nullopt);

// Why a run ended, in the words of the loaded language (EndText's in
// English while none is loaded): the words of a window.
QString EndNoticeText(const RunResult& result);

// The notice of a run's end in this program, in the loaded language: why
// it ended (with `detail` in brackets when there is one, e.g. the render
// window's message), the elapsed time and the folder that holds its
// results.
QString RunEndNoticeText(const RunResult& result, const QString& folder, const QString& detail = QString());

// The line of --last-result before the summary of a run that ended
// without a stop (English, as the summary); empty for a run that got its
// stop.
QString PowerLossNotice(const RunResult& result);
// The next start's window notice of that run, in the loaded language: the
// message and the folder of its results, each sentence ended by one
// period; empty for a run that got its stop.
QString PowerLossNoticeText(const RunResult& result, const QString& folder);

// The newer of the folder's "Report.html" and "_Report.html" (the report
// is saved under both names in turn), its absolute path; empty when
// neither exists.  Every place that names a run's report names this one.
QString NewestReport(const QString& folder);

// quorvel --last-result [--json]: prints the summary of the latest run (or
// its Result.json as it is) on stdout; a "running" result is told as a live
// run when its lock is held, else as one that ended without a stop.  Returns 0, or 1 with a line on
// stderr when no run is recorded or its result cannot be read.
int LastResultCommand(bool json);
