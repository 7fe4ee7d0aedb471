// The processor time of this process and every process below it (the
// browser engine's zygote, render and GPU processes), read from /proc
// while they are all alive: for the benchmarks that compare browsers.
#pragma once

#include <QDir>
#include <QFile>

#include <map>
#include <set>

#include <unistd.h>

namespace qvbench {

// User + system seconds of this process and its descendants.
inline double TreeCpuSeconds()
{
    struct Proc {
        long ppid = 0;
        double seconds = 0;
    };
    std::map<long, Proc> procs;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const long pid = name.toLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // After the command's name in parentheses: state ppid ... utime(14) stime(15).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        procs[pid] = Proc{fields[1].toLong(), (fields[11].toDouble() + fields[12].toDouble()) / tick};
    }
    std::set<long> tree{long(getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, p] : procs)
            if (!tree.count(pid) && tree.count(p.ppid))
                grew = tree.insert(pid).second || grew;
    }
    double total = 0;
    for (long pid : tree)
        total += procs.count(pid) ? procs[pid].seconds : 0;
    return total;
}

} // namespace qvbench
