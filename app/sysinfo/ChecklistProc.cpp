/*
 * Turns text from proc, the network class folder and UPower.conf into checked figures, giving none
 * or skipping an entry where the text does not fit. CPU use comes from two samples of the
 * processes' tick counters: MeasureTopProcesses takes both, and TopProcesses and ProcessCores
 * match the entries by pid and start time and divide the growth by the time between. The number
 * parsers accept a text only as a whole, so trailing characters make a value missing rather than
 * shortened.
 */
#include "sysinfo/ChecklistProc.h"

#include "PowerSupplySysfs.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// At most this many entries of a folder are read (pids, interfaces).
constexpr size_t kMaxEntries = 4096;
// At most this many lines of UPower.conf.
constexpr size_t kMaxConfLines = 4096;
// A process name is cut to this many bytes.
constexpr size_t kMaxNameBytes = 64;

// The result is a view into the same characters, so it is valid only as long as the text behind s.
std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<double> ParseDouble(std::string_view s)
{
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", so the finite check is what keeps those out. Empty
    // text fails with an error code, and "12x" stops short of the end; both give none.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<uint64_t> ParseUnsigned(std::string_view s)
{
    uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names in a folder (without "." and ".."), at most kMaxEntries.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (const dirent* e = readdir(d)) {
        if (out.size() >= kMaxEntries)
            break;
        const std::string_view name(e->d_name);
        if (name != "." && name != "..")
            out.emplace_back(name);
    }
    closedir(d);
    return out;
}

double TicksPerSecond()
{
    const long t = sysconf(_SC_CLK_TCK);
    return t > 0 ? double(t) : 100.0;
}

} // namespace

