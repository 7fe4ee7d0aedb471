// The history of runs and its listing:
//  1. one append (AppendRunHistory) to a history of 100, 5 000 and 9 999
//     lines (one synced write) and to a full one of 10 000 (the rewrite
//     that drops the oldest line), p50, p99 and max in ms;
//  2. reading a full history whose 10 000 folders all exist
//     (ReadRunHistory), p50 and max in ms;
//  3. quorvel --runs of 10 and 100 runs of 10 hours (Result.json of two
//     batteries; its samples are in Samples.csv): reading each entry and
//     the table, ms in all and per run, and what one entry's check of its
//     result (ResultFromJson) and a bare JSON parse of it take.
// Usage: bench/testrun/bench_history [FOLDER (default: a temporary folder
// under the current directory)] [APPENDS per size, default 100]
#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "records/RunListing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double At(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void WriteLines(const QString& path, const QStringList& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(QFile::encodeName(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}

RunResult TenHourRun()
{
    RunResult r;
    r.Started = QDateTime::currentDateTime();
    r.Updated = r.Started;
    r.ElapsedMs = 10 * 3600000;
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    r.Os = QStringLiteral("Debian GNU/Linux 13");
    r.Library = QStringLiteral("0.98b");
    for (int slot = 0; slot < 2; ++slot) {
        BatteryResult b;
        b.Slot = slot;
        b.StartMWh = 49818;
        b.LastMWh = 1000;
        b.Percent = 2;
        r.Batteries.push_back(std::move(b));
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/bench_history-XXXXXX"));
    const QString root = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const int appends = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const QString history = root + QStringLiteral("/state/runs");
    QDir().mkpath(root + QStringLiteral("/state"));
    QStringList folders;
    for (int i = 0; i < kRunHistoryCap; ++i)
        folders << root + QStringLiteral("/runs/20 Dec 2026 (%1)").arg(i + 1);
    for (const QString& f : folders)
        QDir().mkpath(f);
    std::printf("folder %s, %d appends per size\n", qPrintable(root), appends);

    std::printf("%-22s %10s %10s %10s\n", "append to lines", "p50 ms", "p99 ms", "max ms");
    for (const int lines : {100, 5000, kRunHistoryCap - 1, kRunHistoryCap}) {
        std::vector<double> ms;
        for (int i = 0; i < appends; ++i) {
            WriteLines(history, folders.mid(0, lines));
            QElapsedTimer t;
            t.start();
            const Expected<void> appended = AppendRunHistory(history, folders[i]);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!appended) {
                std::fprintf(stderr, "%s\n", qPrintable(appended.error().Text));
                return 1;
            }
        }
        std::printf("%-22s %10.3f %10.3f %10.3f\n",
                    qPrintable(QStringLiteral("%1%2").arg(lines).arg(lines == kRunHistoryCap ? " (rewrite)" : "")),
                    At(ms, 0.5), At(ms, 0.99), At(ms, 1.0));
    }

    WriteLines(history, folders);
    std::vector<double> readMs;
    qsizetype read = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        read = ReadRunHistory(history).size();
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("read %lld of %d lines: p50 %.3f ms, max %.3f ms\n", static_cast<long long>(read), kRunHistoryCap,
                At(readMs, 0.5), At(readMs, 1.0));

    const RunResult run = TenHourRun();
    {
        // The parts of one entry's reading: the checked result and the JSON
        // parse alone.
        const QByteArray json = ResultToJson(run);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i)
            static_cast<void>(ResultFromJson(json));
        const double checked = double(t.nsecsElapsed()) / 1e7;
        t.restart();
        for (int i = 0; i < 10; ++i)
            QJsonDocument::fromJson(json);
        std::printf("a ten-hour Result.json: ResultFromJson %.2f ms, its JSON parse alone %.2f ms\n", checked,
                    double(t.nsecsElapsed()) / 1e7);
    }
    for (const int runs : {10, 100}) {
        for (int i = 0; i < runs; ++i)
            WriteResultFile(folders[i], run);
        QElapsedTimer t;
        t.start();
        std::vector<RunListEntry> entries;
        for (int i = 0; i < runs; ++i)
            entries.push_back(ReadListEntry(folders[i]));
        const QString table = RunTable(entries);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        std::printf("--runs of %d ten-hour runs (%lld bytes of Result.json each): %.1f ms, %.2f ms a run (%lld chars)\n",
                    runs, static_cast<long long>(QFileInfo(ResultFilePath(folders[0])).size()), ms, ms / runs,
                    static_cast<long long>(table.size()));
    }
    return 0;
}
