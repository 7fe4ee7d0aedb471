// The parsers of the other sources on captured texts and folders.
#include "sysinfo/CPUID.h"
#include "sysinfo/Dmi.h"
#include "sysinfo/Memory.h"
#include "sysinfo/Video.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The macro must be a string literal, since it is glued to "/" at compile time. Nothing checks
// that the path exists, so a test can also name a folder that is not there.
QString Data(const char* name)
{
    return QStringLiteral(QV_SYSINFO_DATA "/") + QLatin1String(name);
}

// A fixture that cannot be opened is reported with EXPECT, because ASSERT needs a function
// returning void; the parser then gets empty bytes and the test goes on.
QByteArray ReadData(const char* name)
{
    QFile f(Data(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Creates the parent folders first, so a caller can write straight into a new index folder. A
// second write to the same path replaces the content, and the file is closed on return, so a
// reader called next sees all of it. A failed ASSERT leaves only this helper, not the test that
// called it.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(data);
}

} // namespace

TEST(ProcCpuinfo, Aarch64WithoutModelName)
{
    // A Raspberry Pi 4: no "model name"; the implementer and "CPU part" name it,
    // and the board's "Hardware" trailer is not the processor's name.
    const ProcCpuInfo p = ParseProcCpuinfo(ReadData("cpuinfo_aarch64.txt"));
    EXPECT_EQ(p.Vendor, QStringLiteral("ARM"));
    EXPECT_EQ(p.Name, QStringLiteral("Cortex-A72"));
    EXPECT_EQ(p.Signature.Family, 8);
    EXPECT_EQ(p.Signature.Model, 0);
    EXPECT_EQ(p.Signature.Stepping, 3);
}

TEST(ProcCpuinfo, Armv7WithModelName)
{
    const ProcCpuInfo p = ParseProcCpuinfo(ReadData("cpuinfo_armv7.txt"));
    EXPECT_EQ(p.Vendor, QStringLiteral("ARM"));
    EXPECT_EQ(p.Name, QStringLiteral("ARMv7 Processor rev 4 (v7l)"));
    EXPECT_EQ(p.Signature.Family, 7);
    EXPECT_EQ(p.Signature.Stepping, 4);
}

TEST(ProcCpuinfo, OtherShapes)
{
    // One whole cpuinfo text per case. An empty vendor or name means that the text gives none.
    struct Case {
        const char* text;
        const char* vendor;
        const char* name;
    } cases[] = {
        // Another maker's part is shown by number.
        {"processor : 0\nCPU implementer : 0x51\nCPU architecture: 8\nCPU variant : 0xd\nCPU part : 0x805\n"
         "CPU revision : 14\n",
         "Qualcomm", "part 0x805"},
        // Old ARM kernels: "Processor" before the processor lines.
        {"Processor\t: AArch64 Processor rev 4 (aarch64)\nprocessor\t: 0\nCPU implementer\t: 0x41\n",
         "ARM", "AArch64 Processor rev 4 (aarch64)"},
        {"processor\t: 0\nvendor_id\t: IBM/S390\n", "IBM/S390", ""},
        {"processor\t: 0\ncpu\t\t: POWER9 (architected), altivec supported\n", "",
         "POWER9 (architected), altivec supported"},
        {"system type\t\t: MT7621\nprocessor\t\t: 0\ncpu model\t\t: MIPS 1004Kc V2.15\n", "", "MIPS 1004Kc V2.15"},
        // Only the first processor's block counts.
        {"processor : 0\nmodel name : first\nprocessor : 1\nmodel name : second\n", "", "first"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const ProcCpuInfo p = ParseProcCpuinfo(QByteArray(c.text));
        // A null QString equals an empty one in Qt, so the cases with "" accept either.
        EXPECT_EQ(p.Vendor, QString::fromLatin1(c.vendor)) << c.text;
        EXPECT_EQ(p.Name, QString::fromLatin1(c.name)) << c.text;
    }
}

TEST(Cpufreq, MaximumClock)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + QStringLiteral("/cpuinfo_max_freq"), "1800000\n");
    // The file holds kHz: 1800000 / 1000 = 1800 MHz. The line break after the number must not
    // disturb the reading.
    EXPECT_EQ(ReadCpufreqMaxMhz(dir.path()), 1800u);
    // A machine without cpufreq gives 0, not an error.
    EXPECT_EQ(ReadCpufreqMaxMhz(dir.path() + QStringLiteral("/missing")), 0u);
}

TEST(SysfsCache, LevelsAndTypes)
{
    // An Intel processor's cache folder: level 1 data and instruction,
    // level 2 and 3 unified.
    const CpuCacheSizes c = ReadSysfsCacheSizes(Data("cache"));
    EXPECT_EQ(c.L1Code, 32);
    EXPECT_EQ(c.L1Data, 32);
    EXPECT_EQ(c.L2, 256);
}

