/*
 * Supplies the arithmetic and memory work of a load thread, and the sysfs lookup that sizes the
 * memory to sweep. CurrentCpuCacheDir names a folder; WorkingSetBytes walks it, passing each size
 * through ReadFirstLine and ParseCacheSize. A block needs FillVectorBlock before its first
 * VectorBlockPass, which rewrites it in place, so one pass feeds the next. No state is kept here:
 * block, stripe and cursor belong to the caller.
 */
#include "load/CompanionKernels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string>

#include <dirent.h>
#include <sched.h>

// The vector block is built once per instruction set on x86-64 (GCC picks
// the variant when the program loads); elsewhere for the baseline only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_VECTOR_CLONES __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#elif defined(__x86_64__) && defined(__clang__)
#define QV_VECTOR_CLONES __attribute__((target_clones("default", "avx2", "avx512f")))
#else
#define QV_VECTOR_CLONES
#endif

namespace {

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    // Trailing blanks would otherwise end up in the unit that ParseCacheSize compares exactly.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// Sine and cosine of |t| <= 1.25 as polynomials (Taylor to t^11 and t^12,
// error below 1e-9 there): plain multiply-adds that vectorise.
inline double SinSmall(double t)
{
    const double t2 = t * t;
    // Horner's scheme in t2, highest coefficient first; the closing multiplication by t restores
    // the odd powers.
    double p = -1.0 / 39916800.0;
    p = p * t2 + 1.0 / 362880.0;
    p = p * t2 - 1.0 / 5040.0;
    p = p * t2 + 1.0 / 120.0;
    p = p * t2 - 1.0 / 6.0;
    p = p * t2 + 1.0;
    return p * t;
}

inline double CosSmall(double t)
{
    const double t2 = t * t;
    double p = 1.0 / 479001600.0;
    p = p * t2 - 1.0 / 3628800.0;
    p = p * t2 + 1.0 / 40320.0;
    p = p * t2 - 1.0 / 720.0;
    p = p * t2 + 1.0 / 24.0;
    p = p * t2 - 0.5;
    return p * t2 + 1.0;
}

} // namespace

uint64_t ParseCacheSize(const std::string& text)
{
    size_t i = 0;
    uint64_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Checked before the multiplication, so v * 10 plus a digit still fits in 64 bits.
        if (v > (uint64_t(1) << 50))
            return 0;
        v = v * 10 + uint64_t(text[i] - '0');
        ++i;
    }
    if (i == 0)
        return 0;
    // Whatever follows the digits must match a unit exactly: "36M" gives 36 << 20 = 37748736,
    // while "36MB" gives 0.
    const std::string unit = text.substr(i);
    if (unit.empty())
        return v;
    if (unit == "K" || unit == "k")
        return v << 10;
    if (unit == "M")
        return v << 20;
    if (unit == "G")
        return v << 30;
    return 0;
}

uint64_t WorkingSetBytes(const std::string& cacheDir)
{
    int bestLevel = 0;
    uint64_t bestSize = 0;
    if (DIR* d = ::opendir(cacheDir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("index", 0) != 0)
                continue;
            const std::string dir = cacheDir + '/' + name;
            const std::string levelText = ReadFirstLine(dir + "/level");
            // One or two digits only, so std::stoi below can neither throw nor overflow.
            if (levelText.empty() || levelText.size() > 2 ||
                !std::all_of(levelText.begin(), levelText.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const int level = std::stoi(levelText);
            const uint64_t size = ParseCacheSize(ReadFirstLine(dir + "/size"));
            // Skipped before the comparison, so a level without a usable size cannot displace a
            // lower one that has it.
            if (size == 0)
                continue;
            if (level > bestLevel || (level == bestLevel && size > bestSize)) {
                bestLevel = level;
                bestSize = size;
            }
        }
        ::closedir(d);
    }
    uint64_t bytes = std::max(kMinWorkingSetBytes, 2 * bestSize);
    const uint64_t mib = uint64_t(1) << 20;
    // Rounds up: a 33000K cache doubles to 66000 KiB, about 64.5 MiB, and gives 65 MiB.
    return (bytes + mib - 1) / mib * mib;
}

std::string CurrentCpuCacheDir()
{
    const int cpu = ::sched_getcpu();
    return "/sys/devices/system/cpu/cpu" + std::to_string(cpu < 0 ? 0 : cpu) + "/cache";
}

unsigned CompanionCount(unsigned cpus)
{
    return cpus > 0 ? cpus : 1;
}

unsigned AllowedCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread. The call also fails when the kernel's CPU mask is larger
    // than cpu_set_t, and the count is then 1.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? unsigned(n) : 1u;
}

void FillVectorBlock(double* block, unsigned seed)
{
    uint32_t x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < kVectorBlockDoubles; ++i) {
        x = x * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 2^24 - 1, map to -1 up to just below 1.
        block[i] = double(x >> 8) / double(1u << 23) - 1.0;
    }
}

QV_VECTOR_CLONES
void VectorBlockPass(double* block)
{
    for (size_t i = 0; i < kVectorBlockDoubles; ++i) {
        const double x = block[i];
        const double y = x * 0.75 + 0.125;         // [-0.625, 0.875]
        const double s = std::sqrt(y * y + 0.5);   // [0.707, 1.173]
        const double t = y * s;                    // |t| < 1.03
        // The result is the next pass's input, so its bound keeps t within the range of the
        // polynomials however many passes run.
        const double next = 0.5 * SinSmall(t) + 0.5 * CosSmall(t) * x; // |next| <= 1
        block[i] = next;
    }
}

uint64_t SweepSlice(uint64_t* stripe, size_t stripeWords, size_t* cursor, size_t words)
{
    if (stripeWords == 0)
        return 0;
    size_t at = *cursor % stripeWords;
    size_t left = words;
    while (left > 0) {
        // Runs end at the stripe's end, so the inner loop needs no wrap test: with 10 words,
        // cursor 8 and 5 to sweep, it does words 8-9, then 0-2, and leaves the cursor at 3.
        const size_t run = std::min(left, stripeWords - at);
        uint64_t* p = stripe + at;
        for (size_t i = 0; i < run; ++i)
            p[i] += 0x9E3779B97F4A7C15ull;
        left -= run;
        at += run;
        if (at == stripeWords)
            at = 0;
    }
    *cursor = at;
    return uint64_t(words) * 16u;
}
