/*
 * Keeps a small record in the state folder that names the last run's folder, and turns a run's
 * result into text for the terminal and for notices. RecordLastRun writes the record, RecordLines
 * reads it back for ReadLastRun and LastRunNoticeShown, and MarkLastRunNoticeShown rewrites it
 * with a second line. LastResultCommand follows the record to the result file, checks whether a
 * live process still holds the run, and prints RunSummary or the file's own bytes. The notice
 * texts for windows take their words from the language file by key, while the terminal summary
 * uses fixed English.
 */
#include "records/LastRun.h"
#include "core/RunFiles.h"

#include "core/FigureText.h"
#include "core/QVError.h"
#include "core/TimeText.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "platform/Paths.h"
#include "report/DurableFile.h"
#include "report/Report.h"
#include "records/EnergyReport.h"
#include "records/PerformanceChart.h"
#include "records/SamplesFile.h"
#include "records/RunLock.h"

#include "QVbattery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

QString LastRunRecordPath()
{
    const QString state = qvpaths::StateDir();
    return state.isEmpty() ? QString() : state + QStringLiteral("/last-run");
}

// Replaces the whole record, which also drops the "notice-shown" line of the run before, so a
// notice about the new run is due again.
Expected<void> RecordLastRun(const QString& folder)
{
    const QString path = LastRunRecordPath();
    if (path.isEmpty())
        return Fail(QStringLiteral("no home folder to record the last run in"));
    try {
        qvdurable::MakeFolder(QFileInfo(path).path());
        // The path is stored absolute, so a later start from another working directory finds the
        // same folder. encodeName here and decodeName in ReadLastRun have to stay a pair.
        qvdurable::WriteFile(path, QFile::encodeName(QFileInfo(folder).absoluteFilePath()) + '\n');
    } catch (const QVError& e) {
        return Fail(QString::fromLocal8Bit(e.what()), e.Code());
    }
    return {};
}

