/*
 * Identifies the processor and measures its clock. On x86 the identity comes from CPUID registers,
 * which small decoding functions turn into vendor, name, signature, extensions and cache sizes;
 * elsewhere /proc/cpuinfo is parsed instead. The kernel's cache folder fills cache sizes CPUID
 * leaves at 0 and is the source of them on other processors. The clock is either counted with the
 * time stamp counter over a second of busy waiting or read from cpufreq. The decoders and parsers
 * work on values, text or folders passed in, so they can run without the hardware they describe.
 */
#include "sysinfo/CPUID.h"

#include "core/qvVars.h"

#include "PowerSupplySysfs.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <ctime>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Chooses between the CPUID path and the /proc and /sys path in the rest of the code; the
// intrinsics' headers exist for x86 only.
#define QV_HAVE_CPUID 1
#endif

namespace {

// Appends the lowest byte first, the order in which CPUID packs text: 0x756E6547 gives 47 6E 65 75
// read from the other end, that is "Genu".
void AppendRegBytes(QByteArray& out, uint32_t r)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((r >> (8 * i)) & 0xFF));
}

// CPUID pads short texts with zero bytes, which must not end up in the string. Without a zero byte
// the whole array is the text.
QString UpToFirstZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

// The cache fields have 16 bits. A 64 MB cache is 65536 KB and would wrap to 0, which reads as
// "not known"; it is held at 65535 instead.
uint16_t HoldAt16(uint64_t kb)
{
    return uint16_t(std::min<uint64_t>(kb, 0xFFFF));
}

// "32K", "8M", "512" (bytes are not used by the kernel here; a bare number
// is KB as well).
uint64_t SysfsSizeKb(const std::string& text)
{
    size_t used = 0;
    uint64_t n = 0;
    try {
        // stoull throws on empty or non-numeric text and on overflow; each of these ends as 0, the
        // value ReadSysfsCacheSizes treats as not yet filled.
        n = std::stoull(text, &used);
    } catch (...) {
        return 0;
    }
    // What follows the digits is the unit: "8M" gives 8 * 1024 = 8192, while "32K" matches neither
    // test below and stays 32.
    const std::string unit = text.substr(used);
    if (unit == "M")
        return n * 1024;
    if (unit == "G")
        return n * 1024 * 1024;
    return n;
}

// Makers of "CPU implementer" (the Arm architecture's implementer codes).
QString ArmImplementerName(unsigned code)
{
    switch (code) {
    case 0x41: return QStringLiteral("ARM");
    case 0x42: return QStringLiteral("Broadcom");
    case 0x43: return QStringLiteral("Cavium");
    case 0x46: return QStringLiteral("Fujitsu");
    case 0x48: return QStringLiteral("HiSilicon");
    case 0x4E: return QStringLiteral("NVIDIA");
    case 0x50: return QStringLiteral("APM");
    case 0x51: return QStringLiteral("Qualcomm");
    case 0x53: return QStringLiteral("Samsung");
    case 0x56: return QStringLiteral("Marvell");
    case 0x61: return QStringLiteral("Apple");
    case 0x69: return QStringLiteral("Intel");
    case 0xC0: return QStringLiteral("Ampere");
    // An unknown code gives an empty string, which leaves the vendor empty.
    default: return QString();
    }
}

// Arm's own cores by "CPU part".
QString ArmPartName(unsigned part)
{
    switch (part) {
    case 0xB76: return QStringLiteral("ARM1176");
    case 0xC07: return QStringLiteral("Cortex-A7");
    case 0xC08: return QStringLiteral("Cortex-A8");
    case 0xC09: return QStringLiteral("Cortex-A9");
    case 0xC0F: return QStringLiteral("Cortex-A15");
    case 0xD03: return QStringLiteral("Cortex-A53");
    case 0xD04: return QStringLiteral("Cortex-A35");
    case 0xD05: return QStringLiteral("Cortex-A55");
    case 0xD07: return QStringLiteral("Cortex-A57");
    case 0xD08: return QStringLiteral("Cortex-A72");
    case 0xD09: return QStringLiteral("Cortex-A73");
    case 0xD0A: return QStringLiteral("Cortex-A75");
    case 0xD0B: return QStringLiteral("Cortex-A76");
    case 0xD0C: return QStringLiteral("Neoverse-N1");
    case 0xD0D: return QStringLiteral("Cortex-A77");
    case 0xD40: return QStringLiteral("Neoverse-V1");
    case 0xD41: return QStringLiteral("Cortex-A78");
    case 0xD44: return QStringLiteral("Cortex-X1");
    case 0xD46: return QStringLiteral("Cortex-A510");
    case 0xD47: return QStringLiteral("Cortex-A710");
    case 0xD49: return QStringLiteral("Neoverse-N2");
    case 0xD4B: return QStringLiteral("Cortex-A78C");
    // An empty result makes ParseProcCpuinfo show the part number in hexadecimal instead.
    default: return QString();
    }
}