TEST(SysfsCache, SizeUnitsAndLimits)
{
    QTemporaryDir dir;
    // Writes the three files of one cache entry. Calling it again with the same index overwrites
    // that entry and leaves the others.
    auto entry = [&](int i, const char* level, const char* type, const char* size) {
        const QString d = dir.path() + QStringLiteral("/index%1/").arg(i);
        WriteFile(d + QStringLiteral("level"), level);
        WriteFile(d + QStringLiteral("type"), type);
        WriteFile(d + QStringLiteral("size"), size);
    };
    // Code and data sizes differ here, so mixing up the two types would show.
    entry(0, "1\n", "Instruction\n", "64K\n");
    entry(1, "1\n", "Data\n", "48K\n");
    entry(2, "2\n", "Unified\n", "2M\n");
    CpuCacheSizes c = ReadSysfsCacheSizes(dir.path());
    EXPECT_EQ(c.L1Code, 64);
    EXPECT_EQ(c.L1Data, 48);
    // Sizes are kept in KB: 2M is 2 * 1024 = 2048.
    EXPECT_EQ(c.L2, 2048);
    entry(2, "2\n", "Unified\n", "128M\n"); // above 65535 KB
    // 128M would be 131072 KB; the result stops at 65535, the largest 16-bit value, where plain
    // narrowing would leave 0.
    EXPECT_EQ(ReadSysfsCacheSizes(dir.path()).L2, 65535);
    c = ReadSysfsCacheSizes(dir.path() + QStringLiteral("/missing"));
    EXPECT_EQ(c.L1Code + c.L1Data + c.L2, 0);
}

TEST(Meminfo, TotalAndLoad)
{
    const MemoryFigures m = ParseMeminfo(ReadData("meminfo.txt"));
    // The ull suffix makes this a 64-bit product, 16709787648; as an int it would overflow.
    EXPECT_EQ(m.TotalBytes, 16318152ull * 1024); // above 4 GiB, not wrapped
    // (16318152 - 12238608) / 16318152 = 25.0 %
    EXPECT_EQ(m.LoadPercent, 25);
}

TEST(Meminfo, OlderKernelsAndNonsense)
{
    // No MemAvailable: free + buffers + cached count as available.
    MemoryFigures m = ParseMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 100 kB\n");
    EXPECT_EQ(m.TotalBytes, 1024000u);
    // Available is 100 + 50 + 100 = 250 kB of 1000, so 750 kB or 75 % is in use.
    EXPECT_EQ(m.LoadPercent, 75);
    m = ParseMeminfo("MemTotal: 1000 kB\nMemAvailable: 1500 kB\n");
    // More available than there is in total would make the load negative; it is held at 0.
    EXPECT_EQ(m.LoadPercent, 0);
    m = ParseMeminfo("MemFree: 100 kB\n");
    EXPECT_EQ(m.TotalBytes, 0u);
    // Without MemTotal there is nothing to divide by, so both figures stay 0. A total of 0, as in
    // the next text, ends the same way.
    EXPECT_EQ(m.LoadPercent, 0);
    m = ParseMeminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n");
    EXPECT_EQ(m.LoadPercent, 0);
}

TEST(Dmi, MakerAndModel)
{
    const MachineIdentity m = ReadDmiIdentity(Data("dmi"));
    EXPECT_EQ(m.Manufacturer, QStringLiteral("LENOVO"));
    EXPECT_EQ(m.Model, QStringLiteral("20KH006EGE"));
    const MachineIdentity none = ReadDmiIdentity(Data("no-dmi-here"));
    EXPECT_TRUE(none.Manufacturer.isEmpty());
    EXPECT_TRUE(none.Model.isEmpty());
}

TEST(Video, ShaderVersionText)
{
    // The first number of the form major.minor counts: words before it are skipped and a driver's
    // version after it is ignored. A text without one gives "0.0".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"4.60 NVIDIA", "4.60"},
        {"4.50", "4.50"},
        {"1.10 Mesa 22.3.6", "1.10"},
        {"OpenGL ES GLSL ES 3.20", "3.20"},
        {"", "0.0"},
        {"none", "0.0"},
        {"0.0", "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderVersionText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(Video, AdapterName)
{
    const UdevProperties both = {{"ID_VENDOR_FROM_DATABASE", "Intel Corporation"},
                                 {"ID_MODEL_FROM_DATABASE", "TigerLake-LP GT2 [Iris Xe Graphics]"},
                                 {"PCI_ID", "8086:9A49"}};
    // Once the database names are known they are joined with a space, and neither PCI_ID nor the
    // two ids passed in appear in the text.
    EXPECT_EQ(AdapterNameFrom(both, QStringLiteral("8086"), QStringLiteral("9a49")),
              QStringLiteral("Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]"));
    const UdevProperties vendorOnly = {{"ID_VENDOR_FROM_DATABASE", "Red Hat, Inc."}};
    // A vendor name alone is enough to keep the ids out of the text.
    EXPECT_EQ(AdapterNameFrom(vendorOnly, QStringLiteral("1af4"), QStringLiteral("1050")),
              QStringLiteral("Red Hat, Inc."));
    // With no names at all the ids stand in, as vendor:device.
    EXPECT_EQ(AdapterNameFrom({}, QStringLiteral("10de"), QStringLiteral("1f99")), QStringLiteral("10de:1f99"));
    // Without ids the result is empty, not a lone colon.
    EXPECT_EQ(AdapterNameFrom({}, QString(), QString()), QString());
}

TEST(Video, AdapterOfAMissingCard)
{
    EXPECT_EQ(ReadAdapterName(QStringLiteral("/nonexistent/quorvel-test/card0")), QString());
}
