// CPUID decoding on recorded register values.
#include "sysinfo/CPUID.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Leaves 0x80000002..4 holding a 48-byte brand text (zero padded).
void BrandRegs(const char* text, CpuidRegs (&out)[3])
{
    char bytes[48] = {};
    std::memcpy(bytes, text, std::min<size_t>(std::strlen(text), 48));
    for (int l = 0; l < 3; ++l) {
        uint32_t* r[4] = {&out[l].eax, &out[l].ebx, &out[l].ecx, &out[l].edx};
        for (int i = 0; i < 4; ++i)
            std::memcpy(r[i], bytes + 16 * l + 4 * i, 4);
    }
}

} // namespace

TEST(CpuidDecode, VendorFromLeafZero)
{
    // Recorded: an AMD EPYC and an Intel Core i7-8550U.
    EXPECT_EQ(CpuVendorFromRegs({0x10, 0x68747541, 0x444d4163, 0x69746e65}), QStringLiteral("AuthenticAMD"));
    EXPECT_EQ(CpuVendorFromRegs({0x16, 0x756e6547, 0x6c65746e, 0x49656e69}), QStringLiteral("GenuineIntel"));
}

TEST(CpuidDecode, BrandKeepsLeadingSpacesAndStopsAtZero)
{
    // Recorded (AMD EPYC under KVM): "AMD EPYC" and zeros.
    EXPECT_EQ(CpuBrandFromRegs({0x20444d41, 0x43595045, 0, 0}, {}, {}), QStringLiteral("AMD EPYC"));

    CpuidRegs r[3];
    BrandRegs("       Intel(R) Pentium(R) 4 CPU 2.40GHz", r);
    EXPECT_EQ(CpuBrandFromRegs(r[0], r[1], r[2]), QStringLiteral("       Intel(R) Pentium(R) 4 CPU 2.40GHz"));
    // A full 48 characters without a zero byte.
    const char* full = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv";
    BrandRegs(full, r);
    EXPECT_EQ(CpuBrandFromRegs(r[0], r[1], r[2]), QString::fromLatin1(full));
}

TEST(CpuidDecode, SignatureWithExtendedFields)
{
    struct Case {
        uint32_t eax;
        int family, model, stepping;
        const char* what;
    } cases[] = {
        {0x00a00f11, 25, 1, 1, "AMD Zen 3 (family 15 + 10)"},
        {0x00800f82, 23, 8, 2, "AMD Zen+ (family 15 + 8)"},
        {0x000806ea, 6, 142, 10, "Intel Kaby Lake R (model 14 + 8 * 16)"},
        {0x000306c3, 6, 60, 3, "Intel Haswell"},
        {0x00000f29, 15, 2, 9, "Pentium 4: family 15 + 0"},
        {0x00020f32, 15, 35, 2, "Athlon 64 X2: model 3 + 2 * 16"},
        {0x00000543, 5, 4, 3, "Pentium MMX: no extended fields"},
        {0x00f30543, 5, 4, 3, "extended bits are ignored below family 6"},
    };
    for (const Case& c : cases) {
        const CpuSignatureValues s = DecodeCpuSignature(c.eax);
        EXPECT_EQ(s.Family, c.family) << c.what;
        EXPECT_EQ(s.Model, c.model) << c.what;
        EXPECT_EQ(s.Stepping, c.stepping) << c.what;
    }
}

