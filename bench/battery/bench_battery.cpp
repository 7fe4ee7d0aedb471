// Time of one QV_GetBatteryInfo and one QV_CalculateResultTime against the
// floor: a minimal reader that lists the class folder once through a
// descriptor and reads, with openat relative to it, one read and close,
// every attribute the call has to read (the type of every entry it has to
// look at, and the attributes a tree lacks, which cost a failed open).
// Where the entries are links into /sys/devices (sysfs, umockdev), the
// library does a little more: it reads a battery's attributes after its
// type through the directory the link points to (one openat O_PATH and one
// close more for each battery), so they all come from one entry even if the
// link is re-pointed; that saves resolving the link at every attribute.
// Entries that are plain folders (the simulated tree) it reads as the
// floor does.  Library and floor runs alternate; the figures are
// medians of the rounds.  The heap allocations of one call are counted
// through this program's operator new, which the library's calls reach too.
//
//   bench_battery [--dir POWER_SUPPLY_DIR] [--rounds N] [--batch N]
//                 [--once info|time|floor-info|floor-time] [--upower]
//
// Without --dir, a simulated two-battery tree (AC, BAT0, BAT1) in a
// temporary folder is used.  --once runs one call (or one floor) between
// an open and a close of /dev/null and exits (for strace).
// --upower also compares one call with one D-Bus GetAll of the battery from
// UPower on the same tree; bench/battery/upower-compare.sh starts upowerd on
// a umockdev tree and a private system bus and runs this with --upower.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "QVbattery.h"
#include "SimBattery.h"
#include "UpowerCompare.h"

namespace {

using Clock = std::chrono::steady_clock;

// What QV_GetBatteryInfo reads of one battery entry: the enumeration (type,
// scope, present), the tag (serial_number), the information (capacities,
// technology, cycle count, charge behaviour), the texts and the status.
const char* const kBatteryAttributes[] = {
    "type", "scope", "present", "serial_number", "energy_full", "energy_full_design", "technology",
    "cycle_count", "charge_behaviour", "model_name", "manufacturer", "status", "capacity_level",
    "energy_now", "voltage_now", "power_now",
};
// The mains scan of the status: type, scope and online of the mains supply.
const char* const kMainsAttributes[] = {"type", "scope", "online"};
// What the run-time estimate needs of a battery: whether it is a present
// system battery, and its charge now and full.
const char* const kEstimateAttributes[] = {"type", "scope", "present", "energy_full", "energy_now"};
// What the enumeration needs of an entry that is no battery: its type.
const char* const kTypeAttribute[] = {"type"};

volatile unsigned long gSink = 0;

// Every operator new of the process, the library's included.
unsigned long gAllocations = 0;

// The floor of one call: a minimal reader of the same attributes.  The
// class folder is opened and listed once; each attribute is opened
// relative to it, read once and closed.
struct Floor {
    std::string root;
    std::vector<std::string> paths; // "BAT0/energy_now", relative to root
    void Run() const
    {
        const int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return;
        alignas(dirent64) char list[16384];
        ssize_t n;
        while ((n = getdents64(dir, list, sizeof list)) > 0)
            gSink = gSink + static_cast<unsigned long>(n);
        char buf[4096];
        for (const auto& p : paths) {
            const int fd = openat(dir, p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            gSink = gSink + static_cast<unsigned long>(read(fd, buf, sizeof buf));
            close(fd);
        }
        close(dir);
    }
};

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Entries the tree lacks are left out: the library reads nothing of them.
// Attributes an entry lacks stay in: they cost the library a failed open.
template <size_t N>
void Add(Floor& f, const std::string& entry, const char* const (&attrs)[N])
{
    if (!Exists(f.root + "/" + entry))
        return;
    for (const char* attr : attrs)
        f.paths.push_back(entry + "/" + attr);
}

// QV_GetBatteryInfo(0): the enumeration, the whole information of BAT0 and
// the mains scan of its status (which must see that BAT1 is no mains
// supply).
Floor InfoFloor(const std::string& root)
{
    Floor f{root, {}};
    Add(f, "AC", kMainsAttributes);
    Add(f, "BAT0", kBatteryAttributes);
    Add(f, "BAT1", kTypeAttribute);
    return f;
}

// QV_CalculateResultTime: presence and percent of batteries 0 and 1.
Floor TimeFloor(const std::string& root)
{
    Floor f{root, {}};
    Add(f, "AC", kTypeAttribute);
    Add(f, "BAT0", kEstimateAttributes);
    Add(f, "BAT1", kEstimateAttributes);
    return f;
}

template <typename F>
double NanosPerCall(long batch, F&& f)
{
    const auto t0 = Clock::now();
    for (long i = 0; i < batch; ++i)
        f();
    const auto t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(batch);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pair {
    double library, floor;
};

// Rounds of `batch` library calls and `batch` floor runs, alternating which
// goes first; the medians.
template <typename L>
Pair Measure(int rounds, long batch, L&& library, const Floor& floor)
{
    for (long i = 0; i < batch; ++i) { // warm-up: caches, page tables
        library();
        floor.Run();
    }
    std::vector<double> lib, flo;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            lib.push_back(NanosPerCall(batch, library));
            flo.push_back(NanosPerCall(batch, [&] { floor.Run(); }));
        } else {
            flo.push_back(NanosPerCall(batch, [&] { floor.Run(); }));
            lib.push_back(NanosPerCall(batch, library));
        }
    }
    return {Median(lib), Median(flo)};
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path) == 0 ? 0 : -1;
}

} // namespace

