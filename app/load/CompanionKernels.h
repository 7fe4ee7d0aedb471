// The work of a companion load thread as plain functions: the vector
// block, the memory sweep and the size of the working set they sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Doubles in one vector block (32 KiB: it stays in the first-level cache,
// so the vector units, not memory, are its cost).
constexpr size_t kVectorBlockDoubles = 4096;

// The smallest working set of the memory sweeps.
constexpr uint64_t kMinWorkingSetBytes = 64ull << 20;

// The size of a cache as sysfs writes it ("32K", "8192K", "36M", "1G",
// plain bytes); 0 when the text is none of these.
uint64_t ParseCacheSize(const std::string& text);

// The working set for the CPU whose cache folder is `cacheDir` (sysfs
// /sys/devices/system/cpu/cpuN/cache, holding index0, index1, ... each
// with `level` and `size`): twice the largest cache of the highest level,
// at least kMinWorkingSetBytes, a whole number of MiB.  Missing or
// unreadable entries count as absent, so a folder without any gives the
// minimum.
uint64_t WorkingSetBytes(const std::string& cacheDir);

// The cache folder of the CPU the calling thread runs on.
std::string CurrentCpuCacheDir();

// Companion threads for `cpus` CPUs that the process may run on: one for
// every CPU, at least one.  The render loop's CPU is one too: its main
// thread waits on the display and the renderer, and the load thread of max
// waits for its synced writes, and a companion fills those waits; at idle
// priority a companion takes only the time the render loop and the load
// thread leave.
unsigned CompanionCount(unsigned cpus);

// CPUs the calling thread may run on (sched_getaffinity), at least 1.
unsigned AllowedCpuCount();

// One vector pass over `block` (kVectorBlockDoubles doubles, each in
// [-1, 1]): multiply-add, square root, sine and cosine, element by element
// so the compiler vectorises it; every element stays in [-1, 1].  Built
// for the baseline and, on x86-64, for AVX2 with FMA and for AVX-512, the
// variant chosen when the program loads.  The file is built with
// -fno-math-errno, so the square root vectorises.
void VectorBlockPass(double* block);

// Fills a vector block with its starting values, all in [-1, 1].
void FillVectorBlock(double* block, unsigned seed);

// One slice of a memory sweep: reads and writes `words` 64-bit words of
// `stripe` from `*cursor`, wrapping at `stripeWords`, and moves the cursor
// on.  Returns the bytes read and written (16 per word).
uint64_t SweepSlice(uint64_t* stripe, size_t stripeWords, size_t* cursor, size_t words);