TEST(CpuidDecode, ExtensionTextInTableOrder)
{
    struct Case {
        uint32_t edx1, edxExt;
        const char* text;
    } cases[] = {
        {0x178bfbfd, 0x2fd3fbfd, "| MMX | Ext. MMX | SSE | SSE2 "},                // AMD EPYC
        {0xbfebfbff, 0x2c100800, "| MMX | SSE | SSE2 "},                           // Intel Core
        {0x0383fbff, 0xc1c3fbff, "| MMX | Ext. MMX | SSE | 3DNow! | Ext. 3DNow! "}, // Athlon XP
        {0, 0, ""},
        {1u << 26, 1u << 30, "| SSE2 | Ext. 3DNow! "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuExtensionsText(c.edx1, c.edxExt), QString::fromLatin1(c.text)) << c.text;
}

TEST(CpuidDecode, ExtensionTextFromEveryFeatureLeaf)
{
    // Leaves recorded on the machines named; the texts worked out by hand
    // from the bits the header lists.
    struct Case {
        CpuFeatureRegs regs;
        const char* text;
        const char* what;
    } const cases[] = {
        {{0xfffa3203, 0x178bfbfd, 0x004003f3, 0x2fd3fbfd, 0xf1bf07ab, 0x00405fc6, 0x00000110, 0x00000030},
         "| MMX | Ext. MMX | SSE | SSE2 | SSE3 | SSSE3 | SSE4.1 | SSE4.2 | SSE4a | AVX | AVX2 | FMA | AVX-VNNI "
         "| AVX-512F, CD, BW, DQ, VL, IFMA, VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ, BF16, VP2INTERSECT ",
         "AMD EPYC with AVX-512"},
        {{0x7ffafbbf, 0xbfebfbff, 0x00000121, 0x2c100800, 0x029c67af, 0, 0x9c000400, 0},
         "| MMX | SSE | SSE2 | SSE3 | SSSE3 | SSE4.1 | SSE4.2 | AVX | AVX2 | FMA ", "Intel Core i7-8550U"},
        {{0x00802009, 0x178bfbff, 0x000037ff, 0xefd3fbff, 0, 0, 0, 0},
         "| MMX | Ext. MMX | SSE | SSE2 | 3DNow! | Ext. 3DNow! | SSE3 | SSE4a ", "AMD Phenom II (no leaf 7)"},
        {{0x1e98220b, 0x178bfbff, 0x01c9bfff, 0x2fd3fbff, 0, 0, 0, 0},
         "| MMX | Ext. MMX | SSE | SSE2 | SSE3 | SSSE3 | SSE4.1 | SSE4.2 | SSE4a | AVX | FMA4 ",
         "AMD FX (Bulldozer)"},
        // AVX-512F alone, and subsets without the foundation (not named).
        {{0, 0, 0, 0, 1u << 16, 0, 0, 0}, "| AVX-512F ", "foundation only"},
        {{0, 0, 0, 0, (1u << 28) | (1u << 30), 1u << 1, 1u << 23, 1u << 5}, "", "subsets without F"},
        {{0, 0, 0, 0, (1u << 16) | (1u << 31), 0, 1u << 23, 0}, "| AVX-512F, VL, FP16 ", "FP16 from EDX"},
        {{}, "", "nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuExtensionsText(c.regs), QString::fromLatin1(c.text)) << c.what;
    // The two-register form is the first six alone.
    EXPECT_EQ(CpuExtensionsText(0x178bfbfd, 0x2fd3fbfd), QStringLiteral("| MMX | Ext. MMX | SSE | SSE2 "));
}

TEST(CpuidDecode, CacheBits)
{
    // Recorded AMD EPYC: 32 KB code, 32 KB data, 512 KB level 2.
    CpuCacheSizes c = DecodeCacheLeaves(0x20080140, 0x20080140, 0x02006140);
    EXPECT_EQ(c.L1Code, 32);
    EXPECT_EQ(c.L1Data, 32);
    EXPECT_EQ(c.L2, 512);
    // Code and data come from different registers.
    c = DecodeCacheLeaves(0x40000000, 0x20000000, 0xFFFF0000);
    EXPECT_EQ(c.L1Code, 32);
    EXPECT_EQ(c.L1Data, 64);
    EXPECT_EQ(c.L2, 65535);
    // Intel leaves leaf 0x80000005 empty.
    c = DecodeCacheLeaves(0, 0, 0x01006040);
    EXPECT_EQ(c.L1Code, 0);
    EXPECT_EQ(c.L1Data, 0);
    EXPECT_EQ(c.L2, 256);
}

TEST(CpuidDecode, ClockFromTheCounterReadings)
{
    struct Case {
        uint64_t before, after;
        uint32_t mhz;
    } cases[] = {
        {1000, 1000 + 1701999999ull, 1701},                    // 1700 MHz over 1001 ms
        {5000000, 5999999, 0},                                  // below 1 MHz
        {0, 5205200000ull, 5205},                               // 5.2 GHz: above 2^32 ticks
        {0x1FFFF0000ull, 0x1FFFF0000ull + 5205200000ull, 5205}, // low word of after below before's
        {0xFFFFFFFF00000000ull, 0xFFFFFFFF00000000ull + 2496000000ull, 2496}, // a counter high up
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockMhzFromCounters(c.before, c.after), c.mhz) << c.before << " " << c.after;
}
