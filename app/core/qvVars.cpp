/*
 * Defines the program-wide state, the program's scaled clock and the conversions between QString
 * and length-prefixed short strings. Tick readings go through one function that picks the test or
 * the system clock and multiplies by the scale, while waits are divided by that same scale. The
 * two must stay inverse, or timers drift from the elapsed time.
 */
#include "core/qvVars.h"

#include <QByteArray>

#include <algorithm>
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
uint32_t timeScale = 1;
}

void SetTestClock(uint32_t (*clock)()) { testClock = clock; }
uint32_t (*TestClock())() { return testClock; }

// The lower bound of 1 also keeps the division in MachineMs from dividing by zero.
void SetTimeScale(uint32_t scale) { timeScale = std::clamp(scale, kMinTimeScale, kMaxTimeScale); }
uint32_t TimeScale() { return timeScale; }

int MachineMs(int programMs)
{
    if (programMs <= 0)
        return programMs;
    // At scale 100 a wait of 250 becomes 2 and one of 50 becomes 1; a plain 0 would make a
    // repeating timer fire without pause.
    return std::max(1, programMs / int(timeScale));
}

uint32_t ProgramClockMs(int clockId)
{
    // A product that wraps keeps every difference of two readings right:
    // (a * N - b * N) mod 2^32 is (a - b) * N mod 2^32.
    if (testClock)
        return uint32_t(uint64_t(testClock()) * timeScale);
    timespec ts{};
    clock_gettime(clockid_t(clockId), &ts);
    const uint64_t ns = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    // Multiplying before dividing keeps the fractions of a millisecond that the scale turns into
    // whole ones.
    return uint32_t(ns * timeScale / 1000000u);
}

uint32_t GetTickCount32()
{
    return ProgramClockMs(CLOCK_BOOTTIME);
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
    // The text has over 255 bytes here, so u[255], the first byte cut off, exists. If a two-byte
    // character fills bytes 254 and 255, n steps back to 254 and the character is dropped whole.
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
    // The cut to 255 bytes makes this narrowing lossless; bytes of Text past Length keep their old
    // content.
    out.Length = uint8_t(u.size());
    for (int i = 0; i < u.size(); ++i)
        out.Text[i] = u[i];
}