void* operator new(std::size_t size)
{
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Heap allocations of one call, after the warm-up.
template <typename F>
unsigned long AllocationsPerCall(F&& f)
{
    f();
    const unsigned long before = gAllocations;
    f();
    return gAllocations - before;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, once;
    int rounds = 21;
    long batch = 200;
    bool upower = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--batch") && i + 1 < argc)
            batch = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--once") && i + 1 < argc)
            once = argv[++i];
        else if (!std::strcmp(argv[i], "--upower"))
            upower = true;
        else {
            std::fprintf(stderr, "usage: bench_battery [--dir POWER_SUPPLY_DIR] [--rounds N] [--batch N] "
                                 "[--once info|time|floor-info|floor-time] [--upower]\n");
            return 2;
        }
    }
    rounds = std::max(rounds, 1);
    batch = std::max(batch, 1L);

    std::string tmp;
    if (dir.empty()) {
        char pattern[] = "/tmp/qvbattery-bench.XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        tmp = pattern;
        dir = tmp + "/power_supply";
        qvsim::SimOptions o;
        o.batteries = 2;
        o.unplugAfter = 0;
        qvsim::SimulatedBattery sim(o);
        std::string error;
        if (!sim.Create(dir, &error) || !sim.Update(600)) {
            std::fprintf(stderr, "bench_battery: %s\n", error.c_str());
            return 1;
        }
    }
    setenv("QVBATTERY_POWER_SUPPLY_DIR", dir.c_str(), 1);
    auto cleanup = [&] {
        if (!tmp.empty())
            nftw(tmp.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    };

    const Floor infoFloor = InfoFloor(dir);
    const Floor timeFloor = TimeFloor(dir);
    auto info = [] {
        BatteryInfo i;
        QV_GetBatteryInfo(0, &i);
    };
    auto total = [] {
        int32_t t;
        QV_CalculateResultTime(1800000, &t);
    };

    if (!once.empty()) {
        // Marks around the call, so an strace log shows where it starts.
        const int mark = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (once == "info")
            info();
        else if (once == "time")
            total();
        else if (once == "floor-info")
            infoFloor.Run();
        else if (once == "floor-time")
            timeFloor.Run();
        if (mark >= 0)
            close(mark);
        cleanup();
        return 0;
    }

    BatteryInfo first{};
    const int32_t infoResult = QV_GetBatteryInfo(0, &first);
    int32_t t = 0;
    const int32_t timeResult = QV_CalculateResultTime(1800000, &t);
    std::printf("power_supply folder: %s\n", dir.c_str());
    std::printf("QV_GetBatteryInfo(0) = %d, QV_CalculateResultTime(1800000) = %d (total %d ms)\n", infoResult,
                timeResult, t);
    std::printf("%d rounds of %ld calls, library and floor alternating; medians\n", rounds, batch);

    const Pair i = Measure(rounds, batch, info, infoFloor);
    const Pair r = Measure(rounds, batch, total, timeFloor);

    const unsigned long infoAllocations = AllocationsPerCall(info);
    const unsigned long timeAllocations = AllocationsPerCall(total);

    std::printf("\n%-26s %12s %12s %8s %7s\n", "", "per call", "floor", "ratio", "allocs");
    std::printf("%-26s %9.1f us %9.1f us %7.2fx %7lu   (floor: listing + %zu attributes)\n", "QV_GetBatteryInfo",
                i.library / 1000, i.floor / 1000, i.library / i.floor, infoAllocations, infoFloor.paths.size());
    std::printf("%-26s %9.1f us %9.1f us %7.2fx %7lu   (floor: listing + %zu attributes)\n",
                "QV_CalculateResultTime", r.library / 1000, r.floor / 1000, r.library / r.floor, timeAllocations,
                timeFloor.paths.size());

    std::printf("\nUPower: ");
    std::fflush(stdout);
    if (!upower) {
        std::printf("not compared here (bench/battery/upower-compare.sh starts upowerd on a umockdev tree and runs "
                    "this with --upower)\n");
    } else {
        const qvbench::UpowerResult u = qvbench::CompareWithUpower(dir, rounds, info);
        if (!u.ok)
            std::printf("not compared: %s\n", u.reason.c_str());
        else
            std::printf("one D-Bus GetAll of the battery %.1f us, QV_GetBatteryInfo %.1f us: the library is %.1fx "
                        "faster\n",
                        u.getAllNs / 1000, u.libraryNs / 1000, u.getAllNs / u.libraryNs);
    }
    cleanup();
    return 0;
}
