// Processor identification: vendor, brand, signature, extensions, caches
// and clock.  The decoding works on register values (tests feed recorded
// ones); the queries run the instructions on x86-64 and read /proc/cpuinfo
// and cpufreq elsewhere.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct CpuSignatureValues {
    uint8_t Family = 0;
    uint8_t Model = 0;
    uint8_t Stepping = 0;
};

struct CpuCacheSizes {
    uint16_t L1Code = 0; // KB
    uint16_t L1Data = 0; // KB
    uint16_t L2 = 0;     // KB
};

// --- Decoding of CPUID answers ---------------------------------------------

// The 12 vendor characters: the bytes of EBX, EDX, ECX of leaf 0, each
// register lowest byte first.
QString CpuVendorFromRegs(const CpuidRegs& leaf0);
// The brand text of leaves 0x80000002..4 (EAX, EBX, ECX, EDX of each,
// lowest byte first), kept up to its first zero byte; leading spaces stay.
QString CpuBrandFromRegs(const CpuidRegs& l2, const CpuidRegs& l3, const CpuidRegs& l4);
// Leaf 1 EAX: stepping bits 0-3, model bits 4-7, family bits 8-11, with the
// extended fields as the processor makers define them: family + extended
// family (bits 20-27) when family is 15; model + extended model (bits
// 16-19) * 16 when family is 6 or 15.
CpuSignatureValues DecodeCpuSignature(uint32_t leaf1Eax);
// The registers that tell the instruction-set extensions: leaf 1, leaf
// 0x80000001, leaf 7 subleaf 0 and subleaf 1 (0 where the processor has no
// such leaf).
struct CpuFeatureRegs {
    uint32_t Leaf1Ecx = 0, Leaf1Edx = 0;
    uint32_t ExtEcx = 0, ExtEdx = 0;             // leaf 0x80000001
    uint32_t Leaf7Ebx = 0, Leaf7Ecx = 0, Leaf7Edx = 0;
    uint32_t Leaf7Sub1Eax = 0;
};

// The extension text, each entry "| NAME ".  First the six of EDX of leaf
// 1 and 0x80000001: MMX (1:23), Ext. MMX (e:22), SSE (1:25), SSE2 (1:26),
// 3DNow! (e:31), Ext. 3DNow! (e:30); then SSE3 (1 ECX:0), SSSE3 (1 ECX:9),
// SSE4.1 (1 ECX:19), SSE4.2 (1 ECX:20), SSE4a (e ECX:6), AVX (1 ECX:28),
// AVX2 (7 EBX:5), FMA (1 ECX:12), FMA4 (e ECX:16), AVX-VNNI (7.1 EAX:4);
// last AVX-512 as one entry, its foundation and then the further subsets
// the processor has, after commas: "| AVX-512F, CD, BW, DQ, VL ".
QString CpuExtensionsText(const CpuFeatureRegs& regs);
// The same from EDX of leaf 1 and of leaf 0x80000001 alone: the first six.
QString CpuExtensionsText(uint32_t leaf1Edx, uint32_t extLeaf1Edx);
// Cache sizes of leaves 0x80000005 (EDX 24-31 code, ECX 24-31 data) and
// 0x80000006 (ECX 16-31 level 2).
CpuCacheSizes DecodeCacheLeaves(uint32_t l5Ecx, uint32_t l5Edx, uint32_t l6Ecx);

// MHz from the time-stamp counter read before and after the one-second
// measurement: (after - before) / 1,000,000, remainder dropped.  The
// readings and their difference are 64-bit, so a processor above 4295 MHz
// does not wrap.
uint32_t ClockMhzFromCounters(uint64_t before, uint64_t after);

// --- Other sources -------------------------------------------------------------

// Cache sizes from a cpu's sysfs cache folder (…/cpu0/cache): the index*
// entries of level 1 type Instruction and Data and level 2 (Unified or
// Data).  Sizes are given as "32K" or "8M"; a missing entry gives 0, a size
// above 65535 KB is held at 65535.
CpuCacheSizes ReadSysfsCacheSizes(const QString& cacheDir);

// What /proc/cpuinfo says of the first processor on machines without CPUID.
struct ProcCpuInfo {
    QString Vendor;             // "vendor_id", else the maker of "CPU implementer"
    QString Name;               // "model name", "Processor", "cpu model", "cpu"; else the part's name
    CpuSignatureValues Signature; // ARM: family = architecture, model = variant, stepping = revision
};
ProcCpuInfo ParseProcCpuinfo(const QByteArray& text);

// Maximum clock of a cpufreq folder (cpuinfo_max_freq, kHz) in MHz; 0
// when it cannot be read.
uint32_t ReadCpufreqMaxMhz(const QString& cpufreqDir);

// --- Queries on this machine ----------------------------------------------

// What the CPU stage stores, in the order it is gathered; the clock comes
// apart (CpuClockMhz), as it takes a second.
struct CpuIdentity {
    QString Vendor;
    QString Name;
    QString Extensions;
    CpuSignatureValues Signature;
    CpuCacheSizes Cache;
};

// x86-64: the CPUID queries and, when leaves 0x80000005/6 give 0, the sysfs
// cache folder.  Other architectures: /proc/cpuinfo, sysfs caches, no
// extensions.  Quick: no clock measurement.
CpuIdentity IdentifyCpu();

// The processor's clock in MHz.  x86-64: MeasureCpuClock, about one second
// of busy-waiting on the calling thread, any thread (it counts time-stamp
// ticks across a wall-clock interval; what else runs does not change it).
// Other architectures: cpufreq's maximum of cpu0, at once.
uint32_t CpuClockMhz();

// The clock measurement alone: time-stamp ticks between two serialized
// reads a little more than 1000 ms apart, taken as one second.
uint32_t MeasureCpuClock();