// A number as /proc/cpuinfo writes it: "0x41", "8", "7".
bool ParseCpuinfoNumber(const QString& text, unsigned& out)
{
    bool ok = false;
    const QString t = text.trimmed();
    // The prefix is cut off before the base-16 conversion. When the conversion fails toUInt
    // returns 0, so `out` is overwritten with 0 even when the result is false.
    out = t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    return ok;
}

#ifdef QV_HAVE_CPUID
CpuidRegs Cpuid(uint32_t leaf)
{
    CpuidRegs r;
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// For leaves whose answer depends on ECX as well, such as leaf 7; the count form of the macro sets
// ECX to the subleaf.
CpuidRegs CpuidSub(uint32_t leaf, uint32_t subleaf)
{
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t SerializedTicks()
{
    // Executed for its serializing effect, its answer is dropped: earlier instructions have to
    // finish before the counter is read, or the read could move ahead of them.
    Cpuid(0);
    return __rdtsc();
}
#endif

} // namespace

QString CpuVendorFromRegs(const CpuidRegs& leaf0)
{
    // The vendor text lies in EBX, EDX, ECX, not in alphabetical order: "Genu", "ineI", "ntel".
    // Another order would scramble it.
    QByteArray b;
    AppendRegBytes(b, leaf0.ebx);
    AppendRegBytes(b, leaf0.edx);
    AppendRegBytes(b, leaf0.ecx);
    return UpToFirstZero(b);
}

QString CpuBrandFromRegs(const CpuidRegs& l2, const CpuidRegs& l3, const CpuidRegs& l4)
{
    // Three leaves of four registers make 48 bytes, here in the plain order EAX to EDX.
    QByteArray b;
    for (const CpuidRegs* r : {&l2, &l3, &l4}) {
        AppendRegBytes(b, r->eax);
        AppendRegBytes(b, r->ebx);
        AppendRegBytes(b, r->ecx);
        AppendRegBytes(b, r->edx);
    }
    return UpToFirstZero(b);
}

CpuSignatureValues DecodeCpuSignature(uint32_t eax)
{
    const unsigned stepping = eax & 0xF;
    const unsigned model = (eax >> 4) & 0xF;
    const unsigned family = (eax >> 8) & 0xF;
    const unsigned extModel = (eax >> 16) & 0xF;
    const unsigned extFamily = (eax >> 20) & 0xFF;
    CpuSignatureValues s;
    s.Stepping = uint8_t(stepping);
    // The extended family counts only when the base family is 15, and the extended model only for
    // families 6 and 15. For 0x000906EA the stepping is 10, the family 6 and the model 14 + 9 * 16
    // = 158; for 0x00800F11 the family is 15 + 8 = 23 and the model 1.
    s.Family = uint8_t(family == 15 ? family + extFamily : family);
    s.Model = uint8_t(family == 6 || family == 15 ? model + extModel * 16 : model);
    return s;
}

QString CpuExtensionsText(const CpuFeatureRegs& r)
{
    // One row: the register's value, the bit to look at and the text to add when it is set.
    struct Test {
        uint32_t reg;
        int bit;
        const char* text;
    };
    const auto has = [](uint32_t reg, int bit) { return ((reg >> bit) & 1u) != 0; };
    // The order of the rows is the order of the output. Each text brings its own bar and closing
    // space, so entries join without separators between them.
    const Test tests[] = {
        {r.Leaf1Edx, 23, "| MMX "},     {r.ExtEdx, 22, "| Ext. MMX "},  {r.Leaf1Edx, 25, "| SSE "},
        {r.Leaf1Edx, 26, "| SSE2 "},    {r.ExtEdx, 31, "| 3DNow! "},    {r.ExtEdx, 30, "| Ext. 3DNow! "},
        {r.Leaf1Ecx, 0, "| SSE3 "},     {r.Leaf1Ecx, 9, "| SSSE3 "},    {r.Leaf1Ecx, 19, "| SSE4.1 "},
        {r.Leaf1Ecx, 20, "| SSE4.2 "},  {r.ExtEcx, 6, "| SSE4a "},      {r.Leaf1Ecx, 28, "| AVX "},
        {r.Leaf7Ebx, 5, "| AVX2 "},     {r.Leaf1Ecx, 12, "| FMA "},     {r.ExtEcx, 16, "| FMA4 "},
        {r.Leaf7Sub1Eax, 4, "| AVX-VNNI "},
    };
    QString out;
    for (const Test& t : tests)
        if (has(t.reg, t.bit))
            out += QLatin1String(t.text);
    // Every AVX-512 subset builds on the foundation (F): without it none
    // is named.
    if (has(r.Leaf7Ebx, 16)) {
        // These names share one entry and so carry no bar: with CD and BW set the result is "|
        // AVX-512F, CD, BW ".
        const Test subsets[] = {
            {r.Leaf7Ebx, 28, "CD"},      {r.Leaf7Ebx, 30, "BW"},       {r.Leaf7Ebx, 17, "DQ"},
            {r.Leaf7Ebx, 31, "VL"},      {r.Leaf7Ebx, 21, "IFMA"},     {r.Leaf7Ecx, 1, "VBMI"},
            {r.Leaf7Ecx, 6, "VBMI2"},    {r.Leaf7Ecx, 11, "VNNI"},     {r.Leaf7Ecx, 12, "BITALG"},
            {r.Leaf7Ecx, 14, "VPOPCNTDQ"}, {r.Leaf7Sub1Eax, 5, "BF16"}, {r.Leaf7Edx, 23, "FP16"},
            {r.Leaf7Edx, 8, "VP2INTERSECT"},
        };
        out += QStringLiteral("| AVX-512F");
        for (const Test& t : subsets)
            if (has(t.reg, t.bit))
                out += QStringLiteral(", ") + QLatin1String(t.text);
        out += QLatin1Char(' ');
    }
    return out;
}

// The short form for callers with just the two EDX values. An edx1 of 0x06800000 has bits 23, 25
// and 26 set and adds "| MMX ", "| SSE " and "| SSE2 ".
QString CpuExtensionsText(uint32_t edx1, uint32_t edxE1)
{
    CpuFeatureRegs r;
    r.Leaf1Edx = edx1;
    r.ExtEdx = edxE1;
    return CpuExtensionsText(r);
}

CpuCacheSizes DecodeCacheLeaves(uint32_t l5Ecx, uint32_t l5Edx, uint32_t l6Ecx)
{
    CpuCacheSizes c;
    // The L1 sizes are in KB in the top 8 bits and the L2 size in the top 16: an l5Ecx of
    // 0x20080140 gives 32 KB of L1 data, an l6Ecx of 0x02006140 gives 512 KB of L2.
    c.L1Code = uint16_t(l5Edx >> 24);
    c.L1Data = uint16_t(l5Ecx >> 24);
    c.L2 = uint16_t(l6Ecx >> 16);
    return c;
}

// Gives MHz only if the two counts lie one second apart: 3,000,000,000 ticks become 3000. The
// fraction is dropped.
uint32_t ClockMhzFromCounters(uint64_t before, uint64_t after)
{
    return uint32_t((after - before) / 1000000u);
}

// Sizes in KB; a cache that isn't found stays 0, and a folder that doesn't exist gives no entries
// and so only zeros.
CpuCacheSizes ReadSysfsCacheSizes(const QString& cacheDir)
{
    CpuCacheSizes c;
    const QStringList entries =
        QDir(cacheDir).entryList({QStringLiteral("index*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries) {
        const std::string dir = (cacheDir + QLatin1Char('/') + e).toStdString();
        const auto level = qvsysfs::ReadInt(dir, "level");
        const auto type = qvsysfs::ReadAttr(dir, "type");
        const auto size = qvsysfs::ReadAttr(dir, "size");
        // All three attributes are needed to place a size, so an entry lacking one is passed over.
        if (!level || !type || !size)
            continue;
        const uint16_t kb = HoldAt16(SysfsSizeKb(*size));
        // The first entry with a size wins, in name order; one whose size came out as 0 leaves the
        // field open for a later entry.
        if (*level == 1 && *type == "Instruction" && c.L1Code == 0)
            c.L1Code = kb;
        else if (*level == 1 && *type == "Data" && c.L1Data == 0)
            c.L1Data = kb;
        else if (*level == 2 && (*type == "Unified" || *type == "Data") && c.L2 == 0)
            c.L2 = kb;
    }
    return c;
}

ProcCpuInfo ParseProcCpuinfo(const QByteArray& text)
{
    // Only the first processor's block counts; keys before the first
    // "processor" line (old ARM kernels) and after the blocks (the
    // "Hardware" trailer) describe the machine as a whole.
    QString vendorId, modelName, processorText, cpuModel, cpu;
    // The have-flags are kept apart from the numbers because 0 can be a parsed value as well as
    // the starting one.
    unsigned implementer = 0, part = 0, variant = 0, revision = 0, architecture = 0;
    bool haveImplementer = false, havePart = false;
    int processorLines = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        // Lines without a colon, such as the blank ones between blocks, hold no key.
        const qsizetype colon = raw.indexOf(':');
        if (colon < 0)
            continue;
        const QString key = QString::fromUtf8(raw.left(colon)).trimmed();
        const QString value = QString::fromUtf8(raw.mid(colon + 1)).trimmed();
        // The comparison minds the case: "processor" opens a block, while "Processor" further down
        // is a key whose value may name the chip. The second "processor" line ends the scan.
        if (key == QLatin1String("processor")) {
            ++processorLines;
            if (processorLines > 1)
                break;
            continue;
        }
        // Keeps the first non-empty value of a key; later repeats change nothing.
        auto once = [&](QString& slot) {
            if (slot.isEmpty())
                slot = value;
        };
        if (key == QLatin1String("vendor_id"))
            once(vendorId);
        else if (key == QLatin1String("model name"))
            once(modelName);
        else if (key == QLatin1String("Processor"))
            once(processorText);
        else if (key == QLatin1String("cpu model"))
            once(cpuModel);
        else if (key == QLatin1String("cpu"))
            once(cpu);
        else if (key == QLatin1String("CPU implementer") && !haveImplementer)
            haveImplementer = ParseCpuinfoNumber(value, implementer);
        else if (key == QLatin1String("CPU part") && !havePart)
            havePart = ParseCpuinfoNumber(value, part);
        else if (key == QLatin1String("CPU variant"))
            ParseCpuinfoNumber(value, variant);
        else if (key == QLatin1String("CPU revision"))
            ParseCpuinfoNumber(value, revision);
        else if (key == QLatin1String("CPU architecture"))
            ParseCpuinfoNumber(value, architecture); // "7" or "8" ("AArch64" on old kernels gives 0)
    }

    ProcCpuInfo out;
    // A stated vendor goes before the one derived from the implementer code.
    out.Vendor = !vendorId.isEmpty() ? vendorId : haveImplementer ? ArmImplementerName(implementer) : QString();
    // The name is taken from the first of these keys that has a value; the Arm part number is the
    // last resort.
    if (!modelName.isEmpty())
        out.Name = modelName;
    else if (!processorText.isEmpty())
        out.Name = processorText;
    else if (!cpuModel.isEmpty())
        out.Name = cpuModel;
    else if (!cpu.isEmpty())
        out.Name = cpu;
    else if (havePart) {
        // Part numbers are each implementer's own, so Arm's table is asked for implementer 0x41
        // only. Part 0xD0C is then "Neoverse-N1"; an unlisted part 0xA1 becomes "part 0x0a1",
        // padded to three digits.
        const QString known = implementer == 0x41 ? ArmPartName(part) : QString();
        out.Name = !known.isEmpty() ? known : QStringLiteral("part 0x%1").arg(part, 3, 16, QLatin1Char('0'));
    }
    // Arm's numbers take the places of the x86 signature: architecture 8, variant 0x3 and revision
    // 1 give family 8, model 3, stepping 1.
    if (haveImplementer) {
        out.Signature.Family = uint8_t(architecture);
        out.Signature.Model = uint8_t(variant);
        out.Signature.Stepping = uint8_t(revision);
    }
    out.Vendor = CutTo255(out.Vendor);
    out.Name = CutTo255(out.Name);
    return out;
}

// The kernel states kHz, so 2400000 gives 2400. A missing or non-positive figure gives 0. This is
// the highest clock, not the present one.
uint32_t ReadCpufreqMaxMhz(const QString& cpufreqDir)
{
    const auto khz = qvsysfs::ReadInt(cpufreqDir.toStdString(), "cpuinfo_max_freq");
    if (!khz || *khz <= 0)
        return 0;
    return uint32_t(*khz / 1000);
}

#ifdef QV_HAVE_CPUID
namespace {
// Milliseconds of the machine's own clock: the processor's clock is
// measured against the machine's second, whatever time the program keeps.
uint32_t MachineTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 32-bit count wraps after about 49.7 days, so callers must compare differences taken in
    // uint32_t, which stay right across the wrap.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
} // namespace
#endif

uint32_t MeasureCpuClock()
{
#ifdef QV_HAVE_CPUID
    // Waiting for the tick to move on starts the measurement near the beginning of a millisecond
    // instead of somewhere inside one.
    const uint32_t t0 = MachineTickMs();
    uint32_t t1 = t0;
    while (uint32_t(t1 - t0) < 2)
        t1 = MachineTickMs();
    const uint64_t c1 = SerializedTicks();
    // Spins without sleeping, until the difference reaches 1001 ms. The calling thread is busy for
    // the whole time, which is why the start-up runs this on a thread of its own.
    while (uint32_t(MachineTickMs() - t1) <= 1000) {
    }
    const uint64_t c2 = SerializedTicks();
    return ClockMhzFromCounters(c1, c2);
#else
    return 0;
#endif
}

namespace {
// The first processor stands for the whole machine, for its caches as for its highest clock.
const char* const CpuSysfsDir = "/sys/devices/system/cpu/cpu0";
}

// Takes about a second on x86, but is a single file read elsewhere. 0 means that no clock was
// found.
uint32_t CpuClockMhz()
{
#ifdef QV_HAVE_CPUID
    return MeasureCpuClock();
#else
    return ReadCpufreqMaxMhz(QString::fromLatin1(CpuSysfsDir) + QStringLiteral("/cpufreq"));
#endif
}

// Fills the identity without measuring the clock. Extensions is set on the CPUID path only.
CpuIdentity IdentifyCpu()
{
    CpuIdentity id;
    const QString cpuDir = QString::fromLatin1(CpuSysfsDir);
#ifdef QV_HAVE_CPUID
    id.Vendor = CpuVendorFromRegs(Cpuid(0));
    // Every x86-64 processor has the brand and extended feature leaves;
    // the highest extended leaf is asked all the same, so a processor
    // without them gives empty fields rather than another leaf's answer.
    const uint32_t maxExt = Cpuid(0x80000000u).eax;
    // A leaf beyond the highest one is answered with a fresh CpuidRegs, without executing CPUID
    // for it.
    const auto ext = [maxExt](uint32_t leaf) { return maxExt >= leaf ? Cpuid(leaf) : CpuidRegs{}; };
    id.Name = CutTo255(CpuBrandFromRegs(ext(0x80000002u), ext(0x80000003u), ext(0x80000004u)));
    const CpuidRegs leaf1 = Cpuid(1);
    const CpuidRegs ext1 = ext(0x80000001u);
    CpuFeatureRegs features;
    features.Leaf1Ecx = leaf1.ecx;
    features.Leaf1Edx = leaf1.edx;
    features.ExtEcx = ext1.ecx;
    features.ExtEdx = ext1.edx;
    // Leaf 7 (subleaf 0 and 1) where the highest standard leaf reaches it.
    if (Cpuid(0).eax >= 7) {
        const CpuidRegs l7 = CpuidSub(7, 0);
        features.Leaf7Ebx = l7.ebx;
        features.Leaf7Ecx = l7.ecx;
        features.Leaf7Edx = l7.edx;
        // Subleaf 0 gives the highest subleaf of leaf 7 in EAX, so subleaf 1 is asked only where
        // it exists.
        if (l7.eax >= 1)
            features.Leaf7Sub1Eax = CpuidSub(7, 1).eax;
    }
    id.Extensions = CpuExtensionsText(features);
    id.Signature = DecodeCpuSignature(leaf1.eax);
    const CpuidRegs l5 = ext(0x80000005u), l6 = ext(0x80000006u);
    id.Cache = DecodeCacheLeaves(l5.ecx, l5.edx, l6.ecx);
    // Intel leaves 0x80000005 empty (and some hypervisors both leaves):
    // the kernel's cache folder fills the sizes the leaves leave at 0.
    if (id.Cache.L1Code == 0 || id.Cache.L1Data == 0 || id.Cache.L2 == 0) {
        // Read once and used field by field: if the leaves gave 256 KB of L2 but no L1 sizes, the
        // 256 stays and only the L1 sizes come from here.
        const CpuCacheSizes s = ReadSysfsCacheSizes(cpuDir + QStringLiteral("/cache"));
        if (id.Cache.L1Code == 0)
            id.Cache.L1Code = s.L1Code;
        if (id.Cache.L1Data == 0)
            id.Cache.L1Data = s.L1Data;
        if (id.Cache.L2 == 0)
            id.Cache.L2 = s.L2;
    }
#else
    QFile f(QStringLiteral("/proc/cpuinfo"));
    // If the file can't be opened, vendor, name and signature keep their initial values and the
    // cache sizes are still read.
    if (f.open(QIODevice::ReadOnly)) {
        const ProcCpuInfo p = ParseProcCpuinfo(f.readAll());
        id.Vendor = p.Vendor;
        id.Name = p.Name;
        id.Signature = p.Signature;
    }
    id.Cache = ReadSysfsCacheSizes(cpuDir + QStringLiteral("/cache"));
#endif
    return id;
}