namespace {

// The record's lines: the folder, then "notice-shown" once the next-start
// notice about it was shown.
constexpr char kNoticeShown[] = "notice-shown";

QList<QByteArray> RecordLines()
{
    const QString path = LastRunRecordPath();
    if (path.isEmpty())
        return {};
    QList<QByteArray> lines = ReadSmallRegularFile(path, 64 * 1024).split('\n');
    // A record with CRLF line ends would otherwise give a folder name ending in '\r' and a second
    // line that never equals kNoticeShown.
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

} // namespace

std::optional<QString> ReadLastRun()
{
    const QList<QByteArray> lines = RecordLines();
    // Splitting empty data still gives one empty line, so an empty record shows up as an empty
    // first line and not as an empty list.
    if (lines.isEmpty() || lines[0].isEmpty())
        return std::nullopt;
    return QFile::decodeName(lines[0]);
}

bool LastRunNoticeShown()
{
    const QList<QByteArray> lines = RecordLines();
    return lines.size() > 1 && lines[1] == kNoticeShown;
}

Expected<void> MarkLastRunNoticeShown(const QString& folder)
{
    const std::optional<QString> recorded = ReadLastRun();
    // A newer run may have replaced the record since the notice was prepared; writing then would
    // put the old folder back. That case counts as success with nothing written. The comparison is
    // of plain text, so `folder` has to be spelled as ReadLastRun returns it.
    if (!recorded || *recorded != folder)
        return {};
    try {
        qvdurable::WriteFile(LastRunRecordPath(), QFile::encodeName(folder) + '\n' + kNoticeShown + '\n');
    } catch (const QVError& e) {
        return Fail(QString::fromLocal8Bit(e.what()), e.Code());
    }
    return {};
}

QString ExtrapolatedText(const RuntimeExtrapolation& x)
{
    const auto time = [](const std::optional<uint64_t>& ms) {
        // Extrapolated times reach a year, 31536000000 ms, but the cast keeps only 32 bits.
        // Without the clamp 60 days, 5184000000 ms, would wrap to 889032704 ms and read as about
        // 10 days; with it the text stops at about 49.7 days.
        return ms ? TimeText(uint32_t(std::min<uint64_t>(*ms, UINT32_MAX))) : QStringLiteral("unknown");
    };
    return time(x.FromStartMs) + QStringLiteral(" to empty from the start, ") + time(x.AtFullMs) +
           QStringLiteral(" at full charge (extrapolated from the energy used over the run)");
}

QString EndText(const RunResult& r)
{
    // Running still set means that no stop was recorded. RunSummary comes here only when it was
    // given no live process, so a run in progress is not described as killed.
    if (r.Running)
        return QStringLiteral("without a stop: the machine lost power or the program was killed");
    // Without a load record the profile is nullopt, which compares unequal to each LoadProfile
    // below, so no separate test is needed.
    const std::optional<LoadProfile> profile = r.Load ? std::optional(r.Load->Settings.Profile) : std::nullopt;
    if (const QString text = StopEndText(r.Reason, profile); !text.isEmpty()) {
        // The pipeline's own message says what stopped the video.
        if ((profile == LoadProfile::Video || profile == LoadProfile::Web) && r.Reason == QLatin1String("render-failed") &&
            !r.Failure.isEmpty())
            return text + QStringLiteral(" (") + PrintableText(r.Failure) + QLatin1Char(')');
        return text;
    }
    // A reason that StopEndText has no words for is shown as it was stored, made printable first.
    return QStringLiteral("stopped (") + PrintableText(r.Reason) + QLatin1Char(')');
}

QStringList RunFiles(const QString& folder)
{
    QStringList out;
    using namespace runfiles;
    // The order here is the order of the summary's "Files" line. A folder that bears one of these
    // names is not listed.
    for (const QString& n : {Name(kLog), Name(kReport), Alternate(kReport), Name(kGraph), Alternate(kGraph),
                             Name(kResult), Name(kSamples)}) {
        if (QFileInfo(folder + QLatin1Char('/') + n).isFile())
            out << n;
    }
    return out;
}

// The "Energy" line joins just the figures that are known and says "not yet known" when it has
// none of the three. Each battery then gets its own "Health" line, also when its health is
// unknown. Slots count from 0, so slot 0 is shown as "Bat #1".
QString EnergySummary(const EnergyFigures& e)
{
    QStringList energy;
    if (e.AverageMW)
        energy << WattsText(*e.AverageMW) + QStringLiteral(" average");
    if (e.UsedMWh)
        energy << WattHoursText(*e.UsedMWh) + QStringLiteral(" used");
    if (e.RuntimeAtFullMs)
        energy << QStringLiteral("runtime at full charge ") + TimeText(*e.RuntimeAtFullMs);
    QString s = QStringLiteral("  Energy:   ") +
                (energy.isEmpty() ? QStringLiteral("not yet known") : energy.join(QStringLiteral(", "))) +
                QStringLiteral("\n");
    for (const BatteryEnergyFigures& b : e.Batteries) {
        QStringList health;
        health << (b.HealthPercent ? HealthText(*b.HealthPercent) : QStringLiteral("unknown"));
        if (b.Cycles)
            health << QStringLiteral("%1 cycles").arg(*b.Cycles);
        s += QStringLiteral("  Health:   [Bat #%1] ").arg(b.Slot + 1) + health.join(QStringLiteral(", ")) +
             QStringLiteral("\n");
    }
    return s;
}

// Builds the summary line by line, leaving out most rows whose data the result lacks. `livePid`
// alone decides whether the run reads as in progress or as ended; `r.Running` is not asked for
// that, so the caller has to look for the live process first.
QString RunSummary(const QString& folder, const RunResult& r, std::optional<long long> livePid)
{
    QString s;
    if (livePid)
        s += QStringLiteral("Test run in progress: running for ") + TimeText(r.ElapsedMs) +
             QStringLiteral(" in process %1\n").arg(*livePid);
    else
        s += QStringLiteral("Test run ended: ") + EndText(r) + QStringLiteral("\n");
    if (r.Started.isValid())
        s += QStringLiteral("  Started:  ") + IsoTimeText(r.Started) + QStringLiteral("\n");
    s += QStringLiteral("  Elapsed:  ") + TimeText(r.ElapsedMs) + QStringLiteral("\n");
    s += QStringLiteral("  Estimate: ") + (r.EstimateMs ? TimeText(*r.EstimateMs) : QStringLiteral("unknown")) +
         QStringLiteral(" (") + PercentEstimateName() + QLatin1Char(')');
    // The second estimate joins the same line, which is why the line break is added only after
    // this test.
    if (r.Energy && r.Energy->EstimateEnergyMs)
        s += QStringLiteral("; ") + EnergyEstimateName() + QStringLiteral(": ") +
             TimeText(*r.Energy->EstimateEnergyMs);
    s += QStringLiteral("\n");
    if (r.Rules && (r.Rules->StopAtPercent || r.Rules->StopAfterMs))
        s += QStringLiteral("  Rule:     ") + QString::fromStdString(StopRuleText(*r.Rules)) + QStringLiteral("\n");
    if (r.Extrapolated)
        s += QStringLiteral("  Extrapolated: ") + ExtrapolatedText(*r.Extrapolated) + QStringLiteral("\n");
    // The video and web settings go in as pointers into `r`, null where the run has none.
    if (r.Load)
        s += QStringLiteral("  Load:     ") +
             QString::fromStdString(LoadRecordText(r.Load->Settings.Profile, r.Load->Threads,
                                                   r.Load->Video ? &*r.Load->Video : nullptr,
                                                   r.Load->Web ? &*r.Load->Web : nullptr)) +
             QStringLiteral("\n");
    if (r.VideoWork)
        s += QStringLiteral("  Video:    ") +
             VideoWorkText(r.VideoWork->FramesShown, r.VideoWork->FramesDropped, r.VideoWork->Loops) +
             QStringLiteral("\n");
    // Whether the machine held its pace: the samples' work rate, last 10
    // minutes over the first 5.
    if (r.Load && !folder.isEmpty()) {
        // Samples that cannot be read, or a table without rows, only cost the "Performance" row;
        // the rest of the summary still appears.
        if (const Expected<SamplesTable> samples = ReadSamplesFile(folder + QLatin1Char('/') + SamplesFileName());
            samples && !samples->Samples.empty()) {
            const WorkMeasure work = WorkMeasureOf(samples->Samples, r.Load->Settings.Profile);
            if (!work.Rows.empty()) {
                const QString held = PerformanceHeldText(work.Rows);
                // "held " goes before a figure, not before a text in words. front() needs at least
                // one character, so PerformanceHeldText must not return an empty text.
                s += QStringLiteral("  Performance: ") + (held.front().isDigit() ? QStringLiteral("held ") : QString()) +
                     held + QStringLiteral(" (") + work.Name + QStringLiteral(", ") + work.Unit + QStringLiteral(")\n");
            }
        }
    }
    if (r.WebWork)
        s += QStringLiteral("  Web:      ") +
             WebWorkText(r.WebWork->PagesLoaded, r.WebWork->PagesFailed, r.WebWork->Crashes, r.WebWork->ScrollSteps,
                         r.WebWork->LoadMedianMs, r.WebWork->LoadP90Ms) +
             QStringLiteral("\n");
    if (r.Batteries.empty())
        s += QStringLiteral("  No battery present\n");
    for (const BatteryResult& b : r.Batteries) {
        // The largest uint32_t marks an energy that is not known; taken as a number it would read
        // as more than 4 million Wh.
        const auto mwh = [](uint32_t v) {
            return v == 4294967295u ? QStringLiteral("unknown") : WattHoursText(v);
        };
        s += QStringLiteral("  [Bat #%1] start %2, end %3").arg(b.Slot + 1).arg(mwh(b.StartMWh), mwh(b.LastMWh));
        // The last % has no digit after it, so arg leaves it alone: 80 gives " (80%)".
        if (b.Percent != QV_UNKNOWN_PERCENT)
            s += QStringLiteral(" (%1%)").arg(b.Percent);
        // A version-1 file's graph samples; a later one's are in Samples.csv.
        if (!b.Samples.empty())
            s += QStringLiteral(", %1 graph samples").arg(b.Samples.size());
        s += QStringLiteral("\n");
    }
    if (r.Energy)
        s += EnergySummary(*r.Energy);
    s += QStringLiteral("  Folder:   ") + PrintableText(folder) + QStringLiteral("\n");
    const QStringList files = RunFiles(folder);
    s += QStringLiteral("  Files:    ") + files.join(QStringLiteral(", ")) + QStringLiteral("\n");
    // The report is saved under two names in turn: the newer one is named.
    if (const QString report = NewestReport(folder); !report.isEmpty()) {
        // The remark about the newer report makes sense only when both names exist, so it is tied
        // to the file list and not to NewestReport's answer.
        const bool both = files.contains(runfiles::Name(runfiles::kReport)) &&
                          files.contains(runfiles::Alternate(runfiles::kReport));
        s += QStringLiteral("  Report:   ") + PrintableText(report) +
             (both ? QStringLiteral(" (the newer of the two)") : QString()) + QStringLiteral("\n");
    }
    return s;
}

namespace {

// The language file's key of each stop reason's words in a window, whose
// English defaults are kStopReasons' end texts.
struct ReasonKey {
    const char* Reason;
    const char* Key;
};
// A stop reason without a row here falls through to "EndStopped" in EndNoticeText, which shows the
// stored reason word itself.
constexpr ReasonKey kReasonKeys[] = {
    {"mains", "EndMains"},
    {"render-window-closed", "EndRenderWindowClosed"},
    {"shift-f3", "EndHotKey"},
    {"exit", "EndExit"},
    {"empty", "EndEmpty"},
    {"render-failed", "EndRenderFailed"},
    {"stop-at", "EndStopAt"},
    {"stop-after", "EndStopAfter"},
};

// A sentence ends with one period, also after a time text's "s.".
QString Sentence(const QString& text)
{
    // "3:45:10s." keeps its one period, while a folder path gets one added.
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

QString EndNoticeText(const RunResult& r)
{
    if (r.Running)
        return LTOrDefault("EndWithoutStop");
    // The video and web cases have to come before the table, whose general "render-failed" row
    // would otherwise match first.
    if (r.Reason == QLatin1String("render-failed") && r.Load && r.Load->Settings.Profile == LoadProfile::Video)
        return LTOrDefault("EndVideoFailed");
    if (r.Reason == QLatin1String("render-failed") && r.Load && r.Load->Settings.Profile == LoadProfile::Web)
        return LTOrDefault("EndWebFailed");
    for (const ReasonKey& k : kReasonKeys)
        if (r.Reason == QLatin1String(k.Reason))
            return LTOrDefault(k.Key);
    return LTOrDefault("EndStopped").arg(PrintableText(r.Reason));
}

QString RunEndNoticeText(const RunResult& r, const QString& folder, const QString& detail)
{
    const QString why = detail.isEmpty() ? QString() : QStringLiteral(" (") + PrintableText(detail) + QLatin1Char(')');
    // Each template is filled by a single arg call before the lines are joined, so a "%1" inside
    // the detail or the folder name is not taken for a place to fill.
    return LTOrDefault("NoticeRunEnded").arg(EndNoticeText(r) + why) + QLatin1Char('\n') +
           LTOrDefault("NoticeElapsed").arg(TimeText(r.ElapsedMs)) + QLatin1Char('\n') +
           LTOrDefault("NoticeResultsIn").arg(QDir::toNativeSeparators(folder));
}

// Empty for a run with a recorded stop. Running alone cannot tell a dead run from one still going,
// so the caller has to rule out a live process first, as LastResultCommand does through
// RunStateOf.
QString PowerLossNotice(const RunResult& r)
{
    if (!r.Running)
        return QString();
    return QStringLiteral("The last test run ended without a stop after ") + TimeText(r.ElapsedMs) +
           QStringLiteral(" (the machine lost power or the program was killed)");
}

// The window's counterpart of PowerLossNotice, in the language file's words and with the results
// folder as a second paragraph; empty under the same condition.
QString PowerLossNoticeText(const RunResult& result, const QString& folder)
{
    if (!result.Running)
        return QString();
    return Sentence(LTOrDefault("NoticePowerLoss").arg(TimeText(result.ElapsedMs))) + QStringLiteral("\n\n") +
           Sentence(LTOrDefault("NoticeResultsIn").arg(folder));
}

QString NewestReport(const QString& folder)
{
    QString best;
    QDateTime bestTime;
    for (const QString& name : {runfiles::Name(runfiles::kReport), runfiles::Alternate(runfiles::kReport)}) {
        const QFileInfo fi(folder + QLatin1Char('/') + name);
        if (!fi.isFile())
            continue;
        // The first report found is taken whatever its time. The second replaces it only when
        // strictly newer, so with equal times the one named by Name(kReport) wins. With neither
        // present the result is empty, which RunSummary takes as no report to name.
        if (best.isEmpty() || fi.lastModified() > bestTime) {
            best = fi.absoluteFilePath();
            bestTime = fi.lastModified();
        }
    }
    return best;
}

// Returns 0 once the result was printed and 1 when no run is recorded or its result cannot be
// read.
int LastResultCommand(bool json)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder) {
        Diag("no test run is recorded (%s)", qPrintable(PrintableText(LastRunRecordPath())));
        return 1;
    }
    QByteArray data;
    const Expected<RunResult> r = ReadResultFile(*folder, &data);
    if (!r) {
        Diag("the last run's result cannot be read: %s: %s", qPrintable(PrintableText(ResultFilePath(*folder))),
             qPrintable(PrintableText(r.error().Text)));
        return 1;
    }
    // The bytes go out as they were read, but only after the file parsed, so a result that cannot
    // be read gives a message and no JSON. This path does not look for a live process, so
    // "running" in the output is what the file says.
    if (json) {
        std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    // The lock is looked up only for a result still marked as running. A holder found there
    // supplies the process id for the summary; with none, RunStateOf can tell that the run died,
    // and the power-loss line goes on top.
    const std::optional<RunLockHolder> live = r->Running ? LiveRunIn(*folder) : std::nullopt;
    const RunState state = RunStateOf(*r, live.has_value());
    QString text = RunSummary(*folder, *r, live ? std::optional<long long>(live->Pid) : std::nullopt);
    if (state == RunState::Died)
        text = PowerLossNotice(*r) + QStringLiteral("\n") + text;
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
}
