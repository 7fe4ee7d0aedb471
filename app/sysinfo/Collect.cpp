/*
 * Copies what the platform readers return into a QVSystemInfo record, one function for each
 * subject. CollectSystemInfo runs them against the global SystemInfo by handing each stage's work
 * to announce, so a stage fills nothing unless the announcer calls the work it is given. The
 * processor's clock is not part of any stage; StoreCpuClock puts it in separately.
 */
#include "sysinfo/Collect.h"

#include "core/qvVars.h"
#include "platform/PowerStatus.h"
#include "sysinfo/CPUID.h"
#include "sysinfo/DisplayServer.h"
#include "sysinfo/Dmi.h"
#include "sysinfo/Memory.h"
#include "sysinfo/Video.h"
#include "sysinfo/DiskInfo.h"

void CollectVideoInfo(QVSystemInfo& info)
{
    const OpenGLStrings gl = QueryOpenGLStrings();
    info.Display.GLRenderer = gl.Renderer;
    info.Display.GLVersion = gl.Version;
    info.Display.Adapter = ReadAdapterName(QStringLiteral("/sys/class/drm/card0"));
    // One shading language serves both stages of the pipeline.
    info.Display.PixelShader = ShaderVersionText(gl.ShadingLanguage);
    info.Display.VertexShader = info.Display.PixelShader;
    info.Display.Resolution = PrimaryScreenResolution();
    info.Display.Server = DisplayServerText(ReadDisplayEnvironment());
}

void CollectMemoryInfo(QVSystemInfo& info)
{
    const MemoryFigures m = ReadMemoryFigures();
    info.TotalMemory = m.TotalBytes;
    info.MemoryLoad = m.LoadPercent;
}

void CollectCpuInfo(QVSystemInfo& info)
{
    const CpuIdentity c = IdentifyCpu();
    info.CpuVendor = c.Vendor;
    info.CpuName = c.Name;
    info.CpuExtensions = c.Extensions;
    info.CpuFamily = c.Signature.Family;
    info.CpuModel = c.Signature.Model;
    info.CpuStepping = c.Signature.Stepping;
    info.CacheL1Code = c.Cache.L1Code;
    info.CacheL1Data = c.Cache.L1Data;
    info.CacheL2 = c.Cache.L2;
}

void StoreCpuClock(QVSystemInfo& info, uint32_t mhz)
{
    // The mask keeps the low 16 bits: 3600 stays 3600, while 70000 would be stored as 4464.
    info.CpuClock = int32_t(mhz & 0xFFFFu);
}

void CollectMachineInfo(QVSystemInfo& info)
{
    const MachineIdentity m = ReadMachineIdentity();
    info.SystemManufacturer = m.Manufacturer;
    info.SystemModel = m.Model;
}

void CollectDiskInfo(QVSystemInfo& info)
{
    const DiskIdentity d = ReadDiskIdentity();
    info.SmartEnabled = d.SmartEnabled;
    info.DiskModel = d.Model;
    info.DiskSerial = d.Serial;
    info.DiskFirmware = d.Firmware;
}

void CollectSystemInfo(const StageAnnouncer& announce)
{
    announce(QStringLiteral("Extracting Video Info..."), 65, [] {
        CollectVideoInfo(SystemInfo);
        // The power status is read into the global first because the snapshot is filled from it.
        PowerStatus = ReadPowerStatus();
        FillPowerSnapshot(PowerStatus, SystemInfo.PowerSnapshot);
    });
    announce(QStringLiteral("Extracting Memory Info..."), 75, [] { CollectMemoryInfo(SystemInfo); });
    // Processor and machine identity share one announcement, so both are read before the progress
    // moves on to the disk.
    announce(QStringLiteral("Extracting CPU Info..."), 80, [] {
        CollectCpuInfo(SystemInfo);
        CollectMachineInfo(SystemInfo);
    });
    announce(QStringLiteral("Extracting HDD Info..."), 90, [] { CollectDiskInfo(SystemInfo); });
}
