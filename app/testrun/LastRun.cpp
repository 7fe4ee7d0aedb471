/*
 * Keeps a record of the newest test run's folder in the user's state directory and turns a run's
 * stored result into text. RecordLastRun writes the path, ReadLastRun gets it back, and
 * LastResultCommand follows it to the result file and prints either the raw JSON or RunSummary's
 * text. A result whose Running flag is still set counts as a run cut off by power loss; the end
 * text and the notices rest on that flag.
 */
#include "testrun/LastRun.h"

#include "core/TimeText.h"
#include "platform/Paths.h"
#include "report/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>



// Empty when there is neither a usable XDG_STATE_HOME nor a home folder; RecordLastRun throws on
// that, ReadLastRun answers as if no run were recorded.
QString LastRunRecordPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value such as "state" is treated like an unset one, since the record's place
    // would otherwise change with the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = qvpaths::HomeDir();
        if (home.isEmpty())
            return QString();
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/quorvel/last-run");
}

void RecordLastRun(const QString& folder)
{
    const QString path = LastRunRecordPath();
    if (path.isEmpty())
        throw QVError("no home folder to record the last run in", 0);
    qvdurable::MakeFolder(QFileInfo(path).path());
    // Stored as an absolute path, so a later process started in another directory finds the same
    // folder. ReadLastRun undoes both the file-name encoding and the line end.
    qvdurable::WriteFile(path, QFile::encodeName(QFileInfo(folder).absoluteFilePath()) + '\n');
}

std::optional<QString> ReadLastRun()
{
    const QString path = LastRunRecordPath();
    if (path.isEmpty())
        return std::nullopt;
    QByteArray data = ReadSmallRegularFile(path, 64 * 1024);
    while (!data.isEmpty() && (data.endsWith('\n') || data.endsWith('\r')))
        data.chop(1);
    // A record of nothing but line ends counts as no record.
    if (data.isEmpty())
        return std::nullopt;
    return QFile::decodeName(data);
}

QString EndText(const RunResult& r)
{
    // Running is tested before Reason, so an unfinished result reads as a power loss whatever
    // reason it carries.
    if (r.Running)
        return QStringLiteral("the machine lost power (the run never got its stop)");
    if (r.Reason == QLatin1String("mains"))
        return QStringLiteral("mains power came back");
    if (r.Reason == QLatin1String("render-window-closed"))
        return QStringLiteral("the render window was closed");
    if (r.Reason == QLatin1String("exit"))
        return QStringLiteral("the program was left during the run");
    // A reason without its own wording is shown as stored: "abc" gives "stopped (abc)".
    return QStringLiteral("stopped (") + r.Reason + QLatin1Char(')');
}

QStringList RunFiles(const QString& folder)
{
    QStringList out;
    // The order here is the order in the summary's list of files.
    for (const char* name : {"Log.txt", "Report.html", "_Report.html", "Discharge.bmp", "_Discharge.bmp", "Result.json"}) {
        const QString n = QString::fromLatin1(name);
        if (QFileInfo(folder + QLatin1Char('/') + n).isFile())
            out << n;
    }
    return out;
}

QString RunSummary(const QString& folder, const RunResult& r)
{
    QString s;
    s += QStringLiteral("Test run ended: ") + EndText(r) + QStringLiteral("\n");
    if (r.Started.isValid())
        s += QStringLiteral("  Started:  ") + r.Started.toString(Qt::ISODate) + QStringLiteral("\n");
    s += QStringLiteral("  Elapsed:  ") + TimeText(r.ElapsedMs) + QStringLiteral("\n");
    s += QStringLiteral("  Estimate: ") + (r.EstimateMs ? TimeText(*r.EstimateMs) : QStringLiteral("unknown")) +
         QStringLiteral("\n");
    if (r.Batteries.empty())
        s += QStringLiteral("  No battery present\n");
    for (const BatteryResult& b : r.Batteries) {
        // Slots count from 0, the text from 1: slot 0 is "[Bat #1]".
        s += QStringLiteral("  [Bat #%1] start %2 mWh, end %3 mWh").arg(b.Slot + 1).arg(b.StartMWh).arg(b.LastMWh);
        // 255 is not printed as a percentage; the sample count then follows the end energy
        // directly.
        if (b.Percent != 255)
            s += QStringLiteral(" (%1%)").arg(b.Percent);
        s += QStringLiteral(", %1 graph samples\n").arg(b.Samples.size());
    }
    s += QStringLiteral("  Folder:   ") + folder + QStringLiteral("\n");
    s += QStringLiteral("  Files:    ") + RunFiles(folder).join(QStringLiteral(", ")) + QStringLiteral("\n");
    return s;
}

QString PowerLossNotice(const RunResult& r)
{
    if (!r.Running)
        return QString();
    return QStringLiteral("The last test run ended with the machine losing power after ") + TimeText(r.ElapsedMs);
}

namespace {

// A sentence ends with one period, also after a time text's "s.".
QString Sentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

// Expects a result with Running set: PowerLossNotice is empty otherwise, and the first paragraph
// would be a lone period.
QString PowerLossNoticeText(const RunResult& result, const QString& folder)
{
    return Sentence(PowerLossNotice(result)) + QStringLiteral("\n\n") +
           Sentence(QStringLiteral("Its results are in ") + folder);
}

QString NewestReport(const QString& folder)
{
    QString best;
    QDateTime bestTime;
    for (const char* name : {"Report.html", "_Report.html"}) {
        const QFileInfo fi(folder + QLatin1Char('/') + QString::fromLatin1(name));
        if (!fi.isFile())
            continue;
        // The first report found is taken without comparing times; the second replaces it only
        // when strictly newer, so on equal times "Report.html" stays.
        if (best.isEmpty() || fi.lastModified() > bestTime) {
            best = fi.absoluteFilePath();
            bestTime = fi.lastModified();
        }
    }
    return best;
}

// Returns 0 after printing a result and 1 on failure. Failures go to stderr, so stdout carries
// nothing but the result.
int LastResultCommand(bool json)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder) {
        std::fprintf(stderr, "quorvel: no test run is recorded (%s)\n", qPrintable(LastRunRecordPath()));
        return 1;
    }
    if (json) {
        const QByteArray data = ReadSmallRegularFile(ResultFilePath(*folder), 16 * 1024 * 1024);
        // Parsed only as a check; what is printed is the file's own bytes, not a rewritten form.
        if (data.isEmpty() || !ResultFromJson(data)) {
            std::fprintf(stderr, "quorvel: the last run's result cannot be read: %s\n",
                         qPrintable(ResultFilePath(*folder)));
            return 1;
        }
        std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    const std::optional<RunResult> r = ReadResultFile(*folder);
    if (!r) {
        std::fprintf(stderr, "quorvel: the last run's result cannot be read: %s\n",
                     qPrintable(ResultFilePath(*folder)));
        return 1;
    }
    QString text = RunSummary(*folder, *r);
    if (r->Running)
        text = PowerLossNotice(*r) + QStringLiteral("\n") + text;
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
}
