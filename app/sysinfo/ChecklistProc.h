// The readers of the checklist's inputs from the kernel's and the system's
// files: the load average and the processes' CPU time (/proc), whether a
// network interface is up (/sys/class/net) and when UPower acts on a low
// battery (UPower.conf).  Every root is a parameter, so the tests read
// fixture trees; every read is non-blocking and bounded (a FIFO or a device
// at a file's name reads as missing; at most 4096 entries of a folder).
#pragma once

#include "sysinfo/Checklist.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The root-dir variables and their defaults (read with SourcePath).
inline constexpr const char* kProcDirVariable = "QUORVEL_PROC_DIR";
inline constexpr const char* kProcDirDefault = "/proc";
inline constexpr const char* kNetDirVariable = "QUORVEL_NET_DIR";
inline constexpr const char* kNetDirDefault = "/sys/class/net";
inline constexpr const char* kUPowerConfVariable = "QUORVEL_UPOWER_CONF";
inline constexpr const char* kUPowerConfDefault = "/etc/UPower/UPower.conf";

// The first figure of <procRoot>/loadavg: the load average over the last
// minute; none when unreadable or not a number of at least 0.
std::optional<double> ReadLoadAverage(const std::string& procRoot);

// One process's CPU time at one moment.
struct ProcessTicks {
    int64_t Pid = 0;
    uint64_t Ticks = 0;     // utime + stime, in clock ticks
    uint64_t StartTime = 0; // since boot, in clock ticks: tells a reused pid
    std::string Name;       // stat's name, printable, at most 64 bytes
};
struct ProcessCpuSample {
    double TicksPerSecond = 100; // sysconf(_SC_CLK_TCK)
    std::vector<ProcessTicks> Processes;
};

// One line of /proc/[pid]/stat parsed: the name between the first "(" and
// the last ")", utime + stime (fields 14 and 15) and starttime (22).  None
// when the line does not have them.
std::optional<ProcessTicks> ParseProcessStat(int64_t pid, const std::string& line);

// Every process of procRoot (the numeric folders, at most 4096) with its
// CPU time; a process that cannot be read (gone meanwhile) is left out.
ProcessCpuSample SampleProcessCpu(const std::string& procRoot);

// The n processes that used the most CPU between two samples `seconds`
// apart, busiest first (ties by pid): a process in both (same pid and start
// time) whose time grew; `ownPid` left out.
std::vector<BusyProcess> TopProcesses(const ProcessCpuSample& before, const ProcessCpuSample& after, double seconds,
                                      int64_t ownPid, size_t n);

// One process's CPU use in cores between two samples `seconds` apart; none
// when it is not in both (same pid and start time) or seconds is not above 0.
std::optional<double> ProcessCores(const ProcessCpuSample& before, const ProcessCpuSample& after, double seconds,
                                   int64_t pid);

// What MeasureTopProcesses measured: the busiest other processes and this
// program's own use (the checklist's OwnCores).
struct MeasuredCpu {
    std::vector<BusyProcess> Top;
    std::optional<double> OwnCores;
};
// Two samples with `between` called in between (empty: sleeps `seconds`),
// then TopProcesses, with the names from /proc/[pid]/comm where it is still
// readable, and ProcessCores of ownPid.
MeasuredCpu MeasureTopProcesses(const std::string& procRoot, double seconds, int64_t ownPid, size_t n,
                                const std::function<void()>& between = {});

// Whether an interface of a net class folder that is neither the loopback
// (type 772) nor a virtual device (its link into /devices/virtual: a
// bridge, a veth, a tunnel) has the operstate "up".
bool NetworkUp(const std::string& netDir);

// The [UPower] keys of UPower.conf (at most 64 KiB, 4096 lines); all none
// when the file cannot be read.  A value that does not parse, or is out of
// range, is none.
UPowerConf ParseUPowerConf(const std::string& text);
UPowerConf ReadUPowerConf(const std::string& path);
