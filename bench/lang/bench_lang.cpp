// Times of reading a language file with many sections: the language list
// (what the options window and start-up ask for), loading the texts of the
// last section, and 1000 lookups in a parsed file, for 2 000, 20 000 and
// 50 000 sections of all 86 keys, and 50 000 sections of one key.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "lang/IniFile.h"
#include "lang/LanguageTexts.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median and minimum of `runs` timings in milliseconds.
void Time(const char* name, int sections, int runs, const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s %6d sections   median %9.1f ms   min %9.1f ms   (%d runs)\n", name, sections,
                ms[ms.size() / 2], ms.front(), runs);
}

QByteArray LanguageFile(int sections, int keys)
{
    QByteArray text;
    for (int s = 0; s < sections; ++s) {
        text += "[Language " + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < keys; ++k)
            text += QByteArray(LanguageKeys[size_t(k)].Key) + "=Text " + QByteArray::number(k) + " of " + QByteArray::number(s) + "\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const int all = int(LanguageKeys.size());
    const std::pair<int, int> files[] = {{2000, all}, {20000, all}, {50000, all}, {50000, 1}};
    for (const auto& [sections, keys] : files) {
        const QString path = dir.filePath(QStringLiteral("language.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(LanguageFile(sections, keys)) < 0)
            return 1;
        f.close();
        std::printf("%d sections of %d keys, %lld bytes\n", sections, keys, static_cast<long long>(QFile(path).size()));
        const QString last = QStringLiteral("language %1").arg(sections - 1); // other case on purpose
        size_t count = 0;
        Time("LanguageListFrom", sections, 5, [&] { count += size_t(LanguageListFrom(path).size()); });
        Time("LoadLanguageFrom (last)", sections, 5, [&] { LoadLanguageFrom(path, last); });
        const TIniFile ini(path);
        QString value;
        Time("1000 x ReadString (parsed)", sections, 5, [&] {
            for (int i = 0; i < 1000; ++i)
                value = ini.ReadString(last, QStringLiteral("BUTTONEXIT"), QString());
        });
        if (count != size_t(sections) * 5 || (keys == all && value.isEmpty())) {
            std::printf("unexpected result: %zu sections listed, value \"%s\"\n", count / 5, qPrintable(value));
            return 1;
        }
    }
    return 0;
}