std::optional<double> ReadLoadAverage(const std::string& procRoot)
{
    const auto text = qvsysfs::ReadAttr(procRoot, "loadavg");
    if (!text)
        return std::nullopt;
    const std::string_view s(*text);
    const auto v = ParseDouble(s.substr(0, s.find(' ')));
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

std::optional<ProcessTicks> ParseProcessStat(int64_t pid, const std::string& line)
{
    // The name may hold blanks and parentheses of its own: it ends at the
    // last ")".
    const size_t open = line.find('(');
    // For "7 (a (b) c) S 1" the last parenthesis gives the name "a (b) c" and leaves " S 1" to
    // split; the first closing one would shift every field after it.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::vector<std::string_view> fields; // from field 3 (state) on
    std::string_view rest = std::string_view(line).substr(close + 1);
    // Twenty fields reach from field 3 to field 22, so field n sits at index n - 3. The views
    // point into line, which outlives them here.
    while (fields.size() < 20) {
        rest = Trim(rest);
        if (rest.empty())
            break;
        const size_t end = rest.find(' ');
        fields.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (fields.size() < 20)
        return std::nullopt;
    const auto utime = ParseUnsigned(fields[14 - 3]);
    const auto stime = ParseUnsigned(fields[15 - 3]);
    const auto start = ParseUnsigned(fields[22 - 3]);
    if (!utime || !stime || !start)
        return std::nullopt;
    ProcessTicks p;
    p.Pid = pid;
    p.Ticks = *utime + *stime;
    p.StartTime = *start;
    p.Name = qvsysfs::SanitizeText(std::string_view(line).substr(open + 1, close - open - 1), kMaxNameBytes);
    return p;
}

ProcessCpuSample SampleProcessCpu(const std::string& procRoot)
{
    ProcessCpuSample sample;
    sample.TicksPerSecond = TicksPerSecond();
    for (const std::string& name : Entries(procRoot)) {
        // Eighteen digits always fit in int64_t, so stoll cannot throw for a name that passes.
        if (!AllDigits(name) || name.size() > 18)
            continue;
        const int64_t pid = std::stoll(name);
        const auto line = qvsysfs::ReadAttr(procRoot + "/" + name, "stat");
        if (!line)
            continue; // gone meanwhile, or not ours to read
        if (auto p = ParseProcessStat(pid, *line))
            sample.Processes.push_back(std::move(*p));
    }
    std::sort(sample.Processes.begin(), sample.Processes.end(),
              [](const ProcessTicks& a, const ProcessTicks& b) { return a.Pid < b.Pid; });
    return sample;
}

std::vector<BusyProcess> TopProcesses(const ProcessCpuSample& before, const ProcessCpuSample& after, double seconds,
                                      int64_t ownPid, size_t n)
{
    std::vector<BusyProcess> out;
    // Written as a negated comparison so that NaN is refused along with 0 and negative values.
    if (!(seconds > 0) || !(after.TicksPerSecond > 0))
        return out;
    for (const ProcessTicks& a : after.Processes) {
        if (a.Pid == ownPid)
            continue;
        const auto b = std::find_if(before.Processes.begin(), before.Processes.end(),
                                    [&](const ProcessTicks& p) { return p.Pid == a.Pid; });
        // A different start time means the pid now belongs to another process. Dropping counters
        // that did not grow also keeps the unsigned subtraction below from wrapping.
        if (b == before.Processes.end() || b->StartTime != a.StartTime || a.Ticks <= b->Ticks)
            continue;
        // With 100 ticks per second, a growth of 300 ticks over 2 seconds is 300 / 100 / 2 = 1.5
        // cores.
        out.push_back({a.Pid, a.Name, double(a.Ticks - b->Ticks) / after.TicksPerSecond / seconds});
    }
    std::sort(out.begin(), out.end(), [](const BusyProcess& x, const BusyProcess& y) {
        return x.Cores != y.Cores ? x.Cores > y.Cores : x.Pid < y.Pid;
    });
    if (out.size() > n)
        out.resize(n);
    return out;
}

std::optional<double> ProcessCores(const ProcessCpuSample& before, const ProcessCpuSample& after, double seconds,
                                   int64_t pid)
{
    if (!(seconds > 0) || !(after.TicksPerSecond > 0))
        return std::nullopt;
    const auto find = [pid](const ProcessCpuSample& s) {
        return std::find_if(s.Processes.begin(), s.Processes.end(), [pid](const ProcessTicks& p) { return p.Pid == pid; });
    };
    const auto b = find(before);
    const auto a = find(after);
    if (b == before.Processes.end() || a == after.Processes.end() || a->StartTime != b->StartTime)
        return std::nullopt;
    // Unlike in TopProcesses, an idle process counts here: it gives 0.0, while none is kept for a
    // process that could not be matched.
    return a->Ticks <= b->Ticks ? 0.0 : double(a->Ticks - b->Ticks) / after.TicksPerSecond / seconds;
}

MeasuredCpu MeasureTopProcesses(const std::string& procRoot, double seconds, int64_t ownPid, size_t n,
                                const std::function<void()>& between)
{
    const ProcessCpuSample before = SampleProcessCpu(procRoot);
    // When between is given there is no sleep, yet seconds is still the divisor, so between has to
    // take that long for the core figures to be right.
    if (between)
        between();
    else if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ProcessCpuSample after = SampleProcessCpu(procRoot);
    MeasuredCpu out{TopProcesses(before, after, seconds, ownPid, n), ProcessCores(before, after, seconds, ownPid)};
    for (BusyProcess& p : out.Top) {
        // Just the ranked processes are read again, at most n of them. If comm is gone or empty,
        // the name taken from stat stays.
        if (const auto comm = qvsysfs::ReadAttr(procRoot + "/" + std::to_string(p.Pid), "comm")) {
            std::string name = qvsysfs::SanitizeText(*comm, kMaxNameBytes);
            if (!name.empty())
                p.Name = std::move(name);
        }
    }
    return out;
}

bool NetworkUp(const std::string& netDir)
{
    for (const std::string& name : Entries(netDir)) {
        const std::string dir = netDir + "/" + name;
        // A missing type compares unequal to "772", so such an interface goes on to the next
        // checks.
        if (qvsysfs::ReadAttr(dir, "type") == "772")
            continue; // ARPHRD_LOOPBACK
        // In sysfs each interface is a link to its device: a virtual one
        // (a bridge, veth or tunnel) is up without reaching anything.
        char target[4096];
        // readlink writes no terminating zero, so the length bounds the view. It gives -1 when the
        // entry is not a link; the interface then counts by its operstate alone.
        const ssize_t len = readlink(dir.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string_view(target, size_t(len)).find("/devices/virtual/") != std::string_view::npos)
            continue;
        if (qvsysfs::ReadAttr(dir, "operstate") == "up")
            return true;
    }
    return false;
}

UPowerConf ParseUPowerConf(const std::string& text)
{
    UPowerConf conf;
    bool inSection = false;
    size_t lines = 0;
    std::string_view rest(text);
    // The count stops the loop after kMaxConfLines lines, comments and blank lines included.
    while (!rest.empty() && lines++ < kMaxConfLines) {
        const size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Another section's header turns reading off again until the next [UPower].
            inSection = line == "[UPower]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        // A repeated key overwrites the earlier one, even with none: "true" followed by "maybe"
        // leaves the setting unset.
        if (key == "UsePercentageForPolicy") {
            if (value == "true" || value == "1")
                conf.UsePercentageForPolicy = true;
            else if (value == "false" || value == "0")
                conf.UsePercentageForPolicy = false;
            else
                conf.UsePercentageForPolicy.reset();
        } else if (key == "PercentageAction") {
            const auto v = ParseDouble(value);
            conf.PercentageAction = v && *v >= 0 && *v <= 100 ? v : std::nullopt;
        } else if (key == "TimeAction") {
            const auto v = ParseUnsigned(value);
            // The upper bound is checked before the cast, so the value fits in an int; a negative
            // number already fails in ParseUnsigned.
            conf.TimeAction = v && *v <= 86400 ? std::optional<int>(int(*v)) : std::nullopt;
        }
    }
    return conf;
}

UPowerConf ReadUPowerConf(const std::string& path)
{
    const auto text = qvsysfs::ReadAttrAt(AT_FDCWD, path.c_str());
    return text ? ParseUPowerConf(*text) : UPowerConf{};
}
