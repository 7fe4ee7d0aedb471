#include "core/qvVars.h"

#include <QByteArray>

#include <ctime>

QVSystemInfo SystemInfo;

uint8_t TestRunning = 0;
uint8_t BeginOnUnplug = 0;
uint32_t ElapsedTotal = 0;
uint32_t StartCapacity[2] = {0, 0};
QString RunFolder;
std::shared_ptr<TLog> RunLog;
std::shared_ptr<TQVgraph> DischargeGraph;
uint8_t SaveToggle = 0;
QString StatusMessage;
uint8_t SplashProgress = 0;
QVPowerStatus PowerStatus;
QImage BackgroundTile;
uint32_t LastEstimateTick = 0;

namespace {
uint32_t (*testClock)() = nullptr;
}

void SetTestClock(uint32_t (*clock)()) { testClock = clock; }
uint32_t (*TestClock())() { return testClock; }

uint32_t GetTickCount32()
{
    if (testClock)
        return testClock();
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

QString RunFolderDateText(const QString& shortDate)
{
    QString s = shortDate;
    s.replace(QLatin1Char('/'), QLatin1Char('-'));
    return s;
}

QString CutTo255(const QString& text)
{
    QByteArray u = text.toUtf8();
    if (u.size() <= 255)
        return text;
    int n = 255;
    // Step back over continuation bytes so no character is split.
    while (n > 0 && (uint8_t(u[n]) & 0xC0) == 0x80)
        --n;
    return QString::fromUtf8(u.constData(), n);
}

QString ShortStringToQString(const QVShortString& s)
{
    return QString::fromUtf8(s.Text, s.Length);
}

void QStringToShortString(const QString& text, QVShortString& out)
{
    const QByteArray u = CutTo255(text).toUtf8();
    out.Length = uint8_t(u.size());
    for (int i = 0; i < u.size(); ++i)
        out.Text[i] = u[i];
}
