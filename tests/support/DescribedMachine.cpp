/*
 * Provides the fixed machine and default texts that make report output repeatable. SetFixedMachine
 * writes constant values into a QVSystemInfo and has FillBattery describe the slots asked for;
 * both store their short strings through SetShort. Tests call it first and then change single
 * fields, because a later call overwrites them again. The values are chosen so that the two
 * batteries differ and several numbers sit at the edge of a format or type.
 */
#include "DescribedMachine.h"

#include <cstring>

#include "lang/LanguageTexts.h"

namespace qvtest {

// Texts and LanguageKeys share one index, so a text's default lands where its key is looked up.
// Clearing the language name drops the choice of an earlier load.
void LoadDefaultTexts()
{
    for (int i = 0; i < LanguageTextCount; ++i)
        LanguageTexts.Texts[size_t(i)] = QString::fromUtf8(LanguageKeys[size_t(i)].Default);
    LanguageTexts.Language.clear();
}

void SetShort(QVShortString& s, const QString& text)
{
    // Clearing the whole field first keeps the end of a longer earlier text from staying behind a
    // shorter one.
    std::memset(&s, 0, sizeof s);
    QStringToShortString(text, s);
}

namespace {
void FillBattery(BatteryInfo& b, int n)
{
    // Clearing by bytes needs BatteryInfo to stay plain data; a QString member would be corrupted
    // by it.
    std::memset(&b, 0, sizeof b);
    b.Present = 1;
    if (n == 0) {
        b.DischargeSupported = 1;
        b.ChargeSupported = 0;
        b.CellCount = 6;
        b.Temperature = 2985; // 25.5 C, halves go to even: 26
        b.DesignVoltage = 11100;
        b.DesignedCapacity = 57720;
        b.FullChargedCapacity = 51230;
        b.CycleCount = 153;
        // The last value is the present voltage in mV: 12345 shows as 12.345V.
        b.Status = BatteryStatus{2, 40210, -15320, 12345};
        b.ManufactureDate = BatteryManDate{7, 3, 2024};
        SetShort(b.DeviceName, QStringLiteral("5B10W13930"));
        SetShort(b.ManufactureName, QStringLiteral("SMP"));
        SetShort(b.SerialNumber, QStringLiteral("1234"));
        SetShort(b.UniqueID, QStringLiteral("1234SMP5B10W13930"));
        SetShort(b.Chemistry, QStringLiteral("LiP"));
    } else {
        // The second battery has the opposite support flags and the markers for values not known,
        // so a page with both shows each kind of row.
        b.DischargeSupported = 0;
        b.ChargeSupported = 1;
        b.CellCount = 255;       // not available
        b.Temperature = 0xFFFFFFFFu; // no temperature
        b.DesignVoltage = -1;    // not available
        b.DesignedCapacity = 23200;
        b.FullChargedCapacity = 22000;
        b.CycleCount = 0;        // keeps no cycle count
        b.Status = BatteryStatus{2, 9000, -5000, 12000};
        b.ManufactureDate = BatteryManDate{31, 12, 2019};
        SetShort(b.DeviceName, QStringLiteral("Ultrabay Battery"));
        SetShort(b.ManufactureName, QStringLiteral("LGC"));
        SetShort(b.SerialNumber, QStringLiteral("0042"));
        SetShort(b.UniqueID, QStringLiteral("0042LGCUltrabay"));
        SetShort(b.Chemistry, QStringLiteral("LION"));
    }
}
} // namespace

void SetFixedMachine(QVSystemInfo& info, bool battery0, bool battery1)
{
    info.Display.Adapter = QStringLiteral("Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]");
    info.Display.GLRenderer = QStringLiteral("Mesa Intel(R) Iris(R) Xe Graphics (ADL GT2)");
    info.Display.GLVersion = QStringLiteral("4.6 (Compatibility Profile) Mesa 22.3.6");
    info.Display.Resolution = QStringLiteral("1920x1200");
    info.Display.PixelShader = QStringLiteral("0.0");
    info.Display.VertexShader = QStringLiteral("0.0");
    info.Display.Server = QStringLiteral("Wayland (GNOME)");
    // max asked for the discrete GPU; the machine has one GPU.
    info.RunGpu.Choice = QStringLiteral("discrete");
    // An empty environment with a hardware renderer is what makes the report say "discrete asked,
    // no other GPU found".
    info.RunGpu.Environment.clear();
    info.RunGpu.Renderer = info.Display.GLRenderer;
    info.RunGpu.Vendor = QStringLiteral("Intel");
    info.RunGpu.Version = info.Display.GLVersion;
    info.CpuFamily = 6;
    info.CpuModel = 154;
    info.CpuStepping = 3;
    info.CacheL1Code = 32;
    info.CacheL1Data = 48;
    info.CacheL2 = 1280;
    info.CpuClock = 2496;
    info.CpuVendor = QStringLiteral("GenuineIntel");
    info.CpuName = QStringLiteral("12th Gen Intel(R) Core(TM) i7-1260P");
    info.CpuExtensions = QStringLiteral("MMX, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX, AVX2");
    info.TotalMemory = 4294967295u; // 4095 MiB and a bit: shows 4 GiB
    info.MemoryLoad = 37;
    std::memset(&info.LibraryInfo, 0, sizeof info.LibraryInfo);
    SetShort(info.LibraryInfo.Version, QStringLiteral("1.04"));
    SetShort(info.LibraryInfo.Date, QStringLiteral("2024-05-01"));
    SetShort(info.LibraryInfo.Compatibility, QStringLiteral("Linux power_supply"));
    SetShort(info.LibraryInfo.OS, QStringLiteral("Linux"));
    // Both slots are emptied first, so passing false removes a battery left by an earlier call.
    std::memset(&info.BatterySlot, 0, sizeof info.BatterySlot);
    if (battery0)
        FillBattery(info.BatterySlot[0], 0);
    if (battery1)
        FillBattery(info.BatterySlot[1], 1);
    info.SystemManufacturer = QStringLiteral("LENOVO");
    info.SystemModel = QStringLiteral("21AH00BSGE");
    info.OSName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    info.SmartEnabled = 1;
    info.DiskModel = QStringLiteral("SAMSUNG MZVL2512HCJQ-00BL7");
    info.DiskSerial = QStringLiteral("S64KNX0T123456");
    info.DiskFirmware = QStringLiteral("6L2QGXD7");
    info.PowerSnapshot[0] = info.PowerSnapshot[1] = info.PowerSnapshot[2] = 0;
    // Fits 32 bits just as an unsigned number; the signed maximum is 2147483647.
    info.ClockCycles = 4000000000u;
    info.MemoryWork = 123456;
    info.DiskWrites = 789;
    info.RenderFrames = 54321;
    // Above 4294967295, so a 32-bit step on the way to the page would change the number.
    info.VectorPasses = 5000000000u;
    info.MemoryBytes = 68719476736000u;
    info.DiskBytesSynced = 1234567;
    info.DiskBytesRead = 5368709120u;
    info.DiskBytesWritten = 269669888u;
    info.LoadThreads = 15;
    // An empty request resolves to the max profile, which with the thread count above reads "max,
    // 15 threads".
    info.RunLoad = ResolveLoadSettings({});
}

} // namespace qvtest
